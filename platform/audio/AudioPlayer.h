#pragma once

#include "platform/HttpProxy.h"
#include "platform/audio/AudioTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;

// The process-wide audio player: one output device and any number of streams,
// each decoded by FFmpeg on a thread of its own and played through the sound
// server, or through a null output that keeps time when no server answers.
// Calls never block for long, except the making of a stream, which reads its
// header (for a URL, the first bytes from the network). Failures return 0, false or a negative number and set
// lastError() for the calling thread.
namespace platform::audio {

enum class OutputKind {
    SoundServer,     // PulseAudio or PipeWire, else a null output that keeps time
    Null,            // no sound, real-time pace
    Capture,         // no sound, samples taken at once and kept (tests)
    CaptureRealTime, // no sound, real-time pace, samples kept (tests)
};

using StreamHandle = uint32_t;
using PluginHandle = uint32_t;

enum class ConfigOption {
    VolumeScale,   // the volume that means full volume; 100 by default
    ServerTimeout, // ms a new stream waits for the sound server before the null output serves; 500 by default
};

AudioError lastError();

// False with AudioError::Already when the device is already initialised.
// Never fails for want of a sound server: streams then use the null output,
// and the next stream made tries the server again.
bool initDevice(OutputKind output = OutputKind::SoundServer, int frequency = 44100);
// Frees every stream and the device.
void freeDevice();
bool isDeviceInitialised();
// True while streams go to a sound server.
bool soundServerConnected();

bool setConfig(ConfigOption option, int value);
int config(ConfigOption option);

// Decoders are built in; a plug-in load only reports the formats the player
// plays, so that callers keep their plug-in bookkeeping.
PluginHandle loadPlugin(const QString &path);
bool freePlugin(PluginHandle plugin);
QStringList pluginFormats(PluginHandle plugin);
// Extensions with their dot, lower case: ".mp3", ".wma", ".flac" ...
QStringList supportedFormats();

StreamHandle createFileStream(const QString &path);
// http and https only; read while it arrives, through proxy when it names
// one, else directly (never through a proxy of the environment).
StreamHandle createUrlStream(const QString &url, const HttpProxy &proxy = {});
// Fed by the owner's calls, e.g. a download that is still growing.
StreamHandle createUserStream(StreamCallbacks callbacks);
bool freeStream(StreamHandle stream);

// restart: from the beginning; otherwise from where it paused or stopped.
bool playChannel(StreamHandle stream, bool restart);
bool pauseChannel(StreamHandle stream);
bool stopChannel(StreamHandle stream);
// Stalled: meant to play, but all that was decoded has been heard and the
// source (a download, a network stream) has nothing more yet.
ChannelState channelState(StreamHandle stream);
// True once the stream's source failed to decode, or the stream played to
// its end without a single sample: nothing in it can be heard.
bool channelUnplayable(StreamHandle stream);

// Byte positions count the decoded samples (32-bit float, interleaved).
// -1 when the stream is unknown or its source failed to read; a length the
// source does not give (a live stream) is 0.
int64_t channelLength(StreamHandle stream);
int64_t channelPosition(StreamHandle stream);
bool setChannelPosition(StreamHandle stream, int64_t bytes);
// Negative on failure (also for a negative byte count).
double bytesToSeconds(StreamHandle stream, int64_t bytes);
int64_t secondsToBytes(StreamHandle stream, double seconds);
int64_t channelLengthMs(StreamHandle stream);
int64_t channelPositionMs(StreamHandle stream);
bool setChannelPositionMs(StreamHandle stream, int64_t milliseconds);

// volume: 0 to the volume scale; pan: -100 (left) to 100 (right); frequency:
// the stream's sample rate (read only: another value is ignored).
bool channelAttributes(StreamHandle stream, int *frequency, int *volume, int *pan);
bool setChannelAttributes(StreamHandle stream, int frequency, int volume, int pan);

// notice runs on context's thread, once each time the stream plays to its
// end; call it in that thread. Nothing runs once context is gone.
bool setEndNotice(StreamHandle stream, QObject *context, std::function<void()> notice);

// The samples a capture output kept for the stream so far.
std::vector<float> capturedSamples(StreamHandle stream, AudioFormat *format = nullptr);

} // namespace platform::audio
