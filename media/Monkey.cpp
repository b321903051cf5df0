#include "media/Monkey.h"

#include "media/TagFileAccess.h"

#include <QFile>

namespace media {
namespace {

constexpr qint64 OldHeaderSize = 40;
constexpr qint64 DescriptorSize = 52;
constexpr qint64 NewHeaderSize = 24;
constexpr quint16 FirstDescriptorVersion = 3980;

quint16 le16(const QByteArray &b, int at)
{
    return quint16(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

quint32 le32(const QByteArray &b, int at)
{
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

} // namespace

TMonkey::TMonkey()
{
    ResetData();
}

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
    ResetData();
    m_id3v1.ReadFromFile(fileName);
    m_id3v2.ReadFromFile(fileName);
    m_ape.ReadFromFile(fileName);

    QFile file;
    if (!tagfile::openForRead(file, fileName)) {
        ResetData();
        return false;
    }
    FileLength = file.size();
    const qint64 start = m_id3v2.Size;
    const QByteArray h = tagfile::readAt(file, start, OldHeaderSize);
    if (h.size() < OldHeaderSize) {
        ResetData();
        return false;
    }
    ID = h.left(4);
    Version = le16(h, 4);
    if (ID == "MAC " && Version >= FirstDescriptorVersion) {
        // A descriptor (its own length first) followed by the header proper.
        const QByteArray d = tagfile::readAt(file, start, DescriptorSize);
        if (d.size() < DescriptorSize) {
            ResetData();
            return false;
        }
        const quint32 descriptorBytes = le32(d, 8);
        const QByteArray n = tagfile::readAt(file, start + descriptorBytes, NewHeaderSize);
        if (descriptorBytes < 8 || n.size() < NewHeaderSize) {
            ResetData();
            return false;
        }
        SeekElements = le32(d, 16) / 4;
        HeaderBytes = le32(d, 20);
        TerminatingBytes = le32(d, 32);
        CompressionLevel = le16(n, 0);
        Flags = le16(n, 2);
        BlocksPerFrame = le32(n, 4);
        FinalSamples = le32(n, 8);
        Frames = le32(n, 12);
        BitsPerSample = le16(n, 16);
        Channels = le16(n, 18);
        SampleRate = le32(n, 20);
        return true;
    }
    CompressionLevel = le16(h, 6);
    Flags = le16(h, 8);
    Channels = le16(h, 10);
    SampleRate = le32(h, 12);
    HeaderBytes = le32(h, 16);
    TerminatingBytes = le32(h, 20);
    Frames = le32(h, 24);
    FinalSamples = le32(h, 28);
    PeakLevel = (Flags & 4) ? le32(h, 32) : 0;
    SeekElements = (Flags & 16) ? le32(h, 36) : 0;
    BitsPerSample = (Flags & 8) ? 24 : (Flags & 1) ? 8 : 16;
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
    return ID == "MAC " && SampleRate > 0 && Channels > 0;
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
    if (!IsValid() || Frames == 0)
        return 0;
    return qint64(Frames - 1) * BlocksPerFrame + FinalSamples;
}

double TMonkey::GetDuration() const
{
    return IsValid() ? double(GetSamples()) / SampleRate : 0;
}

} // namespace media
