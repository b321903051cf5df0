#include "LoopbackHttpServer.h"

#include <microhttpd.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

struct StalledBody
{
    LoopbackHttpServer *server;
    QByteArray body;
    int stallMs;
    qsizetype sent = 0;
    bool stalled = false;
};

ssize_t readStalled(void *cls, uint64_t pos, char *buf, size_t max)
{
    auto *state = static_cast<StalledBody *>(cls);
    if (!state->stalled) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(state->stallMs);
        while (std::chrono::steady_clock::now() < until && !state->server->stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state->stalled = true;
    }
    if (state->server->stopping())
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (qsizetype(pos) >= state->body.size())
        return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t n = std::min(max, size_t(state->body.size() - qsizetype(pos)));
    memcpy(buf, state->body.constData() + pos, n);
    return ssize_t(n);
}

void freeStalled(void *cls)
{
    delete static_cast<StalledBody *>(cls);
}

MHD_Result collectHeader(void *cls, enum MHD_ValueKind, const char *key, const char *value)
{
    auto *request = static_cast<LoopbackHttpServer::Request *>(cls);
    request->headers.insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

} // namespace

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *,
                     const char *, const char *, size_t *, void **);

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stopping = true;
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

bool LoopbackHttpServer::start(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    m_tls = !certificatePem.isEmpty();
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD;
    if (m_tls) {
        m_certificate = certificatePem;
        m_key = keyPem;
        m_daemon = MHD_start_daemon(flags | MHD_USE_TLS, 0, nullptr, nullptr, &onRequest, this,
                                    MHD_OPTION_SOCK_ADDR, &address,
                                    MHD_OPTION_HTTPS_MEM_CERT, m_certificate.constData(),
                                    MHD_OPTION_HTTPS_MEM_KEY, m_key.constData(), MHD_OPTION_END);
    } else {
        m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, this,
                                    MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
    }
    if (!m_daemon)
        return false;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : 0;
    return m_port != 0;
}

QString LoopbackHttpServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(path);
}

void LoopbackHttpServer::setReply(const QByteArray &path, const Reply &reply)
{
    std::lock_guard lock(m_lock);
    m_replies.insert(path, reply);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

LoopbackHttpServer::Reply LoopbackHttpServer::take(const Request &request)
{
    std::lock_guard lock(m_lock);
    m_requests.append(request);
    const auto found = m_replies.constFind(request.path);
    if (found != m_replies.cend())
        return *found;
    Reply missing;
    missing.status = 404;
    missing.body = "not here";
    return missing;
}

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *,
                     const char *, const char *, size_t *, void **)
{
    auto *self = static_cast<LoopbackHttpServer *>(cls);
    LoopbackHttpServer::Request request;
    request.path = url;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request);
    const LoopbackHttpServer::Reply reply = self->take(request);
    MHD_Response *response = nullptr;
    if (reply.stallMs > 0) {
        auto *state = new StalledBody{self, reply.body, reply.stallMs};
        response = MHD_create_response_from_callback(uint64_t(reply.body.size()), 4096, readStalled,
                                                     state, freeStalled);
    } else {
        response = MHD_create_response_from_buffer(size_t(reply.body.size()),
                                                   const_cast<char *>(reply.body.constData()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    for (const auto &header : reply.headers)
        MHD_add_response_header(response, header.first.constData(), header.second.constData());
    const MHD_Result result = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return result;
}

RecordingProxy::RecordingProxy(QByteArray body) : m_body(std::move(body)) {}

RecordingProxy::~RecordingProxy()
{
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
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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
