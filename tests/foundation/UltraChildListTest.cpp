// The children's list against a plain vector: inserts, removals and moves
// at every kind of place, across the size where the list changes its form
// and back.
#include "foundation/UltraChildList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The tests just compare these pointers, so no object has to lie behind them. Each n gives its own
// multiple of 8, and the added 8 keeps tag(0) from being null.
TUltraLinkObject *tag(std::uintptr_t n)
{
    return reinterpret_cast<TUltraLinkObject *>(n * 8 + 8);
}

void expectSame(const TUltraChildList &list, const std::vector<TUltraLinkObject *> &model)
{
    // The sizes are asserted first, because a shorter list would otherwise be indexed past its end
    // in the loop below.
    ASSERT_EQ(list.size(), qsizetype(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list.at(qsizetype(i)), model[i]) << "at " << i;
}

} // namespace

TEST(UltraChildList, FollowsAVectorThroughGrowthAndShrinking)
{
    TUltraChildList list;
    std::vector<TUltraLinkObject *> model;
    quint32 seed = 7;
    // The state steps modulo 2^32, and the high half of state times bound falls in 0 to bound - 1:
    // a state of 0x80000000 with bound 10 gives 5. The fixed seed makes each run take the same
    // steps.
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return quint32((quint64(seed) * bound) >> 32);
    };
    std::uintptr_t counter = 0;
    // Grow past several rings with inserts anywhere, then shrink to nothing
    // with removals anywhere; moves and writes in between.
    for (int phase = 0; phase < 2; ++phase) {
        const int steps = 20000;
        for (int step = 0; step < steps; ++step) {
            const quint32 size = quint32(model.size());
            const quint32 what = next(10);
            // Out of ten draws, phase 0 gives seven inserts, two removals and one move, so the
            // list gains about one item every two steps. Phase 1 swaps the shares of inserts and
            // removals. There an empty list forces an insert, since nothing could be removed or
            // moved.
            if (phase == 0 ? what < 7 : (what < 2 || size == 0)) {
                const quint32 at = what == 0 ? size : (what == 1 ? 0 : next(size + 1));
                list.insert(at, tag(++counter));
                model.insert(model.begin() + at, tag(counter));
            } else if (what < 9) {
                const quint32 at = what == 8 ? size - 1 : next(size);
                ASSERT_EQ(list.take(at), model[at]);
                model.erase(model.begin() + at);
            } else {
                const quint32 from = next(size);
                const quint32 to = next(size);
                // The target index counts after the item has been taken out, as the erase and
                // insert on the model show: moving 1 to 3 in A B C D gives A C D B.
                list.move(from, to);
                TUltraLinkObject *moved = model[from];
                model.erase(model.begin() + from);
                model.insert(model.begin() + to, moved);
                // Writing through slot must reach the stored item. A fresh tag keeps the items
                // distinct, so a misplaced one can't pass for another.
                list.slot(to) = tag(++counter);
                model[to] = tag(counter);
            }
            // A full comparison walks the whole list, so it runs at intervals, but at every step
            // while fewer than three items are left.
            if (step % 997 == 0 || model.size() < 3)
                expectSame(list, model);
        }
        expectSame(list, model);
        if (phase == 0) {
            ASSERT_GT(model.size(), 5000u);
        }
    }
    while (!model.empty()) {
        list.pop_back();
        model.pop_back();
    }
    expectSame(list, model);
    EXPECT_TRUE(list.empty());
}

TEST(UltraChildList, FindsItemsAndAppendsInOrder)
{
    TUltraChildList list;
    list.reserve(10000);
    for (std::uintptr_t i = 0; i < 10000; ++i)
        list.push_back(tag(i));
    EXPECT_EQ(list.indexOf(tag(0)), 0);
    EXPECT_EQ(list.indexOf(tag(9999)), 9999);
    EXPECT_EQ(list.indexOf(tag(5000)), 5000);
    EXPECT_EQ(list.indexOf(tag(20000)), -1);
    EXPECT_EQ(list.back(), tag(9999));
    // Moving the last item to the front shifts the others up by one, which leaves the former last
    // but one at the back.
    list.move(9999, 0);
    EXPECT_EQ(list.at(0), tag(9999));
    EXPECT_EQ(list.at(1), tag(0));
    EXPECT_EQ(list.back(), tag(9998));
}
