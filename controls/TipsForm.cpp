/*
 * Shows a tip of the day under a coloured header, with buttons for the next tip and for closing
 * and a check box for showing the window again. The tips data, owned by the dialog, reads its file
 * and moves from tip to tip, while the view inside the panel draws from it. The file's path is
 * itself a translated text, so the language chooses the tips. ShowTipsModal steps to a tip before
 * the window appears and hands the check box's state back afterwards.
 */
#include "controls/TipsForm.h"

#include "controls/UltraFont.h"
#include "controls/UltraGradient.h"
#include "controls/UltraPanel.h"
#include "controls/UltraTips.h"
#include "controls/UltraWizardHeader.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The translator is given three language names, and every AddText below lists its texts in that
// same order: English, Chinese, ChineseBig5. A new text has to keep to it. Without a dispatcher
// the global one is used.
TfmTips::TfmTips(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : QDialog(parent),
      Translator(QStringLiteral("fmTips"), dispatcher ? dispatcher : GlobalLangDispatcher(),
                 {QStringLiteral("English"), QStringLiteral("Chinese"), QStringLiteral("ChineseBig5")}),
      FTipsData(std::make_unique<TUltraTipsData>())
{
    setObjectName(QStringLiteral("fmTips"));
    Translator.AddText(QStringLiteral("Caption"),
                       {QStringLiteral("Tips of Day"), QStringLiteral("每日提示"), QStringLiteral("每日提示")});
    Translator.AddText(QStringLiteral("HeaderCaption"),
                       {QStringLiteral("Do you Know?"), QStringLiteral("您知道吗？"), QStringLiteral("您知道嗎？")});
    Translator.AddText(QStringLiteral("TipsIniFile"),
                       {QStringLiteral("Languages\\English\\Tips\\Tips.ini"),
                        QStringLiteral("Languages\\ChineseGB\\Tips\\Tips.ini"),
                        QStringLiteral("Languages\\ChineseBig5\\Tips\\Tips.ini")});
    Translator.AddText(QStringLiteral("ShowNextTime"), {QStringLiteral("Show this window next time"),
                                                        QStringLiteral("下次显示此窗口"),
                                                        QStringLiteral("下次顯示此窗口")});
    Translator.AddText(QStringLiteral("Next"),
                       {QStringLiteral("Next"), QStringLiteral("下一条"), QStringLiteral("下一條")});
    Translator.AddText(QStringLiteral("Close"),
                       {QStringLiteral("Close"), QStringLiteral("关闭"), QStringLiteral("關閉")});

    resize(ClientWidth, ClientHeight);
    // Works on a copy of the dialog's palette, so only the window colour changes and the other
    // roles stay.
    QPalette silver = palette();
    silver.setColor(QPalette::Window, Color32ToQColor(WinColorToColor32(clSilver)));
    setPalette(silver);
    setAutoFillBackground(true);

    FHeader = new TUltraWizardHeader(this);
    FHeader->setFixedHeight(HeaderHeight);
    FHeader->SetColor(TColor(0x00FF8080)); // RGB(128, 128, 255)
    FHeader->Gradient()->SetActive(false);
    TUltraFont captionFont;
    captionFont.FontName = QStringLiteral("黑体");
    captionFont.FontSize = 16; // 21 pixels high
    captionFont.FontStyles = fsBold;
    captionFont.FontColor = 0xFFFFFFFF;
    FHeader->SetCaptionFont(captionFont);
    FHeader->SetCommentFont(captionFont);
    FHeader->SetPageNo(0);

    FPanel = new TUltraPanel(this);
    FPanel->setFixedHeight(PanelHeight);
    FPanel->SetAlign(alTop);
    FTipsShow = new TUltraTipsShow(FPanel);
    FTipsShow->SetHostControl(FPanel);
    FTipsShow->SizeAutoAdjusted = true;
    // The view gets a plain pointer; the data stays owned by FTipsData.
    FTipsShow->SetTipsData(FTipsData.get());
    // Installed after the view is made, because a resize of the panel goes straight to
    // FitTipsShow, which uses it.
    FPanel->installEventFilter(this);

    FShowNextTime = new QCheckBox(this);
    FNextButton = new QPushButton(this);
    // Enter brings the next tip unless another button has the focus.
    FNextButton->setDefault(true);
    FCloseButton = new QPushButton(this);
    connect(FNextButton, &QPushButton::clicked, this, &TfmTips::ShowNextTip);
    connect(FCloseButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FShowNextTime);
    buttons->addStretch();
    buttons->addWidget(FNextButton);
    buttons->addWidget(FCloseButton);
    auto *layout = new QVBoxLayout(this);
    // No margin at the sides or top, so header and panel reach the window's edges; the button row
    // gets its own 8 pixels at each side below.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(FHeader);
    layout->addWidget(FPanel);
    layout->addStretch();
    layout->addLayout(buttons);
    buttons->setContentsMargins(8, 0, 8, 0);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    // The name must be set before LoadTips. It is taken from the language in force now; Translate
    // renews the captions and does not touch the tips.
    FTipsData->IniFileName = TipsIniFile();
    FTipsData->LoadTips();
    FitTipsShow();
}

TfmTips::~TfmTips()
{
    // Translate must not be called while the header and buttons are being destroyed.
    Translator.OnChangeLanguage = nullptr;
}

// The text is a relative path with backslashes, such as the one under Languages\English, so it
// goes through fromStoredPath before the resource file is looked up.
QString TfmTips::TipsIniFile() const
{
    return GetResourceFile(platform::fromStoredPath(Translator.GetText(QStringLiteral("TipsIniFile"))));
}

void TfmTips::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    // The header takes a list of captions. A text without a line break, as all three are here,
    // gives a list of one.
    FHeader->SetCaptions(Translator.GetText(QStringLiteral("HeaderCaption")).split(QLatin1Char('\n')));
    FHeader->SetComments({QString()});
    FShowNextTime->setText(Translator.GetText(QStringLiteral("ShowNextTime")));
    FNextButton->setText(Translator.GetText(QStringLiteral("Next")));
    FCloseButton->setText(Translator.GetText(QStringLiteral("Close")));
}

void TfmTips::FitTipsShow()
{
    FTipsShow->AdjustSize();
}

void TfmTips::ShowNextTip()
{
    FTipsData->NextTip();
    // The new tip can differ in length, so the layout is worked out again before the repaint is
    // asked for.
    FTipsShow->RecalcLayout();
    FTipsShow->update();
}

// showAtStartup goes in as the check box's first state and comes back as the user left it, however
// the window was closed, as the result of exec is not looked at.
void TfmTips::ShowTipsModal(bool &showAtStartup)
{
    FShowNextTime->setChecked(showAtStartup);
    ShowNextTip();
    exec();
    showAtStartup = FShowNextTime->isChecked();
}

// Refits the view whenever the panel changes size. The event is then passed to the base class and
// not swallowed, so the panel still handles its own resize.
bool TfmTips::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FPanel && event->type() == QEvent::Resize)
        FitTipsShow();
    return QDialog::eventFilter(watched, event);
}
