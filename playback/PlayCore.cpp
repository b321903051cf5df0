/*
 * Passes playback calls on to one current kernel, which is chosen when a name is set and may be
 * swapped when opening fails. Kernels are made at first use, and volume and pan are carried into a
 * kernel's own range when it is configured. Notices travel the other way: a kernel queues a
 * registered message to the hidden window, and its handler later fires the owner's event or
 * reopens the stream. A name must be set before opening, and opening comes before playing.
 */
#include "playback/PlayCore.h"

#include "foundation/AppPaths.h"
#include "platform/MessageWindow.h"
#include "platform/audio/AudioPlayer.h"
#include "playback/MediaDetector.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace media {

namespace audio = platform::audio;

// The index ties things together: the constructor turns it into the enum value for the handler,
// and PostNotice turns the enum value back into an index. A new entry needs the same place in both
// lists.
const std::array<const char16_t *, 6> TMdrPlayCore::MessageNames = {
    u"PlayCore_SongSeekChange", u"PlayCore_SongPlayComplete", u"PlayCore_AfterSongPlay",
    u"PlayCore_SongPlaying",    u"PlayCore_PlayFailed",       u"PlayCore_RePlay",
};

namespace {

// The reopen after a position error lands this far past the last good position.
constexpr int64_t kReopenSkipMs = 45000;

const char *const kPluginNames[] = {
    "basswma.dll",  "bass_ape.dll", "bassflac.dll",  "bass_aac.dll", "bass_ac3.dll",
    "bassmidi.dll", "bass_wv.dll",  "bass_alac.dll", "bass_mpc.dll",
};

// Plug-ins loaded once per process, released when the program ends.
struct LoadedPlugins
{
    std::vector<audio::PluginHandle> handles;
    ~LoadedPlugins()
    {
        for (const audio::PluginHandle handle : handles)
            audio::freePlugin(handle);
    }
};

// Integer part of value's place in [fromMin, fromMax] carried into
// [toMin, toMax], computed exactly.
int Rescale(int value, int fromMin, int fromMax, int toMin, int toMax)
{
    // A source range of no width would divide by zero below.
    if (fromMax == fromMin)
        return toMin;
    // Multiplied in 64 bits before dividing, to keep precision and avoid overflow. The starting
    // pan of 50 in 0 to 100 becomes 50 * 200 / 100 - 100 = 0 in a range of -100 to 100, the centre
    // again.
    const int64_t scaled = static_cast<int64_t>(value - fromMin) * (toMax - toMin) / (fromMax - fromMin);
    return static_cast<int>(scaled + toMin);
}

} // namespace

void TMdrPlayCore::InitAudioOnce()
{
    // A plain flag without a lock, enough because play cores are made on the GUI thread.
    static bool initialised = false;
    if (initialised)
        return;
    // Set even when it fails: the device is never asked twice.
    initialised = true;
    audio::initDevice(audio::OutputKind::SoundServer, 44100);

    // Made only after the first pass through the guard, and destroyed at program exit, not with a
    // play core.
    static LoadedPlugins plugins;
    InitAppPaths();
    const QDir folder(AppPath);
    for (const char *name : kPluginNames) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(path))
            continue;
        if (const audio::PluginHandle handle = audio::loadPlugin(path))
            plugins.handles.push_back(handle);
    }
}

TMdrPlayCore::TMdrPlayCore(QObject *owner)
    : QObject(owner)
    , FWindow(std::make_unique<platform::MessageWindow>())
{
    InitAudioOnce();
    for (size_t i = 0; i < MessageNames.size(); ++i) {
        FMessages[i] = platform::registerMessage(MessageNames[i]);
        const auto message = static_cast<TMdrPlayCoreMessage>(i);
        // The handler holds a bare pointer to this object, so the window must not outlive it;
        // message is captured by value, one for each handler.
        FWindow->setHandler(FMessages[i], [this, message](const platform::Message &) -> qintptr {
            Dispatch(message);
            return 0;
        });
    }
}

TMdrPlayCore::~TMdrPlayCore()
{
    // The kernels go first, without calling back into a play core that is
    // half gone; messages still queued die with the window.
    for (TMdrPlayKernelObject *kernel : {static_cast<TMdrPlayKernelObject *>(FBassKernel.get()),
                                         static_cast<TMdrPlayKernelObject *>(FWMKernel.get())}) {
        if (kernel) {
            kernel->OnStop = nullptr;
            kernel->SetCore(nullptr);
        }
    }
    FBassKernel.reset();
    FWMKernel.reset();
    FWindow.reset();
}

// Can make a kernel more than once: SetDirectSoundUsed may free the earlier one.
TMdrBassMp3PlayKernel *TMdrPlayCore::BassKernel()
{
    if (!FBassKernel)
        FBassKernel = std::make_unique<TMdrBassMp3PlayKernel>();
    return FBassKernel.get();
}

TMdrWMPlayKernel *TMdrPlayCore::WMKernel()
{
    if (!FWMKernel)
        FWMKernel = std::make_unique<TMdrWMPlayKernel>();
    return FWMKernel.get();
}

void TMdrPlayCore::SetFileName(const QString &name)
{
    // A partly downloaded cache file is known by the URL it comes from.
    const bool cacheFile = name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive);
    // For a .tmp name SetSourceUrl must have been called before this, or the kind comes from an
    // old or empty URL. The kernel itself still gets the file name.
    const QString detectionName = cacheFile ? FSourceUrl : name;

    FNoKernelForName = false;
    switch (TMdrMediaDetector::PlayerKind(detectionName)) {
    case pkBass: FCurrent = BassKernel(); break;
    case pkWindowsMedia:
        // With DirectSound off, the kernel that is current stays, and that may be none.
        if (FDirectSoundUsed)
            FCurrent = WMKernel();
        break;
    case pkKeepCurrent: break;
    // Real media, Flash and Ogg: the flag lets Open tell such a name from the case where no name
    // was set yet.
    default:
        FCurrent = nullptr;
        FNoKernelForName = true;
        break;
    }
    if (FCurrent)
        ConfigureKernel(FCurrent, name);
}

// Prepares a kernel for a name and makes its range the one in which volume and pan are kept from
// now on.
void TMdrPlayCore::ConfigureKernel(TMdrPlayKernelObject *kernel, const QString &name)
{
    kernel->SetCore(this);
    kernel->SetFileName(name);
    kernel->SetUserValue(0);
    // The owner's event is looked up when the kernel stops, so it may be set or changed after
    // this.
    kernel->OnStop = [this](QObject *) {
        if (OnPlayStop)
            OnPlayStop(this);
    };
    kernel->OnStatusText = [this](QObject *, const QString &text) {
        if (OnStatusText)
            OnStatusText(this, text);
    };

    // Must run before the range fields are overwritten, as they still describe the old scale.
    // Division cuts off the remainder, so a coarse kernel loses detail for good: 33 of 100 becomes
    // 3 of 10, and 30 when carried back.
    FVolume = Rescale(FVolume, FVolumeMin, FVolumeMax, kernel->VolumeMin(), kernel->VolumeMax());
    FVolumeMin = kernel->VolumeMin();
    FVolumeMax = kernel->VolumeMax();
    FPan = Rescale(FPan, FPanMin, FPanMax, kernel->PanMin(), kernel->PanMax());
    FPanMin = kernel->PanMin();
    FPanMax = kernel->PanMax();
    ApplyVolumeAndPan();
}

void TMdrPlayCore::ApplyVolumeAndPan()
{
    if (!FCurrent)
        return;
    FCurrent->SetVolume(FVolume);
    FCurrent->SetPan(FPan);
}

QString TMdrPlayCore::GetFileName() const
{
    return FCurrent ? FCurrent->FileName() : QString();
}

bool TMdrPlayCore::Open()
{
    if (!FCurrent) {
        // A name no kernel of this program plays (Ogg, Real media, Flash):
        // the owner hears of it as of any failure to play.
        if (FNoKernelForName)
            PostNotice(TMdrPlayCoreMessage::PlayFailed);
        return false;
    }
    bool opened = FCurrent->Open();
    if (!opened) {
        // One more try, on the Windows Media kernel when it may be used.
        const QString name = FCurrent->FileName();
        // With DirectSound off the second try goes to the same kernel.
        if (FDirectSoundUsed)
            FCurrent = WMKernel();
        // Needed even when the name is unchanged, since the fallback kernel may never have seen it
        // and may use another volume range.
        ConfigureKernel(FCurrent, name);
        opened = FCurrent->Open();
    }
    // The stream was made just now: it takes the settings.
    ApplyVolumeAndPan();
    return opened;
}

void TMdrPlayCore::Play()
{
    if (!FCurrent)
        return;
    FCurrent->Play();
    // A URL stream may be made only now.
    ApplyVolumeAndPan();
}

void TMdrPlayCore::Pause()
{
    if (FCurrent)
        FCurrent->Pause();
}

void TMdrPlayCore::Resume()
{
    if (FCurrent)
        FCurrent->Resume();
}

void TMdrPlayCore::Stop()
{
    if (FCurrent)
        FCurrent->Stop();
}

void TMdrPlayCore::Close()
{
    if (FCurrent)
        FCurrent->Close();
}

void TMdrPlayCore::Shutdown()
{
    Close();
}

void TMdrPlayCore::SetPosition(int64_t milliseconds)
{
    if (FCurrent)
        FCurrent->SetPosition(static_cast<uint32_t>(milliseconds));
}

uint32_t TMdrPlayCore::GetPosition()
{
    return FCurrent ? static_cast<uint32_t>(FCurrent->GetPosition()) : 0;
}

uint32_t TMdrPlayCore::GetLength()
{
    return FCurrent ? static_cast<uint32_t>(FCurrent->GetLength()) : 0;
}

bool TMdrPlayCore::IsPlaying() const
{
    return FCurrent && FCurrent->Playing();
}

bool TMdrPlayCore::HasStream() const
{
    return FCurrent && FCurrent->HasStream();
}

// The value is in the current range, VolumeMin() to VolumeMax(), and is not clamped here. Without
// a kernel it is kept and rescaled when one is configured.
void TMdrPlayCore::SetVolume(int value)
{
    FVolume = value;
    if (FCurrent)
        FCurrent->SetVolume(value);
}

void TMdrPlayCore::SetPan(int value)
{
    FPan = value;
    if (FCurrent)
        FCurrent->SetPan(value);
}

void TMdrPlayCore::SetDirectSoundUsed(bool value)
{
    if (value == FDirectSoundUsed)
        return;
    FDirectSoundUsed = value;
    // Read before the stop, which would change the answer.
    const bool wasPlaying = IsPlaying();
    if (wasPlaying)
        Stop();
    // A song on the BASS kernel stops for good: the kernel is freed.
    if (FBassKernel && FCurrent == FBassKernel.get()) {
        // A pointer obtained from Kernel() is dead after this, and FCurrent must be cleared with
        // it.
        FBassKernel.reset();
        FCurrent = nullptr;
    }
    // When the BASS kernel was just freed there is no current kernel and Open returns false, so
    // only a song on the other kernel starts again.
    if (wasPlaying && Open())
        Play();
}

// Goes to the current kernel only and is not remembered here, so it has to follow SetFileName. A
// missing file is ignored without a sign.
void TMdrPlayCore::SetCacheFile(const QString &fileName)
{
    if (!fileName.isEmpty() && QFileInfo::exists(fileName) && FCurrent)
        FCurrent->SetCacheFile(fileName);
}

// Queued rather than called, so a kernel can post in the middle of its own work without the
// owner's handler closing it under its feet.
void TMdrPlayCore::PostNotice(TMdrPlayCoreMessage message)
{
    platform::Message posted;
    posted.id = FMessages[static_cast<size_t>(message)];
    FWindow->post(std::move(posted));
}

void TMdrPlayCore::RequestReopen(int64_t lastGoodPosition)
{
    // The message carries no position, so it is stored first. If two requests are queued, both
    // reopen from the later one.
    FReopenPosition = lastGoodPosition;
    PostNotice(TMdrPlayCoreMessage::RePlay);
}

void TMdrPlayCore::Dispatch(TMdrPlayCoreMessage message)
{
    const auto fire = [this](const TMdrPlayNotifyEvent &event) {
        if (event)
            event(this);
    };
    // Five notices go to the owner; RePlay is handled here and reaches no event of its own.
    switch (message) {
    case TMdrPlayCoreMessage::SongSeekChange: fire(OnSongSeekChange); break;
    case TMdrPlayCoreMessage::SongPlayComplete: fire(OnSongPlayComplete); break;
    case TMdrPlayCoreMessage::AfterSongPlay: fire(OnAfterSongPlay); break;
    case TMdrPlayCoreMessage::SongPlaying: fire(OnSongPlaying); break;
    case TMdrPlayCoreMessage::PlayFailed: fire(OnPlayFailed); break;
    case TMdrPlayCoreMessage::RePlay: Reopen(); break;
    }
}

// Closes, opens, plays, then seeks. The seek comes last because a URL stream may exist only after
// Play. A last good position of 60000 ms resumes at 105000 ms, beyond the spot that could not be
// read. If opening fails, the stream stays closed.
void TMdrPlayCore::Reopen()
{
    if (FCurrent)
        FCurrent->Close();
    if (Open()) {
        Play();
        SetPosition(FReopenPosition + kReopenSkipMs);
    }
}

} // namespace media
