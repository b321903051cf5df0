#pragma once

#include <QString>

namespace media {

class FileBytes;

// The APE tag ("APETAGEX" footer and its items) at the end of a file, in
// front of an ID3v1 tag when there is one. Saving replaces the items of the
// fields that changed since the last read and keeps every other item.
class TAPE
{
public:
    TAPE();

    void ClearFields();
    // True when the footer position could be read, with or without a tag.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    bool SaveToFile(const QString &fileName);
    // Cuts the tag off, keeping an ID3v1 tag; True also without a tag.
    bool RemoveFromFile(const QString &fileName);

    void SetTitle(const QString &text);
    void SetArtist(const QString &text);
    void SetAlbum(const QString &text);
    void SetYear(const QString &text);
    void SetGenre(const QString &text);

    bool Exists = false;
    qint32 Version = 0;
    qint32 Size = 0; // items plus footer, without a header
    QString Title;
    QString Artist;
    QString Album;
    quint8 Track = 0;
    QString Year;
    QString Genre;
    QString Comment;
    QString Copyright;

private:
    struct Texts
    {
        QString title, artist, album, year, genre, comment, copyright;
        quint8 track = 0;
    };
    Texts current() const;

    QString m_readFile;
    Texts m_read;
};

} // namespace media
