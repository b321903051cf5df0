// A stand-in for the search server's process, for the runner's waits. The
// runner starts it without arguments, so the environment says what it does:
//
//   KAVO_PROBE_MODE=hang   runs without ever receiving messages
//   KAVO_PROBE_MODE=serve  receives messages under the server's caption and
//                          ends on the stop message followed by the close
//                          command
//
// Like the server it holds the single-instance name "Seekwell" for its whole
// life, and a second start ends at once. KAVO_PROBE_LINGER_MS keeps it alive
// that long after it stopped receiving messages, as a server that takes its
// time to end; KAVO_PROBE_GATE names a file it waits for before it receives
// messages, as a server that takes its time to start.
//
// Each message it receives is appended to KAVO_PROBE_LOG, one line each
// ("stop", "close"). Whatever happens, it ends by itself after two minutes.

#include "foundation/SearchServerIds.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

void note(const QByteArray &line)
{
    QFile log(qEnvironmentVariable("KAVO_PROBE_LOG"));
    if (!log.fileName().isEmpty() && log.open(QIODevice::Append))
        log.write(line + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::InstanceLock instance(QStringLiteral("Seekwell"));
    if (!instance.claim())
        return 0;
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    if (qEnvironmentVariable("KAVO_PROBE_MODE") != QLatin1String("serve"))
        return app.exec();
    const int lingerMs = qEnvironmentVariableIntValue("KAVO_PROBE_LINGER_MS");
    const QString gate = qEnvironmentVariable("KAVO_PROBE_GATE");
    while (!gate.isEmpty() && !QFile::exists(gate))
        QThread::msleep(10);

    platform::LocalEndpoint endpoint;
    bool stopping = false;
    endpoint.OnMessage = [&](const platform::LocalMessage &message) -> platform::LocalReply {
        if (message.code == SearchServer::StopMessage) {
            note("stop");
            stopping = true;
            return {1, {}};
        }
        if (message.code == SearchServer::SysCommandMessage
            && SearchServer::SysCommandOf(message.data) == SearchServer::CloseCommand) {
            note("close");
            if (stopping) {
                QTimer::singleShot(0, &app, [&] {
                    endpoint.close();
                    QTimer::singleShot(lingerMs, &app, &QCoreApplication::quit);
                });
            }
            return {1, {}};
        }
        return {0, {}};
    };
    if (!endpoint.listen(SearchServer::WindowCaption()))
        return 3;
    return app.exec();
}
