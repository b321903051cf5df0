#include "platform/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
constexpr int ShownForMs = 10000;
} // namespace

namespace platform {

bool ShowDesktopNotice(const QString &appName, const QString &summary, const QString &body, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(NotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       NotificationsService, QStringLiteral("Notify"));
    notify << appName << quint32(0) << QString() << summary << body << QStringList() << QVariantMap()
           << qint32(ShownForMs);
    QDBusPendingCall call = bus.asyncCall(notify, timeoutMs);
    call.waitForFinished();
    return !call.isError();
}

} // namespace platform
