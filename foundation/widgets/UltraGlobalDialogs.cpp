#include "foundation/widgets/UltraGlobalDialogs.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraWindowPlace.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString text(const char *key, const char *fallback)
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const QString translated = res ? res->Translate(QString::fromLatin1(key)) : QString();
    return translated.isEmpty() ? QString::fromUtf8(fallback) : translated;
}

int mulDiv(int a, int b, int c)
{
    return static_cast<int>((static_cast<qint64>(a) * b + c / 2) / c);
}

} // namespace

int TUltraGlobalDialogs::MessageDlg(const QString &Text, TMsgDlgType DialogType, TMsgDlgButtons Buttons)
{
    QMessageBox box;
    switch (DialogType) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(text("MsgDlgWarning", "Warning"));
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(text("MsgDlgError", "Error"));
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(text("MsgDlgInformation", "Information"));
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(text("MsgDlgConfirm", "Confirm"));
        break;
    case mtCustom:
        box.setWindowTitle(QApplication::applicationName());
        break;
    }
    box.setText(Text);
    struct Choice {
        TMsgDlgBtn button;
        const char *key;
        const char *fallback;
        QMessageBox::ButtonRole role;
        int result;
    };
    static const Choice choices[] = {
        { mbYes, "MsgDlgYes", "&Yes", QMessageBox::YesRole, mrYes },
        { mbNo, "MsgDlgNo", "&No", QMessageBox::NoRole, mrNo },
        { mbOK, "MsgDlgOk", "&Ok", QMessageBox::AcceptRole, mrOk },
        { mbCancel, "MsgDlgCancel", "&Cancel", QMessageBox::RejectRole, mrCancel },
    };
    QList<std::pair<QAbstractButton *, int>> made;
    for (const Choice &choice : choices) {
        if (!(Buttons & choice.button))
            continue;
        QPushButton *button = box.addButton(text(choice.key, choice.fallback), choice.role);
        made.append({ button, choice.result });
        if (made.size() == 1)
            box.setDefaultButton(button);
    }
    if (made.isEmpty())
        made.append({ box.addButton(text("MsgDlgOk", "&Ok"), QMessageBox::AcceptRole), mrOk });
    // Escape or closing the window: Cancel, else No, else the only button.
    QAbstractButton *escape = nullptr;
    for (int result : { int(mrCancel), int(mrNo), int(mrOk) })
        for (const auto &[button, value] : made)
            if (!escape && value == result)
                escape = button;
    box.setEscapeButton(escape);
    box.exec();
    for (const auto &[button, value] : made)
        if (box.clickedButton() == button)
            return value;
    return mrCancel;
}

bool TUltraGlobalDialogs::InputQuery(const QString &Caption, const QString &Prompt, QString &Value)
{
    QDialog form;
    form.setWindowTitle(Caption);
    // Dialog units of the form's font: the average letter's width and height.
    const QFontMetrics metrics(form.font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int x = metrics.horizontalAdvance(letters) / 52;
    const int y = metrics.height();
    form.setFixedWidth(mulDiv(180, x, 4));

    auto *label = new QLabel(Prompt, &form);
    label->setObjectName(QStringLiteral("prompt"));
    label->setWordWrap(true);
    // The prompt takes the form's width and as many lines as that needs: a
    // label sized by its own hint breaks a short prompt into narrow lines.
    const int promptWidth = mulDiv(164, x, 4);
    label->setGeometry(mulDiv(8, x, 4), mulDiv(8, y, 8), promptWidth, label->heightForWidth(promptWidth));

    auto *edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(MaxInputLength);
    edit->setText(Value);
    edit->selectAll();
    edit->setGeometry(mulDiv(8, x, 4), label->geometry().bottom() + 5, mulDiv(164, x, 4), edit->sizeHint().height());

    const int buttonTop = edit->geometry().bottom() + 15;
    const int buttonWidth = mulDiv(50, x, 4);
    const int buttonHeight = mulDiv(14, y, 8);
    auto *ok = new QPushButton(text("MsgDlgOk", "&Ok"), &form);
    ok->setGeometry(mulDiv(38, x, 4), buttonTop, buttonWidth, buttonHeight);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    auto *cancel = new QPushButton(text("MsgDlgCancel", "&Cancel"), &form);
    cancel->setGeometry(mulDiv(92, x, 4), buttonTop, buttonWidth, buttonHeight);
    cancel->setCursor(Qt::PointingHandCursor);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    form.setFixedHeight(cancel->geometry().bottom() + 13);

    TUltraWindowPlace::CenterOnScreen(form);
    edit->setFocus();
    if (form.exec() != QDialog::Accepted)
        return false;
    Value = edit->text();
    return true;
}
