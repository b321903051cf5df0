#include "platform/SmallObjectPool.h"

#include "platform/Sanitizers.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#if KAVO_ADDRESS_SANITIZER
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
    // Items of class index into shelf: freed ones first, up to want of
    // them; without any, one new item.
    void *take(std::size_t index, FreeItem *&shelf, std::size_t &shelved, std::size_t want)
    {
        const std::size_t rounded = (index + 1) * Granule;
        const std::lock_guard lock(FMutex);
        FreeItem *&head = FFree[index];
        if (FreeItem *item = head) {
            head = item->next;
            for (std::size_t moved = 1; moved < want && head; ++moved) {
                FreeItem *next = head;
                head = next->next;
                next->next = shelf;
                shelf = next;
                ++shelved;
            }
            return item;
        }
        if (FLeft < rounded && !newBlock())
            throw std::bad_alloc();
        void *memory = FNext;
        FNext += rounded;
        FLeft -= rounded;
        return memory;
    }

    // Items of class index, linked from first to last, back to the pool.
    void giveBack(std::size_t index, FreeItem *first, FreeItem *last) noexcept
    {
        const std::lock_guard lock(FMutex);
        last->next = FFree[index];
        FFree[index] = first;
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
#if KAVO_ADDRESS_SANITIZER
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

// What a thread keeps of the items it freed, so that a thread that makes and
// frees objects by the thousand (a server's requests) seldom takes the
// pool's lock: freed items stay here up to a bound, and the pool's freed
// items come over several at a time. Plain data, usable to the thread's very
// end; what it holds goes back to the pool when the thread ends.
struct Shelves
{
    static constexpr std::size_t Batch = 32;
    static constexpr std::size_t Most = 2 * Batch;

    std::array<FreeItem *, ClassCount> head;
    std::array<std::size_t, ClassCount> count;
};

thread_local Shelves shelves{};
thread_local bool shelvesClosed = false;

struct ShelvesReturn
{
    ~ShelvesReturn()
    {
        shelvesClosed = true;
        for (std::size_t index = 0; index < ClassCount; ++index) {
            FreeItem *first = shelves.head[index];
            if (!first)
                continue;
            FreeItem *last = first;
            while (last->next)
                last = last->next;
            pool().giveBack(index, first, last);
            shelves.head[index] = nullptr;
            shelves.count[index] = 0;
        }
    }
};

// This thread's shelves, or none once the thread is ending.
Shelves *myShelves()
{
    if (shelvesClosed)
        return nullptr;
    thread_local ShelvesReturn returnAtEnd;
    return &shelves;
}

std::size_t classOf(std::size_t size)
{
    return (size + Granule - 1) / Granule - 1;
}

} // namespace

void *SmallObjectPool::allocate(std::size_t size)
{
    if (size == 0 || size > MaxSize)
        return ::operator new(size);
    const std::size_t index = classOf(size);
    Shelves *mine = myShelves();
    if (!mine) {
        FreeItem *none = nullptr;
        std::size_t count = 0;
        return pool().take(index, none, count, 1);
    }
    if (FreeItem *item = mine->head[index]) {
        mine->head[index] = item->next;
        --mine->count[index];
        return item;
    }
    return pool().take(index, mine->head[index], mine->count[index], Shelves::Batch);
}

void SmallObjectPool::release(void *memory, std::size_t size) noexcept
{
    if (!memory)
        return;
    if (size == 0 || size > MaxSize) {
        ::operator delete(memory);
        return;
    }
    const std::size_t index = classOf(size);
    auto *item = static_cast<FreeItem *>(memory);
    Shelves *mine = myShelves();
    if (!mine) {
        pool().giveBack(index, item, item);
        return;
    }
    item->next = mine->head[index];
    mine->head[index] = item;
    if (++mine->count[index] <= Shelves::Most)
        return;
    // Half goes back, so that a thread that frees what others made does not
    // keep it all.
    FreeItem *last = item;
    for (std::size_t kept = 1; kept < Shelves::Batch; ++kept)
        last = last->next;
    FreeItem *first = last->next;
    FreeItem *end = first;
    while (end->next)
        end = end->next;
    last->next = nullptr;
    mine->count[index] = Shelves::Batch;
    pool().giveBack(index, first, end);
}

} // namespace platform
