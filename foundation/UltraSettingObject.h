#pragma once

#include "foundation/UltraRegIniFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

// One group of settings: an ini section with typed fields that are loaded
// and saved together. Concrete groups hold their values in fields (published
// as Qt properties), set their Section and defaults when created, and
// override LoadSettings and SaveSettings: call the base first, then read or
// write each key with the typed helpers. Without a store the helpers give the
// defaults and write nothing.
class TUltraSettingObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString OptionsFileName READ OptionsFileName WRITE SetOptionsFileName)
    Q_PROPERTY(TUltraRegIniFile *IniFile READ IniFile WRITE SetIniFile)
    Q_PROPERTY(QString Section READ Section WRITE SetSection)

public:
    explicit TUltraSettingObject(QObject *owner = nullptr);
    ~TUltraSettingObject() override;

    const QString &OptionsFileName() const { return FOptionsFileName; }
    void SetOptionsFileName(const QString &value);
    TUltraRegIniFile *IniFile() const { return FIniFile; }
    void SetIniFile(TUltraRegIniFile *value) { FIniFile = value; }
    const QString &Section() const { return FSection; }
    void SetSection(const QString &value) { FSection = value; }

    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void OpenOptionsFile();
    virtual void CloseOptionsFile();

    virtual int ReadInteger(const QString &key, int defaultValue);
    virtual QString ReadString(const QString &key, const QString &defaultValue);
    virtual bool ReadBool(const QString &key, bool defaultValue);
    virtual double ReadFloat(const QString &key, double defaultValue);
    virtual void WriteInteger(const QString &key, int value);
    virtual void WriteString(const QString &key, const QString &value);
    virtual void WriteBool(const QString &key, bool value);
    virtual void WriteFloat(const QString &key, double value);

    // How an enumeration property is stored: its ordinal, or its value name.
    enum TUltraEnumForm { efOrdinal, efName };

    // Reads key into the published property propName, its present value
    // being the default: Boolean, Integer, String and Float in their typed
    // forms, enumerations (Q_ENUM) as ordinal or value name, sets (Q_FLAG,
    // member N = 1 << N) as set text. An empty or unreadable text, or an
    // ordinal that is no member, keeps the default. False when there is no
    // such property of a stored type.
    bool ReadProperty(const QString &key, const char *propName, TUltraEnumForm form = efOrdinal);
    bool WriteProperty(const QString &key, const char *propName, TUltraEnumForm form = efOrdinal);

private:
    QString FOptionsFileName;
    QPointer<TUltraRegIniFile> FIniFile;
    QString FSection;
};

// A set of groups sharing one options file, which is open only during
// LoadAll and SaveAll. The set owns its groups.
class TUltraSettingsObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString OptionsFileName READ OptionsFileName WRITE SetOptionsFileName)

public:
    explicit TUltraSettingsObject(QObject *owner = nullptr);
    ~TUltraSettingsObject() override;

    const QString &OptionsFileName() const { return FOptionsFileName; }
    void SetOptionsFileName(const QString &value);

    // Takes ownership.
    void AddSetting(TUltraSettingObject *setting);
    void ClearSettings();
    int SettingCount() const { return int(FSettings.size()); }
    // Null when index is out of range.
    TUltraSettingObject *Settings(int index) const;

    // Every group reads its keys; missing keys (or no file) give defaults.
    // The options file holds a password: keep it at mode 0600.
    void SetOwnerOnly(bool value) { FOwnerOnly = value; }
    bool OwnerOnly() const { return FOwnerOnly; }

    virtual void LoadAll();
    // Every group writes its keys; the file is replaced once, atomically.
    // False when it could not be saved (the old file then stays whole) or
    // no options file is named.
    virtual bool SaveAll();
    virtual void OpenOptionsFile();
    virtual void CloseOptionsFile();

private:
    TUltraRegIniFile *FIniFile = nullptr;
    QString FOptionsFileName;
    bool FOwnerOnly = false;
    std::vector<TUltraSettingObject *> FSettings;
};
