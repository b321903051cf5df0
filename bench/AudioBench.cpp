// The audio player's decoder beside libavcodec doing the same work in the
// same process: open, demux, decode and convert to the interleaved float of at
// most two channels that the output takes, for a file of each format made by
// the ffmpeg program. The two take turns; the table gives the median of seven
// runs of the thread's CPU time per file, and the wall time from opening a
// file to its first samples.
//
//   bench_audio [seconds of sound per file]
#include "MonkeysAudioWriter.h"
#include "platform/audio/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace audio = platform::audio;

namespace {

constexpr int kRuns = 7;

struct Format
{
    const char *name;
    const char *file;
    QStringList codec; // empty: written by the fixtures' own writer
};

const Format kFormats[] = {
    {"MP3", "song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
    {"FLAC", "song.flac", {"-c:a", "flac"}},
    {"AAC", "song.m4a", {"-c:a", "aac", "-b:a", "192k"}},
    {"WMA", "song.wma", {"-c:a", "wmav2", "-b:a", "192k"}},
    {"APE", "song.ape", {}}, // Monkey's Audio: no encoder among the system's packages
};

// Pink noise, different in each channel, so that neither the lossless
// coders nor the joint-stereo ones get an easy signal.
QString makeFile(const QTemporaryDir &dir, const Format &format, int seconds)
{
    const QString path = dir.filePath(format.file);
    const QString noise = QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3:s=%2[%3]");
    const QString graph = noise.arg(seconds).arg(1).arg("l") + ';' + noise.arg(seconds).arg(2).arg("r")
                          + QStringLiteral(";[l][r]amerge=inputs=2");
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-filter_complex", graph};
    const bool own = format.codec.isEmpty();
    if (own)
        args << "-f"
             << "s16le"
             << "-c:a"
             << "pcm_s16le"
             << "-";
    else
        args << format.codec << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    ffmpeg.waitForFinished(600000);
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return QString();
    if (own) {
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        std::vector<int16_t> samples(size_t(raw.size()) / 2);
        std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
        if (!testsupport::writeMonkeysAudio(path, samples, 44100))
            return QString();
    }
    return path;
}

// What one decode of a whole file did.
struct Decoded
{
    bool ok = false;
    int64_t frames = 0;
};

// The peer: libavcodec and libswresample driven as directly as they allow,
// to interleaved float of at most two channels at the file's own rate.
class PeerDecoder
{
public:
    ~PeerDecoder()
    {
        swr_free(&m_swr);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    bool open(const QByteArray &path)
    {
        if (avformat_open_input(&m_format, path.constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return false;
        const AVCodec *codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0)
            return false;
        m_codec = avcodec_alloc_context3(codec);
        if (avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0
            || avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
        m_channels = std::min(m_codec->ch_layout.nb_channels, 2);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        return true;
    }

    // Appends the samples of the next frame to out; false at the end.
    bool next(std::vector<float> &out)
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                const bool ok = convert(out);
                av_frame_unref(m_frame);
                return ok;
            }
            if (received != AVERROR(EAGAIN))
                return false;
            if (av_read_frame(m_format, m_packet) < 0) {
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

    int channels() const { return m_channels; }

private:
    bool convert(std::vector<float> &out)
    {
        if (!m_swr) {
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, m_channels);
            const int made =
                swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, m_frame->sample_rate, &m_frame->ch_layout,
                                    AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr);
            if (made < 0 || swr_init(m_swr) < 0)
                return false;
        }
        const size_t had = out.size();
        out.resize(had + size_t(m_frame->nb_samples) * m_channels);
        auto *target = reinterpret_cast<uint8_t *>(out.data() + had);
        const int converted = swr_convert(m_swr, &target, m_frame->nb_samples,
                                          const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
        if (converted < 0)
            return false;
        out.resize(had + size_t(converted) * m_channels);
        return true;
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_swr = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    int m_channels = 0;
};

Decoded decodeOurs(const QString &path, bool firstBlockOnly)
{
    Decoded result;
    audio::AudioDecoder decoder;
    if (!decoder.openFile(path))
        return result;
    std::vector<float> block;
    for (;;) {
        block.clear();
        const auto step = decoder.decode(block);
        if (step == audio::AudioDecoder::Result::Error)
            return result;
        if (step == audio::AudioDecoder::Result::End)
            break;
        result.frames += int64_t(block.size()) / decoder.format().channels;
        if (firstBlockOnly && !block.empty())
            break;
    }
    result.ok = true;
    return result;
}

Decoded decodePeer(const QString &path, bool firstBlockOnly)
{
    Decoded result;
    PeerDecoder decoder;
    if (!decoder.open(path.toUtf8()))
        return result;
    std::vector<float> block;
    for (;;) {
        block.clear();
        if (!decoder.next(block))
            break;
        result.frames += int64_t(block.size()) / decoder.channels();
        if (firstBlockOnly && !block.empty())
            break;
    }
    result.ok = true;
    return result;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Side
{
    std::vector<double> times;
    Decoded last;
};

// Runs ours and the peer in turns, the one that starts changing every run so
// that neither always finds the caches the other warmed.
void alternate(const std::function<Decoded()> &ours, const std::function<Decoded()> &peer,
               const std::function<double()> &clock, Side &oursSide, Side &peerSide)
{
    // Untimed: the codecs' tables are made once per process, by whichever
    // side opens a format first.
    ours();
    peer();
    for (int run = 0; run < kRuns; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (run + turn) % 2 == 0;
            Side &side = oursNow ? oursSide : peerSide;
            const double start = clock();
            side.last = oursNow ? ours() : peer();
            side.times.push_back(clock() - start);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    av_log_set_level(AV_LOG_QUIET);
    QTemporaryDir dir;

    std::printf("%d s of stereo pink noise at 44.1 kHz per file; median of %d runs, taking turns\n", seconds, kRuns);
    std::printf("decode to interleaved float, CPU time of the decoding thread:\n");
    std::printf("%-6s %10s %10s %7s %16s\n", "format", "kavo ms", "lavc ms", "ratio", "frames kavo/lavc");
    struct Row
    {
        const char *name;
        QString path;
    };
    std::vector<Row> made;
    for (const Format &format : kFormats) {
        const QString path = makeFile(dir, format, seconds);
        if (path.isEmpty()) {
            std::printf("%-6s skipped: ffmpeg could not make the file\n", format.name);
            continue;
        }
        made.push_back({format.name, path});
        Side ours, peer;
        alternate([&] { return decodeOurs(path, false); }, [&] { return decodePeer(path, false); }, threadCpuSeconds,
                  ours, peer);
        const double k = median(ours.times) * 1000, p = median(peer.times) * 1000;
        std::printf("%-6s %10.1f %10.1f %7.2f %8lld/%lld%s\n", format.name, k, p, k / p,
                    static_cast<long long>(ours.last.frames), static_cast<long long>(peer.last.frames),
                    ours.last.ok && peer.last.ok ? "" : "  FAILED");
        std::fflush(stdout);
    }

    std::printf("\nfrom opening the file to its first samples, wall time:\n");
    std::printf("%-6s %10s %10s %7s\n", "format", "kavo us", "lavc us", "ratio");
    for (const Row &row : made) {
        Side ours, peer;
        alternate([&] { return decodeOurs(row.path, true); }, [&] { return decodePeer(row.path, true); }, wallSeconds,
                  ours, peer);
        const double k = median(ours.times) * 1e6, p = median(peer.times) * 1e6;
        std::printf("%-6s %10.0f %10.0f %7.2f\n", row.name, k, p, k / p);
    }
    return 0;
}
