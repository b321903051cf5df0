#include "shell/CommandForwarding.h"

#include "foundation/UltraCommandLine.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"
#include "shell/DesktopNotice.h"
#include "shell/DownMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <string_view>

namespace CommandForwarding {

static_assert(std::string_view(EndpointClassName) == std::string_view(TfmZa3DerIrav::ClassName),
              "the endpoint is named after the main window's class");

QByteArray OwnExecutable()
{
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFile::encodeName(path);
}

int ForwardCommandLine(const QStringList &arguments, const QByteArray &runningExecutable)
{
    if (runningExecutable.isEmpty() || runningExecutable != OwnExecutable()) {
        spdlog::info("The running instance is another copy of the program; nothing is handed over");
        return 0;
    }
    const QStringList parameters = arguments.mid(1);
    std::vector<platform::LocalMessage> messages;
    if (parameters.size() < 2) {
        for (const QString &parameter : parameters)
            messages.push_back({ForwardArgumentCode, EncodeText(parameter)});
    } else {
        TUltraCommandLine commandLine;
        commandLine.ParseParamStr(arguments);
        messages.push_back({ForwardCommandLineCode, EncodeText(commandLine.JoinText())});
    }
    int arrived = 0;
    for (const platform::LocalMessage &message : messages)
        if (platform::sendLocalMessage(EndpointName(), message, SendTimeoutMs).delivered)
            ++arrived;
    return arrived;
}

QString ReportNotAnswering()
{
    const QString text = QStringLiteral("kavo is running but not answering. This start ends without handing "
                                        "anything over; try again once it answers, or end the running kavo.");
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    ShowDesktopNotice(QStringLiteral("kavo"), QStringLiteral("kavo is not answering"), text);
    return text;
}

} // namespace CommandForwarding

TMdrInstanceReceiver::TMdrInstanceReceiver(QObject *parent)
    : QObject(parent), FEndpoint(new platform::LocalEndpoint(this))
{
    using namespace CommandForwarding;
    FEndpoint->OnMessage = [this](const platform::LocalMessage &message) {
        platform::LocalReply reply;
        // Runs fn after this answer has gone, unless the receiver is gone.
        auto later = [this](std::function<void()> fn) {
            QMetaObject::invokeMethod(this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
        };
        if (message.code == ReShowWindowMessage) {
            if (OnReShow)
                OnReShow();
            reply = {1, OwnExecutable()};
        } else if (message.code == ForwardArgumentCode || message.code == ForwardCommandLineCode) {
            const QString text = DecodeText(message.data);
            const bool whole = message.code == ForwardCommandLineCode;
            if (!text.isEmpty())
                later([this, text, whole] {
                    auto &handler = whole ? OnCommandText : OnForwardedArgument;
                    if (handler)
                        handler(text);
                });
            reply.result = 1;
        } else if (message.code == SaveAndQuitCode) {
            later([this] {
                if (OnSaveAndQuit)
                    OnSaveAndQuit();
            });
            reply.result = 1;
        }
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
