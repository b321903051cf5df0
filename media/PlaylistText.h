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

// The bytes a playlist is written in: ANSI when every character has an ANSI
// form, else UTF-8.
QByteArray encodeText(const QString &text);

// An entry name as a path of this system: "\" read as "/", a relative name
// resolved against folder; absolute paths, Windows drive paths and URLs
// stay as written.
QString resolveEntryName(const QString &folder, const QString &name);

// The name to store for fileName: relative to folder when it lies in it,
// else the full name.
QString storedEntryName(const QString &folder, const QString &fileName);

// M3U, with or without "#EXTM3U": every line that is not empty and does not
// begin with "#" is an entry; an "#EXTINF:" line gives the length and title
// of the entry that follows it.
std::vector<Entry> parseM3U(const QString &text, const QString &folder);

// PLS: "NumberOfEntries" of section "playlist" entries, each from "File" +
// n, "Title" + n and "Length" + n; missing keys give empty values.
std::vector<Entry> parsePls(const QString &text, const QString &folder);

// A PLS text (CR LF line ends) of the entries.
QString formatPls(const std::vector<Entry> &entries, const QString &folder);

} // namespace media::playlist
