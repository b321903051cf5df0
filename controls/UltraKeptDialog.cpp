#include "controls/UltraKeptDialog.h"

#include "foundation/UltraGlobalRes.h"

void TUltraKeptDialog::done(int result)
{
    QDialog::done(result);
    if (IsExiting())
        deleteLater();
}
