#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <vector>

// Run-time translation. The dispatcher knows the languages (numbered from 1)
// and which one is active; each translator holds the texts of one form or
// of the program, looked up by key in the active language, and is told when
// the language changes so that its form can set its texts again.
//
// The combined translation file "AllLanguages.lang" adds languages and texts
// to the built-in ones. It is UTF-8 text:
//
//   ; comment (also "#")
//   [English]                       one section per language, in the order
//   langGlobal.MsgDlgOk=&Ok         of the language numbers (first = 1)
//   fmAbout.Caption=About
//   HomeUrl=http://...              a key without "translator." is for all
//
// "\n", "\t" and "\\" in a text stand for a line end, a tab and a backslash.
// Blanks around keys are dropped; the first of duplicate sections or keys
// wins; lines that fit none of the forms are skipped.

class TUltraTranslator;

// One built-in text of a form in its two languages, as UTF-8; a missing
// Chinese text falls back to the English one.
struct TUltraFormText {
    const char *Key;
    const char *English;
    const char *Chinese = nullptr;
};

class TUltraLangDispatcher
{
public:
    TUltraLangDispatcher();
    ~TUltraLangDispatcher();
    TUltraLangDispatcher(const TUltraLangDispatcher &) = delete;
    TUltraLangDispatcher &operator=(const TUltraLangDispatcher &) = delete;

    // The language names, language i + 1 at index i; "English" and
    // "Chinese" until a combined file is loaded.
    const QStringList &LanguageNames() const { return FLanguageNames; }
    int LanguageCount() const { return static_cast<int>(FLanguageNames.size()); }

    int ActiveLanguage() const { return FActiveLanguage; }
    QString ActiveLanguageName() const { return FLanguageNames.value(FActiveLanguage - 1); }
    // Switches every linked translator; numbers outside 1..LanguageCount are
    // ignored.
    void SetActiveLanguage(int Number);

    // Reads a combined file; the dispatcher then takes its languages from it.
    // False (nothing changed) when the file cannot be read, is larger than
    // MaxFileSize or names no language.
    bool LoadFromFile(const QString &FileName);
    bool LoadFromText(const QString &Text);
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // A text of the loaded file: "Translator.Key" first, then "Key"; a null
    // string when the file has none.
    QString FileText(const QString &Language, const QString &Translator, const QString &Key) const;

    std::function<void(TUltraLangDispatcher *Sender)> OnChangeLanguage;

private:
    friend class TUltraTranslator;
    void Link(TUltraTranslator *Translator);
    void Unlink(TUltraTranslator *Translator);
    void NotifyTranslators();

    QStringList FLanguageNames;
    int FActiveLanguage = 1;
    QHash<QString, QHash<QString, QString>> FFileTexts; // language -> key -> text
    std::vector<TUltraTranslator *> FTranslators;
};

class TUltraTranslator
{
public:
    // Name prefixes its keys in the combined file; Languages names the
    // columns of its built-in texts.
    TUltraTranslator(QString Name, TUltraLangDispatcher *Dispatcher,
                     QStringList Languages = { QStringLiteral("English"), QStringLiteral("Chinese") });
    ~TUltraTranslator();
    TUltraTranslator(const TUltraTranslator &) = delete;
    TUltraTranslator &operator=(const TUltraTranslator &) = delete;

    const QString &Name() const { return FName; }
    TUltraLangDispatcher *Dispatcher() const { return FDispatcher; }

    // Built-in texts of Key, one per language of the constructor.
    void AddText(const QString &Key, const QStringList &Texts);
    // English and Chinese texts of a form's table.
    void AddTexts(std::initializer_list<TUltraFormText> Texts);

    // The text of Key in the active language: the combined file's, else the
    // built-in one of that language, else the built-in one of the first
    // language; empty when there is none.
    QString GetText(const QString &Key) const;
    // The same as if the translator were linked to Dispatcher (may be
    // null): a table built once can serve whichever dispatcher is current.
    QString GetText(const QString &Key, const TUltraLangDispatcher *Dispatcher) const;

    // Called after the active language or the loaded texts changed.
    std::function<void(TUltraTranslator *Sender)> OnChangeLanguage;

    // Changes whenever a text of any translator may have: a language
    // switched or loaded, a text added, a translator or dispatcher made or
    // freed. What is worked out from texts on a busy path is kept while it
    // stays the same.
    static quint64 Revision();

private:
    friend class TUltraLangDispatcher;
    QString FName;
    TUltraLangDispatcher *FDispatcher;
    QStringList FLanguages;
    QHash<QString, QStringList> FTexts;
};
