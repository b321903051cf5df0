#pragma once

#include <QString>

namespace media {

class FileBytes;

// The 128-byte ID3v1 / ID3v1.1 tag at the end of a file, and the genre-number
// vocabulary. Texts are ANSI bytes on disk.
class TID3v1
{
public:
    static constexpr int GenreCount = 148;

    TID3v1();

    void ClearFields();
    // True when the last 128 bytes could be read, with or without a tag.
    bool ReadFromFile(const QString &fileName);
    bool ReadFromFile(FileBytes &file);
    // Replaces the tag at the end of the file, or appends one.
    bool SaveToFile(const QString &fileName);
    // True when there was no tag or it was cut off.
    bool RemoveFromFile(const QString &fileName);

    void SetTitle(const QString &text);
    void SetArtist(const QString &text);
    void SetAlbum(const QString &text);
    void SetYear(const QString &text);
    void SetComment(const QString &text);
    void SetGenreID(int id);
    // The number of a genre name: see StoredGenreId.
    void SetGenre(const QString &name);

    // Name of GenreID (also stored in Genre); empty from 148 on.
    QString GetGenre();
    // Number of the first genre of that name (ASCII case ignored); 148 when none.
    static int FindGenreId(const QString &name);
    // The number to store for a genre name: its number in the table, 255
    // (no genre) for an empty name or one the table lacks. 148 and above
    // name no genre, and other programs show some of them as genres of
    // their own.
    static quint8 StoredGenreId(const QString &name);
    static constexpr quint8 NoGenre = 255;
    // Name of genre number id, empty when it has none.
    static QString GenreName(int id);

    bool Exists = false;
    quint8 VersionID = 1; // 1 = ID3v1.0, 2 = ID3v1.1
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    quint8 Track = 0;
    quint8 GenreID = NoGenre;
    QString Genre;
};

} // namespace media
