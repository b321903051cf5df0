/*
 * Reads the stream header of a raw AAC file and works out its bit rate and duration. ReadFromFile
 * resets everything, reads both ID3 tags, then looks at the first bytes after the ID3v2 tag to
 * choose readAdif or readAdts. Both pick their fields out of the bytes by bit position through
 * BitReader, whose failed flag lets them check once after a run of reads. FileLength and the ID3v2
 * size must be set before the frames are walked or GetDuration is called.
 */
#include "media/AAC.h"

#include "media/FileBytes.h"

#include <cmath>

namespace media {

namespace {

// Bounds the walk over a variable-rate file: 1000 frames of 1024 samples are about 23 seconds at
// 44100 Hz.
constexpr int kMaxAdtsFrames = 1000;
constexpr int kAdtsHeaderBytes = 7;
constexpr int kAdifHeaderBytes = 64; // enough for the first program config element
constexpr int kSamplesPerFrame = 1024;

// Big-endian bit fields of a byte buffer; a field that runs past the end
// sets the failed flag and reads 0.
class BitReader
{
public:
    // Only a reference is kept, so the byte array must outlive the reader.
    explicit BitReader(const QByteArray &bytes) : m_bytes(bytes) {}

    quint32 bits(qint64 position, int count)
    {
        if (position < 0 || position + count > qint64(m_bytes.size()) * 8) {
            // The flag is never cleared, so one failed() call after several reads covers them all.
            m_failed = true;
            return 0;
        }
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 bit = position + i;
            const auto byte = static_cast<unsigned char>(m_bytes[bit / 8]);
            // Bit 0 is the top bit of byte 0: for the bytes FF F1, bits(0, 12) gives 0xFFF.
            value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
        }
        return value;
    }
    bool failed() const { return m_failed; }

private:
    const QByteArray &m_bytes;
    bool m_failed = false;
};

} // namespace

TAAC::TAAC()
{
    ResetData();
}

qint32 TAAC::SampleRateOfIndex(unsigned index)
{
    static constexpr qint32 rates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                         24000, 22050, 16000, 12000, 11025, 8000};
    return index < 12 ? rates[index] : 0;
}

void TAAC::ResetData()
{
    FileLength = 0;
    HeaderTypeID = htUnknown;
    MPEGVersionID = 0;
    ProfileID = 0;
    Channels = 0;
    SampleRate = 0;
    BitRate = 0;
    BitRateTypeID = brUnknown;
    m_id3v1.ClearFields();
    m_id3v2.ClearFields();
}

bool TAAC::readAdif(const QByteArray &header)
{
    BitReader r(header);
    qint64 p = r.bits(32, 1) ? 107 : 35; // a copyright id takes 72 bits
    const bool variable = r.bits(p, 1);
    const quint32 bitRate = r.bits(p + 1, 23);
    // Both skip the type bit, 23 rate bits, a 4-bit element count and a 4-bit tag; a constant-rate
    // stream has 20 more bits of buffer fullness.
    p += variable ? 32 : 52;
    // The first program config element: its front, side and back channel
    // elements each hold one channel, or two when a channel pair; then
    // the LFE channels.
    const quint32 profile = r.bits(p, 2);
    const quint32 rateIndex = r.bits(p + 2, 4);
    const quint32 elements = r.bits(p + 6, 4) + r.bits(p + 10, 4) + r.bits(p + 14, 4);
    const quint32 lfe = r.bits(p + 18, 2);
    p += 27; // past the assoc data and valid cc counts
    // Each mixdown is a presence bit, followed by its value only when that bit is set.
    for (const int mixdownBits : {4, 4, 3})
        p += r.bits(p, 1) ? 1 + mixdownBits : 1;
    quint32 channels = lfe;
    for (quint32 i = 0; i < elements; ++i, p += 5)
        channels += r.bits(p, 1) ? 2 : 1;
    // Tested before any member is set, so a header that is cut short leaves the reset values in
    // place.
    if (r.failed())
        return false;
    HeaderTypeID = htADIF;
    BitRateTypeID = variable ? brVariable : brConstant;
    BitRate = qint32(bitRate);
    MPEGVersionID = 2;
    ProfileID = quint8(profile + 1);
    SampleRate = SampleRateOfIndex(rateIndex);
    Channels = quint8(channels);
    return true;
}

void TAAC::readAdts(FileBytes &file, qint64 start)
{
    qint64 offset = 0;
    int frames = 0;
    while (frames < kMaxAdtsFrames && start + offset < FileLength) {
        const QByteArray header = file.read(start + offset, kAdtsHeaderBytes);
        BitReader r(header);
        if (r.bits(0, 12) != 0xFFF)
            break;
        const quint8 version = r.bits(12, 1) ? 1 : 2;
        const quint32 profile = r.bits(16, 2);
        const quint32 rateIndex = r.bits(18, 4);
        const quint32 channels = r.bits(23, 3);
        // The fixed header is 28 bits for both MPEG versions; the frame
        // length follows two more bits.
        const quint32 frameLength = r.bits(30, 13);
        const bool variable = r.bits(43, 11) == 0x7FF;
        // The length counts the header itself, so less than 7 is no real frame, and 0 would read
        // the same header again.
        if (r.failed() || frameLength < kAdtsHeaderBytes)
            break;
        HeaderTypeID = htADTS;
        MPEGVersionID = version;
        ProfileID = quint8(profile + 1);
        SampleRate = SampleRateOfIndex(rateIndex);
        Channels = quint8(channels);
        BitRateTypeID = variable ? brVariable : brConstant;
        offset += frameLength;
        ++frames;
        // A constant-rate stream is judged by its first frame alone; only variable ones are
        // averaged over more.
        if (!variable)
            break;
    }
    // One 372-byte frame at 44100 Hz gives 44100 * 372 * 8 / 1024, rounded to 128166 bit/s.
    if (frames > 0)
        BitRate = qint32(std::lround(double(SampleRate) * double(offset) * 8.0
                                     / kSamplesPerFrame / double(frames)));
}

bool TAAC::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TAAC::ReadFromFile(FileBytes &file)
{
    ResetData();
    if (!m_id3v2.ReadFromFile(file) || !m_id3v1.ReadFromFile(file))
        return false;

    FileLength = file.size();
    const qint64 start = m_id3v2.Size;
    const QByteArray head = file.read(start, kAdifHeaderBytes);
    if (head.startsWith("ADIF")) {
        readAdif(head);
    } else if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF
               && (static_cast<unsigned char>(head[1]) & 0xF0) == 0xF0) {
        readAdts(file, start);
    }
    return true;
}

double TAAC::GetDuration() const
{
    // Covers files without a recognised header and avoids a division by zero. Otherwise 1,000,000
    // bytes at 128000 bit/s give 62.5 seconds.
    if (BitRate == 0)
        return 0;
    return double(FileLength - m_id3v2.Size) * 8.0 / double(BitRate);
}

} // namespace media
