#include "foundation/UltraObjects.h"

#include "foundation/UltraStream.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

// One file of the object model is loaded at a time in a process.
std::recursive_mutex &loadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

// ---------------------------------------------------------------- component

struct TUltraComponent::TOwnedList {
    std::vector<TUltraComponent *> entries;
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
        if (empty > 32 && size_t(empty) * 2 > entries.size())
            compact();
    }

    // Closes the gaps, keeping the order in which the components came.
    void compact()
    {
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

struct TUltraLinkObject::TEvents {
    std::atomic<int> refs{1};
    TAddEvent onAdd;
    TDeleteEvent onDelete;
    TChangeEvent onChange;
    TClearEvent onClear;

    static void release(TEvents *&events)
    {
        if (events && --events->refs == 0)
            delete events;
        events = nullptr;
    }
};

// Its destructor comes after the module's key index is complete.
struct TUltraLinkObject::TRare {
    ~TRare();

    TEvents *events = nullptr; // shared, counted
    void *data = nullptr;
    qint32 dataTag = 0;
    quint32 version = 0;
    std::unique_ptr<TUltraLinkModule::TKeyIndex> index;
    QString flag;
    QString description;
    std::unique_ptr<TUltraComponent> owned;
};

TUltraLinkObject::~TUltraLinkObject()
{
    FreeChildren();
}

TUltraLinkObject::TRare &TUltraLinkObject::madeRare()
{
    if (!FRare)
        FRare = std::make_unique<TRare>();
    return *FRare;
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

TUltraLinkObject::TEvents &TUltraLinkObject::ownEvents()
{
    TEvents *&events = madeRare().events;
    if (!events) {
        events = new TEvents;
    } else if (events->refs.load() > 1) {
        // Shared with the list it was inherited from: binding here must
        // not change the others.
        auto *copy = new TEvents;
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

void TUltraLinkObject::Adopt(TUltraLinkObject *item)
{
    // A child belongs to its container, whoever created it.
    item->SetOwner(this);
    item->FParent = this;
}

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

int TUltraLinkObject::Add(TUltraLinkObject *item)
{
    if (!item)
        return -1;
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
    if (index >= 0 && index < Count() && value)
        FItems->at(index)->Assign(*value);
    if (FSorted)
        Sort();
}

int TUltraLinkObject::Compare(const TUltraLinkObject *) const
{
    return 0;
}

TUltraLinkObject *TUltraLinkObject::CreateItemByClassName(QStringView className)
{
    const TUltraClassFactory factory = FindUltraClass(className);
    return factory ? factory(this) : nullptr;
}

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

void TUltraLinkObject::PutItem(int index, TUltraLinkObject *object)
{
    if (index >= 0 && index < Count())
        FItems->slot(index) = object;
}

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

void TUltraLinkObject::FreeChildren()
{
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

void TUltraLinkObject::Clear()
{
    if (const TDeleteEvent &onDelete = OnDelete(); !OnClear() && onDelete)
        for (int i = Count() - 1; i >= 0; --i)
            onDelete(this, i);
    FreeChildren();
    DoClear();
    LastID = 0;
}

void TUltraLinkObject::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    if (version == 1) {
        ID = stream.ReadInteger();
        LastID = stream.ReadInteger();
    }
    FreeChildren();

    const qint32 count = stream.ReadInteger();
    // Each child needs at least its class name's length: a larger count is
    // no record of ours.
    if (count < 0 || qint64(count) * 4 > stream.BytesLeft()) {
        stream.Fail();
        return;
    }
    if (!stream.EnterNesting())
        return;
    // The list grows once, not by doubling (the count is bounded by the
    // bytes left, checked above).
    if (count > 0)
        children().reserve(count);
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

void TUltraLinkObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteInteger(ID);
    stream.WriteInteger(LastID);
    stream.WriteInteger(Count());
    for (int i = 0; i < Count(); ++i) {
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
    const bool whole = !stream.Failed() && !stream.ReadPastEnd() && stream.BytesLeft() == 0;
    stream.Close();
    return whole ? ulrLoaded : ulrDamaged;
}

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

void TUltraLinkObject::DoInsert(int, TUltraLinkObject *) {}
void TUltraLinkObject::DoAdd(TUltraLinkObject *) {}
void TUltraLinkObject::DoRemove(TUltraLinkObject *) {}
void TUltraLinkObject::DoClear() {}

void TUltraLinkObject::DoDelete(int index)
{
    if (const TDeleteEvent &onDelete = OnDelete())
        onDelete(this, index);
}

// ---------------------------------------------------------------- text index

int TUltraLinkIndexObject::Compare(const TUltraLinkObject *) const
{
    return NotComparable;
}

void TUltraLinkTextIndexItem::SetText(const QString &text)
{
    FText = text;
    FKey = platform::toAnsi(text);
}

int TUltraLinkTextIndexItem::CompareKeys(QByteArrayView a, QByteArrayView b)
{
    const int c = platform::compareIgnoringAsciiCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TUltraLinkTextIndexItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TUltraLinkTextIndexItem *>(item);
    if (!other)
        return NotComparable;
    return CompareKeys(FKey, other->FKey);
}

void TUltraLinkTextIndexItem::LoadFromStream(TUltraStream &stream)
{
    SetText(stream.ReadString());
    Id = static_cast<quint32>(stream.ReadInteger());
    TUltraLinkObject::LoadFromStream(stream);
}

void TUltraLinkTextIndexItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteString(FText);
    stream.WriteInteger(static_cast<qint32>(static_cast<quint32>(Id)));
    TUltraLinkObject::SaveToStream(stream);
}

TUltraLinkTextIndex::TUltraLinkTextIndex(TUltraComponent *owner)
    : TUltraLinkIndexObject(owner), FTag(QStringLiteral("UltraLinkTextIndex"))
{
}

void TUltraLinkTextIndex::AddText(quintptr id, const QString &text)
{
    auto *entry = new TUltraLinkTextIndexItem(this);
    entry->Id = id;
    entry->SetText(text);
    if (Items(Add(entry)) != entry)
        delete entry; // an entry with that text is already there
}

void TUltraLinkTextIndex::InsertText(int index, quintptr id, const QString &text)
{
    auto *entry = new TUltraLinkTextIndexItem(this);
    entry->Id = id;
    entry->SetText(text);
    Insert(index, entry);
    if (IndexOf(entry) < 0)
        delete entry;
}

int TUltraLinkTextIndex::FindText(const QString &text) const
{
    const QByteArray key = platform::toAnsi(text);
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = TUltraLinkTextIndexItem::CompareKeys(key, GetTextItem(mid)->Key());
        if (c == 0)
            return mid;
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}

TUltraLinkTextIndexItem *TUltraLinkTextIndex::GetTextItem(int index) const
{
    return static_cast<TUltraLinkTextIndexItem *>(Items(index));
}

void TUltraLinkTextIndex::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadString() == FTag)
        TUltraLinkObject::LoadFromStream(stream);
}

void TUltraLinkTextIndex::SaveToStream(TUltraStream &stream) const
{
    stream.WriteString(FTag);
    TUltraLinkObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- module

namespace {

// A key of up to 12 bytes (every id of the library) is kept in place; a
// longer one on the heap.
class TTextKey
{
public:
    explicit TTextKey(QByteArrayView bytes) : FSize(quint32(bytes.size()))
    {
        char *to = FSize <= sizeof FInline ? FInline : (FHeap = new char[FSize]);
        if (FSize > 0)
            std::memcpy(to, bytes.data(), FSize);
    }
    TTextKey(TTextKey &&other) noexcept : FSize(other.FSize)
    {
        std::memcpy(FInline, other.FInline, sizeof FInline);
        other.FSize = 0;
    }
    TTextKey &operator=(TTextKey &&other) noexcept
    {
        if (this != &other) {
            release();
            FSize = other.FSize;
            std::memcpy(FInline, other.FInline, sizeof FInline);
            other.FSize = 0;
        }
        return *this;
    }
    ~TTextKey() { release(); }

    QByteArrayView View() const
    {
        return QByteArrayView(FSize <= sizeof FInline ? FInline : FHeap, qsizetype(FSize));
    }

private:
    void release()
    {
        if (FSize > sizeof FInline)
            delete[] FHeap;
        FSize = 0;
    }

    quint32 FSize = 0;
    union {
        char FInline[12];
        char *FHeap;
    };
};

// Texts compare as ANSI bytes, ASCII case ignored; numbers as numbers.
QByteArrayView probeOf(const TTextKey &key)
{
    return key.View();
}

qint64 probeOf(qint64 key)
{
    return key;
}

int compareProbes(QByteArrayView a, QByteArrayView b)
{
    return TUltraLinkTextIndexItem::CompareKeys(a, b);
}

int compareProbes(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// (key, id) pairs kept in key order, each key once.
template <typename Key, typename Probe> struct TSortedKeys {
    struct Entry {
        Key key;
        quintptr id;
    };

    std::vector<Entry> entries;

    size_t lowerBound(Probe key, bool *found) const
    {
        size_t low = 0;
        size_t high = entries.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            const int c = compareProbes(probeOf(entries[mid].key), key);
            if (c == 0) {
                *found = true;
                return mid;
            }
            if (c < 0)
                low = mid + 1;
            else
                high = mid;
        }
        *found = false;
        return low;
    }

    qintptr find(Probe key) const
    {
        if constexpr (std::is_integral_v<Key>) {
            // Ids are mostly handed out one after the other: where the list
            // has no gaps, the number's place is its distance from the first.
            if (!entries.empty() && key >= entries.front().key) {
                const quint64 guess = quint64(key) - quint64(entries.front().key);
                if (guess < entries.size() && entries[size_t(guess)].key == key)
                    return static_cast<qintptr>(entries[size_t(guess)].id);
            }
        }
        bool found = false;
        const size_t at = lowerBound(key, &found);
        return found ? static_cast<qintptr>(entries[at].id) : -1;
    }

    // The first key stays: a later child with the same key is not indexed.
    void add(Probe key, quintptr id)
    {
        bool found = false;
        const size_t at = lowerBound(key, &found);
        if (!found)
            entries.insert(entries.begin() + qsizetype(at), Entry{Key(key), id});
    }

    void remove(const Probe *key, quintptr id)
    {
        if (key) {
            bool found = false;
            const size_t at = lowerBound(*key, &found);
            if (found && entries[at].id == id) {
                entries.erase(entries.begin() + qsizetype(at));
                return;
            }
            if (found && id == 0)
                return;
        }
        // The child's key changed since it was indexed (or it has none now):
        // its entry must not outlive it all the same.
        if (id == 0)
            return;
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [id](const Entry &e) { return e.id == id; });
        if (it != entries.end())
            entries.erase(it);
    }

    // Builds the index from children keys in list order in one pass.
    void rebuild(std::vector<Entry> keys)
    {
        const auto compare = [](const Entry &a, const Entry &b) {
            return compareProbes(probeOf(a.key), probeOf(b.key));
        };
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const Entry &a, const Entry &b) { return compare(a, b) < 0; });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [&](const Entry &a, const Entry &b) { return compare(a, b) == 0; }),
                   keys.end());
        keys.shrink_to_fit();
        entries = std::move(keys);
    }
};

// The whole number a key text names: an optional minus and digits.
std::optional<qint64> numberOfKey(QByteArrayView key)
{
    qsizetype at = key.startsWith('-') ? 1 : 0;
    if (at == key.size())
        return std::nullopt;
    quint64 magnitude = 0;
    for (; at < key.size(); ++at) {
        const char c = key.at(at);
        if (c < '0' || c > '9' || magnitude > (quint64(LLONG_MAX) - quint64(c - '0')) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + quint64(c - '0');
    }
    return key.startsWith('-') ? -qint64(magnitude) : qint64(magnitude);
}

} // namespace

// The index of a module: its children's keys, as texts or as numbers
// (NumberedIndex), each with the id stored under it.
class TUltraLinkModule::TKeyIndex
{
public:
    TSortedKeys<TTextKey, QByteArrayView> texts;
    TSortedKeys<qint64, qint64> numbers;
    // What TextIndex() hands out, made anew on each call.
    mutable std::unique_ptr<TUltraLinkTextIndex> view;

    bool empty() const { return texts.entries.empty() && numbers.entries.empty(); }
    void clear()
    {
        texts.entries.clear();
        numbers.entries.clear();
    }
};

TUltraLinkObject::TRare::~TRare()
{
    TEvents::release(events);
}

TUltraLinkModule::TUltraLinkModule(TUltraComponent *owner) : TUltraLinkObject(owner)
{
}

QString TUltraLinkModule::Flag() const
{
    return rare() ? rare()->flag : QString();
}

void TUltraLinkModule::SetFlag(const QString &text)
{
    madeRare().flag = text;
}

QString TUltraLinkModule::Description() const
{
    return rare() ? rare()->description : QString();
}

void TUltraLinkModule::SetDescription(const QString &text)
{
    madeRare().description = text;
}

quint32 TUltraLinkModule::Version() const
{
    return rare() ? rare()->version : 0;
}

void TUltraLinkModule::SetVersion(quint32 version)
{
    if (version != 0 || rare())
        madeRare().version = version;
}

TUltraLinkModule::~TUltraLinkModule()
{
    // Children go before the index they are listed in.
    SetIndexDisabled(true);
    FreeChildren();
}

TUltraLinkModule::TKeyIndex *TUltraLinkModule::keyIndex() const
{
    return rare() ? rare()->index.get() : nullptr;
}

bool TUltraLinkModule::IndexDisabled() const
{
    return !keyIndex();
}

void TUltraLinkModule::SetIndexDisabled(bool value)
{
    if (value == IndexDisabled())
        return;
    madeRare().index = value ? nullptr : std::make_unique<TKeyIndex>();
}

void TUltraLinkModule::RebuildIndex()
{
    TKeyIndex *const index = keyIndex();
    if (!index)
        return;
    if (NumberedIndex()) {
        std::vector<decltype(index->numbers)::Entry> keys;
        keys.reserve(size_t(Count()));
        for (int i = 0; i < Count(); ++i) {
            quintptr id = 0;
            qint64 number = 0;
            if (GetIndexNumber(Items(i), id, number))
                keys.push_back({number, id});
        }
        index->texts.entries.clear();
        index->numbers.rebuild(std::move(keys));
        return;
    }
    std::vector<decltype(index->texts)::Entry> keys;
    keys.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) {
        quintptr id = 0;
        QByteArray key;
        if (GetIndexKeyBytes(Items(i), id, key))
            keys.push_back({TTextKey(key), id});
    }
    index->numbers.entries.clear();
    index->texts.rebuild(std::move(keys));
}

qintptr TUltraLinkModule::FindByIndexText(const QString &text) const
{
    if (IndexDisabled())
        return -1;
    return FindByIndexKey(platform::toAnsi(text));
}

qintptr TUltraLinkModule::FindByIndexKey(QByteArrayView ansiKey) const
{
    const TKeyIndex *const index = keyIndex();
    if (!index)
        return -1;
    if (!NumberedIndex())
        return index->texts.find(ansiKey);
    // Only the one text of a number finds it.
    const std::optional<qint64> number = numberOfKey(ansiKey);
    if (!number || TUltraLinkTextIndexItem::CompareKeys(IndexNumberText(*number), ansiKey) != 0)
        return -1;
    return index->numbers.find(*number);
}

qintptr TUltraLinkModule::FindByIndexNumber(qint64 number) const
{
    const TKeyIndex *const index = keyIndex();
    if (!index)
        return -1;
    return NumberedIndex() ? index->numbers.find(number) : index->texts.find(IndexNumberText(number));
}

const TUltraLinkTextIndex &TUltraLinkModule::TextIndex() const
{
    const TKeyIndex *const index = keyIndex();
    if (!index) {
        static const TUltraLinkTextIndex none;
        return none;
    }
    auto view = std::make_unique<TUltraLinkTextIndex>();
    for (const auto &entry : index->texts.entries)
        view->AddText(entry.id, platform::fromAnsi(entry.key.View()));
    for (const auto &entry : index->numbers.entries)
        view->AddText(entry.id, platform::fromAnsi(IndexNumberText(entry.key)));
    index->view = std::move(view);
    return *index->view;
}

int TUltraLinkModule::Compare(const TUltraLinkObject *) const
{
    return NotComparable;
}

void TUltraLinkModule::GetIndexKey(const TUltraLinkObject *, quintptr &id, QString &text) const
{
    id = 0;
    text = QStringLiteral("UltraLinkModuleTextIndex");
}

bool TUltraLinkModule::GetIndexKeyBytes(const TUltraLinkObject *child, quintptr &id, QByteArray &key) const
{
    if (NumberedIndex()) {
        qint64 number = 0;
        if (!GetIndexNumber(child, id, number))
            return false;
        key = IndexNumberText(number);
        return true;
    }
    QString text;
    GetIndexKey(child, id, text);
    if (text.isNull())
        return false;
    key = platform::toAnsi(text);
    return true;
}

bool TUltraLinkModule::GetIndexNumber(const TUltraLinkObject *, quintptr &id, qint64 &number) const
{
    id = 0;
    number = 0;
    return false;
}

QByteArray TUltraLinkModule::IndexNumberText(qint64 number) const
{
    return QByteArray::number(number);
}

void TUltraLinkModule::indexChild(const TUltraLinkObject *child)
{
    TKeyIndex *const index = keyIndex();
    if (!index)
        return;
    quintptr id = 0;
    if (NumberedIndex()) {
        qint64 number = 0;
        if (GetIndexNumber(child, id, number))
            index->numbers.add(number, id);
        return;
    }
    QByteArray key;
    if (GetIndexKeyBytes(child, id, key))
        index->texts.add(key, id);
}

void TUltraLinkModule::unindexChild(const TUltraLinkObject *child)
{
    TKeyIndex *const index = keyIndex();
    if (!index || index->empty())
        return;
    quintptr id = 0;
    if (NumberedIndex()) {
        qint64 number = 0;
        const bool hasKey = GetIndexNumber(child, id, number);
        index->numbers.remove(hasKey ? &number : nullptr, id);
        return;
    }
    QByteArray key;
    const bool hasKey = GetIndexKeyBytes(child, id, key);
    const QByteArrayView view(key);
    index->texts.remove(hasKey ? &view : nullptr, id);
}

void TUltraLinkModule::DoInsert(int, TUltraLinkObject *item)
{
    indexChild(item);
}

void TUltraLinkModule::DoAdd(TUltraLinkObject *item)
{
    indexChild(item);
}

void TUltraLinkModule::DoRemove(TUltraLinkObject *item)
{
    // Freeing all children empties the index afterwards in one step.
    if (!FreeingChildren())
        unindexChild(item);
}

void TUltraLinkModule::SetItem(int index, const TUltraLinkObject *value)
{
    TUltraLinkObject *child = Items(index);
    if (child && value)
        unindexChild(child);
    TUltraLinkObject::SetItem(index, value);
    if (child && value)
        indexChild(child);
}

void TUltraLinkModule::Clear()
{
    TUltraLinkObject::Clear();
    if (TKeyIndex *const index = keyIndex())
        index->clear();
}

void TUltraLinkModule::LoadFromStream(TUltraStream &stream)
{
    TUltraLinkObject::LoadFromStream(stream);
    if (stream.ReadInteger() == 1)
        SetIndexDisabled((stream.ReadInteger() & 0xFF) != 0);
    // Once for all the loaded children, not child by child.
    RebuildIndex();
}

void TUltraLinkModule::SaveToStream(TUltraStream &stream) const
{
    TUltraLinkObject::SaveToStream(stream);
    stream.WriteInteger(1);
    stream.WriteInteger(IndexDisabled() ? 1 : 0);
}

// ---------------------------------------------------------------- item object

TUltraItemObject::TUltraItemObject(TUltraComponent *owner) : TUltraLinkModule(owner)
{
    SetSorted(false);
}

TUltraItemObject::~TUltraItemObject()
{
    // The owned object goes before the children.
    SetOwnedObject(nullptr);
}

TUltraComponent *TUltraItemObject::OwnedObject() const
{
    return rare() ? rare()->owned.get() : nullptr;
}

void TUltraItemObject::SetOwnedObject(std::unique_ptr<TUltraComponent> object)
{
    if (object || rare())
        madeRare().owned = std::move(object);
}

int TUltraItemObject::Compare(const TUltraLinkObject *) const
{
    return NotComparable;
}

// ---------------------------------------------------------------- registry

struct TUltraClassManager::Entry {
    QByteArray name;
    TUltraClassFactory factory;
};

struct TUltraClassManager::Data {
    mutable std::mutex lock;
    std::map<QByteArray, Entry> classes; // keyed by the upper-cased name
    std::atomic<quint64> generation{1};  // moves on with every change
};

namespace {

// The last names a thread looked up, latest first: the children of a list
// mostly share one class, and lists of lists take turns between a few, so
// loading asks the registry once per class.
struct TLastClassLookups {
    struct Entry {
        QString name;
        TUltraClassFactory factory = nullptr;
    };
    quint64 generation = 0;
    std::array<Entry, 4> entries;
    int used = 0;
};

thread_local TLastClassLookups lastClassLookups;

} // namespace

TUltraClassManager::Data &TUltraClassManager::data() const
{
    static Data d;
    return d;
}

TUltraClassManager &TUltraClassManager::Instance()
{
    static TUltraClassManager manager;
    return manager;
}

bool TUltraClassManager::RegisterClass(const char *className, TUltraClassFactory factory)
{
    if (!className || !*className || !factory)
        return false;
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    const bool added = d.classes.emplace(platform::upperAscii(className), Entry{className, factory}).second;
    if (added)
        ++d.generation;
    return added;
}

void TUltraClassManager::UnregisterClass(const char *className)
{
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    d.classes.erase(platform::upperAscii(className));
    ++d.generation;
}

TUltraClassFactory TUltraClassManager::FindClass(QStringView className) const
{
    Data &d = data();
    TLastClassLookups &last = lastClassLookups;
    const quint64 generation = d.generation.load();
    if (last.generation != generation) {
        last.used = 0;
        last.generation = generation;
    }
    auto &entries = last.entries;
    for (int i = 0; i < last.used; ++i)
        if (entries[size_t(i)].name == className) {
            std::rotate(entries.begin(), entries.begin() + i, entries.begin() + i + 1);
            return entries[0].factory;
        }
    TUltraClassFactory factory;
    {
        const QByteArray key = platform::upperAscii(platform::toAnsi(className));
        std::lock_guard<std::mutex> guard(d.lock);
        const auto it = d.classes.find(key);
        factory = it == d.classes.end() ? nullptr : it->second.factory;
    }
    // The oldest name makes room.
    last.used = std::min<int>(last.used + 1, int(entries.size()));
    std::rotate(entries.begin(), entries.begin() + last.used - 1, entries.begin() + last.used);
    entries[0] = {className.toString(), factory};
    return factory;
}

int TUltraClassManager::ClassCount() const
{
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    return static_cast<int>(d.classes.size());
}

bool RegisterUltraClass(const char *className, TUltraClassFactory factory)
{
    return TUltraClassManager::Instance().RegisterClass(className, factory);
}

TUltraClassFactory FindUltraClass(QStringView className)
{
    return TUltraClassManager::Instance().FindClass(className);
}

ULTRA_REGISTER_CLASS(TUltraLinkObject)
ULTRA_REGISTER_CLASS(TUltraLinkTextIndexItem)
ULTRA_REGISTER_CLASS(TUltraLinkModule)
ULTRA_REGISTER_CLASS(TUltraItemObject)
