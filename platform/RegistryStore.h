#pragma once

#include "platform/IniFile.h"

#include <QString>

#include <memory>

// The registry of the original programs, kept as one ini file per root key
// under the user's config folder ($XDG_CONFIG_HOME/kavo/registry/). An opened
// key works like an ini file: its subkeys are the sections and their named
// values the keys; a subkey "Sub" of key "Software\Temp" is the ini section
// "Software\Temp\Sub". Values are stored as quoted text, so that every
// value (of one line) reads back as it was written.
namespace platform {

// The folder that holds the root key files.
QString registryFolder();

class RegistryStore final : public ProfileStore
{
public:
    // rootName names the root key ("HKEY_CURRENT_USER"); keyPath is a key
    // below it, "\" separated. Without write access every write fails.
    RegistryStore(const QString &rootName, QStringView keyPath, bool writable);
    ~RegistryStore() override;

    const QString &keyPath() const { return m_keyPath; }
    const QString &fileName() const;

    bool sectionExists(QStringView section) override;
    std::optional<QString> value(QStringView section, QStringView key) override;
    bool setValue(QStringView section, QStringView key, QStringView value) override;
    bool deleteKey(QStringView section, QStringView key) override;
    bool eraseSection(QStringView section) override;
    QStringList sections() override;
    QStringList keys(QStringView section) override;
    void beginUpdate() override;
    bool endUpdate() override;

    // "\Software\\Temp\" -> "Software\Temp".
    static QString normalizeKeyPath(QStringView path);

private:
    QString fullSection(QStringView section) const;

    std::unique_ptr<IniFile> m_file;
    QString m_keyPath;
    bool m_writable;
};

} // namespace platform
