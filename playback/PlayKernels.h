#pragma once

#include "platform/audio/AudioPlayer.h"
#include "playback/UserStreamFeed.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace media {

class TMdrPlayCore;

using TMdrPlayNotifyEvent = std::function<void(QObject *Sender)>;

// A playback kernel: plays one stream at a time through the audio player and
// reports to its play core, whose only caller it is. Lives on the GUI thread;
// its 100 ms timer reports progress and finds the end of the song. Pausing,
// resuming, stopping, closing, volume, pan and position work on the stream
// alike for every kernel; a kernel says how its stream is made and started.
class TMdrPlayKernelObject : public QObject
{
    Q_OBJECT
public:
    explicit TMdrPlayKernelObject(QObject *owner = nullptr);
    ~TMdrPlayKernelObject() override;

    TMdrPlayCore *Core() const { return FCore; }
    void SetCore(TMdrPlayCore *core) { FCore = core; }
    QString FileName() const { return FFileName; }
    bool Playing() const { return FPlaying; }
    bool Opened() const { return FOpened; }
    bool CachePlaySupported() const { return FCachePlaySupported; }
    int VolumeMax() const { return FVolumeMax; }
    int VolumeMin() const { return FVolumeMin; }
    int PanMax() const { return FPanMax; }
    int PanMin() const { return FPanMin; }
    int64_t LastGoodPosition() const { return FLastGoodPosition; }
    platform::audio::StreamHandle Stream() const { return FStream; }
    bool HasStream() const { return FStream != 0; }

    virtual void TimerTick();
    virtual void SetFileName(const QString &name);
    virtual int GetVolume();
    virtual void SetVolume(int value);
    virtual int GetPan();
    virtual void SetPan(int value);
    virtual int64_t GetLength();
    virtual void SetPosition(int64_t milliseconds);
    virtual int64_t GetPosition();
    virtual void DoOpened();
    virtual void CheckProgress();
    virtual void DoPlayComplete();
    virtual void DoSongPlaying();
    virtual void SetUserValue(int value);
    virtual void SetUserFlag(bool value);
    virtual void DoClosed();
    virtual void DoAfterPlay();
    virtual void DoStatusText(const QString &text);
    virtual void DoPlayFailed();
    virtual bool Open();
    virtual void Close();
    virtual void ReservedHook1();
    virtual void ReservedHook2();
    virtual void Pause();
    virtual void Resume();
    virtual void Play();
    virtual void Stop();
    virtual void SetCacheFile(const QString &fileName);

    // The stop notice, run by Stop; the play core connects its OnPlayStop.
    TMdrPlayNotifyEvent OnStop;
    TMdrPlayNotifyEvent OnOpened;
    TMdrPlayNotifyEvent OnClosed;
    std::function<void(QObject *Sender, const QString &Text)> OnStatusText;

protected:
    // Shared by both kernels: the channel's length and position in
    // milliseconds (a failed reading asks the play core to reopen), seeking,
    // and starting the stream.
    int64_t StreamMilliseconds(bool position);
    void StreamSetPosition(int64_t milliseconds);
    void StreamStart();
    bool FileExists() const;
    // The stream reads a whole file of its own, not a download or a link.
    bool ReadsWholeFile() const;
    // The stream holds nothing to hear: it goes, and the play core hears
    // that play failed.
    void FailStream();
    platform::audio::StreamHandle CreateUrlStream() const;
    // The stream of FFileName. A link or a cache file (".tmp") is fed by the
    // play core's owner when it serves it (a download that is still
    // growing); otherwise a file is read as a file and a link from the net.
    platform::audio::StreamHandle CreateStream();
    // Frees the stream; an owner-fed one is told first, so that a read that
    // waits for the owner's bytes ends before the stream's thread is joined.
    void FreeStream();
    std::shared_ptr<TMdrUserStreamFeed> FFeed;

    platform::audio::StreamHandle FStream = 0;
    TMdrPlayCore *FCore = nullptr;
    QString FFileName;
    bool FPlaying = false;
    bool FOpened = false;
    QTimer *FTimer = nullptr;
    int FVolumeMax = 99;
    int FVolumeMin = 0;
    int FPanMax = 100;
    int FPanMin = 0;
    int64_t FLastGoodPosition = -1;
    bool FCachePlaySupported = false;
    int FUserValue = 0;
    bool FUserFlag = false;
    // Channel pan per kernel pan unit (the channel takes -100 to 100).
    int FPanDivisor = 1;

private:
    void Notify(int message);
};

// Plays files and URLs with the audio player's own streams.
class TMdrBassMp3PlayKernel : public TMdrPlayKernelObject
{
    Q_OBJECT
public:
    explicit TMdrBassMp3PlayKernel(QObject *owner = nullptr);

    bool Open() override;
    void Play() override;
    void Close() override;
    void SetCacheFile(const QString &fileName) override;

    QString CacheFile() const { return FCacheFile; }

private:
    QString FCacheFile;
};

// Plays Windows Media files, and URLs whose stream it makes at Play.
class TMdrWMPlayKernel : public TMdrPlayKernelObject
{
    Q_OBJECT
public:
    explicit TMdrWMPlayKernel(QObject *owner = nullptr);

    bool Open() override;
    void Play() override;
    void Close() override;
    int64_t GetLength() override;

private:
    void WatchStreamEnd();

    enum class TOpenMode { StreamByOpen, StreamByPlay };
    TOpenMode FOpenMode = TOpenMode::StreamByOpen;
    int64_t FKeptLength = -1;
};

} // namespace media
