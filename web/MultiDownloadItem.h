#pragma once

#include "foundation/UltraObjects.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
class TUltraDownSliceItem;
class TUltraMultiDownloadHighSpeedUrl;
class TUltraMultiDownloadMan;
class TUltraMultiDownloadUrlItem;
class TUltraDownloadFileItem;

namespace platform {
class RandomAccessFile;
}

enum TUltraMultiDownloadState {
    mldsReady,
    mldsWaiting,
    mldsRequiring,
    mldsDownloading,
    mldsDownloadPause,
    mldsDownloadBreak,
    mldsDownloadDone,
    mldsDownloadFailed,
    mldsStopping,
    mldsUnused,
};

// The endings of a download's part file and of the state file beside it.
inline constexpr QLatin1String kDownloadExt(".swsdown");
inline constexpr QLatin1String kStateExt(".swsdncfg");

// One file downloaded from one or more links (mirrors of one file) at once:
// the links are probed for the size, the file is cut into slices, one
// connection per link in use writes its blocks at their offsets into
// "<final name>.swsdown", and "<final name>.swsdncfg" records what is done so
// a later run resumes. Runs on the GUI thread through its manager's window;
// ReadAt and ContiguousSize may be called from any thread.
//
// A job object is also the container of a manager's job list.
class TUltraMultiDownloadItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraMultiDownloadItem)

public:
    explicit TUltraMultiDownloadItem(TUltraComponent *owner = nullptr);
    ~TUltraMultiDownloadItem() override;

    static TUltraMultiDownloadItem *Find(quint64 id);
    quint64 Id() const { return FId; }

    TUltraMultiDownloadMan *Man = nullptr;
    TUltraMultiDownloadUrlItem &Urls() const { return *FUrls; }
    TUltraDownSliceItem &Slices() const { return *FSlices; }
    TUltraDownSliceItem &Gaps() const { return *FGaps; }

    TUltraMultiDownloadUrlItem *AddUrl(const QString &url);
    void ClearUrls();
    QString GetUrl(int index) const;
    int UrlCount() const;

    QString TargetPath() const;
    void SetTargetPath(const QString &value);
    QString Title;
    qint32 TargetFileSize = 0;
    TUltraMultiDownloadState DownloadState() const { return FDownloadState.load(); }
    bool IsDownloading() const;
    bool Paused() const { return false; }

    qint32 ConnectionCount = 0;
    qint32 NextLinkIndex = 0;
    int DownloadingUrlCount() const;
    float CurrentSpeed = 0;
    uint32_t SpeedTick = 0;
    qint32 SpeedInterval = 4000;
    qint32 SpeedBytes = 0;
    bool SpeedOn = false;
    qint32 ProbeBatchStart = 0;
    qint32 ProbeBatchSize = 0;
    uint32_t ProgressTick = 0;
    bool DownloadContinued = false;
    qint32 DownloadedSize = 0;
    float MaxDownSpeed = 0;
    QDateTime AddTime;
    bool Reloading = false;
    qint32 OptimizeInterval = 30000;
    uint32_t OptimizeTick = 0;
    bool FixedPartMode = false;
    qint32 PartSize = 153600;
    bool Closed = true;
    uint32_t OptimizeStartTick = 0;
    qint32 OptimizeStartSize = 0;
    qint32 OptimizeCount = 0;
    qint32 ElapsedTicks = 0;
    qint32 MaxOptimizeCount = 2;
    quint8 NameMode = 0;
    QString AltName;
    bool OptimizeDownloadUsed = false;
    // How often a running job records its progress in the state file, so a
    // killed process resumes close to where it stopped: every interval, and
    // after every StateSaveBytes written but at most once a min interval.
    qint32 StateSaveInterval = 2000;
    qint32 StateSaveBytes = 1024 * 1024;
    qint32 StateSaveMinInterval = 1000;
    // Between two attempts to write again after a write failed.
    qint32 WriteRetryInterval = 5000;
    // Why the job failed last (empty while it has not): for the log and the
    // user.
    QString LastError;
    // The job failed over its own file (writing or renaming it), which the
    // user must see to: another link would fail the same way.
    bool LastErrorIsLocal = false;
    // Called on the GUI thread after each block reached the data file.
    std::function<void(TUltraMultiDownloadItem *)> OnBlockWritten;

    void StartDownload();
    void StopDownload();
    QString GetFinalFileName() const;
    QString StateFileName() const;
    // False when the state file is missing, unreadable or not a sound
    // record; the job then keeps no slices from it.
    bool LoadStateFile();
    bool SaveStateFile();
    bool DeleteDownloadFiles(bool toRecycleBin);
    bool RenameDownloadedFile(const QString &newName);
    static bool DownloadingFileExists(const QString &name);
    // Reads the file being downloaded (or the finished file) at position.
    qint32 ReadAt(char *buffer, qint64 position, qint32 count);
    qint32 ContiguousSize() const;
    void RecomputeDownloadedSize();

    TUltraMultiDownloadItem *GetItem(int index) const { return ItemAs<TUltraMultiDownloadItem>(index); }
    TUltraMultiDownloadItem *AddItem();
    void CopyFrom(const TUltraMultiDownloadItem &source);
    void Assign(const TUltraComponent &source) override;

    // The job record, the whole content of the state file.
    void ReadJobRecord(TUltraStream &stream);
    void WriteJobRecord(TUltraStream &stream) const;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    // Steps that the manager's window runs (posted or sent by the job).
    void CheckCompletion(TUltraMultiDownloadUrlItem *link);
    void ConnectionFailed(TUltraMultiDownloadUrlItem *link);
    void DataArrived(TUltraMultiDownloadUrlItem *link);
    void HeaderProbed(TUltraMultiDownloadUrlItem *link);
    void RestartLinkOnClose(TUltraMultiDownloadUrlItem *link);
    void Pause();
    void CloseAll();
    void Reload();
    void Finish();
    void OptimizeCheck();
    void WriteLastBlock(TUltraMultiDownloadUrlItem *link);

    // Called by the links.
    void LinkProgress(TUltraMultiDownloadUrlItem *link);
    void LinkComplete(TUltraMultiDownloadUrlItem *link);
    void LinkErrorDue(TUltraMultiDownloadUrlItem *link);
    void LinkNotice(TUltraMultiDownloadUrlItem *link);

private:
    void SetState(TUltraMultiDownloadState state, bool notify = true);
    void Require();
    void ProbeLinks();
    void PlanAndStart();
    void BuildGaps();
    bool OpenDataFile();
    void CloseDataFile();
    void AssignSlices();
    void StartConnections();
    void RestartLink(TUltraMultiDownloadUrlItem *link);
    void PrepareConnection(TUltraMultiDownloadUrlItem *link);
    bool TakeGap(TUltraMultiDownloadUrlItem *link);
    // An active connection's range touches [start, start + length].
    bool RangeTaken(qint32 start, qint32 length) const;
    void SwitchSlowest(TUltraMultiDownloadUrlItem *link);
    // False when the block could not be written; error says why.
    bool WriteBlock(TUltraMultiDownloadUrlItem *link, const char *data, qint32 len, bool bookkeeping,
                    QString *error = nullptr);
    void WriteFailed(TUltraMultiDownloadUrlItem *link, const QString &error);
    void RetryBlockedWrites();
    void SettleRecordedRanges();
    bool DataFileHoldsSlices() const;
    void DiscardProgress();
    void Fail(const QString &reason, bool local = false);
    bool AllSlicesComplete() const;
    void SpeedOff();
    bool TakeSpareLink(TUltraMultiDownloadUrlItem *link);
    void DropLink(TUltraMultiDownloadUrlItem *link);
    void RemoveDroppedLinks();
    bool ValidSlices() const;
    void Post(int step, TUltraMultiDownloadUrlItem *link = nullptr) const;
    void Send(int step, TUltraMultiDownloadUrlItem *link = nullptr);
    void Notice(int notice, qintptr value) const;

    quint64 FId;
    std::unique_ptr<TUltraMultiDownloadUrlItem> FUrls;
    std::unique_ptr<TUltraDownSliceItem> FSlices;
    std::unique_ptr<TUltraDownSliceItem> FGaps;
    std::unique_ptr<TUltraMultiDownloadHighSpeedUrl> FFastLinks;
    std::unique_ptr<QTimer> FOptimizeTimer;
    std::unique_ptr<QTimer> FProgressTimer; // the notice a quiet spell would lose
    std::unique_ptr<QTimer> FWriteRetryTimer;
    std::unique_ptr<platform::RandomAccessFile> FDataFile;
    QString FTargetPath;
    std::atomic<TUltraMultiDownloadState> FDownloadState{mldsReady};
    int FDownloadingUrlCount = 0;
    uint32_t FStateSaveTick = 0;
    qint64 FBytesSinceSave = 0;
    int FWriteRetries = 0; // rounds of writing again since the last good write
    QString FWriteError;
    bool FProbing = false;
    bool FClosing = false;
    bool FChecking = false;
    // Guards the data file, the target path and the slices between the GUI
    // thread and a reader thread.
    mutable std::recursive_mutex FLock;
};
