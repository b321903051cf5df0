#pragma once

#include <QDBusConnection>
#include <QString>

// Whether a D-Bus server is there and answers, asked with a deadline before
// a connection is made to it: libdbus's own connect waits minutes on a
// server that accepts and never answers (a bus daemon that is stopped), and
// blocks Qt's D-Bus thread, every connection of the process's, meanwhile.
namespace platform {

// The first entry of a server address ("unix:path=...;unix:abstract=...")
// whose server answers the start of the authentication within timeoutMs;
// empty when none did. An entry of another transport than unix is taken
// as it is, unasked.
QString answeringBusAddress(const QString &address, int timeoutMs);

// The session bus's address, looked up at each call: libdbus keeps the
// first it found for the process's default connection.
QString sessionBusAddress();

// A connection of its own, named connectionName, to the session bus: made
// only once the bus answered within timeoutMs (QDBusConnection::sessionBus()
// waits minutes on one that hangs), and made again only once it was lost.
// Not connected when no bus answered. From any thread.
QDBusConnection answeringSessionBus(const QString &connectionName, int timeoutMs);

} // namespace platform
