#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// The quick-locate box of the now-playing list: a word whose first letters
// find a song. Made once; the list's window does the locating.
class TfmQuickLocate : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmQuickLocate(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmQuickLocate() override;

    TUltraTranslator Translator;
    QLabel *lbTips;
    QComboBox *cbLocate;
    QPushButton *btnMarkAll;
    // Puts the focus into the box once it is shown.
    QTimer *tmFirstFocus;

    std::function<void(TfmQuickLocate *sender)> OnMarkAll;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Translate();
};

// The one quick-locate box of the process, made (not shown) on the first
// call.
TfmQuickLocate *CreateQuickLocate(QWidget *owner = nullptr);
