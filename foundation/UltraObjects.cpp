#include "foundation/UltraObjects.h"

#include "foundation/UltraStream.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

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

TUltraLinkObject::~TUltraLinkObject()
{
    FreeChildren();
    TEvents::release(FEvents);
}

namespace {

template <typename Event> const Event &noEvent()
{
    static const Event none;
    return none;
}

} // namespace

const TUltraLinkObject::TAddEvent &TUltraLinkObject::OnAdd() const
{
    return FEvents ? FEvents->onAdd : noEvent<TAddEvent>();
}

const TUltraLinkObject::TDeleteEvent &TUltraLinkObject::OnDelete() const
{
    return FEvents ? FEvents->onDelete : noEvent<TDeleteEvent>();
}

const TUltraLinkObject::TChangeEvent &TUltraLinkObject::OnChange() const
{
    return FEvents ? FEvents->onChange : noEvent<TChangeEvent>();
}

const TUltraLinkObject::TClearEvent &TUltraLinkObject::OnClear() const
{
    return FEvents ? FEvents->onClear : noEvent<TClearEvent>();
}

TUltraLinkObject::TEvents &TUltraLinkObject::ownEvents()
{
    if (!FEvents) {
        FEvents = new TEvents;
    } else if (FEvents->refs.load() > 1) {
        // Shared with the list it was inherited from: binding here must
        // not change the others.
        auto *copy = new TEvents;
        copy->onAdd = FEvents->onAdd;
        copy->onDelete = FEvents->onDelete;
        copy->onChange = FEvents->onChange;
        copy->onClear = FEvents->onClear;
        TEvents::release(FEvents);
        FEvents = copy;
    }
    return *FEvents;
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
    if (item->FEvents == FEvents)
        return;
    TEvents::release(item->FEvents);
    if (FEvents)
        ++FEvents->refs;
    item->FEvents = FEvents;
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
    for (qint32 i = 0; i < count && !stream.Failed(); ++i) {
        const QString className = stream.ReadString();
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
    Data = other->Data;
    DataTag = other->DataTag;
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

// The text index of a module: (ANSI key, id) pairs kept in key order, ASCII
// case ignored, each key once.
class TUltraLinkModule::TKeyIndex
{
public:
    // A key of up to 12 bytes (every id of the library) is kept in place;
    // a longer one on the heap.
    class TKey
    {
    public:
        explicit TKey(QByteArrayView bytes) : FSize(quint32(bytes.size()))
        {
            char *to = FSize <= sizeof FInline ? FInline : (FHeap = new char[FSize]);
            if (FSize > 0)
                std::memcpy(to, bytes.data(), FSize);
        }
        TKey(TKey &&other) noexcept : FSize(other.FSize)
        {
            std::memcpy(FInline, other.FInline, sizeof FInline);
            other.FSize = 0;
        }
        TKey &operator=(TKey &&other) noexcept
        {
            if (this != &other) {
                release();
                FSize = other.FSize;
                std::memcpy(FInline, other.FInline, sizeof FInline);
                other.FSize = 0;
            }
            return *this;
        }
        ~TKey() { release(); }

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

    struct Entry {
        TKey key;
        quintptr id;
    };

    std::vector<Entry> entries;
    // What TextIndex() hands out, made anew on each call.
    mutable std::unique_ptr<TUltraLinkTextIndex> view;

    size_t lowerBound(QByteArrayView key, bool *found) const
    {
        size_t low = 0;
        size_t high = entries.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            const int c = TUltraLinkTextIndexItem::CompareKeys(entries[mid].key.View(), key);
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

    // The first key stays: a later child with the same key is not indexed.
    void add(QByteArrayView key, quintptr id)
    {
        bool found = false;
        const size_t at = lowerBound(key, &found);
        if (!found)
            entries.insert(entries.begin() + qsizetype(at), Entry{TKey(key), id});
    }

    void remove(const QByteArray *key, quintptr id)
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
            return TUltraLinkTextIndexItem::CompareKeys(a.key.View(), b.key.View());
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

struct TUltraLinkModule::THeaderTexts {
    QString flag;
    QString description;
};

namespace {

template <typename Block> Block &madeBlock(std::unique_ptr<Block> &block)
{
    if (!block)
        block = std::make_unique<Block>();
    return *block;
}

} // namespace

TUltraLinkModule::TUltraLinkModule(TUltraComponent *owner) : TUltraLinkObject(owner)
{
}

QString TUltraLinkModule::Flag() const
{
    return FHeaderTexts ? FHeaderTexts->flag : QString();
}

void TUltraLinkModule::SetFlag(const QString &text)
{
    madeBlock(FHeaderTexts).flag = text;
}

QString TUltraLinkModule::Description() const
{
    return FHeaderTexts ? FHeaderTexts->description : QString();
}

void TUltraLinkModule::SetDescription(const QString &text)
{
    madeBlock(FHeaderTexts).description = text;
}

TUltraLinkModule::~TUltraLinkModule()
{
    // Children go before the index they are listed in.
    FIndexDisabled = true;
    FreeChildren();
}

void TUltraLinkModule::SetIndexDisabled(bool value)
{
    FIndexDisabled = value;
    if (value)
        FIndex.reset();
    else if (!FIndex)
        FIndex = std::make_unique<TKeyIndex>();
}

void TUltraLinkModule::RebuildIndex()
{
    if (FIndexDisabled)
        return;
    std::vector<TKeyIndex::Entry> keys;
    keys.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) {
        quintptr id = 0;
        QByteArray key;
        if (GetIndexKeyBytes(Items(i), id, key))
            keys.push_back({TKeyIndex::TKey(key), id});
    }
    FIndex->rebuild(std::move(keys));
}

qintptr TUltraLinkModule::FindByIndexText(const QString &text) const
{
    if (FIndexDisabled)
        return -1;
    return FindByIndexKey(platform::toAnsi(text));
}

qintptr TUltraLinkModule::FindByIndexKey(QByteArrayView ansiKey) const
{
    if (FIndexDisabled)
        return -1;
    bool found = false;
    const size_t at = FIndex->lowerBound(ansiKey, &found);
    return found ? static_cast<qintptr>(FIndex->entries[at].id) : -1;
}

const TUltraLinkTextIndex &TUltraLinkModule::TextIndex() const
{
    if (FIndexDisabled) {
        static const TUltraLinkTextIndex none;
        return none;
    }
    auto view = std::make_unique<TUltraLinkTextIndex>();
    for (const TKeyIndex::Entry &entry : FIndex->entries)
        view->AddText(entry.id, platform::fromAnsi(entry.key.View()));
    FIndex->view = std::move(view);
    return *FIndex->view;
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
    QString text;
    GetIndexKey(child, id, text);
    if (text.isNull())
        return false;
    key = platform::toAnsi(text);
    return true;
}

void TUltraLinkModule::indexChild(const TUltraLinkObject *child)
{
    if (FIndexDisabled)
        return;
    quintptr id = 0;
    QByteArray key;
    if (GetIndexKeyBytes(child, id, key))
        FIndex->add(key, id);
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
    if (FIndexDisabled || FreeingChildren() || FIndex->entries.empty())
        return;
    quintptr id = 0;
    QByteArray key;
    const bool hasKey = GetIndexKeyBytes(item, id, key);
    FIndex->remove(hasKey ? &key : nullptr, id);
}

void TUltraLinkModule::Clear()
{
    TUltraLinkObject::Clear();
    if (FIndex)
        FIndex->entries.clear();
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
    stream.WriteInteger(FIndexDisabled ? 1 : 0);
}

// ---------------------------------------------------------------- item object

TUltraItemObject::TUltraItemObject(TUltraComponent *owner) : TUltraLinkModule(owner)
{
    SetSorted(false);
}

TUltraItemObject::~TUltraItemObject() = default;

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

// The last name a thread looked up: the children of a list mostly share
// one class, so loading a list asks the registry once.
struct TLastClassLookup {
    quint64 generation = 0;
    QString name;
    TUltraClassFactory factory = nullptr;
};

thread_local TLastClassLookup lastClassLookup;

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
    TLastClassLookup &last = lastClassLookup;
    if (last.generation == d.generation.load() && last.name == className)
        return last.factory;
    const QByteArray key = platform::upperAscii(platform::toAnsi(className));
    std::lock_guard<std::mutex> guard(d.lock);
    const auto it = d.classes.find(key);
    last.factory = it == d.classes.end() ? nullptr : it->second.factory;
    last.name = className.toString();
    last.generation = d.generation.load();
    return last.factory;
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
