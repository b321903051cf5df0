#pragma once

#include "web/UltraWebCopy.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The web copier's small progress dialog: a progress bar, the file,
// progress, rate and time lines, a cancel button, and, when asked, buttons
// that open the copied file or its folder once the run has ended. It lives
// in the GUI thread and frees itself when closed.
class TUltraWebCopyDialog : public QDialog
{
public:
    explicit TUltraWebCopyDialog(const TUltraWebCopyDialogSetup &Setup);

    void Apply(const TUltraWebCopyDialogState &State);

    QProgressBar *ProgressBar() const { return FProgress; }
    QLabel *Line(int Index) const { return FLines[Index]; } // file, progress, rate, time
    QPushButton *CancelButton() const { return FCancel; }
    QPushButton *OpenFileButton() const { return FOpenFile; }
    QPushButton *OpenFolderButton() const { return FOpenFolder; }

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    TUltraWebCopyDialogSetup FSetup;
    TUltraWebCopyDialogState FState;
    QProgressBar *FProgress;
    QLabel *FLines[4];
    QPushButton *FCancel;
    QPushButton *FOpenFile;
    QPushButton *FOpenFolder;
};

// Makes TUltraWebCopyDialog the dialog of every copier with ShowDialog set;
// call once in a program with a GUI, in its main thread.
void InstallWebCopyDialog();
