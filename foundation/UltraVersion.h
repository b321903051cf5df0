#pragma once

#include <QString>
#include <QStringList>

// Version information of the programs. Each program carries its version,
// compiled in by the build, as a small block of "key=value" lines inside its
// executable; TUltraFileVersion reads that block from the running program or
// from any file that holds one, and TUltraVersion turns its "FileVersion"
// into four numbers and titles such as "kavo v2.1 Build 300".

class TUltraFileVersion
{
public:
    // Predefined keys, by index 1 to 12 ("Comments" .. "PrivateBuild").
    static const char *const PredefinedKeys[12];

    // The running program's own version block.
    TUltraFileVersion();
    // The version block of fileName; nothing when the file cannot be read or
    // holds none.
    explicit TUltraFileVersion(const QString &fileName);

    // True when a version block was found.
    bool HasVersion() const { return !m_items.isEmpty(); }
    // The value of predefined key index (1 to 12) in the selected table;
    // empty when absent.
    QString GetVersionKeyValue(int index) const;
    // The value of any key of the selected table.
    QString Value(const QString &key) const;
    // All lines "key=value".
    const QStringList &Items() const { return m_items; }

    // The lines of a version block (bytes between its markers), as found in
    // files; exposed for tests.
    static QStringList ParseBlock(QByteArrayView block);

private:
    QStringList m_items;
};

class TUltraVersion
{
public:
    enum TUltraVersionOption { voBuildNumber = 1, voSubVersionIndex = 2 };

    // Reads the running program's version.
    TUltraVersion();

    int Options = voBuildNumber;
    QString ProgramName;

    QString FileName() const { return m_fileName; }
    // Reads the version of fileName when it can be opened for reading.
    void SetFileName(const QString &fileName);

    // ProgramName + " v" + the version text.
    QString Title();
    // "Main.Sub", then ".SubIndex" with voSubVersionIndex, then
    // " Build N" with voBuildNumber.
    QString VersionTitle();

    int MainVersion() const { return m_numbers[0]; }
    int SubVersion() const { return m_numbers[1]; }
    int SubVersionIndex() const { return m_numbers[2]; }
    int BuildNumber() const { return m_numbers[3]; }

    // The four numbers of a "FileVersion" text; -1 for a missing or
    // unreadable part.
    static void ParseVersionText(const QString &text, int numbers[4]);

private:
    void parse();

    QString m_fileName;
    TUltraFileVersion m_reader;
    int m_numbers[4] = {0, 0, 0, 0};
};
