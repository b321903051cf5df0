#pragma once

#include "foundation/MediaSettings.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <memory>

namespace nowplayingtest {

// A play centre over settings the test prepared, made as the main window
// makes it, that never waits for events and downloads none of its entries.
inline std::unique_ptr<TfmPlayCenter> makeQuietPlayCenter(TMdrMediaSettings &settings)
{
    auto center = std::make_unique<TfmPlayCenter>(&settings);
    center->WaitEvents = [](int) {};
    center->InitAfterCreate();
    center->ApplySettings();
    center->Playlist()->DownloadMode = TMdrPlaylistDownloadMode::pdmNone;
    return center;
}

} // namespace nowplayingtest
