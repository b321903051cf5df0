// The ini engine: a file is parsed, read with the typed reads, changed,
// written back and read again.
#include "FuzzSupport.h"

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "fuzz.ini");
    {
        // The inner scope ends this object's life before the same path is opened again below, so
        // the second read starts from a new object and not from this one's state.
        platform::IniFile ini(path);
        const QStringList sections = ini.sections();
        for (const QString &section : sections) {
            for (const QString &key : ini.keys(section)) {
                ini.readString(section, key, QString());
                ini.readInteger(section, key, -1);
                ini.readBool(section, key, false);
                ini.readFloat(section, key, 0.5);
            }
        }
        // The list was taken before the changes, so first and last name sections as they were
        // parsed, whatever the writes do.
        if (!sections.isEmpty()) {
            const QString &first = sections.first();
            ini.beginUpdate();
            ini.writeInteger(first, u"Added", 42);
            ini.writeString(first, u"Text", QString::fromUtf8("周 = x"));
            const QStringList keys = ini.keys(first);
            if (!keys.isEmpty())
                ini.deleteKey(first, keys.last());
            // With a single section first and last are the same, and the erase would take away the
            // section just written to.
            if (sections.size() > 1)
                ini.eraseSection(sections.last());
            ini.endUpdate();
        }
    }
    platform::IniFile again(path);
    for (const QString &section : again.sections())
        again.keys(section);
    return 0;
}
