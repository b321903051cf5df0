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
