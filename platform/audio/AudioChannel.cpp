#include "platform/audio/AudioChannel.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace platform::audio {

namespace {
// Frames handed to the sink per write: about 20 ms at 44.1 kHz.
constexpr size_t kWriteFrames = 1024;
} // namespace

AudioChannel::AudioChannel(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<OutputSink> sink,
                           SinkFactory fallbackSink, std::shared_ptr<std::atomic<bool>> abort)
    : m_abort(std::move(abort)), m_decoder(std::move(decoder)), m_sink(std::move(sink)),
      m_fallbackSink(std::move(fallbackSink)), m_format(m_decoder->format())
{
    m_lengthFrames = m_decoder->lengthFrames();
    m_thread = std::thread([this] { run(); });
}

AudioChannel::~AudioChannel()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_sink->interrupt();
    }
    if (m_abort)
        m_abort->store(true);
    m_wake.notify_all();
    m_thread.join();
    // Notices already queued to the relay are delivered before it goes.
    if (m_endRelay)
        m_endRelay->deleteLater();
}

void AudioChannel::play(bool restart)
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    if (restart) {
        m_seekTarget = 0;
        m_sink->interrupt();
    }
    if (m_state == ChannelState::Paused)
        m_sink->setPaused(false);
    m_ended = false;
    m_state = ChannelState::Playing;
    m_wake.notify_all();
}

void AudioChannel::pause()
{
    std::lock_guard lock(m_mutex);
    if (m_state != ChannelState::Playing)
        return;
    m_state = ChannelState::Paused;
    m_sink->setPaused(true);
}

void AudioChannel::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_state == ChannelState::Stopped)
        return;
    // What is queued but unheard is decoded again by the next play.
    if (m_seekTarget < 0)
        m_seekTarget = m_base + std::min(m_sink->playedFrames(), m_decoded);
    if (m_state == ChannelState::Paused)
        m_sink->setPaused(false);
    m_state = ChannelState::Stopped;
    m_sink->interrupt();
    m_wake.notify_all();
}

ChannelState AudioChannel::state()
{
    std::lock_guard lock(m_mutex);
    // Stalled: playing, everything decoded has been heard, and the thread
    // waits for its source (a download or a network stream behind).
    if (m_state == ChannelState::Playing && m_reading.load() && m_seekTarget < 0 && m_decoded > 0
        && m_sink->playedFrames() >= m_decoded)
        return ChannelState::Stalled;
    return m_state;
}

bool AudioChannel::failed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

bool AudioChannel::unplayable()
{
    std::lock_guard lock(m_mutex);
    return m_failed || (m_ended && m_lengthFrames <= 0);
}

int64_t AudioChannel::lengthFrames()
{
    std::lock_guard lock(m_mutex);
    return m_lengthFrames;
}

int64_t AudioChannel::positionFrames()
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return -1;
    if (m_seekTarget >= 0)
        return m_seekTarget;
    return m_base + std::min(m_sink->playedFrames(), m_decoded);
}

bool AudioChannel::setPositionFrames(int64_t frame)
{
    std::lock_guard lock(m_mutex);
    if (m_failed || frame < 0 || (m_lengthFrames >= 0 && frame > m_lengthFrames))
        return false;
    m_seekTarget = frame;
    m_ended = false;
    m_sink->interrupt();
    m_wake.notify_all();
    return true;
}

void AudioChannel::setVolume(float volume)
{
    m_volume.store(std::clamp(volume, 0.0f, 1.0f));
}

void AudioChannel::setPan(float pan)
{
    m_pan.store(std::clamp(pan, -1.0f, 1.0f));
}

void AudioChannel::setEndNotice(QObject *context, std::function<void()> notice)
{
    std::lock_guard lock(m_mutex);
    if (m_endRelay)
        m_endRelay->deleteLater();
    m_endRelay = context ? new QObject : nullptr;
    m_endContext = context;
    m_endNotice = std::move(notice);
}

void AudioChannel::finish()
{
    // Called with m_mutex held. The declared length may differ from what the
    // source really held (gapless trimming, estimated VBR lengths, a file
    // that grew): from now on the length is what was played, so that the
    // position reaches it.
    m_lengthFrames = m_base + m_decoded;
    m_ended = true;
    m_state = ChannelState::Stopped;
    if (m_endRelay && m_endNotice) {
        QMetaObject::invokeMethod(
            m_endRelay,
            [context = m_endContext, notice = m_endNotice] {
                if (context)
                    notice();
            },
            Qt::QueuedConnection);
    }
}

bool AudioChannel::writeBlock()
{
    const int channels = m_format.channels;
    const size_t available = (m_pending.size() - m_pendingOffset) / channels;
    const size_t frames = std::min(available, kWriteFrames);
    float block[kWriteFrames * 2];
    const float volume = m_volume.load();
    const float pan = m_pan.load();
    const float left = volume * (pan > 0 ? 1.0f - pan : 1.0f);
    const float right = volume * (pan < 0 ? 1.0f + pan : 1.0f);
    const float *from = m_pending.data() + m_pendingOffset;
    for (size_t i = 0; i < frames; ++i) {
        if (channels == 2) {
            block[2 * i] = from[2 * i] * left;
            block[2 * i + 1] = from[2 * i + 1] * right;
        } else {
            block[i] = from[i] * volume;
        }
    }
    const int64_t taken = m_sink->write(block, static_cast<int64_t>(frames));
    std::lock_guard lock(m_mutex);
    if (taken < 0) {
        // The sound server went away: keep time on a null output instead.
        m_base += std::min(m_sink->playedFrames(), m_decoded);
        m_decoded = 0;
        m_sink = m_fallbackSink(m_format);
        return false;
    }
    m_pendingOffset += static_cast<size_t>(taken) * channels;
    m_decoded += taken;
    if (static_cast<size_t>(taken) < frames && m_seekTarget < 0 && !m_quit
        && (m_state == ChannelState::Playing || m_state == ChannelState::Paused))
        m_sink->clearInterrupt();
    return true;
}

void AudioChannel::run()
{
    for (;;) {
        int64_t target = -1;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_quit || m_seekTarget >= 0
                    || (m_state == ChannelState::Playing && !m_ended && !m_failed);
            });
            if (m_quit)
                return;
            target = m_seekTarget;
        }

        if (target >= 0) {
            const bool sought = m_decoder->seek(target);
            std::lock_guard lock(m_mutex);
            m_sink->flush();
            m_base = sought ? target : m_decoder->nextFrame();
            m_decoded = 0;
            m_pending.clear();
            m_pendingOffset = 0;
            if (m_seekTarget == target) {
                m_seekTarget = -1;
                if (!m_quit)
                    m_sink->clearInterrupt();
            }
            continue;
        }

        if (m_pendingOffset >= m_pending.size()) {
            m_pending.clear();
            m_pendingOffset = 0;
            m_reading = true;
            const AudioDecoder::Result result = m_decoder->decode(m_pending);
            m_reading = false;
            if (result == AudioDecoder::Result::Error) {
                std::lock_guard lock(m_mutex);
                if (m_seekTarget < 0) {
                    m_failed = true;
                    m_state = ChannelState::Stopped;
                }
                continue;
            }
            if (result == AudioDecoder::Result::End) {
                const bool drained = m_sink->drain();
                std::lock_guard lock(m_mutex);
                if (drained && m_seekTarget < 0 && m_state == ChannelState::Playing)
                    finish();
                else if (!drained && m_seekTarget < 0 && !m_quit)
                    m_sink->clearInterrupt();
                continue;
            }
            continue;
        }
        writeBlock();
    }
}

} // namespace platform::audio
