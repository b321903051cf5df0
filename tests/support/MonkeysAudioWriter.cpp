#include "MonkeysAudioWriter.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace testsupport {
namespace {

constexpr quint16 FileVersion = 3870;
constexpr quint16 CompressionFast = 1000;
// No WAV header is stored: the decoder makes one.
constexpr quint16 CreateWavHeader = 32;
// Blocks (sample pairs) per frame of a file of this version and compression.
constexpr int BlocksPerFrame = 9216;

// The bits of a frame, most significant first within 32-bit words that are
// stored little-endian, as the decoder swaps them back.
class BitWriter
{
public:
    void put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            putBit((value >> i) & 1);
    }
    void putBit(quint32 bit)
    {
        m_word = (m_word << 1) | bit;
        if (++m_used == 32)
            flushWord();
    }
    // The frame ends at a whole word.
    QByteArray finish()
    {
        if (m_used > 0) {
            m_word <<= 32 - m_used;
            flushWord();
        }
        return m_bytes;
    }

private:
    void flushWord()
    {
        char little[4];
        qToLittleEndian(m_word, little);
        m_bytes.append(little, 4);
        m_word = 0;
        m_used = 0;
    }

    QByteArray m_bytes;
    quint32 m_word = 0;
    int m_used = 0;
};

// The adaptive Rice parameter of one channel.
struct Rice
{
    quint32 k = 10;
    quint32 ksum = (1u << 10) * 16;

    void encode(BitWriter &bits, qint32 value)
    {
        const quint32 x = value > 0 ? quint32(value) * 2 - 1 : quint32(-qint64(value)) * 2;
        const quint32 overflow = x >> k;
        for (quint32 i = 0; i < overflow; ++i)
            bits.putBit(0);
        bits.putBit(1);
        if (k > 0)
            bits.put(x & ((1u << k) - 1), int(k));
        ksum += x - ((ksum + 8) >> 4);
        if (ksum < (k ? 1u << (k + 4) : 0u))
            --k;
        else if (ksum >= (1u << (k + 5)) && k < 24)
            ++k;
    }
};

// The fast predictor of both channels, run backwards: from the values a
// decoder is to give to the residuals it is to read. The two channels share
// one history at their own delays, as the decoder keeps them.
class FastPredictor
{
public:
    static constexpr int History = 512;
    static constexpr int Kept = 50;
    static constexpr int Delays[2] = {50, 34};

    FastPredictor() { m_buffer.fill(0); }

    qint32 residual(int channel, qint32 wanted)
    {
        qint32 *buf = m_buffer.data() + m_at;
        const int delay = Delays[channel];
        buf[delay] = m_last[channel];
        if (m_position < 3) {
            m_last[channel] = wanted;
            m_filter[channel] = wanted;
            return wanted;
        }
        const qint32 prediction = buf[delay] * 2 - buf[delay - 1];
        const qint32 last = wanted - m_filter[channel];
        // In 32 bits, wrapping as the decoder's arithmetic does.
        const qint32 product = qint32(qint64(prediction) * m_coefficient[channel]);
        const qint32 value = last - (product >> 9);
        m_last[channel] = last;
        if ((value ^ prediction) > 0)
            ++m_coefficient[channel];
        else
            --m_coefficient[channel];
        m_filter[channel] = wanted;
        return value;
    }
    // After both channels of a block.
    void next()
    {
        ++m_position;
        if (++m_at == History) {
            std::memmove(m_buffer.data(), m_buffer.data() + History, Kept * sizeof(qint32));
            m_at = 0;
        }
    }

private:
    std::array<qint32, History + Kept> m_buffer;
    int m_at = 0;
    int m_position = 0;
    qint32 m_last[2] = {0, 0};
    qint32 m_filter[2] = {0, 0};
    qint32 m_coefficient[2] = {375, 375};
};

QByteArray frame(const int16_t *interleaved, int blocks)
{
    // Decorrelated: the side (right less left) and the mid (left plus half
    // the side); the decoder gets left and right back from them.
    std::vector<qint32> first(static_cast<size_t>(blocks));
    std::vector<qint32> second(static_cast<size_t>(blocks));
    FastPredictor predictor;
    for (int i = 0; i < blocks; ++i) {
        const qint32 left = interleaved[2 * i];
        const qint32 right = interleaved[2 * i + 1];
        const qint32 side = right - left;
        const qint32 mid = left + side / 2;
        // The first channel's residuals come from the side, the second's
        // from the mid; the first is written first.
        second[size_t(i)] = predictor.residual(0, side);
        first[size_t(i)] = predictor.residual(1, mid);
        predictor.next();
    }
    BitWriter bits;
    bits.put(0, 32); // the frame's CRC, unchecked by this version's readers
    Rice riceFirst, riceSecond;
    for (const qint32 value : first)
        riceFirst.encode(bits, value);
    for (const qint32 value : second)
        riceSecond.encode(bits, value);
    return bits.finish();
}

void appendLittle16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLittle32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray monkeysAudio(const std::vector<int16_t> &interleaved, int sampleRate)
{
    const int blocks = int(interleaved.size() / 2);
    const int frames = blocks == 0 ? 0 : (blocks + BlocksPerFrame - 1) / BlocksPerFrame;
    std::vector<QByteArray> bodies;
    for (int f = 0; f < frames; ++f)
        bodies.push_back(frame(interleaved.data() + size_t(f) * BlocksPerFrame * 2,
                               std::min(BlocksPerFrame, blocks - f * BlocksPerFrame)));

    QByteArray out("MAC ");
    appendLittle16(out, FileVersion);
    appendLittle16(out, CompressionFast);
    appendLittle16(out, CreateWavHeader);
    appendLittle16(out, 2); // channels
    appendLittle32(out, quint32(sampleRate));
    appendLittle32(out, 0); // WAV header bytes
    appendLittle32(out, 0); // WAV tail bytes
    appendLittle32(out, quint32(frames));
    appendLittle32(out, quint32(frames == 0 ? 0 : blocks - (frames - 1) * BlocksPerFrame));
    // The seek table: where each frame begins.
    quint32 at = quint32(out.size() + 4 * frames);
    for (const QByteArray &body : bodies) {
        appendLittle32(out, at);
        at += quint32(body.size());
    }
    for (const QByteArray &body : bodies)
        out += body;
    return out;
}

bool writeMonkeysAudio(const QString &path, const std::vector<int16_t> &interleaved, int sampleRate)
{
    QFile file(path);
    const QByteArray bytes = monkeysAudio(interleaved, sampleRate);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace testsupport
