#pragma once

#include "foundation/UltraObjects.h"
#include "library/ScanVolumes.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

enum TUltraScanFilterType { usftFile, usftPath };
enum TUltraScanIncludeFilterType { iftLimitFileSize = 1 };

// What a listing already knows of a found file.
struct TUltraScanFileFacts
{
    bool Regular = false;
    qint64 Size = 0;
};

// One filter of the chain: answers whether the file in Param matches.
class TUltraScanFilterItem : public TUltraComponent
{
public:
    explicit TUltraScanFilterItem(TUltraComponent *owner = nullptr) : TUltraComponent(owner) {}
    const char *ClassName() const override { return "TUltraScanFilterItem"; }

    // Bit N: TUltraScanFilterType N.
    unsigned FilterTypes = 0;
    bool Enabled = true;
    QString FilterResult;
    std::function<void(TUltraScanFilterItem *sender)> OnUpdateParam; // kept; never fired

    const QString &Param() const { return FParam; }
    // Clears the result and runs the filter. facts: what a listing already
    // knows of the file, so that the filter asks the file system nothing.
    void SetParam(const QString &param, const TUltraScanFileFacts *facts = nullptr);
    bool Matched() const { return FMatched; }
    bool NeedSkip() const { return FNeedSkip; }

protected:
    virtual bool CheckParam() { return false; }
    // The file of Param, as the listing or the file system tells it.
    TUltraScanFileFacts ParamFacts() const;
    bool FNeedSkip = false;

private:
    QString FParam;
    const TUltraScanFileFacts *FFacts = nullptr;
    bool FMatched = false;
};

// Files below MinSize bytes are skipped; CUE sheets never.
class TUltraScanFileSizeFilter : public TUltraScanFilterItem
{
public:
    explicit TUltraScanFileSizeFilter(TUltraComponent *owner = nullptr);
    const char *ClassName() const override { return "TUltraScanFileSizeFilter"; }

    qint32 MinSize = 102400;
    QStringList ExceptExts{QStringLiteral(".CUE")};

protected:
    bool CheckParam() override;
};

// The filter chain a found file goes through. Pictures and playlist files
// always pass.
class TUltraScanFilters : public TUltraComponent
{
public:
    explicit TUltraScanFilters(TUltraComponent *owner = nullptr);
    ~TUltraScanFilters() override;
    const char *ClassName() const override { return "TUltraScanFilters"; }

    TUltraScanFilterType FilterType = usftFile;
    unsigned IncludeFilterTypes() const { return FIncludeFilterTypes; }
    // Switches the size filter on or off; the chain stays as built.
    void SetIncludeFilterTypes(unsigned types);

    const QString &Param() const { return FParam; }
    // facts: see TUltraScanFilterItem::SetParam.
    void SetParam(const QString &param, const TUltraScanFileFacts *facts = nullptr);
    bool Matched() const { return FMatched; }
    bool NeedSkip() const { return FNeedSkip; }
    const QString &FilterResult() const { return FFilterResult; }
    TUltraScanFileSizeFilter *FileSizeFilter() const { return FFileSizeFilter; }

private:
    unsigned FIncludeFilterTypes = iftLimitFileSize;
    QString FParam;
    bool FMatched = false;
    bool FNeedSkip = false;
    QString FFilterResult;
    QList<TUltraScanFilterItem *> FItems; // owned through the component tree
    TUltraScanFileSizeFilter *FFileSizeFilter = nullptr;
};

enum TUltraScanOption { usoReportFiles = 1, usoPathList = 2, usoRecurse = 4 };

// The batches a walk has handed out and that are not handled yet; the walk
// sleeps until one is handled instead of looking again and again.
class TUltraScanBacklog
{
public:
    int Count() const { return FCount.load(); }
    void Taken() { ++FCount; }
    void Handled();
    // Waits up to ms for fewer than limit batches; true when there are.
    bool WaitBelow(int limit, int ms);
    // Ends a wait at once (a stop).
    void Wake();

private:
    std::atomic<int> FCount{0};
    std::mutex FLock;
    std::condition_variable FChanged;
};

// Files found by a walk, handed to the receiving window in report order.
// The walk waits while too many batches are outstanding; a batch counts as
// handled once the message that carries it is gone. Its files count as in
// flight from the moment the walk sends them until the receiver takes them
// (Arrived) or the batch goes.
struct TUltraScanBatch
{
    QStringList Files;
    // The size of each file as the walk saw it; empty when not known.
    QList<qint64> Sizes;
    std::shared_ptr<TUltraScanBacklog> Outstanding;
    std::shared_ptr<std::atomic<int>> InFlight;
    // The receiver has the files: they are no longer in flight.
    void Arrived();
    ~TUltraScanBatch();
};

// Walks the mounted volumes, or a list of folders, for media files and hands
// each accepted file to a window. A stopped walk records the folder it was
// in, and the next walk passes over everything before that folder.
//
// Scan runs on the calling thread (a worker's); Stop, PauseScan and
// ResumeScan may come from any thread.
class TUltraScanFrame : public TUltraComponent
{
public:
    explicit TUltraScanFrame(TUltraComponent *owner = nullptr);
    ~TUltraScanFrame() override;
    const char *ClassName() const override { return "TUltraScanFrame"; }

    // The message of found files: data is a std::shared_ptr<TUltraScanBatch>.
    static quint32 NotifyFindFileMessage();
    // Registered for folder notices; never sent.
    static quint32 NotifyPathMessage();

    unsigned Options = usoRecurse;
    // "*.MP3;*.FLAC;..."
    QString ScanExts;
    QStringList PathList;
    int NotifyMode() const { return FNotifyMode; }
    // Also empties BatchList.
    void SetNotifyMode(int mode);
    // The files reported in the folder the walk is in (whole paths), for
    // OnBatch.
    QStringList BatchList;
    QString CurrentFolder;
    QString CurrentFile;
    // The resume point: the folder the last stopped walk was in.
    QString LastPath;
    bool SkipLast = false;
    // Folders not walked, with all below them, and top folder names not
    // walked below a volume's root.
    QStringList ScanExcludePaths;
    QStringList ScanExcludeRootPaths;
    // The home folder, kept out of the drive walk when root exclusions are
    // set (the likely-folders pass has walked it).
    QString PersonalPath;
    TUltraScanFilters *Filters = nullptr;
    bool RemoteDiskScanned = false;
    bool RemovableDiskScanned = true;
    qint64 MinRemovableDiskSize = 10737418240LL;
    bool ScanAccelerated = false;
    // The window that receives found files (0: none).
    quint64 NotifyWnd = 0;
    // Found files per message, and how many messages may wait unhandled.
    int BatchSize = 64;
    int MaxOutstandingBatches = 4;
    // Files sent to the window that it has not taken yet: after the end of
    // a walk they are still found files that wait to be applied.
    int FilesInFlight() const { return FInFlight->load(); }
    TUltraVolumes Volumes;

    std::function<void(TUltraScanFrame *sender, const QString &folder)> OnFolder;
    std::function<void(TUltraScanFrame *sender)> OnEntry;
    std::function<void(TUltraScanFrame *sender, const QString &fileName)> OnFile;
    std::function<void(TUltraScanFrame *sender)> OnBatch;
    std::function<void(TUltraScanFrame *sender)> OnScanDone;

    // One pass, on this thread.
    void Scan();
    void Stop();
    // Stop, kept until Release: a Scan that starts meanwhile ends at once.
    // For an owner whose stop may come before its thread calls Scan.
    void Hold();
    void Release();
    bool IsScanning() const { return FRunning.load(); }
    void SetRunning(bool value) { FRunning.store(value); }
    bool Interrupted() const { return FInterrupted.load(); }
    // The walk halts at its next check until resumed or stopped.
    void PauseScan() { FPaused.store(true); }
    void ResumeScan() { FPaused.store(false); }
    bool Paused() const { return FPaused.load(); }

    // Whether the drive rules take a volume.
    bool VolumeAccepted(const TUltraVolume &volume) const;

    // The walk of one folder ("/" at its end).
    void WalkFolder(const QString &folder);

private:
    // False once the walk is to end (after a pause, if any).
    bool running();
    void pauseEntry();
    void walkDrives();
    bool excludedRoot(const QString &path) const;
    bool excluded(const QString &path) const;
    // A mount point met inside a walk: entered only by a folder walk, and
    // only when the drive rules take it.
    bool enterMount(const QString &path) const;
    void reportFile(const QString &fileName, qint64 size);
    void flushBatch();
    // One walk of the path list or of the drives.
    void walkOnce();
    // A folder of the path list walked earlier in this pass, or one below it.
    bool walkedBefore(const QString &path) const;

    int FNotifyMode = 0;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FInterrupted{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FHeld{false};
    bool FResumeRecorded = false;
    bool FDriveWalk = false;
    QStringList FWalkedRoots; // the path list entries this pass has walked
    QStringList FPending;
    QList<qint64> FPendingSizes;
    std::shared_ptr<TUltraScanBacklog> FOutstanding;
    std::shared_ptr<std::atomic<int>> FInFlight;
};
