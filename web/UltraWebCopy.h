#pragma once

#include "foundation/UltraObjects.h"
#include "platform/AddressGuard.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class TUltraThread;

enum TUltraWebCopyProtocol { wpHttp, wpFtp, wpFile, wpFtpUpload, wpHttpUpload };
enum TUltraWebCopyHTTPCommand { hcPost, hcPut };

// One copy job. For downloads URL is the source (an http or https address, a
// path on the FTP server, or a file path); for an FTP upload it is the local
// file, for an HTTP upload the target address.
class TUltraWebCopyItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraWebCopyItem)

public:
    explicit TUltraWebCopyItem(TUltraComponent *owner = nullptr);

    QString URL;
    QString TargetDir;
    QString TargetFilename; // empty: the last part of URL
    TUltraWebCopyProtocol Protocol = wpHttp;
    TUltraWebCopyHTTPCommand HTTPCommand = hcPost;
    QString FTPHost; // the FTP server; for a file copy, a folder the source lies under
    QString FTPUserID;
    QString FTPPassword; // never logged
    int FTPPort = 21;
    bool Active = true;
    bool CopyNewerOnly = false;
    QDateTime FileDate; // invalid: the zero date
    QIODevice *TargetStream = nullptr; // not owned; HTTP downloads go here instead of a file

    // Results of the last run.
    bool Copied = false;
    bool NotNewer = false;
    QDateTime SourceDate;

    // TargetFilename, or the text after the last "/" or "\" of URL.
    QString TargetName() const;
    // TargetDir and the name joined by one "/".
    QString TargetPath() const;
    // Folder and Name joined by one "/" ("\" read as "/"); Name alone
    // without a folder.
    static QString JoinPath(const QString &Folder, const QString &Name);
};

class TUltraWebCopyItems : public TUltraItemObject
{
    ULTRA_CLASS(TUltraWebCopyItems)

public:
    using TUltraItemObject::TUltraItemObject;

    TUltraWebCopyItem *AddItem();
    TUltraWebCopyItem *GetItem(int Index) const; // nullptr when out of range
    int ActiveCount() const;
};

// Captions and labels of the progress dialog.
struct TUltraWebCopyTexts
{
    QString DlgCaption, DlgDwnload, DlgUpload, DlgCopying, DlgCompleted;
    QString DlgFileLabel, DlgProgressLabel, DlgRateLabel, DlgTimeLabel;
    QString DlgFromServerLabel, DlgToServerLabel, DlgFileOfLabel;
    QString DlgCancel, DlgOpenFile, DlgOpenFolder, DlgClose;

    // The active language's texts: those of the translation file under
    // "langWebCopy", else the built-in English or Chinese ones.
    static TUltraWebCopyTexts FromLanguage();
};

// What the progress dialog shows at one moment.
struct TUltraWebCopyDialogState
{
    QString Caption;
    QString FileLine, ProgressLine, RateLine, TimeLine;
    int Percent = 0;
    bool Finished = false;   // the run has ended: the cancel button reads "Close"
    bool OpenEnabled = false; // the open buttons may be used
    QString TargetPath;       // what they open
};

struct TUltraWebCopyDialogSetup
{
    TUltraWebCopyTexts Texts;
    bool AlwaysOnTop = false;
    bool ShowTime = true;
    bool ShowOpenFile = false;
    bool ShowOpenFolder = false;
    int Left = 0, Top = 0; // 0 keeps the default place
    // Called in the dialog's thread when the user cancels while copying;
    // safe after the copier is gone.
    std::function<void()> OnCancel;
};

// The dialog as the copier sees it. The copier calls it from the thread
// that runs the copy; an implementation takes the states to its own thread.
class TUltraWebCopyDialogView
{
public:
    virtual ~TUltraWebCopyDialogView() = default;
    virtual void Update(const TUltraWebCopyDialogState &State) = 0;
    // The run ended without open buttons: the dialog goes away.
    virtual void Close() = 0;
};

using TUltraWebCopyDialogFactory =
    std::function<std::unique_ptr<TUltraWebCopyDialogView>(const TUltraWebCopyDialogSetup &Setup)>;
// Installed by the program (the widget library's InstallWebCopyDialog);
// without a factory ShowDialog shows nothing.
void SetWebCopyDialogFactory(TUltraWebCopyDialogFactory Factory);

// Copies a list of files from web addresses, FTP servers or paths to files or
// a stream, or uploads files to FTP or HTTP servers, over libcurl (http,
// https and ftp only, TLS verified). Each step is reported through the events,
// which fire in the thread that runs the copy.
class TUltraWebCopy : public TUltraComponent
{
public:
    explicit TUltraWebCopy(TUltraComponent *owner = nullptr);
    ~TUltraWebCopy() override;

    TUltraWebCopyItems &Items() { return FItems; }

    // Runs every active item in the calling thread.
    void Execute();
    // Stops an earlier worker, then runs the items on a worker thread.
    void ExecuteThreaded();
    // The running copy stops before its next block.
    void Cancel() { FCancelled = true; }
    // Cancels and waits for a worker thread, then frees it.
    void StopCopyThread();
    bool CopyCompleted() const { return FCopyCompleted; }

    bool ShowDialog = false;
    bool AlwaysOnTop = false;
    bool ShowTime = true;
    bool ShowCompletion = false;
    bool ShowOpenFile = false;
    bool ShowOpenFolder = false;
    bool FTPPassive = false;
    // Taken from the program's proxy setting at each run ("host:port"); the
    // credentials go to the proxy only, never into an address or a log.
    QString Proxy, ProxyUserID, ProxyPassword;
    // What the downloads may reach, redirects included; inactive (anywhere)
    // unless the caller sets it.
    platform::AddressGuard AddressGuard;
    int DownFormLeft = 0, DownFormTop = 0;
    TUltraWebCopyTexts Texts;

    using TNotifyEvent = std::function<void(TUltraWebCopy *Sender)>;
    using TFileEvent = std::function<void(TUltraWebCopy *Sender, int FileIndex)>;
    std::function<void(TUltraWebCopy *Sender, int FileIndex)> OnFileStart, OnFileDone;
    TNotifyEvent OnCopyDone;
    std::function<void(TUltraWebCopy *Sender, int FileNumber, qint64 Size, qint64 Position)> OnCopyProgress;
    std::function<void(TUltraWebCopy *Sender, const QString &URL)> OnURLNotFound;
    std::function<void(TUltraWebCopy *Sender, int FileIndex, bool &Accept, const QDateTime &SourceDate)>
        OnFileDateCheck;
    std::function<void(TUltraWebCopy *Sender, const QString &Name, const QDateTime &SourceDate,
                       const QDateTime &LocalDate)>
        OnNoNewFileFound;
    std::function<void(TUltraWebCopy *Sender, const QString &FileName, bool &Allow)> OnCopyOverWrite;
    std::function<void(TUltraWebCopy *Sender, int ErrorCode)> OnError;
    std::function<void(TUltraWebCopy *Sender, int ErrorCode, const QString &Text)> OnErrorInfo;
    TNotifyEvent OnConnectError;
    TNotifyEvent OnCopyCancel;

    // The texts of the dialog lines.
    static QString FormatSize(qint64 Bytes);
    static QString FormatRate(qint64 Bytes, qint64 ElapsedMs);
    // Empty while nothing is known of the total or nothing was copied yet.
    static QString FormatRemainingTime(qint64 ElapsedMs, qint64 Size, qint64 Done);

private:
    friend class TUltraWebCopyRun;
    void Run();

    TUltraWebCopyItems FItems;
    TUltraThread *FThread = nullptr;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FCopyCompleted{false};
};
