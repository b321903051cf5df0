/*
 * Decides whether a fetch may reach an address and enforces that decision on a libcurl transfer.
 * AddressGuard holds the policy: an inactive guard or a trusted origin passes at once, otherwise
 * isPublicAddress or the host's text decides. CurlAddressGuard applies it from libcurl's
 * callbacks, judging the real address when a direct connection opens its socket, and the host's
 * text when a proxy resolves the name. The first refusal is kept as text for the caller, and
 * install has to run before the transfer starts.
 */
#include "platform/AddressGuard.h"

#include "platform/HttpFetch.h"

#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 v4(int a, int b, int c, int d)
{
    // The casts come before the shifts because a first part of 128 or more, shifted by 24, would
    // not fit a signed int.
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

bool inV4(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isPublicV4(quint32 a)
{
    static const struct
    {
        quint32 network;
        int prefix;
    } blocked[] = {
        {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},    {v4(100, 64, 0, 0), 10},   {v4(127, 0, 0, 0), 8},
        {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12}, {v4(192, 0, 0, 0), 24},    {v4(192, 0, 2, 0), 24},
        {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15}, {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24},
        {v4(224, 0, 0, 0), 4},    {v4(240, 0, 0, 0), 4},
    };
    for (const auto &range : blocked)
        if (inV4(a, range.network, range.prefix))
            return false;
    return true;
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return 80;
}

QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || url.host().isEmpty())
        return {};
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(defaultPort(scheme)));
}

bool isLocalName(const QString &host)
{
    const QString name = host.toLower();
    // The dot in the suffix matters: "a.localhost" matches, "mylocalhost" does not.
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

curl_socket_t openGuardedSocket(void *user, curlsocktype, curl_sockaddr *address)
{
    const int socket = static_cast<CurlAddressGuard *>(user)->openSocket(
        address->family, address->socktype, address->protocol, &address->addr, address->addrlen);
    // CURL_SOCKET_BAD makes libcurl give up this connection attempt.
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

int closeGuardedSocket(void *user, curl_socket_t socket)
{
    static_cast<CurlAddressGuard *>(user)->closeSocket(socket);
    return 0;
}

int guardedRequest(void *user, char *primaryIp, char *localIp, int primaryPort, int localPort)
{
    return static_cast<CurlAddressGuard *>(user)->beforeRequest(primaryIp, localIp, primaryPort, localPort);
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    // A sockaddr of a family other than IPv4 or IPv6 also ends up as a null address and is refused
    // here.
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicV4(address.toIPv4Address());
    const Q_IPV6ADDR a = address.toIPv6Address();
    // Tests the half-open range from..to, so bytesZero(0, 10) covers bytes 0 to 9.
    const auto bytesZero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (a[i] != 0)
                return false;
        return true;
    };
    const auto embeddedV4 = [&] { return quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 | a[15]; };
    // IPv4-mapped ::ffff:a.b.c.d and the old compatible form ::a.b.c.d
    if (bytesZero(0, 10) && a[10] == 0xff && a[11] == 0xff)
        return isPublicV4(embeddedV4());
    if (bytesZero(0, 12))
        return false; // ::, ::1 and the deprecated compatible addresses
    // 64:ff9b::/96, the translation prefix
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && bytesZero(4, 12))
        return isPublicV4(embeddedV4());
    if ((a[0] & 0xfe) == 0xfc)
        return false; // unique local fc00::/7
    // The mask keeps the top two bits of the second byte, so fe80 up to febf match.
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80)
        return false; // link-local fe80::/10
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0)
        return false; // site-local fec0::/10
    if (a[0] == 0xff)
        return false; // multicast
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8)
        return false; // documentation 2001:db8::/32
    return true;
}

// ---------------------------------------------------------------- guard

AddressGuard AddressGuard::publicOnly()
{
    AddressGuard guard;
    guard.m_active = true;
    return guard;
}

void AddressGuard::trust(const QString &url)
{
    const QString origin = originOf(QUrl(url.trimmed(), QUrl::TolerantMode));
    // An empty origin is never stored, and a repeated one is stored once.
    if (!origin.isEmpty() && !m_trusted.contains(origin))
        m_trusted.append(origin);
}

bool AddressGuard::trusts(const QUrl &url) const
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && m_trusted.contains(origin);
}

bool AddressGuard::allowsConnect(const QUrl &url, const QHostAddress &address) const
{
    return !m_active || trusts(url) || isPublicAddress(address);
}

bool AddressGuard::allowsName(const QUrl &url, QString *why) const
{
    if (!m_active || trusts(url))
        return true;
    const QString host = url.host();
    QHostAddress literal;
    // A literal address is judged by its range. Another name passes unless it is a localhost name,
    // because its address is not known here.
    const bool refused = host.isEmpty() || (literal.setAddress(host) ? !isPublicAddress(literal) : isLocalName(host));
    if (refused && why)
        *why = QStringLiteral("address %1 is not public").arg(host);
    return !refused;
}

bool AddressGuard::allowsResolved(const QUrl &url, QString *why) const
{
    if (!m_active || trusts(url))
        return true;
    const QString host = url.host();
    QHostAddress literal;
    // These cases need no look-up, so the test by text settles them.
    if (host.isEmpty() || literal.setAddress(host) || isLocalName(host))
        return allowsName(url, why);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A host that cannot be resolved is refused, not let through.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) {
        if (why)
            *why = QStringLiteral("host %1 cannot be resolved").arg(host);
        return false;
    }
    bool allPublic = true;
    // One address that is not public refuses the whole host, even if others are public. The loop
    // stops there, and the list is freed either way.
    for (addrinfo *entry = found; entry && allPublic; entry = entry->ai_next)
        allPublic = isPublicAddress(QHostAddress(entry->ai_addr));
    ::freeaddrinfo(found);
    if (!allPublic && why)
        *why = QStringLiteral("host %1 resolves to an address that is not public").arg(host);
    return allPublic;
}

// ---------------------------------------------------------------- libcurl

CurlAddressGuard::CurlAddressGuard(AddressGuard guard, bool viaProxy)
    : m_guard(std::move(guard))
    , m_viaProxy(viaProxy)
{}

void CurlAddressGuard::chainPrereq(Prereq callback, void *data)
{
    m_next = callback;
    m_nextData = data;
}

void CurlAddressGuard::install(CURL *curl, HttpCutter *cutter)
{
    m_curl = curl;
    m_cutter = cutter;
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openGuardedSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeGuardedSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, guardedRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
}

QString CurlAddressGuard::refused() const
{
    std::lock_guard lock(m_lock);
    return m_refused;
}

void CurlAddressGuard::refuse(const QString &why)
{
    std::lock_guard lock(m_lock);
    // The first reason is kept, so later attempts of the same transfer do not overwrite it.
    if (m_refused.isEmpty())
        m_refused = why;
}

QUrl CurlAddressGuard::currentUrl() const
{
    // The address of the hop being made: the library moves it on with each
    // redirect before it connects.
    char *url = nullptr;
    // Without a URL an active guard finds no trusted origin, so allowsName refuses the hop and
    // allowsConnect goes by the address alone.
    if (!m_curl || curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    return QUrl(QString::fromUtf8(url));
}

int CurlAddressGuard::openSocket(int family, int type, int protocol, const void *address, unsigned addressLength)
{
    const QUrl url = currentUrl();
    QString why;
    if (m_viaProxy) {
        // The connection goes to the proxy, which resolves the host itself.
        if (!m_guard.allowsName(url, &why)) {
            refuse(why);
            return -1;
        }
    } else {
        const QHostAddress target(static_cast<const sockaddr *>(address));
        if (addressLength == 0 || !m_guard.allowsConnect(url, target)) {
            refuse(QStringLiteral("address %1 is not public").arg(target.toString()));
            return -1;
        }
    }
    if (m_cutter)
        return m_cutter->openSocket(family, type, protocol);
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void CurlAddressGuard::closeSocket(int socket)
{
    // Has to mirror openSocket: a socket opened through the cutter is closed through it too.
    if (m_cutter)
        m_cutter->closeSocket(socket);
    else
        ::close(socket);
}

int CurlAddressGuard::beforeRequest(char *primaryIp, char *localIp, int primaryPort, int localPort)
{
    // A proxy connection may serve several hops: each is judged again here,
    // before its request leaves.
    QString why;
    // Direct connections were already judged by address in openSocket, so this test is for
    // proxies. A refusal returns before the chained callback runs.
    if (m_viaProxy && !m_guard.allowsName(currentUrl(), &why)) {
        refuse(why);
        return CURL_PREREQFUNC_ABORT;
    }
    return m_next ? m_next(m_nextData, primaryIp, localIp, primaryPort, localPort) : CURL_PREREQFUNC_OK;
}

} // namespace platform
