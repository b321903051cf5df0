/*
 * Asks a yes/no question in a modal box that also offers not to ask again. ConfirmUnlessHidden
 * decides whether to ask at all, ShowAskProblem makes a box on the stack and picks its buttons,
 * and Ask runs it and turns the result into mrYes, mrNo or mrCancel. The "ask" flag travels by
 * reference: it sets the check box beforehand and takes its negation afterwards.
 */
#include "controls/AskProblemWnd.h"

#include "controls/GlobalResource.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraGlobalDialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int BalloonSeconds = 10;
constexpr int BalloonInformation = 1;

} // namespace

TfmAskProblem::TfmAskProblem(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmAskProblem"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmAskProblem"));
    setWindowTitle(ProgramDisplayName());
    Translator.AddTexts({
        {"HideNextTime", "Hide next time.", "下次不再提示。"},
        {"Yes", "Yes", "是"},
        {"No", "No", "否"},
        {"PromptAskNextChanged",
         "You select no display the prompt next time.\n"
         "If hope display the prompt, open options dialog to advance page reopen ask prompt switch.",
         "您选择了下次不再显示此提示。\n如需再次显示，请打开选项对话框，在高级页中重新打开询问提示开关。"},
    });
    // Must come before SetButtons below, which centres the row by width().
    setFixedSize(ClientWidth, ClientHeight);

    FBevel = new QFrame(this);
    FBevel->setFrameShape(QFrame::Box);
    FBevel->setFrameShadow(QFrame::Sunken);
    FBevel->setGeometry(8, 8, ClientWidth - 16, 92);
    lbPrompt = new QLabel(this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setWordWrap(true);
    lbPrompt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbPrompt->setGeometry(20, 14, ClientWidth - 40, 80);

    cbHideNextTime = new QCheckBox(this);
    cbHideNextTime->setObjectName(QStringLiteral("cbHideNextTime"));
    cbHideNextTime->setGeometry(16, ButtonTop, 128, 25);

    btnYes = new QPushButton(this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnYes->setDefault(true);
    btnNo = new QPushButton(this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    // The value given to done is what exec returns in Ask. Closing the box by its title bar or
    // Escape returns QDialog's own Rejected instead.
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
    SetButtons(apbYes | apbNo);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmAskProblem::~TfmAskProblem()
{
    // No language change may reach Translate once destruction has begun.
    Translator.OnChangeLanguage = nullptr;
}

void TfmAskProblem::Translate()
{
    cbHideNextTime->setText(Translator.GetText(QStringLiteral("HideNextTime")));
    btnYes->setText(Translator.GetText(QStringLiteral("Yes")));
    btnNo->setText(Translator.GetText(QStringLiteral("No")));
}

void TfmAskProblem::SetButtons(unsigned buttons)
{
    QPushButton *const all[] = {btnYes, btnNo};
    const unsigned bits[] = {apbYes, apbNo};
    int count = 0;
    for (unsigned bit : bits)
        count += (buttons & bit) ? 1 : 0;
    // Each shown button takes one pitch of 104. Two buttons give (508 - 208) / 2 = 150, so they
    // stand at 150 and 254; one gives (508 - 104) / 2 = 202.
    int left = (width() - count * ButtonPitch) / 2;
    for (int i = 0; i < 2; ++i) {
        const bool shown = buttons & bits[i];
        all[i]->setVisible(shown);
        // A hidden button takes no place: left stays, and the next shown one moves up.
        if (!shown)
            continue;
        all[i]->setGeometry(left, ButtonTop, ButtonWidth, 25);
        left += ButtonPitch;
    }
}

int TfmAskProblem::Ask(const QString &question, bool &ask)
{
    setWindowTitle(ProgramDisplayName());
    lbPrompt->setText(question);
    // The label's height is fixed at 80, so the tooltip gives the whole text of a question too
    // long for it.
    lbPrompt->setToolTip(question);
    cbHideNextTime->setChecked(!ask);
    const int result = exec();
    // Taken over whatever ended the box, so a ticked box counts after No or a plain close too.
    ask = !cbHideNextTime->isChecked();
    if (!ask) {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(ProgramDisplayName(), Translator.GetText(QStringLiteral("PromptAskNextChanged")),
                                      BalloonSeconds, BalloonInformation);
    }
    // Anything but the two buttons' values, such as Rejected, becomes mrCancel.
    return result == mrYes || result == mrNo ? result : int(mrCancel);
}

int ShowAskProblem(const QString &question, bool &ask, unsigned buttons, QWidget *parent)
{
    TfmAskProblem box(parent);
    box.SetButtons(buttons);
    return box.Ask(question, ask);
}

bool ConfirmUnlessHidden(const QString &question, bool &askAgain, QWidget *parent)
{
    if (!askAgain)
        return true;
    // A local flag keeps the caller's askAgain untouched unless the answer is Yes. With Yes and a
    // ticked box askAgain turns false, and the next call returns true at once; with No the same
    // question comes again.
    bool ask = true;
    if (ShowAskProblem(question, ask, apbYes | apbNo, parent) != mrYes)
        return false;
    askAgain = ask;
    return true;
}
