#pragma once

#include "media/ID3v1.h"
#include "media/ID3v2.h"

#include <QString>

namespace media {

class FileBytes;

// The stream header of a raw AAC file in either framing, ADIF (one header at
// the start) or ADTS (a header on every frame), and the file's ID3 tags.
class TAAC
{
public:
    enum HeaderType : quint8 { htUnknown = 0, htADIF = 1, htADTS = 2 };
    enum BitRateType : quint8 { brUnknown = 0, brConstant = 1, brVariable = 2 };

    TAAC();

    void ResetData();
    // True when both tags and the header were read; a file that is neither
    // ADIF nor ADTS reads with true and all stream values 0.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    // Seconds, from the bytes after the ID3v2 tag and the bit rate.
    double GetDuration() const;

    TID3v1 &ID3v1() { return m_id3v1; }
    TID3v2 &ID3v2() { return m_id3v2; }
    const TID3v2 &ID3v2() const { return m_id3v2; }

    qint64 FileLength = 0;
    quint8 HeaderTypeID = htUnknown;
    quint8 MPEGVersionID = 0; // 1 MPEG-2, 2 MPEG-4
    quint8 ProfileID = 0;     // object type + 1: 1 Main, 2 LC, 3 SSR, 4 LTP
    quint8 Channels = 0;
    qint32 SampleRate = 0;
    qint32 BitRate = 0; // bit/s
    quint8 BitRateTypeID = brUnknown;

    // Hz of a 4-bit sampling-frequency index; 0 for the reserved ones.
    static qint32 SampleRateOfIndex(unsigned index);

private:
    TID3v1 m_id3v1;
    TID3v2 m_id3v2;

    bool readAdif(const QByteArray &header);
    void readAdts(FileBytes &file, qint64 start);
};

} // namespace media
