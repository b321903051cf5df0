/*
 * Builds and runs a small modal notice that the user can switch off for the future. The
 * constructor registers the texts, creates the widgets without text and then calls Translate to
 * fill them; a change of language runs Translate again. The check box writes straight to the
 * settings object, so its effect stays however the dialog is closed.
 */
#include "controls/CopyLinkNotifyWnd.h"

#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraGlobalDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Both optional arguments fall back to globals. When MediaSettings is null as well, FSettings
// stays null and the check box changes nothing. The settings are only pointed to, so they must
// outlive the dialog.
TfmCopyLinkNotify::TfmCopyLinkNotify(QWidget *parent, TMdrMediaSetGeneral *settings,
                                     TUltraLangDispatcher *dispatcher)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmCopyLinkNotify"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      FSettings(settings ? settings : (MediaSettings ? MediaSettings->GeneralSetting : nullptr))
{
    setObjectName(QStringLiteral("fmCopyLinkNotify"));
    Translator.AddTexts({
        {"Notice", "Song url is copied to clipboard.\n\nYou can send friends with ICO, MSN, YahooMsg...",
         "歌曲地址已复制到剪贴板。\n\n您可以通过 QQ、MSN、雅虎通等发给朋友……"},
        {"Tips", "Tips:", "提示："},
        {"HideNextTime", "Hide next time", "下次不再显示"},
        {"Close", "Close", "关闭"},
    });
    lbTips = new QLabel(this);
    lbNotice = new QLabel(this);
    lbNotice->setObjectName(QStringLiteral("lbNotice"));
    lbNotice->setWordWrap(true);
    cbHideNextTime = new QCheckBox(this);
    cbHideNextTime->setObjectName(QStringLiteral("cbHideNextTime"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    // Ends exec() with mrOk, the value Execute compares with; closing from the title bar rejects
    // the dialog instead.
    connect(btnClose, &QPushButton::clicked, this, [this] { done(mrOk); });
    // The setting changes at once; the caller writes the settings file.
    connect(cbHideNextTime, &QCheckBox::clicked, this, [this](bool checked) {
        // The flag is the inverse of the box: ticked stores false, unticked again stores true.
        if (FSettings)
            FSettings->CopyLinkNotifyVisible = !checked;
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbHideNextTime);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTips);
    layout->addWidget(lbNotice, 1);
    layout->addLayout(buttons);
    resize(360, 160);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmCopyLinkNotify::~TfmCopyLinkNotify()
{
    // The callback captures this, so it is removed before the members and child widgets go.
    Translator.OnChangeLanguage = nullptr;
}

void TfmCopyLinkNotify::Translate()
{
    setWindowTitle(ProgramDisplayName());
    lbNotice->setText(Translator.GetText(QStringLiteral("Notice")));
    lbTips->setText(Translator.GetText(QStringLiteral("Tips")));
    cbHideNextTime->setText(Translator.GetText(QStringLiteral("HideNextTime")));
    btnClose->setText(Translator.GetText(QStringLiteral("Close")));
}

bool TfmCopyLinkNotify::Execute()
{
    // Set again on each run, so the title follows a program name that changed after construction.
    setWindowTitle(ProgramDisplayName());
    return exec() == mrOk;
}
