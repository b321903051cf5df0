/*
 * Carries messages between processes of one user over a local socket, with a receiving and a
 * sending side that share one frame format. listen claims the lock for a name, clears a leftover
 * socket file and starts the server. An accepted connection then gathers bytes, cuts whole frames
 * from them and passes each to dispatch, whose reply goes back as a frame. The receiving side runs
 * on socket signals, so its thread needs an event loop; the sending side blocks instead, writing
 * one frame and reading until one whole answer has come.
 */
#include "platform/LocalMessaging.h"

#include "platform/InstanceLock.h"
#include "platform/LocalRuntime.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int FrameHeaderBytes = 8;
// A connection that brings no complete frame in this time is dropped.
constexpr int IdleConnectionMs = 10000;
constexpr int MaxConnections = 32;
// How often a send that may be cancelled looks at its flag.
constexpr int CancelSliceMs = 50;

QString socketPath(const QString &name)
{
    return localRuntimePath(name, u".sock");
}

// The kernel supplies the peer's user id, so the answer does not depend on anything the client
// sends. A failed query counts as another user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred cred {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

QByteArray encodeLocalFrame(quint32 code, const QByteArray &data)
{
    QByteArray frame(FrameHeaderBytes, Qt::Uninitialized);
    qToLittleEndian<quint32>(code, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), frame.data() + 4);
    frame.append(data);
    return frame;
}

// Buffer and outputs change only when a whole frame is there, so a caller can append more bytes
// and try again. With a length of 5 and 10 bytes buffered, 2 payload bytes are present and the
// frame is Incomplete; at 13 bytes it is taken and the buffer ends up empty.
LocalFrameStatus takeLocalFrame(QByteArray &buffer, quint32 *code, QByteArray *data)
{
    if (buffer.size() < FrameHeaderBytes)
        return LocalFrameStatus::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
    // Judged from the header alone, so that a caller does not go on collecting bytes for an
    // oversized frame.
    if (length > MaxLocalFrameBytes)
        return LocalFrameStatus::Malformed;
    if (buffer.size() - FrameHeaderBytes < static_cast<qsizetype>(length))
        return LocalFrameStatus::Incomplete;
    *code = qFromLittleEndian<quint32>(buffer.constData());
    *data = buffer.mid(FrameHeaderBytes, length);
    buffer.remove(0, FrameHeaderBytes + length);
    return LocalFrameStatus::Complete;
}

quint32 registerLocalMessage(QStringView name)
{
    // FNV-1a over the case-folded UTF-8 name.
    quint32 hash = 2166136261u;
    for (char c : name.toString().toCaseFolded().toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Forces the top two bits on, which keeps the code clear of the plain ones: a hash of
    // 0x12345678 becomes 0xD2345678. Only 30 bits of the hash remain, so two names can share a
    // code.
    return FirstRegisteredLocalMessage | (hash & ~FirstRegisteredLocalMessage);
}

// One accepted connection: collects frames, hands them to the endpoint and
// writes the answers back.
class LocalConnection : public QObject
{
public:
    LocalConnection(LocalEndpoint *endpoint, QLocalSocket *socket)
        : QObject(endpoint)
        , m_endpoint(endpoint)
        , m_socket(socket)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(IdleConnectionMs);
        connect(&m_idle, &QTimer::timeout, this, &LocalConnection::drop);
        connect(socket, &QLocalSocket::readyRead, this, &LocalConnection::readFrames);
        connect(socket, &QLocalSocket::disconnected, this, &LocalConnection::drop);
        m_idle.start();
    }

    void drop()
    {
        if (m_dropped)
            return;
        // Set before abort, whose disconnected signal leads back into drop. Deletion is deferred
        // because drop can run inside a signal of the socket or the timer, or inside readFrames.
        m_dropped = true;
        m_idle.stop();
        m_socket->abort();
        deleteLater();
    }

    void readFrames()
    {
        if (m_dropped)
            return;
        m_buffer.append(m_socket->readAll());
        if (m_busy)
            return; // the running handler picks the rest up when it returns
        m_busy = true;
        // The handler may run an event loop or delete the endpoint, and this object is the
        // endpoint's child. After dispatch, self must be checked before any member is touched.
        QPointer<LocalConnection> self(this);
        for (;;) {
            LocalMessage message;
            const LocalFrameStatus status = takeLocalFrame(m_buffer, &message.code, &message.data);
            if (status == LocalFrameStatus::Malformed) {
                drop(); // ignored, no answer
                return;
            }
            if (status == LocalFrameStatus::Incomplete)
                break;
            // Only a complete frame restarts the idle time; bytes of an unfinished one do not
            // extend it.
            m_idle.start();
            const LocalReply reply = m_endpoint->dispatch(message);
            if (!self || m_dropped)
                return;
            // The signed result travels in the frame's code field: -1 goes out as 0xFFFFFFFF, and
            // sendLocalMessage casts it back.
            m_socket->write(encodeLocalFrame(static_cast<quint32>(reply.result), reply.data));
            m_socket->flush();
        }
        m_busy = false;
    }

private:
    QPointer<LocalEndpoint> m_endpoint;
    QLocalSocket *m_socket;
    QTimer m_idle;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_dropped = false;
};

struct LocalEndpoint::Private
{
    QString name;
    std::unique_ptr<InstanceLock> lock;
    QLocalServer server;
    QList<QPointer<LocalConnection>> connections;

    int openConnections()
    {
        // Connections already deleted have left null pointers behind. One that is dropped but not
        // yet deleted still counts towards the limit.
        connections.removeAll(nullptr);
        return static_cast<int>(connections.size());
    }
};

LocalEndpoint::LocalEndpoint(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = d->server.nextPendingConnection()) {
            if (d->openConnections() >= MaxConnections || !peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            d->connections.append(new LocalConnection(this, socket));
        }
    });
}

LocalEndpoint::~LocalEndpoint()
{
    close();
}

bool LocalEndpoint::listen(const QString &name)
{
    // Comes first, so a call that fails leaves the endpoint closed even if it was listening
    // before.
    close();
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    // The socket file belongs to whoever holds this lock; without a holder it
    // is left over from a process that died.
    auto lock = std::make_unique<InstanceLock>(name, QStringLiteral(".sock.lock"));
    if (!lock->claim())
        return false;
    QLocalServer::removeServer(path);
    if (!d->server.listen(path))
        return false;
    d->lock = std::move(lock);
    d->name = name;
    return true;
}

void LocalEndpoint::close()
{
    if (d->server.isListening())
        d->server.close(); // removes the socket file
    for (const QPointer<LocalConnection> &connection : std::exchange(d->connections, {}))
        if (connection)
            connection->drop();
    // Given up only after the server has removed its socket file; in the other order, a new holder
    // of the name could lose the file it had just created.
    d->lock.reset();
    d->name.clear();
}

bool LocalEndpoint::isListening() const
{
    return d->server.isListening();
}

QString LocalEndpoint::name() const
{
    return d->name;
}

LocalReply LocalEndpoint::dispatch(const LocalMessage &message)
{
    if (!OnMessage)
        return {};
    return OnMessage(message);
}

bool isLocalEndpointPresent(const QString &name, int timeoutMs)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    // Presence is judged by the connection alone: no frame is sent, so the receiver's handler does
    // not run.
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool present = socket.waitForConnected(timeoutMs);
    socket.abort();
    return present;
}

LocalSendResult sendLocalMessage(const QString &name, const LocalMessage &message, int timeoutMs,
                                 const std::atomic<bool> *cancel)
{
    LocalSendResult result;
    const QString path = socketPath(name);
    if (path.isEmpty() || message.data.size() > static_cast<qsizetype>(MaxLocalFrameBytes))
        return result;
    // One deadline covers connecting, writing and waiting for the answer together, not each of
    // them anew.
    const QDeadlineTimer deadline(timeoutMs);
    // The waits go in short slices when they may be cancelled.
    const auto slice = [&deadline, cancel] {
        const qint64 left = deadline.remainingTime(); // -1: no end
        if (!cancel)
            return static_cast<int>(left);
        // With 2000 ms left a wait lasts 50 ms, with 30 ms left it lasts 30. Without a cancel flag
        // the whole remainder is one wait, and -1 is passed on as no limit.
        return left < 0 ? CancelSliceMs : static_cast<int>(qMin<qint64>(left, CancelSliceMs));
    };
    const auto givenUp = [&deadline, cancel] { return deadline.hasExpired() || (cancel && cancel->load()); };
    QLocalSocket socket;
    socket.connectToServer(path);
    while (!socket.waitForConnected(slice())) {
        // A failed wait while still connecting may just be a used-up slice, so it is repeated
        // until the deadline or a cancel. Any other state means the connection failed.
        if (socket.state() != QLocalSocket::ConnectingState || givenUp())
            return result;
    }
    socket.write(encodeLocalFrame(message.code, message.data));
    while (socket.bytesToWrite() > 0) {
        if (givenUp())
            return result;
        if (!socket.waitForBytesWritten(slice()) && socket.state() != QLocalSocket::ConnectedState)
            return result;
    }
    QByteArray answer;
    for (;;) {
        if (givenUp())
            return result;
        const bool ready = socket.waitForReadyRead(slice());
        // Read and parsed before the connection state is looked at, so an answer followed at once
        // by a disconnect still counts. A failure from here on does not prove that the receiver
        // missed the message.
        answer.append(socket.readAll());
        quint32 code = 0;
        const LocalFrameStatus status = takeLocalFrame(answer, &code, &result.reply.data);
        if (status == LocalFrameStatus::Malformed)
            return result;
        if (status == LocalFrameStatus::Complete) {
            result.delivered = true;
            result.reply.result = static_cast<qint32>(code);
            return result;
        }
        if (!ready && socket.state() != QLocalSocket::ConnectedState)
            return result;
    }
}

} // namespace platform
