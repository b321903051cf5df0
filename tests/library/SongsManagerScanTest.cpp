// The songs manager applying what the scan finds and what an import reads:
// a scan of a tree made by the test, imports, and the pauses that hold
// found files back.
#include "ScopedHandler.h"
#include "SongsManagerFixture.h"
#include "library/FileScanner.h"
#include "library/ListItems.h"
#include "platform/IniFile.h"
#include "platform/MessageWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

class SongsManagerScanTest : public SongsManagerTest
{
protected:
    // Hands files to the manager as the scan thread does.
    void postFound(const QStringList &files)
    {
        auto batch = std::make_shared<TUltraScanBatch>();
        batch->Files = files;
        platform::Message message;
        message.id = TUltraScanFrame::NotifyFindFileMessage();
        message.data = batch;
        ASSERT_TRUE(platform::MessageWindow::post(center->MainWnd(), std::move(message)));
    }

    // Runs the event loop for a while, as a modal dialog does.
    static void modalFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    bool isLibraryFile(const QString &path) const { return library()->GetFiles()->IndexOfFileName(path) >= 0; }

    QStringList titlesOfSongs() const
    {
        QStringList titles;
        TMdrAllSongLinks *all = library()->GetSongs();
        for (int i = 0; i < all->GetSongCount(); ++i)
            titles.append(all->GetSong(i)->Title());
        titles.sort();
        return titles;
    }
};

TEST_F(SongsManagerScanTest, AScanOfATreeFillsTheLibrary)
{
    ScopedEnv env;
    useTestHome(env, root + "home/", root + "systemp", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    TUltraScanFrame *frame = center->LocalMan()->ScanFrame();
    frame->Volumes.MountInfo = QString("1 0 8:1 / %1disk rw - ext4 /dev/x1 rw\n").arg(root);
    frame->Volumes.SysPath = root + "nosys";
    ASSERT_TRUE(platform::IniFile(center->LocalMan()->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));

    const QString music = "home/Music/";
    // A picture before the folder's music, one after, one without music.
    const QString coverBefore = text(music + "a/0cover.jpg", fixtures::pattern(600, 1));
    mp3(music + "a/song.mp3", "Xavier", "Album A", "Alpha");
    mp3(music + "b/song.mp3", "Xavier", "Album B", "Beta");
    const QString coverAfter = text(music + "b/zcover.jpg", fixtures::pattern(600, 2));
    const QString lonely = text(music + "c/lonely.jpg", fixtures::pattern(600, 3));
    // A CUE sheet over a FLAC, and one without FILE line (its .ape is missing).
    flac(music + "d/album.flac", "Band", "Studio", "Whole");
    text(music + "d/nofile.cue", "TITLE \"Lost\"\n  TRACK 01 AUDIO\n    TITLE \"Nowhere\"\n    INDEX 01 00:00:00\n");
    text(music + "d/sheet.cue", "PERFORMER \"Band\"\nTITLE \"Live\"\nFILE \"album.flac\" WAVE\n"
                                "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    TITLE \"Closing\"\n    PERFORMER \"Guest\"\n"
                                "    INDEX 01 00:30:00\n");
    // An M3U of three files: one the scan found before, two new to the
    // library (one outside the tree, one the scan reaches after it).
    const QString outside = mp3("elsewhere/one.mp3", "Olga", "Outside", "One");
    text(music + "e/list.m3u", QString("#EXTM3U\n../a/song.mp3\n%1\ntwo.mp3\n").arg(outside).toUtf8());
    mp3(music + "e/two.mp3", "Olga", "Outside", "Two");

    std::vector<std::pair<QString, int>> inserted;
    testsupport::ScopedHandler onInsertLocalFile(songs->OnInsertLocalFile,
                                                 [&](TMdrSongsManager *, TMdrSongItem *song, int position) {
                                                     inserted.emplace_back(song->Title(), position);
                                                     return 0;
                                                 });
    // Told on the scan thread after its last batch went out.
    std::atomic<bool> walked{false};
    testsupport::ScopedHandler onScanDone(center->LocalMan()->OnScanDone, [&](TMdrLocalManager *) { walked = true; });
    // The save at the scan's end is not the quiet spell's, nor the bound's.
    songs->QuietSaveTimer()->setInterval(3600000);
    songs->SaveDueTimer()->setInterval(3600000);
    songs->SettingsToScanner();
    songs->StartScan();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return walked.load(); }, 120000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(settle());
    // Saved at once when the last file it found was applied.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !songs->DataModified(); }, 10000));

    // The found-file table: which paths became library files.
    const std::vector<std::pair<QString, bool>> table = {
        {music + "a/0cover.jpg", false}, {music + "a/song.mp3", true},   {music + "b/song.mp3", true},
        {music + "b/zcover.jpg", false}, {music + "c/lonely.jpg", false}, {music + "d/album.flac", true},
        {music + "d/nofile.cue", false}, {music + "d/sheet.cue", false}, {music + "e/list.m3u", false},
        {"elsewhere/one.mp3", true},     {music + "e/two.mp3", true},
    };
    for (const auto &[relative, isFile] : table)
        EXPECT_EQ(isLibraryFile(root + relative), isFile) << relative.toStdString();
    EXPECT_EQ(library()->GetFiles()->GetFileCount(), 5);
    // Each entry has its size and type, whether its tags were read ahead by
    // a reader (found files) or on the spot (playlist entries); the total
    // counts them all.
    qint64 total = 0;
    for (int i = 0; i < library()->GetFiles()->GetFileCount(); ++i) {
        const TMdrFileItem *file = library()->GetFiles()->GetFile(i);
        const QFileInfo info(file->LocalPath());
        EXPECT_EQ(file->FileSize, info.size()) << info.fileName().toStdString();
        EXPECT_EQ(file->SongType, info.suffix() == "flac" ? mafFLAC : mafMP3) << info.fileName().toStdString();
        total += info.size();
    }
    EXPECT_EQ(library()->GetFiles()->GetTotalSize(), total);
    EXPECT_EQ(titlesOfSongs(), QStringList({"Alpha", "Beta", "Closing", "One", "Opening", "Two", "Whole"}));

    // Covers: the picture before the music waited for it, the one after
    // went at once, the lonely one never became a cover.
    ASSERT_NE(albumNamed("Album A"), nullptr);
    ASSERT_NE(albumNamed("Album B"), nullptr);
    EXPECT_EQ(albumNamed("Album A")->CoverFileName(), coverBefore);
    EXPECT_EQ(albumNamed("Album B")->CoverFileName(), coverAfter);
    EXPECT_FALSE(songs->PendingAlbumArt().contains(lonely));
    for (const char *name : {"Studio", "Live", "Outside"}) {
        const TMdrAlbumItem *album = albumNamed(name);
        ASSERT_NE(album, nullptr) << name;
        EXPECT_TRUE(album->CoverFileName().isEmpty()) << name;
    }

    // The CUE tracks: lengths end minus start, the last one 0.
    const TMdrSongItem *opening = songTitled("Opening");
    const TMdrSongItem *closing = songTitled("Closing");
    ASSERT_TRUE(opening && closing);
    EXPECT_TRUE(opening->IsCueTrack());
    EXPECT_EQ(opening->TrackStart, 0);
    EXPECT_EQ(opening->TrackEnd, 30000);
    EXPECT_EQ(opening->SongLength, 30000);
    EXPECT_EQ(closing->TrackStart, 30000);
    EXPECT_EQ(closing->SongLength, 0);
    EXPECT_EQ(closing->GetArtistName(), "Guest");
    EXPECT_EQ(opening->GetArtistName(), "Band");
    EXPECT_EQ(opening->GetAlbumName(), "Live");
    EXPECT_EQ(opening->FileId(), closing->FileId());

    // The playlist of the M3U file: named after it, its three songs.
    TMdrAllPlaylistsLinks *playlists = library()->GetPlaylists();
    TMdrPlaylistItems *playlist = playlists->GetPlaylist(playlists->IndexOfPlaylistTitle("list"));
    ASSERT_NE(playlist, nullptr);
    QStringList titles;
    for (const TMdrSongItem *song : TMdrSongsManager::SongsOf(playlist))
        titles.append(song->Title());
    EXPECT_EQ(titles, QStringList({"Alpha", "One", "Two"}));

    // Every song made from an added file was told, to be placed by the rule.
    EXPECT_FALSE(inserted.empty());
    for (const auto &[title, position] : inserted)
        EXPECT_EQ(position, -1) << title.toStdString();

    // Saved at shut-down, with the library.
    songs->ShutDown();
    EXPECT_TRUE(QFileInfo::exists(library()->GroupFilePath(TMdrMediaManager::mgFiles)));
}

TEST_F(SongsManagerScanTest, NoFoundFileIsAppliedWhileThreadsArePaused)
{
    const QString first = mp3("in/first.mp3", "Ann", "Held", "First");
    const QString second = mp3("in/second.mp3", "Ann", "Held", "Second");
    const QString victim = mp3("in/victim.mp3", "Ann", "Other", "Victim");
    ASSERT_NE(songs->AddFile(victim, mctAudio, false), nullptr);

    // A library window's modal dialog: the event loop runs, nothing applies.
    songs->PauseAllThreads();
    postFound({first});
    modalFor(300);
    EXPECT_FALSE(isLibraryFile(first));
    EXPECT_EQ(songs->PendingFiles(), 1);
    songs->ResumeAllThreads();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(isLibraryFile(first));

    // An edit whose handler runs the event loop (a confirmation, say).
    bool appliedDuringEdit = true;
    testsupport::ScopedHandler onBeforeSongChanged(
        songs->OnBeforeSongChanged, [&](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrSongItem *) {
            postFound({second});
            modalFor(300);
            appliedDuringEdit = isLibraryFile(second);
        });
    songs->DeleteSong(songTitled("Victim"), false);
    EXPECT_FALSE(appliedDuringEdit);
    EXPECT_EQ(songTitled("Victim"), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(isLibraryFile(second));
    EXPECT_EQ(titlesOfSongs(), QStringList({"First", "Second"}));
}

TEST_F(SongsManagerScanTest, FoundFilesApplyInReportOrderASliceAtATime)
{
    // Untagged: each song is titled after its file.
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files.append(mp3(QString("many/%1.mp3").arg(i, 2, 10, QChar('0')), "", "", ""));
    std::vector<QString> order;
    testsupport::ScopedHandler onInsertLocalFile(songs->OnInsertLocalFile,
                                                 [&](TMdrSongsManager *, TMdrSongItem *song, int) {
                                                     order.push_back(song->Title());
                                                     return 0;
                                                 });
    songs->ApplySliceSize = 8;
    postFound(files.mid(0, 25));
    postFound(files.mid(25));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(songs->PendingFiles(), 40);
    // Each turn of the event loop applies at most a slice; a turn may
    // apply nothing while the tags of the next batch are being read.
    int turns = 0;
    QElapsedTimer limit;
    limit.start();
    while (songs->PendingFiles() > 0 && limit.elapsed() < 60000) {
        const int before = songs->PendingFiles();
        QCoreApplication::processEvents();
        const int applied = before - songs->PendingFiles();
        EXPECT_LE(applied, 8);
        if (applied > 0)
            ++turns;
        else
            QThread::msleep(1);
    }
    EXPECT_GE(turns, 5);
    ASSERT_EQ(order.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(order[i], QString("%1").arg(i, 2, 10, QChar('0')));
}

TEST_F(SongsManagerScanTest, AnImportReplacesARunningOne)
{
    QStringList first;
    for (int i = 0; i < 30; ++i)
        first.append(mp3(QString("old/%1.mp3").arg(i), "Old", "Old Album", QString("Old %1").arg(i)));
    const QStringList second = {mp3("new/a.mp3", "New", "New Album", "New A"), mp3("new/b.mp3", "New", "New Album", "New B"),
                                mp3("new/c.mp3", "New", "New Album", "New C")};
    int importsDone = 0;
    testsupport::ScopedHandler onScanDone(center->LocalMan()->OnScanDone, [&](TMdrLocalManager *) { ++importsDone; });

    songs->ImportFiles(first);
    EXPECT_TRUE(songs->ImportRunning());
    songs->ImportFiles(second);
    EXPECT_EQ(songs->FilesImported, second);
    ASSERT_TRUE(settle());

    EXPECT_EQ(importsDone, 1);
    EXPECT_FALSE(songs->ImportRunning());
    EXPECT_EQ(titlesOfSongs(), QStringList({"New A", "New B", "New C"}));
    for (const QString &path : first)
        EXPECT_FALSE(isLibraryFile(path));

    // A folder import reads only the files of known types below it.
    text("new/deeper/notes.txt", "text");
    mp3("new/deeper/d.mp3", "New", "New Album", "New D");
    songs->ImportFolder(root + "new");
    ASSERT_TRUE(settle());
    EXPECT_EQ(importsDone, 2);
    EXPECT_EQ(titlesOfSongs(), QStringList({"New A", "New B", "New C", "New D"}));
}

TEST_F(SongsManagerScanTest, SongsSpaceIsCountedOffTheLibraryThread)
{
    const QString a = mp3("space/a.mp3", "Ann", "Space", "A");
    const QString b = mp3("space/b.mp3", "Ann", "Space", "B");
    songs->AddFile(a, mctAudio, false);
    songs->AddFile(b, mctAudio, false);
    songs->SetMediaFilesSpace(0);
    int told = 0;
    testsupport::ScopedHandler onUpdateSongsSpace(songs->OnUpdateSongsSpace, [&](TMdrSongsManager *) { ++told; });
    songs->UpdateSongsSpace();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return told > 0; }, 30000));
    EXPECT_EQ(songs->MediaFilesSpace(), QFileInfo(a).size() + QFileInfo(b).size());
}

} // namespace
