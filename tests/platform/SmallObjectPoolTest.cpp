// The small-object pool: sizes kept apart, memory aligned and reused only
// after it was released, large sizes and threads served.
#include "platform/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using platform::SmallObjectPool;

TEST(SmallObjectPool, ObjectsDoNotOverlapAndReleasedMemoryIsReused)
{
    // Enough objects to span several of the pool's blocks.
    struct Taken {
        unsigned char *memory;
        std::size_t size;
    };
    std::vector<Taken> taken;
    for (int i = 0; i < 60000; ++i) {
        const std::size_t size = 8 + std::size_t(i % 200);
        auto *memory = static_cast<unsigned char *>(SmallObjectPool::allocate(size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
        std::memset(memory, i & 0xFF, size);
        taken.push_back({memory, size});
    }
    for (size_t i = 0; i < taken.size(); ++i)
        for (size_t b = 0; b < taken[i].size; ++b)
            ASSERT_EQ(taken[i].memory[b], static_cast<unsigned char>(i & 0xFF)) << "object " << i;

    // A released object's memory serves the next object of its size.
    const Taken last = taken.back();
    taken.pop_back();
    SmallObjectPool::release(last.memory, last.size);
    EXPECT_EQ(SmallObjectPool::allocate(last.size), last.memory);
    SmallObjectPool::release(last.memory, last.size);
    for (const Taken &t : taken)
        SmallObjectPool::release(t.memory, t.size);
}

TEST(SmallObjectPool, LargeSizesAndThreads)
{
    void *large = SmallObjectPool::allocate(SmallObjectPool::MaxSize + 1);
    std::memset(large, 1, SmallObjectPool::MaxSize + 1);
    SmallObjectPool::release(large, SmallObjectPool::MaxSize + 1);

    std::vector<std::thread> threads;
    std::vector<std::vector<void *>> perThread(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&perThread, t] {
            for (int i = 0; i < 20000; ++i) {
                void *memory = SmallObjectPool::allocate(48);
                std::memset(memory, t, 48);
                if (i % 3 == 0)
                    SmallObjectPool::release(memory, 48);
                else
                    perThread[size_t(t)].push_back(memory);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::set<void *> all;
    for (int t = 0; t < 4; ++t)
        for (void *memory : perThread[size_t(t)]) {
            EXPECT_EQ(*static_cast<unsigned char *>(memory), t);
            EXPECT_TRUE(all.insert(memory).second);
        }
    for (void *memory : all)
        SmallObjectPool::release(memory, 48);
}

TEST(SmallObjectPool, MemoryFreedOnAnotherThreadOrKeptByAnEndedThreadServesEachObjectOnce)
{
    constexpr std::size_t Size = 80;
    constexpr int Count = 5000;
    // Made on one thread, freed on another that then ends: what it kept of
    // them goes back to the pool.
    std::vector<void *> made;
    std::thread([&made] {
        for (int i = 0; i < Count; ++i)
            made.push_back(SmallObjectPool::allocate(Size));
    }).join();
    std::thread([&made] {
        for (void *memory : made)
            SmallObjectPool::release(memory, Size);
    }).join();

    // Threads that make and free at once, each object holding its maker
    // and number while it lives.
    std::vector<std::vector<std::uint32_t *>> kept(4);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kept.size(); ++t)
        threads.emplace_back([&kept, t] {
            for (std::uint32_t i = 0; i < 3 * Count; ++i) {
                auto *object = static_cast<std::uint32_t *>(SmallObjectPool::allocate(Size));
                std::fill(object, object + Size / sizeof(std::uint32_t), t << 24 | i);
                if (i % 4 == 0)
                    SmallObjectPool::release(object, Size);
                else
                    kept[t].push_back(object);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::set<void *> all;
    for (std::uint32_t t = 0; t < kept.size(); ++t) {
        for (std::uint32_t *object : kept[t]) {
            EXPECT_TRUE(all.insert(object).second);
            const std::uint32_t mark = object[0];
            EXPECT_EQ(mark >> 24, t);
            EXPECT_EQ(std::count(object, object + Size / sizeof(std::uint32_t), mark), Size / sizeof(std::uint32_t));
        }
    }
    for (void *memory : all)
        SmallObjectPool::release(memory, Size);
}

TEST(SmallObjectPool, VectorsGrowFromThePoolPastItsLargestSize)
{
    // Small arrays come from the pool, grown ones (past MaxSize) from the
    // heap; each keeps its elements on the way.
    std::vector<int *, platform::SmallObjectAllocator<int *>> a;
    std::vector<int *, platform::SmallObjectAllocator<int *>> b;
    std::vector<int> values(1000);
    for (size_t i = 0; i < values.size(); ++i) {
        a.push_back(&values[i]);
        b.insert(b.begin(), &values[i]);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(a[i], &values[i]);
        ASSERT_EQ(b[values.size() - 1 - i], &values[i]);
    }
    a.resize(3);
    a.shrink_to_fit();
    EXPECT_EQ(a.back(), &values[2]);
    b.clear();
    b.shrink_to_fit();
    EXPECT_TRUE(b.empty());
}
