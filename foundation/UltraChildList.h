#pragma once

#include "platform/SmallObjectPool.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class TUltraLinkObject;

// The children of a link object, in order. A small list is a vector; a
// large one is a row of rings of a fixed size, all full but the last, so
// that an insert in the middle (a sorted add) moves the items of one ring
// and one item per later ring instead of every later item. Reading an
// index stays a fixed number of steps.
class TUltraChildList
{
public:
    using Item = TUltraLinkObject *;

    TUltraChildList() = default;
    TUltraChildList(const TUltraChildList &) = delete;
    TUltraChildList &operator=(const TUltraChildList &) = delete;
    ~TUltraChildList();

    qsizetype size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    Item at(qsizetype index) const { return const_cast<TUltraChildList *>(this)->slot(index); }
    Item &slot(qsizetype index)
    {
        if (FRings.empty())
            return FSmall[size_t(index)];
        TRing &ring = *FRings[size_t(index >> RingBits)];
        return ring.items[(ring.head + quint32(index)) & RingMask];
    }
    Item back() const { return at(FSize - 1); }

    void insert(qsizetype index, Item item);
    void push_back(Item item) { insert(FSize, item); }
    // Takes the item at index out; the items after it move up.
    Item take(qsizetype index);
    void pop_back() { take(FSize - 1); }
    // Moves the item at from to the place to, the others keeping their order.
    void move(qsizetype from, qsizetype to);
    qsizetype indexOf(const TUltraLinkObject *item) const;
    void reserve(qsizetype count);

private:
    static constexpr int RingBits = 10;
    static constexpr quint32 RingSize = 1u << RingBits;
    static constexpr quint32 RingMask = RingSize - 1;
    // Lists up to this size stay one vector.
    static constexpr qsizetype SmallLimit = 4 * RingSize;

    struct TRing {
        Item items[RingSize];
        quint32 head = 0;
    };

    void toRings();
    void toSmall();

    // Most lists are short (an album's songs, a folder's files): cut from
    // the items' pool.
    std::vector<Item, platform::SmallObjectAllocator<Item>> FSmall;
    std::vector<std::unique_ptr<TRing>> FRings;
    qsizetype FSize = 0;
};
