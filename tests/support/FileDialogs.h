#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QString>
#include <QTimer>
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

// Answers the next file dialog that shows: chooses path in it, or cancels
// it when path is empty. The folder it opened in goes to *openedIn.
inline void answerNextFileDialog(const QString &path, QString *openedIn = nullptr)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, path, openedIn] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        if (openedIn)
            *openedIn = dialog->directory().absolutePath();
        if (path.isEmpty())
            dialog->reject();
        else
            chooseInFileDialog(dialog, path);
    });
    poll->start();
}

} // namespace testsupport
