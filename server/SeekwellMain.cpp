// Seekwell, the search server that kavo starts: hidden, one instance per
// user, answering keyword searches on the loopback address.

#include "foundation/AppPaths.h"
#include "foundation/ExceptWatcher.h"
#include "foundation/HttpGet.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "server/SearchEngineServerCenter.h"
#include "server/SeekwellLog.h"
#include "server/SeekwellMainWnd.h"
#include "server/SystemEnhanceModule.h"
#include "web/WebContentGetter.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The end of the session and a plain kill end the server as the end of a
// Windows session did: at once, without asking.
void watchTermination(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        UltraGlobalRes()->SetExiting(true);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager &) {
        UltraGlobalRes()->SetExiting(true);
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char **argv)
{
    PrepareWebEngine();
    TUltraWatchedApplication<QApplication> app(argc, argv);
    StartExceptWatcher();
    DisableExceptionDialogs();
    app.setQuitOnLastWindowClosed(false);

    InitAppPaths();
    TSeekwellLog::OpenFile(TSeekwellLog::DefaultFileName());
    InstanceMutexName = QStringLiteral("Seekwell");
    CreateUltraGlobalRes();
    if (UltraGlobalRes()->IsPrevInstanceRunning())
        return 0; // the running server serves the caller

    InitGlobalSettings(TMdrSettingsProgram::Seekwell);
    SetHttpRefererKind(THttpRefererKind::hrkUrlRoot);
    watchTermination(app);

    int code = 0;
    {
        TfmSeekwell mainWindow([] { return std::make_unique<TSearchEngineServerCenter>(); });
        code = QApplication::exec();
    }
    FreeGlobalSettings();
    UltraGlobalRes()->ReleaseInstanceMutex();
    spdlog::shutdown(); // the log's last lines reach the file
    return code;
}
