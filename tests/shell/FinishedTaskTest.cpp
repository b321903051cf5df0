// A task of the download centre that finishes, downloaded from a loopback
// server by the real download engine under kavo's main window: its file
// named after its type, the entry it becomes in the now-playing list, the
// record of finished downloads and its file, the balloon, and the task
// removed once the main window handled the centre's message.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/MediaSettings.h"
#include "library/QuickMediaLibrary.h"
#include "media/SongLinkItems.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "LoopbackHttpServer.h"
#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedHandler.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using nowplayingtest::sha256Of;
using testing_support::readFile;

namespace {

// The limit of 120000 ms is two minutes, long enough for a download and the start of playback; the
// result tells whether done came true in that time.
bool waitForTask(const std::function<bool()> &done, int ms = 120000)
{
    return testsupport::processEventsUntil(done, ms);
}

// The cast is not checked, so the task must carry song data of this very type. Null data stays
// null, so callers compare the result with nullptr before they read through it.
const TMdrSongDownloadItemExData *finishedDataOf(const TUltraMultiDownloadItem &task)
{
    return static_cast<const TMdrSongDownloadItemExData *>(task.Data());
}

class FinishedTask : public shell_test::MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(mirror.start());
        // The same folder that task() builds its target paths from, so the setting and the tasks
        // agree on where files go.
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);
        // The handler already installed is copied into the lambda before the assignment replaces
        // it, and is called after the count. Without that call the main window would never handle
        // the message, and runToRemoval would wait in vain for tasks to go.
        centre().OnDownloadChanged = [this, shown = centre().OnDownloadChanged](TfmDownloadCenter *sender) {
            ++changes;
            shown(sender);
        };
    }

    // Callers pass the address of this reference to task() as the catalog, and later compare it
    // with the catalog a record names.
    TMdrLocalDownItemObject &finishedList() const { return *centre().LocalDownloads().FinishedCatalog(); }

    // A song made by ffmpeg, served by the mirror at path.
    QByteArray serve(const QByteArray &path, const QString &name, double seconds = 20)
    {
        const QString made = nowplayingtest::makeSong(home.folder(QStringLiteral("made")), name, seconds);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_FALSE(made.isEmpty()) << "ffmpeg made no " << name.toStdString();
        const QByteArray bytes = readFile(made);
        mirror.setReply(path, LoopbackHttpServer::file(bytes, 400000));
        // The served bytes go back to the caller, who compares their hash with that of the
        // downloaded file.
        return bytes;
    }

    // A task of the centre downloading path into the download folder as
    // name; its song data names catalog when one is given.
    TUltraMultiDownloadItem *task(const QByteArray &path, const QString &name, const QString &keyword,
                                  TMdrLocalDownItemObject *catalog, bool withData = true)
    {
        // The list holds the task; callers only borrow the pointer, which must not be used once
        // runToRemoval has returned true.
        TUltraMultiDownloadItem *added = centre().TaskList().AddItem();
        added->SetTargetPath(music + u'/' + name);
        added->AddUrl(mirror.url(QString::fromUtf8(path)));
        // Two cases look alike but differ: withData false leaves the task with no data at all,
        // while a null catalog gives it data that names no catalog.
        if (withData) {
            auto *data = new TMdrSongDownloadItemExData;
            // The data points back at its task. A copy made for a record therefore needs this
            // pointer set to the record, which the first test checks.
            data->Task = added;
            data->Keyword = keyword;
            data->LinkItem().SearchKeyText = keyword;
            data->LinkItem().SongTitle = QStringLiteral("Title of ") + keyword;
            data->LinkItem().ArtistTitle = QStringLiteral("Artist");
            data->SetCatalog(catalog);
            // The data is handed to the task here; nothing in the fixture deletes it.
            added->SetData(data);
        }
        return added;
    }

    // Starts the tasks and waits until the main window removed each of
    // them from the task list.
    bool runToRemoval(const std::vector<TUltraMultiDownloadItem *> &tasks)
    {
        // Ids are collected before each start, because a removed task leaves its pointer dangling.
        // Find() by id can still be asked afterwards and gives null once the task is gone.
        std::vector<quint64> ids;
        for (TUltraMultiDownloadItem *each : tasks) {
            ids.push_back(each->Id());
            each->StartDownload();
        }
        // The tasks are all started before the wait begins, so several may run at once and finish
        // in any order. An empty list counts as done immediately.
        return waitForTask([&] {
            for (const quint64 id : ids)
                if (TUltraMultiDownloadItem::Find(id))
                    return false;
            return true;
        });
    }

    // A local song of the list, playing.
    TMdrSimplePlaylistItem *playLocal()
    {
        // At 60 seconds, three times the default length of a served song, so that it is still
        // playing when the download finishes.
        const QString file =
            nowplayingtest::makeSong(home.folder(QStringLiteral("local")), QStringLiteral("local.mp3"), 60);
        EXPECT_FALSE(file.isEmpty());
        window->PlayCenter()->AddFiles(QString(), {file});
        TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
        window->PlayCenter()->PlayIndex(0);
        // The wait matters: a case counts as "while playing" only if this entry already plays
        // before the download starts.
        EXPECT_TRUE(waitForTask([&] { return engine().Playing() && engine().PlayingItem() == entry; }));
        return entry;
    }

    // Initialised from home, which belongs to the base class and is therefore constructed first.
    const QString music = home.folder(QStringLiteral("Music"));
    LoopbackHttpServer mirror;
    // Calls of OnDownloadChanged since SetUp.
    int changes = 0;
};

} // namespace

TEST_F(FinishedTask, IsRecordedAtTheFrontSavedAnnouncedPlayedAndRemoved)
{
    // Mode 0 with nothing playing: the finished song becomes the first entry and plays, as the
    // first row of the next test's table has it.
    MediaSettings->DownloadSetting->PlayCompleteMode = 0;
    const QByteArray bytes = serve("/road.mp3", QStringLiteral("road.mp3"));
    TUltraMultiDownloadItem *road =
        task("/road.mp3", QStringLiteral("road.mp3"), QStringLiteral("road song"), &finishedList());
    road->Title = QStringLiteral("Road");
    const int before = finishedList().Count();
    // The playlist file must not exist yet; otherwise reading it at the end would not prove that
    // this download caused it to be saved.
    ASSERT_FALSE(QFileInfo::exists(TMdrSimplePlaylistManager::PlaylistFileName()));

    // From here on road is a dangling pointer, so the rest of the test looks only at the record,
    // the files and the lists.
    ASSERT_TRUE(runToRemoval({road}));
    const QString file = music + QStringLiteral("/road.mp3");
    EXPECT_EQ(sha256Of(file), sha256Of(bytes));
    EXPECT_EQ(centre().TaskList().JobCount(), 0);
    EXPECT_GE(changes, 1);

    // Recorded at the front with a copy of its song data.
    ASSERT_EQ(finishedList().Count(), before + 1);
    // Index 0 is the newest record. It is a task object of its own, since the downloaded one has
    // been removed.
    const TUltraMultiDownloadItem &record = finishedList().GetItem(0)->Task();
    EXPECT_EQ(record.GetFinalFileName(), file);
    EXPECT_EQ(record.Title, QStringLiteral("Road"));
    ASSERT_NE(finishedDataOf(record), nullptr);
    // The copied data points at the record, not at the removed task it was copied from.
    EXPECT_EQ(finishedDataOf(record)->Task, &record);
    EXPECT_EQ(finishedDataOf(record)->Keyword, QStringLiteral("road song"));
    EXPECT_EQ(finishedDataOf(record)->LinkItem().SongTitle, QStringLiteral("Title of road song"));
    // The keyword was stored as "road song" and is looked up as "Road Song", so the search must
    // ignore case.
    EXPECT_EQ(centre().IndexOfDownloadedKeyword(QStringLiteral("Road Song")), 0);

    // LocalDownMan.dat holds it.
    TMdrLocalDownloadLists saved;
    // Loaded into separate lists, so what is found comes from the file and not from the centre's
    // memory.
    ASSERT_TRUE(saved.Load(TfmDownloadCenter::LocalDownManFile()));
    ASSERT_GT(saved.Manager().FinishedCatalog()->Count(), 0);
    const TUltraMultiDownloadItem &kept = saved.Manager().FinishedCatalog()->GetItem(0)->Task();
    EXPECT_EQ(kept.GetFinalFileName(), file);
    ASSERT_NE(finishedDataOf(kept), nullptr);
    EXPECT_EQ(finishedDataOf(kept)->LinkItem().SearchKeyText, QStringLiteral("road song"));

    // The balloon.
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Song is downloaded"));
    // The balloon uses the task's own Title, "Road", followed by an empty line. The quick index
    // and the playlist entry below use the link's SongTitle, "Title of road song", instead.
    EXPECT_EQ(balloons[0].text, QStringLiteral("Road\r\n\r\nYou can listen it now!"));
    EXPECT_EQ(balloons[0].seconds, 10);
    EXPECT_EQ(balloons[0].icon, 1);

    // In the quick media index under its link's title and artist.
    const int indexed = centre().QuickIndex().Songs()->IndexOfFileName(file);
    ASSERT_GE(indexed, 0);
    const TMdrQuickSongItem *song = centre().QuickIndex().Songs()->GetSong(indexed);
    EXPECT_EQ(song->Title, QStringLiteral("Title of road song"));
    EXPECT_EQ(song->Artist, QStringLiteral("Artist"));
    EXPECT_EQ(centre().QuickIndex().Artists()->IndexOfArtist(QStringLiteral("Artist")), 0);

    // Played from the list, which was saved with it.
    ASSERT_EQ(engine().EntryCount(), 1);
    TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
    EXPECT_EQ(entry->FileName, file);
    EXPECT_EQ(entry->Title, QStringLiteral("Title of road song"));
    EXPECT_EQ(entry->ItemType, spitLocalFile);
    EXPECT_TRUE(waitForTask([&] { return engine().Playing() && engine().PlayingItem() == entry; }));
    // A fresh manager reads the list from disk, independent of the engine that is playing.
    TMdrSimplePlaylistManager reread;
    ASSERT_TRUE(reread.LoadPlaylist());
    ASSERT_EQ(reread.EntryCount(), 1);
    EXPECT_EQ(reread.GetPlayItem(0)->FileName, file);
}

TEST_F(FinishedTask, PlaysWhereThePlayCompleteModePutsIt)
{
    struct Case
    {
        int mode;
        bool playing;
        int index;   // of the finished song in the list
        bool played; // whether it plays
    };
    // With the local song at 0, mode 0 puts the finished song behind it at 1 and leaves the local
    // one playing; mode 2 puts it at 0 and plays it. With nothing playing, both modes give index 0
    // and play.
    const Case cases[] = {
        {0, false, 0, true},
        {0, true, 1, false},
        {2, false, 0, true},
        {2, true, 0, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.playing ? " while playing" : " idle"));
        // Each case starts from silence and an empty list, since the entry count and the index are
        // compared as exact numbers. Playback ends before its entry is removed.
        engine().StopPlaying();
        engine().ClearItems(true);
        MediaSettings->DownloadSetting->PlayCompleteMode = c.mode;
        TMdrSimplePlaylistItem *local = c.playing ? playLocal() : nullptr;

        // A new name for each case, so no file of an earlier case is in the way. In the first
        // round path is "/song1.mp3" and mid(1) makes it "song1.mp3"; task() puts the slash back,
        // so the target equals music + path.
        const QByteArray path = "/song" + QByteArray::number(++n) + ".mp3";
        serve(path, QStringLiteral("song.mp3"));
        ASSERT_TRUE(
            runToRemoval({task(path, QString::fromLatin1(path.mid(1)), QStringLiteral("song"), &finishedList())}));
        ASSERT_EQ(engine().EntryCount(), c.playing ? 2 : 1);
        TMdrSimplePlaylistItem *added = engine().GetPlayItem(c.index);
        EXPECT_EQ(added->FileName, music + QString::fromLatin1(path));
        if (c.played)
            EXPECT_TRUE(waitForTask([&] { return engine().Playing() && engine().PlayingItem() == added; }));
        else
            EXPECT_EQ(engine().PlayingItem(), local);
    }
}

TEST_F(FinishedTask, NothingIsAddedToTheListWhenTheSettingsSaySo)
{
    MediaSettings->DownloadSetting->PlayWhenDownloadComplete = false;
    serve("/quiet.mp3", QStringLiteral("quiet.mp3"));
    ASSERT_TRUE(
        runToRemoval({task("/quiet.mp3", QStringLiteral("quiet.mp3"), QStringLiteral("quiet"), &finishedList())}));
    EXPECT_EQ(engine().EntryCount(), 0);
    EXPECT_FALSE(engine().Playing());
    // The setting affects only the playlist: the download is still recorded, at the front.
    EXPECT_EQ(centre().IndexOfDownloadedKeyword(QStringLiteral("quiet")), 0);
}

TEST_F(FinishedTask, OnlyTasksThatNameACatalogAreRecorded)
{
    MediaSettings->DownloadSetting->PlayWhenDownloadComplete = false;
    TMdrLocalDownItemObject *deleted = centre().LocalDownloads().DeletedCatalog();
    ASSERT_NE(deleted, nullptr);
    const int deletedBefore = deleted->Count();
    const int before = finishedList().Count();
    serve("/a.mp3", QStringLiteral("a.mp3"));
    serve("/b.mp3", QStringLiteral("b.mp3"));
    serve("/c.mp3", QStringLiteral("c.mp3"));
    // Three kinds of task in one run: without data, with data but no catalog, and with the deleted
    // catalog.
    ASSERT_TRUE(runToRemoval({task("/a.mp3", QStringLiteral("a.mp3"), QStringLiteral("bare"), nullptr, false),
                              task("/b.mp3", QStringLiteral("b.mp3"), QStringLiteral("uncatalogued"), nullptr),
                              task("/c.mp3", QStringLiteral("c.mp3"), QStringLiteral("was deleted"), deleted)}));
    // Only the task of the deleted catalog is recorded, among the finished.
    ASSERT_EQ(finishedList().Count(), before + 1);
    EXPECT_EQ(finishedDataOf(finishedList().GetItem(0)->Task())->Keyword, QStringLiteral("was deleted"));
    // The record's copy names the finished list although the task named the deleted one, whose
    // count stays as it was.
    EXPECT_EQ(finishedDataOf(finishedList().GetItem(0)->Task())->Catalog(), &finishedList());
    EXPECT_EQ(deleted->Count(), deletedBefore);
    // The balloon does not depend on being recorded: each of the three tasks shows one.
    EXPECT_EQ(balloons.size(), 3);
    for (const char *name : {"/a.mp3", "/b.mp3", "/c.mp3"})
        EXPECT_TRUE(QFileInfo::exists(music + QLatin1String(name))) << name;
}

TEST_F(FinishedTask, AWindowsMediaFileTakesItsExtensionUnlessThatNameIsTaken)
{
    MediaSettings->DownloadSetting->PlayWhenDownloadComplete = false;
    const QByteArray bytes = serve("/wind", QStringLiteral("wind.asf"));
    ASSERT_TRUE(runToRemoval({task("/wind", QStringLiteral("wind.mp3"), QStringLiteral("wind"), &finishedList())}));
    // The task asked for wind.mp3 and the served file is an ASF one, so it ends as wind.WMA. The
    // equal hash shows that it was renamed and not converted.
    const QString renamed = music + QStringLiteral("/wind.WMA");
    EXPECT_EQ(sha256Of(renamed), sha256Of(bytes));
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/wind.mp3")));
    EXPECT_EQ(finishedList().GetItem(0)->Task().GetFinalFileName(), renamed);

    // Again: the name is taken, so the file keeps its own.
    ASSERT_TRUE(
        runToRemoval({task("/wind", QStringLiteral("wind.mp3"), QStringLiteral("wind again"), &finishedList())}));
    EXPECT_EQ(sha256Of(music + QStringLiteral("/wind.mp3")), sha256Of(bytes));
    EXPECT_EQ(sha256Of(renamed), sha256Of(bytes));
    // The record follows the name the file really has, here the one the task asked for, because
    // wind.WMA exists from the first run.
    EXPECT_EQ(finishedList().GetItem(0)->Task().GetFinalFileName(), music + QStringLiteral("/wind.mp3"));

    // An MP3 keeps its name.
    serve("/plain.mp3", QStringLiteral("plain.mp3"));
    ASSERT_TRUE(
        runToRemoval({task("/plain.mp3", QStringLiteral("plain.mp3"), QStringLiteral("plain"), &finishedList())}));
    EXPECT_TRUE(QFileInfo::exists(music + QStringLiteral("/plain.mp3")));
}

TEST_F(FinishedTask, AFailedTaskStaysListedAndTellsTheMainWindow)
{
    centre().TaskList().MaxRetryCount = 1;
    // Nothing listens there.
    TUltraMultiDownloadItem *gone = centre().TaskList().AddItem();
    // Made without task(), as this download needs neither a mirror reply nor song data.
    gone->SetTargetPath(music + QStringLiteral("/gone.mp3"));
    gone->AddUrl(QStringLiteral("http://127.0.0.1:1/gone.mp3"));
    const int before = finishedList().Count();
    // The handler adds 1 only for a message that arrives while the task is in the failed state, so
    // earlier messages about its progress do not end the wait.
    int told = 0;
    testsupport::ScopedHandler watching(
        centre().OnDownloadChanged, [&](TfmDownloadCenter *) { told += gone->DownloadState() == mldsDownloadFailed; });
    gone->StartDownload();
    ASSERT_TRUE(waitForTask([&] { return told > 0; }));
    // A failed task is not removed, which also keeps gone valid for the handler above.
    EXPECT_EQ(centre().TaskList().JobCount(), 1);
    EXPECT_EQ(finishedList().Count(), before);
    EXPECT_TRUE(balloons.empty());
}

TEST_F(FinishedTask, ATaskWhoseFileCannotBeWrittenTellsTheUserWhy)
{
    centre().TaskList().MaxRetryCount = 1;
    serve("/big.mp3", QStringLiteral("big.mp3"));
    TUltraMultiDownloadItem *big = task("/big.mp3", QStringLiteral("big.mp3"), QStringLiteral("big"), &finishedList());
    big->Title = QStringLiteral("Big");
    big->WriteRetryInterval = 200;
    // Set with |= so that it stays true once a message found the task failed, whatever state later
    // messages find.
    bool failed = false;
    testsupport::ScopedHandler watching(
        centre().OnDownloadChanged, [&](TfmDownloadCenter *) { failed |= big->DownloadState() == mldsDownloadFailed; });
    {
        // No file may grow past 32 KiB, as on a disk that is full.
        testing_support::ScopedFileSizeLimit full(32 * 1024);
        // Checked first, because without a working limit the download would succeed and the wait
        // below would run to its end. The served song has to be larger than these 32768 bytes.
        ASSERT_TRUE(full.active());
        big->StartDownload();
        ASSERT_TRUE(waitForTask([&] { return failed; }));
    }
    // Unlike the refused connection in the test above, a write failure does bring up a balloon.
    // The limit ended with the block, so it no longer affects anything written from here on.
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Song cannot be downloaded"));
    // Only the beginning is compared; what follows "Cannot write " is left open and printed if the
    // check fails.
    EXPECT_TRUE(balloons[0].text.startsWith(QStringLiteral("Big\r\n\r\nCannot write "))) << balloons[0].text.toStdString();
    EXPECT_EQ(balloons[0].icon, 3);
    EXPECT_EQ(centre().TaskList().JobCount(), 1);
}
