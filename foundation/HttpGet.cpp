/*
 * Fetches a URL and hands back its body, written to a stream or decoded to text. Both ways go
 * through PrepareHttpGet, which adds the referer, the proxy and the calling thread's cancel flag
 * and cutter. A THttpCancelScope sets those two for the requests prepared on its thread while it
 * lives. A failed fetch is logged at debug level and reaches the caller only as false or an empty
 * string.
 */
#include "foundation/HttpGet.h"

#include "foundation/UltraWebProxy.h"
#include "foundation/UltraWebUtils.h"
#include "platform/CodePage.h"

#include <QIODevice>

#include <spdlog/spdlog.h>

#include <atomic>

namespace {

// Shared by all threads, unlike the cancel pointers below.
std::atomic<THttpRefererKind> refererKind{THttpRefererKind::hrkUrlFolder};

thread_local const std::atomic<bool> *cancelFlag = nullptr;
thread_local platform::HttpCutter *cancelCutter = nullptr;

constexpr char userAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

platform::HttpFetchResult fetch(const QString &url, int timeout)
{
    platform::HttpFetchResult result = platform::fetchUrl(PrepareHttpGet(url, timeout));
    if (!result.ok)
        spdlog::debug("HTTP GET {} failed: {}", platform::redactUrl(url).toStdString(),
                      result.error.toStdString());
    return result;
}

bool declaresUtf8(const QByteArray &contentType, const QByteArray &body)
{
    // Quotes and spaces go first, so that charset = "UTF-8" is matched as charset=utf-8.
    const auto mentionsUtf8 = [](QByteArray text) {
        text = text.toLower();
        text.replace('"', "").replace('\'', "").replace(' ', "");
        return text.contains("charset=utf-8") || text.contains("charset=utf8");
    };
    if (mentionsUtf8(contentType))
        return true;
    // Another charset in the header settles it, whatever the body says.
    if (contentType.toLower().contains("charset="))
        return false;
    // With no charset in the header, a byte order mark or a declaration in the first 2048 bytes,
    // such as an HTML meta tag, decides.
    return body.startsWith("\xEF\xBB\xBF") || mentionsUtf8(body.left(2048));
}

} // namespace

THttpCancelScope::THttpCancelScope(const std::atomic<bool> *Flag, platform::HttpCutter *Cutter)
    : FPrevious(cancelFlag)
    , FPreviousCutter(cancelCutter)
{
    // The destructor puts the previous pair back, so scopes may nest but must end in reverse order
    // on the same thread.
    cancelFlag = Flag;
    cancelCutter = Cutter;
}

THttpCancelScope::~THttpCancelScope()
{
    cancelFlag = FPrevious;
    cancelCutter = FPreviousCutter;
}

const std::atomic<bool> *THttpCancelScope::Current()
{
    return cancelFlag;
}

void SetHttpRefererKind(THttpRefererKind Kind)
{
    refererKind = Kind;
}

platform::HttpFetchRequest PrepareHttpGet(const QString &Url, int Timeout)
{
    platform::HttpFetchRequest request;
    request.url = Url;
    // Connecting and reading each get the full Timeout, so a call may last longer than that.
    request.connectTimeoutMs = Timeout;
    request.readTimeoutMs = Timeout;
    request.followRedirects = true;
    request.userAgent = userAgent;
    request.cancel = cancelFlag;
    request.cutter = cancelCutter;
    QString referer;
    if (refererKind == THttpRefererKind::hrkUrlRoot) {
        referer = TUltraWebUtils::UrlRoot(Url);
    } else {
        referer = TUltraWebUtils::ExtractUrlPath(Url);
        referer.chop(1);
    }
    request.referer = referer.toUtf8();
    request.proxy = WebProxy().ClientProxy();
    return request;
}

bool HttpGetToStream(const QString &Url, QIODevice *Stream, int Timeout)
{
    if (Url.isEmpty() || !Stream)
        return false;
    const platform::HttpFetchResult result = fetch(Url, Timeout);
    // An empty body counts as failure here, while HttpGetText returns empty text for both.
    if (!result.ok || result.body.isEmpty())
        return false;
    // After a short write, the part already taken stays in the stream.
    if (Stream->write(result.body) != result.body.size()) {
        spdlog::debug("HTTP GET {}: the stream took not the whole body",
                      platform::redactUrl(Url).toStdString());
        return false;
    }
    // Rewinds to position 0 so the caller can read at once; sequential devices cannot seek.
    if (!Stream->isSequential())
        Stream->seek(0);
    return true;
}

QString DecodeHttpText(const QByteArray &Body, const QByteArray &ContentType)
{
    if (declaresUtf8(ContentType, Body)) {
        QString text = QString::fromUtf8(Body);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return platform::fromAnsi(Body);
}

QString HttpGetText(const QString &Url, int Timeout)
{
    if (Url.isEmpty())
        return {};
    const platform::HttpFetchResult result = fetch(Url, Timeout);
    if (!result.ok)
        return {};
    return DecodeHttpText(result.body, result.contentType);
}
