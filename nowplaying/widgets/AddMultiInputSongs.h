#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// Asks for keywords, one a line; Ctrl+Enter or "Download" takes them,
// Enter alone starts a new line.
class TfmAddInputMultiSongs : public QDialog
{
    Q_OBJECT

public:
    explicit TfmAddInputMultiSongs(QWidget *parent = nullptr);

    TUltraTranslator Translator;
    QLabel *lbTop;
    QLabel *lbKeywords;
    QPlainTextEdit *mmKeywords;
    QPushButton *btnDownload;
    QLabel *lbNote;
    QTimer *tmEditFocus;

    // False for nullptr. Empties the memo and shows the dialog modally; on
    // OK keywords holds the memo's lines, empty ones included.
    bool Execute(QStringList *keywords);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Translate();
};
