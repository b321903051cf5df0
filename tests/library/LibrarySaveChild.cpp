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
#include "foundation/LocalSettings.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <memory>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
