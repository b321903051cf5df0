/*
 * Reads, writes and removes the fixed 128-byte record at the end of a file and translates between
 * genre names and numbers. Reading cuts the record into text fields by offset; saving builds a new
 * record from the fields and either overwrites the old one or appends it. The fields are plain
 * state shared by both directions, so a save writes whatever the last read or the setters left
 * there. Because the whole record is rewritten, a caller who wants to change one field reads the
 * file first.
 */
#include "media/ID3v1.h"

#include "media/FileBytes.h"
#include "media/TagFileAccess.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <array>

namespace media {
namespace {

constexpr qint64 TagSize = 128;

// The position is the number stored on disk: "Rock" is entry 17, counted from 0. Moving or
// inserting an entry would change the genre of files already tagged, and a changed spelling would
// no longer match in FindGenreId.
constexpr std::array<const char *, TID3v1::GenreCount> Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock",
    "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack",
    "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk",
    "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul",
    "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop",
    "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "Synthpop"};

// Works from the end only; leading blanks stay. Spaces and control codes both count as blanks,
// since some writers pad fields with spaces and not with zeros.
QString trimTrailing(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    return text.left(end);
}

// A field of the record: up to its first zero byte, trailing blanks
// removed. A field without zero byte may have been cut in the middle of a
// double-byte character.
QString fieldText(const QByteArray &record, int offset, int width)
{
    QByteArrayView bytes = QByteArrayView(record).sliced(offset, width);
    const qsizetype zero = bytes.indexOf('\0');
    const QString text = zero >= 0 ? tagfile::decodeAnsiText(bytes.first(zero))
                                   : tagfile::decodeCutAnsiText(bytes);
    return trimTrailing(text);
}

void putField(QByteArray &record, int offset, int width, const QString &text)
{
    // The record must be zero-filled beforehand: a short text leaves the rest of its field
    // untouched. The count n must not exceed width, or the copy would run into the next field.
    const QByteArray bytes = platform::toAnsi(text);
    const qsizetype n = platform::ansiSafeLength(bytes, width);
    std::copy_n(bytes.constData(), n, record.data() + offset);
}

bool hasTag(const QByteArray &last)
{
    // The size test makes a short or empty read count as no tag.
    return last.size() == TagSize && last.startsWith("TAG");
}

} // namespace

TID3v1::TID3v1()
{
    ClearFields();
}

void TID3v1::ClearFields()
{
    Exists = false;
    VersionID = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    GenreID = NoGenre;
    Genre.clear();
}

bool TID3v1::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TID3v1::ReadFromFile(FileBytes &file)
{
    // Cleared before the first check, so that a failed read does not leave the values of another
    // file.
    ClearFields();
    if (!file.isOpen())
        return false;
    const qint64 size = file.size();
    // A file too short for a record simply has no tag, which is a success with Exists false.
    if (size < TagSize)
        return true;
    const QByteArray record = file.read(size - TagSize, TagSize);
    if (record.size() != TagSize)
        return false;
    if (!hasTag(record))
        return true;

    Exists = true;
    const auto b125 = static_cast<unsigned char>(record[125]);
    const auto b126 = static_cast<unsigned char>(record[126]);
    // The last two comment bytes tell the versions apart. Zero followed by 7 means ID3v1.1 with
    // track 7; a space followed by a non-space is taken the same way, for space-padded records.
    // Two zeros or two spaces are only padding, so the comment has its full 30 bytes.
    VersionID = ((b125 == 0 && b126 != 0) || (b125 == ' ' && b126 != ' ')) ? 2 : 1;
    Title = fieldText(record, 3, 30);
    Artist = fieldText(record, 33, 30);
    Album = fieldText(record, 63, 30);
    Year = fieldText(record, 93, 4);
    if (VersionID == 1) {
        Comment = fieldText(record, 97, 30);
    } else {
        Comment = fieldText(record, 97, 28);
        Track = b126;
    }
    GenreID = static_cast<unsigned char>(record[127]);
    GetGenre();
    return true;
}

bool TID3v1::SaveToFile(const QString &fileName)
{
    // Layout: 3 bytes of mark, 30 title, 30 artist, 30 album, 4 year, 30 comment and 1 genre make
    // 128.
    QByteArray record(TagSize, '\0');
    std::copy_n("TAG", 3, record.data());
    putField(record, 3, 30, Title);
    putField(record, 33, 30, Artist);
    putField(record, 63, 30, Album);
    putField(record, 93, 4, Year);
    putField(record, 97, 30, Comment);
    // Must follow the comment, whose last two bytes it overwrites: with a track 28 bytes of
    // comment remain, without one all 30 are available.
    if (Track != 0) {
        record[125] = '\0';
        record[126] = static_cast<char>(Track);
    }
    record[127] = static_cast<char>(GenreID);

    // The old tail is examined and the file closed before replaceTail changes the file by name.
    FileBytes file;
    if (!file.open(fileName))
        return false;
    const qint64 size = file.size();
    const QByteArray last = size >= TagSize ? file.read(size - TagSize, TagSize) : QByteArray();
    file.close();
    // Overwriting the old record in place leaves exactly one tag.
    return tagfile::replaceTail(fileName, hasTag(last) ? size - TagSize : size, record);
}

bool TID3v1::RemoveFromFile(const QString &fileName)
{
    FileBytes file;
    if (!file.open(fileName))
        return false;
    const qint64 size = file.size();
    if (size < TagSize)
        return true;
    const QByteArray last = file.read(size - TagSize, TagSize);
    if (last.size() != TagSize)
        return false;
    file.close();
    if (!hasTag(last))
        return true;
    // In a file of 5128 bytes the tail starts at 5000; replacing it with nothing leaves 5000
    // bytes.
    return tagfile::replaceTail(fileName, size - TagSize, {});
}

void TID3v1::SetTitle(const QString &text)
{
    // This limit counts characters, while putField limits bytes when saving. Thirty double-byte
    // characters are kept here, but at most 15 of them fit the field on disk.
    Title = trimTrailing(text).left(30);
}

void TID3v1::SetArtist(const QString &text)
{
    Artist = trimTrailing(text).left(30);
}

void TID3v1::SetAlbum(const QString &text)
{
    Album = trimTrailing(text).left(30);
}

void TID3v1::SetYear(const QString &text)
{
    Year = trimTrailing(text).left(4);
}

void TID3v1::SetComment(const QString &text)
{
    Comment = trimTrailing(text).left(30);
}

void TID3v1::SetGenreID(int id)
{
    // A number above 255 becomes 255, which is NoGenre. Genre keeps its former text until GetGenre
    // is called.
    GenreID = static_cast<quint8>(std::clamp(id, 0, 255));
}

void TID3v1::SetGenre(const QString &name)
{
    GenreID = StoredGenreId(name);
}

QString TID3v1::GetGenre()
{
    Genre = GenreName(GenreID);
    return Genre;
}

int TID3v1::FindGenreId(const QString &name)
{
    // GenreCount as the result means "not found" and is not a number to store; StoredGenreId turns
    // it into NoGenre.
    for (int i = 0; i < GenreCount; ++i)
        if (name.compare(QLatin1String(Genres[i]), Qt::CaseInsensitive) == 0)
            return i;
    return GenreCount;
}

quint8 TID3v1::StoredGenreId(const QString &name)
{
    const int id = FindGenreId(name);
    return id < GenreCount ? quint8(id) : NoGenre;
}

QString TID3v1::GenreName(int id)
{
    if (id < 0 || id >= GenreCount)
        return {};
    return QString::fromLatin1(Genres[id]);
}

} // namespace media
