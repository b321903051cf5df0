/*
 * Tests whether a link answers and how long its file is, without downloading all of it. Probe
 * makes one curl request per hop and follows redirects itself, so that scheme and address are
 * judged again at each hop. The curl callbacks write what they see into a result shared by all
 * hops, and Passed turns that result into a verdict. Whether private addresses may be probed is
 * kept in EngineParams.ini, through the address policy's read and write methods. An abort flag,
 * polled during transfers and between hops, ends the probe early.
 */
#include "server/LinkProbe.h"

#include "foundation/AppPaths.h"
#include "foundation/HttpGet.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraWebUtils.h"
#include "platform/AddressGuard.h"
#include "platform/CurlSetup.h"
#include "platform/HttpFetch.h"
#include "server/SeekwellLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

const QString ParamsSection = QStringLiteral("LinkCheck");
const QString PrivateKey = QStringLiteral("ProbePrivateAddresses");

QString engineParamsFile()
{
    // Must run before AppPath is read; the file name is appended without a separator, so AppPath
    // has to end in one.
    InitAppPaths();
    return AppPath + QStringLiteral("EngineParams.ini");
}

struct CurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

// What the callbacks of one request see.
struct Transfer
{
    const std::atomic<bool> *aborted = nullptr;
    TMdrLinkProbeResult *result = nullptr;
    // Counts the body of one hop only, since each hop gets a new Transfer while the result carries
    // on through all of them.
    qint64 bodyBytes = 0;
    bool partReached = false;
};

// Runs once a connection is made and before the request is sent, so a server that accepts but
// sends nothing still counts as answered. The 1 is a marker that something came, not a measured
// size; qMax keeps a larger count from an earlier hop.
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
        // Returning fewer bytes than were handed over makes curl end the transfer with a write
        // error, which is intended here; partReached records that. A body that stays below
        // PartSize never updates BytesReceived.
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
    // A non-zero return makes curl abandon the transfer, so an abort takes effect while a request
    // is still running.
    return static_cast<Transfer *>(user)->aborted->load() ? 1 : 0;
}

} // namespace

bool TMdrProbeAddressPolicy::IsAllowedScheme(const QString &Scheme)
{
    const QString scheme = Scheme.toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

bool TMdrProbeAddressPolicy::ReadPrivateAddressesAllowed()
{
    TUltraRegIniFile file;
    file.SetPath(engineParamsFile());
    // A missing key reads as false, so private addresses are refused unless the file allows them.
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
    // Proxy, user agent and Referer are worked out once from the first address and reused for
    // every hop.
    const bool proxied = !prepared.proxy.host.isEmpty();
    const QByteArray referer = TUltraWebUtils::UrlRoot(Url).toUtf8();

    QUrl current = QUrl(Url, QUrl::TolerantMode);
    // Hop 0 is the link itself, so a limit of 3 would allow four requests.
    for (int hop = 0; hop <= MaxRedirects && !FAborted; ++hop) {
        const QString scheme = current.scheme().toLower();
        const QString host = current.host();
        if (!current.isValid() || host.isEmpty() || !TMdrProbeAddressPolicy::IsAllowedScheme(scheme)) {
            result.Refused = QStringLiteral("not an http, https or ftp address");
            break;
        }
        // Declared before the handle, whose clean-up still closes its
        // sockets through it.
        std::unique_ptr<platform::CurlAddressGuard> guard;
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
        // Whole seconds: 1500 ms becomes 1, and a time-out under 1000 ms would become 0, which
        // turns the stall check off.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(TimeoutMs / 1000));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, prepared.userAgent.constData());
        curl_easy_setopt(curl, CURLOPT_REFERER, referer.constData());
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        platform::CurlProxyTexts proxyTexts;
        platform::applyProxy(curl, prepared.proxy, proxyTexts);
        // Without the part check no body is requested, and the verdict rests on the connection,
        // the headers and the announced length.
        if (!PartSizeChecked)
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        if (PrivateAddressesAllowed) {
            curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
            curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
        } else {
            // Each connection is judged on the address it goes to.
            guard = std::make_unique<platform::CurlAddressGuard>(platform::AddressGuard::publicOnly(), proxied);
            // A curl handle holds a single pre-request callback and the guard needs it, so
            // onConnected is chained behind the guard instead of being set directly.
            guard->chainPrereq(onConnected, &transfer);
            guard->install(curl);
        }
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        // Curl calls the progress callback only when progress is switched on, and without it an
        // abort would wait for the transfer to end.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

        curl_easy_perform(curl); // any error shows in what the callbacks saw
        if (guard && !guard->refused().isEmpty()) {
            result.Refused = guard->refused();
            break;
        }
        if (transfer.partReached)
            TSeekwellLog::Value("Response down size", transfer.bodyBytes);

        // Curl reports -1 when the server announces no length; Passed then fails for a minimum of
        // 0 or more.
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            result.ContentLength = length;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char *location = nullptr;
        // With automatic following off, curl still gives the address it would have gone to,
        // already made absolute. The text belongs to the handle, so it is copied into current
        // before this hop's handle is destroyed.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location && *location && scheme != QLatin1String("ftp")) {
            current = QUrl(QString::fromUtf8(location), QUrl::TolerantMode);
            // Forgets the length of the redirect page, so that it can't be taken for the file's if
            // the next hop fails.
            result.ContentLength = -1;
            continue;
        }
        // FTP reply codes have other meanings: a 550 stored here would be read by Passed as an
        // HTTP error.
        if (scheme != QLatin1String("ftp"))
            result.Status = int(status);
        break;
    }
    // What was seen before an abort doesn't count, so Passed rejects an aborted probe.
    if (FAborted)
        result.Answered = false;
    result.ElapsedMs = quint32(clock.elapsed());
    return result;
}

bool TMdrLinkProbe::Passed(const TMdrLinkProbeResult &Result, qint64 MinFileSize)
{
    // An error page is no song, however long it is.
    const bool httpError = Result.Status >= 400;
    // The length must exceed the minimum: with 1000, a file of 1000 bytes fails and one of 1001
    // passes. A 404 page of 5000 bytes fails on its status.
    return Result.Answered && Result.BytesReceived > 0 && !httpError && Result.ContentLength > MinFileSize;
}
