#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TUltraDownloadFileItem;
class TUltraMultiDownloadItem;

// One link of a download job with the connection that fetches from it, and
// (as a job's Urls) the container of them. Queued notices name a link by
// its Id, which is never reused, and find it again with Find.
class TUltraMultiDownloadUrlItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraMultiDownloadUrlItem)

public:
    explicit TUltraMultiDownloadUrlItem(TUltraComponent *owner = nullptr);
    ~TUltraMultiDownloadUrlItem() override;

    static TUltraMultiDownloadUrlItem *Find(quint64 id);
    quint64 Id() const { return FId; }

    TUltraMultiDownloadItem *Job = nullptr;
    QString Url() const { return FUrl; }
    void SetUrl(const QString &value);
    TUltraDownloadFileItem &DownloadEngine() const { return *FDownloadEngine; }
    TUltraMultiDownloadUrlItem *Link(int index) const { return ItemAs<TUltraMultiDownloadUrlItem>(index); }

    qint32 TargetWritePos = 0;
    bool UrlReplaced = false;
    float ReplaceAverageSpeed = 0;
    QString NotifyMsg;
    qint32 RetryCount = 0;
    uint32_t RunTick = 0;
    uint32_t ErrorTick = 0;
    bool DirectDone = false;
    bool Closed = false;
    // The link's URL was refused for good (another file, no ranges).
    bool Dropped = false;
    // Its connection stopped because a block could not be written; the job
    // restarts it when it tries writing again.
    bool WriteBlocked = false;
    // Bytes its connection wrote since the job last recorded its progress.
    qint32 UnsavedBytes = 0;
    // Called once, when the connection next reports closed.
    std::function<void(TUltraMultiDownloadUrlItem *)> ClosedHandler;

    // Bytes per second of the current run.
    float DownloadTotalSpeed();
    void SetDownloadTotalSpeed(float value) { FDownloadTotalSpeed = value; }
    float StoredTotalSpeed() const { return FDownloadTotalSpeed; }

    void StartErrorTimer();
    void StopErrorTimer();

    // Reading version 1 sets Url as stored and reads the connection's record.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    void OnErrorTimer();

    quint64 FId;
    QString FUrl;
    float FDownloadTotalSpeed = 0;
    std::unique_ptr<TUltraDownloadFileItem> FDownloadEngine;
    std::unique_ptr<QTimer> FErrorTimer;
};
