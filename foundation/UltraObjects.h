#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

class TUltraStream;
class TUltraLinkObject;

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

private:
    TUltraComponent *FOwner = nullptr;
    std::vector<TUltraComponent *> FComponents;
};

// A component with an owned, ordered and optionally sorted list of children.
class TUltraLinkObject : public TUltraComponent
{
    ULTRA_CLASS(TUltraLinkObject)

public:
    // Compare's answer for objects that have no order between them.
    static constexpr int NotComparable = INT_MIN;

    using TAddEvent = std::function<void(TUltraLinkObject *sender, TUltraLinkObject *item)>;
    using TDeleteEvent = std::function<void(TUltraLinkObject *sender, int index)>;
    using TChangeEvent = std::function<void(TUltraLinkObject *sender, int index,
                                            const TUltraLinkObject *value)>;
    using TClearEvent = std::function<void(TUltraLinkObject *sender)>;

    explicit TUltraLinkObject(TUltraComponent *owner = nullptr);
    ~TUltraLinkObject() override;

    // The owner given at creation; for a child, the container that holds it.
    TUltraComponent *Parent() const { return FParent; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TUltraLinkObject *Items(int index) const;
    template <typename T> T *ItemAs(int index) const { return dynamic_cast<T *>(Items(index)); }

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
    // Holds the process-wide load lock: one file of objects at a time.
    bool LoadFromFile(const QString &fileName) override;
    void Assign(const TUltraComponent &source) override;

    qint32 ID = 0;
    qint32 LastID = 0;
    void *Data = nullptr;
    qint32 DataTag = 0;
    bool ChildrenInheritEvents = true;
    TAddEvent OnAdd;
    TDeleteEvent OnDelete;
    TChangeEvent OnChange;
    TClearEvent OnClear; // carried to children, never fired

protected:
    virtual void DoInsert(int index, TUltraLinkObject *item);
    virtual void DoAdd(TUltraLinkObject *item);
    virtual void DoRemove(TUltraLinkObject *item);
    virtual void DoClear();
    virtual void DoDelete(int index);

    // Frees every child without events, as loading does.
    void FreeChildren();
    void InheritEvents(TUltraLinkObject *item) const;
    void Adopt(TUltraLinkObject *item);

private:
    // Takes the child at index out of the list, with the removal hooks.
    TUltraLinkObject *Detach(int index);

    TUltraComponent *FParent = nullptr;
    std::vector<TUltraLinkObject *> FItems;
    bool FSorted = true;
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
    static int CompareKeys(const QByteArray &a, const QByteArray &b);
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
class TUltraLinkModule : public TUltraLinkObject
{
    ULTRA_CLASS(TUltraLinkModule)

public:
    explicit TUltraLinkModule(TUltraComponent *owner = nullptr);
    ~TUltraLinkModule() override;

    QString Flag;
    quint32 Version = 0;
    QString Description;

    bool IndexDisabled() const { return FIndexDisabled; }
    // Disabling empties the index; enabling does not rebuild it.
    void SetIndexDisabled(bool value);
    // The id stored under key text (any case), or -1.
    qintptr FindByIndexText(const QString &text) const;
    const TUltraLinkTextIndex &TextIndex() const { return *FIndex; }

    int Compare(const TUltraLinkObject *item) const override;
    void Clear() override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    virtual void InitModuleInfo() {}
    // The key under which a child is indexed.
    virtual void GetIndexKey(const TUltraLinkObject *child, quintptr &id, QString &text) const;

    void DoInsert(int index, TUltraLinkObject *item) override;
    void DoAdd(TUltraLinkObject *item) override;
    void DoRemove(TUltraLinkObject *item) override;

private:
    bool FIndexDisabled = true;
    std::unique_ptr<TUltraLinkTextIndex> FIndex;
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
    // An object the item frees when it is destroyed.
    std::unique_ptr<TUltraComponent> OwnedObject;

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
