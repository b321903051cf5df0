/*
 * Serves scripted HTTP replies through a libmicrohttpd daemon and can make them slow, short or
 * absent. onRequest gathers a request over several calls and hands it to take(), which logs it and
 * picks the reply; the reply then becomes a Body that readBody streams block by block on the
 * connection's thread. The waits in that stream watch the server's stop flag and outage window, so
 * a stop need not sit out a long stall. The test's thread and the connection threads share the
 * replies, handler and log under one lock, and the total rate's clock under another. The proxy
 * works on plain sockets with a single thread of its own.
 */
#include "LoopbackHttpServer.h"

#include <microhttpd.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The body of one reply, streamed by libmicrohttpd's connection thread.
struct Body
{
    // Not owned; the server stops its daemon, and with it the threads that read this, before it
    // goes away.
    LoopbackHttpServer *server;
    QByteArray bytes;
    int64_t start = 0;
    int64_t end = 0; // exclusive; may stop short of the announced length
    int64_t rate = 0;
    int stallMs = 0;
    // A body of unknown length ends with its last chunk (or, from an HTTP/1.0
    // server, a closed connection) rather than breaking off.
    bool chunked = false;
    int64_t stallAt = 0; // offset at which the stall comes
    // Set when the reply is built, so a stall counts as elapsed time: after a stall of 1000 ms at
    // 1000 bytes a second, about 1000 bytes go out without waiting before the pace holds again.
    std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
    int64_t sent = 0;
};

bool broken(const Body *body)
{
    return body->server->stopping() || body->server->down();
}

// Waits until `until`; false when the server stops or goes down meanwhile.
bool waitUntil(const Body *body, std::chrono::steady_clock::time_point until)
{
    while (std::chrono::steady_clock::now() < until) {
        if (broken(body))
            return false;
        // Sleeping at most 10 ms at a time lets a stop or an outage end a long wait almost at
        // once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
    }
    return true;
}

// Called by libmicrohttpd whenever it wants more of the body; pos counts from the start of this
// reply, not of the file, hence the added start offset.
ssize_t readBody(void *cls, uint64_t pos, char *buffer, size_t max)
{
    auto *body = static_cast<Body *>(cls);
    // Looked at only where a block begins, so a block that starts before stallAt may run past it
    // and the pause then follows that block. Clearing stallMs makes the pause happen once.
    if (body->stallMs > 0 && body->start + static_cast<int64_t>(pos) >= body->stallAt) {
        waitUntil(body, std::chrono::steady_clock::now() + std::chrono::milliseconds(body->stallMs));
        body->stallMs = 0;
    }
    if (broken(body))
        return MHD_CONTENT_READER_END_WITH_ERROR;
    const int64_t offset = body->start + static_cast<int64_t>(pos);
    if (offset >= body->end) // cut short: the client sees a closed connection
        return body->chunked ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
    int64_t n = std::min<int64_t>(static_cast<int64_t>(max), body->end - offset);
    // Read once, so that the block size and the booking below go by the same answer even if the
    // test changes the limit meanwhile.
    const int64_t total = body->server->totalBytesPerSecond();
    if (total > 0)
        n = std::min<int64_t>(n, std::max<int64_t>(total / 20, 1));
    // A block is at most a twentieth of a second's worth, and at least one byte so that slow rates
    // still advance. At 1000 bytes a second a block is 50 bytes, and the first is due 50 ms after
    // the start.
    if (body->rate > 0) {
        // Paced against the reply's start, so the rate holds for any block size.
        n = std::min<int64_t>(n, std::max<int64_t>(body->rate / 20, 1));
        const auto due = body->begun + std::chrono::microseconds((body->sent + n) * 1000000 / body->rate);
        if (!waitUntil(body, due))
            return MHD_CONTENT_READER_END_WITH_ERROR;
        body->sent += n;
    }
    // The shared line is booked only after the reply's own wait, with the final n, so a slow reply
    // does not hold a place it is not ready to use.
    if (total > 0 && !waitUntil(body, body->server->bookTotalRate(n)))
        return MHD_CONTENT_READER_END_WITH_ERROR;
    std::memcpy(buffer, body->bytes.constData() + offset, static_cast<size_t>(n));
    body->server->countBodyBytes(n);
    return static_cast<ssize_t>(n);
}

void freeBody(void *cls)
{
    delete static_cast<Body *>(cls);
}

// Inserting replaces an earlier value, so one entry remains for a header that is repeated.
MHD_Result collectHeader(void *cls, enum MHD_ValueKind, const char *key, const char *value)
{
    auto *request = static_cast<LoopbackHttpServer::Request *>(cls);
    request->headers.insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

// Names keep their case here, unlike headers; an argument without "=" has a null value and is
// stored as empty.
MHD_Result collectArgument(void *cls, enum MHD_ValueKind, const char *key, const char *value)
{
    auto *request = static_cast<LoopbackHttpServer::Request *>(cls);
    request->arguments.insert(QByteArray(key), QByteArray(value ? value : ""));
    return MHD_YES;
}

// "bytes=N-" or "bytes=N-M" within size; false for anything else.
bool parseRange(const char *header, int64_t size, int64_t &from, int64_t &to)
{
    // The result is half-open, while the header's last byte is inclusive. With size 100,
    // "bytes=10-19" gives 10 to 20 and "bytes=10-" gives 10 to 100. "bytes=-5" reads as a negative
    // start and is refused, so the caller then sends the whole body.
    long long a = -1, b = -1;
    const int fields = std::sscanf(header, "bytes=%lld-%lld", &a, &b);
    if (fields < 1 || a < 0 || a >= size)
        return false;
    from = a;
    to = (fields == 2 && b >= a) ? std::min<int64_t>(b + 1, size) : size;
    return true;
}

// libmicrohttpd calls this repeatedly for one request, with *state kept between the calls: first
// with the headers, then once for each piece of upload, and last with an upload size of zero, when
// the reply is due.
MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                     const char *, const char *uploadData, size_t *uploadSize, void **state)
{
    auto *pending = static_cast<LoopbackHttpServer::Request *>(*state);
    if (!pending) {
        // Headers only on the first call; an upload arrives in the calls between.
        *state = new LoopbackHttpServer::Request;
        return MHD_YES;
    }
    if (*uploadSize) {
        // Setting the size to zero tells the library that the whole piece was taken; otherwise it
        // would offer the rest again.
        pending->body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    auto *self = static_cast<LoopbackHttpServer *>(cls);
    LoopbackHttpServer::Request &request = *pending;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectArgument, &request);
    const LoopbackHttpServer::Reply reply = self->take(request);
    // MHD_NO closes the connection without a reply. The request object is still freed, by
    // onCompleted.
    if (reply.dropConnection)
        return MHD_NO;

    auto *body = new Body;
    body->server = self;
    body->bytes = reply.body;
    body->start = 0;
    body->end = reply.body.size();
    body->rate = reply.bytesPerSecond;
    body->stallMs = reply.stallMs;
    unsigned status = unsigned(reply.status);
    const int64_t size = reply.body.size();
    bool partial = false;
    if (reply.ranges) {
        int64_t from = 0, to = size;
        const char *range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range");
        if (range && parseRange(range, size, from, to)) {
            body->start = from;
            body->end = to;
            status = MHD_HTTP_PARTIAL_CONTENT;
            partial = true;
        }
    }
    // Taken before the cuts below, so the client is promised the full length and can notice the
    // loss. A 100-byte body with cutAfter 40 announces 100 and breaks off after 40.
    const int64_t length = body->end - body->start;
    // Only a reply from offset 0 is cut here, so a client that resumes with a range gets the
    // remainder; cutEvery below shortens resumed replies as well.
    if (body->start == 0 && reply.cutAfter >= 0)
        body->end = std::min(body->end, reply.cutAfter);
    // A cut reply must not count as chunked, or readBody would end it as a complete stream instead
    // of an error.
    body->chunked = reply.unknownLength && reply.cutAfter < 0 && reply.cutEvery < 0;
    if (reply.cutEvery >= 0)
        body->end = std::min(body->end, body->start + reply.cutEvery);
    body->stallAt = body->start + std::max<int64_t>(reply.stallAfter, 0);
    // Copied out because the response owns body from its creation on and frees it through
    // freeBody.
    const int64_t start = body->start;
    const int64_t last = start + length - 1;

    MHD_Response *response = MHD_create_response_from_callback(
        reply.unknownLength ? MHD_SIZE_UNKNOWN : uint64_t(length), 32 * 1024, readBody, body, freeBody);
    if (reply.http10)
        MHD_set_response_options(response, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
    for (const auto &header : reply.headers)
        MHD_add_response_header(response, header.first.constData(), header.second.constData());
    if (reply.ranges)
        MHD_add_response_header(response, "Accept-Ranges", "bytes");
    if (partial) {
        // The last byte is inclusive again and ignores the cuts: 10 to 20 of 100 gives "bytes
        // 10-19/100".
        const QByteArray contentRange = "bytes " + QByteArray::number(qint64(start)) + '-'
                                        + QByteArray::number(qint64(last)) + '/' + QByteArray::number(qint64(size));
        MHD_add_response_header(response, "Content-Range", contentRange.constData());
    }
    const MHD_Result result = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference; the queued response holds its own until the body
    // has been sent or broken off.
    MHD_destroy_response(response);
    return result;
}

// Runs when a request ends, whether answered or dropped, and frees what the first onRequest call
// allocated.
void onCompleted(void *, MHD_Connection *, void **state, enum MHD_RequestTerminationCode)
{
    delete static_cast<LoopbackHttpServer::Request *>(*state);
    *state = nullptr;
}

} // namespace

LoopbackHttpServer::Reply LoopbackHttpServer::file(QByteArray body, int64_t bytesPerSecond)
{
    Reply reply;
    reply.body = std::move(body);
    reply.ranges = true;
    reply.bytesPerSecond = bytesPerSecond;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Must come before the daemon is stopped, which waits for the connection threads: a thread in
    // a stall or a paced wait leaves it on seeing this flag.
    m_stopping = true;
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

bool LoopbackHttpServer::start(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    // The certificate alone decides on HTTPS. Both texts are kept as members so that restart() can
    // use them again.
    m_tls = !certificatePem.isEmpty();
    m_certificate = certificatePem;
    m_key = keyPem;
    return listen(0);
}

void LoopbackHttpServer::stop()
{
    if (!m_daemon)
        return;
    m_running = false;
    m_stopping = true;
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    // Cleared once the threads are gone, otherwise every body after a restart would break off at
    // its first block.
    m_stopping = false;
}

bool LoopbackHttpServer::restart()
{
    stop();
    // The old connections' ports may linger a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Tries for about five seconds in all, 100 ms apart, since clients hold URLs with the old
        // port.
        if (listen(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool LoopbackHttpServer::listen(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Accepts a numeric IPv4 address only; a name such as "localhost" makes the start fail.
    if (::inet_pton(AF_INET, m_host.toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    address.sin_port = htons(port);
    // With a thread for each connection, readBody may sleep without holding up the other replies.
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD;
    if (m_tls) {
        m_daemon =
            MHD_start_daemon(flags | MHD_USE_TLS, 0, nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR, &address,
                             MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_THREAD_STACK_SIZE,
                             m_stackBytes, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_HTTPS_MEM_CERT,
                             m_certificate.constData(), MHD_OPTION_HTTPS_MEM_KEY, m_key.constData(), MHD_OPTION_END);
    } else {
        m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR, &address,
                                    MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_THREAD_STACK_SIZE,
                                    m_stackBytes, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_END);
    }
    if (!m_daemon)
        return false;
    // With port 0 the system picks a free port, so the actual one is read back for url() and for a
    // later restart().
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : 0;
    m_running = m_port != 0;
    return m_running;
}

void LoopbackHttpServer::setOutage(int afterMs, int forMs)
{
    const auto from = std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs);
    // An end of zero makes the window empty while the start is being changed. setOutage(200, 500)
    // then gives an outage from 200 ms to 700 ms after the call.
    m_downUntil = 0;
    m_downFrom = from.time_since_epoch().count();
    m_downUntil = (from + std::chrono::milliseconds(forMs)).time_since_epoch().count();
}

bool LoopbackHttpServer::down() const
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return now >= m_downFrom && now < m_downUntil;
}

std::chrono::steady_clock::time_point LoopbackHttpServer::bookTotalRate(int64_t n)
{
    // The time n bytes take at the total rate: 50 bytes at 1000 a second take 50 ms. The lower
    // bound of 1 avoids a division by zero if the limit is lifted after the caller read it.
    const auto length = std::chrono::nanoseconds(n * 1000000000 / std::max<int64_t>(m_totalRate, 1));
    std::lock_guard lock(m_paceLock);
    // A line idle for a moment (a connection between two blocks, a late
    // wake-up) keeps what it missed, so the rate holds; one idle for longer
    // saves up no more than a twentieth of a second.
    const auto now = std::chrono::steady_clock::now();
    // After a long idle time a 50 ms block is due at once, and a second one booked at that same
    // moment is due 50 ms later.
    m_paceFree = std::max(m_paceFree, now - std::chrono::milliseconds(50)) + length;
    return m_paceFree;
}

QString LoopbackHttpServer::url(const QString &path) const
{
    // The path goes in last, because a percent escape in it, such as "%20", would be taken for a
    // place marker by a later arg().
    return QStringLiteral("%1://%2:%3%4%5")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_host)
        .arg(m_port)
        .arg(path.startsWith(u'/') ? QString() : QStringLiteral("/"))
        .arg(path);
}

void LoopbackHttpServer::setReply(const QByteArray &path, const Reply &reply)
{
    std::lock_guard lock(m_lock);
    // Gets the leading slash that request paths carry, as take() looks for an exact match.
    m_replies.insert(path.startsWith('/') ? path : '/' + path, reply);
}

void LoopbackHttpServer::setDefaultReply(const Reply &reply)
{
    std::lock_guard lock(m_lock);
    m_default = reply;
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_lock);
    // A request already being answered keeps the handler that take() copied.
    m_handler = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_requests.size());
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

void LoopbackHttpServer::setStatusSequence(const QByteArray &path, const QList<int> &statuses)
{
    std::lock_guard lock(m_lock);
    m_sequences.insert(path.startsWith('/') ? path : '/' + path, statuses);
}

// Sources are tried in a fixed order: outage, status sequence, the path's reply, handler, default,
// 404. Connection threads call this at the same time, so the shared state is read under the lock.
LoopbackHttpServer::Reply LoopbackHttpServer::take(const Request &request)
{
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        // Logged before anything is decided, so dropped requests count too. During an outage the
        // status sequence is left untouched for later requests.
        m_requests.append(request);
        if (down()) {
            Reply dropped;
            dropped.dropConnection = true;
            return dropped;
        }
        const auto sequence = m_sequences.find(request.path);
        if (sequence != m_sequences.end() && !sequence->isEmpty()) {
            Reply next;
            // Each request uses up one status. With 503 and 0 set, the first request gets 503, the
            // second is dropped, and the third goes on to the replies below.
            next.status = sequence->takeFirst();
            next.dropConnection = next.status == 0;
            next.body = "status " + QByteArray::number(next.status);
            return next;
        }
        const auto found = m_replies.constFind(request.path);
        if (found != m_replies.cend())
            return *found;
        handler = m_handler;
    }
    // The handler runs unlocked: it may be slow, or look at the request log.
    if (handler) {
        // An empty result means the handler passes, and the default reply has its turn.
        if (std::optional<Reply> reply = handler(request))
            return *reply;
    }
    std::lock_guard lock(m_lock);
    if (m_default)
        return *m_default;
    Reply missing;
    missing.status = 404;
    missing.body = "not here";
    return missing;
}

RecordingProxy::RecordingProxy(QByteArray body) : m_body(std::move(body)) {}

RecordingProxy::~RecordingProxy()
{
    // The thread is joined before the socket is closed, so that it never polls a descriptor number
    // that has been given to something else.
    m_stopping = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

bool RecordingProxy::start()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0)
        return false;
    // The port stays zero, so the system chooses one and getsockname reads it back. On failure the
    // socket is left for the destructor to close.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_socket, 4) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

QList<QByteArray> RecordingProxy::heads() const
{
    std::lock_guard lock(m_lock);
    return m_heads;
}

// Serves one client at a time; the 50 ms poll lets the loop notice m_stopping when nobody
// connects.
void RecordingProxy::run()
{
    while (!m_stopping) {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client < 0)
            continue;
        QByteArray head;
        char buffer[1024];
        // Reads up to the blank line that ends the head, but gives up at 64 KiB, after two seconds
        // of silence or when the client closes. Whatever arrived is recorded, even if incomplete
        // or empty.
        while (!head.contains("\r\n\r\n") && head.size() < 65536) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, qsizetype(n));
        }
        {
            // Recorded before the reply is sent, so a test that has its answer finds the head in
            // heads().
            std::lock_guard lock(m_lock);
            m_heads.append(head);
        }
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                 + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n"
                                 + m_body;
        ::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::close(client);
    }
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // 15 is the largest window and the added 16 asks zlib for a gzip header and trailer instead of
    // its own format.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream to allow for the gzip wrapper; with that much room
    // a single deflate call with Z_FINISH completes the data, and the excess is trimmed
    // afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size())) + 32), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}
