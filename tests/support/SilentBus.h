#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// A session bus that hangs: a socket that takes every connection and never
// says a word. It ends with this object, or with its process.
class SilentBus
{
public:
    SilentBus()
    {
        // An abstract name: nothing is left on disk by a bus that outlives
        // its process's end.
        const QByteArray name = "kavo-test-silent-bus-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 64) != 0)
            return;
        m_address = QStringLiteral("unix:abstract=") + QString::fromLatin1(name);
        m_thread = std::thread([this] { takeConnections(); });
    }
    ~SilentBus()
    {
        if (m_thread.joinable()) {
            const char quit = 'q';
            (void)::write(m_wake[1], &quit, 1);
            m_thread.join();
        }
        for (const int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    SilentBus(const SilentBus &) = delete;
    SilentBus &operator=(const SilentBus &) = delete;

    // Empty when the socket could not be made.
    QString address() const { return m_address; }

    // How many times a client connected: each is a try of the bus.
    int connections() const { return m_connections; }

private:
    void takeConnections()
    {
        std::vector<int> taken;
        for (;;) {
            pollfd waiting[] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0 && errno != EINTR)
                break;
            if (waiting[1].revents != 0)
                break;
            if (waiting[0].revents & POLLIN)
                if (const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) {
                    taken.push_back(fd);
                    ++m_connections;
                }
        }
        for (const int fd : taken)
            ::close(fd);
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    QString m_address;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace testsupport
