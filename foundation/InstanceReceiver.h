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
// own thread, so that a dialog they open never holds the sender.
class TMdrInstanceReceiver : public QObject
{
public:
    explicit TMdrInstanceReceiver(QObject *parent = nullptr);
    ~TMdrInstanceReceiver() override;

    // False when another process receives under the name (the main
    // window's class name).
    bool Listen(const QString &name = CommandForwarding::EndpointName());
    bool IsListening() const;

    std::function<void()> OnReShow;
    std::function<void(const QString &text)> OnForwardedArgument;
    std::function<void(const QString &text)> OnCommandText;
    std::function<void()> OnSaveAndQuit;

private:
    platform::LocalEndpoint *FEndpoint;
};
