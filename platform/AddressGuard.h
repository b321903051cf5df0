#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

class QHostAddress;
class QUrl;
typedef void CURL;

namespace platform {

class HttpCutter;

// False for loopback, unspecified, private, shared, link-local, multicast,
// reserved and documentation ranges of IPv4 and IPv6 (IPv4 mapped or
// translated into IPv6 is judged as IPv4).
bool isPublicAddress(const QHostAddress &address);

// What a fetch made on behalf of outside data (the links of a web page) may
// reach. The default guard is inactive and lets a fetch go anywhere, as the
// programs' own fetches do. An active guard lets it reach public addresses
// only, apart from the origins it trusts (scheme, host and port of a site
// that the program's own configuration names), which may lie anywhere.
class AddressGuard
{
public:
    static AddressGuard publicOnly();

    bool isActive() const { return m_active; }
    // Lets the origin of url be reached wherever it lies; a text that is no
    // absolute URL changes nothing.
    void trust(const QString &url);
    bool trusts(const QUrl &url) const;

    // The test at connect time: may url be fetched from address?
    bool allowsConnect(const QUrl &url, const QHostAddress &address) const;
    // The test by the host's text alone, for a hop that a proxy resolves: a
    // literal address must be public, a "localhost" name is refused.
    bool allowsName(const QUrl &url, QString *why = nullptr) const;
    // The whole test for a client that resolves on its own: every address
    // the host resolves to must be public (a blocking look-up for names).
    bool allowsResolved(const QUrl &url, QString *why = nullptr) const;

private:
    bool m_active = false;
    QStringList m_trusted; // "scheme://host:port", lower case
};

// Puts an active guard on one libcurl transfer: every connection the
// transfer opens, each redirect hop's included, is judged on the address it
// connects to; through a proxy each hop is judged by its host's text before
// its request goes out. A refused hop fails the transfer. The object must
// outlive the transfer and stay where it is.
class CurlAddressGuard
{
public:
    using Prereq = int (*)(void *data, char *primaryIp, char *localIp, int primaryPort, int localPort);

    CurlAddressGuard(AddressGuard guard, bool viaProxy);

    // Runs callback after the guard's own test, before each request; set it
    // before install instead of CURLOPT_PREREQFUNCTION.
    void chainPrereq(Prereq callback, void *data);
    // Sets the transfer's socket and request callbacks; sockets are opened
    // and closed through cutter when one is given.
    void install(CURL *curl, HttpCutter *cutter = nullptr);

    // Why a hop was refused; empty while none was.
    QString refused() const;

    // For the callbacks.
    int openSocket(int family, int type, int protocol, const void *address, unsigned addressLength);
    void closeSocket(int socket);
    int beforeRequest(char *primaryIp, char *localIp, int primaryPort, int localPort);

private:
    QUrl currentUrl() const;
    void refuse(const QString &why);

    AddressGuard m_guard;
    bool m_viaProxy;
    CURL *m_curl = nullptr;
    HttpCutter *m_cutter = nullptr;
    Prereq m_next = nullptr;
    void *m_nextData = nullptr;
    mutable std::mutex m_lock;
    QString m_refused;
};

} // namespace platform
