/*
 * Keeps an ordered list of pointers in one of two layouts: a plain vector, or rings of 1024 items
 * once a 4097th item arrives. An empty FRings means the vector holds the items, and reads, insert
 * and take branch on that. In ring form every ring but the last is full, so an index splits into a
 * ring number (index / 1024) and a place counted from that ring's head. The list returns to the
 * vector only when take leaves 1024 items, so adding and removing around one size does not convert
 * it each time. Callers must pass valid indexes, as none are checked.
 */
#include "foundation/UltraChildList.h"

#include <algorithm>
#include <cstring>

TUltraChildList::~TUltraChildList() = default;

void TUltraChildList::insert(qsizetype index, Item item)
{
    if (FRings.empty()) {
        if (FSize < SmallLimit) {
            FSmall.insert(FSmall.begin() + index, item);
            ++FSize;
            return;
        }
        toRings();
    }
    if (FSize == qsizetype(FRings.size()) * RingSize)
        FRings.push_back(std::make_unique<TRing>());
    const size_t target = size_t(index >> RingBits);
    const size_t last = FRings.size() - 1;
    // Each later ring takes the last item of the ring before it in front.
    for (size_t k = last; k > target; --k) {
        // Going from the last ring backwards matters: in a full ring the slot before head holds
        // its own last item, which the ring after it has copied by now.
        TRing &ring = *FRings[k];
        const TRing &before = *FRings[k - 1];
        ring.head = (ring.head - 1) & RingMask;
        ring.items[ring.head] = before.items[(before.head + RingMask) & RingMask];
    }
    // In the target ring the items from the place on move one step; a full
    // ring's last one has gone on to the next ring.
    TRing &ring = *FRings[target];
    const quint32 at = quint32(index) & RingMask;
    const quint32 count = target == last ? quint32(FSize - qsizetype(last) * RingSize) : RingSize;
    // The places at..end-1 move to at+1..end, from the back, in runs that
    // do not cross the ring's wrap.
    quint32 end = std::min(count, RingMask);
    // With head 1020, ten items and at 0, slots 0..5 move to 1..6, slot 1023 goes to 0, slots
    // 1020..1022 move to 1021..1023, and the new item lands in slot 1020.
    while (end > at) {
        const quint32 from = (ring.head + end - 1) & RingMask;
        if (from == RingMask) {
            ring.items[0] = ring.items[RingMask];
            --end;
            continue;
        }
        const quint32 n = std::min(end - at, from + 1);
        std::memmove(&ring.items[from + 2 - n], &ring.items[from + 1 - n], n * sizeof(Item));
        end -= n;
    }
    ring.items[(ring.head + at) & RingMask] = item;
    ++FSize;
}

TUltraChildList::Item TUltraChildList::take(qsizetype index)
{
    if (FRings.empty()) {
        const Item item = FSmall[size_t(index)];
        FSmall.erase(FSmall.begin() + index);
        --FSize;
        return item;
    }
    const size_t target = size_t(index >> RingBits);
    const size_t last = FRings.size() - 1;
    TRing &ring = *FRings[target];
    const quint32 at = quint32(index) & RingMask;
    const Item item = ring.items[(ring.head + at) & RingMask];
    const quint32 count = target == last ? quint32(FSize - qsizetype(last) * RingSize) : RingSize;
    for (quint32 j = at; j + 1 < count; ++j)
        ring.items[(ring.head + j) & RingMask] = ring.items[(ring.head + j + 1) & RingMask];
    // Each later ring gives its first item to the end of the ring before it.
    for (size_t k = target; k < last; ++k) {
        TRing &before = *FRings[k];
        TRing &next = *FRings[k + 1];
        before.items[(before.head + RingMask) & RingMask] = next.items[next.head];
        next.head = (next.head + 1) & RingMask;
    }
    --FSize;
    // An emptied last ring must go, because insert adds a ring only when FSize equals the room in
    // all rings.
    if (FSize == qsizetype(last) * RingSize)
        FRings.pop_back();
    if (FRings.size() <= 1)
        toSmall();
    return item;
}

void TUltraChildList::move(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // The place to counts after the removal, so it is the item's final index.
    insert(to, take(from));
}

qsizetype TUltraChildList::indexOf(const TUltraLinkObject *item) const
{
    for (qsizetype i = 0; i < FSize; ++i)
        if (at(i) == item)
            return i;
    return -1;
}

void TUltraChildList::reserve(qsizetype count)
{
    if (FRings.empty())
        FSmall.reserve(size_t(std::min(count, SmallLimit)));
    else
        FRings.reserve(size_t((count + RingMask) >> RingBits));
}

void TUltraChildList::toRings()
{
    FRings.reserve(size_t((FSize + RingSize) >> RingBits) + 1);
    for (qsizetype i = 0; i < FSize; i += RingSize) {
        auto ring = std::make_unique<TRing>();
        std::copy(FSmall.begin() + i, FSmall.begin() + std::min(FSize, i + qsizetype(RingSize)), ring->items);
        FRings.push_back(std::move(ring));
    }
    decltype(FSmall)().swap(FSmall);
}

void TUltraChildList::toSmall()
{
    // Filled before FRings is cleared, since at() reads the rings until then.
    decltype(FSmall) items;
    items.reserve(size_t(FSize));
    for (qsizetype i = 0; i < FSize; ++i)
        items.push_back(at(i));
    FRings.clear();
    FSmall = std::move(items);
}
