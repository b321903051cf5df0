#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QPushButton;
class TUltraPanel;
class TUltraTipsData;
class TUltraTipsShow;
class TUltraWizardHeader;

// "Tips of Day": one tip at a time from the active language's tips file,
// with a button for the next tip and a check box for showing the dialog at
// the next start.
class TfmTips : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 615;
    static constexpr int ClientHeight = 361;
    static constexpr int HeaderHeight = 65;
    static constexpr int PanelHeight = 228;

    // Texts follow dispatcher; the global resource form's when none is given.
    explicit TfmTips(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmTips() override;

    TUltraTranslator Translator;
    TUltraTipsData *TipsData() const { return FTipsData.get(); }
    TUltraWizardHeader *Header() const { return FHeader; }
    TUltraPanel *Panel() const { return FPanel; }
    TUltraTipsShow *TipsShow() const { return FTipsShow; }
    QCheckBox *ShowNextTime() const { return FShowNextTime; }
    QPushButton *NextButton() const { return FNextButton; }
    QPushButton *CloseButton() const { return FCloseButton; }

    // The tips file of the active language ("TipsIniFile", relative to
    // AppPath).
    QString TipsIniFile() const;

    // Shows the next tip modally; the check box is taken from and written
    // back to showAtStartup.
    void ShowTipsModal(bool &showAtStartup);
    void ShowNextTip();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Translate();
    void FitTipsShow();

    std::unique_ptr<TUltraTipsData> FTipsData;
    TUltraWizardHeader *FHeader;
    TUltraPanel *FPanel;
    TUltraTipsShow *FTipsShow;
    QCheckBox *FShowNextTime;
    QPushButton *FNextButton;
    QPushButton *FCloseButton;
};
