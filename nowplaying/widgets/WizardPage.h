#pragma once

#include "foundation/UltraTranslation.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"

#include <QDialog>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class TUltraWizardHeader;

// A page of the first-use wizard: a fixed dialog with a header, the
// navigator panel fpNav at its side, the page's own controls in Body and
// its buttons in Buttons. Execute shows it at the screen centre and answers
// what its button chose; any other way of closing it answers Finish.
class TfmWizardPage : public QDialog, public TWizardPageMetrics
{
    Q_OBJECT

public:
    TfmWizardPage(const QString &name, TWizardNavItemIndex navItem, QWidget *parent = nullptr);

    TUltraTranslator Translator;
    TUltraWizardHeader *whHeader;
    QWidget *fpNav;

    // Shows the page; its answer.
    int Execute();

protected:
    // A button that closes the page answering result.
    QPushButton *AddPageButton(const char *name, int result);
    // Texts by key of the page's translator: caption, header, buttons.
    virtual void Translate();
    void ShowCentred();
    // Shows the page modally with the navigator; its answer.
    int ShowModal();

    QBoxLayout *Body;
    QHBoxLayout *Buttons;

private:
    TWizardNavItemIndex FNavItem;
    int FResult = PageFinish;
};
