#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The text forms of M3U and PLS playlists, apart from the handler that owns
// the entries: decoding, entry names and the two line formats.
namespace media::playlist {

struct Entry
{
    QString fileName;
    QString title;
    qint32 length = 0; // seconds, as written
};

// UTF-8 when the bytes carry a UTF-8 byte order mark or are well-formed
// UTF-8 with non-ASCII characters, else the ANSI code page. The mark is
// dropped.
QString decodeText(const QByteArray &bytes);

// An entry name as a path of this system: "\" read as "/", a relative name
// resolved against folder; absolute paths, Windows drive paths and URLs
// stay as written.
QString resolveEntryName(const QString &folder, const QString &name);

// The name to store for fileName: the bare name when it lies in folder
// itself (not in a folder below it), else the full name.
QString storedEntryName(const QString &folder, const QString &fileName);

// M3U, with or without "#EXTM3U": every line that is not empty and does not
// begin with "#" is an entry; an "#EXTINF:" line gives the length and title
// of the entry that follows it.
std::vector<Entry> parseM3U(const QString &text, const QString &folder);

// Whether a playlist that now holds the bytes current is saved with the
// entries in UTF-8: a list in UTF-8 stays so, and so does a new or plain
// ASCII list whose entries have no ANSI form; any other list keeps the ANSI
// code page.
bool savesInUtf8(const QByteArray &current, const std::vector<Entry> &entries);

// PLS: "NumberOfEntries" of section "playlist" entries, each from "File" +
// n, "Title" + n and "Length" + n; missing keys give empty values.
std::vector<Entry> parsePls(const QString &text, const QString &folder);

} // namespace media::playlist
