/*
 * Parses the header of an .ape file into public fields and derives the sample count and play
 * length from them. ReadFromFile loads the tags first, because the ID3v2 size tells where the
 * header starts, then picks one of two layouts by the version number. A true result means only
 * that enough bytes were there; IsValid judges the values, and the getters for bits, samples and
 * duration return 0 when it says no.
 */
#include "media/Monkey.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"

namespace media {
namespace {

// These lengths must cover the highest offset read from each block. The old layout, for example,
// reads four bytes at 36, which end exactly at 40.
constexpr qint64 OldHeaderSize = 40;
constexpr qint64 DescriptorSize = 52;
constexpr qint64 NewHeaderSize = 24;
constexpr quint16 FirstDescriptorVersion = 3980;

} // namespace

TMonkey::TMonkey()
{
    ResetData();
}

// Runs before each read and again on failure, so a reused object does not mix values of two files.
void TMonkey::ResetData()
{
    FileLength = 0;
    ID.clear();
    Version = CompressionLevel = Flags = Channels = 0;
    SampleRate = HeaderBytes = TerminatingBytes = Frames = FinalSamples = PeakLevel = 0;
    SeekElements = 0;
    BitsPerSample = 0;
    BlocksPerFrame = 0;
    m_id3v1.ClearFields();
    m_id3v2.ClearFields();
    m_ape.ClearFields();
}

bool TMonkey::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TMonkey::ReadFromFile(FileBytes &file)
{
    ResetData();
    if (!file.isOpen())
        return false;
    m_id3v1.ReadFromFile(file);
    m_id3v2.ReadFromFile(file);
    m_ape.ReadFromFile(file);

    FileLength = file.size();
    const qint64 start = m_id3v2.Size;
    // This length is demanded before the version is known, so it applies to files in the newer
    // layout as well.
    const QByteArray h = file.read(start, OldHeaderSize);
    if (h.size() < OldHeaderSize) {
        ResetData();
        return false;
    }
    ByteReader oldLayout(h);
    ID = h.left(4);
    Version = oldLayout.le16(4);
    if (ID == "MAC " && Version >= FirstDescriptorVersion) {
        // A descriptor (its own length first) followed by the header proper.
        const QByteArray d = file.read(start, DescriptorSize);
        if (d.size() < DescriptorSize) {
            ResetData();
            return false;
        }
        ByteReader descriptor(d);
        const quint32 descriptorBytes = descriptor.le32(8);
        // The descriptor gives its own length, and the header proper follows it: with a length of
        // 52 it starts 52 bytes after start. A length below 8 would point back into the ID and
        // version area and is refused.
        const QByteArray n = file.read(start + descriptorBytes, NewHeaderSize);
        if (descriptorBytes < 8 || n.size() < NewHeaderSize) {
            ResetData();
            return false;
        }
        ByteReader header(n);
        // Stored as a byte count with four bytes per element, so 4000 bytes are 1000 elements.
        SeekElements = descriptor.le32(16) / 4;
        HeaderBytes = descriptor.le32(20);
        TerminatingBytes = descriptor.le32(32);
        CompressionLevel = header.le16(0);
        Flags = header.le16(2);
        BlocksPerFrame = header.le32(4);
        FinalSamples = header.le32(8);
        Frames = header.le32(12);
        BitsPerSample = header.le16(16);
        Channels = header.le16(18);
        SampleRate = header.le32(20);
        return true;
    }
    // Also reached when the ID is not "MAC ". Such a file still returns true here and is turned
    // down by IsValid.
    CompressionLevel = oldLayout.le16(6);
    Flags = oldLayout.le16(8);
    Channels = oldLayout.le16(10);
    SampleRate = oldLayout.le32(12);
    HeaderBytes = oldLayout.le32(16);
    TerminatingBytes = oldLayout.le32(20);
    Frames = oldLayout.le32(24);
    FinalSamples = oldLayout.le32(28);
    PeakLevel = (Flags & 4) ? oldLayout.le32(32) : 0;
    SeekElements = (Flags & 16) ? oldLayout.le32(36) : 0;
    // The 24-bit flag is tested first and wins if both are set: flags 9 give 24, flags 1 give 8
    // and flags 0 give 16.
    BitsPerSample = (Flags & 8) ? 24 : (Flags & 1) ? 8 : 16;
    // The old layout does not store the frame size. Version 3950 gives 294912, version 3800 at
    // level 4000 gives 73728, and version 3800 at level 2000 gives 9216.
    if (Version >= 3950)
        BlocksPerFrame = 73728 * 4;
    else if (Version >= 3900 || (Version >= 3800 && CompressionLevel == 4000))
        BlocksPerFrame = 73728;
    else
        BlocksPerFrame = 9216;
    return true;
}

bool TMonkey::IsValid() const
{
    return ID == "MAC " && SampleRate > 0 && Channels > 0 && countSamples() >= 0;
}

// Each frame but the last is full: 11 frames of 73728 with 1000 final samples make 10 * 73728 +
// 1000 = 738280. Zero frames must return early, as Frames - 1 would wrap around. Two 32-bit counts
// can multiply past a signed 64-bit value, hence the checked arithmetic.
qint64 TMonkey::countSamples() const
{
    if (Frames == 0)
        return 0;
    // Every frame takes at least one byte of the file.
    if (qint64(Frames) > FileLength)
        return -1;
    qint64 samples = 0;
    if (__builtin_mul_overflow(qint64(Frames - 1), qint64(BlocksPerFrame), &samples)
        || __builtin_add_overflow(samples, qint64(FinalSamples), &samples))
        return -1;
    return samples;
}

int TMonkey::GetBits() const
{
    if (!IsValid())
        return 0;
    if (Version >= FirstDescriptorVersion)
        return BitsPerSample;
    if (Flags & 8)
        return 24;
    return (Flags & 1) ? 8 : 16;
}

qint64 TMonkey::GetSamples() const
{
    return IsValid() ? countSamples() : 0;
}

// IsValid guards the division against a zero sample rate. 441000 samples at 44100 per second give
// 10 seconds.
double TMonkey::GetDuration() const
{
    return IsValid() ? double(GetSamples()) / SampleRate : 0;
}

} // namespace media
