#pragma once

// The last step of kavo's ordered end, once everything is saved: what the
// program's main does after its event loop (the search server's stop sent,
// the instance's name freed, the log written out), then the process ends at
// once. It never returns: the event loops of the windows that were open
// when the end came (a dialog's, a question's, a wait's) are not returned
// into, so no caller of theirs runs after the end.
[[noreturn]] void EndKavoProcess(int code);
