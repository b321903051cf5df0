#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

// The installed languages, read from the language index file
// (Languages/Language.ini), and the user's choice, kept in the program's
// settings file under [Languages] ActiveLanguage. The root item holds one
// child per entry of the index file.
class TMdrLanguageItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrLanguageItem)

public:
    explicit TMdrLanguageItem(TUltraComponent *owner = nullptr);

    // Of an entry.
    QString Title;
    QString Language;
    int LangId = 1033;
    // Of the root: the active entry (-1 for none) and the index file's
    // default entry.
    int ActiveIndex = -1;
    int DefaultIndex = 0;

    // Reads the entries of IndexFileName and the saved choice of
    // SettingsFileName. False, with both indexes as they were, when the index
    // file is missing.
    bool LoadLanguages(const QString &IndexFileName, const QString &SettingsFileName);
    // The same with the program's files: the index file found with
    // GetProgramFile, the settings file AppPath + AppIniName.
    bool LoadLanguages();

    TMdrLanguageItem *AddLanguageItem();
    // nullptr for an index outside the list.
    TMdrLanguageItem *GetLanguageItem(int Index) const;
    void SetActiveIndex(int Index) { ActiveIndex = Index; }

    // Writes ActiveIndex to [Languages] ActiveLanguage of SettingsFileName
    // (created when missing); False when the write failed.
    bool SaveActiveLanguage(const QString &SettingsFileName) const;
    bool SaveActiveLanguage() const;

    // Settles ActiveIndex without asking: the index file's ActiveLanguage
    // when it is present and not negative, else the first entry whose LangId
    // is UserLangId, else DefaultIndex. Always True.
    bool AutoSelectLanguage(int UserLangId);

    // A LangId text as the index file holds it: hexadecimal with or without
    // "$"; 1033 when empty or unreadable.
    static int ParseLangId(const QString &Text);

private:
    bool FIndexPresetPresent = false;
    int FIndexPreset = -1;
};
