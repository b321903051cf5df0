#pragma once

#include "media/ID3v1.h"
#include "media/ID3v2.h"

#include <QString>

#include <array>

namespace media {

class FileBytes;

// Stream information and Vorbis comments of a FLAC file. Saving replaces the
// comments of the fields that changed since the last read and keeps every
// other comment, metadata block and the audio byte for byte.
class TFLAC
{
public:
    static constexpr int FieldCount = 16;
    enum Field {
        Title, Version, Album, Artist, TrackNumber, Organization, Description, Date,
        Genre, Location, Copyright, ISRC, Performer, License, Contact, Comment
    };
    // "TITLE", "VERSION", ... by index.
    static QString FieldName(int index);

    TFLAC();

    void ClearFields();
    // True when the file could be read, also when it is not FLAC.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    // Writes the comments into the file, or into a copy under newName.
    bool SaveToFile(const QString &fileName, const QString &newName = QString());

    QString GetField(int index) const;
    void SetField(int index, const QString &text);

    bool IsValid() const;
    double GetDuration() const; // seconds

    TID3v1 &ID3v1() { return m_id3v1; }
    TID3v2 &ID3v2() { return m_id3v2; }

    bool Exists = false;
    quint8 Channels = 0;
    qint32 SampleRate = 0;
    quint8 BitsPerSample = 0;
    qint32 BitRate = 0; // kbit/s
    qint64 FileLength = 0;
    qint64 Samples = 0;
    QString VendorString;
    bool TagExists = false;

private:
    std::array<QString, FieldCount> m_fields;
    // Fields and vendor as the last read or save found them in m_readFile.
    QString m_readFile;
    std::array<QString, FieldCount> m_readFields;
    QString m_readVendor;
    TID3v1 m_id3v1;
    TID3v2 m_id3v2;
};

} // namespace media
