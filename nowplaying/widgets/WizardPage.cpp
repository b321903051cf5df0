/*
 * Builds the frame that wizard pages share and runs it as a modal dialog. A click on a page button
 * stores its answer in FResult and accepts the dialog, and ShowModal returns that answer once exec
 * ends. The constructor does not call Translate, so the first texts need a separate call after the
 * buttons are added.
 */
#include "nowplaying/widgets/WizardPage.h"

#include "controls/UltraWizardHeader.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraWindowPlace.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfmWizardPage::TfmWizardPage(const QString &name, TWizardNavItemIndex navItem, QWidget *parent)
    : QDialog(parent)
    , Translator(name, GlobalLangDispatcher())
    , FNavItem(navItem)
{
    setObjectName(name);
    // The steps' buttons, the same on every page.
    Translator.AddTexts({
        {"Prev", "Prev", "上一步"},
        {"Next", "Next", "下一步"},
        {"Finish", "Finish", "完成"},
    });
    whHeader = new TUltraWizardHeader(this);
    whHeader->setObjectName(QStringLiteral("whHeader"));
    fpNav = new QWidget(this);
    fpNav->setObjectName(QStringLiteral("fpNav"));
    Body = new QVBoxLayout;
    Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    auto *page = new QVBoxLayout;
    page->addLayout(Body, 1);
    page->addLayout(Buttons);
    auto *middle = new QHBoxLayout;
    middle->addWidget(fpNav);
    middle->addLayout(page, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(whHeader);
    layout->addLayout(middle, 1);
    setFixedSize(ClientWidth, ClientHeight);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
}

QPushButton *TfmWizardPage::AddPageButton(const char *name, int result)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QLatin1String(name));
    // Keeps Enter in another control from pressing this button, which QDialog would otherwise
    // allow.
    button->setAutoDefault(false);
    Buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, result] {
        FResult = result;
        accept();
    });
    return button;
}

void TfmWizardPage::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    whHeader->SetCaptions({Translator.GetText(QStringLiteral("HeaderCaption"))});
    whHeader->SetComments({Translator.GetText(QStringLiteral("HeaderComment"))});
    // The key is the object name without its first three characters, so a name ending in Next
    // after a three-letter prefix finds "Next". Buttons nested in child widgets are not reached.
    for (QPushButton *button : findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        button->setText(Translator.GetText(button->objectName().mid(3)));
}

void TfmWizardPage::ShowCentred()
{
    TUltraWindowPlace::CenterOnScreen(*this);
}

int TfmWizardPage::ShowModal()
{
    ShowCentred();
    ShowNavigator(fpNav, FNavItem);
    // Clears the answer of an earlier run before the dialog opens again.
    FResult = PageFinish;
    return exec() == QDialog::Accepted ? FResult : PageFinish;
}

int TfmWizardPage::Execute()
{
    return ShowModal();
}
