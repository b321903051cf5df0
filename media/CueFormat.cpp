/*
 * Turns the text of a CUE sheet into sheet fields and a list of track objects. SetFileName reads
 * and decodes a file and hands the text to ParseText, which cuts it into lines and the lines into
 * tokens. One cursor then runs through the token lists twice over: up to the first TRACK line for
 * the sheet's own fields, and from there on for the tracks. A track's end is not written in a
 * sheet, so it is taken from the INDEX lines of the track after it.
 */
#include "media/CueFormat.h"

#include "platform/BoundedRead.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <limits>

ULTRA_REGISTER_CLASS(TMdrCueTrackItem)
ULTRA_REGISTER_CLASS(TMdrCueFormat)

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Trimmed of blanks and control characters at both ends.
QStringView trimLine(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && line[end - 1].unicode() <= 0x20)
        --end;
    return line.mid(begin, end - begin);
}

// The keyword (text before the first blank, no quote handling), then the
// rest cut into plain or double-quoted tokens; empty tokens are dropped.
QStringList tokenize(QStringView line)
{
    QStringList tokens;
    line = trimLine(line);
    if (line.isEmpty())
        return tokens;
    qsizetype pos = 0;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    tokens << line.left(pos).toString();
    while (pos < line.size()) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        qsizetype end;
        QStringView token;
        // Quotes let a token hold blanks. The end moves one past the closing quote so that the
        // scan resumes behind it; for an unclosed quote it lands beyond the line, which simply
        // ends the outer loop.
        if (line[pos] == u'"') {
            // An unclosed quote takes the rest of the line.
            end = line.indexOf(u'"', pos + 1);
            if (end < 0)
                end = line.size();
            token = line.mid(pos + 1, end - pos - 1);
            ++end;
        } else {
            end = pos;
            while (end < line.size() && !isBlank(line[end]))
                ++end;
            token = line.mid(pos, end - pos);
        }
        if (!token.isEmpty())
            tokens << token.toString();
        pos = end;
    }
    return tokens;
}

// A missing token reads as an empty string, so a line such as TITLE without a value empties the
// field instead of failing.
QString tokenAt(const QStringList &tokens, int index)
{
    return index < tokens.size() ? tokens[index] : QString();
}

int toIntDef(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool isKeyword(const QStringList &tokens, QLatin1StringView keyword)
{
    return !tokens.isEmpty() && tokens[0].compare(keyword, Qt::CaseInsensitive) == 0;
}

// A UTF-8 byte order mark selects UTF-8 and its three bytes are cut off; text without one is taken
// to be in the ANSI code page.
QString decodeSheet(const QByteArray &bytes)
{
    static const char bom[] = "\xEF\xBB\xBF";
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.mid(3));
    return platform::fromAnsi(bytes);
}

} // namespace

TMdrCueTrackItem *TMdrCueTrackItem::AddNewItem()
{
    auto *track = new TMdrCueTrackItem(this);
    Add(track);
    return track;
}

TMdrCueFormat::TMdrCueFormat(TUltraComponent *owner)
    : TUltraItemObject(owner), FTracks(new TMdrCueTrackItem(this))
{
}

void TMdrCueFormat::SetFileName(const QString &fileName)
{
    // Setting the same name again does nothing, even if the file has changed on disk.
    if (fileName == FFileName)
        return;
    FFileName = fileName;
    QByteArray bytes;
    QFile file(fileName);
    // Only a regular file of sheet size: a pipe or a device could block.
    if (QFileInfo(fileName).isFile() && file.open(QIODevice::ReadOnly) && file.size() <= MaxSheetBytes)
        bytes = platform::readAtMost(file, MaxSheetBytes);
    // Runs for an unreadable file too, with no bytes, so that the tracks of the previous sheet do
    // not survive under the new name.
    ParseText(decodeSheet(bytes));
}

// Works from the last part backwards, so the hours may be absent: "03:25:30" is 30 * 1000 / 75 =
// 400, plus 25000, plus 180000, which makes 205400 ms. A part that is no number adds nothing, and
// empty text gives 0.
quint32 TMdrCueFormat::IndexTimeToMs(QStringView text)
{
    QList<QStringView> parts;
    for (QStringView part : text.split(u':')) {
        if (part.isEmpty())
            break;
        parts << part;
    }
    // From the last part backwards: frames, seconds, minutes, hours.
    static const qint64 scale[] = {0, 1000, 60000, 3600000};
    qint64 total = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const qint64 value = parts[parts.size() - 1 - i].toInt(&ok);
        if (!ok)
            continue;
        // Frames are multiplied before the division because 1000 / 75 is not whole; their entry in
        // scale is only a placeholder.
        total += i == 0 ? value * 1000 / 75 : value * scale[i];
    }
    // A negative sum becomes 0 and one too large for 32 bits becomes the largest value, instead of
    // wrapping round.
    return static_cast<quint32>(qBound<qint64>(0, total, std::numeric_limits<quint32>::max()));
}

void TMdrCueFormat::ParseText(const QString &text)
{
    FTracks->Clear();
    Title.clear();
    Performer.clear();
    TargetFileName.clear();

    // Blank lines are skipped: sheets written by hand often have them.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QList<QStringList> lines;
    for (QStringView line : QStringView(normalized).split(u'\n')) {
        QStringList tokens = tokenize(line);
        if (!tokens.isEmpty())
            lines << std::move(tokens);
    }

    qsizetype at = 0;
    QString currentFile;
    // Stops on the first TRACK line without consuming it. The second loop therefore starts by
    // creating a track, and its other branches can use track without a null check.
    for (; at < lines.size() && !isKeyword(lines[at], QLatin1StringView("TRACK")); ++at) {
        const QStringList &tokens = lines[at];
        if (isKeyword(tokens, QLatin1StringView("PERFORMER")))
            Performer = tokenAt(tokens, 1);
        else if (isKeyword(tokens, QLatin1StringView("TITLE")))
            Title = tokenAt(tokens, 1);
        else if (isKeyword(tokens, QLatin1StringView("FILE")))
            TargetFileName = currentFile = tokenAt(tokens, 1);
    }

    TMdrCueTrackItem *previous = nullptr;
    TMdrCueTrackItem *track = nullptr;
    // A track's neighbour in another file never ends it.
    auto previousInSameFile = [&]() {
        return previous && previous->TrackFileName == currentFile;
    };
    for (; at < lines.size(); ++at) {
        const QStringList &tokens = lines[at];
        if (isKeyword(tokens, QLatin1StringView("TRACK"))) {
            previous = track;
            track = FTracks->AddNewItem();
            track->TrackNumber = toIntDef(tokenAt(tokens, 1), 0);
            track->TrackType = tokens.size() > 2 ? tokens[2] : QStringLiteral("AUDIO");
            // Provisional: a FILE line may still stand between this line and the track's INDEX 01,
            // which then sets the file again.
            track->TrackFileName = currentFile;
        } else if (isKeyword(tokens, QLatin1StringView("PERFORMER"))) {
            track->Performer = tokenAt(tokens, 1);
        } else if (isKeyword(tokens, QLatin1StringView("TITLE"))) {
            track->Title = tokenAt(tokens, 1);
        } else if (isKeyword(tokens, QLatin1StringView("FILE"))) {
            currentFile = tokenAt(tokens, 1);
            if (TargetFileName.isEmpty())
                TargetFileName = currentFile;
        } else if (isKeyword(tokens, QLatin1StringView("INDEX"))) {
            // An INDEX line whose number is missing or unreadable counts as INDEX 01.
            const int number = tokens.size() > 1 ? toIntDef(tokens[1], 1) : 1;
            const quint32 time = tokens.size() > 2 ? IndexTimeToMs(tokens[2]) : 0;
            if (number == 1) {
                // The track lies in the file its start lies in.
                track->TrackFileName = currentFile;
                track->TrackStart = time;
                // INDEX 00, the start of the gap before a track, has priority as the previous
                // track's end. With INDEX 00 at 03:10:00 and INDEX 01 at 03:12:00 the previous
                // track ends at 190000 ms and this one starts at 192000; without INDEX 00 both
                // values are 192000.
                if (previousInSameFile() && previous->TrackEnd == 0)
                    previous->TrackEnd = time;
            } else if (number == 0 && previousInSameFile()) {
                previous->TrackEnd = time;
            }
        }
    }
    // No track follows the last one, so it runs to the end of its file. The pointer is null when
    // the sheet has no TRACK line.
    if (track)
        track->TrackEnd = 0;
}
