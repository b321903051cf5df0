#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// A writer of Monkey's Audio files for the fixtures, where no encoder ships
// with the system's packages: 16-bit stereo, file version 3.87, compression
// "fast", the frames as that version's decoders read them (the channels
// decorrelated, each through the fast first-order predictor, the residuals
// in adaptive Rice codes). Lossless: a decoder gives back the samples given.
namespace testsupport {

// interleaved: left, right, left, right... at sampleRate.
QByteArray monkeysAudio(const std::vector<int16_t> &interleaved, int sampleRate);
bool writeMonkeysAudio(const QString &path, const std::vector<int16_t> &interleaved, int sampleRate);

} // namespace testsupport
