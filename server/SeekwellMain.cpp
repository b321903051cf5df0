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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Every connection is a file: many idle clients must not use up the files
// the searches need. The soft limit goes up to what the system allows.
void raiseFileLimit()
{
    constexpr rlim_t Wanted = 65536;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    const rlim_t target = files.rlim_max == RLIM_INFINITY ? Wanted : std::min(files.rlim_max, Wanted);
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < target) {
        files.rlim_cur = target;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The process ends without taking its forms and searches down one by one:
// a search may still wait for a site, and nothing of it is kept. Only the
// logs are written out first.
[[noreturn]] void endProcess(int code)
{
    TSeekwellLog::Msg("Seekwell ends");
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger> &logger) { logger->flush(); });
    TSeekwellLog::Logger()->flush();
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->ReleaseInstanceMutex();
    std::fflush(nullptr);
    ::_exit(code);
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
        endProcess(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager &) {
        UltraGlobalRes()->SetExiting(true);
        endProcess(0);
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
    raiseFileLimit();
    watchTermination(app);

    // Owned by the application until the process ends (see endProcess).
    new TfmSeekwell([] { return std::make_unique<TSearchEngineServerCenter>(); }, &app);
    endProcess(QApplication::exec());
}
