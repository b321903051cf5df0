#pragma once

#include "foundation/UltraObjects.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TUltraDownloadFileItem;

namespace platform {
class AsyncTransfer;
class MessageWindow;
struct TransferHead;
struct TransferResult;
} // namespace platform

enum TUltraDownloadFileItemState {
    dfsReady,
    dfsRequire,
    dfsDownloading,
    dfsDownloadComplete,
    dfsDownloadBreak,
    dfsDownloadFailed,
    dfsUrlConverting,
    dfsUrlConvertComplete,
    dfsUrlConvertFailed,
};

enum TUltraDownProtocolType { ptHttp, ptFtp };

// Why the last request failed, beyond what the state says.
enum TUltraDownloadFailReason {
    dfrNone,
    dfrRequest,      // no reply, a broken body, an error status
    dfrRangeRefused, // the reply does not begin at the byte asked for
    dfrSizeMismatch, // the resource is not the size the owner expects
};

// Options a job copies into each connection before it starts.
class TUltraDownloadFileItemOptions : public TUltraItemObject
{
    ULTRA_CLASS(TUltraDownloadFileItemOptions)

public:
    explicit TUltraDownloadFileItemOptions(TUltraComponent *owner = nullptr);

    qint32 MaxJobs = 5;

    // The process-wide proxy goes with the record, without its password:
    // it is carried, never applied.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
    void Assign(const TUltraComponent &source) override;
};

// Where an FTP download's bytes go: straight to the connection.
class TUltraDownFtpReceiveStream
{
public:
    explicit TUltraDownFtpReceiveStream(TUltraDownloadFileItem *item) : FItem(item) {}
    qint64 Write(const char *data, qint64 size);
    qint64 Read(char *, qint64) { return 0; }
    enum Origin { soBeginning, soCurrent, soEnd };
    qint64 Seek(qint64 offset, Origin origin) const;

private:
    TUltraDownloadFileItem *FItem;
};

// One connection of the download engine: fetches one byte range of one URL
// over HTTP(S) or FTP and hands each block to its owner; it never writes a
// file. Runs on its creating thread's event loop; state changes that follow
// a transfer event are posted to a hidden window of its own, so they never
// run inside the transfer's callbacks.
class TUltraDownloadFileItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraDownloadFileItem)

public:
    using TNotifyEvent = std::function<void(TUltraDownloadFileItem *sender)>;
    using TNotifyMsgEvent = std::function<void(TUltraDownloadFileItem *sender, const QString &text)>;

    explicit TUltraDownloadFileItem(TUltraComponent *owner = nullptr);
    ~TUltraDownloadFileItem() override;

    QString Url() const { return FUrl; }
    void SetUrl(const QString &value);

    void Start();
    void Restart();
    void StartProbe();
    void RestartProbe();
    // OnClosed always follows, later, through the hidden window, unless a
    // start comes first: the new request supersedes the close.
    void Close();
    bool IsActive() const;

    float DownloadSpeed();
    void SetDownloadSpeed(float value) { FDownloadSpeed = value; }

    TUltraDownloadFileItemState State() const { return FState; }
    TUltraDownProtocolType ProtocolType() const { return FProtocolType; }
    bool Closed() const { return FClosed; }
    bool ProbeMode() const { return FProbeMode; }
    // The last reply to a range request was the whole file (200): its
    // server ignores ranges.
    bool RangesRefused() const { return FRangesRefused; }
    TUltraDownloadFailReason FailReason() const { return FFailReason; }
    quint16 RequestErrorCode() const { return FRequestErrorCode; }
    bool RequestSuccessed() const { return FRequestSuccessed; }
    int RetryCount() const { return FRetryCount; }
    int UrlForm() const { return FUrlForm; }
    TUltraDownloadFileItemOptions &Options() { return *FOptions; }
    // The URL text of the next request in the current form.
    QByteArray RequestUrl() const;

    QString SourceUrl;
    bool ReservedFlag = false;
    QString TargetDir;
    QString TargetFileName;
    qint32 ReservedCounter1 = 0;
    qint32 DownloadBytes = 0;
    qint32 ReservedCounter2 = 0;
    qint32 Counter3 = 0;
    qint32 Counter4 = 0;
    const char *LastData = nullptr;
    qint32 LastDataLength = 0;
    qint32 FileSize = 0;
    qint32 EndPos = 0;
    QString UserName, Password, Port, Host, UrlPath;
    qint32 DownloadSize = 0;
    qint32 StartPos = 0;
    qint32 RunBytes = 0;
    QString Referer;
    QString Cookie;
    QString UserAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    int RetryLimit = 12;
    int RetryIntervalSeconds = 5;
    // Size of the whole resource the owner downloads; a reply for a resource
    // of another size is refused before any of its bytes is taken. 0: any.
    qint64 ExpectedResourceSize = 0;
    // Longest wait for the connection and for the next byte.
    int ConnectTimeoutMs = 30000;
    int StallTimeoutMs = 60000;
    // The validators of the last reply that was taken; empty when the server
    // gave none.
    QByteArray ETag;
    QByteArray LastModified;

    TNotifyEvent OnDownloadComplete;
    TNotifyEvent OnDownloadError;
    TNotifyEvent OnDownloadProgress;
    TNotifyEvent OnHeaderEnd;
    TNotifyMsgEvent OnNotifyMsg;
    TNotifyEvent OnClosed;

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
    void Assign(const TUltraComponent &source) override;

    // The FTP receive stream's way in.
    void FtpReceive(const char *data, qint64 size);

    // Placeholder address sent as the anonymous FTP password.
    static const QString AnonymousFtpPassword;

private:
    friend class TUltraDownFtpReceiveStream;

    void BeginRequest(bool probe);
    void Receive(const char *data, qint64 size, bool onlyWhileActive);
    void StartHttp();
    void StartFtp();
    platform::AsyncTransfer &Transfer();
    platform::MessageWindow &Window();
    void Post(quint32 message, qintptr wParam = 0);
    void Notify(const QString &text);
    void ReportError();
    void ReportRequestFailed();

    bool OnProbeHead(const platform::TransferHead &head);
    bool OnHttpHead(const platform::TransferHead &head);
    void OnHttpDone(const platform::TransferResult &result);
    bool OnFtpHead(const platform::TransferHead &head);
    void OnFtpDone(const platform::TransferResult &result);

    void HandleHeaderEnd(int status);
    void HandleDocEnd(int status);
    void HandleDownloadDone();
    void HandleCloseSession();
    void HandleRetry();

    QString FUrl;
    TUltraDownloadFileItemState FState = dfsReady;
    TUltraDownProtocolType FProtocolType = ptHttp;
    float FDownloadSpeed = 0;
    quint16 FRequestErrorCode = 0;
    bool FRequestSuccessed = false;
    uint32_t FStartTick = 0;
    bool FClosed = true;
    bool FClosePending = false;
    bool FProbeMode = false;
    bool FProbeByRange = false; // the probe's second ask, after HEAD was refused
    int FRetryCount = 0;
    int FUrlForm = 0;
    int FMalformedForms = 0;
    TUltraDownloadFailReason FFailReason = dfrNone;

    // The request under way: posted notices of an older one are dropped.
    quint32 FSerial = 0;
    int FHeadStatus = 0;
    qint64 FHeadContentLength = -1;
    QList<QByteArray> FHeaderLines;
    bool FErrorReported = false;
    bool FRangesRefused = false;
    bool FPastEndPosted = false;

    std::unique_ptr<TUltraDownloadFileItemOptions> FOptions;
    std::unique_ptr<platform::AsyncTransfer> FTransfer;
    std::unique_ptr<platform::MessageWindow> FWindow;
    std::unique_ptr<QTimer> FRetryTimer;
    std::unique_ptr<TUltraDownFtpReceiveStream> FFtpStream;
};
