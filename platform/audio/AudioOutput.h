#pragma once

#include "platform/audio/AudioTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::audio {

// Where one stream's samples go. write is called on the stream's own thread
// and blocks while the sink's small buffer is full; every other call may come
// from any thread.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Frames taken (fewer when interrupted), -1 when the sink has failed.
    virtual int64_t write(const float *interleaved, int64_t frames) = 0;
    // Frames heard since the sink was made or last flushed.
    virtual int64_t playedFrames() = 0;
    virtual void setPaused(bool paused) = 0;
    // Drops what is queued; the played count starts again at 0.
    virtual void flush() = 0;
    // Waits until everything written has been heard; false when interrupted.
    virtual bool drain() = 0;
    // Makes a blocked write or drain return at once, until clearInterrupt.
    virtual void interrupt() = 0;
    virtual void clearInterrupt() = 0;
};

// The samples a capture sink kept, for tests.
struct CaptureBuffer {
    std::mutex mutex;
    AudioFormat format;
    std::vector<float> samples;
};

// A sink without a sound device. In real time it consumes samples at the
// stream's rate, so positions and ends behave as on a sound card; otherwise
// it takes everything at once. With a capture buffer it keeps what it took.
class ClockedOutput : public OutputSink {
public:
    ClockedOutput(AudioFormat format, bool realTime, std::shared_ptr<CaptureBuffer> capture = {});

    int64_t write(const float *interleaved, int64_t frames) override;
    int64_t playedFrames() override;
    void setPaused(bool paused) override;
    void flush() override;
    bool drain() override;
    void interrupt() override;
    void clearInterrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    int64_t playedLocked(Clock::time_point now);

    const AudioFormat m_format;
    const bool m_realTime;
    const int64_t m_bufferFrames;
    std::shared_ptr<CaptureBuffer> m_capture;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_written = 0;
    int64_t m_playedBase = 0;
    Clock::time_point m_runningSince = Clock::now();
    bool m_paused = false;
    bool m_interrupted = false;
};

} // namespace platform::audio
