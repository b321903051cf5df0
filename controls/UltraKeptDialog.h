#pragma once

#include <QDialog>
#include <QPointer>

class QCloseEvent;

// A dialog that is made once and used again: closing it only hides it,
// except while the program exits, when it frees itself.
class TUltraKeptDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

protected:
    void done(int result) override;
};

// The close of a window that is made once and kept: while the program
// exits the window is freed, otherwise it only hides. True when it hid.
bool HideUnlessExiting(QWidget *window, QCloseEvent *event);

// The one instance of a kept dialog, made with owner on the first call, and
// made again once it has freed itself.
template<class Dialog>
Dialog *KeptDialogInstance(QWidget *owner)
{
    static QPointer<Dialog> dialog;
    if (!dialog)
        dialog = new Dialog(owner);
    return dialog;
}
