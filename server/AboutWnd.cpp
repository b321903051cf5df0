/*
 * Builds a fixed-size about box in code and fills its labels on request. Execute fills them first,
 * because exec returns only when the box is closed. A click on the address label reaches
 * eventFilter, which hands the label's text to OnOpenUrl, so the text shown is also the address
 * opened.
 */
#include "server/AboutWnd.h"

#include "foundation/UltraShell.h"
#include "foundation/UltraVersion.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

TfmAbout::TfmAbout(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      lbProgramName(new QLabel(this)),
      lbVersion(new QLabel(this)),
      lbUrl(new QLabel(this)),
      btnOk(new QPushButton(tr("Ok"), this))
{
    setWindowTitle(tr("About"));
    setFixedSize(388, 263);

    QFont nameFont = lbProgramName->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    lbProgramName->setFont(nameFont);
    lbProgramName->setAlignment(Qt::AlignCenter);
    // The full-width rows leave 16 pixels at each side: 388 - 2 * 16 = 356.
    lbProgramName->setGeometry(16, 24, 356, 40);
    lbVersion->setAlignment(Qt::AlignCenter);
    lbVersion->setGeometry(16, 72, 356, 22);

    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(16, 108, 356, 4);
    auto *thanks = new QLabel(tr("Thank you for using this program."), this);
    thanks->setAlignment(Qt::AlignCenter);
    thanks->setGeometry(16, 124, 356, 22);

    QFont linkFont = lbUrl->font();
    linkFont.setUnderline(true);
    lbUrl->setFont(linkFont);
    lbUrl->setAlignment(Qt::AlignCenter);
    lbUrl->setGeometry(16, 160, 356, 22);
    lbUrl->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are watched through the dialog's
    // eventFilter.
    lbUrl->installEventFilter(this);

    // Centred: (388 - 80) / 2 = 154.
    btnOk->setGeometry(154, 214, 80, 28);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    // Only a default: the member is public, so a caller can put its own handler here before the
    // box is shown.
    OnOpenUrl = [](const QString &Url) { OpenWebPage(Url); };
}

QString TfmAbout::RunningVersionTitle()
{
    TUltraVersion version;
    version.Options = TUltraVersion::voBuildNumber;
    return version.VersionTitle();
}

void TfmAbout::Fill(const QString &ProgramName, const QString &HomeUrl)
{
    lbProgramName->setText(ProgramName);
    lbVersion->setText(RunningVersionTitle());
    lbUrl->setText(HomeUrl);
}

void TfmAbout::Execute(const QString &ProgramName, const QString &HomeUrl)
{
    Fill(ProgramName, HomeUrl);
    exec();
}

bool TfmAbout::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lbUrl && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        // An empty address or a cleared handler opens nothing, yet the click still counts as
        // handled.
        if (!lbUrl->text().isEmpty() && OnOpenUrl)
            OnOpenUrl(lbUrl->text());
        return true;
    }
    // Everything else goes on to QDialog, so the label's other events keep their normal course.
    return QDialog::eventFilter(Watched, Event);
}
