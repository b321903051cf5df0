#pragma once

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace platform::audio {

// One playing stream: a decoder, a sink and the thread that moves samples
// from one to the other. Every public call returns at once; the thread does
// the slow work.
class AudioChannel {
public:
    using SinkFactory = std::function<std::unique_ptr<OutputSink>(AudioFormat)>;

    AudioChannel(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<OutputSink> sink,
                 SinkFactory fallbackSink, std::shared_ptr<std::atomic<bool>> abort);
    ~AudioChannel();
    AudioChannel(const AudioChannel &) = delete;
    AudioChannel &operator=(const AudioChannel &) = delete;

    AudioFormat format() const { return m_format; }

    void play(bool restart);
    void pause();
    void stop();
    ChannelState state();

    // True once the source failed to read (not at its end).
    bool failed();
    // Failed, or played to its end without a single frame: nothing in it
    // can be heard.
    bool unplayable();
    // -1 when the source does not say; positionFrames -1 after a failure.
    int64_t lengthFrames();
    int64_t positionFrames();
    bool setPositionFrames(int64_t frame);

    void setVolume(float volume);
    float volume() const { return m_volume.load(); }
    void setPan(float pan);
    float pan() const { return m_pan.load(); }

    // Called once per end of the stream, queued to context's thread; call
    // this in that thread.
    void setEndNotice(QObject *context, std::function<void()> notice);

private:
    void run();
    void finish();
    bool writeBlock();

    // Declared before the decoder, which reads it until it is closed.
    std::shared_ptr<std::atomic<bool>> m_abort;
    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<OutputSink> m_sink;
    SinkFactory m_fallbackSink;
    const AudioFormat m_format;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    ChannelState m_state = ChannelState::Stopped;
    bool m_quit = false;
    bool m_failed = false;
    bool m_ended = false;
    int64_t m_seekTarget = -1; // a seek the thread has still to make
    int64_t m_base = 0;        // frame at the sink's last flush
    int64_t m_decoded = 0;     // frames written to the sink since then
    int64_t m_lengthFrames;    // what was really decoded, once the end is reached
    // The notice is posted to a relay that lives in the owner's thread; only
    // there is the owner's guard checked, so an owner freed meanwhile is safe.
    QObject *m_endRelay = nullptr;
    QPointer<QObject> m_endContext;
    std::function<void()> m_endNotice;
    std::atomic<bool> m_reading{false}; // the thread waits for the source

    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_pan{0.0f};

    // Samples decoded but not yet taken by the sink (thread only).
    std::vector<float> m_pending;
    size_t m_pendingOffset = 0;

    std::thread m_thread;
};

} // namespace platform::audio
