/*
 * Hides kept windows when they close, or hands them to deleteLater, which frees them from the
 * event loop, once IsExiting reports true.
 */
#include "controls/UltraKeptDialog.h"

#include "foundation/UltraGlobalRes.h"

#include <QCloseEvent>

void TUltraKeptDialog::done(int result)
{
    QDialog::done(result);
    if (IsExiting())
        deleteLater();
}

bool HideUnlessExiting(QWidget *window, QCloseEvent *event)
{
    if (IsExiting()) {
        event->accept();
        window->deleteLater();
        return false;
    }
    event->ignore();
    window->hide();
    return true;
}
