#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

struct MHD_Daemon;

// A small HTTP server on 127.0.0.1 for tests: serves one body at every path,
// answers byte ranges, can throttle, and can cut the first replies short.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool start();
    // HTTPS with the given PEM certificate and key.
    bool startTls(const QByteArray &certificate, const QByteArray &key);
    QString url(const QString &path) const;

    void setBody(QByteArray body);
    void setBytesPerSecond(int64_t rate) { m_rate = rate; }
    // Every reply from the start of the body stops after `bytes` bytes; a
    // range further on is served whole.
    void setCut(int64_t bytes) { m_cutBytes = bytes; }
    int requests() const { return m_requests.load(); }
    bool stopping() const { return m_stopping.load(); }

    struct Reply;

private:
    static int handle(void *self, struct MHD_Connection *connection, const char *url, const char *method,
                      const char *version, const char *uploadData, size_t *uploadSize, void **state);

    MHD_Daemon *m_daemon = nullptr;
    uint16_t m_port = 0;
    bool m_tls = false;
    QByteArray m_certificate;
    QByteArray m_key;
    std::mutex m_mutex;
    QByteArray m_body;
    std::atomic<int64_t> m_rate{0};
    std::atomic<int64_t> m_cutBytes{-1};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stopping{false};
};
