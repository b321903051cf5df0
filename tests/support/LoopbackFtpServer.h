#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// An anonymous read-only FTP server on 127.0.0.1 serving a folder
// (python3-pyftpdlib), for the FTP paths of the web clients.
class LoopbackFtpServer
{
public:
    explicit LoopbackFtpServer(const QString &root) : m_root(root) {}
    ~LoopbackFtpServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    LoopbackFtpServer(const LoopbackFtpServer &) = delete;
    LoopbackFtpServer &operator=(const LoopbackFtpServer &) = delete;

    bool start()
    {
        const QString script = QStringLiteral(KAVO_SOURCE_DIR "/tests/support/loopback_ftp.py");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {script, m_root});
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return false;
        }
        m_port = m_process.readLine().trimmed().toUShort();
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    QString url(const QString &file) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(m_port).arg(file);
    }

private:
    QString m_root;
    QProcess m_process;
    quint16 m_port = 0;
};
