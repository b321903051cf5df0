#pragma once

#include <QString>

// A message through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), for a program that
// has no window or tray icon to show it. The messages go to the bus from a
// thread of their own, so that a bus that hangs holds no caller; a bus that
// is away is tried again, and a message waits for it (and for the service)
// for up to a minute.
namespace platform {

// Waits at most timeoutMs for the service to take the message, so that it
// leaves before a program that ends right after; false when there is no
// bus or service, or it did not answer in time.
bool ShowDesktopNotice(const QString &appName, const QString &summary, const QString &body, int timeoutMs = 1000);

// The same without waiting, for a program that goes on.
void PostDesktopNotice(const QString &appName, const QString &summary, const QString &body);

} // namespace platform
