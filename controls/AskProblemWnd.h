#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

// The buttons a question box may show.
enum TAskProblemButton : unsigned { apbYes = 1u << 0, apbNo = 1u << 1 };

// The question box: a yes/no question with a box for not asking again.
// Made fresh for each question and freed afterwards.
class TfmAskProblem : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 508;
    static constexpr int ClientHeight = 148;
    static constexpr int ButtonWidth = 80;
    static constexpr int ButtonPitch = 104;
    static constexpr int ButtonTop = 112;

    // Texts follow dispatcher; the global resource form's when none is given.
    explicit TfmAskProblem(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmAskProblem() override;

    TUltraTranslator Translator;
    QLabel *lbPrompt;
    QCheckBox *cbHideNextTime;
    QPushButton *btnYes;
    QPushButton *btnNo;

    // Shows the buttons of the set (apbYes, apbNo) only, centred in a row.
    void SetButtons(unsigned buttons);
    // Asks question modally. "Hide next time." starts checked when ask is
    // false; afterwards ask is the box's negation, and a checked box shows a
    // balloon that says how to get the question back. The button pressed
    // (mrYes, mrNo), mrCancel when the box was closed otherwise.
    int Ask(const QString &question, bool &ask);

private:
    void Translate();

    QFrame *FBevel;
};

// A fresh question box for question (caption: the program's name), freed
// afterwards; see TfmAskProblem::Ask.
int ShowAskProblem(const QString &question, bool &ask, unsigned buttons, QWidget *parent = nullptr);
// Asks question with Yes and No unless askAgain is false, when it goes on
// without asking. True to go on; a Yes keeps the "Hide next time." answer in
// askAgain, a No leaves it as it was.
bool ConfirmUnlessHidden(const QString &question, bool &askAgain, QWidget *parent = nullptr);
