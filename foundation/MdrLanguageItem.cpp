/*
 * Reads the installed languages from an index file into child items of a root item and settles
 * which of them is active. LoadLanguages fills the children, the default and the saved choice.
 * When no choice was saved ActiveIndex is -1, and AutoSelectLanguage can settle it from the preset
 * that LoadLanguages remembered. SaveActiveLanguage writes the result to the settings file.
 */
#include "foundation/MdrLanguageItem.h"

#include "foundation/AppPaths.h"
#include "platform/IniFile.h"

#include <QFileInfo>

ULTRA_REGISTER_CLASS(TMdrLanguageItem)

namespace {

const QString LanguagesSection = QStringLiteral("Languages");
const QString ActiveLanguageKey = QStringLiteral("ActiveLanguage");

} // namespace

TMdrLanguageItem::TMdrLanguageItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
{
    // ActiveIndex and DefaultIndex are positions in the order of the index file; sorting the
    // children would make them point at other languages.
    SetSorted(false);
}

int TMdrLanguageItem::ParseLangId(const QString &Text)
{
    QString text = Text.trimmed();
    if (text.isEmpty())
        return 1033;
    // The "$" has the number read as hexadecimal: "0409" becomes "$0409", which is 1033.
    if (!text.startsWith(QLatin1Char('$')))
        text.prepend(QLatin1Char('$'));
    int value = 0;
    return platform::parseProfileInteger(text, &value) ? value : 1033;
}

bool TMdrLanguageItem::LoadLanguages(const QString &IndexFileName, const QString &SettingsFileName)
{
    // Runs before the file check, so a missing index file still empties the list.
    Clear();
    if (!QFileInfo(IndexFileName).isFile())
        return false;
    platform::IniFile index(IndexFileName);
    const int count = index.readInteger(LanguagesSection, u"LanguageCount", 0);
    for (int i = 0; i < count; ++i) {
        const QString section = index.readString(LanguagesSection, QStringLiteral("Lang%1").arg(i), QString());
        // A skipped entry leaves no gap: when Lang1 is empty, Lang2 becomes item 1.
        if (section.isEmpty())
            continue;
        TMdrLanguageItem *item = AddLanguageItem();
        item->Title = index.readString(section, u"Title", QString());
        item->Language = index.readString(section, u"Language", QString());
        item->LangId = ParseLangId(index.readString(section, u"LangId", QStringLiteral("$0409")));
    }
    // One key serves two purposes with different fallbacks: when it is missing, the preset is -1
    // and AutoSelectLanguage ignores it, while DefaultIndex becomes 0.
    FIndexPresetPresent = index.valueExists(LanguagesSection, ActiveLanguageKey);
    FIndexPreset = index.readInteger(LanguagesSection, ActiveLanguageKey, -1);
    DefaultIndex = index.readInteger(LanguagesSection, ActiveLanguageKey, 0);
    platform::IniFile settings(SettingsFileName);
    ActiveIndex = settings.readInteger(LanguagesSection, ActiveLanguageKey, -1);
    return true;
}

bool TMdrLanguageItem::LoadLanguages()
{
    return LoadLanguages(GetProgramFile(LanguageIniName), AppPath + AppIniName);
}

TMdrLanguageItem *TMdrLanguageItem::AddLanguageItem()
{
    auto *item = new TMdrLanguageItem(this);
    Add(item);
    return item;
}

TMdrLanguageItem *TMdrLanguageItem::GetLanguageItem(int Index) const
{
    return ItemAs<TMdrLanguageItem>(Index);
}

bool TMdrLanguageItem::SaveActiveLanguage(const QString &SettingsFileName) const
{
    platform::IniFile settings(SettingsFileName);
    return settings.writeInteger(LanguagesSection, ActiveLanguageKey, ActiveIndex);
}

bool TMdrLanguageItem::SaveActiveLanguage() const
{
    return SaveActiveLanguage(AppPath + AppIniName);
}

bool TMdrLanguageItem::AutoSelectLanguage(int UserLangId)
{
    if (FIndexPresetPresent && FIndexPreset >= 0) {
        ActiveIndex = FIndexPreset;
        return true;
    }
    for (int i = 0; i < Count(); ++i) {
        if (GetLanguageItem(i)->LangId == UserLangId) {
            ActiveIndex = i;
            return true;
        }
    }
    ActiveIndex = DefaultIndex;
    return true;
}
