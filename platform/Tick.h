#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, wrapping like a tick count: compare two
// ticks by their unsigned difference.
uint32_t tickCount();

} // namespace platform
