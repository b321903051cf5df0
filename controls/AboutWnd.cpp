/*
 * Builds a small modal box with a program's name, version and home page address. The constructor
 * lays out the labels and sets the translated texts; Execute then passes name and address through
 * Fill and blocks in exec until the box closes. Title, button and thanks line follow the language
 * through the Translator callback, while the texts from Fill stay as given. A click on the address
 * reaches eventFilter, which hands the label's text to OnOpenUrl.
 */
#include "controls/AboutWnd.h"

#include "controls/GlobalResource.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraVersion.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

TfmAbout::TfmAbout(QWidget *owner, TUltraLangDispatcher *dispatcher)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmAbout"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      lbProgramName(new QLabel(this)),
      lbVersion(new QLabel(this)),
      lbUrl(new QLabel(this)),
      btnOk(new QPushButton(this)),
      FThanks(new QLabel(this))
{
    setObjectName(QStringLiteral("fmAbout"));
    Translator.AddTexts({
        {"Caption", "About", "关于"},
        {"Ok", "Ok", "确定"},
        {"Thanks", "Thank you for using this program.", "感谢您使用本软件。"},
        {"HomeUrl", "https://www.example.org/kavo/", nullptr},
    });
    setFixedSize(ClientWidth, ClientHeight);

    lbProgramName->setObjectName(QStringLiteral("lbProgramName"));
    QFont nameFont = lbProgramName->font();
    // Relative to the label's own font, so a 10 pt default gives a 16 pt name.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    lbProgramName->setFont(nameFont);
    lbProgramName->setAlignment(Qt::AlignCenter);
    // The rows share left 16 and width 356, which leaves 16 of the 388 client width on the right.
    lbProgramName->setGeometry(16, 24, 356, 40);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setAlignment(Qt::AlignCenter);
    lbVersion->setGeometry(16, 72, 356, 22);

    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(16, 108, 356, 4);
    FThanks->setAlignment(Qt::AlignCenter);
    FThanks->setGeometry(16, 124, 356, 22);

    lbUrl->setObjectName(QStringLiteral("lbUrl"));
    QFont linkFont = lbUrl->font();
    linkFont.setUnderline(true);
    lbUrl->setFont(linkFont);
    lbUrl->setAlignment(Qt::AlignCenter);
    lbUrl->setGeometry(16, 160, 356, 22);
    lbUrl->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the dialog watches the label's events itself.
    lbUrl->installEventFilter(this);

    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Centred by hand: (388 - 80) / 2 = 154.
    btnOk->setGeometry(154, 214, 80, 28);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    // Only a default: the owner may put another function here before Execute, or an empty one, and
    // then a click opens nothing.
    OnOpenUrl = [](const QString &url) { ShellExecuteFile(url); };
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmAbout::~TfmAbout()
{
    // The callback holds this and Translate writes to child widgets, so it is detached before
    // members and children are destroyed.
    Translator.OnChangeLanguage = nullptr;
}

void TfmAbout::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    btnOk->setText(Translator.GetText(QStringLiteral("Ok")));
    FThanks->setText(Translator.GetText(QStringLiteral("Thanks")));
}

QString TfmAbout::HomeUrl() const
{
    return Translator.GetText(QStringLiteral("HomeUrl"));
}

QString TfmAbout::RunningVersionTitle()
{
    TUltraVersion version;
    version.Options = TUltraVersion::voBuildNumber;
    return version.VersionTitle();
}

void TfmAbout::Fill(const QString &programName, const QString &homeUrl)
{
    lbProgramName->setText(programName);
    lbVersion->setText(RunningVersionTitle());
    lbUrl->setText(homeUrl);
}

void TfmAbout::Execute()
{
    const TfmGlobalResource *resource = GlobalResource();
    // Without a resource form the address is empty; the box still shows, and a click on the label
    // opens nothing.
    Execute(ProgramDisplayName(), resource ? resource->Translate(QStringLiteral("ProductHomePage")) : QString());
}

void TfmAbout::Execute(const QString &programName, const QString &homeUrl)
{
    Fill(programName, homeUrl);
    exec();
}

bool TfmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, because only a mouse event may be read as a QMouseEvent.
    if (watched == lbUrl && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (!lbUrl->text().isEmpty() && OnOpenUrl)
            OnOpenUrl(lbUrl->text());
        // The release counts as handled even when there was no address to open.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
