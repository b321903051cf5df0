#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TMdrMediaSetGeneral;

// The notice after a song's link was copied to the clipboard. Made fresh
// each time it is shown, only while CopyLinkNotifyVisible is set.
class TfmCopyLinkNotify : public QDialog
{
    Q_OBJECT

public:
    // Settings: the group whose CopyLinkNotifyVisible the check box sets
    // (the program's General group when none is given).
    explicit TfmCopyLinkNotify(QWidget *parent = nullptr, TMdrMediaSetGeneral *settings = nullptr,
                               TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmCopyLinkNotify() override;

    TUltraTranslator Translator;
    QLabel *lbNotice;
    QLabel *lbTips;
    QCheckBox *cbHideNextTime;
    QPushButton *btnClose;

    // Shows the notice modally; true when it was closed with "Close".
    bool Execute();

private:
    void Translate();

    TMdrMediaSetGeneral *FSettings;
};
