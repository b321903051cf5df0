// Entries coming into the now-playing list through the play centre: where
// new entries go, finished downloads, files and folders (a link loop among
// them), tags read from files that mutagen tagged, local songs with a
// finished download's result; the keyword box with its history and
// presets, the two keyword dialogs, the target-folder page and its volume
// list.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"

#include "QtApp.h"
#include "ScopedAppHome.h"
#include "ScopedHandler.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraRegIniFile.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/AddInputSong.h"
#include "nowplaying/widgets/AddMultiInputSongs.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/DriveSelectWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SearchBox.h"
#include "playback/PlayCore.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace nowplayingtest;

namespace {

// Runs act on the next modal dialog of type Dialog once it shows.
template<class Dialog>
void whenShown(std::function<void(Dialog *)> act)
{
    // Call this before the statement that opens the dialog. A modal dialog runs its own event loop
    // inside that statement, and this timer fires in that loop, so act works on the open dialog
    // while the test's own line is still waiting. The timer has no parent and frees itself once it
    // has found its dialog.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            // The timer is stopped before act runs, because act may spin the event loop again and
            // a live timer would then call it a second time. deleteLater is used since this code
            // runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    // Polling every 20 ms also covers a dialog that becomes the active modal widget before it is
    // visible: such a tick is passed over and the next one tries again.
    timer->start();
}

// Tags a file through the media tests' mutagen tool, the independent
// writer (the Debian python3 carries mutagen).
bool tagWithMutagen(const QString &path, const QString &title, const QString &artist, const QString &album)
{
    // The two tag formats need different argument shapes: ASF takes attributes by name, ID3 takes
    // a list of frames. The choice rests on the name's ending, compared with case, so whatever
    // does not end in ".wma" is tagged as ID3.
    QJsonObject arg;
    QString command;
    if (path.endsWith(QLatin1String(".wma"))) {
        command = QStringLiteral("asf-write");
        arg = {{"Title", title}, {"Author", artist}, {"WM/AlbumTitle", album}};
    } else {
        command = QStringLiteral("id3-write");
        QJsonArray frames;
        for (const auto &[id, text] : {std::pair{"TIT2", title}, std::pair{"TPE1", artist}, std::pair{"TALB", album}})
            frames.append(QJsonObject{{"id", id}, {"text", text}});
        // Version 3 asks for ID3v2.3 frames; TIT2, TPE1 and TALB are the standard frame ids for
        // title, artist and album.
        arg = {{"frames", frames}, {"version", 3}};
    }
    return runMutagen(command, path, arg);
}

// Each test gets a fresh home folder, settings, download catalog and play centre. The tests act on
// the centre, then read the result from its playlist engine, from the settings or from the files
// written under home.
class HandOff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(home.isValid());
        prepareSettings(settings, AppPath);
        // Both switches start off so that adding an online song does not ask for a target folder.
        // The test of that question turns them on itself.
        settings.DownloadSetting->DownloadFirst = false;
        settings.DownloadSetting->SelectTargetBeforeDownload = false;
        center = makeQuietPlayCenter(settings);
        ASSERT_TRUE(lists.Load(home.path(QStringLiteral("LocalDownMan.dat"))));
        // The centre gets a plain pointer into lists, which the fixture owns, so the centre has to
        // be gone before lists is.
        center->FinishedDownloads = &lists.Manager();
    }

    void TearDown() override
    {
        // TearDown runs even when an ASSERT in SetUp ended it early, and then there may be no
        // centre yet. Playback is stopped while the engine still exists.
        if (center)
            center->Playlist()->StopPlaying();
        center.reset();
    }

    TMdrSimplePlaylistManager &engine() const { return *center->Playlist(); }

    // The entry has a title but no file name, which is enough for tests that look at order alone.
    // The list keeps the entry; the returned pointer is for filling it in and is no longer valid
    // after the list is cleared.
    TMdrSimplePlaylistItem *addLocal(const QString &title)
    {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->ItemType = spitLocalFile;
        entry->Title = title;
        return entry;
    }

    // The default of 30 seconds keeps a song playing while a test goes on checking. Tests that do
    // not play the song pass 2 or 3 seconds to make it faster.
    QString song(const QString &name, double seconds = 30)
    {
        const QString path = makeSong(songs.path(), name, seconds);
        // This is EXPECT and not ASSERT because googletest's ASSERT macros return without a value
        // and so do not compile in a function that returns one. On failure the caller goes on with
        // an empty path.
        EXPECT_FALSE(path.isEmpty()) << "ffmpeg made no " << name.toStdString();
        return path;
    }

    // A finished download of file, searched with keyword, in the catalog.
    TUltraMultiDownloadItem &finishedDownload(const QString &file, const QString &keyword, const QString &title,
                                              const QString &artist)
    {
        // The record is built the way the play centre reads it: the target path on the task, and
        // the keyword and link data in the task's extra data. The fixture deletes neither the item
        // nor the data after handing them over.
        TMdrLocalDownCompleteItem *item = lists.Manager().NewCompleteItem();
        item->Task().SetTargetPath(file);
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = &item->Task();
        // The keyword is stored twice, on the data and on its link item, and both copies start
        // equal.
        data->Keyword = keyword;
        data->LinkItem().SearchKeyText = keyword;
        data->LinkItem().SongTitle = title;
        data->LinkItem().ArtistTitle = artist;
        // The album is derived from the title, so "First" gives "Album of First". A test can tell
        // from it that the album came from this record.
        data->LinkItem().AlbumTitle = QStringLiteral("Album of ") + title;
        item->Task().SetData(data);
        // Inserting at 0 puts the latest record in front, so a test that has made one record finds
        // it with GetItem(0).
        lists.Manager().FinishedCatalog()->InsertItem(0, item);
        return item->Task();
    }

    QStringList titles() const
    {
        // Titles are read from the top of the list down, so comparing with a string list checks
        // order and count at once.
        QStringList list;
        for (int i = 0; i < engine().EntryCount(); ++i)
            list << engine().GetPlayItem(i)->Title;
        return list;
    }

    // Members are destroyed in reverse order, so the centre goes before the lists, settings and
    // folders declared above it. Keep center last, as it holds pointers to some of them.
    testing_support::ScopedAppHome home;
    QTemporaryDir songs;
    TMdrMediaSettings settings;
    TMdrLocalDownloadLists lists;
    std::unique_ptr<TfmPlayCenter> center;
};

} // namespace

// With no position given, mode 0 puts the entry after the playing one, or on top when none plays;
// mode 1 puts it at the end; mode 2 puts it in front of the playing one, or at the end when none
// plays. With "b" playing, mode 0 gives a, b, new, c and mode 2 gives a, new, b, c.
TEST_F(HandOff, NewEntriesGoWherePlayCompleteModeSays)
{
    struct Case
    {
        int mode;
        int playing; // -1: none
        // -1 leaves the place to the mode. Other values are a row counted from 0, and 9 in a list
        // of three shows that a row past the end is no error.
        int position;
        QStringList expected;
    };
    const Case cases[] = {
        {0, -1, -1, {"new", "a", "b", "c"}},
        {0, 1, -1, {"a", "b", "new", "c"}},
        {0, 2, -1, {"a", "b", "c", "new"}},
        {1, -1, -1, {"a", "b", "c", "new"}},
        {1, 0, -1, {"a", "b", "c", "new"}},
        {2, -1, -1, {"a", "b", "c", "new"}},
        {2, 1, -1, {"a", "new", "b", "c"}},
        {2, 0, -1, {"new", "a", "b", "c"}},
        // A position wins over the mode; past the end appends.
        {0, 1, 0, {"new", "a", "b", "c"}},
        {2, 1, 3, {"a", "b", "c", "new"}},
        {1, -1, 9, {"a", "b", "c", "new"}},
    };
    for (const Case &c : cases) {
        // Clearing drops the entry added by the case before, so every case starts from the same a,
        // b, c.
        engine().ClearItems(true);
        for (const char *title : {"a", "b", "c"})
            addLocal(QLatin1String(title));
        // The playing item has to be set again for each case, since the former one belonged to the
        // cleared list. A null pointer stands for nothing playing.
        engine().SetPlayingItem(c.playing >= 0 ? engine().GetPlayItem(c.playing) : nullptr);
        settings.DownloadSetting->PlayCompleteMode = c.mode;
        // The second taken off leaves room for an add time that is kept in whole seconds; without
        // it such a time could seem to lie before the call.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        TMdrSimplePlaylistItem *entry = center->NewEntryAt(c.position);
        ASSERT_NE(entry, nullptr);
        entry->Title = QStringLiteral("new");
        EXPECT_EQ(titles(), c.expected) << "mode " << c.mode << " playing " << c.playing << " at " << c.position;
        // The add time is checked just where mode 1 chose the place; the other cases make no claim
        // about it.
        if (c.mode == 1 && c.position < 0) {
            EXPECT_GE(entry->AddTime(), before);
        }
    }
}

TEST_F(HandOff, FinishedDownloadsComeInAndPlayByTheMode)
{
    const QString first = song(QStringLiteral("first.mp3"));
    const QString second = song(QStringLiteral("second.mp3"));
    TUltraMultiDownloadItem &one = finishedDownload(first, QStringLiteral("first one"), QStringLiteral("First"),
                                                    QStringLiteral("Singer"));
    TUltraMultiDownloadItem &two = finishedDownload(second, QStringLiteral("second one"), QStringLiteral("Second"),
                                                    QStringLiteral("Other"));

    // No song data, or no file: nothing is added.
    TUltraMultiDownloadItem bare;
    // This item names a file that exists, so the refusal can come only from the missing song data.
    bare.SetTargetPath(first);
    EXPECT_EQ(center->AddDownloadItem(&bare, false), -1);
    EXPECT_EQ(center->AddDownloadItem(nullptr, false), -1);
    // Here it is the other way round: the song data is complete and the file was never made. The
    // catalog alone is not enough for an entry.
    TUltraMultiDownloadItem &gone = finishedDownload(songs.filePath(QStringLiteral("gone.mp3")), QStringLiteral("gone"),
                                                     QStringLiteral("Gone"), QString());
    EXPECT_EQ(center->AddDownloadItem(&gone, false), -1);
    EXPECT_EQ(engine().EntryCount(), 0);

    // Mode 0 with nothing playing: at the top, and it plays.
    settings.DownloadSetting->PlayCompleteMode = 0;
    // An entry already in the list makes "at the top" differ from "at the end"; in an empty list
    // both would be row 0.
    addLocal(QStringLiteral("old"));
    center->AddDownloadItemAndPlay(&one);
    ASSERT_EQ(titles(), (QStringList{"First", "old"}));
    const TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
    EXPECT_EQ(entry->Keyword(), QStringLiteral("first one"));
    EXPECT_EQ(entry->Artist, QStringLiteral("Singer"));
    EXPECT_EQ(entry->Album, QStringLiteral("Album of First"));
    EXPECT_EQ(entry->FileName, first);
    EXPECT_EQ(entry->ItemType, spitLocalFile);
    EXPECT_GT(entry->FileLength, 0);
    // Playback starts some time after the call returns, so the state is waited for. The 30 second
    // song then keeps playing through the steps below.
    EXPECT_TRUE(waitFor([this] { return engine().Playing(); }));
    EXPECT_EQ(engine().PlayingItem(), entry);

    // Mode 1 while a song plays: appended, the playing song goes on.
    settings.DownloadSetting->PlayCompleteMode = 1;
    center->AddDownloadItemAndPlay(&two);
    EXPECT_EQ(titles(), (QStringList{"First", "old", "Second"}));
    // The pointer is compared rather than the row, since it names the same entry even when others
    // are put around it.
    EXPECT_EQ(engine().PlayingItem(), entry);

    // Mode 2 plays at once even while another song plays, and stands in
    // front of it.
    settings.DownloadSetting->PlayCompleteMode = 2;
    center->AddDownloadItemAndPlay(&two);
    // "Second" now stands twice: handing over the same download again adds a new entry and does
    // not move or reuse the one from mode 1.
    EXPECT_EQ(titles(), (QStringList{"Second", "First", "old", "Second"}));
    // Row 0 is looked up again at each poll, and both conditions must hold together: "First" was
    // playing until now, so Playing alone would prove nothing.
    EXPECT_TRUE(waitFor([this] { return engine().PlayingItem() == engine().GetPlayItem(0) && engine().Playing(); }));
}

TEST_F(HandOff, FilesWithRelativeAndAbsoluteNames)
{
    const QString a = song(QStringLiteral("a.mp3"), 2);
    QDir(songs.path()).mkpath(QStringLiteral("x"));
    const QString b = makeSong(songs.filePath(QStringLiteral("x")), QStringLiteral("b.mp3"), 2);
    ASSERT_FALSE(b.isEmpty());

    // "a.mp3" is taken in the folder; an absolute name stays; a stored name
    // with backslashes is read with slashes; missing files are skipped.
    QString stored = b;
    // On Linux a backslash is an ordinary character in a file name, so this path finds the file
    // only if AddFiles turns it back into slashes.
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Five names go in and three entries come out: the two missing ones drop out without stopping
    // the rest. b and its backslash form name one file and still make two entries, so repeated
    // files are kept.
    center->AddFiles(songs.path(), {QStringLiteral("a.mp3"), b, stored, QStringLiteral("missing.mp3"),
                                    songs.filePath(QStringLiteral("missing.mp3"))});
    ASSERT_EQ(engine().EntryCount(), 3);
    EXPECT_EQ(engine().GetPlayItem(0)->FileName, a);
    EXPECT_EQ(engine().GetPlayItem(1)->FileName, b);
    EXPECT_EQ(engine().GetPlayItem(2)->FileName, b);
    EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("a")) << "untagged: the file's name";

    // Without a folder a bare name is taken as it is (here: not found).
    center->AddFiles(QString(), {QStringLiteral("a.mp3")});
    // The count stays at 3. The folder from the call before is not remembered for the bare name.
    EXPECT_EQ(engine().EntryCount(), 3);

    // Dropped files: an empty list is refused; the rest go to the end with
    // a balloon.
    std::vector<QString> balloons;
    // The balloon handler is global, so it is replaced only for these calls. It writes to the
    // local list above and must be put back before that list goes away.
    testsupport::ScopedHandler toldDropped(
        GlobalResource()->OnShowTrayBalloon,
        [&](const QString &, const QString &text, int, int) { balloons.push_back(text); });
    EXPECT_FALSE(center->AddFileList({}));
    // One file of the two exists, and the call still reports success. The entry count goes from 3
    // to 4, and the single balloon shows that the refused empty list gave no notice.
    EXPECT_TRUE(center->AddFileList({a, songs.filePath(QStringLiteral("none.mp3"))}));
    toldDropped.restore();
    EXPECT_EQ(engine().EntryCount(), 4);
    EXPECT_EQ(balloons, (std::vector<QString>{QStringLiteral("The songs add to NowPlaying songs.")}));
}

TEST_F(HandOff, FolderWithALinkLoopIsListedOnce)
{
    // The tree has a song at the top, one two levels down, a text file between them and a link
    // from the lowest folder back to the top. The walk has to go deep, skip what is not a song and
    // still come to an end.
    const QString root = songs.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/inner/deeper")));
    ASSERT_FALSE(makeSong(root, QStringLiteral("top.mp3"), 2).isEmpty());
    ASSERT_FALSE(makeSong(root + QStringLiteral("/inner/deeper"), QStringLiteral("deep.wma"), 2).isEmpty());
    QFile text(root + QStringLiteral("/inner/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a song");
    text.close();
    // A link back to the top makes a loop.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/inner/deeper/loop")));

    // A walk that followed the link blindly would meet top.mp3 again as inner/deeper/loop/top.mp3,
    // and so on for each round.
    center->AddFolder(root);
    QStringList names;
    for (int i = 0; i < engine().EntryCount(); ++i)
        names << QFileInfo(engine().GetPlayItem(i)->FileName).fileName();
    // Sorting takes the order of the folder walk out of the check; only which files were found
    // matters here.
    names.sort();
    EXPECT_EQ(names, (QStringList{"deep.wma", "top.mp3"}));
}

TEST_F(HandOff, TagsComeFromFilesTaggedByMutagen)
{
    struct Case
    {
        const char *name;
        TMdrSongType type;
    };
    // The two files cover both branches of tagWithMutagen, ID3 in the MP3 and ASF attributes in
    // the WMA, and must give the same entry fields apart from the type.
    for (const Case c : {Case{"tagged.mp3", mafMP3}, Case{"tagged.wma", mafWMA}}) {
        const QString file = song(QLatin1String(c.name), 3);
        // The title has blanks at both ends that must be gone after reading, while the one inside
        // stays. The artist mixes Chinese and Latin letters, so a wrong text encoding would show.
        ASSERT_TRUE(tagWithMutagen(file, QStringLiteral("  Song Name "), QStringLiteral("歌手 Singer"),
                                   QStringLiteral("The Album")))
            << c.name;
        // The empty title matters: it lets the tag fill the field. With a title set, the tag's
        // title would be passed over, as the next entry shows.
        TMdrSimplePlaylistItem *entry = addLocal(QString());
        TfmPlayCenter::SetFileAndReadTags(entry, file);
        EXPECT_EQ(entry->FileName, file);
        EXPECT_EQ(entry->FileLength, QFileInfo(file).size());
        EXPECT_EQ(entry->Title, QStringLiteral("Song Name")) << c.name;
        EXPECT_EQ(entry->Artist, QStringLiteral("歌手 Singer")) << c.name;
        EXPECT_EQ(entry->Album, QStringLiteral("The Album")) << c.name;
        EXPECT_EQ(entry->SongType, c.type) << c.name;
        // The length is in milliseconds, 3000 for 3 seconds. The tolerance of 300 allows for the
        // padding that lossy encoders add.
        EXPECT_NEAR(double(entry->SongLength), 3000.0, 300.0) << c.name;

        // Names already given win over the tags.
        TMdrSimplePlaylistItem *named = addLocal(QStringLiteral("Given"));
        TfmPlayCenter::SetFileAndReadTags(named, file);
        EXPECT_EQ(named->Title, QStringLiteral("Given"));
        // The fields are filled one by one: the given title stays, and the artist, which was
        // empty, still comes from the tag.
        EXPECT_EQ(named->Artist, QStringLiteral("歌手 Singer"));

        // An entry with both a file and a title is left alone.
        TMdrSimplePlaylistItem *done = addLocal(QStringLiteral("Done"));
        // The path need not exist. The empty artist checked below shows that the tags of the file
        // passed in were not taken over either.
        done->FileName = QStringLiteral("/elsewhere.mp3");
        TfmPlayCenter::SetFileAndReadTags(done, file);
        EXPECT_EQ(done->FileName, QStringLiteral("/elsewhere.mp3"));
        EXPECT_TRUE(done->Artist.isEmpty());
    }
    // A missing file: only its name.
    TMdrSimplePlaylistItem *missing = addLocal(QString());
    // The title is the file name without its extension, and blanks inside the name stay. The call
    // has no result to test, so a caller sees a missing file by the length of 0.
    TfmPlayCenter::SetFileAndReadTags(missing, songs.filePath(QStringLiteral("nothing here.mp3")));
    EXPECT_EQ(missing->Title, QStringLiteral("nothing here"));
    EXPECT_EQ(missing->FileLength, 0);
}

TEST_F(HandOff, LocalSongTakesTheFinishedDownloadsKeywordAndResult)
{
    const QString file = song(QStringLiteral("scanned.mp3"), 3);
    finishedDownload(file, QStringLiteral("scanned song singer"), QStringLiteral("Scanned"), QStringLiteral("Singer"));
    // This reads the record anew on each call, so it shows a later change. The cast holds because
    // finishedDownload is the one that put the data there, and the record is the only one in the
    // catalog.
    const auto recordKeyword = [this] {
        return static_cast<TMdrSongDownloadItemExData *>(lists.Manager().FinishedCatalog()->GetItem(0)->Task().Data())
            ->Keyword;
    };

    // The title alone does not make an entry; the file must exist, or the result is -1.
    EXPECT_EQ(center->AddLocalSongWithInfo(songs.filePath(QStringLiteral("none.mp3")), mafMP3, false, -1, false, 0,
                                           QString(), QString(), QStringLiteral("None")),
              -1);
    addLocal(QStringLiteral("first"));
    // The type and the size of 1234 are deliberately not those of the real MP3. Finding them in
    // the entry shows that the caller's values are used and not read from the file.
    const int index = center->AddLocalSongWithInfo(file, mafWMA, true, 0, false, 1234, QStringLiteral("Album"),
                                                   QStringLiteral("Artist"), QStringLiteral("Title"));
    // "first" was in the list already, so index 0 shows that the position given was used and that
    // the return value is the new entry's row.
    ASSERT_EQ(index, 0);
    const TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
    EXPECT_EQ(entry->Title, QStringLiteral("Title"));
    EXPECT_EQ(entry->Artist, QStringLiteral("Artist"));
    EXPECT_EQ(entry->Album, QStringLiteral("Album"));
    EXPECT_EQ(entry->FileLength, 1234);
    EXPECT_EQ(entry->SongType, mafWMA);
    // The length stays 0 although the file lasts 3 seconds, so this path does not measure the
    // song.
    EXPECT_EQ(entry->SongLength, 0u);
    // The entry takes the record's keyword, its result is stored under it,
    // and the record keeps its keyword.
    EXPECT_EQ(entry->Keyword(), QStringLiteral("scanned song singer"));
    EXPECT_EQ(recordKeyword(), QStringLiteral("scanned song singer"));
    ASSERT_EQ(entry->SongLinkCount(), 1);
    const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
    ASSERT_NE(links, nullptr);
    // "Scanned" is the title in the download record, while the entry itself is called "Title". The
    // stored link therefore came from the record and not from the arguments.
    EXPECT_EQ(links->GetItem(0)->LinkItem()->SongTitle, QStringLiteral("Scanned"));

    // A file no download brought: no keyword, nothing stored. PlayNow plays.
    const QString other = song(QStringLiteral("other.mp3"), 30);
    const int played = center->AddLocalSongWithInfo(other, mafMP3, false, -1, true, 1, QString(), QString(),
                                                    QStringLiteral("Other"));
    ASSERT_GE(played, 0);
    EXPECT_TRUE(engine().GetPlayItem(played)->Keyword().isEmpty());
    // The position was left at -1, so the row is taken from the return value and not assumed.
    EXPECT_TRUE(waitFor([&] { return engine().Playing() && engine().PlayingItem() == engine().GetPlayItem(played); }));
    EXPECT_TRUE(center->actPause->isVisible());
}

TEST_F(HandOff, OnlineSongsFromKeywords)
{
    std::vector<QString> balloons;
    // Catching the balloons lets the test tell a silent add from an announced one by the count
    // alone.
    testsupport::ScopedHandler toldOnline(
        GlobalResource()->OnShowTrayBalloon,
        [&](const QString &, const QString &text, int, int) { balloons.push_back(text); });
    // An empty keyword is refused before anything is announced or queued; the counts of 1 further
    // down would be 2 otherwise.
    EXPECT_EQ(center->AddOnlineSong(QString(), true, QString(), pirmKeySongArtist, false, true), -1);
    addLocal(QStringLiteral("old"));
    const int index =
        center->AddOnlineSong(QStringLiteral("song artist"), false, QStringLiteral("Album X"), pirmKeyArtistSong, false, true);
    ASSERT_EQ(index, 1);
    const TMdrSimplePlaylistItem *entry = engine().GetPlayItem(1);
    EXPECT_EQ(entry->Keyword(), QStringLiteral("song artist"));
    EXPECT_EQ(entry->SubTargetFolder, QStringLiteral("Album X"));
    EXPECT_EQ(entry->RenameMode, pirmKeyArtistSong);
    // The entry is also put in the search queue, which is where an online song without a result
    // waits.
    EXPECT_EQ(engine().SearchQueue().size(), 1u);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("song artist  is added to search cache list.")));
    center->AddOnlineSong(QStringLiteral("quiet"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_EQ(balloons.size(), 1u) << "silent";
    toldOnline.restore();

    // The download folder is asked for before every keyword while the
    // setting says so, silent ones included; "Prev" keeps the old folder.
    settings.DownloadSetting->SelectTargetBeforeDownload = true;
    // One answer is used up by each question, in order, with asked as the index. There must be an
    // answer for every question the test causes, which is why the third is added before the third
    // call.
    std::vector<int> answers = {TfmDownloadPathWizard::PageFinish, TfmDownloadPathWizard::PagePrev};
    int asked = 0;
    const QString chosen = home.path(QStringLiteral("Chosen/Sub/"));
    // The handler fills in the folder whatever it answers. With "Prev" the caller has to throw
    // that folder away, and the second call checks this.
    testsupport::ScopedHandler onSelectTargetFolder(center->OnSelectTargetFolder, [&](QString &folder) {
        folder = chosen;
        return answers[size_t(asked++)];
    });
    center->AddOnlineSong(QStringLiteral("one"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(settings.DownloadSetting->GetDownloadTargetFolder(), chosen);
    // The chosen folder did not exist before; accepting it creates it, with its parent, as well as
    // storing it.
    EXPECT_TRUE(QFileInfo(chosen).isDir());
    // The setting is put back to another folder first. Had it stayed at the chosen one, the second
    // call could store it again without the test noticing.
    settings.DownloadSetting->SetDownloadTargetFolder(home.path(QStringLiteral("Downloads/")));
    center->AddOnlineSong(QStringLiteral("two"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(settings.DownloadSetting->GetDownloadTargetFolder(), home.path(QStringLiteral("Downloads/")));
    // The very first download turns the question on.
    settings.DownloadSetting->SelectTargetBeforeDownload = false;
    // With the question switched off, only the first-download flag can cause it here. After it has
    // been asked, the flag is down and the question stays on for later downloads.
    settings.DownloadSetting->DownloadFirst = true;
    answers.push_back(TfmDownloadPathWizard::PageFinish);
    center->AddOnlineSong(QStringLiteral("three"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(settings.DownloadSetting->DownloadFirst);
    EXPECT_TRUE(settings.DownloadSetting->SelectTargetBeforeDownload);
}

// ---------------------------------------------------------------- search box

TEST_F(HandOff, SearchBoxHistoryPromptAndPresets)
{
    const QString ini = home.path(QStringLiteral("history.ini"));
    const QString presets = home.path(QStringLiteral("Settings.ini"));
    TUltraRegIniFile presetFile;
    presetFile.SetPath(presets);
    // The count says 3 but Keyword1 is left out. The reader must go through all three numbers and
    // skip the gap, giving two items, with "preset three" in row 1.
    presetFile.WriteIntegerTo(QStringLiteral("SearchPresets"), QStringLiteral("Count"), 3);
    presetFile.WriteStringTo(QStringLiteral("SearchPresets"), QStringLiteral("Keyword0"), QStringLiteral("preset one"));
    presetFile.WriteStringTo(QStringLiteral("SearchPresets"), QStringLiteral("Keyword2"), QStringLiteral("preset three"));

    TMdrSearchBox box;
    box.SetPromptText(QStringLiteral("Please input song name or artist name"));
    // No history yet: the presets, skipping the empty one; then the prompt.
    box.LoadHistory(ini, presets);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), QStringLiteral("preset three"));
    // The prompt is real text in the edit field, so currentText returns it. GetSearchText is the
    // one that tells it from a keyword and gives an empty string.
    EXPECT_EQ(box.currentText(), box.PromptText());
    EXPECT_TRUE(box.GetSearchText().isEmpty());
    // The comparison with the prompt ignores case, so the prompt in capitals does not count as a
    // keyword either.
    EXPECT_FALSE(box.IsSearchText(QStringLiteral("PLEASE INPUT SONG NAME OR ARTIST NAME")));
    EXPECT_FALSE(box.IsSearchText(QString()));
    EXPECT_TRUE(box.IsSearchText(QStringLiteral("a")));

    // Entering takes the prompt out; leaving with it adds nothing.
    box.SetSearchPromptVisible(false);
    EXPECT_TRUE(box.currentText().isEmpty());
    // With the prompt back in the field, adding to the history must change nothing, or the prompt
    // would become an entry of its own.
    box.SetSearchPromptVisible(true);
    box.AddSearchTextToHistory();
    EXPECT_EQ(box.count(), 2);
    // "  a  b " goes in front as "a b", once.
    box.setEditText(QStringLiteral("  a  b "));
    // The blanks at the ends go and the run inside shrinks to one. The second call finds "a b"
    // already there, so the count goes from 2 to 3 and not to 4.
    box.AddSearchTextToHistory();
    box.AddSearchTextToHistory();
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), QStringLiteral("a b"));

    // 25 items are written as 20, newest first.
    box.clear();
    // Row 0 counts as the newest, so k0 to k19 are written as Item0 to Item19, and k20 to k24, the
    // oldest, are dropped.
    for (int i = 0; i < 25; ++i)
        box.addItem(QStringLiteral("k%1").arg(i));
    ASSERT_TRUE(box.SaveHistory(ini));
    TUltraRegIniFile written;
    written.SetPath(ini);
    EXPECT_EQ(written.ReadIntegerFrom(QStringLiteral("ZhangMenSearchHistory"), QStringLiteral("Count"), 0), 20);
    EXPECT_EQ(written.ReadStringFrom(QStringLiteral("ZhangMenSearchHistory"), QStringLiteral("Item19"), QString()),
              QStringLiteral("k19"));
    EXPECT_FALSE(written.ValueExists(QStringLiteral("ZhangMenSearchHistory"), QStringLiteral("Item20")));

    // A history, once there, wins over the presets.
    TMdrSearchBox again;
    // The same preset file is passed as before, so the 20 items can only come from the history;
    // the two sources are not mixed.
    again.LoadHistory(ini, presets);
    ASSERT_EQ(again.count(), 20);
    EXPECT_EQ(again.itemText(0), QStringLiteral("k0"));
    // No files at all: an empty box.
    TMdrSearchBox bare;
    bare.LoadHistory(home.path(QStringLiteral("no.ini")), home.path(QStringLiteral("none.ini")));
    EXPECT_EQ(bare.count(), 0);
}

TEST_F(HandOff, EnterInTheBoxHandsTheKeywordOnOrAsksForOne)
{
    // The fields are the keyword, whether to start now, the kind of action and whether to stay
    // silent, in the order the handler stores them.
    std::vector<std::tuple<QString, bool, TMdrKeywordActionType, bool>> handed;
    testsupport::ScopedHandler onExternalSearch(center->OnExternalSearch,
                                                [&](void *, const QString &key, const QString &, bool now,
                                                    TMdrKeywordActionType type, bool silent, TMdrPlayItemRenameMode) {
                                                    // Returning -1 reports that no entry was made, so
                                                    // the keyword goes no further than this list.
                                                    handed.emplace_back(key, now, type, silent);
                                                    return -1;
                                                });
    center->show();
    center->cbSearch->setEditText(QStringLiteral("song artist"));
    QTest::keyClick(center->cbSearch, Qt::Key_Return);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], std::make_tuple(QStringLiteral("song artist"), true, katPlay, false));
    EXPECT_NE(engine().DownloadMode, TMdrPlaylistDownloadMode::pdmNone) << "downloads were started";

    // An empty box (or the prompt) opens the one-keyword dialog instead.
    center->cbSearch->setEditText(QString());
    // The edit is emptied first, then the prompt is shown in it. To the user it holds text, but it
    // must be treated as empty.
    center->cbSearch->SetSearchPromptVisible(true);
    // This has to stand before the key press: with an empty box, Return opens the dialog and the
    // call returns only after the dialog is closed.
    whenShown<TfmAddInputSong>([](TfmAddInputSong *dialog) {
        dialog->edKeyword->setText(QStringLiteral("typed keyword"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTest::keyClick(center->cbSearch, Qt::Key_Return);
    ASSERT_EQ(handed.size(), 2u);
    // A keyword from the dialog arrives as katSearch, while one typed in the box arrives as
    // katPlay. Neither is silent.
    EXPECT_EQ(handed[1], std::make_tuple(QStringLiteral("typed keyword"), true, katSearch, false));

    // The batch dialog hands on every non-empty line, silently.
    whenShown<TfmAddInputMultiSongs>([](TfmAddInputMultiSongs *dialog) {
        dialog->mmKeywords->setPlainText(QStringLiteral("first one\n\nthird one"));
        QTest::keyClick(dialog->mmKeywords, Qt::Key_Return, Qt::ControlModifier);
    });
    center->BatchDownloadKeywords();
    // Two keywords were handed on before. The three lines add two more, as the empty one in the
    // middle is left out here and not by the dialog, which keeps empty lines.
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_EQ(handed[2], std::make_tuple(QStringLiteral("first one"), true, katSearch, true));
    EXPECT_EQ(std::get<0>(handed[3]), QStringLiteral("third one"));
    center->OnExternalSearch = nullptr;
}

TEST_F(HandOff, KeywordDialogsEnterCtrlEnterAndEsc)
{
    // One keyword: Enter on an empty edit stays; blanks are taken as they
    // are; Esc cancels and leaves the keyword alone.
    {
        TfmAddInputSong dialog;
        QString keyword = QStringLiteral("unchanged");
        whenShown<TfmAddInputSong>([](TfmAddInputSong *shown) {
            // The dialog must still be open after this key. If Enter accepted an empty edit,
            // Execute would return with an empty keyword.
            QTest::keyClick(shown, Qt::Key_Return);
            EXPECT_TRUE(shown->isVisible()) << "an empty edit does nothing";
            // Only a truly empty edit is refused. Three blanks pass and come back unchanged, so a
            // caller who wants them trimmed has to do it.
            shown->edKeyword->setText(QStringLiteral("   "));
            shown->btnAdd->click();
        });
        EXPECT_TRUE(dialog.Execute(keyword));
        EXPECT_EQ(keyword, QStringLiteral("   "));
        keyword = QStringLiteral("unchanged");
        // The same dialog object is used again, so text left from the first run would show here.
        whenShown<TfmAddInputSong>([](TfmAddInputSong *shown) {
            EXPECT_TRUE(shown->edKeyword->text().isEmpty()) << "emptied for each use";
            shown->edKeyword->setText(QStringLiteral("typed"));
            QTest::keyClick(shown, Qt::Key_Escape);
        });
        EXPECT_FALSE(dialog.Execute(keyword));
        EXPECT_EQ(keyword, QStringLiteral("unchanged"));
    }
    // Several keywords: Enter is a new line, Ctrl+Enter takes the lines
    // (empty ones kept), Esc leaves the list alone.
    {
        TfmAddInputMultiSongs dialog;
        // A null list is refused without opening the dialog. No helper is waiting at this point,
        // so an opened dialog would block the test.
        EXPECT_FALSE(dialog.Execute(nullptr));
        QStringList keywords{QStringLiteral("kept")};
        whenShown<TfmAddInputMultiSongs>([](TfmAddInputMultiSongs *shown) {
            QTest::keyClicks(shown->mmKeywords, QStringLiteral("one"));
            // Two Enters after "one" leave an empty line, and Ctrl+Enter accepts without adding a
            // line of its own. The result is "one", "" and "three".
            QTest::keyClick(shown->mmKeywords, Qt::Key_Return);
            QTest::keyClick(shown->mmKeywords, Qt::Key_Return);
            EXPECT_TRUE(shown->isVisible());
            QTest::keyClicks(shown->mmKeywords, QStringLiteral("three"));
            QTest::keyClick(shown->mmKeywords, Qt::Key_Return, Qt::ControlModifier);
        });
        EXPECT_TRUE(dialog.Execute(&keywords));
        // The lines replace the list's former content; "kept" is gone and not put in front.
        EXPECT_EQ(keywords, (QStringList{"one", "", "three"}));
        keywords = QStringList{QStringLiteral("kept")};
        whenShown<TfmAddInputMultiSongs>([](TfmAddInputMultiSongs *shown) {
            EXPECT_TRUE(shown->mmKeywords->toPlainText().isEmpty());
            QTest::keyClicks(shown->mmKeywords, QStringLiteral("dropped"));
            QTest::keyClick(shown->mmKeywords, Qt::Key_Escape);
        });
        EXPECT_FALSE(dialog.Execute(&keywords));
        EXPECT_EQ(keywords, QStringList{QStringLiteral("kept")});
    }
}

// ---------------------------------------------------------------- target folder

TEST(DriveList, SizesVolumesAndAMovedFolder)
{
    struct SizeCase
    {
        qint64 bytes;
        const char *free;
        const char *total;
    };
    // The two texts differ at the exact limits. Free space moves to the next unit when the limit
    // is reached, total size only when it is passed: 1048576 bytes is 1.00M free but 1024.00K in
    // total. Values just below a limit round up within their unit, so 1023 bytes gives 1.00K.
    const SizeCase sizes[] = {
        {0, "0.00K", "0.00K"},
        {1023, "1.00K", "1.00K"},
        {1048575, "1024.00K", "1024.00K"},
        {1048576, "1.00M", "1024.00K"},
        {1048577, "1.00M", "1.00M"},
        {1073741823, "1024.00M", "1024.00M"},
        {1073741824, "1.00G", "1024.00M"},
        {1073741825, "1.00G", "1.00G"},
        {5905580032, "5.50G", "5.50G"},
    };
    for (const SizeCase &c : sizes) {
        EXPECT_EQ(TfmSelectDrive::FreeSpaceText(c.bytes), QLatin1String(c.free)) << c.bytes;
        EXPECT_EQ(TfmSelectDrive::TotalSizeText(c.bytes), QLatin1String(c.total)) << c.bytes;
    }

    // Three of these belong in the list: "/", "/home" and "/media/usb". The others each stand for
    // a reason to leave a volume out: a system file system, one in memory, a network share, the
    // one with the last flag set and the one with the flag before it cleared.
    const std::vector<TMdrVolumeRecord> volumes = {
        {"/", "root", "ext4", 2 * 1073741824LL, 10 * 1073741824LL, true, false},
        {"/proc", "", "proc", 0, 0, true, false},
        {"/run", "", "tmpfs", 1048576, 2097152, true, false},
        {"/mnt/share", "nas", "nfs4", 1073741824LL, 4 * 1073741824LL, true, false},
        {"/media/cd", "CD", "ext4", 0, 700 * 1048576LL, true, true},
        {"/media/gone", "gone", "ext4", 10, 100, false, false},
        {"/home", "homes", "xfs", 500 * 1048576LL, 3 * 1073741824LL, true, false},
        {"/media/usb", "USB STICK", "vfat", 512 * 1024, 1073741824LL, true, false},
    };
    TfmSelectDrive list;
    // The fixed table takes the place of the machine's own volumes, so the expected rows do not
    // depend on where the test runs.
    list.VolumeSource = [&] { return volumes; };
    // This folder lies below both "/" and "/home". The longer mount point must win, which makes
    // "/home" the choice after a refresh.
    list.HomeFolder = QStringLiteral("/home/someone");
    std::vector<QString> chosen;
    list.OnSelectDrive = [&](TfmSelectDrive *sender) { chosen.push_back(sender->SelectDrive()); };
    list.RefreshDrives();
    QStringList rows;
    for (int i = 0; i < list.lvDrives->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list.lvDrives->topLevelItem(i);
        rows << QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}.join(QLatin1Char('|'));
    }
    // The USB row shows both size rules: 524288 bytes free is 512.00K, and a total of exactly 1 GB
    // stays 1024.00M because the limit is reached but not passed.
    EXPECT_EQ(rows, (QStringList{"/|root|2.00G|10.00G", "/home|homes|500.00M|3.00G", "/media/usb|USB STICK|512.00K|1024.00M"}));
    // After a refresh the home folder's volume is chosen, without a notice.
    EXPECT_EQ(list.SelectDrive(), QStringLiteral("/home"));
    EXPECT_EQ(list.lvDrives->currentItem(), list.lvDrives->topLevelItem(1));
    // Choosing a volume in a refresh does not call OnSelectDrive; a click does. A page that moves
    // its folder on that notice would otherwise change it merely by being opened.
    EXPECT_TRUE(chosen.empty());
    list.ClickRow(2);
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("/media/usb")});
    // There are three rows, so row 7 does not exist. The click is ignored and no second notice
    // comes.
    list.ClickRow(7);
    EXPECT_EQ(chosen.size(), 1u);

    // The folder keeps its path below its own mount point.
    EXPECT_EQ(TfmSelectDrive::MoveToVolume(QStringLiteral("/home/someone/Music/"), QStringLiteral("/media/usb"), volumes),
              QStringLiteral("/media/usb/someone/Music/"));
    // No other mount point holds this folder, so it belongs to "/" and its whole path is kept. The
    // missing slash at the end stays missing.
    EXPECT_EQ(TfmSelectDrive::MoveToVolume(QStringLiteral("/srv/music"), QStringLiteral("/home"), volumes),
              QStringLiteral("/home/srv/music"));
    // Moving to "/" must not give a double slash at the front.
    EXPECT_EQ(TfmSelectDrive::MoveToVolume(QStringLiteral("/media/usb/songs/"), QStringLiteral("/"), volumes),
              QStringLiteral("/songs/"));
    // Mount points are compared by whole path parts. A plain prefix test would take "/home" off
    // "/homework/x" and leave "work/x".
    EXPECT_EQ(TfmSelectDrive::MoveToVolume(QStringLiteral("/homework/x"), QStringLiteral("/media/usb"), volumes),
              QStringLiteral("/media/usb/homework/x")) << "a name that only starts like a mount point";
    EXPECT_EQ(TfmSelectDrive::MoveToVolume(QString(), QStringLiteral("/home"), volumes), QString());

    // Nothing listed: nothing chosen.
    list.VolumeSource = [] { return std::vector<TMdrVolumeRecord>{}; };
    list.RefreshDrives();
    EXPECT_EQ(list.lvDrives->topLevelItemCount(), 0);
    EXPECT_TRUE(list.SelectDrive().isEmpty());
}

TEST_F(HandOff, TargetFolderPageStoresItsChoices)
{
    const std::vector<TMdrVolumeRecord> volumes = {
        {"/", "root", "ext4", 1073741824LL, 2 * 1073741824LL, true, false},
        {"/media/big", "BIG", "ext4", 9 * 1073741824LL, 10 * 1073741824LL, true, false},
    };
    settings.DownloadSetting->SetDownloadTargetFolder(QStringLiteral("/srv/music/"));
    settings.DownloadSetting->SelectTargetBeforeDownload = true;
    {
        TfmDownloadPathWizard page(&settings);
        page.DriveList->VolumeSource = [&] { return volumes; };
        // isVisibleTo is needed because the page is not shown yet: isVisible would be false for
        // every child, hidden on purpose or not.
        EXPECT_FALSE(page.btnNext->isVisibleTo(&page));
        EXPECT_FALSE(page.btnPrev->isVisibleTo(&page));
        EXPECT_FALSE(page.fpNav->isVisibleTo(&page));
        whenShown<TfmDownloadPathWizard>([](TfmDownloadPathWizard *shown) {
            EXPECT_TRUE(shown->cbShowNextTime->isChecked());
            EXPECT_EQ(shown->edTargetFolder->text(), QStringLiteral("/srv/music/"));
            // Row 1 is "/media/big". The folder was on "/", so the click moves it whole, by the
            // same rule as MoveToVolume.
            shown->DriveList->ClickRow(1);
            EXPECT_EQ(shown->edTargetFolder->text(), QStringLiteral("/media/big/srv/music/"));
            shown->cbShowNextTime->setChecked(false);
            shown->btnFinish->click();
        });
        EXPECT_EQ(page.Execute(), TfmDownloadPathWizard::PageFinish);
        EXPECT_EQ(page.TargetFolder(), QStringLiteral("/media/big/srv/music/"));
    }
    // "Show Next Time" cleared is stored in the options file.
    EXPECT_FALSE(settings.DownloadSetting->SelectTargetBeforeDownload);
    TUltraRegIniFile ini;
    ini.SetPath(home.path(QStringLiteral("kavo.ini")));
    // The default is true, so a value that was never written would fail the check; false can only
    // come from the file.
    EXPECT_FALSE(ini.ReadBoolFrom(QStringLiteral("DownloadSetting"), QStringLiteral("SelectTargetBeforeDownload"), true));

    // An empty edit ignores a volume; closing the window otherwise gives
    // Finish and stores nothing; the folder gets its trailing slash.
    settings.DownloadSetting->SelectTargetBeforeDownload = true;
    TfmDownloadPathWizard page(&settings);
    page.DriveList->VolumeSource = [&] { return volumes; };
    whenShown<TfmDownloadPathWizard>([](TfmDownloadPathWizard *shown) {
        shown->edTargetFolder->clear();
        // With nothing in the edit there is no path to move, so the click must not fill in the
        // mount point by itself.
        shown->DriveList->ClickRow(1);
        EXPECT_TRUE(shown->edTargetFolder->text().isEmpty());
        shown->cbShowNextTime->setChecked(false);
        shown->edTargetFolder->setText(QStringLiteral("/typed/folder"));
        // reject is what closing the window comes to. The box was cleared just before, so the
        // setting staying true below shows that only the Finish button stores it, while the typed
        // folder still counts.
        shown->reject();
    });
    EXPECT_EQ(page.Execute(), TfmDownloadPathWizard::PageFinish);
    EXPECT_TRUE(settings.DownloadSetting->SelectTargetBeforeDownload);
    EXPECT_EQ(page.TargetFolder(), QStringLiteral("/typed/folder/"));
    // The trailing slash is added to a path that has text. An empty edit must stay empty, as a
    // lone slash would mean the root folder.
    page.edTargetFolder->clear();
    EXPECT_TRUE(page.TargetFolder().isEmpty());
}
