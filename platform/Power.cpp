/*
 * Sends logind one blocking PowerOff call; no system bus, no logind or an error reply all give
 * false.
 */
#include "platform/Power.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace platform {

bool requestPowerOff()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!logind.isValid())
        return false;
    // false: do not ask for interactive authorisation.
    const QDBusReply<void> reply = logind.call(QStringLiteral("PowerOff"), false);
    // The reply carries no value, so valid means just that logind returned no error.
    return reply.isValid();
}

} // namespace platform
