#include "foundation/UltraObjects.h"

#include "foundation/UltraStream.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// One file of the object model is loaded at a time in a process.
std::recursive_mutex &loadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

QByteArray upperAscii(QByteArray bytes)
{
    for (char &c : bytes)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- component

TUltraComponent::TUltraComponent(TUltraComponent *owner)
{
    SetOwner(owner);
}

TUltraComponent::~TUltraComponent()
{
    // Free what we own, last first; each leaves our list as it goes.
    while (!FComponents.empty())
        delete FComponents.back();
    SetOwner(nullptr);
}

void TUltraComponent::SetOwner(TUltraComponent *newOwner)
{
    if (newOwner == FOwner)
        return;
    if (FOwner) {
        auto &list = FOwner->FComponents;
        // Children usually leave last first: search from the back.
        const auto it = std::find(list.rbegin(), list.rend(), this);
        if (it != list.rend())
            list.erase(std::next(it).base());
    }
    FOwner = newOwner;
    if (FOwner)
        FOwner->FComponents.push_back(this);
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

TUltraLinkObject::~TUltraLinkObject()
{
    FreeChildren();
}

TUltraLinkObject *TUltraLinkObject::Items(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(index)];
}

void TUltraLinkObject::InheritEvents(TUltraLinkObject *item) const
{
    item->OnAdd = OnAdd;
    item->OnDelete = OnDelete;
    item->OnChange = OnChange;
    item->OnClear = OnClear;
}

void TUltraLinkObject::Adopt(TUltraLinkObject *item)
{
    // A child belongs to its container, whoever created it.
    item->SetOwner(this);
    item->FParent = this;
}

int TUltraLinkObject::Add(TUltraLinkObject *item)
{
    if (!item)
        return -1;
    if (OnAdd)
        OnAdd(this, item);

    int index;
    if (!FSorted) {
        item->ID = ++LastID;
        Adopt(item);
        FItems.push_back(item);
        index = Count() - 1;
        DoAdd(item);
    } else {
        // An equal child keeps its place; otherwise the item goes before the
        // first child it orders before (or has no order with).
        int position = -1;
        int found = FindIndex(item);
        if (found == NotComparable) {
            found = -1;
            for (int i = 0; i < Count(); ++i) {
                const int c = item->Compare(FItems[size_t(i)]);
                if (c == 0) {
                    found = i;
                    break;
                }
                if (position < 0 && (c < 0 || c == NotComparable))
                    position = i;
            }
            if (position < 0)
                position = Count();
        } else if (found < 0) {
            position = -found;
        }
        if (found >= 0) {
            if (ChildrenInheritEvents)
                InheritEvents(item);
            return found;
        }
        item->ID = ++LastID;
        Adopt(item);
        if (position >= Count()) {
            FItems.push_back(item);
            index = Count() - 1;
            DoAdd(item);
        } else {
            FItems.insert(FItems.begin() + position, item);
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
        FItems.push_back(item);
        index = Count() - 1;
    } else {
        FItems.insert(FItems.begin() + index, item);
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
    TUltraLinkObject *child = FItems[size_t(index)];
    DoRemove(child);
    FItems.erase(FItems.begin() + index);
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
    if (OnChange)
        OnChange(this, index, value);
    if (index >= 0 && index < Count() && value)
        FItems[size_t(index)]->Assign(*value);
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
    if (!item || FItems.empty())
        return NotComparable;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = item->Compare(FItems[size_t(mid)]);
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
        if (item->Compare(FItems[size_t(i)]) == 0)
            return i;
    return -1;
}

int TUltraLinkObject::IndexOf(const TUltraLinkObject *object) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), object);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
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
            TUltraLinkObject *pivot = FItems[size_t((left + right) / 2)];
            while (i <= j) {
                while (i <= right && FItems[size_t(i)] != pivot) {
                    const int c = FItems[size_t(i)]->Compare(pivot);
                    if (c == NotComparable || c >= 0)
                        break;
                    ++i;
                }
                while (j >= left && FItems[size_t(j)] != pivot) {
                    const int c = FItems[size_t(j)]->Compare(pivot);
                    if (c == NotComparable || c <= 0)
                        break;
                    --j;
                }
                if (i <= j) {
                    std::swap(FItems[size_t(i)], FItems[size_t(j)]);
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
        FItems[size_t(index)] = object;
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
    std::rotate(FItems.begin(), FItems.begin() + index, FItems.begin() + index + 1);
    return true;
}

bool TUltraLinkObject::MoveToLast(int index)
{
    if (index < 0 || index >= Count() - 1)
        return false;
    std::rotate(FItems.begin() + index, FItems.begin() + index + 1, FItems.end());
    return true;
}

void TUltraLinkObject::FreeChildren()
{
    while (!FItems.empty()) {
        TUltraLinkObject *child = FItems.back();
        DoRemove(child);
        FItems.pop_back();
        delete child;
    }
}

void TUltraLinkObject::Clear()
{
    if (!OnClear && OnDelete)
        for (int i = Count() - 1; i >= 0; --i)
            OnDelete(this, i);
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
        FItems.push_back(child);
    }
    stream.LeaveNesting();
}

void TUltraLinkObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteInteger(ID);
    stream.WriteInteger(LastID);
    stream.WriteInteger(Count());
    for (const TUltraLinkObject *child : FItems) {
        stream.WriteString(QString::fromLatin1(child->ClassName()));
        child->SaveToStream(stream);
    }
}

bool TUltraLinkObject::LoadFromFile(const QString &fileName)
{
    std::lock_guard<std::recursive_mutex> guard(loadLock());
    return TUltraComponent::LoadFromFile(fileName);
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
    if (OnDelete)
        OnDelete(this, index);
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

int TUltraLinkTextIndexItem::CompareKeys(const QByteArray &a, const QByteArray &b)
{
    const QByteArray ua = upperAscii(a);
    const QByteArray ub = upperAscii(b);
    const int c = std::memcmp(ua.constData(), ub.constData(), size_t(std::min(ua.size(), ub.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return ua.size() == ub.size() ? 0 : (ua.size() < ub.size() ? -1 : 1);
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

TUltraLinkModule::TUltraLinkModule(TUltraComponent *owner)
    : TUltraLinkObject(owner), FIndex(std::make_unique<TUltraLinkTextIndex>())
{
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
        FIndex->Clear();
}

qintptr TUltraLinkModule::FindByIndexText(const QString &text) const
{
    if (FIndexDisabled)
        return -1;
    const int index = FIndex->FindText(text);
    return index < 0 ? -1 : static_cast<qintptr>(FIndex->GetTextItem(index)->Id);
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

void TUltraLinkModule::DoInsert(int index, TUltraLinkObject *item)
{
    if (FIndexDisabled)
        return;
    quintptr id = 0;
    QString text;
    GetIndexKey(item, id, text);
    FIndex->InsertText(index, id, text);
}

void TUltraLinkModule::DoAdd(TUltraLinkObject *item)
{
    if (FIndexDisabled)
        return;
    quintptr id = 0;
    QString text;
    GetIndexKey(item, id, text);
    FIndex->AddText(id, text);
}

void TUltraLinkModule::DoRemove(TUltraLinkObject *item)
{
    if (FIndexDisabled)
        return;
    quintptr id = 0;
    QString text;
    GetIndexKey(item, id, text);
    FIndex->Delete(FIndex->FindText(text));
}

void TUltraLinkModule::Clear()
{
    TUltraLinkObject::Clear();
    FIndex->Clear();
}

void TUltraLinkModule::LoadFromStream(TUltraStream &stream)
{
    TUltraLinkObject::LoadFromStream(stream);
    if (stream.ReadInteger() != 1)
        return;
    FIndex->Clear();
    FIndexDisabled = (stream.ReadInteger() & 0xFF) != 0;
    if (!FIndexDisabled)
        for (int i = 0; i < Count(); ++i)
            DoAdd(Items(i));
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
};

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
    return d.classes.emplace(upperAscii(QByteArray(className)), Entry{className, factory}).second;
}

void TUltraClassManager::UnregisterClass(const char *className)
{
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    d.classes.erase(upperAscii(QByteArray(className)));
}

TUltraClassFactory TUltraClassManager::FindClass(QStringView className) const
{
    const QByteArray key = upperAscii(platform::toAnsi(className));
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    const auto it = d.classes.find(key);
    return it == d.classes.end() ? nullptr : it->second.factory;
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
