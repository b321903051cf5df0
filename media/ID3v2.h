#pragma once

#include <QByteArrayView>
#include <QString>

namespace media {

class FileBytes;

// ID3v2.2, 2.3 and 2.4 tags at the start of a file. The reader fills the
// fields from the text frames; the writer replaces the frames of the fields
// that changed since the last read and keeps every other frame as it was.
class TID3v2
{
public:
    TID3v2();

    void ClearFields();
    // False only when the 10 header bytes could not be read.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    // Writes the fields into the tag in front of the audio data.
    bool SaveToFile(const QString &fileName);

    // The size of the tag whose header bytes begin header, header and
    // footer included; 0 when they are no well-formed ID3v2.2 to 2.4 header.
    static qint64 TagSizeAt(QByteArrayView header);

    void SetTitle(const QString &text);
    void SetArtist(const QString &text);
    void SetAlbum(const QString &text);
    void SetYear(const QString &text);
    void SetGenre(const QString &text);

    bool Exists = false;
    quint8 VersionID = 0;
    // Whole tag in bytes, header and footer included; 0 without a tag.
    qint64 Size = 0;
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Genre;
    QString Comment;
    QString Composer;
    QString Encoder;
    QString Copyright;
    QString Language;
    QString Link;
    quint8 Track = 0;

private:
    struct Texts
    {
        QString title, artist, album, year, genre, comment, composer, encoder, copyright,
            language, link;
        quint8 track = 0;
    };
    Texts current() const;

    // What the last read or save found in m_readFile: a field still equal to
    // it was not edited, and its frames stay as they are.
    QString m_readFile;
    Texts m_read;
};

} // namespace media
