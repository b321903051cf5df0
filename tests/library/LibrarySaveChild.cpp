// The program that the test of saves cut short kills: it loads the library
// of a program folder, imports a folder into it and shuts down as kavo
// does, saving the library.
//
//   library_save_child PROGRAM_FOLDER IMPORT_FOLDER STOP_AT
//
// STOP_AT: the number of the save step (1 is the first) before which it
// prints "step <name>" and waits to be killed; 0 saves to the end; -1 saves
// to the end and prints "saving" when the save begins. It prints "ready"
// before it shuts down and "saved" at the end.
//
//   library_save_child --rename PROGRAM_FOLDER FILE NEW_NAME
//
// loads the library, renames the library file FILE to NEW_NAME as "Edit File
// Name" does, prints "renamed" (or "refused <result>") and waits to be
// killed.
//
//   library_save_child --quiet PROGRAM_FOLDER IMPORT_FOLDER
//
// loads the library, imports the folder into it and prints "imported"; then
// serves events, with nothing ending it, prints "saved" once the library has
// no unsaved change left and waits to be killed.
//
//   library_save_child --full PROGRAM_FOLDER IMPORT_FOLDER
//
// the same on a disk that takes no byte (a file size limit of 0): prints
// "told" each time a failed save is told, and "failing" once it was told
// and the save was tried again twice. Once the file "room" appears in the
// program folder the limit goes ("room"), and it prints "saved" once the
// library has no unsaved change left, with no further change made.
//
//   library_save_child --storm PROGRAM_FOLDER
//
// loads the library and, as a user who keeps editing, every 250 ms rates
// "Song n", adds it to the favourites and plays it (n = 0, 1, 2...), as the
// library window does, printing "change n" after each; the library keeps
// its shipped save timers and up to 1,000 recently played entries. It goes
// on until it is killed.
//
//   library_save_child --habits PROGRAM_FOLDER
//
// loads the library, adds playlists to it and saves it in the background, a
// step of eight items per event-loop turn; once the habits are taken it adds
// "Song 5" to the favourites and plays "Song 7" (a recently played entry) as
// the library window does, and prints "changed"; it prints "saved" once the
// library has no unsaved change left and waits to be killed.
#include "HabitsChange.h"
#include "foundation/LocalSettings.h"
#include "foundation/SaveRetry.h"
#include "library/FileItems.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The library of a program folder, loaded as kavo loads it.
struct TChildLibrary
{
    explicit TChildLibrary(const QString &program) : center(nullptr, program)
    {
        options.SetOptionsFileName(program + "kavo.ini");
        options.LoadAll();
        center.LocalMan()->IniFileName = program + "kavo.ini";
        songs.SetOptions(&options);
        songs.WorkPath = program;
        songs.SetMediaCenter(&center);
        songs.LoadLibrary();
    }

    TMdrLocalSettings options;
    TMdrMediaCenter center;
    TMdrSongsManager songs;
};

int renameAndWait(const QString &program, const QString &file, const QString &newName)
{
    TChildLibrary library(program);
    TMdrSongsManager &songs = library.songs;
    TMdrAllFileLinks *files = songs.MediaManager()->GetFiles();
    const TMdrFileRenameResult result = songs.RenameFile(files->GetFile(files->IndexOfFileName(file)), newName);
    if (result == frRenamed)
        std::printf("renamed\n");
    else
        std::printf("refused %d\n", int(result));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int importAndWait(const QString &program, const QString &import)
{
    TChildLibrary library(program);
    TMdrSongsManager &songs = library.songs;
    songs.ImportFolder(import);
    while (songs.PendingFiles() > 0 || songs.ImportRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("imported\n");
    std::fflush(stdout);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (songs.DataModified())
            return;
        watch.stop();
        std::printf("saved\n");
        std::fflush(stdout);
    });
    watch.start(20);
    return QCoreApplication::exec();
}

int importOnAFullDisk(const QString &program, const QString &import)
{
    TChildLibrary library(program);
    TMdrSongsManager &songs = library.songs;
    // Shorter spells than a person's: the same road.
    songs.QuietSaveTimer()->setInterval(100);
    songs.SaveRetry()->Timer()->setInterval(300);
    int retries = 0;
    QObject::connect(songs.SaveRetry()->Timer(), &QTimer::timeout, [&] { ++retries; });
    songs.OnSaveFailed = [](TMdrSongsManager *) {
        std::printf("told\n");
        std::fflush(stdout);
    };

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t room = limit.rlim_max;
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::fprintf(stderr, "no file size limit\n");
        return 1;
    }
    songs.ImportFolder(import);
    while (songs.PendingFiles() > 0 || songs.ImportRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("imported\n");
    std::fflush(stdout);

    int phase = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (phase == 0 && songs.SaveRetry()->Told() && retries >= 2) {
            phase = 1;
            std::printf("failing\n");
        } else if (phase == 1 && QFileInfo::exists(program + "room")) {
            phase = 2;
            limit.rlim_cur = room;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::printf("room\n");
        } else if (phase == 2 && !songs.DataModified()) {
            phase = 3;
            watch.stop();
            std::printf("saved\n");
        }
        std::fflush(stdout);
    });
    watch.start(20);
    return QCoreApplication::exec();
}

int changeHabitsWhileSaving(const QString &program)
{
    TChildLibrary library(program);
    TMdrSongsManager &songs = library.songs;
    songs.QuietSaveTimer()->setInterval(std::numeric_limits<int>::max());
    songs.SaveDueTimer()->setInterval(std::numeric_limits<int>::max());
    songs.SaveSliceBudget = std::chrono::nanoseconds(0);
    addPlaylists(songs, 200);
    songs.SaveInBackground();
    int phase = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (phase == 0 && takeHolds(songs.SaveTake(), TMdrMediaManager::mgMyHabits)) {
            phase = 1;
            std::printf(changeHabits(songs, "Song 5", "Song 7") ? "changed\n" : "no such songs\n");
        } else if (phase == 1 && !songs.SaveBeingTaken() && !songs.DataModified()) {
            phase = 2;
            watch.stop();
            std::printf("saved\n");
        }
        std::fflush(stdout);
    });
    watch.start(0);
    return QCoreApplication::exec();
}

int changeAndWait(const QString &program)
{
    TChildLibrary library(program);
    TMdrSongsManager &songs = library.songs;
    songs.MediaManager()->GetMyHabits()->RecentlyPlayedSongs()->SetMaxCount(1000);
    int n = 0;
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        const QString title = QString("Song %1").arg(n);
        if (!rateSong(songs, title, stormRate(n)) || !changeHabits(songs, title, title)) {
            std::printf("no such song %d\n", n);
            std::fflush(stdout);
            change.stop();
            return;
        }
        std::printf("change %d\n", n++);
        std::fflush(stdout);
    });
    change.start(250);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--rename")
        return renameAndWait(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && QByteArray(argv[1]) == "--full")
        return importOnAFullDisk(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && QByteArray(argv[1]) == "--storm")
        return changeAndWait(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--habits")
        return changeHabitsWhileSaving(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--quiet")
        return importAndWait(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 4) {
        std::fprintf(stderr, "usage: library_save_child PROGRAM_FOLDER IMPORT_FOLDER STOP_AT\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString import = QString::fromLocal8Bit(argv[2]);
    const int stopAt = QByteArray(argv[3]).toInt();

    TMdrLocalSettings options;
    options.SetOptionsFileName(program + "kavo.ini");
    options.LoadAll();
    TMdrMediaCenter center(nullptr, program);
    center.LocalMan()->IniFileName = program + "kavo.ini";
    auto songs = std::make_unique<TMdrSongsManager>();
    songs->SetOptions(&options);
    songs->WorkPath = program;
    songs->SetMediaCenter(&center);
    songs->LoadLibrary();
    // The save killed is the end's: none after a quiet spell of the import
    // (a slow import under the sanitizers has some), nor at the bound of
    // one that goes on, comes before it.
    songs->QuietSaveTimer()->setInterval(std::numeric_limits<int>::max());
    songs->SaveDueTimer()->setInterval(std::numeric_limits<int>::max());

    songs->ImportFolder(import);
    QElapsedTimer waited;
    waited.start();
    while (songs->PendingFiles() > 0 || songs->ImportRunning()) {
        if (waited.elapsed() > 120000) {
            std::fprintf(stderr, "import did not end\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    int steps = 0;
    center.LocalMan()->MediaManager()->OnSaveStep = [&](const QString &step) {
        if (++steps == 1 && stopAt < 0) {
            std::printf("saving\n");
            std::fflush(stdout);
        }
        if (steps != stopAt)
            return;
        std::printf("step %s\n", step.toUtf8().constData());
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    std::printf("ready\n");
    std::fflush(stdout);
    songs->ShutDown();
    songs.reset();
    std::printf("saved\n");
    std::fflush(stdout);
    return 0;
}
