#pragma once

#include "media/APE.h"
#include "media/ID3v1.h"
#include "media/ID3v2.h"

#include <QByteArray>

namespace media {

class FileBytes;

// The header of a Monkey's Audio (.ape) file, in the old layout (before
// version 3.98) and in the newer descriptor layout, after the file's tags.
class TMonkey
{
public:
    TMonkey();

    void ResetData();
    // True when the header bytes were read; False after an error, with
    // everything reset.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);

    bool IsValid() const;
    int GetBits() const;
    // Samples per channel and play length in seconds, 0 when not valid. A
    // header whose counts the file cannot hold is not valid.
    qint64 GetSamples() const;
    double GetDuration() const;

    TID3v1 &ID3v1() { return m_id3v1; }
    TID3v2 &ID3v2() { return m_id3v2; }
    TAPE &APEtag() { return m_ape; }

    qint64 FileLength = 0;
    // The header fields.
    QByteArray ID;
    quint16 Version = 0;
    quint16 CompressionLevel = 0;
    quint16 Flags = 0; // 1 = 8-bit, 4 = peak level, 8 = 24-bit, 16 = seek elements
    quint16 Channels = 0;
    quint32 SampleRate = 0;
    quint32 HeaderBytes = 0;
    quint32 TerminatingBytes = 0;
    quint32 Frames = 0;
    quint32 FinalSamples = 0;
    quint32 PeakLevel = 0;
    quint32 SeekElements = 0;
    // Given by the newer layout, worked out from the version for the old one.
    quint16 BitsPerSample = 0;
    quint32 BlocksPerFrame = 0;

private:
    // -1 for counts the file cannot hold.
    qint64 countSamples() const;

    TID3v1 m_id3v1;
    TID3v2 m_id3v2;
    TAPE m_ape;
};

} // namespace media
