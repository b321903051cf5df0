#pragma once

#include "foundation/UltraChildList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class TUltraStream;
class TUltraLinkObject;
class TUltraLinkTextIndex;

// An event slot that costs one null pointer while nothing is bound: the
// function lives in a shared block made when a handler is assigned, and
// copies (children inheriting their parent's events) share it.
template <typename Signature> class TUltraEvent;

template <typename R, typename... Args> class TUltraEvent<R(Args...)>
{
public:
    using Function = std::function<R(Args...)>;

    TUltraEvent() = default;
    TUltraEvent(std::nullptr_t) {}
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TUltraEvent> &&
                 std::is_constructible_v<Function, F>)
    TUltraEvent(F &&function)
    {
        bind(Function(std::forward<F>(function)));
    }
    TUltraEvent(const TUltraEvent &other) : FBlock(other.FBlock)
    {
        if (FBlock)
            ++FBlock->refs;
    }
    TUltraEvent(TUltraEvent &&other) noexcept : FBlock(std::exchange(other.FBlock, nullptr)) {}
    ~TUltraEvent() { release(); }

    TUltraEvent &operator=(TUltraEvent other) noexcept
    {
        std::swap(FBlock, other.FBlock);
        return *this;
    }

    explicit operator bool() const { return FBlock != nullptr; }
    R operator()(Args... args) const { return FBlock->function(std::forward<Args>(args)...); }

private:
    struct Block {
        std::atomic<int> refs{1};
        Function function;
    };

    void bind(Function function)
    {
        if (function)
            FBlock = new Block{{1}, std::move(function)};
    }
    void release()
    {
        if (FBlock && --FBlock->refs == 0)
            delete FBlock;
        FBlock = nullptr;
    }

    Block *FBlock = nullptr;
};

// Declares the class name under which a persistent class is written to
// streams and found in the class registry.
#define ULTRA_CLASS(ClassName_)                                                          \
public:                                                                                  \
    static const char *StaticClassName() { return #ClassName_; }                         \
    const char *ClassName() const override { return #ClassName_; }                       \
                                                                                         \
private:

// Registers a class when the program starts, before any file is read. Put it
// in the class's .cpp file.
#define ULTRA_REGISTER_CLASS(ClassName_)                                                 \
    namespace {                                                                          \
    const bool ultraRegistered##ClassName_ = (RegisterUltraClass<ClassName_>(), true);  \
    }

// How reading a file of objects went.
enum TUltraLoadResult {
    ulrMissing, // no such file: the object is as it was
    ulrLoaded,  // the record was read whole
    ulrDamaged, // unreadable, cut short, not followable or followed by other bytes
};

// Base of every non-visual component. An owner frees the components it owns
// when it is destroyed; a component freed earlier leaves its owner's list.
class TUltraComponent
{
public:
    explicit TUltraComponent(TUltraComponent *owner = nullptr);
    virtual ~TUltraComponent();
    TUltraComponent(const TUltraComponent &) = delete;
    TUltraComponent &operator=(const TUltraComponent &) = delete;

    virtual const char *ClassName() const { return "TUltraComponent"; }

    TUltraComponent *Owner() const { return FOwner; }
    // Moves the component into newOwner's care (none for nullptr).
    void SetOwner(TUltraComponent *newOwner);

    virtual void Clear() {}
    virtual void LoadFromStream(TUltraStream &) {}
    virtual void SaveToStream(TUltraStream &) const {}
    // Loads a file that exists; false when it is missing or cannot be read
    // whole.
    virtual bool LoadFromFile(const QString &fileName);
    // Replaces the file atomically; false (old file kept) on any failure, and
    // for a name with no base name.
    virtual bool SaveToFile(const QString &fileName) const;
    // Copies what the two classes share; nothing in the base.
    virtual void Assign(const TUltraComponent &source);

    // Bits that base classes set in their constructors to say what an object
    // is, so that paths run for every item of a large list can test for the
    // class without dynamic_cast.
    quint8 KindBits() const { return FKindBits; }

protected:
    void AddKindBits(quint8 bits) { FKindBits |= bits; }
    // Room for count more owned components, for a reader that knows how
    // many it is about to make.
    void ReserveOwned(qsizetype count);

private:
    struct TOwnedList;

    TUltraComponent *FOwner = nullptr;
    // What this component owns, made with the first one; slots of the
    // components that left are emptied and compacted now and then, so that
    // leaving costs the same wherever a component stands.
    std::unique_ptr<TOwnedList> FComponents;
    qint32 FOwnerSlot = -1; // this component's slot in its owner's list
    quint8 FKindBits = 0;
};

// dynamic_cast for paths run for every item of a large list: most objects
// asked about are of exactly the class asked for, which comparing the type
// answers without walking the class tree.
template <typename T, typename S> T UltraCast(S *object)
{
    static_assert(std::is_pointer_v<T>);
    using Target = std::remove_pointer_t<T>;
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(std::remove_cv_t<Target>))
        return static_cast<T>(object);
    return dynamic_cast<T>(object);
}

// A component with an owned, ordered and optionally sorted list of children.
class TUltraLinkObject : public TUltraComponent
{
    ULTRA_CLASS(TUltraLinkObject)

public:
    // Compare's answer for objects that have no order between them.
    static constexpr int NotComparable = INT_MIN;

    using TAddEvent = TUltraEvent<void(TUltraLinkObject *sender, TUltraLinkObject *item)>;
    using TDeleteEvent = TUltraEvent<void(TUltraLinkObject *sender, int index)>;
    using TChangeEvent = TUltraEvent<void(TUltraLinkObject *sender, int index,
                                          const TUltraLinkObject *value)>;
    using TClearEvent = TUltraEvent<void(TUltraLinkObject *sender)>;

    explicit TUltraLinkObject(TUltraComponent *owner = nullptr);
    ~TUltraLinkObject() override;

    // Fired before an item is placed, before an item is deleted and before
    // SetItem copies a value. OnClear is carried to children, never fired.
    // An empty slot when none is bound.
    const TAddEvent &OnAdd() const;
    const TDeleteEvent &OnDelete() const;
    const TChangeEvent &OnChange() const;
    const TClearEvent &OnClear() const;
    void SetOnAdd(TAddEvent handler);
    void SetOnDelete(TDeleteEvent handler);
    void SetOnChange(TChangeEvent handler);
    void SetOnClear(TClearEvent handler);

    // The owner given at creation; for a child, the container that holds it.
    TUltraComponent *Parent() const { return FParent; }

    // A pointer and a number the object's user keeps with it; none and 0
    // unless set.
    void *Data() const;
    void SetData(void *data);
    qint32 DataTag() const;
    void SetDataTag(qint32 tag);

    int Count() const { return FItems ? static_cast<int>(FItems->size()) : 0; }
    TUltraLinkObject *Items(int index) const;
    template <typename T> T *ItemAs(int index) const { return UltraCast<T *>(Items(index)); }

    bool Sorted() const { return FSorted; }
    // Only sets the flag; present children are not re-sorted.
    void SetSorted(bool value) { FSorted = value; }

    // Places item (see the class comment of each container); returns its
    // index, or the index of an equal child in a sorted list (the item is
    // then not added and stays with its caller).
    virtual int Add(TUltraLinkObject *item);
    virtual void Insert(int index, TUltraLinkObject *item);
    virtual void Delete(int index);
    virtual void Extract(int index);
    virtual void SetItem(int index, const TUltraLinkObject *value);
    // Negative: this orders before item; 0: equal; positive: after;
    // NotComparable: no order.
    virtual int Compare(const TUltraLinkObject *item) const;
    virtual TUltraLinkObject *CreateItemByClassName(QStringView className);

    // Binary search of the sorted list: the index of an equal child, the
    // negated index of the position where item would go, or NotComparable.
    virtual int FindSorted(const TUltraLinkObject *item) const;
    int FindIndex(const TUltraLinkObject *item) const;
    int IndexOf(const TUltraLinkObject *object) const;
    void Sort();
    // Stores a reference at index with no events, no ID and no sorting.
    void PutItem(int index, TUltraLinkObject *object);
    void DeleteSelf();
    bool MoveToFirst(int index);
    bool MoveToLast(int index);

    void Clear() override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
    // The children from..to-1 as SaveToStream writes them, for a save that
    // takes them apart (TUltraStream::SetChildrenApart).
    void SaveChildrenToStream(TUltraStream &stream, int from, int to) const;
    // Holds the process-wide load lock: one file of objects at a time.
    bool LoadFromFile(const QString &fileName) override;
    // The same, telling whether the file held one whole record. A damaged
    // file leaves the object with what could be read.
    TUltraLoadResult LoadFromFileChecked(const QString &fileName);
    // The same from a stream opened for reading (ulrLoaded or ulrDamaged),
    // for a reader that sets the stream up itself.
    TUltraLoadResult LoadFromStreamChecked(TUltraStream &stream);
    void Assign(const TUltraComponent &source) override;

protected:
    virtual void DoInsert(int index, TUltraLinkObject *item);
    virtual void DoAdd(TUltraLinkObject *item);
    virtual void DoRemove(TUltraLinkObject *item);
    virtual void DoClear();
    virtual void DoDelete(int index);

    // Frees every child without events, as loading does.
    void FreeChildren();
    // True while FreeChildren runs: DoRemove hooks may then skip work that
    // the end of the whole removal makes moot.
    bool FreeingChildren() const { return FFreeing; }
    void InheritEvents(TUltraLinkObject *item) const;
    void Adopt(TUltraLinkObject *item);

    // What few objects have (events, user data, what modules and items add)
    // lives in one block, made when the first of it is set: every item of a
    // large list carries only the pointer.
    struct TRare;
    const TRare *rare() const { return FRare.get(); }
    TRare &madeRare();

private:
    // Takes the child at index out of the list, with the removal hooks.
    TUltraLinkObject *Detach(int index);
    // The sorted place of item: an equal child's index in *found, else the
    // insertion index; false when some child is not comparable with it.
    bool LocateSorted(const TUltraLinkObject *item, int *found, int *position) const;
    // The children's list, made with the first child: most objects have none.
    TUltraChildList &children();
    // The event slots, in the rare block when one is bound. Children that
    // inherit their list's events share its slots until one binds its own.
    struct TEvents;
    TEvents *events() const;
    // This object's own event block: made, or copied off a shared one.
    TEvents &ownEvents();

    // The fields, in an order that leaves no gaps (the flags fill the tail
    // of the component): every item of a large list carries them.
public:
    bool ChildrenInheritEvents = true;

private:
    bool FSorted = true;
    bool FFreeing = false;

public:
    qint32 ID = 0;
    qint32 LastID = 0;

private:
    TUltraComponent *FParent = nullptr;
    std::unique_ptr<TUltraChildList> FItems;
    std::unique_ptr<TRare> FRare;
};

// A link object that is never comparable; base of the text index.
class TUltraLinkIndexObject : public TUltraLinkObject
{
    ULTRA_CLASS(TUltraLinkIndexObject)

public:
    using TUltraLinkObject::TUltraLinkObject;
    int Compare(const TUltraLinkObject *item) const override;
};

// One (text, id) entry of a text index, ordered by text ignoring ASCII case.
class TUltraLinkTextIndexItem : public TUltraLinkObject
{
    ULTRA_CLASS(TUltraLinkTextIndexItem)

public:
    using TUltraLinkObject::TUltraLinkObject;

    QString Text() const { return FText; }
    void SetText(const QString &text);
    quintptr Id = 0;

    int Compare(const TUltraLinkObject *item) const override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    // ANSI bytes compared one by one, a..z taken as A..Z.
    static int CompareKeys(QByteArrayView a, QByteArrayView b);
    const QByteArray &Key() const { return FKey; }

private:
    QString FText;
    QByteArray FKey;
};

// Sorted index of (text, id) entries.
class TUltraLinkTextIndex : public TUltraLinkIndexObject
{
    ULTRA_CLASS(TUltraLinkTextIndex)

public:
    explicit TUltraLinkTextIndex(TUltraComponent *owner = nullptr);

    void AddText(quintptr id, const QString &text);
    void InsertText(int index, quintptr id, const QString &text);
    int FindText(const QString &text) const;
    TUltraLinkTextIndexItem *GetTextItem(int index) const;

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    QString FTag;
};

// A link object with a module header and an optional text index of its
// children. Subclasses set Flag, Version and Description in their
// constructors (InitModuleInfo); the module's record does not store them.
// The header and the index live in the rare block.
class TUltraLinkModule : public TUltraLinkObject
{
    ULTRA_CLASS(TUltraLinkModule)

public:
    explicit TUltraLinkModule(TUltraComponent *owner = nullptr);
    ~TUltraLinkModule() override;

    bool IndexDisabled() const;
    // Disabling empties the index; enabling does not rebuild it.
    void SetIndexDisabled(bool value);
    // Indexes every child anew (nothing while the index is off).
    void RebuildIndex();
    // The id stored under key text (any case), or -1.
    qintptr FindByIndexText(const QString &text) const;
    qintptr FindByIndexKey(QByteArrayView ansiKey) const;
    // The id stored under a number (see NumberedIndex), or -1.
    qintptr FindByIndexNumber(qint64 number) const;
    // The index as a list of (text, id) entries, made when asked for.
    const TUltraLinkTextIndex &TextIndex() const;

    // The header's texts; empty unless set.
    QString Flag() const;
    void SetFlag(const QString &text);
    QString Description() const;
    void SetDescription(const QString &text);
    quint32 Version() const;
    void SetVersion(quint32 version);

    int Compare(const TUltraLinkObject *item) const override;
    // The child takes its new key in the index.
    void SetItem(int index, const TUltraLinkObject *value) override;
    void Clear() override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    virtual void InitModuleInfo() {}
    // The key under which a child is indexed; a text left null means the
    // child has no key.
    virtual void GetIndexKey(const TUltraLinkObject *child, quintptr &id, QString &text) const;
    // The same key as ANSI bytes (GetIndexKey's text in the code page);
    // false when the child has none. Lists of many children give it directly.
    virtual bool GetIndexKeyBytes(const TUltraLinkObject *child, quintptr &id, QByteArray &key) const;
    // Children keyed by whole numbers (ids): a module that answers true gives
    // each child's number in GetIndexNumber (false: the child has no key)
    // and a number's key text in IndexNumberText: digits, after a minus when
    // negative, one text per number (padding allowed). Its index keeps
    // numbers, found without comparing texts; the texts are what TextIndex
    // shows and FindByIndexText finds.
    virtual bool NumberedIndex() const { return false; }
    virtual bool GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const;
    virtual QByteArray IndexNumberText(qint64 number) const;

    void DoInsert(int index, TUltraLinkObject *item) override;
    void DoAdd(TUltraLinkObject *item) override;
    void DoRemove(TUltraLinkObject *item) override;

private:
    // Made when the index is turned on; none while it is off.
    class TKeyIndex;
    friend struct TUltraLinkObject::TRare;
    TKeyIndex *keyIndex() const;
    void indexChild(const TUltraLinkObject *child);
    void unindexChild(const TUltraLinkObject *child);
};

// Base of every persistent data class. Each subclass writes an Int32
// version of its own record, its own fields, then the inherited record, and
// sets its defaults in ResetFields, which its own constructor calls.
class TUltraItemObject : public TUltraLinkModule
{
    ULTRA_CLASS(TUltraItemObject)

public:
    explicit TUltraItemObject(TUltraComponent *owner = nullptr);
    ~TUltraItemObject() override;

    int ItemCount() const { return Count(); }
    // An object the item frees when it is destroyed (none unless set).
    TUltraComponent *OwnedObject() const;
    void SetOwnedObject(std::unique_ptr<TUltraComponent> object);

    int Compare(const TUltraLinkObject *item) const override;

protected:
    virtual void ResetFields() {}
};

// The class registry: class names (ASCII case ignored) to factories.
using TUltraClassFactory = TUltraLinkObject *(*)(TUltraComponent *owner);

class TUltraClassManager
{
public:
    static TUltraClassManager &Instance();

    // The first registration of a name stays.
    bool RegisterClass(const char *className, TUltraClassFactory factory);
    void UnregisterClass(const char *className);
    TUltraClassFactory FindClass(QStringView className) const;
    int ClassCount() const;

private:
    TUltraClassManager() = default;
    struct Entry;
    struct Data;
    Data &data() const;
};

bool RegisterUltraClass(const char *className, TUltraClassFactory factory);
TUltraClassFactory FindUltraClass(QStringView className);

template <typename T> bool RegisterUltraClass()
{
    return RegisterUltraClass(T::StaticClassName(),
                              [](TUltraComponent *owner) -> TUltraLinkObject * { return new T(owner); });
}
