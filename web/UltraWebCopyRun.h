#pragma once

#include "web/UltraWebCopy.h"

// One run of a copier: every active item in list order, with the events and
// the dialog. Inside the web module only.
void RunWebCopy(TUltraWebCopy &Copy);

// The installed dialog factory (empty when none).
TUltraWebCopyDialogFactory WebCopyDialogFactory();
