/*
 * Stands in for a sound card by keeping a clock. write adds to m_written, and playedLocked works
 * out from the time since m_runningSince how many of those frames count as heard. The gap between
 * the two is the queue, which write holds to m_bufferFrames in real time. m_mutex guards these
 * counters, and interrupt ends a waiting write or drain early.
 */
#include "platform/audio/AudioOutput.h"

#include <algorithm>

namespace platform::audio {

// The buffer holds a tenth of a second, 4410 frames at 44100 Hz, and at least one frame, as with
// none write would never find room.
ClockedOutput::ClockedOutput(AudioFormat format, bool realTime, std::shared_ptr<CaptureBuffer> capture)
    : m_format(format), m_realTime(realTime), m_bufferFrames(std::max(format.sampleRate / 10, 1)),
      m_capture(std::move(capture))
{
    if (m_capture) {
        std::lock_guard lock(m_capture->mutex);
        m_capture->format = format;
    }
}

// Call with m_mutex held, since this may move the clock's base. At 48000 Hz, 20 ms after a base of
// 0 gives 960 frames.
int64_t ClockedOutput::playedLocked(Clock::time_point now)
{
    if (!m_realTime)
        return m_written;
    if (m_paused)
        return m_playedBase;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_runningSince).count();
    const int64_t played = m_playedBase + elapsed * m_format.sampleRate / 1000000;
    if (played >= m_written) {
        // Ran dry: the clock waits for the next samples.
        m_playedBase = m_written;
        // Restarting here keeps the dry time from counting as play time for frames written later.
        m_runningSince = now;
        return m_written;
    }
    return played;
}

int64_t ClockedOutput::write(const float *interleaved, int64_t frames)
{
    std::unique_lock lock(m_mutex);
    int64_t taken = 0;
    while (taken < frames && !m_interrupted) {
        const int64_t queued = m_written - playedLocked(Clock::now());
        const int64_t room = m_realTime ? m_bufferFrames - queued : frames - taken;
        if (room <= 0) {
            // Nothing signals that frames were heard, so the wait is cut short to read the clock
            // again.
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        const int64_t n = std::min(room, frames - taken);
        if (m_capture) {
            std::lock_guard captureLock(m_capture->mutex);
            const float *from = interleaved + taken * m_format.channels;
            m_capture->samples.insert(m_capture->samples.end(), from, from + n * m_format.channels);
        }
        m_written += n;
        taken += n;
    }
    return taken;
}

int64_t ClockedOutput::playedFrames()
{
    std::lock_guard lock(m_mutex);
    return playedLocked(Clock::now());
}

void ClockedOutput::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    if (paused == m_paused)
        return;
    const auto now = Clock::now();
    // Bank the frames heard so far before m_paused changes, because playedLocked reads that flag.
    m_playedBase = playedLocked(now);
    m_runningSince = now;
    m_paused = paused;
    m_wake.notify_all();
}

void ClockedOutput::flush()
{
    std::lock_guard lock(m_mutex);
    m_written = 0;
    m_playedBase = 0;
    m_runningSince = Clock::now();
    m_wake.notify_all();
}

bool ClockedOutput::drain()
{
    std::unique_lock lock(m_mutex);
    while (!m_interrupted) {
        if (playedLocked(Clock::now()) >= m_written)
            return true;
        m_wake.wait_for(lock, std::chrono::milliseconds(5));
    }
    return false;
}

void ClockedOutput::interrupt()
{
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    m_wake.notify_all();
}

void ClockedOutput::clearInterrupt()
{
    std::lock_guard lock(m_mutex);
    m_interrupted = false;
}

} // namespace platform::audio
