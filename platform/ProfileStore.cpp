/*
 * Turns the plain text of a profile store into typed values and back. The typed reads fetch text
 * through the virtual value() and the writes hand text to setValue(), so a concrete store deals in
 * strings alone. Integers and Booleans share parseProfileInteger, and floats go through the
 * regional helpers. A read never reports an error: missing or unreadable text gives the caller's
 * default.
 */
#include "platform/ProfileStore.h"

#include "platform/Regional.h"

#include <cstdint>

namespace platform {

// Reads from left to right in a fixed order: blanks, sign, prefix, digits. The target is written
// only on success, so a caller must not use it after false.
bool parseProfileInteger(QStringView text, int *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        // A plain "0" does not match, as it has no second character, and is read as decimal.
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    }
    // A lone sign or prefix, such as "-" or "0x", is no number.
    if (i >= n)
        return false;

    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        // Checking after each digit keeps the 64-bit magnitude from overflowing, however long the
        // text is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }

    std::int64_t result;
    if (hex) {
        // Hexadecimal covers the 32 bits, so "$FFFFFFFF" is -1.
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
        // The sign applies after the wrap to 32 bits: "-$FFFFFFFF" is 1, while "-$80000000" would
        // be 2147483648 and is refused below.
        if (negative)
            result = -result;
        if (result > INT32_MAX)
            return false;
    } else {
        // Negating in 64 bits lets "-2147483648" through, while "2147483648" is refused.
        result = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        if (result < INT32_MIN || result > INT32_MAX)
            return false;
    }
    *value = static_cast<int>(result);
    return true;
}

// A key that exists with empty text gives the empty text, not the default.
QString ProfileStore::readString(QStringView section, QStringView key, const QString &defaultValue)
{
    std::optional<QString> text = value(section, key);
    return text ? *text : defaultValue;
}

int ProfileStore::readInteger(QStringView section, QStringView key, int defaultValue)
{
    std::optional<QString> text = value(section, key);
    int result;
    if (text && parseProfileInteger(*text, &result))
        return result;
    return defaultValue;
}

// Any number but 0 is true, so "-1" and "$1" are too. A word such as "true" is no integer and
// gives the default.
bool ProfileStore::readBool(QStringView section, QStringView key, bool defaultValue)
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double ProfileStore::readFloat(QStringView section, QStringView key, double defaultValue)
{
    std::optional<QString> text = value(section, key);
    double result;
    // Empty text counts as missing here and never reaches the parser.
    if (text && !text->isEmpty() && regional::parseFloat(*text, &result))
        return result;
    return defaultValue;
}

bool ProfileStore::writeString(QStringView section, QStringView key, QStringView text)
{
    return setValue(section, key, text);
}

bool ProfileStore::writeInteger(QStringView section, QStringView key, int number)
{
    return setValue(section, key, QString::number(number));
}

bool ProfileStore::writeBool(QStringView section, QStringView key, bool flag)
{
    return setValue(section, key, flag ? u"1" : u"0");
}

bool ProfileStore::writeFloat(QStringView section, QStringView key, double number)
{
    return setValue(section, key, regional::formatFloat(number));
}

} // namespace platform
