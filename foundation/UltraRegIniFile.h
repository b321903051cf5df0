#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {
class ProfileStore;
}

// One way to read and write named settings, in an ini file or under a
// registry key: the owner picks the kind once and every read and write goes to
// the same sections and keys either way. The store is opened lazily at the
// first read or write after a property changed. Writes reach the file at once
// (inside BeginUpdate/EndUpdate: together, at EndUpdate).

enum TRzPathType { ptIniFile, ptRegistry };

enum TRzRegKey {
    hkeyClassesRoot,
    hkeyCurrentUser,
    hkeyLocalMachine,
    hkeyUsers,
    hkeyPerformanceData,
    hkeyCurrentConfig,
    hkeyDynData
};

enum TRzRegAccessKey {
    keyQueryValue,
    keySetValue,
    keyCreateSubKey,
    keyEnumerateSubKeys,
    keyNotify,
    keyCreateLink,
    keyRead,
    keyWrite,
    keyExecute,
    keyAllAccess
};

// A set of TRzRegAccessKey: bit n stands for the member of ordinal n.
using TRzRegAccess = quint32;
constexpr TRzRegAccess RegAccessOf(TRzRegAccessKey key)
{
    return TRzRegAccess(1) << key;
}

class TUltraRegIniFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
    Q_PROPERTY(int PathType READ PathTypeOrdinal WRITE SetPathTypeOrdinal)
    Q_PROPERTY(int RegKey READ RegKeyOrdinal WRITE SetRegKeyOrdinal)
    Q_PROPERTY(uint RegAccess READ RegAccess WRITE SetRegAccess)
    Q_PROPERTY(QString Section READ Section WRITE SetSection)

public:
    explicit TUltraRegIniFile(QObject *owner = nullptr);
    ~TUltraRegIniFile() override;

    const QString &Path() const { return FPath; }
    void SetPath(const QString &value);
    TRzPathType PathType() const { return FPathType; }
    void SetPathType(TRzPathType value);
    TRzRegKey RegKey() const { return FRegKey; }
    void SetRegKey(TRzRegKey value);
    TRzRegAccess RegAccess() const { return FRegAccess; }
    void SetRegAccess(TRzRegAccess value);
    const QString &Section() const { return FSection; }
    void SetSection(const QString &value) { FSection = value; }

    bool SectionExists(const QString &section);
    bool ValueExists(const QString &section, const QString &key);
    // Keys of a section and the sections, in file order.
    QStringList ReadSection(const QString &section);
    QStringList ReadSections();
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

    bool ReadBoolFrom(const QString &section, const QString &key, bool defaultValue);
    int ReadIntegerFrom(const QString &section, const QString &key, int defaultValue);
    double ReadFloatFrom(const QString &section, const QString &key, double defaultValue);
    QString ReadStringFrom(const QString &section, const QString &key, const QString &defaultValue);
    // False when the value could not be stored.
    bool WriteBoolTo(const QString &section, const QString &key, bool value);
    bool WriteIntegerTo(const QString &section, const QString &key, int value);
    bool WriteFloatTo(const QString &section, const QString &key, double value);
    bool WriteStringTo(const QString &section, const QString &key, const QString &value);

    // On the current Section.
    bool ReadBool(const QString &key, bool defaultValue);
    int ReadInteger(const QString &key, int defaultValue);
    QString ReadString(const QString &key, const QString &defaultValue);
    bool WriteBool(const QString &key, bool value);
    bool WriteInteger(const QString &key, int value);
    bool WriteString(const QString &key, const QString &value);

    // An ini file that holds a password is kept readable by its owner only
    // (mode 0600). No effect on the registry form.
    void SetOwnerOnly(bool value);
    bool OwnerOnly() const { return FOwnerOnly; }

    // Writes in between reach the disk once, at the outermost EndUpdate,
    // which returns whether that worked.
    void BeginUpdate();
    bool EndUpdate();

    // The default ini file: the program's file name with ".ini", in the
    // program's folder (AppPath, filled first when nothing filled it yet).
    static QString DefaultIniFileName();

private:
    int PathTypeOrdinal() const { return FPathType; }
    void SetPathTypeOrdinal(int value);
    int RegKeyOrdinal() const { return FRegKey; }
    void SetRegKeyOrdinal(int value);
    platform::ProfileStore *Store();

    QString FPath;
    TRzPathType FPathType = ptIniFile;
    TRzRegKey FRegKey = hkeyCurrentUser;
    TRzRegAccess FRegAccess = RegAccessOf(keyAllAccess);
    bool FReopen = true;
    std::unique_ptr<platform::ProfileStore> FStore;
    int FUpdateDepth = 0;
    bool FOwnerOnly = false;
    QString FSection;
};
