#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;
class QTemporaryDir;

namespace platform {
class AsyncTransfer;
}

// What an upgrade-information file says. It is an ini file:
// [Upgrade] Version (a.b.c.d), Message, FileCount, and per file n from 1
// File<n> (its address), Size<n> (bytes) and Sha256_<n> (hex).
struct TUltraUpgradeInfo
{
    struct TFile
    {
        QString Url;
        qint64 Size = -1;  // -1: not given
        QByteArray Sha256; // raw digest; empty when not given
        // The last part of the address's path, percent-decoded: the name the
        // download carries. Not to be trusted as a path.
        QString CarriedName() const;
    };
    QString Version;
    QString Message;
    QList<TFile> Files;

    // False when the text has no [Upgrade] Version.
    bool Parse(const QString &iniFileName);
    QStringList Urls() const;
};

// Compares dotted version numbers part by part as numbers; missing parts
// count as 0. Negative, zero or positive like strcmp.
int CompareUpgradeVersions(const QString &a, const QString &b);

// Looks for an upgrade in the background: it fetches the information file,
// compares its version with VersionNumber, asks its owner through
// OnBeginUpgrade and, when allowed, downloads the listed files into a
// folder of its own. A file is handed over only when its size and SHA-256
// are those the information file gives; when any file fails none is handed
// over. Transfers run on the event loop of the thread that starts them and
// every event comes there; an event may start the next check.
class TUltraAutoUpgrader : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TUltraAutoUpgrader *sender)>;

    static constexpr qint64 MaxInfoFileBytes = 64 * 1024;
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
    // All files of one upgrade together: a list that asks for more is not
    // fetched at all.
    static constexpr qint64 MaxTotalBytes = 64 * 1024 * 1024;

    explicit TUltraAutoUpgrader(QObject *parent = nullptr);
    ~TUltraAutoUpgrader() override;

    QString InfoFileURL;
    // The version the information file is compared with; empty: any.
    QString VersionNumber;
    // Where the downloads are kept until they are handed over.
    QString WorkFolder;
    int ConnectTimeoutMs = 30000;
    int StallTimeoutMs = 60000;

    // Starts fetching the information file; false when busy or it cannot
    // start (then OnHostUnreachable has been told).
    bool CheckUpdate();
    bool Busy() const { return FState != sIdle; }
    // Stops at once: nothing is handed over and no event follows.
    void Abort();
    const TUltraUpgradeInfo &Info() const { return FInfo; }

    // A newer version: message, whether to download the files (false by
    // default), and the files' addresses.
    std::function<void(TUltraAutoUpgrader *sender, const QString &message, bool &canUpgrade, const QStringList &files)>
        OnBeginUpgrade;
    // A verified download: where it is now and the name it carries. The
    // file is removed after the event.
    std::function<void(TUltraAutoUpgrader *sender, const QString &fileName, const QString &carriedName)> OnFileDone;
    std::function<void(TUltraAutoUpgrader *sender, qint64 done, qint64 total)> OnProgress;
    // Every listed file was handed over.
    TNotifyEvent OnEndUpgrade;
    TNotifyEvent OnNoUpdateAvailable;
    // No information file, or one that cannot be read.
    TNotifyEvent OnNoInfoFile;
    TNotifyEvent OnHostUnreachable;
    // A download failed or was not what the information file says.
    TNotifyEvent OnUpgradeFailed;

private:
    enum TState { sIdle, sInfo, sFiles };

    bool StartTransfer(const QString &url, qint64 limit);
    bool Refuse(int status);
    void TransferEnded(bool ok, int status);
    void InfoDone(bool ok, int status);
    void StartNextFile();
    void FileDone(bool ok, int status);
    bool VerifyFile(const TUltraUpgradeInfo::TFile &file, const QString &path) const;
    void HandOver();
    void Finish(const TNotifyEvent &event);
    void Reset();

    TState FState = sIdle;
    std::unique_ptr<platform::AsyncTransfer> FTransfer;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<QFile> FOut;
    qint64 FReceived = 0;
    qint64 FLimit = 0;
    quint64 FGeneration = 0;
    qint64 FDoneBytes = 0;
    qint64 FTotalBytes = 0;
    int FFileIndex = -1;
    QStringList FDownloaded;
    TUltraUpgradeInfo FInfo;
};
