#include "server/LinkProbe.h"

#include "foundation/AppPaths.h"
#include "foundation/HttpGet.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraWebUtils.h"
#include "platform/CurlSetup.h"
#include "platform/HttpFetch.h"
#include "server/SeekwellLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>

namespace {

const QString ParamsSection = QStringLiteral("LinkCheck");
const QString PrivateKey = QStringLiteral("ProbePrivateAddresses");

QString engineParamsFile()
{
    InitAppPaths();
    return AppPath + QStringLiteral("EngineParams.ini");
}

bool inV4(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

constexpr quint32 v4(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

bool isPublicV4(quint32 a)
{
    static const struct {
        quint32 network;
        int prefix;
    } blocked[] = {
        {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},    {v4(100, 64, 0, 0), 10}, {v4(127, 0, 0, 0), 8},
        {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12}, {v4(192, 0, 0, 0), 24},  {v4(192, 0, 2, 0), 24},
        {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15}, {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24},
        {v4(224, 0, 0, 0), 4},    {v4(240, 0, 0, 0), 4},
    };
    for (const auto &range : blocked)
        if (inV4(a, range.network, range.prefix))
            return false;
    return true;
}

struct CurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What the callbacks of one request see.
struct Transfer
{
    const std::atomic<bool> *aborted = nullptr;
    TMdrLinkProbeResult *result = nullptr;
    qint64 bodyBytes = 0;
    bool partReached = false;
};

int onConnected(void *user, char *, char *, int, int)
{
    auto *transfer = static_cast<Transfer *>(user);
    transfer->result->Answered = true;
    transfer->result->BytesReceived = qMax<qint64>(transfer->result->BytesReceived, 1);
    return CURL_PREREQFUNC_OK;
}

size_t onBody(char *, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    transfer->bodyBytes += qint64(bytes);
    transfer->result->Answered = true;
    if (transfer->bodyBytes >= TMdrLinkProbe::PartSize) {
        // Enough to judge the link: the rest is not downloaded.
        transfer->result->BytesReceived = transfer->bodyBytes;
        transfer->partReached = true;
        return 0;
    }
    return bytes;
}

size_t onHeader(char *, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    transfer->result->Answered = true;
    transfer->result->BytesReceived = qMax<qint64>(transfer->result->BytesReceived, 1);
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer *>(user)->aborted->load() ? 1 : 0;
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return 80;
}

// The addresses of host when every one of them may be probed; empty with
// *why set otherwise.
QList<QHostAddress> resolvePublic(const QString &host, QString *why)
{
    QHostAddress literal;
    if (literal.setAddress(host)) {
        if (TMdrProbeAddressPolicy::IsPublicAddress(literal))
            return {literal};
        *why = QStringLiteral("address %1 is not public").arg(host);
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) {
        *why = QStringLiteral("host %1 cannot be resolved").arg(host);
        return {};
    }
    QList<QHostAddress> addresses;
    bool allPublic = true;
    for (addrinfo *entry = found; entry; entry = entry->ai_next) {
        QHostAddress address(entry->ai_addr);
        if (address.isNull())
            continue;
        if (!TMdrProbeAddressPolicy::IsPublicAddress(address))
            allPublic = false;
        if (!addresses.contains(address))
            addresses.append(address);
    }
    ::freeaddrinfo(found);
    if (!allPublic || addresses.isEmpty()) {
        *why = QStringLiteral("host %1 resolves to an address that is not public").arg(host);
        return {};
    }
    return addresses;
}

// "host:port:addr,addr" for the resolver of the library, so that it connects
// to exactly the addresses that were checked.
QByteArray pinnedEntry(const QString &host, int port, const QList<QHostAddress> &addresses)
{
    QByteArray entry = host.toUtf8() + ':' + QByteArray::number(port) + ':';
    for (int i = 0; i < addresses.size(); ++i) {
        if (i)
            entry += ',';
        const QHostAddress &a = addresses[i];
        entry += a.protocol() == QAbstractSocket::IPv6Protocol ? '[' + a.toString().toUtf8() + ']'
                                                               : a.toString().toUtf8();
    }
    return entry;
}

} // namespace

bool TMdrProbeAddressPolicy::IsAllowedScheme(const QString &Scheme)
{
    const QString scheme = Scheme.toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

bool TMdrProbeAddressPolicy::IsPublicAddress(const QHostAddress &Address)
{
    if (Address.isNull())
        return false;
    if (Address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicV4(Address.toIPv4Address());
    const Q_IPV6ADDR a = Address.toIPv6Address();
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

bool TMdrProbeAddressPolicy::ReadPrivateAddressesAllowed()
{
    TUltraRegIniFile file;
    file.SetPath(engineParamsFile());
    return file.ReadBoolFrom(ParamsSection, PrivateKey, false);
}

void TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(bool Value)
{
    TUltraRegIniFile file;
    file.SetPath(engineParamsFile());
    file.WriteBoolTo(ParamsSection, PrivateKey, Value);
}

TMdrLinkProbeResult TMdrLinkProbe::Probe(const QString &Url)
{
    TMdrLinkProbeResult result;
    QElapsedTimer clock;
    clock.start();
    platform::initCurl();

    // Set up as the server's GET clients are: user agent and proxy; the
    // Referer is the link's scheme and host.
    const platform::HttpFetchRequest prepared = PrepareHttpGet(Url, TimeoutMs);
    const bool proxied = !prepared.proxy.host.isEmpty();
    const QByteArray referer = TUltraWebUtils::UrlRoot(Url).toUtf8();

    QUrl current = QUrl(Url, QUrl::TolerantMode);
    for (int hop = 0; hop <= MaxRedirects && !FAborted; ++hop) {
        const QString scheme = current.scheme().toLower();
        const QString host = current.host();
        if (!current.isValid() || host.isEmpty() || !TMdrProbeAddressPolicy::IsAllowedScheme(scheme)) {
            result.Refused = QStringLiteral("not an http, https or ftp address");
            break;
        }
        const int port = current.port(defaultPort(scheme));
        std::unique_ptr<curl_slist, SlistDeleter> pinned;
        if (!PrivateAddressesAllowed) {
            QString why;
            if (proxied) {
                // The proxy resolves the name; a literal address or a local
                // name is still judged here.
                QHostAddress literal;
                const QString lower = host.toLower();
                if (literal.setAddress(host) ? !TMdrProbeAddressPolicy::IsPublicAddress(literal)
                                             : lower == QLatin1String("localhost")
                                                   || lower.endsWith(QLatin1String(".localhost")))
                    why = QStringLiteral("address %1 is not public").arg(host);
            } else {
                const QList<QHostAddress> addresses = resolvePublic(host, &why);
                if (!addresses.isEmpty())
                    pinned.reset(curl_slist_append(nullptr, pinnedEntry(host, port, addresses).constData()));
            }
            if (!why.isEmpty()) {
                result.Refused = why;
                break;
            }
        }

        std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
        if (!handle)
            break;
        CURL *curl = handle.get();
        Transfer transfer;
        transfer.aborted = &FAborted;
        transfer.result = &result;
        const QByteArray target = current.toEncoded();
        curl_easy_setopt(curl, CURLOPT_URL, target.constData());
        platform::applyCommonOptions(curl, nullptr);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // each hop is judged here
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeoutMs));
        // A read that brings no byte for the time-out ends the probe.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(TimeoutMs / 1000));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, prepared.userAgent.constData());
        curl_easy_setopt(curl, CURLOPT_REFERER, referer.constData());
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        platform::CurlProxyTexts proxyTexts;
        platform::applyProxy(curl, prepared.proxy, proxyTexts);
        if (pinned)
            curl_easy_setopt(curl, CURLOPT_RESOLVE, pinned.get());
        if (!PartSizeChecked)
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

        curl_easy_perform(curl); // any error shows in what the callbacks saw
        if (transfer.partReached)
            TSeekwellLog::Value("Response down size", transfer.bodyBytes);

        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            result.ContentLength = length;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char *location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location && *location && scheme != QLatin1String("ftp")) {
            current = QUrl(QString::fromUtf8(location), QUrl::TolerantMode);
            result.ContentLength = -1;
            continue;
        }
        if (scheme != QLatin1String("ftp"))
            result.Status = int(status);
        break;
    }
    if (FAborted)
        result.Answered = false;
    result.ElapsedMs = quint32(clock.elapsed());
    return result;
}

bool TMdrLinkProbe::Passed(const TMdrLinkProbeResult &Result, qint64 MinFileSize)
{
    // An error page is no song, however long it is.
    const bool httpError = Result.Status >= 400;
    return Result.Answered && Result.BytesReceived > 0 && !httpError && Result.ContentLength > MinFileSize;
}
