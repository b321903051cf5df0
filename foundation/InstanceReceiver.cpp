/*
 * Turns messages that arrive on a local endpoint into calls of the handlers set on the receiver.
 * One lambda, installed by the constructor, sees each message: it calls OnReShow or OnKeep before
 * it returns the reply, and posts the other handlers to the event loop so that they run
 * afterwards. Nothing is received until Listen has claimed a name.
 */
#include "foundation/InstanceReceiver.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace CommandForwarding {

QByteArray OwnExecutable()
{
    // canonicalFilePath gives an empty string when the file no longer exists, and the answer is
    // then empty too.
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFile::encodeName(path);
}

} // namespace CommandForwarding

TMdrInstanceReceiver::TMdrInstanceReceiver(QObject *parent)
    : QObject(parent)
    , FEndpoint(new platform::LocalEndpoint(this))
{
    using namespace CommandForwarding;
    FEndpoint->OnMessage = [this](const platform::LocalMessage &message) {
        platform::LocalReply reply;
        // Runs fn after this answer has gone, unless the receiver is gone.
        auto later = [this](std::function<void()> fn) {
            QMetaObject::invokeMethod(
                this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
        };
        if (message.code == ReShowWindowMessage) {
            if (OnReShow)
                OnReShow();
            reply = {1, OwnExecutable()};
        } else if (message.code == ForwardArgumentCode || message.code == ForwardCommandLineCode) {
            const QString text = DecodeText(message.data);
            const bool whole = message.code == ForwardCommandLineCode;
            if (!text.isEmpty() && OnKeep)
                OnKeep(text, whole);
            if (!text.isEmpty())
                later([this, text, whole] {
                    // The handler is chosen when the queued call runs, so one that was set or
                    // cleared after the reply counts.
                    auto &handler = whole ? OnCommandText : OnForwardedArgument;
                    if (handler)
                        handler(text);
                });
            // An empty text reaches no handler but is still answered with 1.
            reply.result = 1;
        } else if (message.code == SaveAndQuitCode) {
            later([this] {
                if (OnSaveAndQuit)
                    OnSaveAndQuit();
            });
            reply.result = 1;
        }
        // A code that matched no branch gets the reply as it was constructed.
        return reply;
    };
}

TMdrInstanceReceiver::~TMdrInstanceReceiver() = default;

bool TMdrInstanceReceiver::Listen(const QString &name)
{
    if (FEndpoint->listen(name))
        return true;
    spdlog::warn("Another main window receives under {}", name.toStdString());
    return false;
}

bool TMdrInstanceReceiver::IsListening() const
{
    return FEndpoint->isListening();
}

void TMdrInstanceReceiver::StopListening()
{
    FEndpoint->close();
}
