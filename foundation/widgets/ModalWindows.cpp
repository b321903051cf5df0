#include "foundation/widgets/ModalWindows.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QWidget>

void CloseModalWindows()
{
    // A window that will not close must not hold the end up: each kind is
    // asked a bounded number of times.
    constexpr int MaxWindows = 64;
    for (int i = 0; i < MaxWindows; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    QDrag::cancel();
    for (int i = 0; i < MaxWindows; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->QDialog::done(QDialog::Rejected);
        else if (!modal->close())
            modal->hide();
    }
}
