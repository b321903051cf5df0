/*
 * Works out bit rate, sample rate and duration of an MPEG audio file from its tags and a few short
 * reads instead of decoding it. ReadFromFile reads both ID3 tags, steps over the ID3v2 tags at the
 * start and hands a buffer to findFrame, which fills Frame and, where a Xing, Info or VBRI header
 * exists, VBR. The getters then compute from those members, so they give 0 until a read has found
 * a frame. The static header functions keep no state and build on each other: FrameLength needs
 * FrameBitRate and FrameSampleRate, and findFrame needs all of them.
 */
#include "media/MPEGaudio.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"

#include <algorithm>
#include <cmath>

namespace media {
namespace {

constexpr qint64 BufferSize = 3458; // twice the longest frame
constexpr qint64 MaxFrameLength = 1729;

// In kbit/s, indexed by version family, then 3 - LayerID, because the header numbers the layers
// backwards (3 is Layer I), then the 4-bit rate index. Columns 0 and 15 hold 0, and IsFrameHeader
// rejects both indexes.
constexpr int BitRates[2][3][16] = {
    // MPEG 1: Layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG 2 and 2.5: Layer I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Bytes of one frame per bit rate / sample rate; Layer I counts 384 samples
// a frame in every version, Layer III 576 outside MPEG 1.
int coefficient(const TMPEGaudio::FrameData &f)
{
    // The values are samples per frame divided by 8 bits: 384 / 8 = 48, 576 / 8 = 72 and 1152 / 8
    // = 144. GetDuration multiplies by 8 again to get the samples back.
    if (f.LayerID == TMPEGaudio::Layer1)
        return 48;
    if (f.LayerID == TMPEGaudio::Layer3 && f.VersionID != TMPEGaudio::MpegVersion1)
        return 72;
    return 144;
}

int padding(const TMPEGaudio::FrameData &f)
{
    if (!f.PaddingBit)
        return 0;
    return f.LayerID == TMPEGaudio::Layer1 ? 4 : 1;
}

int vbrOffset(const TMPEGaudio::FrameData &f)
{
    // Distance from the frame start to the Xing or Info mark: the 4 header bytes plus the Layer
    // III side information, which is 32 or 17 bytes in MPEG 1 and 17 or 9 in the later versions,
    // the smaller figure being mono.
    const bool mono = f.ModeID == TMPEGaudio::ModeMono;
    if (f.VersionID == TMPEGaudio::MpegVersion1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

} // namespace

TMPEGaudio::TMPEGaudio()
{
    ResetData();
}

void TMPEGaudio::ResetData()
{
    FileLength = 0;
    m_audioStart = 0;
    VendorID.clear();
    VBR = VBRData();
    Frame = FrameData();
    m_id3v1.ClearFields();
    m_id3v2.ClearFields();
}

// Needs 4 readable bytes at b. Besides the 11 sync bits it refuses the reserved version, layer,
// sample rate and emphasis values and the bit rate indexes 0 and 15, so the rate lookups of an
// accepted header are not zero.
bool TMPEGaudio::IsFrameHeader(const unsigned char *b)
{
    return b[0] == 0xFF && b[1] >= 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0
           && b[2] < 0xF0 && b[2] > 0x0F && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

// Splits the header into its bit fields without checking them; Found, Position and Size stay at
// their defaults for findFrame to set. FF FB 90 00 gives VersionID 3, LayerID 1, BitRateID 9 and
// SampleRateID 0: MPEG 1 Layer III, 128 kbit/s, 44100 Hz.
TMPEGaudio::FrameData TMPEGaudio::DecodeHeader(const unsigned char *b)
{
    FrameData f;
    f.Data = QByteArray(reinterpret_cast<const char *>(b), 4);
    f.VersionID = (b[1] >> 3) & 3;
    f.LayerID = (b[1] >> 1) & 3;
    // The bit is inverted in the stream: 0 means that a checksum follows the header.
    f.ProtectionBit = (b[1] & 1) == 0;
    f.BitRateID = b[2] >> 4;
    f.SampleRateID = (b[2] >> 2) & 3;
    f.PaddingBit = (b[2] >> 1) & 1;
    f.PrivateBit = b[2] & 1;
    f.ModeID = b[3] >> 6;
    f.ModeExtensionID = (b[3] >> 4) & 3;
    f.CopyrightBit = (b[3] >> 3) & 1;
    f.OriginalBit = (b[3] >> 2) & 1;
    f.EmphasisID = b[3] & 3;
    return f;
}

int TMPEGaudio::FrameBitRate(const FrameData &f)
{
    // LayerID 0 has to stop here, since 3 - 0 would index past the three layer rows.
    if (f.VersionID == MpegVersionUnknown || f.LayerID == LayerUnknown || f.BitRateID > 15)
        return 0;
    const int family = f.VersionID == MpegVersion1 ? 0 : 1;
    return BitRates[family][3 - f.LayerID][f.BitRateID];
}

int TMPEGaudio::FrameSampleRate(const FrameData &f)
{
    // Rows follow VersionID: 2.5, reserved, 2, 1.
    static constexpr int Rates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (f.SampleRateID > 2 || f.VersionID > 3)
        return 0;
    return Rates[f.VersionID][f.SampleRateID];
}

int TMPEGaudio::FrameLength(const FrameData &f)
{
    const int rate = FrameSampleRate(f);
    if (rate == 0)
        return 0;
    const qint64 bits = qint64(FrameBitRate(f)) * 1000;
    // The division must truncate to whole slots before the multiplication by 4: 384 kbit/s at
    // 44100 Hz gives 104 slots and 416 bytes, while 48 * 384000 / 44100 would give 417.
    if (f.LayerID == Layer1) // a Layer I frame is counted in 4-byte slots
        return int((12 * bits / rate + (f.PaddingBit ? 1 : 0)) * 4);
    return int(coefficient(f) * bits / rate) + padding(f);
}

bool TMPEGaudio::findFrame(const QByteArray &buffer)
{
    const auto *b = reinterpret_cast<const unsigned char *>(buffer.constData());
    const qint64 n = buffer.size();
    ByteReader bytes(buffer);
    for (qint64 pos = 0; pos <= MaxFrameLength && pos + 4 <= n; ++pos) {
        if (!IsFrameHeader(b + pos))
            continue;
        const FrameData f = DecodeHeader(b + pos);
        const int length = FrameLength(f);
        // Sync bits also turn up by chance in other data, so a header counts only when another
        // valid one stands exactly one frame length behind it. Both must lie inside the buffer.
        if (length <= 0 || pos + length + 4 > n || !IsFrameHeader(b + pos + length))
            continue;

        Frame = f;
        Frame.Found = true;
        Frame.Position = pos;
        Frame.Size = length;
        Frame.Xing = pos + 10 <= n
                     && std::all_of(b + pos + 4, b + pos + 10, [](unsigned char c) { return c == 0; });

        // Xing (variable rate) and its constant-rate twin Info share one layout:
        // a flags word says which of frames, bytes, table and scale follow.
        const qint64 x = pos + vbrOffset(f);
        if (x + 8 <= n && (std::equal(b + x, b + x + 4, "Xing") || std::equal(b + x, b + x + 4, "Info"))) {
            VBR.Found = true;
            VBR.ID = QByteArray(reinterpret_cast<const char *>(b + x), 4);
            const quint32 flags = bytes.be32(x + 4);
            qint64 p = x + 8;
            // The fields are packed, so p moves only past those present. With all four flags set,
            // frames stand at x + 8, bytes at x + 12, the 100-byte table at x + 16, the scale at x
            // + 116 and the encoder text at x + 120.
            if ((flags & 1) && p + 4 <= n) {
                VBR.Frames = qint32(bytes.be32(p));
                p += 4;
            }
            if ((flags & 2) && p + 4 <= n) {
                VBR.Bytes = qint32(bytes.be32(p));
                p += 4;
            }
            if (flags & 4)
                p += 100;
            if (flags & 8) {
                if (p + 4 <= n)
                    VBR.Scale = b[p + 3];
                p += 4;
            }
            if (p + 8 <= n)
                VBR.VendorID = QString::fromLatin1(reinterpret_cast<const char *>(b + p), 8);
            // A count above the signed 32-bit range turns negative in the cast; 0 makes the
            // getters fall back to the constant-rate figures.
            if (VBR.Frames < 0)
                VBR.Frames = 0;
            return true;
        }
        // VBRI always stands 32 bytes after the frame header.
        const qint64 v = pos + 36;
        if (v + 18 <= n && std::equal(b + v, b + v + 4, "VBRI")) {
            VBR.Found = true;
            VBR.ID = "VBRI";
            VBR.Scale = b[v + 9];
            VBR.Bytes = qint32(bytes.be32(v + 10));
            VBR.Frames = qint32(bytes.be32(v + 14));
            if (VBR.Frames < 0)
                VBR.Frames = 0;
        }
        return true;
    }
    return false;
}

bool TMPEGaudio::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TMPEGaudio::ReadFromFile(FileBytes &file)
{
    // Clears the previous file's results first, so a failed tag read leaves no old frame or length
    // behind.
    ResetData();
    if (!m_id3v2.ReadFromFile(file) || !m_id3v1.ReadFromFile(file))
        return false;
    FileLength = file.size();
    // Tags written one after the other: the fields are the first one's, the
    // audio starts behind the last.
    qint64 start = m_id3v2.Size;
    QByteArray buffer = file.read(start, BufferSize);
    if (TID3v2::TagSizeAt(buffer) > 0) {
        // Each step needs a size above 0, which guarantees progress, and one that fits into the
        // rest of the file, so a damaged size cannot push start past the end.
        for (qint64 next; (next = TID3v2::TagSizeAt(file.read(start, 10))) > 0 && next <= FileLength - start;)
            start += next;
        buffer = file.read(start, BufferSize);
    }
    m_audioStart = start;

    bool found = findFrame(buffer);
    // Only a full first buffer leads to a second search. findFrame changes the members on success
    // alone, so nothing needs clearing in between.
    if (!found && buffer.size() == BufferSize)
        found = findFrame(file.read((FileLength - start) / 2, BufferSize));

    // Looks backwards for an encoder mark, starting 8 bytes before the end of the audio so that an
    // 8-character text fits. The span is at most five frames: 2085 bytes for a 417-byte frame.
    if (found && !VBR.Found) {
        const qint64 end = FileLength - (m_id3v1.Exists ? 128 : 0);
        const qint64 from = std::max<qint64>(0, end - BufferSize);
        buffer = file.read(from, end - from);
        // Lets the fixed offset 3450 serve short buffers too: 1000 bytes give a shift of 2458 and
        // a first position of 992.
        const qint64 shift = BufferSize - buffer.size(); // short files
        const int span = std::min(5 * Frame.Size, 3450);
        for (int i = 0; i <= span; ++i) {
            const qint64 at = 3450 - i - shift;
            if (at < 0)
                break;
            if (at + 4 > buffer.size())
                continue;
            const QByteArrayView mark = QByteArrayView(buffer).sliced(at, 4);
            if (mark == "LAME") {
                VendorID = QString::fromLatin1(buffer.mid(at, 8));
                break;
            }
            if (mark == "GOGO") {
                VendorID = QStringLiteral("GOGO");
                break;
            }
        }
    }
    if (!found) {
        // A file cut off behind its tags keeps them; only the frame data
        // stays empty.
        VendorID.clear();
        VBR = VBRData();
        Frame = FrameData();
    }
    return true;
}

int TMPEGaudio::GetBitRate() const
{
    if (!Frame.Found)
        return 0;
    const int rate = FrameSampleRate(Frame);
    if (VBR.Found && VBR.Frames > 0 && rate > 0 && VBR.Bytes > 0) {
        // A Xing or Info header counts its own frame among the bytes but not
        // among the frames.
        const bool xing = VBR.ID == "Xing" || VBR.ID == "Info";
        const qint64 bytes = std::max<qint64>(0, qint64(VBR.Bytes) - (xing ? Frame.Size : 0));
        // Reverses the FrameLength formula on the average frame. 1000 frames in 417417 bytes after
        // a 417-byte Xing frame average 417 bytes; at 44100 Hz and coefficient 144 that is 127.7,
        // rounded to 128.
        const double frameBytes = double(bytes) / VBR.Frames - padding(Frame);
        return int(std::lround(frameBytes * rate / coefficient(Frame) / 1000));
    }
    return FrameBitRate(Frame);
}

int TMPEGaudio::GetSampleRate() const
{
    return Frame.Found ? FrameSampleRate(Frame) : 0;
}

double TMPEGaudio::GetDuration() const
{
    if (!Frame.Found)
        return 0;
    const int rate = FrameSampleRate(Frame);
    // A known frame count gives the length without any bit rate: 1000 frames of 1152 samples at
    // 44100 Hz last 26.1 seconds. Otherwise the audio bytes are divided by the constant rate, so
    // 1600000 bytes at 128 kbit/s last 100 seconds.
    if (VBR.Found && VBR.Frames > 0 && rate > 0)
        return double(coefficient(Frame)) * VBR.Frames * 8 / rate;
    const int bitRate = FrameBitRate(Frame);
    if (bitRate <= 0)
        return 0;
    const qint64 audio = FileLength - m_audioStart - (m_id3v1.Exists ? 128 : 0) - Frame.Position;
    return audio > 0 ? double(audio) / bitRate / 1000 * 8 : 0;
}

} // namespace media
