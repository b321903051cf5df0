/*
 * Plays interleaved float samples through libpulse's threaded main loop. Connecting brings up the
 * loop and a context and waits until the server is ready; a sink is then made around one playback
 * stream on that context. The libpulse callbacks only signal the loop, which wakes a write or
 * drain waiting in it, and the woken call checks the state again for itself. Each sink shares
 * ownership of the connection, so the loop and context outlive their streams. Once the loop runs,
 * streams and context are used under its lock, until teardown stops the loop.
 */
#include "platform/audio/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform::audio {

struct PulseConnection::Impl {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    // Stopping first ends the loop's thread, so no callback runs while the context is taken down.
    // The null checks let connect give up half way and leave the clean-up to this destructor. The
    // loop's lock must not be held here.
    ~Impl()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
};

namespace {

// Holds the main loop's lock for a scope. libpulse forbids taking it on the loop's own thread, so
// callbacks must not use this class.
class Locker {
public:
    explicit Locker(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~Locker() { pa_threaded_mainloop_unlock(m_loop); }

private:
    pa_threaded_mainloop *m_loop;
};

// Runs on the loop's thread, which holds the lock already. The signal wakes all waiting threads,
// perhaps for another sink's event, so waiters must check their condition in a loop.
void signalLoop(void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

class PulseSink : public OutputSink {
public:
    PulseSink(std::shared_ptr<PulseConnection::Impl> connection, pa_stream *stream, AudioFormat format)
        : m_connection(std::move(connection)), m_stream(stream), m_format(format)
    {
    }

    ~PulseSink() override
    {
        // The lock is released at the end of this body, before m_connection is destroyed: the last
        // owner to go frees the loop, which must not be locked then.
        Locker lock(m_connection->loop);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    // Blocks until all frames are taken. An interrupt ends it early with the count taken so far; a
    // stream that is no longer ready gives -1, even when part of the data was already queued.
    int64_t write(const float *interleaved, int64_t frames) override
    {
        const size_t frameBytes = sizeof(float) * m_format.channels;
        Locker lock(m_connection->loop);
        int64_t taken = 0;
        while (taken < frames && !m_interrupted) {
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                return -1;
            // Rounds down to whole frames: with stereo at 8 bytes a frame, 4100 writable bytes
            // give 512 frames.
            const size_t writable = pa_stream_writable_size(m_stream) / frameBytes;
            if (writable == 0) {
                // The wait gives up the lock while it sleeps, so the write callback and
                // interrupt() can get in.
                pa_threaded_mainloop_wait(m_connection->loop);
                continue;
            }
            const int64_t n = std::min<int64_t>(static_cast<int64_t>(writable), frames - taken);
            // Without a free callback libpulse copies the samples, so the caller may reuse its
            // buffer at once.
            if (pa_stream_write(m_stream, interleaved + taken * m_format.channels, n * frameBytes, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0)
                return -1;
            taken += n;
            m_written += n;
        }
        return taken;
    }

    // Frames written less those still on their way to the ear. At 44100 Hz a latency of 100000
    // microseconds is 4410 frames, so 44100 written means 39690 played. While no latency is known,
    // all that was written counts as played.
    int64_t playedFrames() override
    {
        Locker lock(m_connection->loop);
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) < 0)
            latency = 0;
        const int64_t queued = negative ? 0 : static_cast<int64_t>(latency * m_format.sampleRate / 1000000);
        return std::clamp<int64_t>(m_written - queued, 0, m_written);
    }

    void setPaused(bool paused) override
    {
        Locker lock(m_connection->loop);
        // The request is sent without waiting for the answer; the unref drops only our handle on
        // it.
        if (pa_operation *op = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }

    void flush() override
    {
        Locker lock(m_connection->loop);
        if (pa_operation *op = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
        // Played frames count from zero again after a flush, so a caller that wants a position in
        // the song must keep its own base.
        m_written = 0;
    }

    // True when the queue was played out, but also when the stream broke or the drain could not be
    // asked for, as there is nothing left to wait for. False only when interrupted first.
    bool drain() override
    {
        Locker lock(m_connection->loop);
        bool done = false;
        auto finished = [](pa_stream *, int, void *userdata) {
            auto *self = static_cast<std::pair<bool *, pa_threaded_mainloop *> *>(userdata);
            *self->first = true;
            pa_threaded_mainloop_signal(self->second, 0);
        };
        std::pair<bool *, pa_threaded_mainloop *> state{&done, m_connection->loop};
        pa_operation *op = pa_stream_drain(m_stream, finished, &state);
        if (!op)
            return true;
        while (!done && !m_interrupted && pa_stream_get_state(m_stream) == PA_STREAM_READY)
            pa_threaded_mainloop_wait(m_connection->loop);
        // The callback points at variables on this stack, so a drain left unfinished must be
        // cancelled before returning.
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done || !m_interrupted;
    }

    // The flag stays set until clearInterrupt(), so later writes take nothing and later drains
    // give up without waiting.
    void interrupt() override
    {
        Locker lock(m_connection->loop);
        m_interrupted = true;
        pa_threaded_mainloop_signal(m_connection->loop, 0);
    }

    void clearInterrupt() override
    {
        Locker lock(m_connection->loop);
        m_interrupted = false;
    }

private:
    std::shared_ptr<PulseConnection::Impl> m_connection;
    pa_stream *m_stream;
    const AudioFormat m_format;
    int64_t m_written = 0;     // guarded by the main loop's lock
    bool m_interrupted = false; // guarded by the main loop's lock
};

} // namespace

PulseConnection::PulseConnection() : d(std::make_shared<Impl>()) {}

PulseConnection::~PulseConnection() = default;

std::shared_ptr<PulseConnection> PulseConnection::connect(int timeoutMs)
{
    // Each early return below drops this pointer, and the Impl destructor frees whatever was built
    // by then.
    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    Impl &d = *connection->d;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop)
        return nullptr;
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "kavo");
    if (!d.context)
        return nullptr;
    pa_context_set_state_callback(
        d.context, [](pa_context *, void *loop) { signalLoop(loop); }, d.loop);
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    // Up to here no other thread touches the context, so no lock was needed; from here on it is.
    if (pa_threaded_mainloop_start(d.loop) < 0)
        return nullptr;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls, since a wait on the main loop has no time limit. The lock is held only for the look
    // at the state, so the loop's thread can go on with the handshake.
    for (;;) {
        pa_context_state_t state;
        {
            Locker lock(d.loop);
            state = pa_context_get_state(d.context);
        }
        if (state == PA_CONTEXT_READY)
            return connection;
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A context that failed does not recover, so after false the owner needs a new connection.
bool PulseConnection::isAlive()
{
    Locker lock(d->loop);
    return pa_context_get_state(d->context) == PA_CONTEXT_READY;
}

std::unique_ptr<OutputSink> PulseConnection::createSink(AudioFormat format, int timeoutMs)
{
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = static_cast<uint32_t>(format.sampleRate);
    sampleFormat.channels = static_cast<uint8_t>(format.channels);
    // A sample rate or channel count of zero ends here.
    if (!pa_sample_spec_valid(&sampleFormat))
        return nullptr;

    Locker lock(d->loop);
    if (pa_context_get_state(d->context) != PA_CONTEXT_READY)
        return nullptr;
    pa_stream *stream = pa_stream_new(d->context, "kavo", &sampleFormat, nullptr);
    if (!stream)
        return nullptr;
    pa_stream_set_state_callback(
        stream, [](pa_stream *, void *loop) { signalLoop(loop); }, d->loop);
    pa_stream_set_write_callback(
        stream, [](pa_stream *, size_t, void *loop) { signalLoop(loop); }, d->loop);

    // A small buffer so that pause and seek are heard at once.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // 100 ms of sound: 35280 bytes for 44100 Hz stereo float. The fields set to -1 are left to the
    // server.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * 1000, &sampleFormat));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // The two timing flags keep the latency that playedFrames() reads up to date between server
    // reports; the third asks the server to fit its whole latency to tlength.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                                      | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    // A server that stops answering must not hold the caller for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            break;
        // No sink owns the stream yet, so it is taken apart by hand, callbacks first.
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            return nullptr;
        }
        // The loop's thread needs the lock to handle the server's answer; keeping it through the
        // sleep would stall the stream until the deadline. It is taken again before the next look
        // at the state, and the Locker expects to find it held.
        pa_threaded_mainloop_unlock(d->loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(d->loop);
    }
    return std::make_unique<PulseSink>(d, stream, format);
}

} // namespace platform::audio
