// The songs manager keeps what it found: names the code page cannot hold
// come back as they were read, a damaged songs file is set aside and the
// next scan brings its songs back, a long playlist file is applied a slice
// at a time, and nothing opens a FIFO that looks like music.
#include "EventLoopSteps.h"
#include "SongsManagerFixture.h"
#include "Watchdog.h"
#include "foundation/UltraStream.h"
#include "library/FileScanner.h"
#include "library/ListItems.h"
#include "library/StoreSet.h"
#include "platform/IniFile.h"
#include "platform/MessageWindow.h"

#include <QDirIterator>

#include <chrono>

#include <sys/stat.h>

namespace {

class SongsManagerRecoveryTest : public SongsManagerTest
{
protected:
    void SetUp() override
    {
        SongsManagerTest::SetUp();
        if (IsSkipped())
            return;
        useTestHome(env, root + "home/", root + "systemp", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
        ASSERT_TRUE(
            platform::IniFile(center->LocalMan()->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));
        useFrameOfTheTest();
    }

    void useFrameOfTheTest()
    {
        TUltraScanFrame *frame = center->LocalMan()->ScanFrame();
        frame->Volumes.MountInfo = " ";
        frame->ScanAccelerated = true;
    }

    bool scan() { return scanUntilApplied(*songs, *center->LocalMan()); }

    // Shuts the program down and starts it again over the same folder and
    // settings.
    void restart(const std::function<void(TMdrSongsManager &)> &bind = nullptr)
    {
        if (songs)
            songs->ShutDown();
        songs.reset();
        openLibrary([&](TMdrSongsManager &reopened) {
            useFrameOfTheTest();
            if (bind)
                bind(reopened);
        });
    }

    // The songs with their files, and the playlists and favourites.
    QStringList everything() const
    {
        QStringList lines = describe();
        TMdrAllSongLinks *all = library()->GetSongs();
        for (int i = 0; i < all->GetSongCount(); ++i)
            lines << "file:" + all->GetSong(i)->GetFileName().mid(root.size()) + "=" + all->GetSong(i)->Title();
        TMdrAllPlaylistsLinks *playlists = library()->GetPlaylists();
        for (int i = 0; i < playlists->GetPlaylistsCount(); ++i)
            for (const TMdrSongItem *song : TMdrSongsManager::SongsOf(playlists->GetPlaylist(i)))
                lines << "playlist:" + playlists->GetPlaylist(i)->CatalogTitle() + "/" + song->Title();
        for (const TMdrSongItem *song : TMdrSongsManager::SongsOf(library()->GetMyHabits()->MyFavoriteSongs()))
            lines << "favourite:" + song->Title();
        lines.sort();
        return lines;
    }

    ScopedEnv env;
};

} // namespace

TEST_F(SongsManagerRecoveryTest, NamesTheCodePageCannotHoldComeBackAsTheyWereRead)
{
    struct Song
    {
        QString path;
        QString artist, album, title;
    };
    const Song made[] = {
        {"home/Music/Grüße/1.mp3", "Motörhead", "Straße", "Ace of Spades"},
        {"home/Music/🎵 emoji/2.mp3", "Łukasz Żal", "Ελληνικά", "Καλημέρα 🎸"},
        {"home/Music/Ελληνικά/Łódź.mp3", "周杰伦", "叶惠美", "晴天"},
    };
    for (const Song &song : made)
        mp3(song.path, song.artist, song.album, song.title);
    ASSERT_TRUE(scan());
    const QStringList found = everything();
    for (const Song &song : made) {
        const TMdrSongItem *item = library()->FindSongByFileName(root + song.path);
        ASSERT_NE(item, nullptr) << song.path.toStdString();
        EXPECT_EQ(item->Title(), song.title);
        EXPECT_EQ(item->GetArtistName(), song.artist);
        EXPECT_EQ(item->GetAlbumName(), song.album);
    }
    // Two names that would both be "?" in the code page stay two.
    EXPECT_NE(artistNamed("Motörhead"), nullptr);
    EXPECT_NE(artistNamed("Łukasz Żal"), nullptr);

    restart();
    EXPECT_EQ(everything(), found);
    for (const Song &song : made)
        EXPECT_NE(library()->FindSongByFileName(root + song.path), nullptr) << song.path.toStdString();

    // The files keep the code page's bytes: references for what it cannot
    // hold, GBK for what it can.
    const QByteArray artists = fixtures::readFile(library()->GroupFilePath(TMdrMediaManager::mgArtists));
    EXPECT_TRUE(artists.contains("Mot&#246;rhead"));
    EXPECT_TRUE(artists.contains(fixtures::gbk("周杰伦")));
    EXPECT_FALSE(artists.contains('?'));
    EXPECT_TRUE(fixtures::readFile(library()->GroupFilePath(TMdrMediaManager::mgFiles))
                    .contains(fixtures::gbk("Grü") + "&#223;e"));
}

TEST_F(SongsManagerRecoveryTest, ADamagedSongsFileIsSetAsideAndTheNextScanBringsEverySongBack)
{
    for (int i = 0; i < 6; ++i)
        mp3(QString("home/Music/%1/%2.mp3").arg(i % 2 ? "Odd" : "Even").arg(i), i % 2 ? "Ann" : "Bob",
            i % 3 ? "Alpha" : "Beta", QString("Song %1").arg(i));
    ASSERT_TRUE(scan());
    ASSERT_TRUE(center->LocalMan()->MyComputerScanned.load());
    TMdrPlaylistItems *playlist = library()->GetPlaylists()->GetPlaylist(songs->CreatePlaylist("Road"));
    ASSERT_NE(playlist, nullptr);
    songs->AddSongsToPlaylist({songTitled("Song 1"), songTitled("Song 4")}, playlist);
    songs->AddToMyFavoriteSongs(songTitled("Song 5"));
    const QStringList before = everything();
    ASSERT_EQ(before.filter("playlist:").size(), 2);
    ASSERT_EQ(before.filter("favourite:").size(), 1);

    songs->ShutDown();
    songs.reset();
    const QString songsFile = library()->GroupFilePath(TMdrMediaManager::mgSongs);
    const QByteArray whole = fixtures::readFile(songsFile);
    ASSERT_TRUE(fixtures::writeFile(songsFile, whole.chopped(1)));

    // The next start sets it aside and tells once, naming it.
    QStringList told;
    restart([&](TMdrSongsManager &manager) {
        manager.OnLibraryFileSetAside = [&](TMdrSongsManager *, const QString &file, const QString &kept) {
            told << file << kept;
        };
    });
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], songsFile);
    EXPECT_EQ(fixtures::readFile(told[1]), whole.chopped(1));
    const TMdrSongsManager::TNotice notice = TMdrSongsManager::SetAsideNotice(told[0], told[1]);
    EXPECT_FALSE(notice.Title.isEmpty());
    EXPECT_TRUE(notice.Text.contains("AllSongLinks.dat")) << notice.Text.toStdString();
    EXPECT_TRUE(notice.Text.contains(QFileInfo(told[1]).fileName())) << notice.Text.toStdString();
    EXPECT_EQ(library()->GetSongs()->GetSongCount(), 0);
    // Written anew at once (on the library's writer), and the scan starts over.
    songs->WaitForSave();
    EXPECT_EQ(fixtures::readFile(songsFile).size(), [] {
        QByteArray empty;
        TUltraStream stream;
        stream.OpenWriteBuffer(&empty);
        TMdrAllSongLinks().SaveToStream(stream);
        stream.Close();
        return empty.size();
    }());
    EXPECT_FALSE(center->LocalMan()->MyComputerScanned.load());

    // The scan reads the files whose songs were lost, and each song comes
    // back under its id: in its album, its playlist, the favourites.
    ASSERT_TRUE(scan());
    EXPECT_EQ(everything(), before);

    // The start after that is clean.
    told.clear();
    restart([&](TMdrSongsManager &manager) {
        manager.OnLibraryFileSetAside = [&](TMdrSongsManager *, const QString &file, const QString &) { told << file; };
    });
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(center->LocalMan()->MyComputerScanned.load());
}

TEST_F(SongsManagerRecoveryTest, DamagedAlbumsFoldersOrFilesComeBackWithTheNextScan)
{
    for (int i = 0; i < 4; ++i)
        mp3(QString("home/Music/%1/%2.mp3").arg(i % 2 ? "Odd" : "Even").arg(i), "Ann", i % 2 ? "A" : "B",
            QString("Song %1").arg(i));
    ASSERT_TRUE(scan());
    const QStringList before = everything();
    songs->ShutDown();
    const QMap<QString, QByteArray> files = [&] {
        QMap<QString, QByteArray> bytes;
        for (TMdrMediaManager::TGroup group :
             {TMdrMediaManager::mgAlbums, TMdrMediaManager::mgDirectories, TMdrMediaManager::mgFiles})
            bytes[library()->GroupFilePath(group)] = fixtures::readFile(library()->GroupFilePath(group));
        return bytes;
    }();
    const QString librarys = program + "Librarys/";
    const QString saved = root + "saved/";
    ASSERT_TRUE(QDir().mkpath(saved));
    for (const QString &name : QDir(librarys).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(librarys + name, saved + name));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(QFileInfo(it.key()).fileName().toStdString());
        songs.reset();
        for (const QString &name : QDir(librarys).entryList(QDir::Files))
            QFile::remove(librarys + name);
        for (const QString &name : QDir(saved).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(saved + name, librarys + name));
        ASSERT_TRUE(fixtures::writeFile(it.key(), it.value().chopped(3)));
        options->LocalSet->MyComputerScanned = true;
        restart();
        ASSERT_EQ(library()->SetAsideFiles().size(), 1);
        ASSERT_TRUE(scan());
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(library()->GetFiles()->GetFileCount(), 4);
        EXPECT_EQ(library()->GetDirectories()->GetDirectoryCount(), 2);
        for (int i = 0; i < library()->GetDirectories()->GetDirectoryCount(); ++i) {
            const TMdrDirectoryItem *folder = library()->GetDirectories()->GetDirectory(i);
            EXPECT_EQ(folder->GetFileCount(), 2);
            for (int j = 0; j < folder->GetFileCount(); ++j)
                EXPECT_NE(folder->GetFile(j), nullptr);
        }
    }
}

TEST_F(SongsManagerRecoveryTest, ALongPlaylistFileNeverStallsTheEventLoop)
{
    // 5000 files of the scan tree, 20000 entries: each file four times,
    // some entries of files that are not there.
    const QString tree = root + "tree";
    ASSERT_TRUE(fixtures::run("python3", {KAVO_FIXTURES_DIR "/make_scan_tree.py", tree, "5000"}));
    QStringList files;
    QDirIterator it(tree, {"*.mp3", "*.flac"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    ASSERT_EQ(files.size(), 5000);
    QByteArray m3u = "#EXTM3U\n";
    for (int round = 0; round < 4; ++round)
        for (const QString &file : std::as_const(files))
            m3u += file.toUtf8() + "\n";
    for (int i = 0; i < 50; ++i)
        m3u += QString("%1/missing/%2.mp3\n").arg(root).arg(i).toUtf8();
    const int entries = 4 * 5000 + 50;
    const QString list = text("lists/long.m3u", m3u);
    // The library saves at most every 15 s (the test's clock stands still):
    // its save now, not while the list is applied.
    songs->SetDataModified(true);

    // The entries handled between two turns of the event loop: never more
    // than a slice, however fast or busy the machine (how long a slice
    // takes is bench_playlist_file's figure).
    testsupport::EventLoopSteps steps([&] { return songs->PendingFiles(); });

    auto batch = std::make_shared<TUltraScanBatch>();
    batch->Files = {list};
    platform::Message message;
    message.id = TUltraScanFrame::NotifyFindFileMessage();
    message.data = batch;
    ASSERT_TRUE(platform::MessageWindow::post(center->MainWnd(), std::move(message)));
    steps.start();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return songs->PendingFiles() > 0; }, 10000));
    ASSERT_TRUE(settle(600000));
    steps.stop();

    EXPECT_GT(steps.largestStep(), 0);
    EXPECT_LE(steps.largestStep(), songs->ApplySliceSize);
    EXPECT_GE(steps.steps(), entries / songs->ApplySliceSize);
    TMdrAllPlaylistsLinks *playlists = library()->GetPlaylists();
    const TMdrPlaylistItems *playlist = playlists->GetPlaylist(playlists->IndexOfPlaylistTitle("long"));
    ASSERT_NE(playlist, nullptr);
    EXPECT_EQ(TMdrSongsManager::SongsOf(playlist).size(), 5000);
    EXPECT_EQ(library()->GetFiles()->GetFileCount(), 5000);
}

TEST_F(SongsManagerRecoveryTest, AFifoLookingLikeMusicIsNeverOpened)
{
    mp3("home/Music/real.mp3", "Ann", "Real", "Real");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "home/Music/a.mp3").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "home/Music/b.cue").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "home/Music/c.m3u").constData(), 0600), 0);
    ASSERT_TRUE(scan());
    EXPECT_NE(songTitled("Real"), nullptr);
    EXPECT_EQ(library()->GetSongs()->GetSongCount(), 1);
    // Imports and playlist entries name files outright.
    songs->ImportFolder(root + "home/Music");
    ASSERT_TRUE(settle());
    songs->ImportFiles({root + "home/Music/a.mp3", root + "home/Music/b.cue", root + "home/Music/c.m3u"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(library()->GetSongs()->GetSongCount(), 1);
    EXPECT_EQ(library()->GetFiles()->GetFileCount(), 1);
    // A FIFO opened for reading holds its reader until a writer comes:
    // the shut-down that joins the readers would never end.
    testsupport::Watchdog hang("the shut-down after FIFOs were found", std::chrono::seconds(120));
    songs->ShutDown();
}
