/*
 * Converts playlist bytes to text, text to entries, and entry names between their stored and full
 * forms. The functions share no state: a reader calls decodeText, then the parser for its format,
 * which passes file names through resolveEntryName with the list's folder. For saving,
 * storedEntryName shortens names and savesInUtf8 picks the encoding with the same isUtf8 test that
 * decodeText uses, so both judge the same bytes alike.
 */
#include "media/PlaylistText.h"

#include "foundation/UltraText.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace media::playlist {

namespace {

// Accepts CR LF, LF and lone CR line ends. Lines holding only spaces are kept, so the parsers have
// to deal with those themselves.
QStringList nonEmptyLines(const QString &text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");

bool isUrl(const QString &name)
{
    const qsizetype colon = name.indexOf(QLatin1String("://"));
    return colon > 1;
}

int toInt(QStringView text)
{
    return TUltraText::TextToIntDef(text.trimmed(), 0);
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        return true;
    // Plain ASCII is reported as not UTF-8 because it proves neither encoding; savesInUtf8 tests
    // for that case separately.
    if (isAscii(bytes))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // decoding happens here, not at decode()
    return !text.isNull() && !utf8.hasError();
}

// Converts to the ANSI code page and back. A character the code page lacks does not survive the
// trip, so the texts differ.
bool hasAnsiForm(const QString &text)
{
    return platform::fromAnsi(platform::toAnsi(text)) == text;
}

} // namespace

QString decodeText(const QByteArray &bytes)
{
    if (!isUtf8(bytes))
        return platform::fromAnsi(bytes);
    return QString::fromUtf8(bytes.startsWith(kUtf8Bom) ? bytes.mid(kUtf8Bom.size()) : bytes);
}

bool savesInUtf8(const QByteArray &current, const std::vector<Entry> &entries)
{
    if (isUtf8(current))
        return true;
    // Non-ASCII bytes that are not UTF-8 mark an existing ANSI list. An empty or plain ASCII list
    // passes both tests, and one entry without an ANSI form is then enough to choose UTF-8.
    if (!isAscii(current))
        return false;
    return !std::all_of(entries.begin(), entries.end(),
                        [](const Entry &e) { return hasAnsiForm(e.fileName) && hasAnsiForm(e.title); });
}

QString resolveEntryName(const QString &folder, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || isUrl(trimmed))
        return trimmed;
    const QString path = platform::fromStoredPath(trimmed);
    // Tested after the separators are converted, so "\music\a.mp3" is recognised as absolute. The
    // second test catches drive paths such as "C:/a.mp3", which must not be joined to folder.
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path[1] == QLatin1Char(':')))
        return path;
    // With folder /music/lists, the name "..\a.mp3" becomes /music/a.mp3.
    return QDir::cleanPath(platform::joinPath(folder, path));
}

QString storedEntryName(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty() || isUrl(fileName))
        return fileName;
    // Compared as the file system compares names.
    const QFileInfo file(fileName);
    // A name ending in a slash, such as "/music/", has an empty file name part. The second test
    // keeps it whole, as an empty entry would be stored otherwise.
    if (QDir::cleanPath(file.path()) == QDir::cleanPath(folder) && !file.fileName().isEmpty())
        return file.fileName();
    return fileName;
}

std::vector<Entry> parseM3U(const QString &text, const QString &folder)
{
    std::vector<Entry> entries;
    // Holds the length and title until a file line arrives. Other comment lines and blank lines in
    // between do not clear it, and a second "#EXTINF:" line replaces both values.
    Entry pending;
    for (const QString &line : nonEmptyLines(text)) {
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            // Skips the 8 characters of "#EXTINF:". From "215,One, Two" the first comma splits off
            // length 215 and title "One, Two"; without a comma the whole rest is the length.
            const QStringView info = QStringView(line).mid(8);
            const qsizetype comma = info.indexOf(QLatin1Char(','));
            pending.length = toInt(comma < 0 ? info : info.left(comma));
            pending.title = comma < 0 ? QString() : info.mid(comma + 1).trimmed().toString();
            continue;
        }
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        pending.fileName = resolveEntryName(folder, line);
        entries.push_back(std::move(pending));
        // Starts afresh, so a file line without its own "#EXTINF:" gets no title and length 0.
        pending = Entry();
    }
    return entries;
}

std::vector<Entry> parsePls(const QString &text, const QString &folder)
{
    // Keys of section "playlist", names without regard to case; the first
    // of duplicate keys wins, as the profile functions read them.
    QHash<QString, QString> keys;
    bool inPlaylist = false;
    for (const QString &raw : nonEmptyLines(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // Spaces and case do not matter, so "[ Playlist ]" matches. A header without "]"
            // matches nothing, and the keys under it are skipped.
            inPlaylist = end > 0 && line.mid(1, end - 1).trimmed().compare(QLatin1String("playlist"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Splits at the first "=", so a value may contain further ones. A line with nothing before
        // the "=" is ignored.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inPlaylist || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }

    std::vector<Entry> entries;
    const int count = toInt(keys.value(QStringLiteral("numberofentries")));
    // Every entry is appended even when its keys are missing; the count is
    // bounded by the keys the text can hold.
    const int limit = std::min<qsizetype>(count, text.size());
    // A count of 2000000000 in a text of 60 characters runs 60 times at most; a zero or negative
    // count gives no entries.
    for (int n = 1; n <= limit; ++n) {
        // An entry whose file key is missing still takes its place with an empty name, so later
        // entries keep their numbers.
        Entry e;
        const QString number = QString::number(n);
        const QString file = keys.value(QLatin1String("file") + number);
        e.fileName = file.isEmpty() ? QString() : resolveEntryName(folder, file);
        e.title = keys.value(QLatin1String("title") + number);
        e.length = toInt(keys.value(QLatin1String("length") + number));
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace media::playlist
