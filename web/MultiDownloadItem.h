#pragma once

#include "foundation/UltraObjects.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QTimer;
class TUltraDownloadAgreement;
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
// a later run resumes. Links must agree on the file's bytes before those are
// trusted (TUltraDownloadAgreement): a link outside the majority is dropped
// and its bytes fetched again, and a job whose links cannot agree fails. A
// link that tells no size is downloaded on one connection to the end of its
// stream. Runs on the GUI thread through its manager's window; ReadAt,
// ContiguousSize and TrustedSize may be called from any thread.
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
    // True while the job can still bring bytes: it downloads, or a reload
    // runs, which passes through the states of a stopped job. Safe from
    // any thread.
    bool MayBringMore() const;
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
    // killed process fetches little twice: once bytes are StateSaveInterval
    // ms old or one connection wrote StateSaveBytes since the last record,
    // but never twice within StateSaveMinInterval ms.
    qint32 StateSaveInterval = 500;
    qint32 StateSaveBytes = 256 * 1024;
    qint32 StateSaveMinInterval = 200;
    // How long a link that told no size waits for another to tell one
    // before it is downloaded to the end of its stream.
    qint32 UnsizedWait = 2000;
    // Between two attempts to compare links when one gave no answer.
    qint32 CompareRetryInterval = 5000;
    // Between two attempts to write again after a write failed.
    qint32 WriteRetryInterval = 5000;
    // Why the job failed last (empty while it has not): for the log and the
    // user.
    QString LastError;
    // The job failed over its own file (writing or renaming it), which the
    // user must see to: another link would fail the same way.
    bool LastErrorIsLocal = false;
    // Called on the GUI thread when bytes may have become readable: a block
    // reached the data file, or a check made bytes trusted.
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
    // Reads the file being downloaded (or the finished file) at position:
    // the bytes read, 0 past the file's end, -1 when the file cannot be
    // opened or read. Reads only what is on disk; it never waits.
    qint32 ReadAt(char *buffer, qint64 position, qint32 count);
    qint32 ContiguousSize() const;
    // The bytes from the start without a hole that the links agree on: what
    // may be played.
    qint32 TrustedSize() const;
    // The size is not known: one link is read to the end of its stream.
    bool Streaming() const { return FStreaming; }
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
    // A comparison of links got its answers.
    void SettleComparison();

    // Called by the links.
    void LinkProgress(TUltraMultiDownloadUrlItem *link);
    void LinkComplete(TUltraMultiDownloadUrlItem *link);
    void LinkErrorDue(TUltraMultiDownloadUrlItem *link);
    void LinkNotice(TUltraMultiDownloadUrlItem *link);
    // The reply head of a range request.
    void LinkHeader(TUltraMultiDownloadUrlItem *link);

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
    // The range of an active connection, or of one that closes to start
    // again, touches [start, start + length].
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
    QString NextSpareUrl();
    bool TakeSpareLink(TUltraMultiDownloadUrlItem *link);
    // Gives a link whose URL was dropped the URL of a spare link, else of a
    // trusted link in use; false when there is none.
    bool ReplaceDroppedUrl(TUltraMultiDownloadUrlItem *link);
    void DropLink(TUltraMultiDownloadUrlItem *link);
    void RemoveDroppedLinks();
    bool ValidSlices() const;
    void SaveStateIfDue(TUltraMultiDownloadUrlItem *link, qint32 bytes);
    QList<std::pair<qint64, qint64>> DoneRanges() const;
    // Agreement of the links.
    void CompareIfDue(bool shortWindows);
    void AskForWindow(int source, qint64 start, qint32 length);
    // Its server sends the whole file whatever range is asked: it may
    // serve the file's head, never a range in it.
    void NoRanges(const QString &url);
    void EndComparison();
    void DropSources(const QList<int> &sources);
    void Discard(qint64 start, qint64 end);
    QString Disagreement(qint64 start, qint32 length, const QList<QList<int>> &sides) const;
    void FinishIfComplete();
    void AssignIdleConnections();
    // A link that told no size.
    void Unsized(TUltraMultiDownloadUrlItem *link);
    void StartStream(TUltraMultiDownloadUrlItem *link);
    void StreamEnded(TUltraMultiDownloadUrlItem *link);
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
    std::unique_ptr<QTimer> FStateSaveTimer; // a record held back by the min interval
    std::unique_ptr<QTimer> FCompareTimer;   // a comparison asked again
    std::unique_ptr<QTimer> FUnsizedTimer;   // the wait for a link that tells the size
    std::unique_ptr<QTimer> FSwitchTimer;    // an idle link looks for a slow one again
    quint64 FSwitchLink = 0;
    std::unique_ptr<TUltraDownloadAgreement> FAgreement;
    struct TSample;
    std::vector<std::unique_ptr<TSample>> FSamples;
    int FCompareRetries = 0;
    bool FStreaming = false;
    QSet<QString> FWholeOnly;
    quint64 FUnsizedLink = 0;
    std::unique_ptr<platform::RandomAccessFile> FDataFile;
    QString FTargetPath;
    std::atomic<TUltraMultiDownloadState> FDownloadState{mldsReady};
    // Odd while a reload runs; it moves on at its start and its end.
    std::atomic<quint32> FReloads{0};
    int FDownloadingUrlCount = 0;
    uint32_t FStateSaveTick = 0;
    uint32_t FUnsavedSince = 0;
    bool FUnsaved = false;
    int FWriteRetries = 0; // rounds of writing again since the last good write
    QString FWriteError;
    bool FProbing = false;
    bool FClosing = false;
    bool FChecking = false;
    // Guards the data file, the target path and the slices between the GUI
    // thread and a reader thread.
    mutable std::recursive_mutex FLock;
};
