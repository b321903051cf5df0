#pragma once

#include "platform/audio/AudioTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace audiotest {

// A QCoreApplication for queued notices; made once per test program.
void ensureApplication();

bool ffmpegHasEncoder(const QString &encoder);

// Writes a sine tone with ffmpeg into folder/fileName (a ".ape" as samples
// through the fixtures' Monkey's Audio writer); the file's path, or an empty
// string when ffmpeg failed.
QString makeSine(const QString &folder, const QString &fileName, const QStringList &encodeArgs, double seconds,
                 int frequency = 440, int sampleRate = 44100);
// The same tone at 440 Hz, 44.1 kHz, silent from silentFrom to silentTo
// seconds: a mark that shows where in the file a seek landed.
QString makeSineWithSilence(const QString &folder, const QString &fileName, const QStringList &encodeArgs,
                            double seconds, double silentFrom, double silentTo);

// Frequency of channel 0 from its rising zero crossings, edges left out.
double toneFrequency(const std::vector<float> &samples, const platform::audio::AudioFormat &format);

// Runs the event loop until done() or the time-out; done()'s last answer.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace audiotest
