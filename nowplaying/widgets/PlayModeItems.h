#pragma once

#include "foundation/MediaEnumerations.h"

#include <array>

namespace play_center {

// The engine's modes in the order of their menu items.
inline constexpr std::array<TMdrPlaylistPlayMode, 5> PlayModes = {ppmSingleOnce, ppmSingleRepeat, ppmAllOnce,
                                                                  ppmAllRepeat, ppmShuffle};
inline constexpr const char *PlayModeKeys[] = {"SingleOnce", "SingleRepeat", "AllOnce", "AllRepeat", "Shuffle"};

} // namespace play_center
