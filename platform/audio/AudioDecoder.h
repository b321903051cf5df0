#pragma once

#include "platform/HttpProxy.h"
#include "platform/audio/AudioTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AVDictionary;

namespace platform::audio {

// Decodes one file, URL or owner-fed stream into interleaved float samples of
// at most two channels at the source's own rate. Not thread-safe: one thread
// drives a decoder at a time.
class AudioDecoder {
public:
    enum class Result { Ok, End, Error };

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // abort, when given, cancels blocking network reads as soon as it is set.
    bool openFile(const QString &path);
    bool openUrl(const QString &url, const HttpProxy &proxy, const std::atomic<bool> *abort);
    bool openCallbacks(StreamCallbacks callbacks, const std::atomic<bool> *abort);

    AudioError error() const { return m_error; }
    AudioFormat format() const { return m_format; }
    // Frames in the whole stream, -1 when the source does not say.
    int64_t lengthFrames() const { return m_lengthFrames; }
    // The frame the next decoded sample belongs to.
    int64_t nextFrame() const { return m_nextFrame; }

    // Appends the next block of samples to out (may append nothing on Ok).
    Result decode(std::vector<float> &out);
    // Moves to frame; the next decode starts exactly there when the format allows.
    bool seek(int64_t frame);

private:
    struct Impl;
    bool openInput(const char *url, ::AVDictionary **options);
    Result convert(std::vector<float> &out);

    std::unique_ptr<Impl> d;
    AudioFormat m_format;
    AudioError m_error = AudioError::Ok;
    int64_t m_lengthFrames = -1;
    int64_t m_nextFrame = 0;
    int64_t m_skipUntil = -1;
};

} // namespace platform::audio
