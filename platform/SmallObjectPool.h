#pragma once

#include <cstddef>

namespace platform {

// Memory for the many small objects of a long-lived model (a library of
// 100,000 songs is half a million of them). They are cut from large blocks
// that are made resident with one call each instead of one page fault per
// page, and a freed object's memory serves the next one of its size. The
// blocks stay with the process. Safe from any thread.
class SmallObjectPool
{
public:
    // The largest size served from the blocks; larger ones go to operator new.
    static constexpr std::size_t MaxSize = 1024;

    static void *allocate(std::size_t size);
    // size: what allocate was given for this memory.
    static void release(void *memory, std::size_t size) noexcept;
};

} // namespace platform
