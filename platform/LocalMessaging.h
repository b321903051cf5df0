#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>

// Messages between the programs of one user, in place of finding a window by
// its caption or class and sending it a registered message or WM_COPYDATA.
// A program opens a LocalEndpoint named after its window caption or class; a
// sender connects to it by that name. On the wire every message and every
// answer is one frame: code (uint32 LE), length (uint32 LE), then the bytes.
// The receiver answers every complete frame, so a sender knows whether its
// message arrived.
namespace platform {

// Largest payload a frame may carry; a longer frame is malformed.
constexpr quint32 MaxLocalFrameBytes = 1u << 20;

// Codes below this value are plain codes chosen by the programs (WM_COPYDATA's
// dwData); registerLocalMessage gives codes from this value up.
constexpr quint32 FirstRegisteredLocalMessage = 0xC0000000u;

struct LocalMessage
{
    quint32 code = 0;
    QByteArray data;
};

struct LocalReply
{
    qint32 result = 0;
    QByteArray data;
};

struct LocalSendResult
{
    bool delivered = false; // the receiver answered the message
    LocalReply reply;
};

// The code of a message registered by name: the same in every process, names
// compared without regard to case.
quint32 registerLocalMessage(QStringView name);

// Frames on the wire: code and length (little-endian 32-bit), then the bytes.
QByteArray encodeLocalFrame(quint32 code, const QByteArray &data);
enum class LocalFrameStatus { Incomplete, Complete, Malformed };
// Takes the first whole frame off the front of buffer. A frame longer than
// MaxLocalFrameBytes is malformed: the stream cannot be trusted after it.
LocalFrameStatus takeLocalFrame(QByteArray &buffer, quint32 *code, QByteArray *data);

class LocalEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit LocalEndpoint(QObject *parent = nullptr);
    ~LocalEndpoint() override;

    // Starts receiving under name. False when a live process already receives
    // under it or the runtime folder is unusable; a socket left by a process
    // that died is replaced.
    bool listen(const QString &name);
    void close();
    bool isListening() const;
    QString name() const;

    // Called on this object's thread for every well-formed message; its
    // answer goes back to the sender. Without it the answer is result 0.
    std::function<LocalReply(const LocalMessage &)> OnMessage;

private:
    friend class LocalConnection;
    LocalReply dispatch(const LocalMessage &message);

    struct Private;
    std::unique_ptr<Private> d;
};

// True when an endpoint of that name accepts connections.
bool isLocalEndpointPresent(const QString &name, int timeoutMs = 1000);

// Sends message to the endpoint name and waits up to timeoutMs for its answer
// (blocking, like SendMessageTimeout). delivered is False when nobody receives
// under name, the answer did not come in time or was malformed. With cancel,
// the wait also ends soon after *cancel turns true (delivered False).
LocalSendResult sendLocalMessage(const QString &name, const LocalMessage &message, int timeoutMs,
                                 const std::atomic<bool> *cancel = nullptr);

} // namespace platform
