// Melvane, the stand-alone manager of the local music library: it scans the
// computer, imports, edits and shows the library, and plays nothing. One
// instance runs per user.

#include "foundation/ExceptWatcher.h"
#include "melvane/MelvaneStart.h"

#include <QApplication>

int main(int argc, char **argv)
{
    TUltraWatchedApplication<QApplication> app(argc, argv);
    // The desktop shows the program's windows as its launcher's.
    QApplication::setDesktopFileName(QStringLiteral(KAVO_DESKTOP_ID));
    // The main window shows itself, or stays in the tray.
    app.setQuitOnLastWindowClosed(false);
    InstallExceptionHooks();
    StartExceptWatcher();
    return melvane::RunMelvane(QApplication::arguments());
}
