#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

struct MHD_Daemon;

// A real HTTP server on 127.0.0.1 for the tests, one thread per connection.
// Each path answers with a fixed reply; unknown paths answer 404.
class LoopbackHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int stallMs = 0; // the headers go out, then nothing for this long
    };
    struct Request
    {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // With a certificate and key (PEM) the server speaks HTTPS.
    bool start(const QByteArray &certificatePem = {}, const QByteArray &keyPem = {});
    quint16 port() const { return m_port; }
    QString url(const QString &path) const;

    void setReply(const QByteArray &path, const Reply &reply);
    QList<Request> requests() const;
    bool stopping() const { return m_stopping; }

    // Records the request and gives the reply of its path.
    Reply take(const Request &request);

private:

    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    bool m_tls = false;
    QByteArray m_certificate, m_key; // must outlive the daemon
    mutable std::mutex m_lock;
    QMap<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
};

// A loopback "proxy" that records the head of each request it receives and
// answers every one with a fixed body.
class RecordingProxy
{
public:
    explicit RecordingProxy(QByteArray body);
    ~RecordingProxy();
    bool start();
    quint16 port() const { return m_port; }
    QList<QByteArray> heads() const;

private:
    void run();

    QByteArray m_body;
    int m_socket = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    QList<QByteArray> m_heads;
};

// gzip form of data (for Content-Encoding: gzip).
QByteArray gzipped(const QByteArray &data);
