/*
 * Fetches one range of a resource over HTTP or FTP, or probes just its size, through an
 * asynchronous transfer. Start and StartProbe pass through BeginRequest to StartHttp or StartFtp,
 * whose callbacks count bytes and post most HTTP outcomes to the item's own window, where handlers
 * change the state and raise the owner's events; the end of an FTP transfer is handled directly in
 * its callback. Each message carries the FSerial of its time, and handlers of results drop it once
 * that number has moved on. FState, FClosed and FClosePending decide whether a late callback still
 * counts. Stream methods save and load the position, so a later Start can resume.
 */
#include "web/DownloadFileItem.h"

#include "foundation/UltraStream.h"
#include "foundation/UltraWebProxy.h"
#include "foundation/UltraWebUtils.h"
#include "foundation/UltraXMLUtils.h"
#include "platform/AsyncTransfer.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "platform/Tick.h"

#include <QTimer>

#include <spdlog/spdlog.h>

#include <climits>

namespace {

// The ids are registered while the single instance in messages() is constructed, and are plain
// values to read after that.
struct Messages
{
    platform::MessageId downloadDone = platform::registerMessage(u"DownFileItem_NotifyDownloadDone");
    platform::MessageId closeHttp = platform::registerMessage(u"DownFileItem_CloseHttpSession");
    platform::MessageId closeFtp = platform::registerMessage(u"DownFileItem_CloseFtpSession");
    platform::MessageId docEnd = platform::registerMessage(u"DownFileItem_HttpDocEnd");
    platform::MessageId headerEnd = platform::registerMessage(u"DownFileItem_HttpHeaderEnd");
    platform::MessageId callClosed = platform::registerMessage(u"DownFileItem_CallClosedEvent");
    // A request that failed without a reply we could take.
    platform::MessageId requestFailed = platform::registerMessage(u"DownFileItem_RequestFailed");
    // A size probe whose HEAD was refused asks for one byte.
    platform::MessageId probeByRange = platform::registerMessage(u"DownFileItem_ProbeByRange");
};

const Messages &messages()
{
    static const Messages m;
    return m;
}

// Just a whole resource (200) and a part (206) count as success; other 2xx replies, such as 204,
// take the failure path.
bool isSuccessStatus(int status)
{
    return status == 200 || status == 206;
}

// libcurl's result for a URL it cannot even parse (a blank in form 0).
constexpr int kUrlMalformed = 3;

// The most body a size probe lets arrive: its one byte, and room for a
// server that counts differently.
constexpr qint64 kProbeBodyLimit = 16;

} // namespace

const QString TUltraDownloadFileItem::AnonymousFtpPassword = QStringLiteral("kavo@localhost");

// ---------------------------------------------------------------- options

TUltraDownloadFileItemOptions::TUltraDownloadFileItemOptions(TUltraComponent *owner)
    : TUltraItemObject(owner)
{
}

void TUltraDownloadFileItemOptions::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1) {
        MaxJobs = stream.ReadInteger();
        // The proxy record is read to move the stream past it and is then dropped, so loading a
        // state does not change the proxy in use.
        TUltraWebProxy scratch;
        scratch.LoadFromStream(stream);
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraDownloadFileItemOptions::SaveToStream(TUltraStream &stream) const
{
    // LoadFromStream depends on this order: the leading 1, MaxJobs, the proxy record, then the
    // base class. With another leading number it skips straight to the base class.
    stream.WriteInteger(1);
    stream.WriteInteger(MaxJobs);
    // The settings keep the password; a state file beside a download does not.
    TUltraWebProxy stored;
    TUltraWebProxySnapshot values = WebProxy().Snapshot();
    values.ProxyPassword.clear();
    stored.SetSnapshot(values);
    stored.SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

void TUltraDownloadFileItemOptions::Assign(const TUltraComponent &source)
{
    if (const auto *other = dynamic_cast<const TUltraDownloadFileItemOptions *>(&source))
        MaxJobs = other->MaxJobs;
}

// ---------------------------------------------------------------- FTP stream

qint64 TUltraDownFtpReceiveStream::Write(const char *data, qint64 size)
{
    FItem->FtpReceive(data, size);
    // Reports the full size even when Receive cuts the data at EndPos, so the caller does not see
    // a short write.
    return size;
}

// Moves nothing and just answers with a position. From the end, with StartPos 600 and EndPos 1000,
// an offset of 100 gives 900, and an offset of 500 gives 600, as the result does not fall below
// StartPos.
qint64 TUltraDownFtpReceiveStream::Seek(qint64 offset, Origin origin) const
{
    if (origin != soEnd)
        return offset;
    return std::max<qint64>(qint64(FItem->EndPos) - offset, FItem->StartPos);
}

// ---------------------------------------------------------------- connection

TUltraDownloadFileItem::TUltraDownloadFileItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FOptions(std::make_unique<TUltraDownloadFileItemOptions>())
{
    messages(); // registered at creation
}

TUltraDownloadFileItem::~TUltraDownloadFileItem()
{
    if (FRetryTimer)
        FRetryTimer->stop();
    // The transfer goes silently; messages posted to the window are dropped
    // with it.
    FTransfer.reset();
    FWindow.reset();
}

// The type is FTP when the scheme says so, or when no scheme is given and the host starts with
// "ftp."; the rest, https included, is handled as HTTP. An empty URL leaves the fields of the
// previous one in place.
void TUltraDownloadFileItem::SetUrl(const QString &value)
{
    FUrl = value;
    if (value.isEmpty())
        return;
    QString protocol, user, password, host, port, path;
    TUltraWebUtils::ParseUrl(value, protocol, user, password, host, port, path);
    const bool schemeGiven = value.contains(QLatin1String("://"));
    if (protocol.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0
        || (!schemeGiven && host.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive)))
        FProtocolType = ptFtp;
    else
        FProtocolType = ptHttp;
    const bool ftp = FProtocolType == ptFtp;
    UserName = user.isEmpty() && ftp ? QStringLiteral("anonymous") : user;
    Password = password.isEmpty() && ftp ? AnonymousFtpPassword : password;
    Port = port.isEmpty() && ftp ? QStringLiteral("21") : port;
    Host = host;
    UrlPath = path;
}

platform::AsyncTransfer &TUltraDownloadFileItem::Transfer()
{
    if (!FTransfer)
        FTransfer = std::make_unique<platform::AsyncTransfer>();
    return *FTransfer;
}

platform::MessageWindow &TUltraDownloadFileItem::Window()
{
    if (FWindow)
        return *FWindow;
    FWindow = std::make_unique<platform::MessageWindow>();
    const Messages &m = messages();
    // A message posted for an earlier request carries an older number and is ignored, so a late
    // result cannot change the state of the request that replaced it.
    auto serialOk = [this](const platform::Message &message) { return quint32(message.lParam) == FSerial; };
    FWindow->setHandler(m.headerEnd, [this, serialOk](const platform::Message &message) {
        if (serialOk(message))
            HandleHeaderEnd(int(message.wParam));
        return qintptr(0);
    });
    FWindow->setHandler(m.docEnd, [this, serialOk](const platform::Message &message) {
        if (serialOk(message))
            HandleDocEnd(int(message.wParam));
        return qintptr(0);
    });
    FWindow->setHandler(m.downloadDone, [this, serialOk](const platform::Message &message) {
        if (serialOk(message))
            HandleDownloadDone();
        return qintptr(0);
    });
    FWindow->setHandler(m.requestFailed, [this, serialOk](const platform::Message &message) {
        if (serialOk(message))
            ReportRequestFailed();
        return qintptr(0);
    });
    FWindow->setHandler(m.probeByRange, [this, serialOk](const platform::Message &message) {
        // The probe may have been closed between the post and this point, in which case no second
        // request is made.
        if (serialOk(message) && FProbeMode && !FClosed) {
            FProbeByRange = true;
            StartHttp();
        }
        return qintptr(0);
    });
    // Closing does not look at the serial; HandleCloseSession goes by FClosePending, which a new
    // request clears.
    auto closeSession = [this](const platform::Message &) {
        HandleCloseSession();
        return qintptr(0);
    };
    FWindow->setHandler(m.closeHttp, closeSession);
    FWindow->setHandler(m.closeFtp, closeSession);
    FWindow->setHandler(m.callClosed, [this](const platform::Message &) {
        if (OnClosed)
            OnClosed(this);
        return qintptr(0);
    });
    return *FWindow;
}

// The message is stamped with the serial at the time of the call, so code that raises FSerial must
// do so before posting what belongs to the new number.
void TUltraDownloadFileItem::Post(quint32 message, qintptr wParam)
{
    platform::Message m;
    m.id = message;
    m.wParam = wParam;
    m.lParam = qintptr(FSerial);
    Window().post(std::move(m));
}

void TUltraDownloadFileItem::Notify(const QString &text)
{
    spdlog::info("http info: {}", text.toStdString());
    if (OnNotifyMsg)
        OnNotifyMsg(this, text);
}

bool TUltraDownloadFileItem::IsActive() const
{
    return FState == dfsRequire || FState == dfsDownloading || FState == dfsUrlConverting;
}

// This is the average since the request began, not the speed of the moment: 500000 bytes in 2000
// ms give 250000 a second. Before the first byte, or within the first tick, the last value is
// returned.
float TUltraDownloadFileItem::DownloadSpeed()
{
    if (RunBytes <= 0)
        return FDownloadSpeed;
    // The unsigned 32-bit difference stays right when the tick counter wraps round once.
    const uint32_t elapsed = platform::tickCount() - FStartTick;
    if (elapsed != 0)
        FDownloadSpeed = float(RunBytes) / (float(elapsed) / 1000.0f);
    return FDownloadSpeed;
}

// The same URL can be written in three ways: as it stands, escaped and then converted, or as
// escaped UTF-8 bytes. The retry code steps through them, since servers differ in the form they
// accept.
QByteArray TUltraDownloadFileItem::RequestUrl() const
{
    switch (FUrlForm) {
    case 1:
        return platform::toAnsi(TUltraXMLUtils::EscapeDoubleByteChars(TUltraXMLUtils::EscapeUrlChars(FUrl)));
    case 2:
        return TUltraXMLUtils::EscapeDoubleByteBytes(TUltraXMLUtils::EscapeUrlChars(FUrl).toUtf8());
    default:
        return platform::toAnsi(FUrl);
    }
}

// Start by itself keeps the URL form and the retry count, because retries go through it; a fresh
// attempt by the owner needs both reset.
void TUltraDownloadFileItem::Restart()
{
    FUrlForm = 0;
    FRetryCount = 0;
    Start();
}

void TUltraDownloadFileItem::RestartProbe()
{
    FRetryCount = 0;
    StartProbe();
}

void TUltraDownloadFileItem::Start()
{
    BeginRequest(false);
}

void TUltraDownloadFileItem::StartProbe()
{
    BeginRequest(true);
}

void TUltraDownloadFileItem::BeginRequest(bool probe)
{
    // A close still under way is superseded: its end must not stop this
    // request.
    FClosePending = false;
    FState = dfsReady;
    FClosed = false;
    FProbeMode = probe;
    FProbeByRange = false;
    FStartTick = platform::tickCount();
    // Just the bytes of this run are cleared. DownloadBytes stays, and the request continues at
    // StartPos + DownloadBytes.
    RunBytes = 0;
    if (probe) {
        // A probe fetches no range: a new client carries nothing over.
        FTransfer.reset();
    } else {
        // A probe stays at dfsReady, for which IsActive is false, so Close on a running probe
        // takes its direct route.
        FState = dfsRequire;
        FRequestErrorCode = 0;
        FRequestSuccessed = false;
    }
    if (FProtocolType == ptFtp)
        StartFtp();
    else
        StartHttp();
}

void TUltraDownloadFileItem::StartHttp()
{
    // From here on, messages still queued from the previous request are out of date.
    ++FSerial;
    FFailReason = dfrNone;
    FHeadStatus = 0;
    FHeadContentLength = -1;
    FHeaderLines.clear();
    FErrorReported = false;
    FPastEndPosted = false;
    FRangesRefused = false;

    platform::TransferRequest request;
    request.proxy = WebProxy().ClientProxy();
    if (FProbeMode) {
        // The size costs no body when asked with HEAD, one byte when a server
        // refuses HEAD.
        if (FProbeByRange)
            request.range = "0-0";
        else
            request.headOnly = true;
    } else {
        // With StartPos 1000, 500 bytes done and EndPos 2000 the range is "1500-2000"; without an
        // EndPos it is "1500-". An HTTP range includes its last byte while Receive stops before
        // EndPos, so one surplus byte may arrive and is cut off there.
        const qint64 first = qint64(StartPos) + DownloadBytes;
        if (first > 0 || EndPos > 0)
            request.range = QByteArray::number(first) + '-' + (EndPos > 0 ? QByteArray::number(EndPos) : QByteArray());
        else
            request.range = "0-";
    }
    request.url = RequestUrl();
    QString referer = Referer;
    // Without a Referer of its own, the request uses what ExtractUrlPath makes of the URL, less
    // one trailing slash.
    if (referer.isEmpty()) {
        referer = TUltraWebUtils::ExtractUrlPath(FUrl);
        if (referer.endsWith(u'/'))
            referer.chop(1);
    }
    request.referer = platform::toAnsi(referer);
    request.cookie = platform::toAnsi(Cookie);
    request.noCache = true;
    request.userAgent = platform::toAnsi(UserAgent);
    request.connectTimeoutMs = ConnectTimeoutMs;
    request.stallTimeoutMs = StallTimeoutMs;

    platform::AsyncTransfer &transfer = Transfer();
    // Fixed by value when the request is made, because DownloadBytes grows as data arrives and the
    // reply has to be compared with the position asked for.
    const qint64 asked = FProbeMode ? 0 : qint64(StartPos) + DownloadBytes;
    transfer.onHeaderLine = [this](const QByteArray &line) {
        if (!line.isEmpty())
            FHeaderLines.append(line);
    };
    transfer.onRedirect = [this](const QByteArray &location) {
        // Headers of the redirecting reply are dropped, so HandleHeaderEnd passes on just those of
        // the final one.
        FHeaderLines.clear();
        Notify(QStringLiteral("LocationChange: %1").arg(platform::redactUrl(QString::fromUtf8(location))));
    };
    transfer.onHead = [this, asked](const platform::TransferHead &head) {
        if (FProbeMode)
            return OnProbeHead(head);
        if (isSuccessStatus(head.status)) {
            // Each download asks for a range, so a 200 means that the server sent the whole
            // resource instead. Its first byte is 0: that suits a request from 0, while one from
            // 1500 is refused below.
            FRangesRefused = head.status == 200;
            // Bytes are written where they were asked for: a reply that
            // starts elsewhere (a server that ignores the range) is refused.
            const qint64 first = head.status == 206 ? head.rangeFirst : 0;
            if (first != asked) {
                FFailReason = dfrRangeRefused;
                Post(messages().requestFailed);
                return false;
            }
            // The size of the whole resource, not of this part. A negative value means that the
            // server did not tell, and the comparison is skipped.
            const qint64 total = head.status == 206 ? head.rangeTotal : head.contentLength;
            if (ExpectedResourceSize > 0 && total >= 0 && total != ExpectedResourceSize) {
                FFailReason = dfrSizeMismatch;
                Post(messages().requestFailed);
                return false;
            }
        }
        return OnHttpHead(head);
    };
    // The body of an error reply, such as a 404 page, is neither counted nor handed on, as it is
    // not part of the file.
    transfer.onData = [this](const char *data, qint64 size) {
        // A probe's byte is not the owner's.
        if (isSuccessStatus(FHeadStatus) && !FProbeMode)
            Receive(data, size, false);
        return !FPastEndPosted;
    };
    transfer.onDone = [this](const platform::TransferResult &result) { OnHttpDone(result); };
    // The failure is posted, so the owner's error event comes after Start has returned and not
    // from inside it.
    if (!transfer.start(request)) {
        FFailReason = dfrRequest;
        Post(messages().requestFailed);
    }
}

bool TUltraDownloadFileItem::OnProbeHead(const platform::TransferHead &head)
{
    const bool ok = isSuccessStatus(head.status);
    if (!FProbeByRange && !ok) {
        // HEAD refused: one byte of a GET tells the size instead.
        Post(messages().probeByRange);
        return false;
    }
    // A part's Content-Range, else the reply's length; a reply without
    // either tells no size (its stream is read to its end).
    qint64 size = head.status == 206 ? head.rangeTotal : head.contentLength;
    if (!ok || size <= 0)
        size = -1;
    // A one-byte part of a 5000-byte file has length 1 and total 5000. The copy carries 5000 as
    // its length, so the code that follows can treat a probe like an ordinary reply.
    platform::TransferHead answer = head;
    answer.contentLength = size;
    if (!OnHttpHead(answer))
        return false;
    // A HEAD ends without a body, and a part of one byte ends at once: the
    // connection is kept for the next request. A whole file is never read.
    return !FProbeByRange || (head.status == 206 && head.contentLength >= 0 && head.contentLength <= kProbeBodyLimit);
}

bool TUltraDownloadFileItem::OnHttpHead(const platform::TransferHead &head)
{
    FHeadStatus = head.status;
    FHeadContentLength = head.contentLength;
    // The tags of an error reply do not describe the resource, so the values from the last good
    // reply are kept.
    if (isSuccessStatus(head.status)) {
        ETag = head.etag;
        LastModified = head.lastModified;
    }
    if (FHeadContentLength > INT_MAX) {
        // Sizes are 32-bit in every record of the engine.
        FFailReason = dfrSizeMismatch;
        Post(messages().requestFailed);
        return false;
    }
    if (isSuccessStatus(head.status))
        Notify(QStringLiteral("DocBegin"));
    Post(messages().headerEnd, head.status);
    return true;
}

void TUltraDownloadFileItem::HandleHeaderEnd(int status)
{
    spdlog::info("HTTP header end, status code: {}", status);
    // The end of a short request may have been handled first.
    if (FState == dfsDownloadFailed || FState == dfsDownloadComplete)
        return;
    if (isSuccessStatus(status)) {
        // A probe is done with its head, as an FTP size request is.
        FState = FProbeMode ? dfsDownloadComplete : dfsDownloading;
        for (const QByteArray &line : std::as_const(FHeaderLines))
            Notify(platform::fromAnsi(line));
        // The cast cannot overflow, as OnHttpHead refuses lengths above INT_MAX. An unknown length
        // becomes 0, and a DownloadSize already set is kept.
        FileSize = FHeadContentLength < 0 ? 0 : qint32(FHeadContentLength);
        if (DownloadSize <= 0)
            DownloadSize = FileSize;
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        return;
    }
    // A 302 is neither a success nor a failure here: the state stays and no retry is started.
    if (status == 302)
        return;
    // Each refusal moves on to the next URL form; starting from form 0 the retries use 1, 2 and
    // then 0 again. The state does not change while the timer runs, so the item still counts as
    // active during the pause.
    if (FRetryCount < RetryLimit) {
        ++FRetryCount;
        FUrlForm = (FUrlForm + 1) % 3;
        if (!FRetryTimer) {
            FRetryTimer = std::make_unique<QTimer>();
            FRetryTimer->setSingleShot(true);
            QObject::connect(FRetryTimer.get(), &QTimer::timeout, FRetryTimer.get(), [this] { HandleRetry(); });
        }
        FRetryTimer->start(RetryIntervalSeconds * 1000);
        return;
    }
    FState = dfsDownloadFailed;
    FFailReason = dfrRequest;
    if (OnHeaderEnd)
        OnHeaderEnd(this);
    ReportError();
}

void TUltraDownloadFileItem::HandleRetry()
{
    spdlog::info("Last download is failed. Retry download url: {}", platform::redactUrl(FUrl).toStdString());
    if (FRetryTimer)
        FRetryTimer->stop();
    // The refused transfer may still be running, and it has to end before the same object starts
    // again. Start is used, not Restart, so the retry count and the URL form live on.
    if (FTransfer)
        FTransfer->abort();
    if (FProbeMode)
        StartProbe();
    else
        Start();
}

// Decides what the end of a transfer means: another URL form, a retry already arranged by the
// header handling, completion or failure.
void TUltraDownloadFileItem::OnHttpDone(const platform::TransferResult &result)
{
    try {
        const bool gotReply = result.status > 0;
        // A URL the library cannot parse in this written form: the next
        // form is tried at once, as no server has seen it.
        if (!gotReply && result.code == kUrlMalformed && FMalformedForms < 2) {
            // Two further forms are tried, which makes three with the first. These attempts do not
            // use up FRetryCount.
            ++FMalformedForms;
            FUrlForm = (FUrlForm + 1) % 3;
            if (FProbeMode)
                StartProbe();
            else
                Start();
            return;
        }
        FMalformedForms = 0;
        // An error status is retried by the header handling.
        if (gotReply && !isSuccessStatus(result.status) && result.status != 302 && FRetryCount < RetryLimit)
            return;
        if (FClosed)
            return;
        if (!result.ok) {
            FRequestSuccessed = false;
            FRequestErrorCode = quint16(result.code);
            Notify(QStringLiteral("RequestError: %1, %2").arg(result.error).arg(result.code));
        } else {
            FRequestSuccessed = true;
            FRequestErrorCode = 0;
            Notify(QStringLiteral("RequestOk"));
        }
        if (FRequestSuccessed && isSuccessStatus(result.status)) {
            // Completion goes through the window, so OnDownloadComplete is not raised from inside
            // the transfer's own callback.
            Post(messages().docEnd, result.status);
            return;
        }
        // Reached by a transfer that failed, by an error status once the retries are used up, and
        // by a 302 that was the final answer.
        FState = dfsDownloadFailed;
        FFailReason = dfrRequest;
        ReportError();
    } catch (...) {
    }
}

void TUltraDownloadFileItem::ReportError()
{
    // One report per request: the header and the end of one failed request
    // both come here.
    if (FErrorReported)
        return;
    FErrorReported = true;
    if (OnDownloadError)
        OnDownloadError(this);
}

// Reports a reply at the wrong position, a resource of the wrong size, or a request that could not
// be started. No retry follows from here; a close in the meantime makes the report pointless.
void TUltraDownloadFileItem::ReportRequestFailed()
{
    if (FClosed || FClosePending)
        return;
    if (FTransfer)
        FTransfer->abort();
    FState = dfsDownloadFailed;
    FDownloadSpeed = 0;
    Notify(FFailReason == dfrRangeRefused  ? QStringLiteral("RequestError: the reply does not start at the range asked for")
           : FFailReason == dfrSizeMismatch ? QStringLiteral("RequestError: the resource has another size")
                                            : QStringLiteral("RequestError: the request could not be made"));
    ReportError();
}

void TUltraDownloadFileItem::HandleDocEnd(int status)
{
    if (FProbeMode) {
        // Its head said everything.
        FDownloadSpeed = 0;
        FClosed = true;
        return;
    }
    // After Close the state is dfsDownloadBreak or dfsReady, and an end that arrives then must not
    // be announced as a complete download.
    if (FState != dfsDownloadBreak && FState != dfsReady && isSuccessStatus(status)) {
        FState = dfsDownloadComplete;
        FDownloadSpeed = 0;
        FClosed = true;
        if (OnDownloadComplete)
            OnDownloadComplete(this);
        return;
    }
    FDownloadSpeed = 0;
    FClosed = true;
}

// Counts incoming bytes and cuts them at EndPos, which is exclusive. With StartPos 1000, EndPos
// 2000 and 900 bytes done, a chunk of 300 would reach 2200, so just 100 are passed on. A further
// chunk then finds no room and posts downloadDone, once per request.
void TUltraDownloadFileItem::Receive(const char *data, qint64 size, bool onlyWhileActive)
{
    qint64 len = size;
    bool pastEnd = false;
    // An EndPos of 0, or one not above StartPos, sets no limit, and data is taken until the
    // transfer ends.
    if (EndPos > 0 && EndPos > StartPos && qint64(StartPos) + DownloadBytes + len >= EndPos) {
        len = qint64(EndPos) - StartPos - DownloadBytes;
        if (len < 0) {
            len = 0;
            pastEnd = true;
        }
    }
    if (len > 0) {
        DownloadBytes += qint32(len);
        RunBytes += qint32(len);
        LastData = data;
        LastDataLength = qint32(len);
        if (OnDownloadProgress)
            OnDownloadProgress(this);
        // The pointer refers to the caller's buffer and is valid just during OnDownloadProgress;
        // an owner that wants the bytes later must copy them there.
        LastData = nullptr;
        return;
    }
    if (len == 0 && size > 0 && EndPos > 0 && qint64(StartPos) + DownloadBytes >= EndPos)
        pastEnd = true;
    // A message is used because completing the range calls Close, which aborts the very transfer
    // whose callback is running here.
    if (pastEnd && !FPastEndPosted && (!onlyWhileActive || IsActive())) {
        FPastEndPosted = true;
        Post(messages().downloadDone);
    }
}

void TUltraDownloadFileItem::FtpReceive(const char *data, qint64 size)
{
    Receive(data, size, true);
}

void TUltraDownloadFileItem::HandleDownloadDone()
{
    // Close comes first, as it sets the state to dfsDownloadBreak or dfsReady and would overwrite
    // dfsDownloadComplete. Its posted message arrives later, moves the state to dfsReady and leads
    // to OnClosed.
    Close();
    FState = dfsDownloadComplete;
    if (OnDownloadComplete)
        OnDownloadComplete(this);
}

// An active transfer is aborted and the close is finished by a posted message; otherwise it is
// finished at once. Either way OnClosed follows through the window, not from within this call.
void TUltraDownloadFileItem::Close()
{
    if (FRetryTimer)
        FRetryTimer->stop();
    ++FSerial; // what the aborted request had posted is void
    if (FTransfer && IsActive()) {
        FState = dfsDownloadBreak;
        FClosePending = true;
        FTransfer->abort();
        Post(FProtocolType == ptFtp ? messages().closeFtp : messages().closeHttp);
        return;
    }
    if (FTransfer)
        FTransfer->abort();
    FState = dfsReady;
    FClosed = true;
    FClosePending = false;
    Post(messages().callClosed);
}

void TUltraDownloadFileItem::HandleCloseSession()
{
    // BeginRequest clears the flag, so a close overtaken by a new start ends here without touching
    // the new request's state.
    if (!FClosePending)
        return;
    FState = dfsReady;
    FClosed = true;
    FClosePending = false;
    Post(messages().callClosed);
}

// ---------------------------------------------------------------- FTP

void TUltraDownloadFileItem::StartFtp()
{
    // Voids queued messages as in StartHttp. FTP failures are not retried by this class, so the
    // retry count and the URL form play no part.
    ++FSerial;
    FFailReason = dfrNone;
    FErrorReported = false;
    FPastEndPosted = false;
    if (!FFtpStream)
        FFtpStream = std::make_unique<TUltraDownFtpReceiveStream>(this);

    platform::TransferRequest request;
    request.proxy = WebProxy().ClientProxy();
    QString path = UrlPath;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    request.url = "ftp://" + platform::toAnsi(Host) + (Port.isEmpty() ? QByteArray() : ':' + platform::toAnsi(Port))
                  + platform::toAnsi(path);
    request.userName = platform::toAnsi(UserName);
    request.password = platform::toAnsi(Password);
    request.ftpActive = true;
    request.sizeOnly = FProbeMode;
    // The request carries a start but no end, so a part with an EndPos is ended by Receive and not
    // by the server.
    request.resumeFrom = FProbeMode ? 0 : qint64(StartPos) + DownloadBytes;
    request.connectTimeoutMs = ConnectTimeoutMs;
    request.stallTimeoutMs = StallTimeoutMs;

    platform::AsyncTransfer &transfer = Transfer();
    transfer.onHeaderLine = [this](const QByteArray &line) { Notify(platform::fromAnsi(line)); };
    // The transfer object is reused, so a redirect callback left from an HTTP request has to be
    // removed.
    transfer.onRedirect = nullptr;
    transfer.onHead = [this](const platform::TransferHead &head) { return OnFtpHead(head); };
    transfer.onData = [this](const char *data, qint64 size) {
        FFtpStream->Write(data, size);
        return !FPastEndPosted;
    };
    transfer.onDone = [this](const platform::TransferResult &result) { OnFtpDone(result); };
    if (!transfer.start(request)) {
        FFailReason = dfrRequest;
        Post(messages().requestFailed);
    }
}

bool TUltraDownloadFileItem::OnFtpHead(const platform::TransferHead &head)
{
    const qint64 resumed = qint64(StartPos) + DownloadBytes;
    // The length is what remains after the resume point: 1500 bytes resumed and 3500 to come match
    // an expected 5000. A length of zero or less counts as unknown and passes.
    if (ExpectedResourceSize > 0 && head.contentLength > 0 && resumed + head.contentLength != ExpectedResourceSize) {
        FFailReason = dfrSizeMismatch;
        Post(messages().requestFailed);
        return false;
    }
    // A probe, or an item being closed, is not active and keeps its state.
    if (IsActive())
        FState = dfsDownloading;
    return true;
}

void TUltraDownloadFileItem::OnFtpDone(const platform::TransferResult &result)
{
    try {
        if (FClosed)
            return;
        if (!result.ok) {
            Notify(QStringLiteral("Error = %1 (%2)").arg(result.status).arg(result.error));
            FState = dfsDownloadFailed;
            FFailReason = dfrRequest;
            ReportError();
            return;
        }
        if (FProbeMode) {
            FState = dfsDownloadComplete;
            const qint64 size = result.contentLength;
            // A size that is unknown or does not fit in 32 bits is recorded as 0.
            FileSize = size < 0 || size > INT_MAX ? 0 : qint32(size);
            if (DownloadSize <= 0)
                DownloadSize = FileSize;
            FDownloadSpeed = 0;
            if (OnHeaderEnd)
                OnHeaderEnd(this);
            return;
        }
        // A transfer that ends after Close has set the break or ready state is not reported as
        // complete.
        if (FState != dfsDownloadBreak && FState != dfsReady) {
            FState = dfsDownloadComplete;
            FDownloadSpeed = 0;
            if (OnDownloadComplete)
                OnDownloadComplete(this);
            return;
        }
        FDownloadSpeed = 0;
    } catch (...) {
    }
}

// ---------------------------------------------------------------- records

void TUltraDownloadFileItem::LoadFromStream(TUltraStream &stream)
{
    // The fields are read in exactly the order SaveToStream writes them, so the two must change
    // together. With another leading number they are left unread and keep their present values.
    if (stream.ReadInteger() == 1) {
        UserName = stream.ReadString();
        Password = stream.ReadString();
        Port = stream.ReadString();
        Host = stream.ReadString();
        UrlPath = stream.ReadString();
        FUrl = stream.ReadString();
        SourceUrl = stream.ReadString();
        ReservedFlag = stream.ReadBoolean();
        TargetDir = stream.ReadString();
        TargetFileName = stream.ReadString();
        ReservedCounter1 = stream.ReadInteger();
        DownloadBytes = stream.ReadInteger();
        ReservedCounter2 = stream.ReadInteger();
        StartPos = stream.ReadInteger();
        EndPos = stream.ReadInteger();
        DownloadSize = stream.ReadInteger();
        FOptions->LoadFromStream(stream);
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraDownloadFileItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    // These seven strings stand in the order LoadFromStream expects, from the user name to
    // SourceUrl.
    for (const QString *text : {&UserName, &Password, &Port, &Host, &UrlPath, &FUrl, &SourceUrl})
        stream.WriteString(*text);
    stream.WriteBoolean(ReservedFlag);
    stream.WriteString(TargetDir);
    stream.WriteString(TargetFileName);
    stream.WriteInteger(ReservedCounter1);
    stream.WriteInteger(DownloadBytes);
    stream.WriteInteger(ReservedCounter2);
    stream.WriteInteger(StartPos);
    stream.WriteInteger(EndPos);
    stream.WriteInteger(DownloadSize);
    FOptions->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

// A source of another type is ignored. The state, the callbacks and a running transfer are not
// copied, so the copy has to be started by itself.
void TUltraDownloadFileItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TUltraDownloadFileItem *>(&source);
    if (!other)
        return;
    UserName = other->UserName;
    Password = other->Password;
    Port = other->Port;
    Host = other->Host;
    UrlPath = other->UrlPath;
    // Also sets the protocol type. For a URL that is not empty it derives user, password, host,
    // port and path again, replacing the five values copied above.
    SetUrl(other->FUrl);
    SourceUrl = other->SourceUrl;
    ReservedFlag = other->ReservedFlag;
    TargetDir = other->TargetDir;
    TargetFileName = other->TargetFileName;
    ReservedCounter1 = other->ReservedCounter1;
    ReservedCounter2 = other->ReservedCounter2;
    Counter3 = other->Counter3;
    Counter4 = other->Counter4;
    DownloadBytes = other->DownloadBytes;
    StartPos = other->StartPos;
    EndPos = other->EndPos;
    FileSize = other->FileSize;
    DownloadSize = other->DownloadSize;
    FOptions->Assign(*other->FOptions);
}

ULTRA_REGISTER_CLASS(TUltraDownloadFileItem)
