#pragma once

#include "playback/PlayKernels.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class MessageWindow;
}

namespace media {

// The six notices a kernel posts to its play core.
enum class TMdrPlayCoreMessage {
    SongSeekChange,
    SongPlayComplete,
    AfterSongPlay,
    SongPlaying,
    PlayFailed,
    RePlay,
};

// The one object through which the program plays sound. Chooses a playback
// kernel for each file or URL, hands the volume and pan over in the kernel's
// scale, turns the kernels' notices into events on the GUI thread through
// registered messages to a hidden window of its own, and reopens a stream
// whose position can no longer be read. Every call on the GUI thread.
class TMdrPlayCore : public QObject
{
    Q_OBJECT
public:
    explicit TMdrPlayCore(QObject *owner = nullptr);
    ~TMdrPlayCore() override;

    void SetFileName(const QString &name);
    QString GetFileName() const;
    TMdrPlayKernelObject *Kernel() const { return FCurrent; }

    // False when no stream was opened; a name that no kernel plays also
    // posts the play-failed notice (OnPlayFailed). A file whose stream
    // holds nothing to hear (empty, damaged) posts it while it plays, once
    // the stream is gone.
    bool Open();
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void Close();
    void Shutdown();

    void SetPosition(int64_t milliseconds);
    uint32_t GetPosition();
    uint32_t GetLength();
    bool IsPlaying() const;
    // The current kernel has a stream open.
    bool HasStream() const;

    int Volume() const { return FVolume; }
    void SetVolume(int value);
    int Pan() const { return FPan; }
    void SetPan(int value);
    int VolumeMax() const { return FVolumeMax; }
    int VolumeMin() const { return FVolumeMin; }

    bool DirectSoundUsed() const { return FDirectSoundUsed; }
    void SetDirectSoundUsed(bool value);
    bool DirectSoundVolumeFixed() const { return FDirectSoundVolumeFixed; }
    void SetDirectSoundVolumeFixed(bool value) { FDirectSoundVolumeFixed = value; }

    void SetCacheFile(const QString &fileName);
    // A kernel that opens a name that is no file plays it from the owner
    // through these when they are set and MayServe answers true.
    void SetUserStreamCallbacks(TMdrUserStreamCallbacks callbacks) { FUserStream = std::move(callbacks); }
    const TMdrUserStreamCallbacks &UserStreamCallbacks() const { return FUserStream; }
    QString SourceUrl() const { return FSourceUrl; }
    void SetSourceUrl(const QString &url) { FSourceUrl = url; }

    // For the kernels: post a notice (handled later on the GUI thread), and
    // ask for a reopen after a position error.
    void PostNotice(TMdrPlayCoreMessage message);
    void RequestReopen(int64_t lastGoodPosition);
    int64_t ReopenPosition() const { return FReopenPosition; }

    TMdrPlayNotifyEvent OnSongSeekChange;
    TMdrPlayNotifyEvent OnSongPlayComplete;
    TMdrPlayNotifyEvent OnAfterSongPlay;
    TMdrPlayNotifyEvent OnSongPlaying;
    TMdrPlayNotifyEvent OnPlayFailed;
    TMdrPlayNotifyEvent OnPlayStop;
    // A kernel's state text.
    std::function<void(QObject *Sender, const QString &Text)> OnStatusText;

    // The six message names, in the order of TMdrPlayCoreMessage.
    static const std::array<const char16_t *, 6> MessageNames;

private:
    TMdrBassMp3PlayKernel *BassKernel();
    TMdrWMPlayKernel *WMKernel();
    void ConfigureKernel(TMdrPlayKernelObject *kernel, const QString &name);
    void ApplyVolumeAndPan();
    void Dispatch(TMdrPlayCoreMessage message);
    void Reopen();
    static void InitAudioOnce();

    TMdrPlayKernelObject *FCurrent = nullptr;
    std::unique_ptr<TMdrBassMp3PlayKernel> FBassKernel;
    std::unique_ptr<TMdrWMPlayKernel> FWMKernel;
    int FVolumeMax = 100;
    int FVolumeMin = 0;
    int FVolume = 100;
    int FPanMax = 100;
    int FPanMin = 0;
    int FPan = 50;
    std::unique_ptr<platform::MessageWindow> FWindow;
    std::array<uint32_t, 6> FMessages{};
    bool FDirectSoundUsed = true;
    bool FDirectSoundVolumeFixed = true;
    int64_t FReopenPosition = 0;
    // The last name set is of a kind no kernel plays.
    bool FNoKernelForName = false;
    QString FSourceUrl;
    TMdrUserStreamCallbacks FUserStream;
};

} // namespace media
