// Seekwell, the search server that kavo starts: hidden, one instance per
// user, answering keyword searches on the loopback address.

#include "foundation/AppPaths.h"
#include "foundation/ExceptWatcher.h"
#include "foundation/HttpGet.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "server/SearchEngineServerCenter.h"
#include "server/SeekwellLog.h"
#include "server/SystemEnhanceModule.h"
#include "server/widgets/SeekwellMainWnd.h"
#include "web/WebContentGetter.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <malloc.h>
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

// Every connection borrows a block of memory for its request and gives it
// back: the C library is told to keep what it has for the next ones instead
// of returning it to the system (and zeroing it again) each time. After
// every live search the server still gives back all it does not use.
void keepFreedMemory()
{
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    ::mallopt(M_TOP_PAD, 1024 * 1024);
}

// The process ends without taking its forms and searches down one by one:
// a search may still wait for a site, and nothing of it is kept. Only the
// logs are written out first.
[[noreturn]] void endProcess(int code)
{
    TSeekwellLog::Msg("Seekwell ends");
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger> &logger) { logger->flush(); });
    TSeekwellLog::WriteOut();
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
    // Without TZ the C library looks at the zone file again for every local
    // time it converts, as each request's result-cache lookup does.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    keepFreedMemory();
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
