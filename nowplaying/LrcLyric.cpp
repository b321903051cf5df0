/*
 * Turns a lyric file's bytes into sorted, timed lines and works out where those lines stand at a
 * play position. ReadLrcFile decodes the text, ParseLrcText splits it into lines and collects
 * their time tags, and FindLyricLine picks the pair of lines around a position, from which the two
 * layout functions interpolate. The horizontal layout needs the line widths measured first.
 */
#include "nowplaying/LrcLyric.h"

#include "foundation/TextEngine.h"
#include "platform/BoundedRead.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

// Delphi's Val into an Integer: an optional sign and at least one digit,
// within the range of 32 bits.
bool partValue(QStringView part, qint64 &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-'))
        negative = part[i++] == u'-';
    if (i == part.size())
        return false;
    qint64 result = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        // One above the largest qint32 is let through here because -2147483648 is valid; testing
        // after each digit also keeps result from overflowing.
        if (result > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (!negative && result > std::numeric_limits<qint32>::max())
        return false;
    value = negative ? -result : result;
    return true;
}

qint64 partOrZero(QStringView part)
{
    qint64 value = 0;
    return partValue(part, value) ? value : 0;
}

// The time of a tag that is a time tag: its characters 1-2 and 4-5 are
// numbers. Characters 7-8 are hundredths.
bool tagTime(QStringView tag, qint64 &time)
{
    qint64 ignored = 0;
    if (!partValue(tag.mid(0, 2), ignored) || !partValue(tag.size() > 3 ? tag.mid(3, 2) : QStringView(), ignored))
        return false;
    time = 0;
    if (tag.size() <= 4)
        return true;
    // "01:23.45" gives 60000 + 23000 + 450 = 83450 ms. The characters between the numbers are not
    // checked.
    time = partOrZero(tag.mid(0, 2)) * 60000 + partOrZero(tag.mid(3, 2)) * 1000;
    if (tag.size() > 5)
        time += partOrZero(tag.mid(6, 2)) * 10;
    return true;
}

// "[offset:n]" at the start of a line; the offset in force otherwise.
void readOffset(const QString &line, qint64 &offset)
{
    if (!line.contains(QLatin1String("[offset:")))
        return;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // "[offset:" takes indexes 0 to 7, so a bracket at 8 leaves no digits between.
    if (close <= 8)
        return;
    qint64 value = 0;
    if (partValue(QStringView(line).mid(8, close - 8), value))
        offset = value;
}

QStringList textLines(const QString &text)
{
    QString normalized = text;
    // Has to come before the lone '\r' is replaced, or each "\r\n" would turn into two line
    // breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The times of a line's time tags, and in rest the text after its last tag.
std::vector<qint64> lineTimes(const QString &line, QString &rest)
{
    std::vector<qint64> times;
    rest = line;
    while (rest.contains(QLatin1Char('['))) {
        const qsizetype open = rest.indexOf(QLatin1Char('['));
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        // Ends the loop at a missing, empty or reversed pair of brackets; close is -1 when there
        // is none. "[00:01.00][00:05.00]la" yields 1000 and 5000 and leaves "la".
        if (close <= open + 1)
            break;
        const QString tag = rest.mid(open + 1, close - open - 1);
        rest = rest.mid(close + 1);
        qint64 time = 0;
        if (tagTime(tag, time))
            times.push_back(time);
    }
    return times;
}

} // namespace

bool LrcHasTimeTags(const QString &Text)
{
    QString rest;
    for (const QString &line : textLines(Text))
        if (!lineTimes(line, rest).empty())
            return true;
    return false;
}

QString TLyricLineItem::LineText() const
{
    // The padding makes text order follow the numbers: "      9000," sorts before "     10000,"
    // because a space comes before the digits.
    return QStringLiteral("%1,").arg(Time, 10) + Text;
}

QString DecodeLrcBytes(const QByteArray &Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        const auto encoding = Bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder decoder(encoding);
        return decoder.decode(Bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end of the bytes count as an error too, instead of
    // being kept for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(Bytes);
    if (!utf8.hasError())
        return text;
    return platform::fromAnsi(Bytes);
}

bool ReadLrcFile(const QString &FileName, QString &Text)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxLrcFileBytes)
        return false;
    // Asking for one byte over the limit reveals a file that turns out longer than size()
    // reported.
    const QByteArray bytes = platform::readAtMost(file, MaxLrcFileBytes + 1);
    if (bytes.size() > MaxLrcFileBytes || file.error() != QFileDevice::NoError)
        return false;
    Text = DecodeLrcBytes(bytes);
    return true;
}

QString LrcTitleOf(const QString &FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    // left with a negative count would return the whole name; the clamp gives an empty title for
    // names under four characters.
    return name.left(std::max<qsizetype>(0, name.size() - 4));
}

TLyricLines ParseLrcText(const QString &Text, const QString &Title, qint64 AudioLength)
{
    TLyricLines lines;
    lines.push_back({0, QStringLiteral("  ")});
    lines.push_back({0, Title});

    qint64 offset = 0;
    for (const QString &line : textLines(Text)) {
        // Read before the line's own tags, so a new offset applies to this line and later ones but
        // not to those already added.
        readOffset(line, offset);
        QString rest;
        const std::vector<qint64> times = lineTimes(line, rest);
        rest.truncate(MaxLrcLineLength);
        for (const qint64 time : times)
            lines.push_back({time - offset, rest});
    }
    // The extra millisecond keeps this line later than a position of AudioLength, so FindLyricLine
    // still finds a later line there.
    lines.push_back({AudioLength + 1, QStringLiteral("  ")});

    // The order of the lines' texts, letters compared as the stored lists
    // compare them; of lines that compare equal the first one stays.
    std::vector<std::pair<QByteArray, size_t>> keys;
    keys.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        keys.emplace_back(platform::toAnsi(lines[i].LineText()), i);
    // The sort must be stable: it leaves the earliest of equal lines in front, and that is the one
    // unique keeps.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
        return TTextEngine::CompareKeys(a.first, b.first) < 0;
    });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const auto &a, const auto &b) { return TTextEngine::CompareKeys(a.first, b.first) == 0; }),
               keys.end());
    TLyricLines sorted;
    sorted.reserve(keys.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(lines[key.second]));
    return sorted;
}

TLyricLinePlace FindLyricLine(const TLyricLines &Lines, qint64 Position)
{
    TLyricLinePlace place;
    if (Lines.empty())
        return place;
    const auto later = std::find_if(Lines.begin(), Lines.end(),
                                    [Position](const TLyricLineItem &line) { return line.Time > Position; });
    // With times 0, 0, 1000 and 5000 and position 2000, Index is 3 and Focused 2, so T0 is 1000
    // and T1 is 5000.
    place.Index = later == Lines.end() ? int(Lines.size()) - 1 : int(later - Lines.begin());
    place.Focused = place.Index - 1;
    place.T1 = Lines[size_t(place.Index)].Time;
    // Without a focused line both times are equal, so nothing moves.
    place.T0 = place.Focused >= 0 ? Lines[size_t(place.Focused)].Time : place.T1;
    return place;
}

namespace {

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Span * (Position - T1) / (T0 - T1): Span at T0, 0 at T1; 0 for a line at
// rest.
qint64 travelled(const TLyricLinePlace &Place, qint64 Position, qint64 Span)
{
    if (!Place.Moving())
        return 0;
    // Multiplying first keeps the precision of the integer division. T0 1000, T1 5000, position
    // 2000 and span 40 give 40 * -3000 / -4000 = 30.
    return Span * (Position - Place.T1) / (Place.T0 - Place.T1);
}

} // namespace

int LyricVerticalTop(const TLyricLinePlace &Place, qint64 Position, int Pitch, int Middle)
{
    if (Place.Index < 2)
        return Middle - Pitch;
    return clampToInt(Middle + travelled(Place, Position, Pitch) - qint64(Pitch) * (Place.Index - 1));
}

int LyricHorizontalScroll(const TLyricLines &Lines, const TLyricLinePlace &Place, qint64 Position, int MiddleX)
{
    // Also covers a place that was found in a longer list than this one.
    if (Place.Index < 2 || Place.Focused >= int(Lines.size()))
        return MiddleX;
    const TLyricLineItem &focused = Lines[size_t(Place.Focused)];
    // PrevAllLineWidth includes the focused line itself, so subtracting it puts that line's right
    // edge at MiddleX at T1; at T0 the travelled part adds the full width back and the left edge
    // is there instead.
    return clampToInt(MiddleX + travelled(Place, Position, focused.LineWidth) - focused.PrevAllLineWidth);
}
