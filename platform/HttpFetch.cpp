/*
 * Fetches one URL into memory with a blocking curl transfer and turns its end into a body or an
 * error text. fetchUrl() keeps a Transfer on its stack, and curl calls back into it during
 * curl_easy_perform to collect the body, note activity and ask whether to go on. A callback that
 * stops the transfer sets a flag first, from which fetchUrl() later picks the error. HttpCutter
 * lists the sockets opened through it under a lock, so that cut() can end a wait from another
 * thread.
 */
#include "platform/HttpFetch.h"

#include "platform/CurlSetup.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <memory>

namespace platform {

namespace {

// The user pointer of the callbacks. The flags are needed because a stall and a cancellation both
// end in the same curl code, that of an abort by callback.
struct Transfer
{
    HttpFetchResult *result = nullptr;
    qint64 maxBodyBytes = 0;
    bool tooLarge = false;
    int readTimeoutMs = 0;
    bool requestSent = false;
    QElapsedTimer sinceActivity;
    // Matches no real count, so the first progress call is taken as movement.
    curl_off_t lastDownloaded = -1;
    bool stalled = false;
    const std::atomic<bool> *cancel = nullptr;
    const HttpCutter *cutter = nullptr;
    bool cancelled = false;

    bool cancelRequested() const
    {
        return (cancel && cancel->load()) || (cutter && cutter->isCut());
    }
};

curl_socket_t openCutterSocket(void *user, curlsocktype, curl_sockaddr *address)
{
    const int socket = static_cast<HttpCutter *>(user)->openSocket(address->family, address->socktype,
                                                                   address->protocol);
    // curl takes this as a failed connection attempt, so after a cut no new connection comes up.
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

int closeCutterSocket(void *user, curl_socket_t socket)
{
    static_cast<HttpCutter *>(user)->closeSocket(socket);
    return 0;
}

// Called once a connection is ready, before each request of a redirect chain:
// from here on the read time-out counts; before it the connect time-out does.
int onRequestReady(void *user, char *, char *, int, int)
{
    auto *transfer = static_cast<Transfer *>(user);
    transfer->requestSent = true;
    transfer->sinceActivity.restart();
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char *, size_t size, size_t count, void *user)
{
    // Headers count as activity, so a server still sending them is not taken for stalled.
    // Returning less than the full size would abort the transfer.
    static_cast<Transfer *>(user)->sinceActivity.restart();
    return size * count;
}

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body never grows past the limit: with a limit of 100 and 90
    // bytes held, 10 more are kept and 11 abort. The bytes arrive already decoded, so the limit
    // holds for the unpacked size.
    if (transfer->result->body.size() + qint64(bytes) > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0; // makes the library abort the transfer
    }
    transfer->result->body.append(data, qsizetype(bytes));
    return bytes;
}

// Called about once a second while idle and more often while data flows: the
// read time-out counts from the last byte that moved.
int onProgress(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<Transfer *>(user);
    if (transfer->cancelRequested()) {
        transfer->cancelled = true;
        return 1;
    }
    // Until the request goes out, each call restarts the clock and leaves the waiting to the
    // connect time-out. The test is for a different count, not a larger one, so a count that
    // starts again after a redirect is movement too.
    if (!transfer->requestSent || downloaded != transfer->lastDownloaded) {
        transfer->lastDownloaded = downloaded;
        transfer->sinceActivity.restart();
        return 0;
    }
    // Noticed only when a call comes: on an idle connection a limit of 500 ms may take about a
    // second to act. Zero or less turns it off.
    if (transfer->readTimeoutMs > 0 && transfer->sinceActivity.elapsed() > transfer->readTimeoutMs) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

} // namespace

// The flag and the list change under one lock, so a socket is either shut down here or refused by
// openSocket(). The descriptors stay open: the shutdown wakes curl, which then closes them through
// closeSocket().
void HttpCutter::cut()
{
    std::lock_guard lock(m_lock);
    m_cut = true;
    for (const int socket : m_sockets)
        ::shutdown(socket, SHUT_RDWR);
}

int HttpCutter::openSocket(int family, int type, int protocol)
{
    std::lock_guard lock(m_lock);
    if (m_cut)
        return -1;
    const int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (socket >= 0)
        m_sockets.push_back(socket);
    return socket;
}

void HttpCutter::closeSocket(int socket)
{
    {
        std::lock_guard lock(m_lock);
        std::erase(m_sockets, socket);
    }
    // Out of the list first: a cut never reaches a number the system has
    // handed out again.
    ::close(socket);
}

// Drops the user name and password and keeps the rest, the query included. An invalid URL is not
// repeated at all, since its parts cannot be told apart.
QString redactUrl(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("<invalid URL>");
    return parsed.toString(QUrl::RemoveUserInfo);
}

HttpFetchResult fetchUrl(const HttpFetchRequest &request)
{
    HttpFetchResult result;
    if (request.url.isEmpty()) {
        result.error = QStringLiteral("empty URL");
        return result;
    }
    // Asked before any work with curl, so a request already cancelled opens no connection.
    if ((request.cancel && request.cancel->load()) || (request.cutter && request.cutter->isCut())) {
        result.error = QStringLiteral("cancelled");
        return result;
    }
    initCurl();
    // Declared first: the handle's clean-up still closes its sockets through it.
    std::unique_ptr<CurlAddressGuard> guard;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = QStringLiteral("cannot create a transfer");
        return result;
    }
    CURL *curl = handle.get();

    Transfer transfer;
    transfer.result = &result;
    transfer.maxBodyBytes = request.maxBodyBytes;
    transfer.readTimeoutMs = request.readTimeoutMs;
    transfer.cancel = request.cancel;
    transfer.cutter = request.cutter;
    transfer.sinceActivity.start();

    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    applyCommonOptions(curl, errorText);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding the library decodes
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");      // cookies kept across redirects only
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 0L);
    // Left unset, curl applies its own default of 300 seconds, so zero does not mean waiting for
    // ever.
    if (request.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.constData());
    if (!request.referer.isEmpty())
        curl_easy_setopt(curl, CURLOPT_REFERER, request.referer.constData());

    CurlProxyTexts proxyTexts;
    applyProxy(curl, request.proxy, proxyTexts);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onRequestReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    // curl makes no progress calls by default; without this the cancel flag and the read time-out
    // would go unseen during the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // A handle has one slot for each kind of callback, so the branches exclude each other: an
    // active guard is handed the cutter, and the cutter's own socket callbacks are not set here.
    if (request.addressGuard.isActive()) {
        guard = std::make_unique<CurlAddressGuard>(request.addressGuard, !request.proxy.host.isEmpty());
        guard->chainPrereq(onRequestReady, &transfer);
        guard->install(curl, request.cutter);
    } else if (request.cutter) {
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openCutterSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, request.cutter);
        // Needed along with the open callback: a socket closed without it would stay in the list,
        // and cut() could shut down a later socket with the same number.
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeCutterSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, request.cutter);
    }

    // Blocks until the transfer ends; the callbacks run inside this call, on this thread.
    const CURLcode code = curl_easy_perform(curl);

    // Stays 0 when no response came. Status and content type are filled in for failed transfers
    // too.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    char *contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;

    if (code != CURLE_OK) {
        // The most specific reason wins. Cancellation is asked for again because a cut can surface
        // as a plain socket error before onProgress sees it. The last resort is curl's own text,
        // or the general one for the code when the buffer is empty.
        if (guard && !guard->refused().isEmpty())
            result.error = guard->refused();
        else if (transfer.cancelled || transfer.cancelRequested())
            result.error = QStringLiteral("cancelled");
        else if (transfer.stalled)
            result.error = QStringLiteral("no data for %1 ms").arg(request.readTimeoutMs);
        else if (transfer.tooLarge)
            result.error = QStringLiteral("body larger than %1 bytes").arg(request.maxBodyBytes);
        else
            result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        // A failed fetch hands back no partial body.
        result.body.clear();
        return result;
    }
    char *scheme = nullptr;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    const bool http = scheme && QByteArray(scheme).toLower().startsWith("http");
    // Only HTTP is held to the 2xx range, as FTP has reply codes of its own. With redirects not
    // followed, a 302 ends here as an error, its number still in the status.
    if (http && (status < 200 || status > 299)) {
        result.error = QStringLiteral("HTTP status %1").arg(status);
        result.body.clear();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace platform
