/*
 * Writes and reads dates, times and floating-point numbers as text, keeping no state between
 * calls. The date and time writers return an empty string for an invalid value and otherwise build
 * the text from appendNumber's digits. The date-time parser goes the other way: readGroups moves
 * one position through the text, first over the three date numbers and then over the clock time,
 * and QDate and QTime decide whether those numbers exist.
 */
#include "platform/Regional.h"

#include <QLocale>

#include <charconv>
#include <string_view>
#include <cstring>

namespace platform::regional {

namespace {

// The forms are written out by hand below: a library saves thousands of
// dates, and a format string is read anew for each.
static_assert(std::string_view(kShortDateFormat) == "yyyy-M-d");
// Changing one of these constants stops the build here, because appendDate and appendLongTime have
// the order and digit widths built in.
static_assert(std::string_view(kLongDateFormat) == "yyyy年M月d日");
static_assert(std::string_view(kLongTimeFormat) == "H:mm:ss");

// value's decimal digits, at least width of them (zeros before).
void appendNumber(QString &text, int value, int width)
{
    // Digits come out lowest first and are appended from the end: 7 with width 2 is stored as '7',
    // '0' and reads "07". Twelve places hold the ten digits of the largest int; value must not be
    // negative.
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < width)
        digits[n++] = u'0';
    while (n > 0)
        text += QChar(digits[--n]);
}

// "yyyy", then "M" and "d" each followed by its separator; false for a
// year the four digits do not hold (the format string writes those).
bool appendDate(QString &text, QDate date, QStringView afterYear, QStringView afterMonth, QStringView afterDay)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    // Tested before anything is appended, so text is still empty when the callers fall back to
    // date.toString.
    if (year < 1 || year > 9999)
        return false;
    appendNumber(text, year, 4);
    text += afterYear;
    appendNumber(text, month, 1);
    text += afterMonth;
    appendNumber(text, day, 1);
    text += afterDay;
    return true;
}

void appendLongTime(QString &text, QTime time)
{
    appendNumber(text, time.hour(), 1);
    text += QLatin1Char(kTimeSeparator);
    appendNumber(text, time.minute(), 2);
    text += QLatin1Char(kTimeSeparator);
    appendNumber(text, time.second(), 2);
}

} // namespace

QString formatShortDate(QDate date)
{
    if (!date.isValid())
        return QString();
    QString text;
    text.reserve(10);
    return appendDate(text, date, u"-", u"-", u"") ? text : date.toString(QString::fromUtf8(kShortDateFormat));
}

QString formatLongDate(QDate date)
{
    if (!date.isValid())
        return QString();
    QString text;
    // Four year digits, two each for month and day, and three separators make 11 characters at
    // most.
    text.reserve(11);
    return appendDate(text, date, u"年", u"月", u"日") ? text : date.toString(QString::fromUtf8(kLongDateFormat));
}

QString formatLongTime(QTime time)
{
    if (!time.isValid())
        return QString();
    QString text;
    text.reserve(8);
    appendLongTime(text, time);
    return text;
}

QString formatDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    QString text = formatShortDate(value.date());
    const QTime time = value.time();
    // The comparison includes milliseconds: half a second past midnight is not equal, so "
    // 0:00:00" is still written.
    if (time != QTime(0, 0)) {
        text += QLatin1Char(' ');
        appendLongTime(text, time);
    }
    return text;
}

namespace {

// Reads up to maxGroups numbers separated by one of the separators;
// returns the number of groups read and moves pos past them.
int readGroups(QStringView text, qsizetype &pos, QStringView separators, int maxGroups,
               int *groups)
{
    // In "2024-3-5 8:30" with three groups this stores 2024, 3 and 5 and leaves pos at 8, on the
    // blank. A group without a digit, as after the last "-" of "2024-3-", makes the result -1.
    int count = 0;
    while (count < maxGroups) {
        qsizetype start = pos;
        int value = 0;
        // Nine digits at most keep value within an int; a tenth stays unread and, being no
        // separator, ends the reading.
        while (pos < text.size() && text[pos].isDigit() && pos - start < 9) {
            value = value * 10 + text[pos].digitValue();
            ++pos;
        }
        if (pos == start)
            return -1;
        groups[count++] = value;
        if (count == maxGroups || pos >= text.size() || !separators.contains(text[pos]))
            break;
        ++pos;
    }
    return count;
}

} // namespace

bool parseDateTime(QStringView text, QDate *day, QTime *time)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    qsizetype pos = 0;
    int date[3] = {0, 0, 0};
    if (readGroups(text, pos, u"-/.", 3, date) != 3)
        return false;
    int year = date[0];
    // Two-digit years fall in 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    if (year < 100)
        year += year < 50 ? 2000 : 1900;
    *day = QDate(year, date[1], date[2]);
    // QDate refuses days such as 2023-2-29. The outputs may already be overwritten when false is
    // returned, so callers use them only after true.
    if (!day->isValid())
        return false;
    *time = QTime(0, 0);
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    if (pos < text.size()) {
        int parts[3] = {0, 0, 0};
        const int n = readGroups(text, pos, u":", 3, parts);
        // Refuses an hour alone, a failed read (-1) and text left over, as in "8:30:15.5". For
        // "8:30" the seconds keep their initial 0.
        if (n < 2 || pos != text.size())
            return false;
        *time = QTime(parts[0], parts[1], parts[2]);
        if (!time->isValid())
            return false;
    }
    return true;
}

QDateTime parseDateTime(QStringView text)
{
    QDate day;
    QTime time;
    return parseDateTime(text, &day, &time) ? QDateTime(day, time) : QDateTime();
}

QString formatFloat(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

bool parseFloat(QStringView text, double *value)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return false;
    double result = 0;
    const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), result);
    // The whole text must be used up, so "1.5x" fails, as does a number out of double's range;
    // *value is then left alone.
    if (ec != std::errc() || end != bytes.constData() + bytes.size())
        return false;
    *value = result;
    return true;
}

} // namespace platform::regional
