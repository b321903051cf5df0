#pragma once

#include "foundation/UltraObjects.h"
#include "web/MultiDownloadItem.h"

#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TUltraDownloadFileItemOptions;

namespace platform {
class MessageWindow;
}

// The download engine's hub: a list of jobs, how many run at once, how many
// links each may use and how often a link is retried; the speed timer; and
// the hidden window through which every job step and every notice of a job
// runs, on the GUI thread. Notices carry job and link ids, never pointers,
// and are dropped when the job or link is gone by the time they arrive.
class TUltraMultiDownloadMan : public TUltraItemObject
{
    ULTRA_CLASS(TUltraMultiDownloadMan)

public:
    // Steps of a job that run as messages of the window.
    enum Step {
        stepCheckCompletion = 1,
        stepConnectionFailed = 2,
        stepDataArrived = 3,
        stepHeaderProbed = 4,
        stepRestartLinkOnClose = 7,
        stepPause = 8,
        stepCloseAll = 10,
        stepReload = 11,
        stepFinish = 12,
        stepOptimizeCheck = 13,
        stepWriteLastBlock = 14,
        stepServeRead = 15,
        // A comparison of the job's links got answers.
        stepAgreement = 16,
    };
    // Notices of a job (the module messages 0 .. 12).
    enum Notice {
        noticeStateChanged = 0,
        noticeComplete = 1,
        noticeFailed = 2,
        noticeSpeed = 3,
        noticeProgress = 4,
        noticeLookForSlowLink = 5,
        noticeSlowLinkReplaced = 6,
        noticeConnectionFinished = 7,
        noticeSizeKnown = 8,
        noticeNoSlowLink = 9,
        noticeConnectionMessage = 10,
    };

    using TUltraMultiDownloadItemEvent = std::function<void(TUltraMultiDownloadMan *, TUltraMultiDownloadItem *)>;
    using TUltraMultiDownloadItemStateChangedEvent =
        std::function<void(TUltraMultiDownloadMan *, TUltraMultiDownloadItem *, TUltraMultiDownloadState)>;
    using TUltraMultiDownloadItemProgressEvent =
        std::function<void(TUltraMultiDownloadMan *, TUltraMultiDownloadItem *, qint32)>;
    // Reads or writes the owner's data of a job at the stream's position;
    // must consume exactly what it wrote. Sender is null when loading.
    using TUltraLoadStreamEvent = std::function<void(TUltraComponent *sender, TUltraStream &, TUltraMultiDownloadItem *)>;

    explicit TUltraMultiDownloadMan(TUltraComponent *owner = nullptr);
    ~TUltraMultiDownloadMan() override;

    TUltraMultiDownloadItem &RootJob() const { return *FRootJob; }
    int JobCount() const;
    TUltraMultiDownloadItem *Job(int index) const;
    TUltraMultiDownloadItem *AddItem();
    void DeleteItem(TUltraMultiDownloadItem *job);
    int IndexOf(const TUltraMultiDownloadItem *job) const;
    void StopAll();
    int ActiveCount() const;
    bool IsFull() const;
    void StartWaiting();
    void UpdateSpeedTimer();
    void StopSpeedTimer();
    bool SpeedTimerActive() const;
    // One tick of the speed timer.
    void SpeedTimerTick();
    int FindJobByFinalName(const QString &name, const TUltraMultiDownloadItem *except) const;

    static QString UniqueName(const QString &path);
    static QString AddDownloadExt(const QString &path);
    static void DeleteTempFiles(const QString &name);

    int MaxDownloadJobCount() const { return FMaxDownloadJobCount; }
    void SetMaxDownloadJobCount(int value);
    qint32 MaxDownloadThreadCount = 30;
    qint32 MaxRetryCount = 3;
    TUltraDownloadFileItemOptions &Options() const { return *FOptions; }
    int MessageCount() const { return FMessageCount; }

    TUltraMultiDownloadItemStateChangedEvent OnItemDownloadStateChanged;
    TUltraMultiDownloadItemEvent OnItemDownloadComplete;
    TUltraMultiDownloadItemEvent OnItemDownloadFailed;
    TUltraMultiDownloadItemProgressEvent OnItemDownloadProgress;
    TUltraMultiDownloadItemEvent OnItemDownloadNotifySpeed;
    TUltraLoadStreamEvent OnLoadUserData;
    TUltraLoadStreamEvent OnSaveUserData;

    // Job side.
    void PostStep(Step step, quint64 jobId, quint64 linkId);
    void SendStep(Step step, quint64 jobId, quint64 linkId);
    void PostNotice(Notice notice, quint64 jobId, qintptr value);
    void SendNotice(Notice notice, quint64 jobId, qintptr value);

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    platform::MessageWindow &Window();
    void RunStep(Step step, quint64 jobId, quint64 linkId);
    void FireNotice(Notice notice, quint64 jobId, qintptr value);

    std::unique_ptr<TUltraMultiDownloadItem> FRootJob;
    std::unique_ptr<TUltraDownloadFileItemOptions> FOptions;
    std::unique_ptr<QTimer> FSpeedTimer;
    std::unique_ptr<platform::MessageWindow> FWindow;
    int FMaxDownloadJobCount = 5;
    int FMessageCount = 0;
};
