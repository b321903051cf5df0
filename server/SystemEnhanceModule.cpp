#include "server/SystemEnhanceModule.h"

#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"
#include "server/HookCode.h"

#include <atomic>
#include <mutex>

namespace {

THookRecord g_exceptionDialogHook;
THookRecord g_beepHook;
THookRecord g_playSoundHook;

int silentExceptionDialog(const char *)
{
    return 0;
}

int silentBeep(unsigned int)
{
    return -1;
}

int silentPlaySound(const char *, unsigned int)
{
    return -1;
}

void hook(THookRecord &record, const char *name, void *replacement)
{
    // The trampoline is built as well, for a replacement that wants the
    // original; these do not.
    if (HookProcedure(record, nullptr, name, 0, true, replacement))
        InstallHook(record);
}

} // namespace

bool DisableExceptionDialogs()
{
    platform::setExceptionPresenter(nullptr);
    static std::once_flag once;
    std::call_once(once, [] {
        hook(g_exceptionDialogHook, "platform_show_exception_dialog",
             reinterpret_cast<void *>(&silentExceptionDialog));
    });
    return true;
}

bool SilenceSystemSounds()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return false;
    // The mute also covers the sounds that do not pass the two functions
    // (the desktop theme's event sounds).
    platform::setSoundsMuted(true);
    hook(g_beepHook, "platform_message_beep", reinterpret_cast<void *>(&silentBeep));
    hook(g_playSoundHook, "platform_play_sound", reinterpret_cast<void *>(&silentPlaySound));
    return true;
}
