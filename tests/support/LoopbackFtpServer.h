#pragma once

#include <QProcess>
#include <QString>

// A real FTP server on 127.0.0.1 for the tests (python3-pyftpdlib), serving
// the files of root for one user; stopped with the object.
class LoopbackFtpServer
{
public:
    LoopbackFtpServer(QString root, QString user, QString password);
    ~LoopbackFtpServer();
    LoopbackFtpServer(const LoopbackFtpServer &) = delete;
    LoopbackFtpServer &operator=(const LoopbackFtpServer &) = delete;

    bool start();
    quint16 port() const { return m_port; }

private:
    QString m_root, m_user, m_password;
    QProcess m_process;
    quint16 m_port = 0;
};
