#pragma once

#include "foundation/KavoEndpoint.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class LocalEndpoint;
}

// How a second start of kavo reaches the running one, over the endpoint
// and codes of foundation/KavoEndpoint.h.
namespace CommandForwarding {

// This program's executable, links resolved, as the running instance
// answers the re-show message with it.
QByteArray OwnExecutable();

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

// The running instance's side: answers the re-show message (after
// OnReShow, with OwnExecutable) and the forwarded texts and the end request
// as soon as they arrive, and then runs them queued on its own thread, so
// that a dialog they open never holds the sender.
class TMdrInstanceReceiver : public QObject
{
public:
    explicit TMdrInstanceReceiver(QObject *parent = nullptr);
    ~TMdrInstanceReceiver() override;

    // False when another process receives under the name.
    bool Listen(const QString &name = CommandForwarding::EndpointName());
    bool IsListening() const;

    std::function<void()> OnReShow;
    std::function<void(const QString &text)> OnForwardedArgument;
    std::function<void(const QString &text)> OnCommandText;
    std::function<void()> OnSaveAndQuit;

private:
    platform::LocalEndpoint *FEndpoint;
};
