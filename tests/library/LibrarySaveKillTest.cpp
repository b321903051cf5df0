// Saves cut short by kill -9: a child program (library_save_child) loads a
// large library, imports a folder of music into it and shuts down, and is
// killed before each step of its save, or at some moment of it. The next
// start loads a library whose every entry finds what it names, either the
// one before the save or the one saved, and one scan later the library is
// the one the child was saving.
#include "HabitsChange.h"
#include "SongsManagerFixture.h"
#include "foundation/SaveRetry.h"
#include "library/FileScanner.h"
#include "library/SongGetter.h"
#include "library/StoreSet.h"
#include "platform/IniFile.h"
#include "support/ScopedFileSizeLimit.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#ifndef KAVO_SAVE_CHILD
#error "KAVO_SAVE_CHILD names the program the test kills"
#endif

namespace {

// The songs of the library before the import: files that are not on disk,
// so that no scan touches them.
constexpr int kStoredSongs = 12000;
// The music the child imports, and a scan finds again.
constexpr int kImportedFiles = 240;
// The steps of one save: the counters and nine groups written, the list,
// ten renames, the list removed.
constexpr int kSaveSteps = 22;

// What the library holds, without its ids: every song with its artist,
// album, file and genre, then the sizes of the groups.
QStringList describeLibrary(TMdrMediaManager &library, const QString &root)
{
    QStringList lines;
    TMdrAllSongLinks *songs = library.GetSongs();
    for (int i = 0; i < songs->GetSongCount(); ++i) {
        const TMdrSongItem *song = songs->GetSong(i);
        lines << QStringList{song->Title(), song->GetArtistName(), song->GetAlbumName(),
                             song->GetFileName().mid(root.size()), song->Genres}
                     .join('|');
    }
    lines.sort();
    lines << QString("songs=%1 files=%2 folders=%3 albums=%4 artists=%5 genres=%6 combined=%7")
                 .arg(songs->GetSongCount())
                 .arg(library.GetFiles()->GetFileCount())
                 .arg(library.GetDirectories()->GetDirectoryCount())
                 .arg(library.GetAlbums()->GetAlbumCount())
                 .arg(library.GetArtists()->GetArtistCount())
                 .arg(library.GetGenres()->GetGenreCount())
                 .arg(library.GetCombineAlbums()->GetCombineAlbumCount());
    return lines;
}

// Every entry finds what it names: the first of those that do not, empty
// when all do.
QString firstBrokenLink(TMdrMediaManager &library)
{
    TMdrAllSongLinks *songs = library.GetSongs();
    TMdrAllFileLinks *files = library.GetFiles();
    for (int i = 0; i < files->GetFileCount(); ++i) {
        const TMdrFileItem *file = files->GetFile(i);
        if (file->SongId > 0 && !songs->FindSongById(file->SongId))
            return "file without its song: " + file->FileName();
        if (!library.GetDirectories()->FindDirectoryById(file->DirId))
            return "file without its folder: " + file->FileName();
    }
    for (int i = 0; i < songs->GetSongCount(); ++i) {
        const TMdrSongItem *song = songs->GetSong(i);
        if (!song->GetFileItem() || !song->GetAlbumItem() || !song->GetArtistItem())
            return "song without its file, album or artist: " + song->Title();
        if (song->GetAlbumItem()->IndexOfSongId(song->SongId) < 0)
            return "song its album does not list: " + song->Title();
    }
    TMdrAllDirectoryLinks *folders = library.GetDirectories();
    for (int i = 0; i < folders->GetDirectoryCount(); ++i)
        for (int j = 0; j < folders->GetDirectory(i)->GetFileCount(); ++j)
            if (!folders->GetDirectory(i)->GetFile(j))
                return "folder lists a file that is gone: " + folders->GetDirectory(i)->Directory();
    return {};
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// A library loaded as kavo loads it at its start, with the settings of its
// program folder; scans walk the music folder below home.
class LoadedLibrary
{
public:
    LoadedLibrary(const QString &program, const QString &root)
        : m_root(root)
    {
        options.SetOptionsFileName(program + "kavo.ini");
        options.LoadAll();
        center = std::make_unique<TMdrMediaCenter>(nullptr, program);
        center->LocalMan()->IniFileName = program + "kavo.ini";
        TUltraScanFrame *frame = center->LocalMan()->ScanFrame();
        frame->Volumes.MountInfo = " ";
        frame->ScanAccelerated = true;
        songs = std::make_unique<TMdrSongsManager>();
        songs->SetOptions(&options);
        songs->WorkPath = program;
        songs->SetMediaCenter(center.get());
        songs->LoadLibrary();
    }
    ~LoadedLibrary()
    {
        songs.reset();
        center.reset();
    }

    TMdrMediaManager &library() const { return *center->LocalMan()->MediaManager(); }
    QStringList describe() const { return describeLibrary(library(), m_root); }

    bool scan() { return scanUntilApplied(*songs, *center->LocalMan()); }

    // count songs, song n in the file pathOf(n), which is not read, then
    // saved: Song n by "歌手 n % 400" in "Album n % 1500".
    bool storeSongs(int count, const std::function<QString(int n)> &pathOf, qint64 fileSize)
    {
        TMdrLocalManager &local = *center->LocalMan();
        TMdrSongGetter getter;
        getter.SetMediaCenter(center.get());
        TMdrReadFileFacts facts;
        facts.Size = fileSize;
        for (int n = 0; n < count; ++n) {
            TMdrSongData record;
            record.ArtistName = QString("歌手 %1").arg(n % 400);
            record.AlbumName = QString("Album %1").arg(n % 1500);
            record.SongName = QString("Song %1").arg(n);
            record.Genres = n % 3 ? "Pop" : "Rock";
            const QString path = pathOf(n);
            getter.SetReadData(path, record);
            getter.EnsureArtistAndAlbum(-1, -1);
            TMdrFileItem *file = local.AddFileEntry(path, &facts);
            TMdrSongItem *song = local.AddSongEntry(file, getter.ArtistItem, -1, getter.Data(), getter.AlbumItem);
            if (!file || !song)
                return false;
            file->SongId = song->SongId;
        }
        return local.SaveLibrary(false);
    }

    TMdrLocalSettings options;
    std::unique_ptr<TMdrMediaCenter> center;
    std::unique_ptr<TMdrSongsManager> songs;

private:
    QString m_root;
};

class LibrarySaveKillBase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureQtApp();
        FWork = new QTemporaryDir;
        FRoot = FWork->path() + "/";
        const QString music = FRoot + "home/Music";
        QDir().mkpath(music);
        QByteArray out;
        FReady = fixtures::run("python3",
                               {KAVO_FIXTURES_DIR "/make_scan_tree.py", music, QString::number(kImportedFiles)}, &out);
        if (!FReady)
            return;
        const QString templ = FRoot + "template/";
        FReady =
            LoadedLibrary(templ, FRoot)
                .storeSongs(
                    kStoredSongs, [](int n) { return FRoot + QString("gone/%1/%2.mp3").arg(n % 600).arg(n); }, 4000000);
        // The computer counts as scanned; scans walk the music folders.
        platform::IniFile ini(templ + "kavo.ini");
        ini.setValue(u"Scan Local Computer", u"ScanMode", u"1");
        ini.setValue(u"Scan Local Computer", u"MyComputerScaned", u"1");
        ini.setValue(u"Scan Local Computer", u"QuickSearched", u"1");
        FBefore = new QStringList(LoadedLibrary(templ, FRoot).describe());

        // The library the child saves: the same import here.
        const QString whole = FRoot + "whole/";
        FReady = FReady && copyFolder(templ, whole);
        LoadedLibrary after(whole, FRoot);
        after.songs->ImportFolder(music);
        FReady = FReady
                 && testsupport::processEventsUntil(
                     [&] { return after.songs->PendingFiles() == 0 && !after.songs->ImportRunning(); }, 120000);
        FAfter = new QStringList(after.describe());
        FReady = FReady && FAfter->size() == FBefore->size() + kImportedFiles;
    }

    static void TearDownTestSuite()
    {
        delete FBefore;
        delete FAfter;
        delete FWork;
        FBefore = FAfter = nullptr;
        FWork = nullptr;
    }

    void SetUp() override
    {
        if (!FReady)
            GTEST_FAIL() << "the library of the test could not be made";
        useTestHome(env, FRoot + "home/", FRoot + "systemp", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    }

    // A program folder of its own for one run, with the library before.
    void newProgram(const QString &name)
    {
        program = FRoot + name + "/";
        ASSERT_TRUE(copyFolder(FRoot + "template/", program));
    }

    // Runs the child; kills it before save step stopAt, or (stopAt -1) that
    // many milliseconds after its save began.
    void runAndKill(int stopAt, int moment)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(KAVO_SAVE_CHILD, {program, FRoot + "home/Music", QString::number(stopAt)});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray printed;
        const QByteArray awaited = stopAt > 0 ? "step " : "saving";
        while (!printed.contains(awaited) && child.state() == QProcess::Running)
            if (child.waitForReadyRead(120000))
                printed += child.readAllStandardOutput();
        ASSERT_TRUE(printed.contains(awaited)) << printed.toStdString();
        if (stopAt < 0)
            QThread::msleep(moment);
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(30000));
        printed += child.readAllStandardOutput();
        stepKilled = stopAt > 0 ? QString::fromUtf8(printed.mid(printed.indexOf("step ") + 5)).trimmed() : "";
    }

    void expectTheLibraryComesBack()
    {
        LoadedLibrary next(program, FRoot);
        TMdrMediaManager &library = next.library();
        EXPECT_EQ(firstBrokenLink(library), QString());
        const QStringList loaded = next.describe();
        const bool before = loaded == *FBefore;
        EXPECT_TRUE(before || loaded == *FAfter) << loaded.last().toStdString();
        if (before) {
            EXPECT_EQ(library.StoreRecovery(), TMdrStoreSet::srRolledBack);
            EXPECT_FALSE(next.center->LocalMan()->MyComputerScanned.load());
        }
        // Nothing of the cut save is left lying about.
        for (const QString &name : QDir(program + "Librarys").entryList(QDir::Files))
            EXPECT_FALSE(name.endsWith(".saving") || name.startsWith("SaveSet") || name.startsWith("SaveStarted"))
                << name.toStdString();
        ASSERT_TRUE(next.scan());
        EXPECT_EQ(next.describe(), *FAfter);
        EXPECT_EQ(firstBrokenLink(library), QString());
    }

    ScopedEnv env;
    QString program;
    QString stepKilled;

    static inline QTemporaryDir *FWork = nullptr;
    static inline QString FRoot;
    static inline bool FReady = false;
    static inline QStringList *FBefore = nullptr;
    static inline QStringList *FAfter = nullptr;
};

} // namespace

class LibrarySaveKillTest : public LibrarySaveKillBase, public ::testing::WithParamInterface<int>
{};

// The steps are shared out among the tests (the test of each number n
// takes the steps n + 1, n + 1 + kGroups...): each test program makes the
// library once.
constexpr int kGroups = 4;

TEST_P(LibrarySaveKillTest, KilledBeforeAStepOfTheSave)
{
    for (int step = GetParam() + 1; step <= kSaveSteps; step += kGroups) {
        SCOPED_TRACE(step);
        newProgram(QString("step%1").arg(step));
        runAndKill(step, 0);
        SCOPED_TRACE(stepKilled.toStdString());
        expectTheLibraryComesBack();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, LibrarySaveKillTest, ::testing::Range(0, kGroups));

class LibrarySaveKillAtAMomentTest : public LibrarySaveKillBase
{};

// Killed in the middle of whatever it does then: writing a file, renaming.
TEST_F(LibrarySaveKillAtAMomentTest, KilledWhileItShutsDown)
{
    for (const int moment : {0, 3, 10, 30, 100, 250}) {
        SCOPED_TRACE(moment);
        newProgram(QString("moment%1").arg(moment));
        runAndKill(-1, moment);
        expectTheLibraryComesBack();
    }
}

// A library far past the size that was saved at once: with no end of the
// program, the import reaches the disk after a quiet spell, and a kill
// after it loses nothing.
TEST_F(LibrarySaveKillAtAMomentTest, ALargeLibraryIsSavedAfterAQuietSpellAndOutlivesAKill)
{
    ASSERT_GT(kStoredSongs, TMdrSongsManager::AutoSaveSongLimit);
    newProgram("quiet");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(KAVO_SAVE_CHILD, {"--quiet", program, FRoot + "home/Music"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray printed;
    // The import, then the quiet spell and the save.
    const QDeadlineTimer deadline(180000);
    while (!printed.contains("saved") && child.state() == QProcess::Running && !deadline.hasExpired())
        if (child.waitForReadyRead(1000))
            printed += child.readAllStandardOutput();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_TRUE(printed.contains("imported")) << printed.toStdString();
    ASSERT_TRUE(printed.contains("saved")) << "the library stayed unsaved in memory";

    LoadedLibrary next(program, FRoot);
    EXPECT_EQ(firstBrokenLink(next.library()), QString());
    EXPECT_EQ(next.describe(), *FAfter);
}

// On a disk that takes nothing (a file size limit of 0) the library's saves
// fail: the library saved before stays, the user is told once however often
// it is tried again, and once there is room the library reaches the disk
// with no further change; a kill after that loses nothing.
TEST_F(LibrarySaveKillAtAMomentTest, ASaveOnAFullDiskIsKeptToldOnceAndLandsOnceThereIsRoom)
{
    newProgram("full");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(KAVO_SAVE_CHILD, {"--full", program, FRoot + "home/Music"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray printed;
    const auto awaitLine = [&](const QByteArray &line) {
        const QDeadlineTimer deadline(180000);
        while (!printed.contains(line + "\n") && child.state() == QProcess::Running && !deadline.hasExpired())
            if (child.waitForReadyRead(1000))
                printed += child.readAllStandardOutput();
        return printed.contains(line + "\n");
    };
    ASSERT_TRUE(awaitLine("failing")) << printed.toStdString();

    // What the disk holds meanwhile is the library before, whole (read from
    // a copy: a load finishes what a cut save left).
    const QString meanwhile = FRoot + "full-meanwhile/";
    ASSERT_TRUE(copyFolder(program, meanwhile));
    {
        LoadedLibrary before(meanwhile, FRoot);
        EXPECT_EQ(firstBrokenLink(before.library()), QString());
        EXPECT_EQ(before.describe(), *FBefore);
    }

    QFile room(program + "room");
    ASSERT_TRUE(room.open(QIODevice::WriteOnly));
    room.close();
    EXPECT_TRUE(awaitLine("saved")) << printed.toStdString();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    printed += child.readAllStandardOutput();
    EXPECT_EQ(printed.count("told\n"), 1) << printed.toStdString();

    LoadedLibrary next(program, FRoot);
    EXPECT_EQ(firstBrokenLink(next.library()), QString());
    EXPECT_EQ(next.describe(), *FAfter);
}

// Habits changed once a background save took them ("Add to My Favourite
// Songs", a song played) are on disk after that save: a program killed
// right after it comes back with them.
TEST_F(LibrarySaveKillAtAMomentTest, HabitsChangedOnceASaveTookThemOutliveAKillRightAfterIt)
{
    newProgram("habits");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(KAVO_SAVE_CHILD, {"--habits", program});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray printed;
    const QDeadlineTimer deadline(180000);
    while (!printed.contains("saved\n") && child.state() == QProcess::Running && !deadline.hasExpired())
        if (child.waitForReadyRead(1000))
            printed += child.readAllStandardOutput();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_TRUE(printed.contains("changed\n")) << printed.toStdString();
    ASSERT_TRUE(printed.contains("saved\n")) << printed.toStdString();

    LoadedLibrary next(program, FRoot);
    EXPECT_EQ(firstBrokenLink(next.library()), QString());
    EXPECT_EQ(next.describe(), *FBefore);
    EXPECT_EQ(next.library().GetPlaylists()->GetPlaylistsCount(), 200);
    EXPECT_TRUE(habitsHold(next.library(), "Song 5", "Song 7"));
}

class LibrarySaveStormTest : public LibrarySaveKillBase
{};

// A user who keeps editing a library far past the size saved at each
// change: a rating, a favourite and a song played every 250 ms for 75 s,
// with the shipped save timers, then kill -9. Every change made more than
// the bound before the kill is on disk, and the library loads whole.
TEST_F(LibrarySaveStormTest, ChangesThatKeepComingReachTheDiskWithinTheBound)
{
    ASSERT_GT(kStoredSongs, TMdrSongsManager::AutoSaveSongLimit);
    constexpr qint64 kStormMs = 75000;
    // A save begins at most SaveDueMs after a change; its bytes are taken
    // and written in the rest.
    constexpr qint64 kBoundMs = 30000;
    ASSERT_LT(TMdrSongsManager::SaveDueMs, kBoundMs);
    newProgram("storm");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(KAVO_SAVE_CHILD, {"--storm", program});
    ASSERT_TRUE(child.waitForStarted());
    // When the line of each change came: after it was made.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> madeBy;
    QByteArray printed;
    const QDeadlineTimer startDeadline(120000);
    while (child.state() == QProcess::Running
           && (madeBy.empty() ? !startDeadline.hasExpired() : clock.elapsed() - madeBy.front() < kStormMs)) {
        if (!child.waitForReadyRead(100))
            continue;
        printed += child.readAllStandardOutput();
        for (qsizetype end = printed.indexOf('\n'); end >= 0; end = printed.indexOf('\n')) {
            const QByteArray line = printed.left(end);
            printed.remove(0, end + 1);
            ASSERT_EQ(line, "change " + QByteArray::number(qsizetype(madeBy.size())));
            madeBy.push_back(clock.elapsed());
        }
    }
    const qint64 killedAt = clock.elapsed();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_FALSE(madeBy.empty()) << "no change was made";

    LoadedLibrary next(program, FRoot);
    TMdrMediaManager &library = next.library();
    EXPECT_EQ(firstBrokenLink(library), QString());
    EXPECT_EQ(next.describe(), *FBefore);
    QHash<QString, qint32> rates;
    for (int i = 0; i < library.GetSongs()->GetSongCount(); ++i)
        rates.insert(library.GetSongs()->GetSong(i)->Title(), library.GetSongs()->GetSong(i)->Rate);
    const QSet<QString> favourites = habitTitles(library.GetMyHabits()->MyFavoriteSongs());
    const QSet<QString> played = habitTitles(library.GetMyHabits()->RecentlyPlayedSongs());
    int checked = 0;
    for (int n = 0; n < int(madeBy.size()) && madeBy[size_t(n)] < killedAt - kBoundMs; ++n, ++checked) {
        SCOPED_TRACE(n);
        const QString title = QString("Song %1").arg(n);
        EXPECT_EQ(rates.value(title), stormRate(n));
        EXPECT_TRUE(favourites.contains(title));
        EXPECT_TRUE(played.contains(title));
    }
    // Changes kept coming over the whole storm, not a handful.
    EXPECT_GE(checked, int((kStormMs - kBoundMs) / 250 / 2));
}

class LibrarySaveWhileAScanRuns : public LibrarySaveKillBase
{};

// A save while a scan applies what it finds: the files found meanwhile wait
// until the save's bytes are taken, so they never begin the take again nor
// make it take the whole library in one turn; then the scan goes on to its
// end.
TEST_F(LibrarySaveWhileAScanRuns, FoundFilesWaitWhileTheSaveIsTakenInSlices)
{
    newProgram("scanning");
    LoadedLibrary loaded(program, FRoot);
    TMdrSongsManager &manager = *loaded.songs;
    TMdrAllSongLinks *songs = loaded.library().GetSongs();
    TMdrLocalManager &local = *loaded.center->LocalMan();
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    manager.SaveSliceBudget = std::chrono::nanoseconds(0);
    manager.ApplySliceSize = 1;
    const int before = songs->GetSongCount();
    manager.RescanComputer();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return songs->GetSongCount() >= before + 10; }, 120000));
    ASSERT_LT(songs->GetSongCount(), before + kImportedFiles) << "the scan ended before the save";

    manager.SaveInBackground();
    ASSERT_TRUE(manager.SaveBeingTaken());
    const int atTake = songs->GetSongCount();
    int turns = 0;
    int begunAgain = 0;
    int lastGroup = 0;
    bool applied = false;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const TMdrSaveTake *take = manager.SaveTake();
        if (!take)
            return;
        ++turns;
        begunAgain += take->NextGroup < lastGroup ? 1 : 0;
        lastGroup = take->NextGroup;
        applied = applied || songs->GetSongCount() != atTake;
    });
    turn.start(0);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken(); }, 120000));
    turn.stop();
    EXPECT_FALSE(applied) << "found files were applied while the bytes were taken";
    EXPECT_EQ(begunAgain, 0);
    // A step of eight items a turn: the files and the songs alone.
    EXPECT_GE(turns, 2 * kStoredSongs / 8);

    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !local.Scanning.load(); }, 120000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return manager.PendingFiles() == 0; }, 120000));
    EXPECT_EQ(loaded.describe(), *FAfter);
    EXPECT_EQ(firstBrokenLink(loaded.library()), QString());
}

// A library of songs stored in folders of a temporary root: song n in the
// file root/m/(n % folders)/n.mp3; the program's folder is root/program/.
class LibrarySaveInBackground : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(work.isValid());
        QDir().mkpath(program);
    }
    bool store(int songs, int folders)
    {
        LoadedLibrary made(program, root);
        return made.storeSongs(
            songs, [&](int n) { return root + QString("m/%1/%2.mp3").arg(n % folders).arg(n); }, 4000000);
    }

    QTemporaryDir work;
    const QString root = work.path() + "/";
    const QString program = root + "program/";
};

// A large library is written on the writer's thread: the event loop turns
// while it is (counted), the library stays modified until the write is on
// disk, and a change made meanwhile keeps it modified after it.
TEST_F(LibrarySaveInBackground, TheEventLoopTurnsWhileALargeLibraryIsSaved)
{
    constexpr int songs = 20000;
    ASSERT_TRUE(store(songs, 300));
    LoadedLibrary loaded(program, root);
    const QStringList before = loaded.describe();
    ASSERT_EQ(loaded.library().GetSongs()->GetSongCount(), songs);
    TMdrSongsManager &manager = *loaded.songs;
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    loaded.library().GetSongs()->GetSong(0)->SetTitle("Changed");
    manager.SetDataModified(true);
    ASSERT_TRUE(manager.DataModified()) << "a library this large is not saved at each change";

    // A slice of no time takes one step of eight items: the bytes of the
    // songs and of their files alone take a turn per step.
    manager.SaveSliceBudget = std::chrono::nanoseconds(0);
    int turns = 0;
    int turnsWhileTaken = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        turnsWhileTaken += manager.SaveBeingTaken() ? 1 : 0;
    });
    turn.start(0);
    manager.SaveInBackground();
    EXPECT_TRUE(manager.SaveBeingTaken());
    EXPECT_TRUE(manager.DataModified()) << "modified until the write is on disk";
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.DataModified(); }, 120000));
    turn.stop();
    EXPECT_GE(turnsWhileTaken, 2 * songs / 8);
    EXPECT_GT(turns, turnsWhileTaken);
    {
        LoadedLibrary saved(program, root);
        const QStringList now = saved.describe();
        EXPECT_EQ(now.size(), before.size());
        EXPECT_NE(saved.library().FindSongByFileName(root + "m/0/0.mp3"), nullptr);
        EXPECT_EQ(saved.library().FindSongByFileName(root + "m/0/0.mp3")->Title(), "Changed");
    }

    // A change while the bytes are written is not saved by them.
    manager.SetDataModified(true);
    manager.SaveInBackground();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken(); }, 120000));
    manager.SetDataModified(true);
    manager.WaitForSave();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveRetry()->Failing(); }, 1000));
    EXPECT_TRUE(manager.DataModified());
}

// Changes made between the slices of a take are in the bytes saved: the
// title of a song whose bytes were taken already, and a song deleted; the
// library loads whole, and it is not modified once they are on disk.
TEST_F(LibrarySaveInBackground, ChangesBetweenTheSlicesOfASaveAreInItsBytes)
{
    constexpr int songs = 8000;
    ASSERT_TRUE(store(songs, 100));
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    TMdrMediaManager &library = loaded.library();
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    manager.SaveSliceBudget = std::chrono::nanoseconds(0);
    manager.SetDataModified(true);
    manager.SaveInBackground();

    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(0);
    // A step of eight items a turn: by now the songs are being taken (after
    // the folders, files, artists and albums, about 1,250 turns), the first
    // of them already.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return turns >= 1600; }, 60000));
    ASSERT_TRUE(manager.SaveBeingTaken());
    TMdrSongItem *first = library.GetSongs()->GetSong(0);
    const QString firstFile = first->GetFileName();
    first->SetTitle("Edited between slices");
    manager.SetDataModified(true);
    TMdrSongItem *gone = library.FindSongByFileName(root + "m/1/1.mp3");
    ASSERT_NE(gone, nullptr);
    manager.DeleteSong(gone, false);
    const QStringList expected = loaded.describe();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.DataModified(); }, 120000));
    turn.stop();

    LoadedLibrary saved(program, root);
    EXPECT_EQ(firstBrokenLink(saved.library()), QString());
    EXPECT_EQ(saved.describe(), expected);
    EXPECT_EQ(saved.library().FindSongByFileName(root + "m/1/1.mp3"), nullptr);
    ASSERT_NE(saved.library().FindSongByFileName(firstFile), nullptr);
    EXPECT_EQ(saved.library().FindSongByFileName(firstFile)->Title(), "Edited between slices");
}

// The library's own guard, whatever its caller watches: items that leave
// between two slices begin the take again, and what is posted then is the
// library as it is.
TEST_F(LibrarySaveInBackground, ATakeBeginsAgainWhenItemsLeaveBetweenItsSlices)
{
    constexpr int songs = 2000;
    ASSERT_TRUE(store(songs, 50));
    LoadedLibrary loaded(program, root);
    TMdrMediaManager &library = loaded.library();
    std::unique_ptr<TMdrSaveTake> take = library.BeginSlicedSave();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(library.TakeSaveSlice(*take, std::chrono::nanoseconds(0)), TMdrMediaManager::srMore);
    TMdrSongItem *song = library.FindSongByFileName(root + "m/0/0.mp3");
    ASSERT_NE(song, nullptr);
    loaded.songs->DeleteSong(song, false);
    const QStringList expected = loaded.describe();
    EXPECT_EQ(library.TakeSaveSlice(*take, std::chrono::nanoseconds(0)), TMdrMediaManager::srBegunAgain);
    EXPECT_EQ(library.TakeSaveSlice(*take, std::chrono::nanoseconds::max()), TMdrMediaManager::srTaken);
    EXPECT_GT(library.PostSlicedSave(std::move(take)), 0u);
    library.WaitForPostedSave();

    LoadedLibrary saved(program, root);
    EXPECT_EQ(firstBrokenLink(saved.library()), QString());
    EXPECT_EQ(saved.describe(), expected);
    EXPECT_EQ(saved.library().FindSongByFileName(root + "m/0/0.mp3"), nullptr);
}

// "Add to My Favourite Songs" and a song played write the habits file at
// once, at any point of a background save: before its first slice, while
// the songs are taken, once the habits are taken, while the last playlists
// are taken and once all is taken. The save never puts the habits it took
// before over them: after it, the library loads with every change.
TEST_F(LibrarySaveInBackground, HabitsChangedAtAnyPointOfASaveAreOnDiskAfterIt)
{
    ASSERT_TRUE(store(2000, 50));
    {
        LoadedLibrary made(program, root);
        addPlaylists(*made.songs, 400);
        ASSERT_TRUE(made.songs->SaveNow(false));
    }
    struct TPoint
    {
        const char *name;
        std::function<bool(const TMdrSaveTake *take)> reached;
    };
    const TPoint points[] = {
        {"before its first slice", [](const TMdrSaveTake *) { return true; }},
        {"while the songs are taken",
         [](const TMdrSaveTake *take) { return take && take->Group && take->Which == TMdrMediaManager::mgSongs; }},
        {"once the habits are taken",
         [](const TMdrSaveTake *take) { return takeHolds(take, TMdrMediaManager::mgMyHabits); }},
        {"while the last playlists are taken",
         [](const TMdrSaveTake *take) {
             return take && take->Group && take->Which == TMdrMediaManager::mgPlaylists
                    && take->Taken + 16 >= take->Met[TMdrMediaManager::mgPlaylists].Count;
         }},
        {"once all is taken", [](const TMdrSaveTake *take) { return !take; }},
    };
    QStringList changed;
    for (const TPoint &point : points) {
        SCOPED_TRACE(point.name);
        LoadedLibrary loaded(program, root);
        TMdrSongsManager &manager = *loaded.songs;
        manager.QuietSaveTimer()->setInterval(3600000);
        manager.SaveDueTimer()->setInterval(3600000);
        manager.SaveSliceBudget = std::chrono::nanoseconds(0);
        const QString favourite = QString("Song %1").arg(10 + 2 * changed.size());
        const QString played = QString("Song %1").arg(11 + 2 * changed.size());
        bool made = false;
        const auto changeOnce = [&] {
            if (!made && point.reached(manager.SaveTake()))
                made = changeHabits(manager, favourite, played);
        };
        manager.SetDataModified(true);
        manager.SaveInBackground();
        ASSERT_TRUE(manager.SaveBeingTaken());
        changeOnce();
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, changeOnce);
        turn.start(0);
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return made && !manager.SaveBeingTaken() && !manager.DataModified(); }, 120000));
        turn.stop();
        changed << favourite << played;

        LoadedLibrary saved(program, root);
        for (qsizetype i = 0; i < changed.size(); i += 2)
            EXPECT_TRUE(habitsHold(saved.library(), changed[i], changed[i + 1])) << changed[i].toStdString();
        EXPECT_EQ(saved.library().GetPlaylists()->GetPlaylistsCount(), 400);
        EXPECT_EQ(firstBrokenLink(saved.library()), QString());
    }
}

// A user who rates a song at every turn of the event loop while a save is
// taken in slices, and marks favourites and plays songs meanwhile: the take
// never begins again (a rating is a song's own field; habits written on
// their own are taken again alone), so it stays in slices to its end. Its
// save holds the rating made before it began; the library stays modified
// for those made while it was taken, and the next save holds them all.
TEST_F(LibrarySaveInBackground, RatingsAndHabitsWhileASaveIsTakenNeverBeginItAgain)
{
    ASSERT_TRUE(store(2000, 50));
    {
        LoadedLibrary made(program, root);
        addPlaylists(*made.songs, 400);
        ASSERT_TRUE(made.songs->SaveNow(false));
    }
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    manager.SaveSliceBudget = std::chrono::nanoseconds(0);
    // The first change saves at once; no later one does (one clock reading).
    manager.SetClock([] { return qint64(0); });
    ASSERT_TRUE(rateSong(manager, "Song 0", stormRate(0)));
    ASSERT_TRUE(manager.SaveBeingTaken());

    int rated = 1;
    QStringList habits;
    int begunAgain = 0;
    int lastGroup = 0;
    bool habitsChangedOnceTaken = false;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const TMdrSaveTake *take = manager.SaveTake();
        if (!take || rated == 2000)
            return;
        begunAgain += take->NextGroup < lastGroup ? 1 : 0;
        lastGroup = take->NextGroup;
        const QString title = QString("Song %1").arg(rated);
        EXPECT_TRUE(rateSong(manager, title, stormRate(rated)));
        if (rated++ % 64 == 0) {
            habitsChangedOnceTaken = habitsChangedOnceTaken || takeHolds(take, TMdrMediaManager::mgMyHabits);
            EXPECT_TRUE(changeHabits(manager, title, title));
            habits << title;
        }
    });
    turn.start(0);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken(); }, 120000));
    turn.stop();
    EXPECT_EQ(begunAgain, 0);
    EXPECT_TRUE(habitsChangedOnceTaken);
    EXPECT_GT(rated, 2000 / 8) << "the songs alone take a turn per eight";
    manager.WaitForSave();
    EXPECT_TRUE(manager.DataModified()) << "the ratings made while it was taken were all counted saved";
    {
        LoadedLibrary saved(program, root);
        EXPECT_EQ(songOfTitle(saved.library(), "Song 0")->Rate, stormRate(0));
        EXPECT_EQ(firstBrokenLink(saved.library()), QString());
    }

    manager.SaveInBackground();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken() && !manager.DataModified(); }, 120000));
    LoadedLibrary saved(program, root);
    for (int n = 0; n < rated; ++n)
        EXPECT_EQ(songOfTitle(saved.library(), QString("Song %1").arg(n))->Rate, stormRate(n)) << n;
    for (const QString &title : std::as_const(habits))
        EXPECT_TRUE(habitsHold(saved.library(), title, title)) << title.toStdString();
    EXPECT_EQ(saved.library().GetPlaylists()->GetPlaylistsCount(), 400);
    EXPECT_EQ(firstBrokenLink(saved.library()), QString());
}

// Around the post of a save, step by step: each placement makes one change
// at one point of one turn of the event loop, from the take's last slices
// to two turns after its success notice was handled; before and after this
// test's own step of that turn. The writer is held for two turns after the
// post, and the notice for one turn after the writer wrote, so that every
// state is met: the bytes being taken, posted with the writer busy, written
// with the notice not told, told but not handled, handled. A change is a
// rating, a favourite and a song played, as in a first sweep, and with a
// title edited too in a second (a change that begins a take again). After
// the save and any save it leads to, a reload finds every change so far.
TEST_F(LibrarySaveInBackground, ChangesAtEveryTurnAroundThePostAreOnDiskAfterTheSave)
{
    ASSERT_TRUE(store(300, 10));
    {
        LoadedLibrary made(program, root);
        addPlaylists(*made.songs, 100);
        ASSERT_TRUE(made.songs->SaveNow(false));
    }
    enum TState { sTaking, sPosted, sWritten, sTold, sHandled };
    const char *const stateNames[] = {"bytes being taken", "posted, writer busy", "written, notice not told",
                                      "notice told, not handled", "notice handled"};
    std::set<std::pair<bool, TState>> statesMet;
    struct TChange
    {
        int rated;
        bool edited;
        TState state;
    };
    std::vector<TChange> changes;
    int handledInARow = 0;
    int placement = 0;
    // Without a title edited, the rating alone does not begin a take again.
    bool edit = false;
    for (;; ++placement) {
        if (handledInARow == 2) {
            if (edit)
                break;
            edit = true;
            handledInARow = 0;
            placement = 0;
        }
        ASSERT_LT(placement, 80) << "the notice was never handled";
        SCOPED_TRACE(placement);
        SCOPED_TRACE(edit ? "with a title edited" : "rating and habits");
        // The writer's thread waits at each step of a save until released,
        // and leaves its notices here until they pass.
        std::mutex lock;
        std::condition_variable wake;
        bool released = false;
        bool passing = false;
        int written = 0;
        std::vector<std::pair<quint64, bool>> notices;
        std::function<void(quint64, bool)> tell;
        LoadedLibrary loaded(program, root);
        TMdrSongsManager &manager = *loaded.songs;
        TMdrMediaManager &library = loaded.library();
        manager.QuietSaveTimer()->setInterval(100);
        manager.SaveDueTimer()->setInterval(3600000);
        manager.SaveSliceBudget = std::chrono::nanoseconds(0);
        // The first change saves at once; no later one does (one clock
        // reading): the quiet spell saves what the post does not hold.
        manager.SetClock([] { return qint64(0); });
        library.OnSaveStep = [&](const QString &) {
            std::unique_lock hold(lock);
            wake.wait_for(hold, std::chrono::seconds(60), [&] { return released; });
        };
        tell = library.OnPostedSave;
        library.OnPostedSave = [&](quint64 generation, bool saved) {
            std::lock_guard hold(lock);
            ++written;
            if (passing)
                tell(generation, saved);
            else
                notices.emplace_back(generation, saved);
            wake.notify_all();
        };
        const auto release = [&](bool waitForTheWrite) {
            std::unique_lock hold(lock);
            released = true;
            wake.notify_all();
            if (waitForTheWrite)
                wake.wait_for(hold, std::chrono::seconds(60), [&] { return written > 0; });
        };
        const auto passAll = [&] {
            std::lock_guard hold(lock);
            released = passing = true;
            for (const auto &[generation, saved] : notices)
                tell(generation, saved);
            notices.clear();
            wake.notify_all();
        };
        const auto noticeWritten = [&] {
            std::lock_guard hold(lock);
            return written > 0;
        };

        // Each run's save has a change of its own to hold.
        const qint32 firstRate = changes.size() % 2 ? 2 : 8;
        ASSERT_TRUE(rateSong(manager, "Song 0", firstRate));
        ASSERT_TRUE(manager.SaveBeingTaken());
        int turnNo = -1;
        int postedAt = -1;
        int writtenAt = -1;
        int toldAt = -1;
        bool made = false;
        bool told = false;
        const auto stateNow = [&] {
            if (postedAt < 0)
                return sTaking;
            if (!told)
                return noticeWritten() ? sWritten : sPosted;
            return manager.DataModified() ? sTold : sHandled;
        };
        const auto change = [&] {
            const TState state = stateNow();
            const int n = int(changes.size());
            changes.push_back({10 + n, edit, state});
            statesMet.insert({edit, state});
            handledInARow = state == sHandled ? handledInARow + 1 : 0;
            const QString rated = QString("Song %1").arg(10 + n);
            EXPECT_TRUE(rateSong(manager, rated, stormRate(n))) << stateNames[state];
            // A habits write waits for the writer: not for this test's hold.
            release(false);
            EXPECT_TRUE(changeHabits(manager, rated, rated));
            made = true;
            if (!edit)
                return;
            TMdrSongItem *edited = songOfTitle(library, QString("Song %1").arg(200 + n));
            ASSERT_NE(edited, nullptr);
            edited->SetTitle(QString("Edited %1").arg(n));
            manager.SetDataModified(true);
        };
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const TMdrSaveTake *take = manager.SaveTake();
            if (turnNo < 0) {
                // The last two steps of the playlists, then the counters.
                if (!take || !take->Group || take->Which != TMdrMediaManager::mgPlaylists
                    || take->Taken + 16 < take->Met[TMdrMediaManager::mgPlaylists].Count)
                    return;
            }
            ++turnNo;
            if (postedAt < 0 && !manager.SaveBeingTaken())
                postedAt = turnNo;
            if (!made && placement == 2 * turnNo)
                change();
            if (postedAt >= 0 && turnNo == postedAt + 2)
                release(true);
            if (writtenAt < 0 && noticeWritten())
                writtenAt = turnNo;
            else if (writtenAt >= 0 && !told) {
                std::lock_guard hold(lock);
                for (const auto &[generation, saved] : notices)
                    tell(generation, saved);
                notices.clear();
                told = true;
                toldAt = turnNo;
            }
            if (!made && placement == 2 * turnNo + 1)
                change();
        });
        turn.start(0);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return made && told && turnNo >= toldAt + 2; }, 60000))
            << "the save did not reach its notice";
        turn.stop();
        passAll();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return !manager.SaveBeingTaken() && !manager.DataModified(); }, 60000))
            << "a change made " << stateNames[changes.back().state] << " was left with no save due";
        library.WaitForPostedSave();

        LoadedLibrary saved(program, root);
        EXPECT_EQ(firstBrokenLink(saved.library()), QString());
        EXPECT_EQ(songOfTitle(saved.library(), "Song 0")->Rate, firstRate);
        for (int n = 0; n < int(changes.size()); ++n) {
            SCOPED_TRACE(stateNames[changes[size_t(n)].state]);
            const QString rated = QString("Song %1").arg(changes[size_t(n)].rated);
            const TMdrSongItem *song = songOfTitle(saved.library(), rated);
            ASSERT_NE(song, nullptr);
            EXPECT_EQ(song->Rate, stormRate(n)) << n;
            EXPECT_TRUE(habitsHold(saved.library(), rated, rated)) << n;
            if (changes[size_t(n)].edited) {
                EXPECT_NE(songOfTitle(saved.library(), QString("Edited %1").arg(n)), nullptr) << n;
            }
        }
    }
    for (const bool edited : {false, true})
        for (const TState state : {sTaking, sPosted, sWritten, sTold, sHandled})
            EXPECT_TRUE(statesMet.count({edited, state})) << "no change was made " << stateNames[state];
}

// "Add to My Favourite Songs" and a song played while the writer writes a
// save (held here at its first file) write the habits file at once without
// waiting for that write, which would hold the window for as long as the
// disk takes; the save, taken before, leaves the habits file as they wrote
// it, and the library loads with every change.
TEST_F(LibrarySaveInBackground, HabitsChangedWhileASaveIsWrittenWaitForNoWriteAndOutliveIt)
{
    ASSERT_TRUE(store(2000, 50));
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    TMdrMediaManager &library = loaded.library();
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    std::mutex lock;
    std::condition_variable wake;
    bool writing = false;
    bool released = false;
    bool written = false;
    // Held once, at most 10 s: long enough to see the habits not wait.
    library.OnSaveStep = [&](const QString &) {
        std::unique_lock hold(lock);
        if (std::exchange(writing, true))
            return;
        wake.notify_all();
        wake.wait_for(hold, std::chrono::seconds(10), [&] { return released; });
    };
    const auto tell = library.OnPostedSave;
    library.OnPostedSave = [&](quint64 generation, bool saved) {
        {
            std::lock_guard hold(lock);
            written = true;
        }
        tell(generation, saved);
    };
    // The first change saves at once; no later one does (one clock reading).
    manager.SetClock([] { return qint64(0); });
    ASSERT_TRUE(rateSong(manager, "Song 1", 2));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken(); }, 60000));
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(wake.wait_for(hold, std::chrono::seconds(30), [&] { return writing; }));
    }

    ASSERT_TRUE(changeHabits(manager, "Song 3", "Song 4"));
    {
        std::lock_guard hold(lock);
        EXPECT_FALSE(written) << "the habits waited for the save being written";
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken() && !manager.DataModified(); }, 60000));
    library.WaitForPostedSave();

    LoadedLibrary saved(program, root);
    EXPECT_TRUE(habitsHold(saved.library(), "Song 3", "Song 4"));
    EXPECT_EQ(songOfTitle(saved.library(), "Song 1")->Rate, 2);
    EXPECT_EQ(firstBrokenLink(saved.library()), QString());
}

// A change told while a synchronous save writes (from a step's callback:
// the bytes were taken before) is not counted saved by it: the library
// stays modified, and the quiet spell puts the change on disk.
TEST_F(LibrarySaveInBackground, AChangeDuringASynchronousSaveIsNotCountedSavedByIt)
{
    ASSERT_TRUE(store(300, 10));
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    manager.QuietSaveTimer()->setInterval(100);
    manager.SaveDueTimer()->setInterval(3600000);
    ASSERT_TRUE(rateSong(manager, "Song 1", 2));
    manager.WaitForSave();
    ASSERT_FALSE(manager.DataModified());
    bool rated = false;
    loaded.library().OnSaveStep = [&](const QString &step) {
        if (!rated && step.startsWith("write"))
            rated = rateSong(manager, "Song 2", 10);
    };
    ASSERT_GE(manager.CreatePlaylist("Dropped"), 0);
    EXPECT_TRUE(manager.SaveNow(false));
    ASSERT_TRUE(rated);
    EXPECT_TRUE(manager.DataModified()) << "a change the save did not hold was counted saved";
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken() && !manager.DataModified(); }, 30000));
    loaded.library().OnSaveStep = nullptr;
    loaded.library().WaitForPostedSave();
    LoadedLibrary saved(program, root);
    EXPECT_EQ(songOfTitle(saved.library(), "Song 2")->Rate, 10);
    EXPECT_EQ(saved.library().GetPlaylists()->GetPlaylistsCount(), 1);
}

// Habits that cannot be written when they change (a full disk) are not
// forgotten: the library stays modified, and its next save, once there is
// room, puts them on disk with no further change.
TEST_F(LibrarySaveInBackground, HabitsThatCannotBeWrittenGoWithTheNextSave)
{
    ASSERT_TRUE(store(300, 10));
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    manager.QuietSaveTimer()->setInterval(100);
    {
        const testing_support::ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        ASSERT_TRUE(changeHabits(manager, "Song 3", "Song 4"));
    }
    EXPECT_TRUE(manager.DataModified());
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return !manager.SaveBeingTaken() && !manager.DataModified(); }, 30000));
    LoadedLibrary saved(program, root);
    EXPECT_TRUE(habitsHold(saved.library(), "Song 3", "Song 4"));
}

// A synchronous save that fails (kavo's after a drop into a playlist) while
// the notice of an older background save waits: that notice neither stops
// the retry nor forgets the change it does not hold, and once there is room
// the library reaches the disk with no further change.
TEST_F(LibrarySaveInBackground, ALateNoticeOfAnOlderSaveLeavesAFailedSaveToBeTriedAgain)
{
    ASSERT_TRUE(store(300, 10));
    LoadedLibrary loaded(program, root);
    TMdrSongsManager &manager = *loaded.songs;
    TMdrMediaManager &library = loaded.library();
    manager.QuietSaveTimer()->setInterval(3600000);
    manager.SaveDueTimer()->setInterval(3600000);
    manager.SaveRetry()->Timer()->setInterval(1000);
    // One clock reading: the first change saves at once, the next do not.
    manager.SetClock([] { return qint64(0); });
    int told = 0;
    manager.OnSaveFailed = [&](TMdrSongsManager *) { ++told; };
    // The background save's notice is held here until the synchronous save
    // has failed (told on the writer's thread, read once it is idle).
    const auto tell = library.OnPostedSave;
    std::optional<std::pair<quint64, bool>> notice;
    library.OnPostedSave = [&](quint64 generation, bool saved) { notice = {generation, saved}; };

    library.GetSongs()->GetSong(0)->SetTitle("Saved in the background");
    manager.SetDataModified(true);
    ASSERT_TRUE(manager.SaveBeingTaken());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.SaveBeingTaken(); }, 60000));
    library.WaitForPostedSave();
    ASSERT_TRUE(notice && notice->second);
    ASSERT_TRUE(manager.DataModified());

    ASSERT_GE(manager.CreatePlaylist("Dropped"), 0);
    {
        const testing_support::ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(manager.SaveNow(false));
    }
    EXPECT_EQ(told, 1);
    library.OnPostedSave = tell;
    tell(notice->first, notice->second);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.DataModified());
    EXPECT_TRUE(manager.SaveRetry()->Timer()->isActive()) << "the late notice stopped the retry";

    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager.DataModified(); }, 30000))
        << "nothing saved the library once there was room";
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(manager.SaveRetry()->Failing());
    LoadedLibrary saved(program, root);
    TMdrAllPlaylistsLinks *playlists = saved.library().GetPlaylists();
    ASSERT_EQ(playlists->GetPlaylistsCount(), 1);
    EXPECT_EQ(playlists->GetPlaylist(0)->GetCatalogTitle(), "Dropped");
    EXPECT_NE(songOfTitle(saved.library(), "Saved in the background"), nullptr);
}

// "Edit File Name" renames the file on disk and its record; killed right
// after, before any save of the library, the program comes back with the
// store naming the new file, in a small library (saved as it changes) as in
// one of 6,000 songs (saved only at its end), and the file renames again.
TEST(LibraryRenameKillTest, ARenameOutlivesAKillRightAfterIt)
{
    testsupport::ensureQtApp();
    for (const int count : {10, 6000}) {
        SCOPED_TRACE(count);
        QTemporaryDir work;
        const QString root = work.path() + "/";
        const QString program = root + "program/";
        const QString music = root + "music/";
        QDir().mkpath(music);
        const QString before = music + "old name.mp3";
        const QString after = music + "new name.mp3";
        {
            QFile file(before);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        // Song 0 is the file on disk; the others name files that are not.
        ASSERT_TRUE(
            LoadedLibrary(program, root)
                .storeSongs(
                    count, [&](int n) { return n == 0 ? before : root + QString("gone/%1/%2.mp3").arg(n % 60).arg(n); },
                    4096));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(KAVO_SAVE_CHILD, {"--rename", program, before, "new name.mp3"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray printed;
        while (!printed.contains('\n') && child.state() == QProcess::Running)
            if (child.waitForReadyRead(120000))
                printed += child.readAllStandardOutput();
        child.kill(); // SIGKILL, at once
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(printed.trimmed(), "renamed");
        EXPECT_FALSE(QFile::exists(before));
        EXPECT_TRUE(QFile::exists(after));

        LoadedLibrary next(program, root);
        TMdrAllFileLinks *files = next.library().GetFiles();
        EXPECT_EQ(files->GetFileCount(), count);
        EXPECT_EQ(files->IndexOfFileName(before), -1);
        TMdrFileItem *renamed = files->GetFile(files->IndexOfFileName(after));
        ASSERT_NE(renamed, nullptr);
        const TMdrSongItem *song = next.library().GetSongs()->FindSongById(renamed->SongId);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->Title(), "Song 0");
        // The record is not stale: the next rename is taken.
        EXPECT_EQ(next.songs->RenameFile(renamed, "third name.mp3"), frRenamed);
        EXPECT_TRUE(QFile::exists(music + "third name.mp3"));
    }
}

TEST(LibrarySaveKillSteps, OneSaveHasTheStepsTheTestKillsAt)
{
    QTemporaryDir folder;
    TMdrMediaManager library(nullptr, folder.path());
    library.LoadAllGroups();
    QStringList steps;
    library.OnSaveStep = [&](const QString &step) { steps << step; };
    ASSERT_TRUE(library.SaveAllGroups(false));
    EXPECT_EQ(steps.size(), kSaveSteps) << steps.join(", ").toStdString();
    EXPECT_EQ(steps.first(), "write MediaLinksSetting.dat");
    EXPECT_EQ(steps.last(), "unlist");
}
