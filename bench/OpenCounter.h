#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Files opened by the process so far, through any of the counted calls.
long openCount(void);

#ifdef __cplusplus
}
#endif
