// A small program that starts the way the programs do: single-instance test,
// hand-off of its command line to the first instance, or serving as the first
// instance. Its output lines tell the test what happened.
//
//   instance_probe <mutex> <window> [--late MS] [--mute] [words...]
//
// --late: the first instance opens its window endpoint only after MS ms.
// --mute: the first instance never opens it.
// KAVO_RESHOW_TIMEOUT_MS sets ReShowTimeoutMs.

#include "foundation/ExceptWatcher.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr quint32 CommandLineCode = 1234568; // whole command line, "@@@@"-joined

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TUltraWatchedApplication<QCoreApplication> app(argc, argv);
    StartExceptWatcher();
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString window = args.takeAt(1);
    InstanceMutexName = args.takeFirst();
    int lateMs = 0;
    bool mute = false;
    if (args.value(0) == QLatin1String("--late")) {
        lateMs = args.value(1).toInt();
        args = args.mid(2);
    } else if (args.value(0) == QLatin1String("--mute")) {
        mute = true;
        args = args.mid(1);
    }

    CreateUltraGlobalRes();
    TfmUltraGlobalRes *res = UltraGlobalRes();
    if (qEnvironmentVariableIsSet("KAVO_RESHOW_TIMEOUT_MS"))
        res->ReShowTimeoutMs = qEnvironmentVariableIntValue("KAVO_RESHOW_TIMEOUT_MS");

    switch (ActivatePreviousInstance(window, res->ReShowTimeoutMs)) {
    case TPrevInstance::Answered: {
        const platform::LocalSendResult sent =
            platform::sendLocalMessage(window, { CommandLineCode, args.join(QStringLiteral("@@@@")).toUtf8() }, 10000);
        say(sent.delivered ? QStringLiteral("HANDED-OFF") : QStringLiteral("LOST"));
        return sent.delivered ? 0 : 3;
    }
    case TPrevInstance::NotAnswering: say(QStringLiteral("NOT-ANSWERING")); return 5;
    case TPrevInstance::None: break;
    }

    say(QStringLiteral("FIRST %1").arg(res->IsPrevInstanceRunning() ? QStringLiteral("unlocked") : QStringLiteral("locked")));
    if (mute) {
        say(QStringLiteral("READY"));
        QThread::sleep(600);
        return 0;
    }
    platform::LocalEndpoint endpoint;
    endpoint.OnMessage = [&](const platform::LocalMessage &message) -> platform::LocalReply {
        if (message.code == ReShowWindowMessage) {
            say(QStringLiteral("RESHOWN"));
            return { 1, {} };
        }
        if (message.code == CommandLineCode) {
            const QString line = QString::fromUtf8(message.data);
            say(QStringLiteral("COMMAND ") + line);
            if (line == QLatin1String("quit"))
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
            return { 1, {} };
        }
        return {};
    };
    QThread::msleep(static_cast<unsigned long>(lateMs));
    if (!endpoint.listen(window)) {
        say(QStringLiteral("NO-ENDPOINT"));
        return 4;
    }
    say(QStringLiteral("READY"));
    const int result = app.exec();
    res->SetExiting(true);
    return result;
}
