#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

class QMetaProperty;
class QObject;

// Text conversions used across the programs: tolerant dates, numbers, set and
// enumeration properties as text, captions, search keywords, wildcards and
// character references. Class methods only.
class TUltraText
{
public:
    TUltraText() = delete;

    // Digit groups read as a date; a four-digit first group is the year.
    // Out-of-range parts fall back to 1900, month 1, day 1; an unreadable
    // text gives 1900-01-01. Never asks the user: an ambiguous day/month
    // order is read month first.
    static QDate TextToDate(QStringView text);

    // Decimal, or hexadecimal after "$" or "0x"; Default when the text is
    // empty, no number or out of range.
    static int TextToIntDef(QStringView text, int defaultValue);

    // Fixed: "yyyy-MM-dd"; otherwise the regional long date. Empty for an
    // invalid date.
    static QString DateToText(QDate date, bool fixed);

    // A null QDateTime stands for the zero date-time, written as the short
    // date of day 0, "1899-12-30"; that text, "1900-1-1" (any case) and any
    // text that is no regional date-time read as it.
    static QDateTime TextToDateTime(QStringView text);
    static QString DateTimeToText(const QDateTime &value);

    // The property propName of instance's class; invalid when there is none
    // or propName is null.
    static QMetaProperty FindProperty(const QObject *instance, const char *propName);

    // Set-typed (Q_FLAG) properties as text: member N is the flag 1 << N;
    // "name0", "[name0,name2]", "[,name1,name2]". Empty when instance is null
    // or the property is no set. A missing property gives an empty text and
    // sets *error to "Property %s does not exist".
    static QString GetSetPropText(const QObject *instance, const char *propName,
                                  QString *error = nullptr);

    // Reads any of the forms above; names that are no members are ignored.
    // False when instance is null or the property is no writable set (then
    // *error is "Cannot get %s PropInfo of Class: %s").
    static bool SetSetPropText(QObject *instance, const char *propName, QStringView text,
                               QString *error = nullptr);

    // Sets an enumeration property to the member named valueName (any case).
    // False when instance is null, the property is missing ("Property %s does
    // not exist") or the name is no member ("Invalid property element: %s").
    static bool SetOrdPropValue(QObject *instance, const char *propName, QStringView valueName,
                                QString *error = nullptr);

    // Every "&" not followed by another "&" gets a second one in front.
    static QString EscapeAmpersands(QStringView text);

    // Search keywords and song names: escapes decoded, separators and
    // punctuation replaced by replaceChar, runs of blanks collapsed, trimmed.
    static QString NormalizeText(QStringView text, QChar replaceChar);

    // Case-sensitive match of text from index start on against a pattern
    // with "*" and "?"; false when pattern or text is empty.
    static bool MatchesWildcard(QStringView pattern, QStringView text, qsizetype start = 0);

    // "&quot;", "&amp;", "&lt;", "&gt;", "&nbsp;", "&#N;" and "%XX" decoded;
    // "%XX" sequences are bytes of the ANSI code page, or of UTF-8 with
    // utf8Bytes (a page that says it is UTF-8). Every other character stays
    // as it is, also one the code page lacks.
    static QString DecodeEscapes(QStringView text, bool utf8Bytes = false);
};
