#include "platform/audio/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QUrl>

#include <algorithm>

namespace platform::audio {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr const char *kNetworkTimeoutUs = "10000000";
constexpr int kMaxBadPackets = 64;

struct CallbackSource {
    StreamCallbacks callbacks;
    const std::atomic<bool> *abort = nullptr;
};

// FFmpeg's form of a proxy, "http://user:password@host:port/", with the
// name and password percent-encoded; empty for none.
QByteArray proxyUrl(const HttpProxy &proxy)
{
    if (proxy.host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(proxy.host);
    url.setPort(proxy.port);
    url.setPath(QStringLiteral("/"));
    if (!proxy.userName.isEmpty()) {
        url.setUserName(proxy.userName);
        url.setPassword(proxy.password);
    }
    return url.toEncoded();
}

int readCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *source = static_cast<CallbackSource *>(opaque);
    if (source->abort && source->abort->load())
        return AVERROR_EXIT;
    if (!source->callbacks.read)
        return AVERROR(EIO);
    const int64_t got = source->callbacks.read(buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    return static_cast<int>(std::min<int64_t>(got, size));
}

int64_t seekCallback(void *opaque, int64_t offset, int whence)
{
    auto *source = static_cast<CallbackSource *>(opaque);
    const int64_t length = source->callbacks.length ? source->callbacks.length() : -1;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return length >= 0 ? length : AVERROR(ENOSYS);
    if (whence == SEEK_END) {
        if (length < 0)
            return AVERROR(ENOSYS);
        offset += length;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset < 0 || !source->callbacks.seek || !source->callbacks.seek(offset))
        return AVERROR(EIO);
    return offset;
}

int interruptCallback(void *opaque)
{
    const auto *abort = static_cast<const std::atomic<bool> *>(opaque);
    return abort && abort->load() ? 1 : 0;
}

} // namespace

struct AudioDecoder::Impl {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVIOContext *io = nullptr;
    std::unique_ptr<CallbackSource> callbacks;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t startTime = 0;
    bool flushing = false;
    // Input layout the resampler was made for.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};

    ~Impl()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (callbacks && callbacks->callbacks.close)
            callbacks->callbacks.close();
    }
};

AudioDecoder::AudioDecoder() : d(std::make_unique<Impl>())
{
    av_log_set_level(AV_LOG_QUIET);
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::openFile(const QString &path)
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the name from naming a protocol.
    const QByteArray url = "file:" + path.toUtf8();
    return openInput(url.constData(), &options);
}

bool AudioDecoder::openUrl(const QString &url, const HttpProxy &proxy, const std::atomic<bool> *abort)
{
    const QString lower = url.trimmed().toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        m_error = AudioError::Protocol;
        return false;
    }
    d->format = avformat_alloc_context();
    d->format->interrupt_callback.callback = interruptCallback;
    d->format->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "http,https,httpproxy,tcp,tls", 0);
    av_dict_set(&options, "rw_timeout", kNetworkTimeoutUs, 0);
    // FFmpeg does not check the peer's certificate unless asked.
    av_dict_set(&options, "tls_verify", "1", 0);
    av_dict_set(&options, "user_agent", "kavo", 0);
    // An empty proxy is set too: FFmpeg would otherwise read http_proxy from
    // the environment.
    av_dict_set(&options, "http_proxy", proxyUrl(proxy).constData(), 0);
    return openInput(url.trimmed().toUtf8().constData(), &options);
}

bool AudioDecoder::openCallbacks(StreamCallbacks callbacks, const std::atomic<bool> *abort)
{
    d->callbacks = std::make_unique<CallbackSource>();
    d->callbacks->callbacks = std::move(callbacks);
    d->callbacks->abort = abort;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    d->io = avio_alloc_context(buffer, kIoBufferSize, 0, d->callbacks.get(), readCallback, nullptr,
                               seekCallback);
    if (!d->io) {
        av_free(buffer);
        m_error = AudioError::Unknown;
        return false;
    }
    // Without a seek the source is read front to back only: nothing looks for
    // tags at its far end, which a growing download does not have yet.
    if (!d->callbacks->callbacks.seek)
        d->io->seekable = 0;
    d->format = avformat_alloc_context();
    d->format->pb = d->io;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->format->interrupt_callback.callback = interruptCallback;
    d->format->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    return openInput(nullptr, nullptr);
}

bool AudioDecoder::openInput(const char *url, AVDictionary **options)
{
    AVDictionary *none = nullptr;
    if (!options)
        options = &none;
    // MP3: seek by the Xing table of contents, not by reading from the start
    // (which over a network would read all that lies between).
    av_dict_set(options, "usetoc", "1", 0);
    const int opened = avformat_open_input(&d->format, url, nullptr, options);
    av_dict_free(options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        d->format = nullptr;
        m_error = AudioError::FileOpen;
        return false;
    }
    if (avformat_find_stream_info(d->format, nullptr) < 0) {
        m_error = AudioError::Format;
        return false;
    }
    const AVCodec *codec = nullptr;
    d->streamIndex = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->streamIndex < 0 || !codec) {
        m_error = AudioError::Format;
        return false;
    }
    AVStream *stream = d->format->streams[d->streamIndex];
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (static_cast<int>(i) != d->streamIndex)
            d->format->streams[i]->discard = AVDISCARD_ALL;
    }
    d->codec = avcodec_alloc_context3(codec);
    if (!d->codec || avcodec_parameters_to_context(d->codec, stream->codecpar) < 0
        || avcodec_open2(d->codec, codec, nullptr) < 0) {
        m_error = AudioError::Format;
        return false;
    }
    if (d->codec->sample_rate <= 0 || d->codec->ch_layout.nb_channels <= 0) {
        m_error = AudioError::Format;
        return false;
    }
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    d->timeBase = stream->time_base;
    d->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    m_format.sampleRate = d->codec->sample_rate;
    m_format.channels = std::min(d->codec->ch_layout.nb_channels, 2);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        m_lengthFrames = av_rescale_q(stream->duration, d->timeBase, AVRational{1, m_format.sampleRate});
    } else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0) {
        m_lengthFrames = av_rescale(d->format->duration, m_format.sampleRate, AV_TIME_BASE);
    }
    m_nextFrame = 0;
    m_error = AudioError::Ok;
    return true;
}

AudioDecoder::Result AudioDecoder::decode(std::vector<float> &out)
{
    if (!d->codec)
        return Result::Error;
    int badPackets = 0;
    for (;;) {
        const int received = avcodec_receive_frame(d->codec, d->frame);
        if (received == 0) {
            const Result result = convert(out);
            av_frame_unref(d->frame);
            return result;
        }
        if (received == AVERROR_EOF)
            return Result::End;
        if (received != AVERROR(EAGAIN))
            return Result::Error;
        if (d->flushing) {
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        const int read = av_read_frame(d->format, d->packet);
        if (read == AVERROR_INVALIDDATA && ++badPackets < kMaxBadPackets)
            continue;
        if (read < 0) {
            // A source that failed (cut connection, read error) is not an end.
            const bool sourceFailed = d->format->pb && d->format->pb->error < 0
                && d->format->pb->error != AVERROR_EOF;
            if (read != AVERROR_EOF || sourceFailed)
                return Result::Error;
            d->flushing = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->streamIndex) {
            // A broken packet is skipped rather than ending the stream.
            avcodec_send_packet(d->codec, d->packet);
        }
        av_packet_unref(d->packet);
    }
}

AudioDecoder::Result AudioDecoder::convert(std::vector<float> &out)
{
    AVFrame *frame = d->frame;
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return Result::Ok;
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                             : d->codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);

    if (!d->swr || d->swrFormat != frame->format || d->swrRate != frame->sample_rate
        || av_channel_layout_compare(&d->swrLayout, &inLayout) != 0) {
        swr_free(&d->swr);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_format.channels);
        // Output stays at the rate the stream opened with.
        const int made = swr_alloc_set_opts2(&d->swr, &outLayout, AV_SAMPLE_FMT_FLT, m_format.sampleRate,
                                             &inLayout, static_cast<AVSampleFormat>(frame->format),
                                             frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (made < 0 || swr_init(d->swr) < 0) {
            av_channel_layout_uninit(&inLayout);
            swr_free(&d->swr);
            return Result::Error;
        }
        d->swrFormat = frame->format;
        d->swrRate = frame->sample_rate;
        av_channel_layout_uninit(&d->swrLayout);
        av_channel_layout_copy(&d->swrLayout, &inLayout);
    }
    av_channel_layout_uninit(&inLayout);

    const int capacity = swr_get_out_samples(d->swr, frame->nb_samples);
    if (capacity <= 0)
        return Result::Ok;
    // Converted straight into the caller's block: no copy of the samples on
    // their way to the output.
    const size_t channels = static_cast<size_t>(m_format.channels);
    const size_t had = out.size();
    out.resize(had + static_cast<size_t>(capacity) * channels);
    auto *target = reinterpret_cast<uint8_t *>(out.data() + had);
    const int converted = swr_convert(d->swr, &target, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
    if (converted < 0) {
        out.resize(had);
        return Result::Error;
    }
    out.resize(had + static_cast<size_t>(converted) * channels);

    int64_t first = m_nextFrame;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE && m_skipUntil >= 0) {
        first = av_rescale_q(frame->best_effort_timestamp - d->startTime, d->timeBase,
                             AVRational{1, m_format.sampleRate});
    }
    if (m_skipUntil >= 0) {
        // After a seek: the frames before the target are dropped.
        const int64_t skip = std::clamp<int64_t>(m_skipUntil - first, 0, converted);
        if (first + converted > m_skipUntil)
            m_skipUntil = -1;
        const auto begin = out.begin() + static_cast<std::ptrdiff_t>(had);
        out.erase(begin, begin + static_cast<std::ptrdiff_t>(skip * m_format.channels));
    }
    m_nextFrame = first + converted;
    return Result::Ok;
}

bool AudioDecoder::seek(int64_t frame)
{
    if (!d->codec)
        return false;
    frame = std::max<int64_t>(frame, 0);
    const int64_t target = d->startTime + av_rescale_q(frame, AVRational{1, m_format.sampleRate}, d->timeBase);
    if (av_seek_frame(d->format, d->streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0
        && avformat_seek_file(d->format, d->streamIndex, INT64_MIN, target, INT64_MAX, 0) < 0)
        return false;
    avcodec_flush_buffers(d->codec);
    d->flushing = false;
    if (d->format->pb)
        d->format->pb->eof_reached = 0;
    m_skipUntil = frame;
    m_nextFrame = frame;
    return true;
}

} // namespace platform::audio
