/*
 * A modal dialog that shows a message in a read-only box above one button and reports whether that
 * button closed it. The constructor builds the widgets and captions once, and the translator's
 * callback sets the captions again on a language change. Execute then replaces the text, moves the
 * window and blocks until it closes.
 */
#include "controls/UpgradePromptWnd.h"

#include "foundation/UltraGlobalRes.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int UpgradePromptWidth = 342;
constexpr int UpgradePromptHeight = 213;
constexpr int UpgradePromptRightGap = 20;
constexpr int UpgradePromptBottomGap = 40;

} // namespace

TfmUpgradePrompt::TfmUpgradePrompt(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , Translator(QStringLiteral("fmUpgradePrompt"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmUpgradePrompt"));
    Translator.AddTexts({
        {"Caption", "Upgrade", "升级"},
        {"Download", "Download New Version", "下载新版本"},
    });
    mmMessage = new QPlainTextEdit(this);
    mmMessage->setObjectName(QStringLiteral("mmMessage"));
    mmMessage->setReadOnly(true);
    btnDownload = new QPushButton(this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setDefault(true);
    // Only this button accepts; Esc or the title bar rejects, which makes Execute return false.
    connect(btnDownload, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mmMessage, 1);
    layout->addWidget(btnDownload, 0, Qt::AlignRight);
    resize(UpgradePromptWidth, UpgradePromptHeight);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmUpgradePrompt::~TfmUpgradePrompt()
{
    Translator.OnChangeLanguage = nullptr;
}

void TfmUpgradePrompt::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    btnDownload->setText(Translator.GetText(QStringLiteral("Download")));
}

void TfmUpgradePrompt::PlaceAtCorner()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // With an available area of 1920x1040 at 0,0, right() is 1919 and bottom() 1039, so a 342x213
    // window goes to 1557,786.
    move(area.right() - width() - UpgradePromptRightGap, area.bottom() - height() - UpgradePromptBottomGap);
}

bool TfmUpgradePrompt::Execute(const QString &message)
{
    // A second call can arrive from the event loop that exec runs; the message on show then stays.
    if (isVisible())
        return false;
    mmMessage->setPlainText(message);
    PlaceAtCorner();
    return exec() == QDialog::Accepted;
}
