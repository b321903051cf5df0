#include "foundation/widgets/SelectLanguage.h"

#include "foundation/UltraGlobalRes.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TfmSelectLanguage::TfmSelectLanguage(QWidget *Parent)
    : QDialog(Parent)
    , lblSelect(new QLabel(this))
    , cbLanguages(new QComboBox(this))
    , btnOk(new QPushButton(this))
    , FTexts(QStringLiteral("fmSelectLanguage"), GlobalLangDispatcher())
{
    FTexts.AddTexts({
        {"Caption", "Select Language"},
        {"lblSelect", "Select Language:"},
        {"btnOk", "Ok"},
    });
    FTexts.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSelect);
    layout->addWidget(cbLanguages);
    layout->addWidget(btnOk, 0, Qt::AlignRight);
    btnOk->setDefault(true); // Enter acts like the button
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    Languages.LoadLanguages();
    FillLanguages();
}

void TfmSelectLanguage::Translate()
{
    setWindowTitle(FTexts.GetText(QStringLiteral("Caption")));
    lblSelect->setText(FTexts.GetText(QStringLiteral("lblSelect")));
    btnOk->setText(FTexts.GetText(QStringLiteral("btnOk")));
}

void TfmSelectLanguage::FillLanguages()
{
    cbLanguages->clear();
    for (int i = 0; i < Languages.Count(); ++i) {
        const TMdrLanguageItem *item = Languages.GetLanguageItem(i);
        cbLanguages->addItem(item->Title, item->LangId);
    }
    cbLanguages->setCurrentIndex(Languages.ActiveIndex >= 0 ? Languages.ActiveIndex : Languages.DefaultIndex);
}

bool TfmSelectLanguage::AutoSelectLanguage(int UserLangId)
{
    return Languages.AutoSelectLanguage(UserLangId);
}

void TfmSelectLanguage::SelectLanguage(int UserLangId)
{
    if (!AutoSelectLanguage(UserLangId))
        ChooseLanguage();
}

bool TfmSelectLanguage::ChooseLanguage()
{
    if (exec() != QDialog::Accepted || cbLanguages->currentIndex() < 0)
        return false;
    Languages.SetActiveIndex(cbLanguages->currentIndex());
    return true;
}

TfmSelectLanguage *EnsureSelectLanguageForm()
{
    static QPointer<TfmSelectLanguage> form;
    if (!form) {
        form = new TfmSelectLanguage(nullptr);
        // A widget cannot be a child of the application object: freed when
        // the application's loop ends instead.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
    }
    return form;
}
