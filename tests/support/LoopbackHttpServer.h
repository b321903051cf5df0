#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct MHD_Daemon;

// A real HTTP server on 127.0.0.1 for the tests, one thread per connection.
// Each path answers with the reply set for it (exact path, query left out),
// else with the handler's answer, else with the default reply; without any,
// it answers 404. Every request is logged.
class LoopbackHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int stallMs = 0;            // the headers go out, then nothing for this long
        bool ranges = false;        // honour "Range: bytes=N-" with 206 and Accept-Ranges
        int64_t bytesPerSecond = 0; // throttle the body (0: as fast as possible)
        int64_t cutAfter = -1;      // a reply from offset 0 ends after this many bytes
        bool unknownLength = false; // no Content-Length: the body is sent chunked
        bool http10 = false;        // an HTTP/1.0 reply; without a length, its end closes the connection
        int64_t cutEvery = -1;      // every reply ends after this many bytes of its body
        int64_t stallAfter = -1;    // with stallMs: the pause comes after this many bytes
        bool dropConnection = false; // the connection is closed before any reply
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;                      // without the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QMap<QByteArray, QByteArray> arguments; // query arguments, percent-decoded bytes
        QByteArray body;                        // what a POST or PUT uploaded
    };
    using Handler = std::function<std::optional<Reply>(const Request &)>;

    // A file served with byte ranges, as a mirror of a download would be.
    static Reply file(QByteArray body, int64_t bytesPerSecond = 0);

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // Stack size of the connection threads (0: the library's default); set
    // before start.
    void setThreadStackSize(size_t bytes) { m_stackBytes = bytes; }
    // The loopback address to listen on ("127.0.0.1" unless set); set
    // before start.
    void setHost(const QString &address) { m_host = address; }
    QString host() const { return m_host; }

    // With a certificate and key (PEM) the server speaks HTTPS.
    bool start(const QByteArray &certificatePem = {}, const QByteArray &keyPem = {});
    // Gone: connections are refused and bodies in flight break off. restart()
    // listens again on the same port, with the same replies and log.
    void stop();
    bool restart();
    bool running() const { return m_running; }
    quint16 port() const { return m_port; }
    // path begins with "/"; a path without it gets one.
    QString url(const QString &path) const;

    void setReply(const QByteArray &path, const Reply &reply);
    void setDefaultReply(const Reply &reply);
    void setHandler(Handler handler);
    // The next requests for path answer with these statuses in turn (a
    // short body each; 0 drops the connection unanswered), then with the
    // path's reply.
    void setStatusSequence(const QByteArray &path, const QList<int> &statuses);
    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    bool stopping() const { return m_stopping; }

    // Down for forMs from afterMs on: requests are dropped unanswered (and
    // logged) and bodies in flight break off at their next block.
    void setOutage(int afterMs, int forMs);
    bool down() const;
    // All the bodies this server sends together go no faster than this (0:
    // no limit), as one mirror behind one line; each reply's own rate
    // still holds too.
    void setTotalBytesPerSecond(int64_t rate) { m_totalRate = rate; }
    int64_t totalBytesPerSecond() const { return m_totalRate; }
    // The moment n more body bytes fit within the total rate, booked for
    // the caller: the server's connections take turns on one clock.
    std::chrono::steady_clock::time_point bookTotalRate(int64_t n);
    // Body bytes handed to the connections, over every reply and restart.
    int64_t bodyBytesSent() const { return m_bodyBytes; }
    void countBodyBytes(int64_t n) { m_bodyBytes += n; }

    // Records the request and gives its reply.
    Reply take(const Request &request);

private:
    bool listen(quint16 port);

    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    QString m_host = QStringLiteral("127.0.0.1");
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_bodyBytes{0};
    std::atomic<int64_t> m_totalRate{0};
    std::mutex m_paceLock;
    std::chrono::steady_clock::time_point m_paceFree{}; // when the line is free again
    // The outage window, in steady-clock ticks; empty when both are equal.
    std::atomic<std::chrono::steady_clock::rep> m_downFrom{0}, m_downUntil{0};
    bool m_tls = false;
    size_t m_stackBytes = 0;
    QByteArray m_certificate, m_key; // must outlive the daemon
    mutable std::mutex m_lock;
    QMap<QByteArray, Reply> m_replies;
    std::optional<Reply> m_default;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QByteArray, QList<int>> m_sequences;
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
