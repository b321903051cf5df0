#pragma once

#include <QFileDialog>
#include <QMetaObject>
#include <QString>
#include <QWidget>

namespace testsupport {

// Chooses path in a shown file dialog and accepts it after the current
// event. The dialog writes a chosen name into its name edit only while that
// edit has no focus, and a shown dialog's edit often has it: without the
// focus taken first, the dialog could be accepted empty and stay open.
inline void chooseInFileDialog(QFileDialog *dialog, const QString &path)
{
    if (QWidget *focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
}

} // namespace testsupport
