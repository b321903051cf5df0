#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for one keyword ("song name, blank, artist name"); the keyword is
// handed on as typed, blanks included.
class TfmAddInputSong : public QDialog
{
    Q_OBJECT

public:
    explicit TfmAddInputSong(QWidget *parent = nullptr);

    TUltraTranslator Translator;
    QLabel *lbTop;
    QLabel *lbKeyword;
    QLineEdit *edKeyword;
    QPushButton *btnAdd;
    QLabel *lbNote;

    // Empties the edit and shows the dialog modally; true with the edit's
    // text in keyword, which is left alone otherwise.
    bool Execute(QString &keyword);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Closes with OK unless the edit is empty.
    void Confirm();
    void Translate();
};
