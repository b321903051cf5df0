#pragma once

#include "foundation/InstanceReceiver.h"
#include "foundation/KavoEndpoint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a second start of kavo reaches the running one, over the endpoint
// and codes of foundation/KavoEndpoint.h.
namespace CommandForwarding {

// Hands a second start's command line (arguments: the program first) to the
// running instance whose executable is runningExecutable: fewer than two
// parameters go one by one as ForwardArgumentCode, more as one joined
// command line. Nothing is sent to a copy of the program in another place.
// The number of messages that arrived.
int ForwardCommandLine(const QStringList &arguments, const QByteArray &runningExecutable);

// What a second start whose running instance does not answer tells the
// user before it ends: a line on the standard error and a desktop
// notification. The text it showed.
QString ReportNotAnswering();

} // namespace CommandForwarding
