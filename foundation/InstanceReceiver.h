#pragma once

#include "foundation/KavoEndpoint.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace platform {
class LocalEndpoint;
}

namespace CommandForwarding {

// This program's executable, links resolved, as the running instance
// answers the re-show message with it.
QByteArray OwnExecutable();

} // namespace CommandForwarding

// The running instance's side of a program's endpoint: answers the re-show
// message (after OnReShow, with OwnExecutable) and the forwarded texts and
// the end request as soon as they arrive, and then runs them queued on its
// own thread, so that a dialog they open never holds the sender. A forwarded
// text is given to OnKeep before the answer goes: when the sender learns it
// arrived, it is kept where a kill of this process does not lose it.
class TMdrInstanceReceiver : public QObject
{
public:
    explicit TMdrInstanceReceiver(QObject *parent = nullptr);
    ~TMdrInstanceReceiver() override;

    // False when another process receives under the name (the main
    // window's class name).
    bool Listen(const QString &name = CommandForwarding::EndpointName());
    bool IsListening() const;
    // Other starts find nobody here from now on: they wait for this process
    // to end, and then start in its place.
    void StopListening();

    std::function<void()> OnReShow;
    // Called as a forwarded text arrives, before it is answered.
    std::function<void(const QString &text, bool whole)> OnKeep;
    std::function<void(const QString &text)> OnForwardedArgument;
    std::function<void(const QString &text)> OnCommandText;
    std::function<void()> OnSaveAndQuit;

private:
    platform::LocalEndpoint *FEndpoint;
};
