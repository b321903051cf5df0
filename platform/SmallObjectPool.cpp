#include "platform/SmallObjectPool.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

namespace {

constexpr std::size_t Granule = 16;
constexpr std::size_t ClassCount = SmallObjectPool::MaxSize / Granule;
constexpr std::size_t BlockSize = std::size_t(4) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

struct FreeItem {
    FreeItem *next;
};

class Pool
{
public:
    void *allocate(std::size_t size)
    {
        const std::size_t rounded = (size + Granule - 1) & ~(Granule - 1);
        FreeItem *&head = FFree[rounded / Granule - 1];
        const std::lock_guard lock(FMutex);
        if (FreeItem *item = head) {
            head = item->next;
            return item;
        }
        if (FLeft < rounded && !newBlock())
            throw std::bad_alloc();
        void *memory = FNext;
        FNext += rounded;
        FLeft -= rounded;
        return memory;
    }

    void release(void *memory, std::size_t size) noexcept
    {
        const std::size_t rounded = (size + Granule - 1) & ~(Granule - 1);
        FreeItem *&head = FFree[rounded / Granule - 1];
        auto *item = static_cast<FreeItem *>(memory);
        const std::lock_guard lock(FMutex);
        item->next = head;
        head = item;
    }

private:
    bool newBlock()
    {
        // Aligned to a huge page, so that the system may back the block
        // with two of them: a model of half a million objects is walked in
        // no order (look-ups by id, binary searches), and every page less
        // is a miss of the address cache less.
        const std::size_t mapped = BlockSize + HugePage;
        void *area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return false;
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
        if (const std::size_t before = aligned - start)
            munmap(area, before);
        if (const std::size_t after = mapped - (aligned - start) - BlockSize)
            munmap(reinterpret_cast<void *>(aligned + BlockSize), after);
        void *block = reinterpret_cast<void *>(aligned);
        // The first block comes a page at a time, as from malloc: a program
        // with a few objects (the search server) keeps only the pages it
        // uses. A program that needs more holds a library, and takes each
        // further block whole.
        if (++FBlocks > 1) {
            madvise(block, BlockSize, MADV_HUGEPAGE);
            // One call makes the block resident; where the system cannot,
            // its pages come one fault at a time. The end of the block
            // before it is left unused.
            madvise(block, BlockSize, MADV_POPULATE_WRITE);
        }
#ifdef __SANITIZE_ADDRESS__
        // The leak checker follows the pointers that pooled objects and
        // arrays hold (a list's children, an owner's components).
        __lsan_register_root_region(block, BlockSize);
#endif
        FNext = static_cast<char *>(block);
        FLeft = BlockSize;
        return true;
    }

    std::mutex FMutex;
    std::array<FreeItem *, ClassCount> FFree{};
    char *FNext = nullptr;
    std::size_t FLeft = 0;
    int FBlocks = 0;
};

Pool &pool()
{
    // Never destroyed: objects may be freed while the program ends.
    static Pool *const instance = new Pool;
    return *instance;
}

} // namespace

void *SmallObjectPool::allocate(std::size_t size)
{
    if (size == 0 || size > MaxSize)
        return ::operator new(size);
    return pool().allocate(size);
}

void SmallObjectPool::release(void *memory, std::size_t size) noexcept
{
    if (!memory)
        return;
    if (size == 0 || size > MaxSize) {
        ::operator delete(memory);
        return;
    }
    pool().release(memory, size);
}

} // namespace platform
