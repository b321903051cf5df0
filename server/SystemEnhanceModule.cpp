#include "server/SystemEnhanceModule.h"

#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"
#if KAVO_CODE_HOOKS
#include "server/GetCodeLenIO.h"
#include "server/HookCode.h"
#endif

#include <atomic>
#include <mutex>

namespace {

#if KAVO_CODE_HOOKS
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
    const TCodeDecoderScope decoder;
    if (HookProcedure(record, nullptr, name, 0, true, replacement))
        InstallHook(record);
}
#endif

} // namespace

bool DisableExceptionDialogs()
{
    platform::setExceptionPresenter(nullptr);
#if KAVO_CODE_HOOKS
    static std::once_flag once;
    std::call_once(once, [] {
        hook(g_exceptionDialogHook, "platform_show_exception_dialog",
             reinterpret_cast<void *>(&silentExceptionDialog));
    });
#endif
    return true;
}

bool SilenceSystemSounds()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return false;
    // The mute also covers the sounds that do not pass the two functions
    // (the desktop theme's event sounds), and is all there is where the
    // code hooks are not built.
    platform::setSoundsMuted(true);
#if KAVO_CODE_HOOKS
    hook(g_beepHook, "platform_message_beep", reinterpret_cast<void *>(&silentBeep));
    hook(g_playSoundHook, "platform_play_sound", reinterpret_cast<void *>(&silentPlaySound));
#endif
    return true;
}
