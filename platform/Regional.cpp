#include "platform/Regional.h"

#include <QLocale>

#include <charconv>
#include <cstring>

namespace platform::regional {

QString formatShortDate(QDate date)
{
    return date.isValid() ? date.toString(QString::fromUtf8(kShortDateFormat)) : QString();
}

QString formatLongDate(QDate date)
{
    return date.isValid() ? date.toString(QString::fromUtf8(kLongDateFormat)) : QString();
}

QString formatLongTime(QTime time)
{
    return time.isValid() ? time.toString(QString::fromUtf8(kLongTimeFormat)) : QString();
}

QString formatDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    QString text = formatShortDate(value.date());
    const QTime time = value.time();
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + formatLongTime(time);
    return text;
}

namespace {

// Reads up to maxGroups numbers separated by one of the separators;
// returns the number of groups read and moves pos past them.
int readGroups(QStringView text, qsizetype &pos, QStringView separators, int maxGroups,
               int *groups)
{
    int count = 0;
    while (count < maxGroups) {
        qsizetype start = pos;
        int value = 0;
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
    if (year < 100)
        year += year < 50 ? 2000 : 1900;
    *day = QDate(year, date[1], date[2]);
    if (!day->isValid())
        return false;
    *time = QTime(0, 0);
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    if (pos < text.size()) {
        int parts[3] = {0, 0, 0};
        const int n = readGroups(text, pos, u":", 3, parts);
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
    if (ec != std::errc() || end != bytes.constData() + bytes.size())
        return false;
    *value = result;
    return true;
}

} // namespace platform::regional
