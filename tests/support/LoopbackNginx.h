/*
 * Runs a real HTTP server for tests: start() picks a port, writes a configuration around it and
 * launches the process, then returns once a connection succeeds. Requests go to the addresses
 * url() builds, and each reply leaves a line in access.log, which bodyBytesLogged() adds up. The
 * configuration, logs and temporary files share one temporary folder that lasts as long as the
 * object, so the logs can still be read after stop().
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// nginx (the Debian package) on 127.0.0.1, a server nobody here wrote: the
// test starts it on a configuration of its own, in a folder of its own, as a
// single foreground process (never the system's service). It serves a
// folder with ranges, validators and sendfile, and logs each reply's body
// bytes.
class LoopbackNginx
{
public:
    static QString program() { return QStringLiteral("/usr/sbin/nginx"); }
    static bool available() { return QFileInfo(program()).isExecutable(); }

    // root is pasted unquoted into the configuration, so it must hold no spaces or semicolons. It
    // should be absolute, since nginx resolves a relative one against its prefix, here the
    // temporary folder.
    explicit LoopbackNginx(QString root)
        : m_root(std::move(root))
    {}
    ~LoopbackNginx() { stop(); }
    LoopbackNginx(const LoopbackNginx &) = delete;
    LoopbackNginx &operator=(const LoopbackNginx &) = delete;

    bool start()
    {
        if (!m_dir.isValid() || !available())
            return false;
        // A port that was free a moment ago; taken meanwhile, another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            if (m_port == 0 || !writeConfig())
                return false;
            m_process.setProcessChannelMode(QProcess::ForwardedChannels);
            // -e names the error log for the time before the configuration has been read.
            m_process.start(program(), {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), configPath(),
                                        QStringLiteral("-e"), m_dir.filePath(QStringLiteral("error.log"))});
            if (!m_process.waitForStarted(10000))
                return false;
            // Started does not yet mean listening, so the port is polled for about 10 s (200 waits
            // of 50 ms). A process that exits early, as when its port is taken, ends the wait at
            // once.
            for (int wait = 0; wait < 200 && m_process.state() == QProcess::Running; ++wait) {
                if (accepts(m_port))
                    return true;
                QThread::msleep(50);
            }
            m_process.kill();
            // QProcess must be back to NotRunning before the next attempt can start it.
            m_process.waitForFinished(5000);
        }
        return false;
    }

    // A graceful stop: the replies under way end and are logged.
    void stop()
    {
        // Also keeps kill() from getting process id 0, which would signal the test's own process
        // group.
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGQUIT);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString url(const QString &path) const
    {
        // Only the prefix passes through arg(), so a percent sign in path stays as it is.
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + (path.startsWith(u'/') ? path : u'/' + path);
    }

    // The body bytes of every reply nginx logged (after stop(), all of them).
    qint64 bodyBytesLogged() const
    {
        QFile log(m_dir.filePath(QStringLiteral("access.log")));
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        qint64 sum = 0;
        // A line such as 206 500 "bytes=0-499" gives 500, its second field. The empty piece after
        // the last newline counts as 0.
        for (const QByteArray &line : log.readAll().split('\n'))
            sum += line.trimmed().split(' ').value(1).toLongLong();
        return sum;
    }
    QByteArray accessLog() const
    {
        QFile log(m_dir.filePath(QStringLiteral("access.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    QString configPath() const { return m_dir.filePath(QStringLiteral("nginx.conf")); }

    // Called anew for each attempt because the port is part of the text. The first arg() fills %1
    // and %2 in one pass, leaving %3 for the port.
    bool writeConfig() const
    {
        // Everything nginx writes stays in the folder of its own.
        const QString config = QStringLiteral(R"(daemon off;
master_process off;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 256; }
http {
  log_format bodies '$status $body_bytes_sent "$http_range"';
  access_log %1/access.log bodies;
  client_body_temp_path %1/temp-body;
  proxy_temp_path %1/temp-proxy;
  fastcgi_temp_path %1/temp-fastcgi;
  uwsgi_temp_path %1/temp-uwsgi;
  scgi_temp_path %1/temp-scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:%3;
    root %2;
  }
}
)")
                                   .arg(m_dir.path(), m_root)
                                   .arg(m_port);
        QFile file(configPath());
        const QByteArray bytes = config.toUtf8();
        // The size is compared in UTF-8 bytes, and the file is closed on return, before nginx
        // reads it.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    static quint16 freePort()
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0)
            return 0;
        // sin_port stays 0, which asks the system for a free port; getsockname() then tells which
        // one it gave.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        quint16 port = 0;
        if (::bind(socket, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(socket);
        return port;
    }

    // Connects and closes without sending a request, so the polling adds no body bytes to the log.
    static bool accepts(quint16 port)
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(socket);
        return connected;
    }

    QString m_root;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
