#include "platform/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
constexpr int ShownForMs = 10000;

QDBusMessage notifyMessage(const QString &appName, const QString &summary, const QString &body)
{
    QDBusMessage notify =
        QDBusMessage::createMethodCall(NotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       NotificationsService, QStringLiteral("Notify"));
    // Replaces none: each message stays one of its own.
    notify << appName << quint32(0) << QString() << summary << body << QStringList() << QVariantMap()
           << qint32(ShownForMs);
    return notify;
}

// The session bus's address, looked up at each connection: libdbus keeps
// the first it found for the process's default connection.
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    return !runtime.isEmpty() && QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

// A connection of the notices' own: one that could not be made (no bus
// yet) is tried again next time.
QDBusConnection noticeBus()
{
    const QString name = QStringLiteral("desktop-notices");
    QDBusConnection bus(name);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(name);
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return bus;
    bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected())
        QDBusConnection::disconnectFromBus(name);
    return bus;
}

} // namespace

namespace platform {

bool ShowDesktopNotice(const QString &appName, const QString &summary, const QString &body, int timeoutMs)
{
    QDBusConnection bus = noticeBus();
    if (!bus.isConnected())
        return false;
    QDBusPendingCall call = bus.asyncCall(notifyMessage(appName, summary, body), timeoutMs);
    call.waitForFinished();
    return !call.isError();
}

void PostDesktopNotice(const QString &appName, const QString &summary, const QString &body)
{
    QDBusConnection bus = noticeBus();
    if (bus.isConnected())
        bus.send(notifyMessage(appName, summary, body));
}

} // namespace platform
