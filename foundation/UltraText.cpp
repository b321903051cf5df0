#include "foundation/UltraText.h"

#include "platform/CodePage.h"
#include "platform/ProfileStore.h"
#include "platform/Regional.h"

#include <QList>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// Day 0 of the date-time count: the zero date-time.
QDateTime dayZero()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView trimControls(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString decodeNumericReference(QStringView digits)
{
    // Not a number, NUL or beyond Unicode: a blank, as for non-numbers.
    qint64 code = 0;
    bool ok = !digits.isEmpty() && digits.size() <= 7;
    for (QChar c : digits) {
        if (!ok || c < u'0' || c > u'9') {
            ok = false;
            break;
        }
        code = code * 10 + (c.unicode() - '0');
        ok = code <= 0x10FFFF; // no need to read on: out of range already
    }
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return QStringLiteral(" ");
    const char32_t ch = static_cast<char32_t>(code);
    return QString::fromUcs4(&ch, 1);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

int caseInsensitiveKeyToValue(const QMetaEnum &enumerator, QStringView name)
{
    for (int i = 0; i < enumerator.keyCount(); ++i)
        if (name.compare(QLatin1String(enumerator.key(i)), Qt::CaseInsensitive) == 0)
            return enumerator.value(i);
    return -1;
}

} // namespace

int TUltraText::TextToIntDef(QStringView text, int defaultValue)
{
    // One reader of integers for texts and ini values alike.
    int value;
    return platform::parseProfileInteger(text.trimmed(), &value) ? value : defaultValue;
}

QDate TUltraText::TextToDate(QStringView text)
{
    QList<int> groups;
    qsizetype firstGroupLength = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (!text[i].isDigit() || text[i].unicode() >= 0x80) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
            ++i;
        if (groups.isEmpty())
            firstGroupLength = i - start;
        groups.append(TextToIntDef(text.mid(start, i - start), 0));
    }

    int year = 1900, month = 1, day = 1;
    if (groups.isEmpty()) {
        // 1900-01-01
    } else if (firstGroupLength == 4) {
        year = groups[0];
        month = groups.size() > 1 ? groups[1] : 1;
        day = groups.size() > 2 ? groups[2] : 1;
    } else if (groups.size() == 1) {
        year = groups[0];
    } else if (groups.size() == 2) {
        month = groups[0];
        year = groups[1];
    } else if (groups[0] > 31) {
        // A short year first (two or three digits, or a long group): year,
        // month, day, with two-digit years read in 1950..2049.
        year = groups[0];
        if (firstGroupLength == 2)
            year += year >= 50 ? 1900 : 2000;
        month = groups[1];
        day = groups[2];
    } else {
        month = groups[0];
        day = groups[1];
        year = groups[2];
        // Day first when the first group cannot be a month; an ambiguous
        // order is read month first.
        if (groups[0] > 12)
            std::swap(day, month);
    }

    if (year < 1900 || year > 3000)
        year = 1900;
    if (month <= 0 || month > 12)
        month = 1;
    if (day <= 0 || day > 31)
        day = 1;
    const QDate date(year, month, day);
    return date.isValid() ? date : QDate(1900, 1, 1);
}

QString TUltraText::DateToText(QDate date, bool fixed)
{
    if (!date.isValid())
        return QString();
    return fixed ? date.toString(QStringLiteral("yyyy-MM-dd"))
                 : platform::regional::formatLongDate(date);
}

QDateTime TUltraText::TextToDateTime(QStringView text)
{
    if (text.compare(u"1900-1-1", Qt::CaseInsensitive) == 0)
        return QDateTime();
    // The zero date-time is told by its parts: most stored times are that
    // one, and making a local QDateTime costs a look at the zone file.
    QDate day;
    QTime time;
    if (!platform::regional::parseDateTime(text, &day, &time)
        || (day == QDate(1899, 12, 30) && time == QTime(0, 0)))
        return QDateTime();
    return QDateTime(day, time);
}

QString TUltraText::DateTimeToText(const QDateTime &value)
{
    return platform::regional::formatDateTime(value.isValid() ? value : dayZero());
}

QString TUltraText::GetSetPropText(const QObject *instance, const char *propName, QString *error)
{
    if (!instance)
        return QString();
    const QMetaProperty property = FindProperty(instance, propName);
    if (!property.isValid()) {
        setError(error, QStringLiteral("Property %1 does not exist").arg(QLatin1String(propName)));
        return QString();
    }
    if (!property.isFlagType())
        return QString();
    const QMetaEnum enumerator = property.enumerator();
    const QVariant value = property.read(instance);
    const quint32 bits = static_cast<quint32>(value.toInt());
    QString text;
    bool bracket = false;
    for (int member = 0; member < 32; ++member) {
        if (!(bits & (1u << member)))
            continue;
        const char *name = enumerator.valueToKey(static_cast<int>(1u << member));
        if (!name)
            continue;
        if (member == 0) {
            text += QLatin1String(name);
        } else {
            text += QLatin1Char(',') + QLatin1String(name);
            bracket = true;
        }
    }
    return bracket ? QLatin1Char('[') + text + QLatin1Char(']') : text;
}

bool TUltraText::SetSetPropText(QObject *instance, const char *propName, QStringView text,
                                QString *error)
{
    if (!instance)
        return false;
    const QMetaProperty property = FindProperty(instance, propName);
    if (!property.isValid() || !property.isFlagType() || !property.isWritable()) {
        setError(error, QStringLiteral("Cannot get %1 PropInfo of Class: %2")
                            .arg(QLatin1String(propName),
                                 QLatin1String(instance->metaObject()->className())));
        return false;
    }
    const QMetaEnum enumerator = property.enumerator();
    if (text.size() > 1 && text.startsWith(u'['))
        text = text.mid(1, text.size() - 2);
    quint32 bits = 0;
    for (QStringView part : text.split(u',')) {
        if (part.isEmpty())
            continue;
        const int value = caseInsensitiveKeyToValue(enumerator, part);
        // Only single members 0..31 count; combined keys are no members.
        if (value > 0 && (value & (value - 1)) == 0)
            bits |= static_cast<quint32>(value);
    }
    return property.write(instance, QVariant(static_cast<int>(bits)));
}

bool TUltraText::SetOrdPropValue(QObject *instance, const char *propName, QStringView valueName,
                                 QString *error)
{
    if (!instance)
        return false;
    const QMetaProperty property = FindProperty(instance, propName);
    if (!property.isValid()) {
        setError(error, QStringLiteral("Property %1 does not exist").arg(QLatin1String(propName)));
        return false;
    }
    const int value = property.isEnumType()
                          ? caseInsensitiveKeyToValue(property.enumerator(), valueName)
                          : -1;
    if (value < 0) {
        setError(error, QStringLiteral("Invalid property element: %1").arg(valueName));
        return false;
    }
    return property.write(instance, QVariant(value));
}

QString TUltraText::EscapeAmpersands(QStringView text)
{
    QString result;
    result.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && !(i + 1 < text.size() && text[i + 1] == u'&'))
            result += QLatin1Char('&');
        result += text[i];
    }
    return result;
}

QString TUltraText::DecodeEscapes(QStringView text, bool utf8Bytes)
{
    static const struct {
        const char16_t *entity;
        char16_t value;
    } entities[] = {{u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&nbsp;", u' '}};

    // Most texts hold nothing to decode (every search's keyword is looked at).
    if (!text.contains(u'%') && !text.contains(u'&'))
        return text.toString();
    // Decoded on the Unicode text, so that no character is lost on a way
    // through the code page; only the bytes of %XX runs are code page text.
    QString out;
    out.reserve(text.size());
    QByteArray escaped;
    const auto flushEscaped = [&] {
        if (!escaped.isEmpty())
            out += utf8Bytes ? QString::fromUtf8(escaped) : platform::fromAnsi(escaped);
        escaped.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            escaped += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
            continue;
        }
        flushEscaped();
        if (c == u'&') {
            const qsizetype semicolon = text.indexOf(u';', i);
            if (semicolon < 0) {
                out += text.mid(i);
                break;
            }
            const QStringView candidate = text.mid(i, semicolon - i + 1);
            if (candidate.startsWith(u"&#")) {
                out += decodeNumericReference(candidate.sliced(2, candidate.size() - 3));
                i = semicolon + 1;
                continue;
            }
            bool matched = false;
            for (const auto &e : entities) {
                if (candidate.compare(QStringView(e.entity), Qt::CaseInsensitive) == 0) {
                    out += QChar(e.value);
                    i = semicolon + 1;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                out += c;
                ++i;
            }
            continue;
        }
        out += c;
        ++i;
    }
    flushEscaped();
    return out;
}

namespace {

constexpr char16_t NormalizedSeparators[] = u" \"&'()*+,-/:<>?\\|";

bool isNormalizedSeparator(QChar c)
{
    // Every separator is ASCII: a table answers for each character of a tag.
    static constexpr std::array<bool, 128> separators = [] {
        std::array<bool, 128> table{};
        for (const char16_t *p = NormalizedSeparators; *p; ++p)
            table[*p] = true;
        return table;
    }();
    return c.unicode() < separators.size() && separators[c.unicode()];
}

// A text that NormalizeText gives back as it is (most tags): no escapes,
// no separator but single blanks (when blanks stay), nothing to trim.
bool isNormalizedText(QStringView text, QChar replaceChar)
{
    if (text.isEmpty())
        return true;
    if (isBlankOrControl(text.front()) || isBlankOrControl(text.back()))
        return false;
    QChar previous;
    for (const QChar c : text) {
        if (c == u' ') {
            if (replaceChar != u' ' || previous == u' ')
                return false;
        } else if (c == u'%' || c == u'&' || c == QChar(0x3000) || isNormalizedSeparator(c)) {
            return false;
        }
        previous = c;
    }
    return true;
}

} // namespace

QString TUltraText::NormalizeText(QStringView text, QChar replaceChar)
{
    if (isNormalizedText(text, replaceChar))
        return text.toString();
    const QString decoded = DecodeEscapes(text);
    QString s = trimControls(decoded).toString();
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));

    for (QChar &c : s) {
        if (isNormalizedSeparator(c))
            c = replaceChar;
        else if (c == QChar(0x3000)) // full-width blank
            c = QLatin1Char(' ');
    }

    QString collapsed;
    collapsed.reserve(s.size());
    for (QChar c : s) {
        if (c == u' ' && collapsed.endsWith(QLatin1Char(' ')))
            continue;
        collapsed += c;
    }
    return trimControls(collapsed).toString();
}

bool TUltraText::MatchesWildcard(QStringView pattern, QStringView text, qsizetype start)
{
    if (pattern.isEmpty() || text.isEmpty())
        return false;
    if (start < 0)
        start = 0;
    text = start < text.size() ? text.mid(start) : QStringView();
    // Iterative match with one backtrack point for the last "*".
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QMetaProperty TUltraText::FindProperty(const QObject *instance, const char *propName)
{
    const QMetaObject *meta = instance->metaObject();
    const int index = propName ? meta->indexOfProperty(propName) : -1;
    return index < 0 ? QMetaProperty() : meta->property(index);
}
