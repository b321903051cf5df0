/*
 * Ends the process through _exit, which runs no destructors and no atexit handlers, so logs and
 * streams are flushed first.
 */
#include "shell/ProgramEnd.h"

#include "foundation/UltraGlobalRes.h"
#include "web/WebGetterRunner.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <unistd.h>

void EndKavoProcess(int code)
{
    TWebGetterRunner::FinishStops();
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->ReleaseInstanceMutex();
    spdlog::shutdown();
    std::fflush(nullptr);
    _exit(code);
}
