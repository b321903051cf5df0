#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace media {

class FileBytes;

// The header of an ASF file (WMA, WMV, ASF): stream format, play length, the
// content description and the extended descriptors; and a writer that puts
// new texts into the header and keeps every other object as it was.
class TWMA
{
public:
    // Loads the header objects; true when the file begins with the ASF
    // header GUID and every object lies inside the header and the file.
    bool ReadHeader(const QString &fileName);
    bool ReadHeader(FileBytes &file);
    // Loads the header and fills the values below.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    // Writes the values into the header of fileName and saves the result
    // over newName (an existing file), or over fileName when newName is
    // empty. Missing descriptors and objects are added. The target is
    // replaced through a temporary file, so a failed save leaves it whole.
    bool SaveToFile(const QString &fileName, const QString &newName = QString());

    // True when the 16 bytes are the ASF header object GUID.
    static bool IsHeaderGuid(const QByteArray &firstBytes);

    QString Title;
    QString Author;
    QString Copyright;
    QString Description;
    QString Rating;
    QString Album;
    QString Genre;
    QString Year;
    QString Composer;
    QString Lyrics;
    QString SDKVersion;
    qint32 Track = 0;
    quint16 Channels = 0;
    QString ChannelMode;
    qint32 SampleRate = 0;
    qint32 BitRate = 0; // kbit/s
    double Duration = 0; // seconds

    qint64 FileSize() const { return m_fileSize; }
    qint64 HeaderEnd() const { return m_headerEnd; }

private:
    struct Object
    {
        QByteArray guid; // 16 bytes as stored
        QByteArray body; // the bytes after the GUID and the 64-bit size
    };

    void clearValues();
    int findLast(const char *guidText) const;
    int findAudioStream() const;
    bool readContentDescription(const QByteArray &body);
    bool readExtendedDescriptors(const QByteArray &body);
    bool writeContentDescription();
    bool writeExtendedDescriptors();
    QByteArray buildHeader() const;

    QByteArray m_headerStart; // the 30 bytes of the header object start
    std::vector<Object> m_objects;
    qint64 m_fileSize = 0;
    qint64 m_headerEnd = 0;
};

} // namespace media
