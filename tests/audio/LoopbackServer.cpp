/*
 * Serves one body from memory over HTTP or HTTPS on the loopback address, using libmicrohttpd. For
 * each request handle() copies the body and settings into a Reply, readReply() then hands it out
 * piece by piece on the connection's thread, and freeReply() deletes it. Replies can be slowed to
 * a rate or cut short to imitate a bad network. The certificate has to be set before the daemon
 * starts, and url() is of use only after that.
 */
#include "LoopbackServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <thread>

// One per request, with its own body, so a later setBody() does not change a reply under way.
// start and end are offsets into the body, and a rate of zero or less means no limit.
struct LoopbackServer::Reply {
    LoopbackServer *server;
    QByteArray body;
    int64_t start;
    int64_t end; // exclusive
    int64_t rate;
};

namespace {

ssize_t readReply(void *cls, uint64_t pos, char *buffer, size_t max)
{
    auto *reply = static_cast<LoopbackServer::Reply *>(cls);
    // pos counts from the start of the reply, not of the body: with start 1000 and pos 200 the
    // offset is 1200.
    const int64_t offset = reply->start + static_cast<int64_t>(pos);
    // The library stops asking once the promised length is sent, so reaching end here means the
    // reply was cut; the error closes the connection.
    if (offset >= reply->end || reply->server->stopping())
        return MHD_CONTENT_READER_END_WITH_ERROR;
    int64_t n = std::min<int64_t>(static_cast<int64_t>(max), reply->end - offset);
    if (reply->rate > 0) {
        // Twenty pieces a second: a rate of 40000 gives 2000 bytes every 50 ms. At least one byte
        // goes out, so rates below 20 still move on.
        n = std::min<int64_t>(n, std::max<int64_t>(reply->rate / 20, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::memcpy(buffer, reply->body.constData() + offset, static_cast<size_t>(n));
    return static_cast<ssize_t>(n);
}

void freeReply(void *cls)
{
    delete static_cast<LoopbackServer::Reply *>(cls);
}

} // namespace

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer()
{
    // Set first, because stopping the daemon waits for its connection threads, and a slow reply
    // would otherwise run on to its end.
    m_stopping = true;
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

bool LoopbackServer::startTls(const QByteArray &certificate, const QByteArray &key)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    return start();
}

bool LoopbackServer::start()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free one; it is read back below for url().
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto handler = reinterpret_cast<MHD_AccessHandlerCallback>(&LoopbackServer::handle);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (m_tls) {
        m_daemon = MHD_start_daemon(flags | MHD_USE_TLS, 0, nullptr, nullptr, handler, this, MHD_OPTION_SOCK_ADDR,
                                    &address, MHD_OPTION_HTTPS_MEM_CERT, m_certificate.constData(),
                                    MHD_OPTION_HTTPS_MEM_KEY, m_key.constData(), MHD_OPTION_END);
    } else {
        m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, handler, this, MHD_OPTION_SOCK_ADDR, &address,
                                    MHD_OPTION_END);
    }
    if (!m_daemon)
        return false;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : 0;
    return m_port != 0;
}

QString LoopbackServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
}

void LoopbackServer::setBody(QByteArray body)
{
    std::lock_guard lock(m_mutex);
    m_body = std::move(body);
}

int LoopbackServer::handle(void *self, MHD_Connection *connection, const char *, const char *method, const char *,
                           const char *, size_t *, void **state)
{
    auto *server = static_cast<LoopbackServer *>(self);
    // The library calls this more than once per request, with the state null the first time. Any
    // non-null pointer serves as the mark.
    if (!*state) {
        // Headers only on the first call.
        *state = server;
        return MHD_YES;
    }
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return MHD_NO;
    ++server->m_requests;

    auto *reply = new Reply;
    reply->server = server;
    {
        std::lock_guard lock(server->m_mutex);
        reply->body = server->m_body;
    }
    const int64_t size = reply->body.size();
    reply->start = 0;
    reply->end = size;
    reply->rate = server->m_rate.load();
    unsigned status = MHD_HTTP_OK;
    if (const char *range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range")) {
        long long from = 0;
        if (std::sscanf(range, "bytes=%lld-", &from) == 1 && from >= 0 && from < size) {
            reply->start = from;
            status = MHD_HTTP_PARTIAL_CONTENT;
        }
    }
    // Taken before the cut, so the header promises more than is sent. With 900 bytes and a cut at
    // 300, the client is told 900 and loses the connection after 300.
    const int64_t length = reply->end - reply->start;
    // Only replies from the first byte are cut, so a client that asks for a later range gets all
    // of it.
    if (reply->start == 0 && server->m_cutBytes.load() >= 0)
        reply->end = std::min(reply->end, server->m_cutBytes.load());

    MHD_Response *response = MHD_create_response_from_callback(static_cast<uint64_t>(length), 32 * 1024,
                                                               readReply, reply, freeReply);
    MHD_add_response_header(response, "Content-Type", "application/octet-stream");
    MHD_add_response_header(response, "Accept-Ranges", "bytes");
    if (status == MHD_HTTP_PARTIAL_CONTENT) {
        // The last position is inclusive: from 1000 in 5000 bytes gives bytes 1000-4999/5000.
        const QByteArray contentRange =
            QStringLiteral("bytes %1-%2/%3").arg(reply->start).arg(size - 1).arg(size).toLatin1();
        MHD_add_response_header(response, "Content-Range", contentRange.constData());
    }
    const int queued = MHD_queue_response(connection, status, response);
    // Drops only this function's reference; the queued response keeps the Reply alive until it has
    // been sent.
    MHD_destroy_response(response);
    return queued;
}
