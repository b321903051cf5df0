/*
 * Hands the parameters of a second start to the kavo already running and words the notice for the
 * user when that fails. ForwardCommandLine first decides whether anything may be sent, then
 * encodes the parameters as local messages and sends them to the endpoint. ReportNotHandedOver
 * turns its THandOver result into a notice, while ReportNotAnswering needs no result.
 */
#include "shell/CommandForwarding.h"

#include "controls/GlobalResource.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"
#include "shell/DownMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <string_view>

namespace CommandForwarding {

// Compared as string_view, since comparing the two char pointers would compare addresses and not
// letters. A name changed on one side alone stops the build.
static_assert(std::string_view(EndpointClassName) == std::string_view(TfmZa3DerIrav::ClassName),
              "the endpoint is named after the main window's class");

THandOver ForwardCommandLine(const QStringList &arguments, const QByteArray &runningExecutable)
{
    const QStringList parameters = arguments.mid(1);
    if (parameters.isEmpty())
        return THandOver::Nothing;
    // An empty path means the running program's place is unknown, which counts as another copy.
    if (runningExecutable.isEmpty() || runningExecutable != OwnExecutable()) {
        spdlog::info("The running instance is another copy of the program; nothing is handed over");
        return THandOver::OtherCopy;
    }
    std::vector<platform::LocalMessage> messages;
    // Counted without the program itself: "kavo a" leaves one parameter and takes the argument
    // form, "kavo -s a" leaves two and becomes one joined line.
    if (parameters.size() < 2) {
        for (const QString &parameter : parameters)
            messages.push_back({ForwardArgumentCode, EncodeText(parameter)});
    } else {
        TUltraCommandLine commandLine;
        commandLine.ParseParamStr(arguments);
        messages.push_back({ForwardCommandLineCode, EncodeText(commandLine.JoinText())});
    }
    for (const platform::LocalMessage &message : messages)
        if (!platform::sendLocalMessage(EndpointName(), message, SendTimeoutMs).delivered)
            return THandOver::NotArrived;
    return THandOver::Done;
}

namespace {

// On the standard error and as a desktop notification: a second start has
// no window or tray icon of its own.
QString tellUser(const QString &summary, const QString &text)
{
    TellUser(QStringLiteral("kavo"), summary, text);
    return text;
}

} // namespace

QString ReportNotAnswering()
{
    return tellUser(QStringLiteral("kavo is not answering"),
                    QStringLiteral("kavo is running but not answering. This start ends without handing "
                                   "anything over; try again once it answers, or end the running kavo."));
}

QString ReportNotHandedOver(THandOver result, const QByteArray &runningExecutable)
{
    // Only OtherCopy has a text of its own; every other value gets the general one below, so this
    // is for a hand-over that failed.
    if (result == THandOver::OtherCopy)
        return tellUser(QStringLiteral("Another kavo is running"),
                        QStringLiteral("Another copy of kavo is running (%1). This start ends without handing "
                                       "anything over to it; end that kavo, or start this one through it.")
                            .arg(runningExecutable.isEmpty() ? QStringLiteral("its place is not known")
                                                             : QFile::decodeName(runningExecutable)));
    return tellUser(QStringLiteral("kavo did not take the command"),
                    QStringLiteral("The running kavo did not take what this start handed over. This start "
                                   "ends; try again."));
}

} // namespace CommandForwarding
