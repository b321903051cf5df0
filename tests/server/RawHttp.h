/*
 * Sends a hand-written request over a loopback socket and splits the raw answer into status, head
 * and body. get() runs the whole exchange, while the separate steps let a test send bytes of its
 * own on an open descriptor. The body is kept as received, so a chunked one still contains its
 * chunk sizes.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A plain HTTP/1.1 exchange with a server on 127.0.0.1, byte for byte, for
// tests that look at exact replies or send requests no client library would.
namespace rawhttp {

struct Reply
{
    int status = 0;     // 0: no status line came
    QByteArray head;    // status line and headers, without the blank line
    QByteArray body;
    bool closed = false; // the server closed the connection

    // Names compare without regard to case and the first match wins. An absent header and an empty
    // one both give an empty result.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// The caller owns the returned descriptor and must close it; -1 means there is nothing to close.
inline int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to
        // a closed connection into an error return instead of a SIGPIPE that would end the test
        // process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads until the server closes or timeoutMs passes.
inline Reply readReply(int fd, int timeoutMs)
{
    Reply reply;
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    while (clock.elapsed() < timeoutMs) {
        pollfd watched{fd, POLLIN, 0};
        // Polling in slices of 100 ms keeps the time limit in force even when the server stays
        // silent.
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        all.append(buffer, n);
    }
    // Without a blank line everything received counts as head and the body stays empty.
    const qsizetype end = all.indexOf("\r\n\r\n");
    reply.head = end < 0 ? all : all.left(end);
    reply.body = end < 0 ? QByteArray() : all.mid(end + 4);
    if (reply.head.startsWith("HTTP/1.")) {
        const QList<QByteArray> parts = reply.head.left(reply.head.indexOf('\r')).split(' ');
        if (parts.size() >= 2)
            reply.status = parts[1].toInt();
    }
    return reply;
}

inline QByteArray request(const QByteArray &method, const QByteArray &target)
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// A failed connection or send gives a default Reply, with status 0 and closed false. The request
// asks for "Connection: close", so reading normally ends when the server closes, not at the time
// limit.
inline Reply get(quint16 port, const QByteArray &target, const QByteArray &method = "GET", int timeoutMs = 60000)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    Reply reply;
    if (sendAll(fd, request(method, target)))
        reply = readReply(fd, timeoutMs);
    ::close(fd);
    return reply;
}

} // namespace rawhttp
