#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Files opened by the process so far, through any of the counted calls.
long openCount(void);
// Opens of one path (as the caller named it) from now on; NULL stops.
void watchOpensOf(const char *path);
long watchedOpenCount(void);

#ifdef __cplusplus
}
#endif
