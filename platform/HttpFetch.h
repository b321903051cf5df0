#pragma once

#include "platform/AddressGuard.h"
#include "platform/HttpProxy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

// One blocking GET over libcurl, for the helpers that fetch a page, a picture
// or a list. Only http, https and ftp are spoken (also across redirects), TLS
// is verified, and no proxy is taken from the environment: the caller names
// the proxy or there is none. Each call has its own handle, so nothing
// (connection, cookie, header) survives from one call to the next.
namespace platform {

// Cuts fetches off from another thread at once. A request that names a
// cutter ends, and fails, when the cutter is cut, as with the cancel flag;
// cut() also shuts down the sockets the request has open, so that a wait for
// the peer's answer ends now rather than at the transfer's next check. The
// cutter must outlive the fetches that use it.
class HttpCutter
{
public:
    HttpCutter() = default;
    HttpCutter(const HttpCutter &) = delete;
    HttpCutter &operator=(const HttpCutter &) = delete;

    void cut();
    // Lets later fetches run again.
    void reset() { m_cut = false; }
    bool isCut() const { return m_cut.load(); }

    // For the transfer: a socket it opened and closes.
    int openSocket(int family, int type, int protocol);
    void closeSocket(int socket);

private:
    std::atomic<bool> m_cut{false};
    std::mutex m_lock;
    std::vector<int> m_sockets;
};

struct HttpFetchRequest
{
    QString url;
    int connectTimeoutMs = 30000; // <= 0: the library's default
    int readTimeoutMs = 30000;    // longest wait for the next byte; <= 0: none
    QByteArray userAgent;
    QByteArray referer;
    bool followRedirects = true;
    int maxRedirects = 20;
    HttpProxy proxy;
    qint64 maxBodyBytes = 64 * 1024 * 1024; // a longer body fails the request
    // When set, the transfer ends (and fails) soon after the flag turns true:
    // another thread can cut a fetch off.
    const std::atomic<bool> *cancel = nullptr;
    HttpCutter *cutter = nullptr;
    // What the fetch may reach, redirects included (active guards only).
    AddressGuard addressGuard;
};

struct HttpFetchResult
{
    bool ok = false;   // the whole body arrived with a success status
    int status = 0;    // last HTTP (or FTP) response code; 0 when none came
    QByteArray body;   // decoded of any content encoding (gzip, deflate)
    QByteArray contentType;
    QString error;     // why it failed, free of credentials
};

HttpFetchResult fetchUrl(const HttpFetchRequest &request);

// url with any user name and password removed, for logs.
QString redactUrl(const QString &url);

} // namespace platform
