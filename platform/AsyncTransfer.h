#pragma once

#include "platform/HttpFetch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Asynchronous HTTP, HTTPS and FTP transfers on the event loop of the thread
// that starts them: libcurl's multi interface driven by socket notifiers and
// one timer, so no transfer needs a thread of its own. Callbacks come on that
// thread. A transfer may be aborted, restarted or destroyed from inside any
// of its own callbacks.
namespace platform {

struct TransferRequest
{
    QByteArray url;          // the bytes sent, exactly as given
    QByteArray range;        // HTTP: "first-" or "first-last"; empty for none
    bool headOnly = false;   // HTTP: HEAD instead of GET
    qint64 resumeFrom = 0;   // FTP: REST offset
    bool sizeOnly = false;   // FTP: only SIZE, no retrieve
    bool ftpActive = false;  // FTP: active (PORT) instead of passive data connections
    QByteArray userName;     // FTP log-in; empty: what the URL says
    QByteArray password;
    QByteArray userAgent;
    QByteArray referer;
    QByteArray cookie;
    bool noCache = false;    // Pragma and Cache-Control: no-cache
    bool followRedirects = true;
    int maxRedirects = 20;
    HttpProxy proxy;
    int connectTimeoutMs = 30000; // <= 0: the library's default
    int stallTimeoutMs = 60000;   // no byte for this long fails the transfer; <= 0: never
};

// The head of the final reply (after redirects). FTP has no head: it is
// given just before the first byte of a download, status the server's
// answer to the retrieve.
struct TransferHead
{
    int status = 0;
    qint64 contentLength = -1;   // -1: not announced
    // From "Content-Range: bytes first-last/total"; -1 when absent.
    qint64 rangeFirst = -1;
    qint64 rangeTotal = -1;
    // Validators of the resource, as given; empty when absent.
    QByteArray etag;
    QByteArray lastModified;
};

struct TransferResult
{
    bool ok = false;             // ended without a transport error
    int code = 0;                // libcurl's result code
    int status = 0;              // last HTTP status or FTP reply
    qint64 contentLength = -1;   // FTP SIZE of a size-only request, or the reply's
    bool stalled = false;
    QString error;               // free of credentials
};

class AsyncTransfer
{
public:
    AsyncTransfer();
    ~AsyncTransfer(); // aborts a running transfer silently
    AsyncTransfer(const AsyncTransfer &) = delete;
    AsyncTransfer &operator=(const AsyncTransfer &) = delete;

    // Each header line as received (HTTP header lines, FTP server replies),
    // without the line end.
    std::function<void(const QByteArray &line)> onHeaderLine;
    // A redirect the library follows, with its target.
    std::function<void(const QByteArray &location)> onRedirect;
    // The final reply's head. Returning false refuses the reply: the
    // transfer stops as by abort() and nothing more is called.
    std::function<bool(const TransferHead &head)> onHead;
    // A block of the body. Returning false stops as by abort().
    std::function<bool(const char *data, qint64 size)> onData;
    // The end, unless it was aborted.
    std::function<void(const TransferResult &result)> onDone;

    // Starts a new transfer; a running one is aborted first. False when the
    // transfer cannot even be set up.
    bool start(const TransferRequest &request);
    // Stops at once; no callback follows.
    void abort();
    bool isRunning() const;

    struct Impl;

private:
    Impl *m_impl = nullptr; // owned by the driver while running
};

} // namespace platform
