/*
 * Runs a Python FTP server as a child process that ends with the object, and learns its port from
 * the first line the child prints.
 */
#include "LoopbackFtpServer.h"

#include <QFile>

LoopbackFtpServer::LoopbackFtpServer(QString root, QString user, QString password)
    : m_root(std::move(root)), m_user(std::move(user)), m_password(std::move(password))
{
}

LoopbackFtpServer::~LoopbackFtpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool LoopbackFtpServer::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The Debian python3 carries pyftpdlib; a python3 earlier in PATH may not.
    const QString debianPython = QStringLiteral("/usr/bin/python3");
    m_process.start(QFile::exists(debianPython) ? debianPython : QStringLiteral("python3"),
                    {QStringLiteral(KAVO_TEST_SUPPORT_DIR "/loopback_ftp_server.py"), m_root, m_user, m_password});
    if (!m_process.waitForStarted(30000))
        return false;
    // Each wait allows 30 seconds for more output, so start() fails if the child exits or stays
    // silent; a line that is no number gives port 0, which also fails.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return false;
    }
    m_port = quint16(m_process.readLine().trimmed().toUInt());
    return m_port != 0;
}
