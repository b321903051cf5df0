#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A store of named values in sections, as the Windows profile functions see
// an ini file or a registry key: section and key names compare without regard
// to case, values are plain text. The typed reads and writes keep the text
// forms those functions used: integers as decimal text (reads also take
// "$" and "0x" hexadecimal), Booleans as "1" and "0", floats with ".".
namespace platform {

class ProfileStore
{
public:
    virtual ~ProfileStore() = default;

    virtual bool sectionExists(QStringView section) = 0;
    // The raw text of a key, or nothing when the section or key is missing.
    virtual std::optional<QString> value(QStringView section, QStringView key) = 0;
    // False when the value could not be stored (read-only store, failed save,
    // a name the store cannot hold).
    virtual bool setValue(QStringView section, QStringView key, QStringView value) = 0;
    virtual bool deleteKey(QStringView section, QStringView key) = 0;
    virtual bool eraseSection(QStringView section) = 0;
    // Names in file order, each once.
    virtual QStringList sections() = 0;
    virtual QStringList keys(QStringView section) = 0;

    // Writes between these two reach the disk together at the outermost
    // endUpdate, which returns whether that save worked.
    virtual void beginUpdate() = 0;
    virtual bool endUpdate() = 0;

    bool valueExists(QStringView section, QStringView key) { return value(section, key).has_value(); }

    QString readString(QStringView section, QStringView key, const QString &defaultValue);
    int readInteger(QStringView section, QStringView key, int defaultValue);
    bool readBool(QStringView section, QStringView key, bool defaultValue);
    double readFloat(QStringView section, QStringView key, double defaultValue);

    bool writeString(QStringView section, QStringView key, QStringView value);
    bool writeInteger(QStringView section, QStringView key, int value);
    bool writeBool(QStringView section, QStringView key, bool value);
    bool writeFloat(QStringView section, QStringView key, double value);
};

// Reads an integer as the profile functions did: optional blanks and sign,
// then decimal digits, or hexadecimal after "$", "0x" or "x" (up to 32 bits,
// "$FFFFFFFF" is -1). False for anything else, including trailing text and
// decimal values outside the 32-bit range.
bool parseProfileInteger(QStringView text, int *value);

} // namespace platform
