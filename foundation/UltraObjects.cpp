// The object model: components and their owners, link objects and their
// children, loading and saving them.
#include "foundation/UltraObjects.h"

#include "foundation/UltraLinkRare.h"
#include "foundation/UltraStream.h"
#include "platform/SmallObjectPool.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

// One file of the object model is loaded at a time in a process.
std::recursive_mutex &loadLock()
{
    // Recursive, because LoadFromFileChecked holds the lock while LoadFromStreamChecked takes it
    // again on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

// ---------------------------------------------------------------- component

struct TUltraComponent::TOwnedList {
    // Each component remembers its place here in FOwnerSlot, so leaving needs no search. The entry
    // of one that leaves becomes null, which keeps the places of the others right.
    std::vector<TUltraComponent *, platform::SmallObjectAllocator<TUltraComponent *>> entries;
    qint32 empty = 0; // emptied entries among them

    void add(TUltraComponent *component)
    {
        component->FOwnerSlot = static_cast<qint32>(entries.size());
        entries.push_back(component);
    }

    void remove(TUltraComponent *component)
    {
        const qint32 slot = component->FOwnerSlot;
        component->FOwnerSlot = -1;
        if (slot < 0 || size_t(slot) >= entries.size() || entries[size_t(slot)] != component)
            return;
        entries[size_t(slot)] = nullptr;
        ++empty;
        while (!entries.empty() && !entries.back()) {
            entries.pop_back();
            --empty;
        }
        // Waits until more than 32 entries and more than half the list are empty: 33 of 66 stay,
        // 34 of 66 are closed up. This spreads the cost of moving entries over many removals.
        if (empty > 32 && size_t(empty) * 2 > entries.size())
            compact();
    }

    // Closes the gaps, keeping the order in which the components came.
    void compact()
    {
        // The write place never passes the one being read, so packing in place works. Each
        // component needs its new slot, or its later remove() would miss the entry.
        size_t to = 0;
        for (TUltraComponent *component : entries) {
            if (!component)
                continue;
            component->FOwnerSlot = static_cast<qint32>(to);
            entries[to++] = component;
        }
        entries.resize(to);
        empty = 0;
    }
};

TUltraComponent::TUltraComponent(TUltraComponent *owner)
{
    SetOwner(owner);
}

TUltraComponent::~TUltraComponent()
{
    // Free what we own, last first; each leaves our list as it goes.
    while (FComponents && !FComponents->entries.empty()) {
        // The deleted component calls SetOwner(nullptr) in its destructor and so leaves this list,
        // which is what moves the loop on. The last entry is fetched anew each time, as one
        // deletion may remove several.
        TUltraComponent *last = FComponents->entries.back();
        if (last) {
            delete last;
        } else {
            FComponents->entries.pop_back();
            --FComponents->empty;
        }
    }
    SetOwner(nullptr);
}

// The old list is left before the new one is joined, because FOwnerSlot holds a single place. With
// a null owner, whoever holds the component has to delete it.
void TUltraComponent::SetOwner(TUltraComponent *newOwner)
{
    if (newOwner == FOwner)
        return;
    if (FOwner && FOwner->FComponents)
        FOwner->FComponents->remove(this);
    FOwner = newOwner;
    if (FOwner) {
        if (!FOwner->FComponents)
            FOwner->FComponents = std::make_unique<TOwnedList>();
        FOwner->FComponents->add(this);
    }
}

void TUltraComponent::ReserveOwned(qsizetype count)
{
    if (count <= 0)
        return;
    if (!FComponents)
        FComponents = std::make_unique<TOwnedList>();
    FComponents->entries.reserve(FComponents->entries.size() + size_t(count));
}

bool TUltraComponent::LoadFromFile(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    TUltraStream stream;
    if (!stream.OpenRead(fileName))
        return false;
    LoadFromStream(stream);
    // A file read only in part is no loaded file: its owner must not save
    // over it.
    const bool whole = !stream.Failed();
    stream.Close();
    return whole;
}

// A name without a base part is refused, such as ".dat", where nothing stands before the last dot.
// Success is known only from Close().
bool TUltraComponent::SaveToFile(const QString &fileName) const
{
    if (fileName.isEmpty() || QFileInfo(fileName).completeBaseName().isEmpty())
        return false;
    TUltraStream stream;
    if (!stream.OpenWrite(fileName))
        return false;
    SaveToStream(stream);
    return stream.Close();
}

void TUltraComponent::Assign(const TUltraComponent &)
{
}

// ---------------------------------------------------------------- link object

TUltraLinkObject::TUltraLinkObject(TUltraComponent *owner)
    : TUltraComponent(owner), FParent(owner)
{
}

TUltraLinkObject::~TUltraLinkObject()
{
    // Children go through DoRemove before the base destructor frees what is owned. Virtual calls
    // no longer reach derived classes here, so one with its own DoRemove frees its children in its
    // own destructor, as TUltraLinkModule does.
    FreeChildren();
}

void *TUltraLinkObject::Data() const
{
    return FRare ? FRare->data : nullptr;
}

void TUltraLinkObject::SetData(void *data)
{
    if (data || FRare)
        madeRare().data = data;
}

qint32 TUltraLinkObject::DataTag() const
{
    return FRare ? FRare->dataTag : 0;
}

void TUltraLinkObject::SetDataTag(qint32 tag)
{
    if (tag != 0 || FRare)
        madeRare().dataTag = tag;
}

TUltraLinkObject::TEvents *TUltraLinkObject::events() const
{
    return FRare ? FRare->events : nullptr;
}

namespace {

// A bound slot of events, or an empty one for an object with none.
template <typename Events, typename Event> const Event &slotOf(const Events *events, Event Events::*slot)
{
    // One empty handler per event type lasts as long as the program, so the getters can return a
    // reference even without events.
    static const Event none;
    return events ? events->*slot : none;
}

} // namespace

const TUltraLinkObject::TAddEvent &TUltraLinkObject::OnAdd() const
{
    return slotOf(events(), &TEvents::onAdd);
}

const TUltraLinkObject::TDeleteEvent &TUltraLinkObject::OnDelete() const
{
    return slotOf(events(), &TEvents::onDelete);
}

const TUltraLinkObject::TChangeEvent &TUltraLinkObject::OnChange() const
{
    return slotOf(events(), &TEvents::onChange);
}

const TUltraLinkObject::TClearEvent &TUltraLinkObject::OnClear() const
{
    return slotOf(events(), &TEvents::onClear);
}

// Gives this object an event block it shares with nobody, for a setter to write to. Children that
// held the shared block keep the former handlers.
TUltraLinkObject::TEvents &TUltraLinkObject::ownEvents()
{
    TEvents *&events = madeRare().events;
    if (!events) {
        events = new TEvents;
    } else if (events->refs.load() > 1) {
        // Shared with the list it was inherited from: binding here must
        // not change the others.
        auto *copy = new TEvents;
        // Copied field by field because the atomic count cannot be copied. A new event in TEvents
        // needs a line here, or it is lost when a shared block is split.
        copy->onAdd = events->onAdd;
        copy->onDelete = events->onDelete;
        copy->onChange = events->onChange;
        copy->onClear = events->onClear;
        TEvents::release(events);
        events = copy;
    }
    return *events;
}

void TUltraLinkObject::SetOnAdd(TAddEvent handler)
{
    ownEvents().onAdd = std::move(handler);
}

void TUltraLinkObject::SetOnDelete(TDeleteEvent handler)
{
    ownEvents().onDelete = std::move(handler);
}

void TUltraLinkObject::SetOnChange(TChangeEvent handler)
{
    ownEvents().onChange = std::move(handler);
}

void TUltraLinkObject::SetOnClear(TClearEvent handler)
{
    ownEvents().onClear = std::move(handler);
}

TUltraChildList &TUltraLinkObject::children()
{
    if (!FItems)
        FItems = std::make_unique<TUltraChildList>();
    return *FItems;
}

TUltraLinkObject *TUltraLinkObject::Items(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems->at(index);
}

// The item drops its own handlers and shares this object's block, or ends with none if there is
// none here. Equal pointers need nothing, which covers the case that both are null.
void TUltraLinkObject::InheritEvents(TUltraLinkObject *item) const
{
    TEvents *shared = events();
    if (item->events() == shared)
        return;
    // The item had events of its own, so it has a block.
    TEvents *&itemEvents = item->madeRare().events;
    TEvents::release(itemEvents);
    if (shared)
        ++shared->refs;
    itemEvents = shared;
}

// Only owner and parent change; the child list of a former container is not touched, so an item
// has to be extracted there first.
void TUltraLinkObject::Adopt(TUltraLinkObject *item)
{
    // A child belongs to its container, whoever created it.
    item->SetOwner(this);
    item->FParent = this;
}

// True means that *found names an equal child, or is -1 and *position is the place to insert.
// False means that a child without order was met and neither is set. For children 10, 20, 30 an
// item 25 moves low to 2, then high to 2: position 2.
bool TUltraLinkObject::LocateSorted(const TUltraLinkObject *item, int *found, int *position) const
{
    int low = 0;
    int high = Count();
    // Lists are often filled in their own order (a folder walk, a load):
    // an item after the last child goes to the end without a search.
    if (high > 0) {
        const int c = item->Compare(FItems->at(high - 1));
        if (c != NotComparable && c > 0) {
            *found = -1;
            *position = high;
            return true;
        }
    }
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int c = item->Compare(FItems->at(mid));
        if (c == NotComparable)
            return false;
        if (c == 0) {
            *found = mid;
            return true;
        }
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    *found = -1;
    *position = low;
    return true;
}

// Returns the item's index, or in a sorted list that of an equal child. In the second case the
// item is not taken in and the caller has to deal with it, as AddText does.
int TUltraLinkObject::Add(TUltraLinkObject *item)
{
    if (!item)
        return -1;
    // Called before the place is known, so also for an item that an equal child then keeps out.
    if (const TAddEvent &onAdd = OnAdd())
        onAdd(this, item);

    int index;
    if (!FSorted) {
        item->ID = ++LastID;
        Adopt(item);
        children().push_back(item);
        index = Count() - 1;
        DoAdd(item);
    } else {
        // An equal child keeps its place; otherwise the item goes before the
        // first child it orders before (or has no order with).
        int found = -1;
        int position = -1;
        if (!LocateSorted(item, &found, &position)) {
            // Some child has no order with the item: look at each in turn.
            found = -1;
            position = -1;
            // The search goes on past the first possible place, because an equal child further on
            // still wins over inserting.
            for (int i = 0; i < Count(); ++i) {
                const int c = item->Compare(FItems->at(i));
                if (c == 0) {
                    found = i;
                    break;
                }
                if (position < 0 && (c < 0 || c == NotComparable))
                    position = i;
            }
            if (position < 0)
                position = Count();
        }
        if (found >= 0) {
            if (ChildrenInheritEvents)
                InheritEvents(item);
            return found;
        }
        item->ID = ++LastID;
        Adopt(item);
        // One hook runs per item, once it is listed: DoAdd at the end, DoInsert before another
        // child.
        if (position >= Count()) {
            children().push_back(item);
            index = Count() - 1;
            DoAdd(item);
        } else {
            children().insert(position, item);
            index = position;
            DoInsert(index, item);
        }
    }
    if (ChildrenInheritEvents)
        InheritEvents(item);
    return index;
}

// In a sorted list Add chooses the place and index is ignored. Otherwise an index outside the list
// appends, OnAdd is not called, and DoInsert reports even an appended item, with its real index.
void TUltraLinkObject::Insert(int index, TUltraLinkObject *item)
{
    if (!item)
        return;
    if (FSorted) {
        Add(item);
        return;
    }
    item->ID = ++LastID;
    Adopt(item);
    if (index < 0 || index >= Count()) {
        children().push_back(item);
        index = Count() - 1;
    } else {
        children().insert(index, item);
    }
    DoInsert(index, item);
    if (ChildrenInheritEvents)
        InheritEvents(item);
}

// The OnDelete handler and DoRemove run while the child is still listed. The child keeps this
// object as its owner, so after Extract it is still freed with it unless it gets another owner or
// is deleted.
TUltraLinkObject *TUltraLinkObject::Detach(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    DoDelete(index);
    TUltraLinkObject *child = FItems->at(index);
    DoRemove(child);
    FItems->take(index);
    return child;
}

void TUltraLinkObject::Delete(int index)
{
    delete Detach(index);
}

void TUltraLinkObject::Extract(int index)
{
    Detach(index);
}

void TUltraLinkObject::SetItem(int index, const TUltraLinkObject *value)
{
    if (const TChangeEvent &onChange = OnChange())
        onChange(this, index, value);
    // The child object stays and takes over what its Assign copies; new content may change its
    // order, hence the sort.
    if (index >= 0 && index < Count() && value)
        FItems->at(index)->Assign(*value);
    if (FSorted)
        Sort();
}

// Objects with this comparison count as equal to all others, so a sorted list takes in no second
// one.
int TUltraLinkObject::Compare(const TUltraLinkObject *) const
{
    return 0;
}

TUltraLinkObject *TUltraLinkObject::CreateItemByClassName(QStringView className)
{
    // The new object gets this one as owner, so it is freed even if loading stops early. An
    // unknown name gives null, which LoadFromStream treats as damage.
    const TUltraClassFactory factory = FindUltraClass(className);
    return factory ? factory(this) : nullptr;
}

// Returns the place of an equal child, or minus the place where the item would go. For children
// 10, 20, 30 an item 25 ends with low at 2 and gives -2. An item 5 ends at 0, which would look
// like a hit on the first child, so it gives NotComparable.
int TUltraLinkObject::FindSorted(const TUltraLinkObject *item) const
{
    if (!item || Count() == 0)
        return NotComparable;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = item->Compare(FItems->at(mid));
        if (c == NotComparable)
            return NotComparable;
        if (c == 0)
            return mid;
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    // low is where item would go; 0 and the end give no usable hint.
    if (low <= 0 || low >= Count())
        return NotComparable;
    return -low;
}

// A miss is -1 in an unsorted list; in a sorted one it is NotComparable or a negated place, where
// -1 means place 1.
int TUltraLinkObject::FindIndex(const TUltraLinkObject *item) const
{
    if (FSorted)
        return FindSorted(item);
    for (int i = 0; i < Count(); ++i)
        if (item->Compare(FItems->at(i)) == 0)
            return i;
    return -1;
}

int TUltraLinkObject::IndexOf(const TUltraLinkObject *object) const
{
    if (!FItems)
        return -1;
    return int(FItems->indexOf(object));
}

void TUltraLinkObject::Sort()
{
    // Quicksort with the middle child as pivot. Every index is bounds-checked,
    // so inconsistent comparisons (not comparable children) only leave the
    // order undefined, never reach outside the list.
    std::function<void(int, int)> quickSort = [&](int left, int right) {
        while (left < right) {
            int i = left;
            int j = right;
            TUltraLinkObject *pivot = FItems->at((left + right) / 2);
            while (i <= j) {
                while (i <= right && FItems->at(i) != pivot) {
                    const int c = FItems->at(i)->Compare(pivot);
                    if (c == NotComparable || c >= 0)
                        break;
                    ++i;
                }
                while (j >= left && FItems->at(j) != pivot) {
                    const int c = FItems->at(j)->Compare(pivot);
                    if (c == NotComparable || c <= 0)
                        break;
                    --j;
                }
                if (i <= j) {
                    std::swap(FItems->slot(i), FItems->slot(j));
                    ++i;
                    --j;
                }
            }
            // The shorter part is sorted by a call and the longer by the loop, which keeps the
            // call depth near the logarithm of the count. With left 0, j 2, i 4, right 9 the call
            // takes 0 to 2 and the loop 4 to 9.
            if (j - left < right - i) {
                if (left < j)
                    quickSort(left, j);
                left = i;
            } else {
                if (i < right)
                    quickSort(i, right);
                right = j;
            }
        }
    };
    if (Count() > 1)
        quickSort(0, Count() - 1);
}

// Replaces the pointer only: no hook runs, the former child is not deleted and the new one not
// adopted.
void TUltraLinkObject::PutItem(int index, TUltraLinkObject *object)
{
    if (index >= 0 && index < Count())
        FItems->slot(index) = object;
}

// Goes through the container so that its handler and DoRemove run and its list keeps no pointer to
// this object. An owner given on construction is also FParent without listing it, hence the test
// of the index.
void TUltraLinkObject::DeleteSelf()
{
    if (auto *container = dynamic_cast<TUltraLinkObject *>(FParent)) {
        const int index = container->IndexOf(this);
        if (index >= 0) {
            container->Delete(index);
            return;
        }
    }
    delete this;
}

bool TUltraLinkObject::MoveToFirst(int index)
{
    if (index <= 0 || index >= Count())
        return false;
    FItems->move(index, 0);
    return true;
}

bool TUltraLinkObject::MoveToLast(int index)
{
    if (index < 0 || index >= Count() - 1)
        return false;
    FItems->move(index, Count() - 1);
    return true;
}

// Each child leaves the list before it is deleted, so its destructor cannot find it there.
// OnDelete is not called on this way, which is why Clear() does so itself.
void TUltraLinkObject::FreeChildren()
{
    // The former value is put back at the end, so a nested call does not end the freeing state
    // early.
    const bool wasFreeing = std::exchange(FFreeing, true);
    while (FItems && !FItems->empty()) {
        TUltraLinkObject *child = FItems->back();
        DoRemove(child);
        FItems->pop_back();
        delete child;
    }
    FItems.reset();
    FFreeing = wasFreeing;
}

// With an OnClear handler bound, OnDelete is not called for the single children. LastID starts
// over, so the next item added gets ID 1.
void TUltraLinkObject::Clear()
{
    if (const TDeleteEvent &onDelete = OnDelete(); !OnClear() && onDelete)
        for (int i = Count() - 1; i >= 0; --i)
            onDelete(this, i);
    FreeChildren();
    DoClear();
    LastID = 0;
}

// Children are listed without Add, so their stored IDs and order are kept and neither OnAdd nor
// DoAdd runs; a class that tracks its children catches up afterwards. The former children are gone
// even if loading fails.
void TUltraLinkObject::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    if (version == 1) {
        ID = stream.ReadInteger();
        LastID = stream.ReadInteger();
    }
    FreeChildren();

    // Checked before memory is reserved for it, in 64 bits because count * 4 can overflow 32. With
    // 3999 bytes left a count of 1000 is refused, as it needs 4000.
    const qint32 count = stream.ReadInteger();
    // Each child needs at least its class name's length: a larger count is
    // no record of ours.
    if (count < 0 || qint64(count) * 4 > stream.BytesLeft()) {
        stream.Fail();
        return;
    }
    // Past this point the loop is left by break and not by return, so that LeaveNesting() is
    // reached.
    if (!stream.EnterNesting())
        return;
    // The list grows once, not by doubling (the count is bounded by the
    // bytes left, checked above).
    if (count > 0) {
        children().reserve(count);
        ReserveOwned(count);
    }
    QString className; // one buffer for every child's class name
    for (qint32 i = 0; i < count && !stream.Failed(); ++i) {
        stream.ReadString(className);
        TUltraLinkObject *child = CreateItemByClassName(className);
        if (!child) {
            // The rest of the data would be read out of step.
            stream.Fail();
            break;
        }
        child->LoadFromStream(stream);
        if (ChildrenInheritEvents)
            InheritEvents(child);
        children().push_back(child);
    }
    stream.LeaveNesting();
}

// LoadFromStream reads the same order, and the leading 1 tells it that ID and LastID follow. The
// count is written even when the stream leaves the children apart.
void TUltraLinkObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteInteger(ID);
    stream.WriteInteger(LastID);
    stream.WriteInteger(Count());
    if (!stream.LeavesChildrenApart(this))
        SaveChildrenToStream(stream, 0, Count());
}

// Writes from up to but not including to, both within the list. The class name comes first,
// because loading needs it to create the child.
void TUltraLinkObject::SaveChildrenToStream(TUltraStream &stream, int from, int to) const
{
    for (int i = from; i < to; ++i) {
        const TUltraLinkObject *child = FItems->at(i);
        stream.WriteString(QString::fromLatin1(child->ClassName()));
        child->SaveToStream(stream);
    }
}

bool TUltraLinkObject::LoadFromFile(const QString &fileName)
{
    std::lock_guard<std::recursive_mutex> guard(loadLock());
    return TUltraComponent::LoadFromFile(fileName);
}

// Tells a file that is not there from one that cannot be used: failing to open an existing file
// counts as damaged.
TUltraLoadResult TUltraLinkObject::LoadFromFileChecked(const QString &fileName)
{
    std::lock_guard<std::recursive_mutex> guard(loadLock());
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return ulrMissing;
    TUltraStream stream;
    if (!stream.OpenRead(fileName))
        return ulrDamaged;
    return LoadFromStreamChecked(stream);
}

TUltraLoadResult TUltraLinkObject::LoadFromStreamChecked(TUltraStream &stream)
{
    std::lock_guard<std::recursive_mutex> guard(loadLock());
    if (!stream.IsOpen())
        return ulrDamaged;
    LoadFromStream(stream);
    // Stricter than LoadFromFile, which looks only at Failed(): reading past the end or leaving
    // bytes unread is damage too.
    const bool whole = !stream.Failed() && !stream.ReadPastEnd() && stream.BytesLeft() == 0;
    stream.Close();
    return whole ? ulrLoaded : ulrDamaged;
}

// Takes over settings, ID and the data pointer, which both objects then hold; children, event
// handlers and owner stay as they are.
void TUltraLinkObject::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TUltraLinkObject *>(&source);
    if (!other)
        return;
    ID = other->ID;
    LastID = other->LastID;
    SetData(other->Data());
    SetDataTag(other->DataTag());
    FSorted = other->FSorted;
    ChildrenInheritEvents = other->ChildrenInheritEvents;
}

// Empty hooks for classes that track their children; TUltraLinkModule uses the first three to keep
// its key index.
void TUltraLinkObject::DoInsert(int, TUltraLinkObject *) {}
void TUltraLinkObject::DoAdd(TUltraLinkObject *) {}
void TUltraLinkObject::DoRemove(TUltraLinkObject *) {}
void TUltraLinkObject::DoClear() {}

void TUltraLinkObject::DoDelete(int index)
{
    if (const TDeleteEvent &onDelete = OnDelete())
        onDelete(this, index);
}

// Loading creates children by class name, so a class that is saved as a child has to be
// registered.
ULTRA_REGISTER_CLASS(TUltraLinkObject)
ULTRA_REGISTER_CLASS(TUltraLinkTextIndexItem)
ULTRA_REGISTER_CLASS(TUltraLinkModule)
ULTRA_REGISTER_CLASS(TUltraItemObject)
