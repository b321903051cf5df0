// Decoding speed of the audio player against ffmpeg on the same files:
// decode-to-null throughput of a five-minute MP3 and FLAC (as a real-time
// factor: seconds of sound per second of wall time), and the time from
// opening a file to its first sample.
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

namespace audio = platform::audio;

namespace {

constexpr double kSeconds = 300.0;

struct Files {
    QTemporaryDir dir;
    QString mp3;
    QString flac;

    QString make(const QString &name, const QStringList &codec)
    {
        const QString path = dir.filePath(name);
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(kSeconds),
                         "-ac", "2"};
        args << codec << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        ffmpeg.waitForFinished(600000);
        return ffmpeg.exitCode() == 0 ? path : QString();
    }

    Files()
    {
        mp3 = make("song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"});
        flac = make("song.flac", {"-c:a", "flac"});
    }
};

Files &files()
{
    static Files instance;
    return instance;
}

QString fileOf(int which)
{
    return which == 0 ? files().mp3 : files().flac;
}

void DecodeToNull(benchmark::State &state, int which)
{
    const QString path = fileOf(which);
    if (path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    for (auto _ : state) {
        audio::AudioDecoder decoder;
        if (!decoder.openFile(path)) {
            state.SkipWithError("cannot open");
            return;
        }
        audio::ClockedOutput sink(decoder.format(), false);
        std::vector<float> block;
        int64_t frames = 0;
        while (true) {
            block.clear();
            const auto result = decoder.decode(block);
            if (result != audio::AudioDecoder::Result::Ok)
                break;
            const int64_t n = static_cast<int64_t>(block.size()) / decoder.format().channels;
            sink.write(block.data(), n);
            frames += n;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void FfmpegToNull(benchmark::State &state, int which)
{
    const QString path = fileOf(which);
    if (path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
        ffmpeg.waitForFinished(600000);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void OpenToFirstSample(benchmark::State &state, int which)
{
    const QString path = fileOf(which);
    if (path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    audio::freeDevice();
    audio::initDevice(audio::OutputKind::Null);
    for (auto _ : state) {
        const audio::StreamHandle stream = audio::createFileStream(path);
        audio::playChannel(stream, true);
        // The null output starts its clock with the first block it takes.
        while (audio::channelPosition(stream) <= 0 && audio::channelState(stream) == audio::ChannelState::Playing)
            std::this_thread::yield();
        state.PauseTiming();
        audio::freeStream(stream);
        state.ResumeTiming();
    }
    audio::freeDevice();
}

void FfmpegOpenToFirstSample(benchmark::State &state, int which)
{
    const QString path = fileOf(which);
    for (auto _ : state) {
        // ffmpeg decoding one frame: its start-up cost plus its first sample.
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", path, "-frames:a", "1", "-f", "null", "-"});
        ffmpeg.waitForFinished(60000);
    }
}

} // namespace

BENCHMARK_CAPTURE(DecodeToNull, mp3, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeToNull, flac, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegToNull, mp3, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegToNull, flac, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenToFirstSample, mp3, 0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenToFirstSample, flac, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegOpenToFirstSample, mp3, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegOpenToFirstSample, flac, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
