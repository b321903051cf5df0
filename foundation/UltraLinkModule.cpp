// Modules: link objects whose children are found by a key index of texts or
// numbers, the text index they hand out, and item objects.
#include "foundation/UltraObjects.h"

#include "foundation/UltraLinkRare.h"
#include "foundation/UltraStream.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>
#include <optional>

// ---------------------------------------------------------------- text index

int TUltraLinkIndexObject::Compare(const TUltraLinkObject *) const
{
    return NotComparable;
}

// Text and key are set together, so the key always matches the text; comparing and searching read
// only the key.
void TUltraLinkTextIndexItem::SetText(const QString &text)
{
    FText = text;
    FKey = platform::toAnsi(text);
}

// Reduced to -1, 0 or 1, so callers that also test for NotComparable see a direction and no byte
// difference. Keys that differ only in ASCII case, such as "Abc" and "aBC", give 0.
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
    // The step through quint32 undoes the signed form in the stream: an id of 0x80000000 is
    // written as -2147483648 and comes back as 2147483648, without sign bits in the upper half of
    // a 64-bit id.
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

// Add returns the index of the child that now stands for the text. If that is an older child, the
// new entry was not taken in; deleting it also takes it off the owned list it joined on
// construction.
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
    // In a sorted list Insert hands the entry to Add, so index is ignored and an equal key keeps
    // the entry out. Insert returns nothing, hence the search by pointer afterwards.
    Insert(index, entry);
    if (IndexOf(entry) < 0)
        delete entry;
}

// Binary search, which needs the children in ascending key order. With keys "a", "c", "e" a search
// for "d" looks at index 1, then 2, after which high is 1 and low 2, and -1 comes back.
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

// The cast is unchecked, so the children have to be text index items. An index out of range gives
// null.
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
    // Copies the bytes, so the key does not depend on the caller's buffer. The size alone tells
    // where they lie: 12 bytes in place, 13 on the heap.
    explicit TTextKey(QByteArrayView bytes) : FSize(quint32(bytes.size()))
    {
        char *to = FSize <= sizeof FInline ? FInline : (FHeap = new char[FSize]);
        if (FSize > 0)
            std::memcpy(to, bytes.data(), FSize);
    }
    TTextKey(TTextKey &&other) noexcept : FSize(other.FSize)
    {
        // Copying the inline bytes moves either form, because the union keeps the heap pointer in
        // the same place. Setting the other size to 0 turns the source into an empty inline key,
        // whose destructor leaves the block alone.
        std::memcpy(FInline, other.FInline, sizeof FInline);
        other.FSize = 0;
    }
    TTextKey &operator=(TTextKey &&other) noexcept
    {
        // Moving a key onto itself must do nothing, or release() would drop the bytes about to be
        // copied.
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

    // Returns the place of an equal entry, or the place to insert the key, which may be the end.
    // With 10, 20, 30 the key 25 moves low to 2, then high to 2, and gives 2.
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
                // Unsigned, so the distance between far keys cannot overflow. With 5, 6, 7, 9 the
                // key 7 guesses place 2 and hits; the key 9 guesses 4, past the end, and goes on
                // to the binary search.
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

    // The entry under the present key is removed only if it carries this id, since it may belong
    // to another child with the same key. If the key does not lead to the entry, a scan by id
    // does. An id of 0 tells no child from another, so it is not scanned for.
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
        // The stable sort leaves equal keys in list order and unique keeps the first of each run,
        // the same rule as in add(). Keys 7, 3, 7 with ids 1, 2, 3 end as 3 and 7 with ids 2 and
        // 1.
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
        // Tested before multiplying, so magnitude stays within LLONG_MAX. 9223372036854775808 is
        // refused at its last digit, because 922337203685477580 is greater than (LLONG_MAX - 8) /
        // 10.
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
    // RebuildIndex() fills one of the two lists, as NumberedIndex() decides, and empties the
    // other.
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

TUltraLinkObject::TRare &TUltraLinkObject::madeRare()
{
    if (!FRare)
        FRare = std::make_unique<TRare>();
    return *FRare;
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
    // Done here and not left to the base destructor, so that DoRemove still reaches this class
    // while the children go.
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

// Turning the index on makes an empty one; children already listed are found only after
// RebuildIndex(). Turning it off also destroys the view last handed out by TextIndex().
void TUltraLinkModule::SetIndexDisabled(bool value)
{
    if (value == IndexDisabled())
        return;
    madeRare().index = value ? nullptr : std::make_unique<TKeyIndex>();
}

// Collects the keys in list order for a single sort, in place of an ordered insert per child.
// Children without a key are left out. The unused list is emptied, so nothing stale stays if
// NumberedIndex() answers differently than before.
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
    // With the plain number text, "007" parses as 7, which is written back as "7"; the two differ,
    // so nothing is found.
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

// Copies the index entries into a new view, so later changes to the module do not show in it. The
// reference holds until the next call or until the index is disabled, as both destroy the view.
// Without an index a shared empty one is returned.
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

// Here each child gets id 0 and the same text, so only the first can be indexed; useful keys need
// a version that reads the child.
void TUltraLinkModule::GetIndexKey(const TUltraLinkObject *, quintptr &id, QString &text) const
{
    id = 0;
    text = QStringLiteral("UltraLinkModuleTextIndex");
}

// A null text means that the child has no key; a text that is empty but not null is still a key.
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

// The key is taken from the child at this moment, so whatever it is made of has to be set before
// the child enters the list.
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
        // The key is worked out anew and may differ from the one the child was indexed under. The
        // id is passed even without a key, so that remove() can search by it.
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

// The entry is removed while the child still has its old key and added again after Assign has
// changed it. The pointer is kept because the base method may sort, after which index can name
// another child.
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

// The base method lists the loaded children without calling DoAdd, and entries of the former
// children may still be there; the rebuild settles both. The switch is read before it, as it
// decides whether there is an index to build.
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
    // Compare() gives NotComparable for item objects, and a sorted Add would put such a child
    // before the others like it. Unsorted, children stay in the order they were added.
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
    // Passing null to an object that has no rare block must not create one.
    if (object || rare())
        madeRare().owned = std::move(object);
}

int TUltraItemObject::Compare(const TUltraLinkObject *) const
{
    return NotComparable;
}
