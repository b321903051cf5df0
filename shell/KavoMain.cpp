// kavo, the main program: finds songs on the web, downloads them, plays them
// while they download and keeps them in the download folder. One instance
// runs per user; a second start brings the first to the front and ends, also
// when the first does not answer.

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/ExceptWatcher.h"
#include "foundation/LocalSettings.h"
#include "foundation/ProgramLog.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/ThemeSounds.h"
#include "shell/CommandForwarding.h"
#include "shell/DownMain.h"
#include "shell/ProgramEnd.h"
#include "shell/QuietWebPage.h"
#include "shell/UrlProtocol.h"
#include "web/WebContentGetter.h"
#include "web/WebGetterRunner.h"

#include <QApplication>

#include <spdlog/spdlog.h>

namespace {

constexpr int ReShowTimeoutMs = 10000;

} // namespace

int main(int argc, char **argv)
{
    PrepareWebEngine();
    RegisterKavoWebScheme();
    TUltraWatchedApplication<QApplication> app(argc, argv);
    // The desktop shows the program's windows as its launcher's.
    QApplication::setDesktopFileName(QStringLiteral(KAVO_DESKTOP_ID));
    // The main window shows itself, or stays in the tray.
    app.setQuitOnLastWindowClosed(false);
    InstallExceptionHooks();
    platform::useThemeSounds(); // event sounds come from the desktop's sound theme
    StartExceptWatcher();
    // The instance test comes before the global form, which saves the
    // language choice: a second start writes no file.
    InstanceMutexName = QStringLiteral("kavo");
    QByteArray runningProgram;
    switch (ActivatePreviousInstance(CommandForwarding::EndpointName(), ReShowTimeoutMs, &runningProgram)) {
    case TPrevInstance::Answered: {
        // The running instance has kept what it was handed when this
        // returns; what it could not take is told, and the start fails.
        const auto handed = CommandForwarding::ForwardCommandLine(QApplication::arguments(), runningProgram);
        if (handed == CommandForwarding::THandOver::Nothing || handed == CommandForwarding::THandOver::Done)
            return 0;
        CommandForwarding::ReportNotHandedOver(handed, runningProgram);
        return 1;
    }
    case TPrevInstance::NotAnswering:
        // Never a second window on the same files: the first may wake up.
        CommandForwarding::ReportNotAnswering();
        return 1;
    case TPrevInstance::None: break;
    }
    CreateUltraGlobalRes();
    OpenProgramLog();
    InitGlobalSettings(TMdrSettingsProgram::Kavo);
    CreateGlobalResource();
    RegisterUrlProtocol(QApplication::applicationFilePath());

    int code = 0;
    {
        TfmZa3DerIrav mainWindow(QApplication::arguments());
        // The ordered end ends the process where it is saved.
        mainWindow.OnEnded = [](int exitCode) { EndKavoProcess(exitCode); };
        code = QApplication::exec();
    }
    // The stop of the search server asked for at the end is sent before
    // the program goes.
    TWebGetterRunner::FinishStops();
    FreeGlobalSettings();
    UltraGlobalRes()->ReleaseInstanceMutex();
    spdlog::shutdown(); // the log's last lines reach the file
    return code;
}
