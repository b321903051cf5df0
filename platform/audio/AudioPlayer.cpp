/*
 * Offers playback as free functions that work on handles. A create function opens a decoder, then
 * addStream makes a sink for the decoder's format, gives both to an AudioChannel and files it
 * under a new handle. Later calls on a channel find it with channelOf, which drops the device's
 * lock and returns a shared reference, so the channel outlives a freeStream on another thread
 * until the call is done. initDevice has to come before any stream is created, and freeDevice
 * drops them all. Failures leave their reason in t_lastError, kept per thread. Positions and
 * lengths pass through here in bytes of float samples, while channels count in frames.
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/PulseOutput.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::audio {

namespace {

// capture is set only for the two capture outputs; for the others it stays null and
// capturedSamples refuses the stream.
struct StreamEntry {
    std::shared_ptr<AudioChannel> channel;
    std::shared_ptr<CaptureBuffer> capture;
};

// The device's lock guards its fields only and is never held while the sound
// server is asked for something: every call on every stream takes it.
struct Device {
    std::mutex mutex;
    bool initialised = false;
    OutputKind output = OutputKind::SoundServer;
    std::shared_ptr<PulseConnection> server;
    int volumeScale = 100;
    int serverTimeoutMs = 500;
    // One connection attempt at a time; held without the device's lock.
    std::mutex connecting;
    StreamHandle nextStream = 1;
    std::map<StreamHandle, StreamEntry> streams;
    PluginHandle nextPlugin = 1;
    std::map<PluginHandle, QStringList> plugins;
};

// Built on first use, which C++ makes safe when several threads arrive at once.
Device &device()
{
    static Device instance;
    return instance;
}

// Per thread, so a failure on one thread does not overwrite what another is about to read with
// lastError.
thread_local AudioError t_lastError = AudioError::Ok;

// Lets a caller record the reason and return its failure value in one statement.
template <typename T> T fail(AudioError error, T result)
{
    t_lastError = error;
    return result;
}

// Sets t_lastError either way: Handle for an unknown stream, Ok for a known one. A caller that
// fails later must therefore set its own error after this call. The returned reference keeps the
// channel alive once the lock is gone.
std::shared_ptr<AudioChannel> channelOf(StreamHandle stream)
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    const auto found = dev.streams.find(stream);
    if (found == dev.streams.end()) {
        t_lastError = AudioError::Handle;
        return nullptr;
    }
    t_lastError = AudioError::Ok;
    return found->second.channel;
}

// Samples leave the decoder as floats, so a stereo frame is 8 bytes and a mono one 4, whatever the
// source held.
int64_t bytesPerFrame(const AudioFormat &format)
{
    return static_cast<int64_t>(sizeof(float)) * format.channels;
}

// Runs in real time and keeps no samples, so a stream without a sound server still moves its
// position and reaches its end at the usual pace.
std::unique_ptr<OutputSink> nullSink(AudioFormat format)
{
    return std::make_unique<ClockedOutput>(format, true);
}

// The sound server's connection, made anew when it was missing or went away;
// null when no server answers in time. Called without the device's lock.
std::shared_ptr<PulseConnection> soundServer(Device &dev, int *timeoutMs)
{
    // A second caller waits here while the first connects, then finds that connection below
    // instead of opening another. This lock is taken before the device's lock; taking them the
    // other way round could deadlock.
    std::lock_guard connecting(dev.connecting);
    std::shared_ptr<PulseConnection> server;
    {
        std::lock_guard lock(dev.mutex);
        server = dev.server;
        *timeoutMs = dev.serverTimeoutMs;
    }
    if (server && server->isAlive())
        return server;
    server = PulseConnection::connect(*timeoutMs);
    std::lock_guard lock(dev.mutex);
    // freeDevice may have run during the attempt. Storing the connection then would leave a server
    // in a freed device, so only the caller keeps it.
    if (dev.initialised)
        dev.server = server;
    return server;
}

// Called without the device's lock.
std::unique_ptr<OutputSink> makeSink(Device &dev, OutputKind output, AudioFormat format,
                                     std::shared_ptr<CaptureBuffer> *capture)
{
    switch (output) {
    case OutputKind::Null:
        return nullSink(format);
    case OutputKind::Capture:
    case OutputKind::CaptureRealTime:
        *capture = std::make_shared<CaptureBuffer>();
        return std::make_unique<ClockedOutput>(format, output == OutputKind::CaptureRealTime, *capture);
    case OutputKind::SoundServer:
        break;
    }
    int timeoutMs = 0;
    // With no server, or one that gives no sink, the stream falls through to the null sink and
    // opens all the same.
    if (const auto server = soundServer(dev, &timeoutMs)) {
        if (auto sink = server->createSink(format, timeoutMs))
            return sink;
    }
    return nullSink(format);
}

// Checks the device twice, as the lock is dropped while the sink is made, which can wait on the
// sound server. The first check saves that work, and the second stops a stream from being filed in
// a device that was freed meanwhile.
StreamHandle addStream(std::unique_ptr<AudioDecoder> decoder, std::shared_ptr<std::atomic<bool>> abort)
{
    Device &dev = device();
    OutputKind output;
    {
        std::lock_guard lock(dev.mutex);
        if (!dev.initialised)
            return fail(AudioError::Init, StreamHandle{0});
        output = dev.output;
    }
    StreamEntry entry;
    auto sink = makeSink(dev, output, decoder->format(), &entry.capture);
    entry.channel = std::make_shared<AudioChannel>(std::move(decoder), std::move(sink), nullSink, std::move(abort));
    // Declared after entry, so an early return below releases the lock before entry destroys the
    // channel. The other order would join a stream thread under the device's lock.
    std::lock_guard lock(dev.mutex);
    // The device may have been freed while the output was being made.
    if (!dev.initialised)
        return fail(AudioError::Init, StreamHandle{0});
    const StreamHandle handle = dev.nextStream++;
    // 0 is what the create functions return on failure, so the count skips it when it wraps.
    if (dev.nextStream == 0)
        dev.nextStream = 1;
    dev.streams.emplace(handle, std::move(entry));
    t_lastError = AudioError::Ok;
    return handle;
}

bool deviceReady()
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    return dev.initialised;
}

// The common end of the three create functions: a failed open passes on the decoder's own error
// and returns 0, and a good one goes to addStream.
StreamHandle finishOpen(std::unique_ptr<AudioDecoder> decoder, bool opened,
                        std::shared_ptr<std::atomic<bool>> abort)
{
    if (!opened)
        return fail(decoder->error(), StreamHandle{0});
    return addStream(std::move(decoder), std::move(abort));
}

// Goes by the file name alone, without touching the file: "/plugins/BassFlac.dll" becomes
// "bassflac" and yields ".flac". An unknown name yields the single entry "?", since an empty list
// is a valid answer for "bassmidi".
QStringList formatsOfPlugin(const QString &path)
{
    const QString name = QFileInfo(path).completeBaseName().toLower();
    static const std::map<QString, QStringList> known = {
        {QStringLiteral("basswma"), {".wma", ".asf", ".wmv"}},
        {QStringLiteral("bass_ape"), {".ape", ".mac"}},
        {QStringLiteral("bassflac"), {".flac"}},
        {QStringLiteral("bass_aac"), {".aac", ".m4a", ".mp4"}},
        {QStringLiteral("bass_ac3"), {".ac3"}},
        {QStringLiteral("bassmidi"), {}},
        {QStringLiteral("bass_wv"), {".wv"}},
        {QStringLiteral("bass_alac"), {".m4a", ".alac"}},
        {QStringLiteral("bass_mpc"), {".mpc"}},
    };
    const auto found = known.find(name);
    return found == known.end() ? QStringList{QStringLiteral("?")} : found->second;
}

} // namespace

AudioError lastError()
{
    return t_lastError;
}

// A second call fails with Already until freeDevice has run, even when it asks for the same
// output.
bool initDevice(OutputKind output, int frequency)
{
    Device &dev = device();
    {
        std::lock_guard lock(dev.mutex);
        if (dev.initialised)
            return fail(AudioError::Already, false);
        (void)frequency; // every stream plays at its own rate
        dev.output = output;
        dev.initialised = true;
    }
    if (output == OutputKind::SoundServer) {
        int timeoutMs = 0;
        // Connects early so that the first stream need not wait. The result is ignored: without a
        // server the device still counts as initialised, and makeSink tries again for each stream.
        // It runs after the block above because soundServer takes the device's lock itself.
        soundServer(dev, &timeoutMs);
    }
    t_lastError = AudioError::Ok;
    return true;
}

void freeDevice()
{
    Device &dev = device();
    std::map<StreamHandle, StreamEntry> streams;
    std::shared_ptr<PulseConnection> server;
    {
        std::lock_guard lock(dev.mutex);
        // Swapped out under the lock and destroyed after it, because ending the channels waits for
        // their threads. Handles stop resolving from this moment.
        streams.swap(dev.streams);
        server.swap(dev.server);
        dev.initialised = false;
    }
    streams.clear(); // joins the stream threads before the server goes
    server.reset();
}

bool isDeviceInitialised()
{
    return deviceReady();
}

bool soundServerConnected()
{
    Device &dev = device();
    std::shared_ptr<PulseConnection> server;
    {
        std::lock_guard lock(dev.mutex);
        server = dev.server;
    }
    return server && server->isAlive();
}

bool setConfig(ConfigOption option, int value)
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    switch (option) {
    case ConfigOption::VolumeScale:
        // The lower bound also matters to setChannelAttributes, which divides by the scale.
        if (value < 1 || value > 10000)
            return fail(AudioError::NotAvailable, false);
        dev.volumeScale = value;
        return true;
    case ConfigOption::ServerTimeout:
        if (value < 1 || value > 60000)
            return fail(AudioError::NotAvailable, false);
        dev.serverTimeoutMs = value;
        return true;
    }
    return fail(AudioError::NotAvailable, false);
}

int config(ConfigOption option)
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    switch (option) {
    case ConfigOption::VolumeScale:
        return dev.volumeScale;
    case ConfigOption::ServerTimeout:
        return dev.serverTimeoutMs;
    }
    return fail(AudioError::NotAvailable, -1);
}

// Only records the formats that the name stands for; no library is loaded.
PluginHandle loadPlugin(const QString &path)
{
    QStringList formats = formatsOfPlugin(path);
    if (formats == QStringList{QStringLiteral("?")})
        return fail(AudioError::FileOpen, PluginHandle{0});
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    const PluginHandle handle = dev.nextPlugin++;
    dev.plugins.emplace(handle, std::move(formats));
    t_lastError = AudioError::Ok;
    return handle;
}

bool freePlugin(PluginHandle plugin)
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    if (dev.plugins.erase(plugin) == 0)
        return fail(AudioError::Handle, false);
    return true;
}

QStringList pluginFormats(PluginHandle plugin)
{
    Device &dev = device();
    std::lock_guard lock(dev.mutex);
    const auto found = dev.plugins.find(plugin);
    if (found == dev.plugins.end())
        return fail(AudioError::Handle, QStringList{});
    return found->second;
}

// A fixed list, which loading or freeing plugins does not change.
QStringList supportedFormats()
{
    return {".mp3", ".mp2", ".wav", ".ogg", ".wma", ".asf", ".flac", ".aac", ".m4a", ".mp4",
            ".ape", ".mac", ".wv", ".alac", ".mpc", ".ac3", ".aif", ".aiff"};
}

StreamHandle createFileStream(const QString &path)
{
    if (!deviceReady())
        return fail(AudioError::Init, StreamHandle{0});
    auto decoder = std::make_unique<AudioDecoder>();
    const bool opened = decoder->openFile(path);
    // A file open takes no abort flag, so the channel gets none either.
    return finishOpen(std::move(decoder), opened, nullptr);
}

StreamHandle createUrlStream(const QString &url, const HttpProxy &proxy)
{
    if (!deviceReady())
        return fail(AudioError::Init, StreamHandle{0});
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto decoder = std::make_unique<AudioDecoder>();
    // The decoder gets a bare pointer while ownership of the flag moves on through finishOpen to
    // the channel. The flag has to live for as long as the decoder may read it.
    const bool opened = decoder->openUrl(url, proxy, abort.get());
    return finishOpen(std::move(decoder), opened, std::move(abort));
}

StreamHandle createUserStream(StreamCallbacks callbacks)
{
    if (!deviceReady())
        return fail(AudioError::Init, StreamHandle{0});
    // Without a read callback there is nothing to decode, so this is refused before a decoder is
    // made.
    if (!callbacks.read)
        return fail(AudioError::FileOpen, StreamHandle{0});
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto decoder = std::make_unique<AudioDecoder>();
    const bool opened = decoder->openCallbacks(std::move(callbacks), abort.get());
    return finishOpen(std::move(decoder), opened, std::move(abort));
}

bool freeStream(StreamHandle stream)
{
    std::shared_ptr<AudioChannel> channel;
    {
        Device &dev = device();
        std::lock_guard lock(dev.mutex);
        const auto found = dev.streams.find(stream);
        if (found == dev.streams.end())
            return fail(AudioError::Handle, false);
        // Taking the reference out first means that erase cannot destroy the channel under the
        // device's lock. If another call still holds the channel, it is destroyed when that call
        // lets go.
        channel = std::move(found->second.channel);
        dev.streams.erase(found);
    }
    channel.reset(); // joins the stream's thread outside the device lock
    t_lastError = AudioError::Ok;
    return true;
}

bool playChannel(StreamHandle stream, bool restart)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    channel->play(restart);
    return true;
}

bool pauseChannel(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    // Pausing a stopped or already paused channel is an error, not a silent success.
    if (channel->state() != ChannelState::Playing)
        return fail(AudioError::NotAvailable, false);
    channel->pause();
    return true;
}

bool stopChannel(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    channel->stop();
    return true;
}

ChannelState channelState(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    // An unknown handle also reads as Stopped; lastError then gives Handle.
    return channel ? channel->state() : ChannelState::Stopped;
}

bool channelUnplayable(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    return channel && channel->unplayable();
}

int64_t channelLength(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return -1;
    if (channel->failed())
        return fail(AudioError::Position, int64_t{-1});
    // A live stream that does not say its length reads 0, as one not ready.
    const int64_t frames = std::max<int64_t>(channel->lengthFrames(), 0);
    return frames * bytesPerFrame(channel->format());
}

int64_t channelPosition(StreamHandle stream)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return -1;
    const int64_t frames = channel->positionFrames();
    if (frames < 0)
        return fail(AudioError::Position, int64_t{-1});
    return frames * bytesPerFrame(channel->format());
}

bool setChannelPosition(StreamHandle stream, int64_t bytes)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    // Whole frames only: in stereo, byte 20 divides down to frame 2. Negative positions are passed
    // on as -1, because plain division would turn -4 into frame 0.
    if (!channel->setPositionFrames(bytes < 0 ? -1 : bytes / bytesPerFrame(channel->format())))
        return fail(AudioError::Position, false);
    return true;
}

double bytesToSeconds(StreamHandle stream, int64_t bytes)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return -1.0;
    if (bytes < 0)
        return fail(AudioError::Position, -1.0);
    const AudioFormat format = channel->format();
    // For 44100 Hz stereo a second is 8 * 44100 = 352800 bytes, so 176400 bytes give 0.5.
    return static_cast<double>(bytes) / static_cast<double>(bytesPerFrame(format) * format.sampleRate);
}

int64_t secondsToBytes(StreamHandle stream, double seconds)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return -1;
    // Written as a negated test so that NaN, which fails every comparison, is refused too. The
    // upper limit keeps the frame and byte counts well inside 64 bits.
    if (!(seconds >= 0.0) || seconds > 1e9)
        return fail(AudioError::Position, int64_t{-1});
    const AudioFormat format = channel->format();
    // Rounding to a frame before scaling keeps the result on a frame boundary. At 44100 Hz stereo,
    // 1.5 seconds is 66150 frames, or 529200 bytes.
    const auto frames = static_cast<int64_t>(std::llround(seconds * format.sampleRate));
    return frames * bytesPerFrame(format);
}

int64_t channelLengthMs(StreamHandle stream)
{
    const int64_t bytes = channelLength(stream);
    // A failed length arrives as -1, which bytesToSeconds turns into -1.0, so one test below
    // covers both steps. The cast then drops part milliseconds: 44099 frames at 44100 Hz read as
    // 999.
    const double seconds = bytesToSeconds(stream, bytes);
    return seconds < 0 ? -1 : static_cast<int64_t>(seconds * 1000.0);
}

int64_t channelPositionMs(StreamHandle stream)
{
    const int64_t bytes = channelPosition(stream);
    const double seconds = bytesToSeconds(stream, bytes);
    return seconds < 0 ? -1 : static_cast<int64_t>(seconds * 1000.0);
}

bool setChannelPositionMs(StreamHandle stream, int64_t milliseconds)
{
    const int64_t bytes = secondsToBytes(stream, static_cast<double>(milliseconds) / 1000.0);
    // Negative times come back from secondsToBytes as -1 and stop here, before the channel is
    // touched.
    return bytes >= 0 && setChannelPosition(stream, bytes);
}

bool channelAttributes(StreamHandle stream, int *frequency, int *volume, int *pan)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    // config takes the device's lock itself, which works because channelOf has already released
    // it. With a scale of 10000, a channel volume of 0.5 reads as 5000.
    const int scale = config(ConfigOption::VolumeScale);
    if (frequency)
        *frequency = channel->format().sampleRate;
    if (volume)
        *volume = static_cast<int>(std::lround(channel->volume() * scale));
    if (pan)
        *pan = static_cast<int>(std::lround(channel->pan() * 100.0f));
    return true;
}

bool setChannelAttributes(StreamHandle stream, int frequency, int volume, int pan)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    (void)frequency;
    const int scale = config(ConfigOption::VolumeScale);
    // A negative volume leaves the current one alone, which lets a caller change only the pan.
    // Larger values are capped at the scale: with a scale of 100, 50 gives 0.5 and 150 gives 1.0.
    if (volume >= 0)
        channel->setVolume(static_cast<float>(std::min(volume, scale)) / static_cast<float>(scale));
    // Pan beyond the scale is taken as full left or right.
    channel->setPan(static_cast<float>(std::clamp(pan, -100, 100)) / 100.0f);
    return true;
}

bool setEndNotice(StreamHandle stream, QObject *context, std::function<void()> notice)
{
    const auto channel = channelOf(stream);
    if (!channel)
        return false;
    channel->setEndNotice(context, std::move(notice));
    return true;
}

// Returns a copy, so the caller can look at it while the stream goes on adding samples.
std::vector<float> capturedSamples(StreamHandle stream, AudioFormat *format)
{
    std::shared_ptr<CaptureBuffer> capture;
    {
        Device &dev = device();
        std::lock_guard lock(dev.mutex);
        const auto found = dev.streams.find(stream);
        if (found == dev.streams.end() || !found->second.capture)
            return fail(AudioError::Handle, std::vector<float>{});
        capture = found->second.capture;
    }
    // ClockedOutput::write appends under this same lock, so the copy cannot meet a vector that is
    // being grown. The device's lock is already released, and the shared reference keeps the
    // buffer alive if the stream is freed now.
    std::lock_guard lock(capture->mutex);
    if (format)
        *format = capture->format;
    return capture->samples;
}

} // namespace platform::audio
