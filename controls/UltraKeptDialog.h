#pragma once

#include <QDialog>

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
