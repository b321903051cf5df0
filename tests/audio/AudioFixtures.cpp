/*
 * Makes the tone files for the audio tests and measures what comes back from the player. makeSine
 * and makeSineWithSilence both describe their sound as an ffmpeg filter graph and leave the
 * writing to makeFromSource, which returns the path, or an empty string on failure. toneFrequency
 * estimates the pitch of captured samples, and waitUntil keeps the event loop running while a test
 * waits for playback.
 */
#include "AudioFixtures.h"

#include "MonkeysAudioWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstring>

namespace audiotest {

// QCoreApplication keeps references to argc and argv, so they are static. The object is not
// deleted and lasts until the process ends.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_audio";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool ffmpegHasEncoder(const QString &encoder)
{
    // ffmpeg is asked once per process. If it cannot be started the list stays empty and every
    // encoder counts as missing.
    static const QString list = [] {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-encoders"});
        ffmpeg.waitForFinished(30000);
        return QString::fromUtf8(ffmpeg.readAllStandardOutput());
    }();
    // The spaces on both sides demand a whole name, so "aac" is not found inside a longer one such
    // as "libfdk_aac".
    return list.contains(QLatin1Char(' ') + encoder + QLatin1Char(' '));
}

namespace {

// Writes what the lavfi source graph makes, as makeSine says.
QString makeFromSource(const QString &folder, const QString &fileName, const QStringList &encodeArgs,
                       const QString &source, int sampleRate)
{
    const QString path = QDir(folder).filePath(fileName);
    // Monkey's Audio has no encoder among the system's packages: the tone is
    // made as samples and written by the fixtures' own writer.
    const bool monkeys = fileName.endsWith(QLatin1String(".ape"), Qt::CaseInsensitive);
    // "-ac 2" turns the mono sine into two equal channels. For .ape the samples go to standard
    // output as raw 16-bit data and encodeArgs is ignored.
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2"};
    if (monkeys)
        args << "-f"
             << "s16le"
             << "-c:a"
             << "pcm_s16le"
             << "-";
    else
        args << encodeArgs << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished also gives false when ffmpeg could not be started, so that case ends here
    // too.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    if (monkeys) {
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        std::vector<int16_t> samples(size_t(raw.size()) / 2);
        // The bytes are little-endian 16-bit samples and are copied unconverted, which presumes a
        // host of the same byte order.
        std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
        if (!testsupport::writeMonkeysAudio(path, samples, sampleRate))
            return {};
    }
    return path;
}

QString sineSource(double seconds, int frequency, int sampleRate)
{
    return QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(sampleRate).arg(seconds);
}

} // namespace

QString makeSine(const QString &folder, const QString &fileName, const QStringList &encodeArgs, double seconds,
                 int frequency, int sampleRate)
{
    return makeFromSource(folder, fileName, encodeArgs, sineSource(seconds, frequency, sampleRate), sampleRate);
}

QString makeSineWithSilence(const QString &folder, const QString &fileName, const QStringList &encodeArgs,
                            double seconds, double silentFrom, double silentTo)
{
    const int sampleRate = 44100;
    // The volume filter acts only between the two times, so the tone is muted there while the file
    // keeps its full length. The quotes keep the commas inside between() from splitting the graph.
    const QString source = sineSource(seconds, 440, sampleRate)
                           + QStringLiteral(",volume=enable='between(t,%1,%2)':volume=0").arg(silentFrom).arg(silentTo);
    return makeFromSource(folder, fileName, encodeArgs, source, sampleRate);
}

// Counts upward zero crossings of the first channel in the middle 80 percent, away from codec
// delay and padding at the ends. Two seconds of 440 Hz at 44100 give 88200 frames, searched from
// 8820 to 79380: about 704 crossings, so 703 periods over some 70460 frames, which comes to 440.
// Returns 0 when there is too little sound to measure.
double toneFrequency(const std::vector<float> &samples, const platform::audio::AudioFormat &format)
{
    const size_t frames = samples.size() / format.channels;
    const size_t from = frames / 10;
    const size_t to = frames - frames / 10;
    if (to <= from + 1)
        return 0.0;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[(i - 1) * format.channels] < 0.0f && samples[i * format.channels] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // One period lies between two neighbouring crossings, hence one less than their count.
    return static_cast<double>(crossings - 1) * format.sampleRate / static_cast<double>(last - first);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition gets a last look after the time is up, since it may have come true in the
        // final round.
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace audiotest
