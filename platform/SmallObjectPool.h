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

// The pool for the small arrays of such objects (a song's references, an
// item's children): std::vector<T *, SmallObjectAllocator<T *>>.
template <typename T> struct SmallObjectAllocator {
    using value_type = T;

    SmallObjectAllocator() = default;
    template <typename U> SmallObjectAllocator(const SmallObjectAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) { return static_cast<T *>(SmallObjectPool::allocate(count * sizeof(T))); }
    void deallocate(T *memory, std::size_t count) noexcept { SmallObjectPool::release(memory, count * sizeof(T)); }

    friend bool operator==(const SmallObjectAllocator &, const SmallObjectAllocator &) { return true; }
};

} // namespace platform
