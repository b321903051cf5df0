#pragma once

#include <cstdint>
#include <functional>

namespace platform::audio {

// What a stream's samples look like on their way to the output: interleaved
// 32-bit float, one or two channels.
struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;
};

enum class AudioError {
    Ok,
    Init,       // the device is not initialised
    Already,    // the device is already initialised
    Handle,     // no such stream or plug-in
    FileOpen,   // the file, URL or owner stream cannot be read
    Format,     // no decodable audio in it
    Protocol,   // a URL other than http or https
    Position,   // position or length cannot be given (read error)
    NotAvailable,
    Unknown,
};

// A stream fed by its owner, e.g. a download that is still growing. read
// blocks until bytes are there and returns how many it gave, 0 at the end,
// -1 on failure (freeing the stream waits for a read under way, so the owner
// ends its waits when it gives up); length is the total expected (-1 unknown); seek moves the
// read offset and returns false when it cannot. Without seek the stream is
// read front to back only (right for a download that is still growing).
// read and seek are called on the thread that makes the stream (its header)
// and then on the stream's own thread; close once when the stream is freed.
struct StreamCallbacks {
    std::function<int64_t(uint8_t *buffer, int64_t size)> read;
    std::function<int64_t()> length;
    std::function<bool(int64_t offset)> seek;
    std::function<void()> close;
};

enum class ChannelState { Stopped, Playing, Paused, Stalled };

} // namespace platform::audio
