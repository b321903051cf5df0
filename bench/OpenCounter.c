/* Counts the files a process opens, for bench_formats and the test of opens
 * per added file: open, openat and
 * fopen (and their 64-bit names) are defined here, counted and passed on to
 * the C library's own. Defined in the executable, they stand in for the C
 * library's also where Qt and the peer library call them. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include "OpenCounter.h"

/* Each wrapper made by the macros below hands its path to counted(), then forwards the call to the
   function that next() looked up on the wrapper's first use. The total in g_opens only grows,
   while the count for a single watched path starts again at zero with each watchOpensOf().
   Counting comes before the real call, so attempts that fail are counted too. */
static atomic_long g_opens;
static char g_watched[4096];
/* Guards g_watched: counted() reads the buffer only while this is set. */
static atomic_bool g_watching;
static atomic_long g_watchedOpens;

long openCount(void)
{
    return g_opens;
}

void watchOpensOf(const char *path)
{
    /* Cleared before the buffer is rewritten, so a call that tests the flag during the copy skips
       the comparison. */
    g_watching = 0;
    g_watchedOpens = 0;
    /* NULL, or a path of 4096 bytes or more, leaves watching off and the count at zero; 4095 bytes
       still fit with the terminating zero. */
    if (!path || strlen(path) >= sizeof g_watched)
        return;
    strcpy(g_watched, path);
    /* Set last, once the whole path is in place. */
    g_watching = 1;
}

/* Read this before stopping with watchOpensOf(NULL), which also zeroes the count. */
long watchedOpenCount(void)
{
    return g_watchedOpens;
}

static void counted(const char *path)
{
    /* An increment of an atomic is one indivisible step, so opens from several threads at once are
       all counted. */
    ++g_opens;
    /* The match is by text: "./a.mp3" does not count for a watched "a.mp3", even if both name the
       same file. */
    if (g_watching && path && strcmp(path, g_watched) == 0)
        ++g_watchedOpens;
}

static void *next(const char *name)
{
    /* RTLD_NEXT searches only the objects after this one; a plain lookup could find the wrapper
       itself, which would then call itself without end. */
    return dlsym(RTLD_NEXT, name);
}

static mode_t modeOf(int flags, va_list args)
{
    /* The mode argument exists only when a file may be created, and reading it otherwise is
       undefined. O_TMPFILE shares bits with O_DIRECTORY, so the whole mask is compared:
       O_DIRECTORY alone gives 0. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

/* Each expansion keeps its own static pointer, and #name turns the function's name into the string
   to look up. The mode is always passed on, as 0 when the caller gave none. */
#define COUNT_OPEN(name)                                                                                               \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static int (*real)(const char *, int, ...);                                                                    \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        if (!real)                                                                                                     \
            real = (int (*)(const char *, int, ...))next(#name);                                                       \
        counted(path);                                                                                                 \
        return real(path, flags, mode);                                                                                \
    }

/* The directory descriptor is forwarded but not counted with the path, so a relative path is
   compared as given, whatever dir it refers to. */
#define COUNT_OPENAT(name)                                                                                             \
    int name(int dir, const char *path, int flags, ...)                                                                \
    {                                                                                                                  \
        static int (*real)(int, const char *, int, ...);                                                               \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        if (!real)                                                                                                     \
            real = (int (*)(int, const char *, int, ...))next(#name);                                                  \
        counted(path);                                                                                                 \
        return real(dir, path, flags, mode);                                                                           \
    }

#define COUNT_FOPEN(name)                                                                                              \
    FILE *name(const char *path, const char *mode)                                                                     \
    {                                                                                                                  \
        static FILE *(*real)(const char *, const char *);                                                              \
        if (!real)                                                                                                     \
            real = (FILE * (*)(const char *, const char *)) next(#name);                                               \
        counted(path);                                                                                                 \
        return real(path, mode);                                                                                       \
    }

/* Calls are bound by symbol name, so one to open64 would not pass through the wrapper for open;
   each name needs its own. */
COUNT_OPEN(open)
COUNT_OPEN(open64)
COUNT_OPENAT(openat)
COUNT_OPENAT(openat64)
COUNT_FOPEN(fopen)
COUNT_FOPEN(fopen64)
