/* Counts the files a process opens, for bench_formats: open, openat and
 * fopen (and their 64-bit names) are defined here, counted and passed on to
 * the C library's own. Defined in the executable, they stand in for the C
 * library's also where Qt and the peer library call them. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>

#include "OpenCounter.h"

static long g_opens;

long openCount(void)
{
    return g_opens;
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

#define COUNT_OPEN(name)                                                        \
    int name(const char *path, int flags, ...)                                  \
    {                                                                           \
        static int (*real)(const char *, int, ...);                             \
        va_list args;                                                           \
        va_start(args, flags);                                                  \
        const mode_t mode = modeOf(flags, args);                                \
        va_end(args);                                                           \
        if (!real)                                                              \
            real = (int (*)(const char *, int, ...))next(#name);               \
        ++g_opens;                                                              \
        return real(path, flags, mode);                                         \
    }

#define COUNT_OPENAT(name)                                                      \
    int name(int dir, const char *path, int flags, ...)                         \
    {                                                                           \
        static int (*real)(int, const char *, int, ...);                        \
        va_list args;                                                           \
        va_start(args, flags);                                                  \
        const mode_t mode = modeOf(flags, args);                                \
        va_end(args);                                                           \
        if (!real)                                                              \
            real = (int (*)(int, const char *, int, ...))next(#name);          \
        ++g_opens;                                                              \
        return real(dir, path, flags, mode);                                    \
    }

#define COUNT_FOPEN(name)                                                       \
    FILE *name(const char *path, const char *mode)                              \
    {                                                                           \
        static FILE *(*real)(const char *, const char *);                       \
        if (!real)                                                              \
            real = (FILE * (*)(const char *, const char *)) next(#name);        \
        ++g_opens;                                                              \
        return real(path, mode);                                                \
    }

COUNT_OPEN(open)
COUNT_OPEN(open64)
COUNT_OPENAT(openat)
COUNT_OPENAT(openat64)
COUNT_FOPEN(fopen)
COUNT_FOPEN(fopen64)
