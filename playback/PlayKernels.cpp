#include "playback/PlayKernels.h"

#include "playback/PlayCore.h"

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

TMdrPlayKernelObject::~TMdrPlayKernelObject() = default;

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

int TMdrPlayKernelObject::GetVolume()
{
    return 0;
}

void TMdrPlayKernelObject::SetVolume(int) {}

int TMdrPlayKernelObject::GetPan()
{
    return 0;
}

void TMdrPlayKernelObject::SetPan(int) {}

int64_t TMdrPlayKernelObject::GetLength()
{
    return 0;
}

void TMdrPlayKernelObject::SetPosition(int64_t) {}

int64_t TMdrPlayKernelObject::GetPosition()
{
    return 0;
}

void TMdrPlayKernelObject::DoOpened()
{
    if (OnOpened)
        OnOpened(this);
}

void TMdrPlayKernelObject::CheckProgress()
{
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
    if (!FOpened)
        return;
    if (FPlaying)
        Stop();
    FOpened = false;
}

void TMdrPlayKernelObject::ReservedHook1() {}

void TMdrPlayKernelObject::ReservedHook2() {}

void TMdrPlayKernelObject::Pause()
{
    if (!FPlaying)
        return;
    FPlaying = false;
    FTimer->stop();
}

void TMdrPlayKernelObject::Resume()
{
    if (FPlaying)
        return;
    FPlaying = true;
    FTimer->start();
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
    if (!FPlaying)
        return;
    FPlaying = false;
    FTimer->stop();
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
        return file ? audio::createFileStream(FFileName) : audio::createUrlStream(FFileName);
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

// ---- shared volume and pan of the two kernels ----

namespace {

int channelVolume(audio::StreamHandle stream)
{
    int volume = 0;
    return stream && audio::channelAttributes(stream, nullptr, &volume, nullptr) ? volume : 0;
}

int channelPan(audio::StreamHandle stream)
{
    int pan = 0;
    return stream && audio::channelAttributes(stream, nullptr, nullptr, &pan) ? pan : 0;
}

void setChannelVolume(audio::StreamHandle stream, int value)
{
    int frequency = 0, volume = 0, pan = 0;
    if (stream && audio::channelAttributes(stream, &frequency, &volume, &pan))
        audio::setChannelAttributes(stream, frequency, value, pan);
}

void setChannelPan(audio::StreamHandle stream, int value)
{
    int frequency = 0, volume = 0, pan = 0;
    if (stream && audio::channelAttributes(stream, &frequency, &volume, &pan))
        audio::setChannelAttributes(stream, frequency, volume, value);
}

} // namespace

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

TMdrBassMp3PlayKernel::~TMdrBassMp3PlayKernel()
{
    OnStop = nullptr;
    FreeStream();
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

void TMdrBassMp3PlayKernel::Pause()
{
    TMdrPlayKernelObject::Pause();
    if (FStream)
        audio::pauseChannel(FStream);
}

void TMdrBassMp3PlayKernel::Resume()
{
    TMdrPlayKernelObject::Resume();
    if (FStream)
        audio::playChannel(FStream, false);
}

void TMdrBassMp3PlayKernel::Stop()
{
    TMdrPlayKernelObject::Stop();
    if (FStream)
        audio::stopChannel(FStream);
}

void TMdrBassMp3PlayKernel::Close()
{
    TMdrPlayKernelObject::Close();
    FreeStream();
    FCacheFile.clear();
    DoClosed();
}

int TMdrBassMp3PlayKernel::GetVolume()
{
    return channelVolume(FStream);
}

void TMdrBassMp3PlayKernel::SetVolume(int value)
{
    setChannelVolume(FStream, value);
}

int TMdrBassMp3PlayKernel::GetPan()
{
    return channelPan(FStream);
}

void TMdrBassMp3PlayKernel::SetPan(int value)
{
    setChannelPan(FStream, value);
}

int64_t TMdrBassMp3PlayKernel::GetLength()
{
    return StreamMilliseconds(false);
}

int64_t TMdrBassMp3PlayKernel::GetPosition()
{
    return StreamMilliseconds(true);
}

void TMdrBassMp3PlayKernel::SetPosition(int64_t milliseconds)
{
    StreamSetPosition(milliseconds);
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
    FPanMax = 1000;
    FPanMin = -1000;
    FCachePlaySupported = true;
    FPanDivisor = 10;
}

TMdrWMPlayKernel::~TMdrWMPlayKernel()
{
    // No notices out of a kernel that is being destroyed.
    OnStop = nullptr;
    OnClosed = nullptr;
    Close();
}

bool TMdrWMPlayKernel::Open()
{
    TMdrPlayKernelObject::Open();
    bool result = true;
    if (FileExists()) {
        FOpenMode = TOpenMode::StreamByOpen;
        FStream = CreateStream();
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
        if (FStream)
            StreamStart();
        else
            DoAfterPlay();
    }
}

void TMdrWMPlayKernel::Pause()
{
    TMdrPlayKernelObject::Pause();
    if (FStream)
        audio::pauseChannel(FStream);
}

void TMdrWMPlayKernel::Resume()
{
    TMdrPlayKernelObject::Resume();
    if (FStream)
        audio::playChannel(FStream, false);
}

void TMdrWMPlayKernel::Stop()
{
    TMdrPlayKernelObject::Stop();
    if (FStream)
        audio::stopChannel(FStream);
}

void TMdrWMPlayKernel::Close()
{
    TMdrPlayKernelObject::Close();
    FreeStream();
    // A closed kernel has no length; the next stream's is read anew.
    FKeptLength = -1;
    DoClosed();
}

int TMdrWMPlayKernel::GetVolume()
{
    return channelVolume(FStream);
}

void TMdrWMPlayKernel::SetVolume(int value)
{
    setChannelVolume(FStream, value);
}

int TMdrWMPlayKernel::GetPan()
{
    return channelPan(FStream) * FPanDivisor;
}

void TMdrWMPlayKernel::SetPan(int value)
{
    // The kernel's pan scale is ten times the channel's.
    setChannelPan(FStream, value / FPanDivisor);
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

int64_t TMdrWMPlayKernel::GetPosition()
{
    return StreamMilliseconds(true);
}

void TMdrWMPlayKernel::SetPosition(int64_t milliseconds)
{
    StreamSetPosition(milliseconds);
}

} // namespace media
