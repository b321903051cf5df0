#pragma once

// Closes what waits for the user's answer, as cancelled: the open popup
// menus, a drag, and every modal window from the innermost out. A dialog is
// closed with QDialog::done(Rejected) itself, so that none asks a further
// question on the way (a "save your edits?" of its own). The windows'
// event loops end when control returns to them; the caller decides whether
// it ever does (the ordered end does not let it).
void CloseModalWindows();
