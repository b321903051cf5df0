#include "platform/BusProbe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct SocketAddress
{
    sockaddr_un address = {};
    socklen_t length = 0;
};

// "unix:path=/run/user/1000/bus,guid=..." or "unix:abstract=/tmp/dbus-x",
// values with %-escapes.
std::optional<SocketAddress> unixSocketAddress(const QString &entry)
{
    const QStringList pairs = entry.mid(entry.indexOf(u':') + 1).split(u',');
    for (const QString &pair : pairs) {
        const QString key = pair.section(u'=', 0, 0);
        if (key != QLatin1String("path") && key != QLatin1String("abstract"))
            continue;
        const QByteArray name = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
        // An abstract name starts after a nul and has no end mark: its
        // length is the address's, as libdbus gives it.
        const bool abstract = key == QLatin1String("abstract");
        SocketAddress socket;
        if (name.isEmpty() || name.contains('\0') || size_t(name.size()) + 1 > sizeof socket.address.sun_path)
            return std::nullopt;
        socket.address.sun_family = AF_UNIX;
        std::memcpy(socket.address.sun_path + (abstract ? 1 : 0), name.constData(), size_t(name.size()));
        socket.length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + 1);
        return socket;
    }
    return std::nullopt;
}

class Socket
{
public:
    Socket()
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int fd() const { return m_fd; }

    // Until the socket is ready for events, or the deadline passed.
    bool waitFor(short events, const QDeadlineTimer &deadline) const
    {
        for (;;) {
            pollfd waiting = {m_fd, events, 0};
            const int ready = ::poll(&waiting, 1, int(deadline.remainingTime()));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

private:
    int m_fd;
};

// The nul byte that goes before the credentials, then an authentication
// that names no mechanism: a D-Bus server answers it with the mechanisms it
// takes ("REJECTED EXTERNAL"), nothing more.
bool answersAuthentication(const SocketAddress &server, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    Socket socket;
    if (socket.fd() < 0)
        return false;
    // A listener whose queue is full (a stopped server's) refuses at once.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&server.address), server.length) != 0
        && (errno != EINPROGRESS || !socket.waitFor(POLLOUT, deadline)))
        return false;
    static constexpr char greeting[] = "\0AUTH\r\n";
    if (::send(socket.fd(), greeting, sizeof greeting - 1, MSG_NOSIGNAL) != ssize_t(sizeof greeting - 1))
        return false;
    QByteArray answer;
    while (!answer.contains("\r\n")) {
        if (answer.size() > 1024 || !socket.waitFor(POLLIN, deadline))
            return false;
        char bytes[256];
        const ssize_t got = ::recv(socket.fd(), bytes, sizeof bytes, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (got > 0)
            answer.append(bytes, got);
    }
    return answer.startsWith("REJECTED");
}

} // namespace

namespace platform {

QString answeringBusAddress(const QString &address, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (const QString &entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            return entry;
        const std::optional<SocketAddress> server = unixSocketAddress(entry);
        if (server && answersAuthentication(*server, int(deadline.remainingTime())))
            return entry;
        if (deadline.hasExpired())
            break;
    }
    return QString();
}

QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    return !runtime.isEmpty() && QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

QDBusConnection answeringSessionBus(const QString &connectionName, int timeoutMs)
{
    static std::mutex connecting;
    std::lock_guard lock(connecting);
    QDBusConnection bus(connectionName);
    if (bus.isConnected())
        return bus;
    // A connection that was lost keeps its name until it is let go.
    QDBusConnection::disconnectFromBus(connectionName);
    const QString address = answeringBusAddress(sessionBusAddress(), timeoutMs);
    if (address.isEmpty())
        return QDBusConnection(QString());
    return QDBusConnection::connectToBus(address, connectionName);
}

} // namespace platform
