#pragma once

#include <QString>

// A message through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), for a program that
// has no window or tray icon to show it.
namespace platform {

// Waits at most timeoutMs for the service to take the message, so that it
// leaves before a program that ends right after; false when there is no
// service or it did not answer.
bool ShowDesktopNotice(const QString &appName, const QString &summary, const QString &body, int timeoutMs = 1000);

// The same without waiting for the answer, for a program that goes on.
void PostDesktopNotice(const QString &appName, const QString &summary, const QString &body);

} // namespace platform
