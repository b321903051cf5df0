#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// An FTP server on 127.0.0.1 serving a folder (python3-pyftpdlib), for the
// FTP paths of the web clients: anonymous and read-only, or, given a user and
// a password, for that user only, who may also write (uploads).
class LoopbackFtpServer
{
public:
    explicit LoopbackFtpServer(const QString &root, const QString &user = {}, const QString &password = {})
        : m_root(root), m_user(user), m_password(password)
    {
    }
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
        QStringList arguments{script, m_root};
        if (!m_user.isEmpty())
            arguments << m_user << m_password;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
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
    QString m_root, m_user, m_password;
    QProcess m_process;
    quint16 m_port = 0;
};
