#pragma once

#include "platform/audio/AudioOutput.h"

#include <memory>

namespace platform::audio {

// A connection to the sound server through libpulse (PipeWire serves the same
// API), run on libpulse's own thread. Never spawns a server.
class PulseConnection {
public:
    // Null when no server answers within timeoutMs.
    static std::shared_ptr<PulseConnection> connect(int timeoutMs);
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    bool isAlive();
    // A playback stream of its own for one channel; null when it cannot be
    // made or the server does not make it ready within timeoutMs.
    std::unique_ptr<OutputSink> createSink(AudioFormat format, int timeoutMs);

    struct Impl;

private:
    PulseConnection();
    std::shared_ptr<Impl> d;
};

} // namespace platform::audio
