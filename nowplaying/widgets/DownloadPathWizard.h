#pragma once

#include "foundation/UltraTranslation.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMdrMediaSettings;
class TUltraWizardHeader;
class TfmSelectDrive;

// The target-folder page: where downloads go, chosen by typing, by a folder
// dialog or by picking a volume, and whether to ask again before the next
// download. Used alone before a download, and as a page of the first-use
// wizard, whose navigator then shows in fpNav.
class TfmDownloadPathWizard : public QDialog, public TWizardPageMetrics
{
    Q_OBJECT

public:
    // settings: the catalogue read and written (the program's when none is
    // given).
    explicit TfmDownloadPathWizard(TMdrMediaSettings *settings = nullptr, QWidget *parent = nullptr);

    TUltraTranslator Translator;
    TUltraWizardHeader *whHeader;
    QWidget *fpNav;
    QLabel *lbTargetFolder;
    QLineEdit *edTargetFolder;
    QPushButton *btnSelect;
    QWidget *fpDrive;
    TfmSelectDrive *DriveList;
    QCheckBox *cbShowNextTime;
    QPushButton *btnPrev;
    QPushButton *btnNext;
    QPushButton *btnFinish;

    // Shows the page modally; its result (PageFinish when closed otherwise).
    // Closed by one of its buttons, "Show Next Time" is stored.
    int Execute();
    // In the wizard the page also goes back and on, with the navigator.
    void ShowAsWizardPage();
    // The edit's folder with a trailing "/"; empty stays empty.
    QString TargetFolder() const;
    // A chosen volume takes the edit's folder onto it.
    void DriveSelected();

private:
    TMdrMediaSettings *Settings() const;
    void Translate();
    void Finish(int result);
    void SelectFolder();

    TMdrMediaSettings *FSettings;
    int FResult = PageFinish;
};
