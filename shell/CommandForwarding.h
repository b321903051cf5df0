#pragma once

#include "foundation/InstanceReceiver.h"
#include "foundation/KavoEndpoint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a second start of kavo reaches the running one, over the endpoint
// and codes of foundation/KavoEndpoint.h.
namespace CommandForwarding {

enum class THandOver {
    Nothing,    // no parameters: the re-show was all
    Done,       // every message arrived, kept by the running instance
    OtherCopy,  // the running instance is a copy of the program elsewhere
    NotArrived, // a message did not arrive
};

// Hands a second start's command line (arguments: the program first) to the
// running instance whose executable is runningExecutable: fewer than two
// parameters go one by one as ForwardArgumentCode, more as one joined
// command line. Nothing is sent to a copy of the program in another place.
THandOver ForwardCommandLine(const QStringList &arguments, const QByteArray &runningExecutable);

// What a second start whose running instance does not answer, or that
// could not hand its command line over, tells the user before it ends with
// an error: a line on the standard error and a desktop notification. The
// text it showed.
QString ReportNotAnswering();
QString ReportNotHandedOver(THandOver result, const QByteArray &runningExecutable);

} // namespace CommandForwarding
