/*
 * Runs libcurl transfers without blocking, driven by the Qt event loop of the calling thread.
 * AsyncTransfer::start fills an Impl and hands it to the thread's Driver, whose notifiers and
 * timer feed libcurl through action. Header and body callbacks pass data to the owner, and
 * finishAction reports results once libcurl has returned. Owner callbacks may abort, restart or
 * delete their transfer, so handles are added and removed outside libcurl's callbacks, and a null
 * Impl::owner marks a transfer that was let go.
 */
#include "platform/AsyncTransfer.h"

#include "platform/CurlSetup.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

// The state of one transfer. start creates it, and once it is added the Driver owns it and deletes
// it in removeNow. It can outlive its AsyncTransfer while libcurl is still using the handle.
struct AsyncTransfer::Impl
{
    AsyncTransfer *owner = nullptr; // null once the transfer was let go
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    TransferRequest request;
    CurlProxyTexts proxyTexts;
    char errorText[CURL_ERROR_SIZE] = {};
    bool ftp = false;
    bool headGiven = false;
    TransferHead head;
    QByteArray location; // of the reply being read

    // The owner no longer has a transfer running.
    void detachOwner()
    {
        if (owner)
            owner->m_impl = nullptr;
    }

    ~Impl()
    {
        // The handle goes first because it still refers to the header list.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

namespace {

// One multi handle per thread, driven by that thread's event loop.
class Driver final : public QObject
{
public:
    Driver();
    ~Driver() override;

    static Driver &forThisThread();

    void add(AsyncTransfer::Impl *impl);
    // The impl's owner has let go of it: it leaves the multi handle as soon
    // as libcurl allows, and is freed.
    void retire(AsyncTransfer::Impl *impl);

private:
    // The notifiers of one socket; each stays null until libcurl first asks for that direction.
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *, long timeoutMs, void *self);

    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    void action(curl_socket_t socket, int events);
    void finishAction();
    void removeNow(AsyncTransfer::Impl *impl);

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
    // Holds each impl from add until removeNow. A pointer not found here may be freed already and
    // must not be followed.
    std::unordered_set<AsyncTransfer::Impl *> m_live;
    // Both lists collect work that arrives while libcurl is running; finishAction empties them.
    std::vector<AsyncTransfer::Impl *> m_toAdd;
    std::vector<AsyncTransfer::Impl *> m_toRemove;
    // Counts the running calls into curl_multi_socket_action. Above zero, the multi handle must
    // not gain or lose handles, because libcurl rejects such calls from its own callbacks.
    int m_inCurl = 0;
};

Driver::Driver()
{
    initCurl();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Driver::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Driver::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT tells libcurl that its timer ran out, not that a socket is ready.
    connect(&m_timer, &QTimer::timeout, this, [this] { action(CURL_SOCKET_TIMEOUT, 0); });
}

Driver::~Driver()
{
    for (AsyncTransfer::Impl *impl : m_live) {
        curl_multi_remove_handle(m_multi, impl->easy);
        impl->owner = nullptr;
        delete impl;
    }
    curl_multi_cleanup(m_multi);
}

Driver &Driver::forThisThread()
{
    // Kept for the thread's lifetime: it holds the connection cache.
    static thread_local Driver *driver = new Driver;
    return *driver;
}

int Driver::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *driver = static_cast<Driver *>(self);
    if (what == CURL_POLL_REMOVE)
        driver->unwatch(socket);
    else
        driver->watch(socket, what);
    return 0;
}

int Driver::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *driver = static_cast<Driver *>(self);
    // A negative timeout means that libcurl wants no timer. Zero fires on the next pass of the
    // event loop, and the cap of 24 hours, 86400000 ms, keeps the cast to int in range.
    if (timeoutMs < 0)
        driver->m_timer.stop();
    else
        driver->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void Driver::watch(curl_socket_t socket, int what)
{
    // Creates an empty entry for a socket not seen before. Notifiers are made once per direction
    // and then switched on and off, as libcurl may change its wishes many times during a transfer.
    Watch &watch = m_watches[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch.read) {
        watch.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this,
                [this, socket] { action(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch.write) {
        watch.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this,
                [this, socket] { action(socket, CURL_CSELECT_OUT); });
    }
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

void Driver::unwatch(curl_socket_t socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    // We may be inside the notifier's own signal: it goes later.
    for (QSocketNotifier *notifier : {found->second.read, found->second.write}) {
        if (!notifier)
            continue;
        // Disabled and disconnected at once, so that no activation reaches action before the
        // deferred delete.
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    // The system may reuse the socket number; with the entry gone, watch makes new notifiers for
    // it.
    m_watches.erase(found);
}

void Driver::add(AsyncTransfer::Impl *impl)
{
    m_live.insert(impl);
    // True when an owner callback starts a transfer from inside libcurl; finishAction adds the
    // handle afterwards.
    if (m_inCurl > 0) {
        m_toAdd.push_back(impl);
        return;
    }
    curl_multi_add_handle(m_multi, impl->easy);
}

void Driver::retire(AsyncTransfer::Impl *impl)
{
    // Cleared at once even if the removal has to wait, so that the data callbacks stop calling the
    // owner and return 0.
    impl->owner = nullptr;
    if (m_inCurl > 0) {
        m_toRemove.push_back(impl);
        return;
    }
    removeNow(impl);
}

void Driver::removeNow(AsyncTransfer::Impl *impl)
{
    // An impl that is already gone is ignored, which keeps it from being deleted twice.
    if (!m_live.erase(impl))
        return;
    // A queued impl never joined the multi handle, so leaving the queue is enough. It has to
    // leave, or finishAction would add a freed handle.
    const auto queued = std::find(m_toAdd.begin(), m_toAdd.end(), impl);
    if (queued != m_toAdd.end())
        m_toAdd.erase(queued);
    else
        curl_multi_remove_handle(m_multi, impl->easy);
    delete impl;
}

void Driver::action(curl_socket_t socket, int events)
{
    int running = 0;
    ++m_inCurl;
    curl_multi_socket_action(m_multi, socket, events, &running);
    --m_inCurl;
    // A nested call leaves the work to the outermost one, since libcurl is still on the stack.
    if (m_inCurl == 0)
        finishAction();
}

// Runs outside libcurl's callbacks: handles leave and join the multi handle,
// and finished transfers are reported.
void Driver::finishAction()
{
    // Removal comes before adding: a transfer started and aborted during the same action is in
    // both lists, and removeNow takes it out of m_toAdd before the next loop reads it.
    for (AsyncTransfer::Impl *impl : std::exchange(m_toRemove, {}))
        removeNow(impl);
    for (AsyncTransfer::Impl *impl : std::exchange(m_toAdd, {}))
        curl_multi_add_handle(m_multi, impl->easy);

    struct Finished
    {
        AsyncTransfer::Impl *impl;
        CURLcode code;
    };
    // Results are copied first, because a message does not survive the removal of its handle and
    // the reports below may remove handles.
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char *impl = nullptr;
        // Gives back the Impl pointer that start stored with CURLOPT_PRIVATE.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &impl);
        if (impl)
            finished.push_back({reinterpret_cast<AsyncTransfer::Impl *>(impl), message->data.result});
    }
    for (const Finished &done : finished) {
        // An earlier report may have freed or restarted this one.
        if (!m_live.count(done.impl))
            continue;
        AsyncTransfer::Impl *impl = done.impl;
        TransferResult result;
        result.code = int(done.code);
        result.ok = done.code == CURLE_OK;
        long status = 0;
        curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = int(status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            result.contentLength = qint64(length);
        // libcurl uses this code for a connect timeout as well as for a transfer that is too slow,
        // so both count as stalled.
        result.stalled = done.code == CURLE_OPERATION_TIMEDOUT;
        if (!result.ok)
            result.error = QString::fromUtf8(impl->errorText[0] ? impl->errorText
                                                                : curl_easy_strerror(done.code));
        // The owner is detached and the impl freed before the report, so onDone may start a new
        // transfer on the same object or delete it. From here on only locals are used.
        AsyncTransfer *owner = impl->owner;
        impl->detachOwner();
        removeNow(impl);
        if (owner) {
            if (const auto onDone = owner->onDone)
                onDone(result);
        }
    }
}

QByteArray chomp(const char *data, size_t size)
{
    QByteArray line(data, qsizetype(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// "bytes first-last/total" (total may be "*").
void parseContentRange(const QByteArray &value, TransferHead &head)
{
    QByteArray text = value.trimmed();
    if (!text.toLower().startsWith("bytes"))
        return;
    text = text.mid(5).trimmed();
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return;
    bool ok = false;
    const qint64 first = text.left(dash).toLongLong(&ok);
    if (ok && first >= 0)
        head.rangeFirst = first;
    const qint64 total = text.mid(slash + 1).toLongLong(&ok);
    // A total of "*" fails to parse, so rangeTotal keeps its earlier value.
    if (ok && total >= 0)
        head.rangeTotal = total;
}

// Gives the head to the owner; false when the transfer must stop.
bool deliverHead(AsyncTransfer::Impl *impl)
{
    // Set before the callback, so that the head is given once per reply.
    impl->headGiven = true;
    long status = 0;
    curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
    impl->head.status = int(status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        impl->head.contentLength = qint64(length);
    AsyncTransfer *owner = impl->owner;
    // Copies: a callback may free its transfer, and with it the function.
    const auto onHead = owner->onHead;
    if (onHead && !onHead(impl->head)) {
        // If the callback freed the transfer, its destructor has cleared impl->owner, and the
        // local owner pointer must not be used.
        if (impl->owner)
            owner->abort();
        return false;
    }
    return impl->owner != nullptr;
}

size_t onHeaderData(char *data, size_t size, size_t count, void *user)
{
    auto *impl = static_cast<AsyncTransfer::Impl *>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than were given makes libcurl fail the transfer; the callbacks stop it
    // this way.
    if (!impl->owner)
        return 0;
    const QByteArray line = chomp(data, bytes);
    if (const auto onHeaderLine = impl->owner->onHeaderLine) {
        onHeaderLine(line);
        if (!impl->owner)
            return 0;
    }
    // FTP has no HTTP head to parse; its head is given with the first body data instead.
    if (impl->ftp)
        return bytes;
    if (line.startsWith("HTTP/")) {
        impl->head = TransferHead(); // a new reply begins (after a redirect or a 100)
        impl->headGiven = false;
        impl->location.clear();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        // Lower case, because header names may come in any case.
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-range")
            parseContentRange(line.mid(colon + 1), impl->head);
        else if (name == "location")
            impl->location = line.mid(colon + 1).trimmed();
        else if (name == "etag")
            impl->head.etag = line.mid(colon + 1).trimmed();
        else if (name == "last-modified")
            impl->head.lastModified = line.mid(colon + 1).trimmed();
        return bytes;
    }
    // From here on, an empty line marks the end of the reply's head; other lines without a name
    // are skipped.
    if (!line.isEmpty())
        return bytes;
    long status = 0;
    curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim reply is not reported; the final one follows with its own status line.
    if (status >= 100 && status < 200)
        return bytes;
    // Only a redirect that libcurl will follow is announced here. One without a location, or with
    // following switched off, goes to onHead like a final reply.
    if (status >= 300 && status < 400 && impl->request.followRedirects && !impl->location.isEmpty()) {
        if (const auto onRedirect = impl->owner->onRedirect)
            onRedirect(impl->location);
        return impl->owner ? bytes : 0;
    }
    return deliverHead(impl) ? bytes : 0;
}

size_t onBodyData(char *data, size_t size, size_t count, void *user)
{
    auto *impl = static_cast<AsyncTransfer::Impl *>(user);
    const size_t bytes = size * count;
    if (!impl->owner)
        return 0;
    if (impl->request.sizeOnly)
        return bytes; // the library's own summary of the file, not its content
    // Gives the head late when the header callback has not done so, as with FTP.
    if (!impl->headGiven && !deliverHead(impl))
        return 0;
    AsyncTransfer *owner = impl->owner;
    const auto onData = owner->onData;
    if (onData && !onData(data, qint64(bytes))) {
        if (impl->owner)
            owner->abort();
        return 0;
    }
    return impl->owner ? bytes : 0;
}

} // namespace

AsyncTransfer::AsyncTransfer() = default;

AsyncTransfer::~AsyncTransfer()
{
    abort();
}

bool AsyncTransfer::isRunning() const
{
    return m_impl != nullptr;
}

void AsyncTransfer::abort()
{
    if (!m_impl)
        return;
    // Cleared before retiring, so isRunning is false at once even when the removal is queued. The
    // driver is looked up per thread, so a transfer has to be aborted on the thread that started
    // it.
    Impl *impl = std::exchange(m_impl, nullptr);
    Driver::forThisThread().retire(impl);
}

bool AsyncTransfer::start(const TransferRequest &request)
{
    // A running transfer is dropped first, without a call to onDone, even if the new start then
    // fails.
    abort();
    initCurl();
    auto impl = std::make_unique<Impl>();
    impl->easy = curl_easy_init();
    // The unique_ptr frees the impl on this way out, and m_impl stays null.
    if (!impl->easy || request.url.isEmpty())
        return false;
    impl->request = request;
    impl->ftp = request.url.left(6).toLower() == "ftp://";
    CURL *curl = impl->easy;
    const TransferRequest &r = impl->request;

    curl_easy_setopt(curl, CURLOPT_PRIVATE, impl.get());
    curl_easy_setopt(curl, CURLOPT_URL, r.url.constData());
    applyCommonOptions(curl, impl->errorText);
    applyProxy(curl, r.proxy, impl->proxyTexts);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(r.maxRedirects));
    if (r.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(r.connectTimeoutMs));
    if (r.stallTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounds up to whole seconds, as libcurl takes no less: 1500 ms becomes (1500 + 999) /
        // 1000 = 2. With the limit of 1 byte per second, this ends a transfer that has practically
        // stopped.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (r.stallTimeoutMs + 999) / 1000)));
    }
    if (!r.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, r.userAgent.constData());
    if (!r.referer.isEmpty())
        curl_easy_setopt(curl, CURLOPT_REFERER, r.referer.constData());
    if (!r.cookie.isEmpty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, r.cookie.constData());
    if (r.noCache) {
        // libcurl does not copy this list, so the impl keeps it until the handle is cleaned up.
        impl->headers = curl_slist_append(impl->headers, "Pragma: no-cache");
        impl->headers = curl_slist_append(impl->headers, "Cache-Control: no-cache");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, impl->headers);
    }
    if (impl->ftp) {
        // "-" selects active mode with the machine's default address; null selects passive mode.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, r.ftpActive ? "-" : nullptr);
        if (!r.userName.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, r.userName.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, r.password.constData());
        }
        if (r.resumeFrom > 0)
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(r.resumeFrom));
        if (r.sizeOnly)
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (!r.range.isEmpty())
            curl_easy_setopt(curl, CURLOPT_RANGE, r.range.constData());
        if (r.headOnly)
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderData);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, impl.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, impl.get());

    impl->owner = this;
    // Ownership passes from the unique_ptr to the driver, while m_impl remains as a plain link
    // that is cleared by abort or when the transfer finishes.
    m_impl = impl.release();
    Driver::forThisThread().add(m_impl);
    return true;
}

} // namespace platform
