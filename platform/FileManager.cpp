#include "platform/FileManager.h"

#include "platform/BusProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QUrl>
#include <QVariantList>

#include <algorithm>

namespace platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerConnection = QStringLiteral("file-manager");
// The caller (the window, as a rule) waits no longer for the bus: one that
// takes longer counts as one without a file manager.
constexpr int FileManagerAnswerMs = 500;

// A question to the bus daemon, answered before the deadline or taken as
// not answered.
QDBusMessage askBusDaemon(const QDBusConnection &bus, const QString &method, const QVariantList &arguments,
                          const QDeadlineTimer &deadline)
{
    QDBusMessage question =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    question.setArguments(arguments);
    return bus.call(question, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
}

bool answered(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

} // namespace

bool showItemsInFileManager(const QStringList &localPaths)
{
    if (localPaths.isEmpty())
        return false;
    const QDeadlineTimer deadline(FileManagerAnswerMs);
    QDBusConnection bus = answeringSessionBus(FileManagerConnection, FileManagerAnswerMs);
    if (!bus.isConnected() || deadline.hasExpired())
        return false;
    const QDBusMessage running = askBusDaemon(bus, QStringLiteral("NameHasOwner"), {service}, deadline);
    if (!answered(running))
        return false;
    if (!running.arguments().constFirst().toBool()) {
        if (deadline.hasExpired())
            return false;
        const QDBusMessage activatable = askBusDaemon(bus, QStringLiteral("ListActivatableNames"), {}, deadline);
        if (!answered(activatable) || !activatable.arguments().constFirst().toStringList().contains(service))
            return false;
    }
    QStringList uris;
    for (const QString &path : localPaths)
        uris.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Not waited for: the file manager may take long to come up, and the
    // caller may be a worker thread without an event loop.
    return bus.send(call);
}

} // namespace platform
