/*
 * Presents one key inside an ini file as a store of its own. Each section name passed in is
 * normalized and placed below m_keyPath before the call goes on to m_file, and sections() takes
 * that prefix off again. Writes reach the file only when m_writable is set, while reads and the
 * beginUpdate/endUpdate pair go through regardless.
 */
#include "platform/RegistryStore.h"

#include "platform/Paths.h"

#include <QStandardPaths>

namespace platform {

QString registryFolder()
{
    return joinPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                    u"kavo/registry");
}

QString RegistryStore::normalizeKeyPath(QStringView path)
{
    QStringList parts;
    for (QStringView part : path.split(u'\\', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (!part.isEmpty())
            parts.append(part.toString());
    }
    return parts.join(u'\\');
}

RegistryStore::RegistryStore(const QString &rootName, QStringView keyPath, bool writable)
    : m_keyPath(normalizeKeyPath(keyPath)), m_writable(writable)
{
    // The root name is ours, never from outside; keep it a plain file name anyway.
    const QString fileName = isSafeFileName(rootName) ? rootName + QStringLiteral(".ini") : QString();
    m_file = std::make_unique<IniFile>(fileName.isEmpty() ? QString()
                                                          : joinPath(registryFolder(), fileName));
}

RegistryStore::~RegistryStore() = default;

const QString &RegistryStore::fileName() const
{
    return m_file->path();
}

QString RegistryStore::fullSection(QStringView section) const
{
    // An empty section means the opened key itself, whose values then lie in the section named
    // m_keyPath.
    const QString sub = normalizeKeyPath(section);
    if (m_keyPath.isEmpty())
        return sub;
    if (sub.isEmpty())
        return m_keyPath;
    return m_keyPath + u'\\' + sub;
}

bool RegistryStore::sectionExists(QStringView section)
{
    return m_file->sectionExists(fullSection(section));
}

std::optional<QString> RegistryStore::value(QStringView section, QStringView key)
{
    return m_file->value(fullSection(section), key);
}

bool RegistryStore::setValue(QStringView section, QStringView key, QStringView text)
{
    // Quoted, so that the value reads back exactly: the ini reader drops one
    // pair of quotes after trimming, keeping blanks and quotes inside.
    return m_writable && m_file->setValue(fullSection(section), key, u'"' + text.toString() + u'"');
}

bool RegistryStore::deleteKey(QStringView section, QStringView key)
{
    return m_writable && m_file->deleteKey(fullSection(section), key);
}

bool RegistryStore::eraseSection(QStringView section)
{
    return m_writable && m_file->eraseSection(fullSection(section));
}

QStringList RegistryStore::sections()
{
    // The direct subkeys of the opened key.
    const QString prefix = m_keyPath.isEmpty() ? QString() : m_keyPath + u'\\';
    QStringList names;
    for (const QString &section : m_file->sections()) {
        // The prefix ends in a backslash, so with "Software\Temp" opened, the sibling
        // "Software\Temp2" does not match. With no key path the prefix is empty, and the size test
        // drops only a section without a name.
        if (!section.startsWith(prefix, Qt::CaseInsensitive) || section.size() == prefix.size())
            continue;
        // Only the first part below the key counts: "Software\Temp\A\B" yields "A" even when "A"
        // has no section of its own. Names differing only in case are listed once, in the spelling
        // met first.
        const QString child = section.mid(prefix.size()).section(u'\\', 0, 0);
        if (!child.isEmpty() && !names.contains(child, Qt::CaseInsensitive))
            names.append(child);
    }
    return names;
}

QStringList RegistryStore::keys(QStringView section)
{
    return m_file->keys(fullSection(section));
}

void RegistryStore::beginUpdate()
{
    m_file->beginUpdate();
}

bool RegistryStore::endUpdate()
{
    return m_file->endUpdate();
}

} // namespace platform
