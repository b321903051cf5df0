#pragma once

#include "media/ID3v1.h"
#include "media/ID3v2.h"

#include <QByteArray>
#include <QString>

namespace media {

class FileBytes;

// An MPEG audio file (MP3, and MP1/MP2 framing alike): both ID3 tags, the
// first valid frame header, a Xing/Info or VBRI header and an encoder mark
// near the end; from these the bit rate, sample rate, channel mode and length.
class TMPEGaudio
{
public:
    // VersionID values
    static constexpr quint8 MpegVersion25 = 0, MpegVersionUnknown = 1, MpegVersion2 = 2,
                            MpegVersion1 = 3;
    // LayerID values
    static constexpr quint8 LayerUnknown = 0, Layer3 = 1, Layer2 = 2, Layer1 = 3;
    // ModeID values
    static constexpr quint8 ModeStereo = 0, ModeJointStereo = 1, ModeDualChannel = 2,
                            ModeMono = 3, ModeUnknown = 4;

    struct VBRData
    {
        bool Found = false;
        QByteArray ID; // "Xing", "Info" or "VBRI"
        qint32 Frames = 0;
        qint32 Bytes = 0;
        quint8 Scale = 0;
        QString VendorID;
    };

    struct FrameData
    {
        bool Found = false;
        qint64 Position = 0; // offset of the header within the bytes searched
        int Size = 0;        // frame length in bytes
        bool Xing = false;   // the 6 bytes after the header are all zero
        QByteArray Data;     // the 4 header bytes
        quint8 VersionID = MpegVersion1;
        quint8 LayerID = LayerUnknown;
        bool ProtectionBit = false;
        quint8 BitRateID = 0;
        quint8 SampleRateID = 3;
        bool PaddingBit = false;
        bool PrivateBit = false;
        quint8 ModeID = ModeUnknown;
        quint8 ModeExtensionID = 4;
        bool CopyrightBit = false;
        bool OriginalBit = false;
        quint8 EmphasisID = 2;
    };

    TMPEGaudio();

    void ResetData();
    // True when the tags were read and the file could be scanned, also when
    // no frame was found; the tags are kept then, the frame data is empty.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);

    int GetBitRate() const;    // kbit/s
    int GetSampleRate() const; // Hz
    double GetDuration() const; // seconds; 0 without a frame

    TID3v1 &ID3v1() { return m_id3v1; }
    TID3v2 &ID3v2() { return m_id3v2; }

    qint64 FileLength = 0;
    QString VendorID;
    VBRData VBR;
    FrameData Frame;

    // Frame-header arithmetic, also used by the tests.
    static bool IsFrameHeader(const unsigned char *b);
    static FrameData DecodeHeader(const unsigned char *b);
    static int FrameBitRate(const FrameData &frame);
    static int FrameSampleRate(const FrameData &frame);
    static int FrameLength(const FrameData &frame);

private:
    bool findFrame(const QByteArray &buffer);

    TID3v1 m_id3v1;
    TID3v2 m_id3v2;
    qint64 m_audioStart = 0; // behind every ID3v2 tag at the start
};

} // namespace media
