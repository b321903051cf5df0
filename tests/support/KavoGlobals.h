#pragma once

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"

// kavo's program-wide objects as its windows expect them at start, for the
// folders the environment names at the time (KAVO_HOME, XDG_DATA_HOME,
// KAVO_DATA_DIR): the global resource form in English, the settings
// catalogue and the application's resource form. For tests and benchmarks
// that link the controls.
namespace testsupport {

inline void createKavoGlobals()
{
    ClearAppPaths();
    InitAppPaths();
    CreateUltraGlobalRes();
    UltraGlobalRes()->SetActiveLanguage(0);
    InitGlobalSettings();
    CreateGlobalResource();
}

inline void freeKavoGlobals()
{
    FreeGlobalResource();
    FreeGlobalSettings();
    FreeUltraGlobalRes();
}

} // namespace testsupport
