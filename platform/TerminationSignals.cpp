#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the one pipe; -1 when no object catches signals.
std::atomic<int> writeFd{-1};

void onSignal(int signal)
{
    const int saved = errno;
    const int fd = writeFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe drops the signal: one of its kind is already waiting.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

struct TerminationSignals::Private
{
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::pair<int, struct sigaction>> previous;
};

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}

TerminationSignals::~TerminationSignals()
{
    for (const auto &[signal, action] : d->previous)
        ::sigaction(signal, &action, nullptr);
    if (d->fds[1] >= 0) {
        writeFd.store(-1);
        ::close(d->fds[0]);
        ::close(d->fds[1]);
    }
}

bool TerminationSignals::isInstalled() const
{
    return d->fds[1] >= 0;
}

bool TerminationSignals::install(std::initializer_list<int> numbers)
{
    if (isInstalled() || writeFd.load() >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, d->fds) != 0) {
        spdlog::warn("No pipe for the ending signals: {}", std::strerror(errno));
        return false;
    }
    writeFd.store(d->fds[1]);
    d->notifier = std::make_unique<QSocketNotifier>(d->fds[0], QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    for (const int signal : numbers) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction old = {};
        if (::sigaction(signal, &action, &old) == 0)
            d->previous.emplace_back(signal, old);
    }
    return true;
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(d->fds[0], numbers, sizeof numbers);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            if (OnSignal)
                OnSignal(numbers[i]);
    }
}

} // namespace platform
