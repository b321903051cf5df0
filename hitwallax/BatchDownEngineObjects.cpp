/*
 * Holds the tree behind the chart browser, engines with their song lists and the lists with their
 * songs, and moves it to and from a binary stream. The same class serves as collection and as
 * element: NewCollection marks an object as a collection, and NewItem adds elements made by the
 * class's own CreateElement. When streamed, each level writes a version number and its own fields,
 * then any collection it holds, then its parent class's part, so loading has to follow exactly
 * that order. Copying builds new elements and leaves the back pointers to the owning engine as the
 * target's collection set them.
 */
#include "hitwallax/BatchDownEngineObjects.h"

#include "foundation/UltraStream.h"

ULTRA_REGISTER_CLASS(TMdrBatchDownEngineObject)
ULTRA_REGISTER_CLASS(TMdrBatchDownEngineObjects)
ULTRA_REGISTER_CLASS(TMdrBatchDownEngineSongObject)
ULTRA_REGISTER_CLASS(TMdrBatchDownEngineSongItem)
ULTRA_REGISTER_CLASS(TMdrBatchDownEngineSongList)
ULTRA_REGISTER_CLASS(TMdrBatchDownEngineItem)

// ------------------------------------------------------------------ object

TMdrBatchDownEngineObject::TMdrBatchDownEngineObject(TUltraComponent *Owner)
    : TUltraItemObject(Owner)
{}

void TMdrBatchDownEngineObject::LoadFromStream(TUltraStream &Stream)
{
    // The version is not looked at, as this level has no fields of its own, but it must be taken
    // off the stream or the base class would read it as its own data.
    Stream.ReadInteger();
    TUltraItemObject::LoadFromStream(Stream);
}

void TMdrBatchDownEngineObject::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    TUltraItemObject::SaveToStream(Stream);
}

TUltraLinkObject *TMdrBatchDownEngineObject::CreateItemByClassName(QStringView ClassName)
{
    // Only a collection accepts children, and only of its own class, compared without regard to
    // case; any other name gives null. CreateElement then makes the type that belongs to the
    // actual class.
    if (!FIsCollection || ClassName.compare(QLatin1StringView(this->ClassName()), Qt::CaseInsensitive) != 0)
        return nullptr;
    return CreateElement();
}

void TMdrBatchDownEngineObjects::LoadFromStream(TUltraStream &Stream)
{
    // A second version number, ahead of the one the parent class reads: classes built on this one
    // carry both in the stream, and dropping either would shift everything after it.
    Stream.ReadInteger();
    TMdrBatchDownEngineObject::LoadFromStream(Stream);
}

void TMdrBatchDownEngineObjects::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    TMdrBatchDownEngineObject::SaveToStream(Stream);
}

// -------------------------------------------------------------------- songs

TMdrBatchDownEngineSongObject::TMdrBatchDownEngineSongObject(TUltraComponent *Owner)
    : TMdrBatchDownEngineObject(Owner)
{}

std::unique_ptr<TMdrBatchDownEngineSongObject> TMdrBatchDownEngineSongObject::NewCollection()
{
    auto collection = std::make_unique<TMdrBatchDownEngineSongObject>();
    collection->MakeCollection();
    return collection;
}

TMdrBatchDownEngineSongObject *TMdrBatchDownEngineSongObject::NewItem()
{
    TMdrBatchDownEngineObject *item = CreateElement();
    Add(item);
    // The cast holds because each class derived from this one overrides CreateElement to return
    // its own type or a type derived from this one.
    return static_cast<TMdrBatchDownEngineSongObject *>(item);
}

TMdrBatchDownEngineSongObject *TMdrBatchDownEngineSongObject::GetItem(int Index) const
{
    // An index out of range gives null, so callers that loop up to Count can use the result
    // unchecked and others must test it.
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownEngineSongObject>(Index) : nullptr;
}

void TMdrBatchDownEngineSongObject::UpdateKeyword()
{
    // The title decides: "Red" by "Ann" gives "Red Ann", "Red" without an artist gives "Red", and
    // an artist without a title gives an empty keyword.
    if (Title.isEmpty())
        Keyword.clear();
    else if (Artist.isEmpty())
        Keyword = Title;
    else
        Keyword = Title + QLatin1Char(' ') + Artist;
}

int TMdrBatchDownEngineSongObject::IndexOfKeyword(const QString &Text) const
{
    // Songs without a title have an empty keyword, so an empty text would otherwise match the
    // first of them.
    if (Text.isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->Keyword.compare(Text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TMdrBatchDownEngineSongObject::LoadFromStream(TUltraStream &Stream)
{
    const qint32 version = Stream.ReadInteger();
    // Version 1 records end at the keyword, so LastOrder keeps the value it had. For any other
    // version no field is read and loading goes straight on to the parent's part.
    if (version == 1 || version == 2) {
        Stream.ReadString(Title);
        Stream.ReadString(Artist);
        Stream.ReadString(Keyword);
        if (version == 2)
            LastOrder = Stream.ReadInteger();
    }
    TMdrBatchDownEngineObject::LoadFromStream(Stream);
}

void TMdrBatchDownEngineSongObject::SaveToStream(TUltraStream &Stream) const
{
    // Version 2 is the form with LastOrder. A further field needs a new number here and a branch
    // in LoadFromStream, or records already stored would be read out of step.
    Stream.WriteInteger(2);
    Stream.WriteString(Title);
    Stream.WriteString(Artist);
    Stream.WriteString(Keyword);
    Stream.WriteInteger(LastOrder);
    TMdrBatchDownEngineObject::SaveToStream(Stream);
}

void TMdrBatchDownEngineSongObject::Assign(const TUltraComponent &Source)
{
    // A source of another class leaves this song unchanged. Only the four fields are copied, not
    // child elements, and a derived song keeps its own EngineItem.
    const auto *song = dynamic_cast<const TMdrBatchDownEngineSongObject *>(&Source);
    if (!song)
        return;
    Title = song->Title;
    Artist = song->Artist;
    Keyword = song->Keyword;
    LastOrder = song->LastOrder;
}

void TMdrBatchDownEngineSongObject::ResetFields()
{
    Title.clear();
    Artist.clear();
    Keyword.clear();
    LastOrder = -1;
}

TMdrBatchDownEngineObject *TMdrBatchDownEngineSongObject::CreateElement()
{
    return new TMdrBatchDownEngineSongObject(this);
}

std::unique_ptr<TMdrBatchDownEngineSongItem> TMdrBatchDownEngineSongItem::NewCollection(TMdrBatchDownEngineItem *Engine)
{
    auto collection = std::make_unique<TMdrBatchDownEngineSongItem>();
    // Set before any song exists, because CreateElement hands the pointer to each song as it is
    // made; a later change would not reach songs already there. It may be null, as it is for the
    // collection a song list creates.
    collection->EngineItem = Engine;
    collection->MakeCollection();
    return collection;
}

TMdrBatchDownEngineSongItem *TMdrBatchDownEngineSongItem::NewItem()
{
    // Safe to cast, since the inherited NewItem calls the CreateElement overridden below.
    return static_cast<TMdrBatchDownEngineSongItem *>(TMdrBatchDownEngineSongObject::NewItem());
}

TMdrBatchDownEngineSongItem *TMdrBatchDownEngineSongItem::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownEngineSongItem>(Index) : nullptr;
}

void TMdrBatchDownEngineSongItem::CopySongsFrom(const TMdrBatchDownEngineSongItem &Source)
{
    // Source must be a different collection: this clears the target first, so copying a collection
    // onto itself would leave it empty.
    Clear();
    for (int i = 0; i < Source.Count(); ++i)
        NewItem()->Assign(*Source.GetItem(i));
}

TMdrBatchDownEngineObject *TMdrBatchDownEngineSongItem::CreateElement()
{
    auto *song = new TMdrBatchDownEngineSongItem(this);
    song->EngineItem = EngineItem;
    return song;
}

// -------------------------------------------------------------------- lists

TMdrBatchDownEngineSongList::TMdrBatchDownEngineSongList(TUltraComponent *Owner)
    : TMdrBatchDownEngineObjects(Owner)
    , FSongItems(TMdrBatchDownEngineSongItem::NewCollection(nullptr))
{}

TMdrBatchDownEngineSongList::~TMdrBatchDownEngineSongList() = default;

std::unique_ptr<TMdrBatchDownEngineSongList> TMdrBatchDownEngineSongList::NewCollection(TMdrBatchDownEngineItem *Engine)
{
    auto collection = std::make_unique<TMdrBatchDownEngineSongList>();
    collection->EngineItem = Engine;
    collection->MakeCollection();
    return collection;
}

TMdrBatchDownEngineSongList *TMdrBatchDownEngineSongList::NewItem()
{
    TMdrBatchDownEngineObject *item = CreateElement();
    Add(item);
    return static_cast<TMdrBatchDownEngineSongList *>(item);
}

TMdrBatchDownEngineSongList *TMdrBatchDownEngineSongList::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownEngineSongList>(Index) : nullptr;
}

TMdrBatchDownEngineSongList *TMdrBatchDownEngineSongList::FindTitle(const QString &Title) const
{
    for (int i = 0; i < Count(); ++i) {
        // Returns the first match when titles repeat. Unlike IndexOfKeyword, an empty title is
        // searched for too and finds the first untitled list.
        if (GetItem(i)->Title.compare(Title, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    }
    return nullptr;
}

void TMdrBatchDownEngineSongList::LoadFromStream(TUltraStream &Stream)
{
    if (Stream.ReadInteger() == 1) {
        Stream.ReadString(Title);
        Stream.ReadString(UpdateUrl);
        Stream.ReadString(ParamIniFileName);
    }
    // The songs lie between the list's own fields and the parent's part and are read whatever the
    // version, just as SaveToStream writes them.
    FSongItems->LoadFromStream(Stream);
    TMdrBatchDownEngineObjects::LoadFromStream(Stream);
}

void TMdrBatchDownEngineSongList::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    Stream.WriteString(Title);
    Stream.WriteString(UpdateUrl);
    Stream.WriteString(ParamIniFileName);
    FSongItems->SaveToStream(Stream);
    TMdrBatchDownEngineObjects::SaveToStream(Stream);
}

void TMdrBatchDownEngineSongList::Assign(const TUltraComponent &Source)
{
    const auto *list = dynamic_cast<const TMdrBatchDownEngineSongList *>(&Source);
    if (!list)
        return;
    Title = list->Title;
    UpdateUrl = list->UpdateUrl;
    ParamIniFileName = list->ParamIniFileName;
    // The songs are copied one by one into this list's own collection, so later changes to either
    // list do not show in the other.
    FSongItems->CopySongsFrom(*list->SongItems());
}

void TMdrBatchDownEngineSongList::ResetFields()
{
    Title.clear();
    UpdateUrl.clear();
    ParamIniFileName.clear();
}

TMdrBatchDownEngineObject *TMdrBatchDownEngineSongList::CreateElement()
{
    auto *list = new TMdrBatchDownEngineSongList(this);
    // Each list points to the same engine as the collection it was made in, which lets a list lead
    // back to its engine.
    list->EngineItem = EngineItem;
    return list;
}

// ------------------------------------------------------------------ engines

TMdrBatchDownEngineItem::TMdrBatchDownEngineItem(TUltraComponent *Owner)
    : TMdrBatchDownEngineObjects(Owner)
    , FSongListItems(TMdrBatchDownEngineSongList::NewCollection(this))
{}

TMdrBatchDownEngineItem::~TMdrBatchDownEngineItem() = default;

std::unique_ptr<TMdrBatchDownEngineItem> TMdrBatchDownEngineItem::NewCollection()
{
    auto collection = std::make_unique<TMdrBatchDownEngineItem>();
    collection->MakeCollection();
    return collection;
}

TMdrBatchDownEngineItem *TMdrBatchDownEngineItem::NewItem()
{
    TMdrBatchDownEngineObject *item = CreateElement();
    Add(item);
    return static_cast<TMdrBatchDownEngineItem *>(item);
}

TMdrBatchDownEngineItem *TMdrBatchDownEngineItem::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownEngineItem>(Index) : nullptr;
}

TMdrBatchDownEngineItem *TMdrBatchDownEngineItem::FindTitle(const QString &Title) const
{
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->Title.compare(Title, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    }
    return nullptr;
}

void TMdrBatchDownEngineItem::CopyEnginesFrom(const TMdrBatchDownEngineItem &Source)
{
    // Also clears first, so Source must not be this same collection.
    Clear();
    for (int i = 0; i < Source.Count(); ++i) {
        const TMdrBatchDownEngineItem *engine = Source.GetItem(i);
        TMdrBatchDownEngineItem *copy = NewItem();
        copy->Title = engine->Title;
        // The new lists come from the copy's own collection, which was built with the copy as its
        // engine. Their EngineItem therefore points to the copy and not to the engine in Source,
        // and the copy can outlive Source.
        for (int j = 0; j < engine->SongListItems()->Count(); ++j)
            copy->SongListItems()->NewItem()->Assign(*engine->SongListItems()->GetItem(j));
    }
}

void TMdrBatchDownEngineItem::LoadFromStream(TUltraStream &Stream)
{
    if (Stream.ReadInteger() == 1)
        Stream.ReadString(Title);
    // Read in every case, even when the version is unknown and the title is skipped. A collection
    // of engines has a title and a list collection of its own as well, so these come before its
    // elements in the stream.
    FSongListItems->LoadFromStream(Stream);
    TMdrBatchDownEngineObjects::LoadFromStream(Stream);
}

void TMdrBatchDownEngineItem::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    Stream.WriteString(Title);
    FSongListItems->SaveToStream(Stream);
    TMdrBatchDownEngineObjects::SaveToStream(Stream);
}

void TMdrBatchDownEngineItem::ResetFields()
{
    Title.clear();
}

TMdrBatchDownEngineObject *TMdrBatchDownEngineItem::CreateElement()
{
    // No engine pointer is handed on here: the constructor gives the new engine a list collection
    // that already refers to it.
    return new TMdrBatchDownEngineItem(this);
}

// ----------------------------------------------------------- search results

TMdrBatchDownEnginesSearchItem *TMdrBatchDownEnginesSearchItem::NewItem()
{
    // Made directly and not through CreateElement, so the element is of exactly this class, which
    // is what GetItem casts to.
    auto *item = new TMdrBatchDownEnginesSearchItem(this);
    Add(item);
    return item;
}

TMdrBatchDownEnginesSearchItem *TMdrBatchDownEnginesSearchItem::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownEnginesSearchItem>(Index) : nullptr;
}
