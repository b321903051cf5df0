#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <memory>

class TMdrBatchDownEngineItem;

// Base of every class of the chart lists. An object is either an element
// (a song, a list, an engine) or a collection of elements of its own class:
// a collection holds its elements as its children, an element holds none.
// Streams recreate a collection's children only when they name its own
// class, so a file that puts anything else there fails to load.
class TMdrBatchDownEngineObject : public TUltraItemObject
{
    ULTRA_CLASS(TMdrBatchDownEngineObject)

public:
    explicit TMdrBatchDownEngineObject(TUltraComponent *Owner = nullptr);

    bool IsCollection() const { return FIsCollection; }

    // Record: Int32 1 (read, not checked), then the item-object record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    TUltraLinkObject *CreateItemByClassName(QStringView ClassName) override;

protected:
    void MakeCollection() { FIsCollection = true; }
    // A new element of this collection's class, owned by it and not yet
    // placed; nullptr where the class has no elements.
    virtual TMdrBatchDownEngineObject *CreateElement() { return nullptr; }

private:
    bool FIsCollection = false;
};

// Base of the classes that own a sub-collection.
class TMdrBatchDownEngineObjects : public TMdrBatchDownEngineObject
{
    ULTRA_CLASS(TMdrBatchDownEngineObjects)

public:
    using TMdrBatchDownEngineObject::TMdrBatchDownEngineObject;

    // Record: Int32 1 (read, not checked), then the base record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
};

// A song, or one keyword of a special.
class TMdrBatchDownEngineSongObject : public TMdrBatchDownEngineObject
{
    ULTRA_CLASS(TMdrBatchDownEngineSongObject)

public:
    explicit TMdrBatchDownEngineSongObject(TUltraComponent *Owner = nullptr);
    // A keyword collection (the keywords of a special).
    static std::unique_ptr<TMdrBatchDownEngineSongObject> NewCollection();

    QString Title, Artist, Keyword;
    int LastOrder = -1;

    TMdrBatchDownEngineSongObject *NewItem();
    TMdrBatchDownEngineSongObject *GetItem(int Index) const;
    // Keyword := Title, then a blank and Artist when there is one; empty
    // without a title.
    void UpdateKeyword();
    // The first element whose Keyword equals Text in any case; -1 for an
    // empty Text or none.
    int IndexOfKeyword(const QString &Text) const;

    // Record: Int32 2, Title, Artist, Keyword, LastOrder, then the base
    // record. Version 1 has no LastOrder; other versions no fields.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    // Copies Title, Artist, Keyword and LastOrder from another song object.
    void Assign(const TUltraComponent &Source) override;
    void ResetFields() override;

protected:
    TMdrBatchDownEngineObject *CreateElement() override;
};

// A song of a chart list.
class TMdrBatchDownEngineSongItem : public TMdrBatchDownEngineSongObject
{
    ULTRA_CLASS(TMdrBatchDownEngineSongItem)

public:
    using TMdrBatchDownEngineSongObject::TMdrBatchDownEngineSongObject;
    static std::unique_ptr<TMdrBatchDownEngineSongItem> NewCollection(TMdrBatchDownEngineItem *Engine);

    TMdrBatchDownEngineItem *EngineItem = nullptr; // not stored

    TMdrBatchDownEngineSongItem *NewItem();
    TMdrBatchDownEngineSongItem *GetItem(int Index) const;
    // Empties this collection and copies every song of Source into it.
    void CopySongsFrom(const TMdrBatchDownEngineSongItem &Source);

protected:
    TMdrBatchDownEngineObject *CreateElement() override;
};

// A chart list: its page, its template file and its songs.
class TMdrBatchDownEngineSongList : public TMdrBatchDownEngineObjects
{
    ULTRA_CLASS(TMdrBatchDownEngineSongList)

public:
    explicit TMdrBatchDownEngineSongList(TUltraComponent *Owner = nullptr);
    ~TMdrBatchDownEngineSongList() override;
    static std::unique_ptr<TMdrBatchDownEngineSongList> NewCollection(TMdrBatchDownEngineItem *Engine);

    TMdrBatchDownEngineItem *EngineItem = nullptr; // not stored
    QString Title, UpdateUrl, ParamIniFileName;
    TMdrBatchDownEngineSongItem *SongItems() const { return FSongItems.get(); }

    TMdrBatchDownEngineSongList *NewItem();
    TMdrBatchDownEngineSongList *GetItem(int Index) const;
    // The element titled Title (any case), or nullptr.
    TMdrBatchDownEngineSongList *FindTitle(const QString &Title) const;

    // Record: Int32 1, Title, UpdateUrl, ParamIniFileName (version 1 only),
    // the record of SongItems, then the base record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    // Copies the texts and the songs of another list.
    void Assign(const TUltraComponent &Source) override;
    void ResetFields() override;

protected:
    TMdrBatchDownEngineObject *CreateElement() override;

private:
    std::unique_ptr<TMdrBatchDownEngineSongItem> FSongItems;
};

// A music site and its chart lists.
class TMdrBatchDownEngineItem : public TMdrBatchDownEngineObjects
{
    ULTRA_CLASS(TMdrBatchDownEngineItem)

public:
    explicit TMdrBatchDownEngineItem(TUltraComponent *Owner = nullptr);
    ~TMdrBatchDownEngineItem() override;
    // The engines of a manager.
    static std::unique_ptr<TMdrBatchDownEngineItem> NewCollection();

    QString Title;
    TMdrBatchDownEngineSongList *SongListItems() const { return FSongListItems.get(); }

    TMdrBatchDownEngineItem *NewItem();
    TMdrBatchDownEngineItem *GetItem(int Index) const;
    TMdrBatchDownEngineItem *FindTitle(const QString &Title) const;
    // Empties this collection and copies every engine of Source, with its
    // lists and songs.
    void CopyEnginesFrom(const TMdrBatchDownEngineItem &Source);

    // Record: Int32 1, Title (version 1 only), the record of SongListItems,
    // then the base record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    void ResetFields() override;

protected:
    TMdrBatchDownEngineObject *CreateElement() override;

private:
    std::unique_ptr<TMdrBatchDownEngineSongList> FSongListItems;
};

// One hit of a keyword search: a song of a list or a keyword of a special.
// Never stored.
class TMdrBatchDownEnginesSearchItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrBatchDownEnginesSearchItem)

public:
    using TUltraItemObject::TUltraItemObject;

    const TMdrBatchDownEngineSongObject *SongItem = nullptr;

    TMdrBatchDownEnginesSearchItem *NewItem();
    TMdrBatchDownEnginesSearchItem *GetItem(int Index) const;
    void ResetFields() override { SongItem = nullptr; }
};
