#include "playback/PlayKernels.h"

#include "playback/PlayCore.h"

#include "foundation/UltraWebProxy.h"

#include <QFileInfo>
#include <QTimer>

namespace media {

namespace audio = platform::audio;

// ---- TMdrPlayKernelObject ----

TMdrPlayKernelObject::TMdrPlayKernelObject(QObject *owner) : QObject(owner), FTimer(new QTimer(this))
{
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
}

TMdrPlayKernelObject::~TMdrPlayKernelObject()
{
    // No notices out of a kernel that is being destroyed.
    OnStop = nullptr;
    OnClosed = nullptr;
    Close();
}

void TMdrPlayKernelObject::Notify(int message)
{
    if (FCore)
        FCore->PostNotice(static_cast<TMdrPlayCoreMessage>(message));
}

void TMdrPlayKernelObject::TimerTick()
{
    CheckProgress();
}

void TMdrPlayKernelObject::SetFileName(const QString &name)
{
    FFileName = name;
}

void TMdrPlayKernelObject::DoOpened()
{
    if (OnOpened)
        OnOpened(this);
}

void TMdrPlayKernelObject::CheckProgress()
{
    // An empty or damaged file fails at once: a reopen would read the same
    // bytes again. A download or a link is left to the reopen and to its
    // owner's stall watch.
    if (FStream && ReadsWholeFile() && audio::channelUnplayable(FStream)) {
        FailStream();
        return;
    }
    Notify(static_cast<int>(TMdrPlayCoreMessage::SongSeekChange));
    const uint32_t position = FCore ? FCore->GetPosition() : static_cast<uint32_t>(GetPosition());
    const uint32_t length = FCore ? FCore->GetLength() : static_cast<uint32_t>(GetLength());
    // The end is found only here, by position against length.
    if (length > 0 && position >= length)
        DoPlayComplete();
}

void TMdrPlayKernelObject::DoPlayComplete()
{
    Stop();
    Notify(static_cast<int>(TMdrPlayCoreMessage::SongPlayComplete));
}

void TMdrPlayKernelObject::DoSongPlaying()
{
    Notify(static_cast<int>(TMdrPlayCoreMessage::SongPlaying));
}

void TMdrPlayKernelObject::SetUserValue(int value)
{
    FUserValue = value;
}

void TMdrPlayKernelObject::SetUserFlag(bool value)
{
    FUserFlag = value;
}

void TMdrPlayKernelObject::DoClosed()
{
    if (OnClosed)
        OnClosed(this);
}

void TMdrPlayKernelObject::DoAfterPlay()
{
    Notify(static_cast<int>(TMdrPlayCoreMessage::AfterSongPlay));
}

void TMdrPlayKernelObject::DoStatusText(const QString &text)
{
    if (OnStatusText)
        OnStatusText(this, text);
}

void TMdrPlayKernelObject::DoPlayFailed()
{
    Notify(static_cast<int>(TMdrPlayCoreMessage::PlayFailed));
}

bool TMdrPlayKernelObject::Open()
{
    if (FOpened)
        Close();
    FOpened = true;
    return false;
}

void TMdrPlayKernelObject::Close()
{
    if (FOpened) {
        if (FPlaying)
            Stop();
        FOpened = false;
    }
    FreeStream();
    DoClosed();
}

void TMdrPlayKernelObject::ReservedHook1() {}

void TMdrPlayKernelObject::ReservedHook2() {}

void TMdrPlayKernelObject::Pause()
{
    if (FPlaying) {
        FPlaying = false;
        FTimer->stop();
    }
    if (FStream)
        audio::pauseChannel(FStream);
}

void TMdrPlayKernelObject::Resume()
{
    if (!FPlaying) {
        FPlaying = true;
        FTimer->start();
    }
    if (FStream)
        audio::playChannel(FStream, false);
}

void TMdrPlayKernelObject::Play()
{
    if (FPlaying)
        return;
    FTimer->start();
    FPlaying = true;
    FLastGoodPosition = -1;
}

void TMdrPlayKernelObject::Stop()
{
    if (OnStop)
        OnStop(this);
    if (FPlaying) {
        FPlaying = false;
        FTimer->stop();
    }
    if (FStream)
        audio::stopChannel(FStream);
}

void TMdrPlayKernelObject::SetCacheFile(const QString &fileName)
{
    if (FFeed)
        FFeed->SetCacheFile(fileName);
}

audio::StreamHandle TMdrPlayKernelObject::CreateStream()
{
    // A cache file (".tmp") is a download still growing: its owner feeds it.
    const bool file = FileExists();
    const bool cacheFile = file && FFileName.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive);
    const TMdrUserStreamCallbacks *owner = FCore ? &FCore->UserStreamCallbacks() : nullptr;
    if ((file && !cacheFile) || !owner || !owner->IsSet() || !owner->MayServe())
        return file ? audio::createFileStream(FFileName) : CreateUrlStream();
    auto feed = std::make_shared<TMdrUserStreamFeed>(*owner);
    const audio::StreamHandle stream = audio::createUserStream(TMdrUserStreamFeed::StreamCallbacks(feed));
    // A stream that never came to be was never the owner's to close.
    if (stream)
        FFeed = std::move(feed);
    return stream;
}

void TMdrPlayKernelObject::FreeStream()
{
    if (FFeed)
        FFeed->Close();
    if (FStream)
        audio::freeStream(FStream);
    FStream = 0;
    FFeed.reset();
}

bool TMdrPlayKernelObject::FileExists() const
{
    return !FFileName.isEmpty() && QFileInfo(FFileName).isFile();
}

bool TMdrPlayKernelObject::ReadsWholeFile() const
{
    return !FFeed && !FFileName.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive) && FileExists();
}

void TMdrPlayKernelObject::FailStream()
{
    FPlaying = false;
    FTimer->stop();
    FreeStream();
    DoPlayFailed();
}

int64_t TMdrPlayKernelObject::StreamMilliseconds(bool position)
{
    if (!FStream)
        return 0;
    const int64_t bytes = position ? audio::channelPosition(FStream) : audio::channelLength(FStream);
    const double seconds = audio::bytesToSeconds(FStream, bytes);
    if (seconds < 0) {
        // The stream cannot say any more: the play core reopens it.
        if (FCore)
            FCore->RequestReopen(FLastGoodPosition);
        return 0;
    }
    const auto milliseconds = static_cast<int64_t>(seconds * 1000.0);
    if (position)
        FLastGoodPosition = milliseconds;
    return milliseconds;
}

void TMdrPlayKernelObject::StreamSetPosition(int64_t milliseconds)
{
    if (!FStream)
        return;
    const int64_t bytes = audio::secondsToBytes(FStream, static_cast<double>(milliseconds) / 1000.0);
    if (bytes >= 0)
        audio::setChannelPosition(FStream, bytes);
}

void TMdrPlayKernelObject::StreamStart()
{
    SetVolume(GetVolume());
    audio::playChannel(FStream, true);
    DoAfterPlay();
}

// ---- the stream's volume, pan, length and position ----

int TMdrPlayKernelObject::GetVolume()
{
    int volume = 0;
    return FStream && audio::channelAttributes(FStream, nullptr, &volume, nullptr) ? volume : 0;
}

void TMdrPlayKernelObject::SetVolume(int value)
{
    int frequency = 0, volume = 0, pan = 0;
    if (FStream && audio::channelAttributes(FStream, &frequency, &volume, &pan))
        audio::setChannelAttributes(FStream, frequency, value, pan);
}

int TMdrPlayKernelObject::GetPan()
{
    int pan = 0;
    return FStream && audio::channelAttributes(FStream, nullptr, nullptr, &pan) ? pan * FPanDivisor : 0;
}

void TMdrPlayKernelObject::SetPan(int value)
{
    int frequency = 0, volume = 0, pan = 0;
    if (FStream && audio::channelAttributes(FStream, &frequency, &volume, &pan))
        audio::setChannelAttributes(FStream, frequency, volume, value / FPanDivisor);
}

int64_t TMdrPlayKernelObject::GetLength()
{
    return StreamMilliseconds(false);
}

int64_t TMdrPlayKernelObject::GetPosition()
{
    return StreamMilliseconds(true);
}

void TMdrPlayKernelObject::SetPosition(int64_t milliseconds)
{
    StreamSetPosition(milliseconds);
}

audio::StreamHandle TMdrPlayKernelObject::CreateUrlStream() const
{
    // Song requests go through the proxy the user set, as every other
    // request of the program does, and never through the environment's.
    return audio::createUrlStream(FFileName, WebProxy().ClientProxy());
}

// ---- TMdrBassMp3PlayKernel ----

TMdrBassMp3PlayKernel::TMdrBassMp3PlayKernel(QObject *owner) : TMdrPlayKernelObject(owner)
{
    FVolumeMax = 100;
    FVolumeMin = 0;
    FPanMax = 100;
    FPanMin = -100;
    FCachePlaySupported = true;
    // Every channel's volume is then given in the scale 0 to 100.
    audio::setConfig(audio::ConfigOption::VolumeScale, 100);
}

bool TMdrBassMp3PlayKernel::Open()
{
    TMdrPlayKernelObject::Open();
    FStream = CreateStream();
    DoOpened();
    return FStream != 0;
}

void TMdrBassMp3PlayKernel::Play()
{
    TMdrPlayKernelObject::Play();
    // A URL stream made by Open is started and reported as a file's is.
    if (FStream)
        StreamStart();
    else if (FileExists())
        DoAfterPlay();
}

void TMdrBassMp3PlayKernel::Close()
{
    FCacheFile.clear();
    TMdrPlayKernelObject::Close();
}

void TMdrBassMp3PlayKernel::SetCacheFile(const QString &fileName)
{
    FCacheFile = fileName;
    TMdrPlayKernelObject::SetCacheFile(fileName);
}

// ---- TMdrWMPlayKernel ----

TMdrWMPlayKernel::TMdrWMPlayKernel(QObject *owner) : TMdrPlayKernelObject(owner)
{
    FVolumeMax = 100;
    FVolumeMin = 0;
    // The kernel's pan scale is ten times the channel's.
    FPanMax = 1000;
    FPanMin = -1000;
    FCachePlaySupported = true;
    FPanDivisor = 10;
}

bool TMdrWMPlayKernel::Open()
{
    TMdrPlayKernelObject::Open();
    bool result = true;
    if (FileExists()) {
        FOpenMode = TOpenMode::StreamByOpen;
        FStream = CreateStream();
        WatchStreamEnd();
        result = FStream != 0;
    } else {
        FOpenMode = TOpenMode::StreamByPlay;
    }
    SetPosition(0);
    DoOpened();
    return result;
}

void TMdrWMPlayKernel::Play()
{
    TMdrPlayKernelObject::Play();
    FKeptLength = -1;
    if (FileExists() && FOpenMode == TOpenMode::StreamByOpen) {
        if (FStream)
            StreamStart();
        else
            DoAfterPlay();
    } else if (!FStream) {
        FStream = CreateStream();
        WatchStreamEnd();
        if (FStream)
            StreamStart();
        else
            DoAfterPlay();
    }
}

void TMdrWMPlayKernel::Close()
{
    TMdrPlayKernelObject::Close();
    // A closed kernel has no length; the next stream's is read anew.
    FKeptLength = -1;
}

int64_t TMdrWMPlayKernel::GetLength()
{
    if (!FStream)
        return 0;
    if (FKeptLength >= 0)
        return FKeptLength;
    const int64_t length = StreamMilliseconds(false);
    if (FStream && length > 0)
        FKeptLength = length;
    return length;
}

void TMdrWMPlayKernel::WatchStreamEnd()
{
    // The length read first is the decoder's estimate, which the position
    // may never reach. Once the stream has played to its end its length is
    // what was played: read it again, so the next tick finds the end.
    if (FStream)
        audio::setEndNotice(FStream, this, [this] { FKeptLength = -1; });
}

} // namespace media
