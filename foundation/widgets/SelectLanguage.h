#pragma once

#include "foundation/MdrLanguageItem.h"
#include "foundation/UltraTranslation.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// The language selection dialog: the entries of the language index file in
// a drop-down list. The start-up path never needs it (a language is always
// settled without asking); a program may offer it to let the user choose.
class TfmSelectLanguage : public QDialog
{
public:
    explicit TfmSelectLanguage(QWidget *Parent = nullptr);

    // The language list of the program, loaded at creation.
    TMdrLanguageItem Languages;

    // Fills cbLanguages with the entry titles (item data: LangId) and selects
    // ActiveIndex when set, else DefaultIndex.
    void FillLanguages();
    // Settles ActiveIndex without asking; True.
    bool AutoSelectLanguage(int UserLangId);
    // Asks only when AutoSelectLanguage could not settle a language.
    void SelectLanguage(int UserLangId);
    // Shows the dialog; on OK with an entry selected, that entry becomes
    // ActiveIndex and the answer is True.
    bool ChooseLanguage();

    QLabel *lblSelect;
    QComboBox *cbLanguages;
    QPushButton *btnOk;

private:
    void Translate();

    TUltraTranslator FTexts;
};

// The one selection dialog of the process, created on first use.
TfmSelectLanguage *EnsureSelectLanguageForm();
