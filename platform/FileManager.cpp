#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
}

bool showItemsInFileManager(const QStringList &localPaths)
{
    if (localPaths.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const bool running = bus.interface()->isServiceRegistered(service).value();
    if (!running && !bus.interface()->activatableServiceNames().value().contains(service))
        return false;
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
