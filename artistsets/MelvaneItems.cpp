/*
 * Holds the tree of a song set and reads and writes it as nested binary records. A module has
 * items, an item has a center, the center has catalogs, a catalog has albums and pictures, and an
 * album has songs and pictures. Several classes serve both as container and as entry: FSongItems
 * is itself a song object whose entries are the real songs. Each load method must read what its
 * save method writes, in the same order, with the inherited record last. Back pointers such as
 * AlbumItem are not part of these fields; the New methods hand them down, and some owners set them
 * again after loading or copying.
 */
#include "artistsets/MelvaneItems.h"

#include "foundation/UltraStream.h"
#include "media/SongLinkItems.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

ULTRA_REGISTER_CLASS(TMdrMelvaneMediaItemObject)
ULTRA_REGISTER_CLASS(TMdrMelvanePictureItem)
ULTRA_REGISTER_CLASS(TMdrMelvaneSongDataItem)
ULTRA_REGISTER_CLASS(TMdrMelvaneAlbumDataItem)
ULTRA_REGISTER_CLASS(TMdrMelvaneCatalogItem)
ULTRA_REGISTER_CLASS(TMdrMelvaneCenter)
ULTRA_REGISTER_CLASS(TMdrMelvaneItem)
ULTRA_REGISTER_CLASS(TMdrMelvaneModule)

namespace {

template <typename Wanted> bool isMelvaneClass(QStringView className)
{
    return className.compare(QLatin1StringView(Wanted::StaticClassName()), Qt::CaseInsensitive) == 0;
}

// A container makes only entries of its own class: any other class in its
// place would be read as a record it is not.
template <typename T> TUltraLinkObject *createEntry(T *container, QStringView className)
{
    return isMelvaneClass<T>(className) ? new T(container) : nullptr;
}

// The record versions of this format are fixed: another one is no record
// of ours, and what follows it would be read out of step.
bool readVersion(TUltraStream &stream, qint32 expected)
{
    const qint32 version = stream.ReadInteger();
    if (version != expected)
        stream.Fail();
    // Failed() is asked as well, so a stream that broke earlier stops here even if the number
    // happens to match.
    return !stream.Failed();
}

void readBitmap(TUltraStream &stream, QImage &picture)
{
    // Where an unreadable bitmap ends is unknown, so the whole stream is given up instead of
    // reading the next field from the wrong place.
    if (!stream.ReadBitmap32(&picture))
        stream.Fail();
}

void readHeader(TUltraStream &stream, TUltraLinkModule &module)
{
    module.SetDescription(stream.ReadString());
    module.SetFlag(stream.ReadString());
    // The module keeps the version unsigned and the stream carries it signed; this cast and the
    // one in writeHeader undo each other.
    module.SetVersion(quint32(stream.ReadInteger()));
}

void writeHeader(TUltraStream &stream, const TUltraLinkModule &module)
{
    stream.WriteString(module.Description());
    stream.WriteString(module.Flag());
    stream.WriteInteger(qint32(module.Version()));
}

// Sets write our own header, whatever the file they came from carried.
void writeSetHeader(TUltraStream &stream)
{
    stream.WriteString(QString::fromLatin1(melvane::SetDescription));
    stream.WriteString(QString::fromLatin1(melvane::Flag));
    stream.WriteInteger(1);
}

// to's entries become copies of from's, with their ids.
template <typename T> void copyEntries(T &to, const T &from)
{
    // Deleting from the end keeps the remaining indexes valid while the list shrinks.
    for (int i = to.Count() - 1; i >= 0; --i)
        to.Delete(i);
    for (int i = 0; i < from.Count(); ++i)
        if (const T *entry = from.template ItemAs<T>(i)) {
            // Assign comes after Add, so what it copies, the id included, has the last word.
            // Assign calls copyEntries again for the entry's own entries, so the whole subtree is
            // copied level by level.
            auto *copy = new T(&to);
            to.Add(copy);
            copy->Assign(*entry);
        }
    // Taken over as well, so that numbering goes on from where the source's stood.
    to.LastID = from.LastID;
}

template <typename T> T *appendEntry(T &container)
{
    auto *entry = new T(&container);
    // The container is already the owner through the constructor; Add is what puts the entry into
    // the list that Count and the loops see.
    container.Add(entry);
    return entry;
}

} // namespace

// ---------------------------------------------------------------- media level

TMdrMelvaneMediaItemObject::TMdrMelvaneMediaItemObject(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

void TMdrMelvaneMediaItemObject::LoadFromStream(TUltraStream &stream)
{
    if (readVersion(stream, 1))
        TUltraItemObject::LoadFromStream(stream);
}

void TMdrMelvaneMediaItemObject::SaveToStream(TUltraStream &stream) const
{
    // Every class level writes its own version ahead of its own fields. A picture record is
    // therefore a 1, the bitmap, another 1 from here, and then the inherited record.
    stream.WriteInteger(1);
    TUltraItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- picture

TMdrMelvanePictureItem::TMdrMelvanePictureItem(TUltraComponent *owner)
    : TMdrMelvaneMediaItemObject(owner)
{}

TMdrMelvanePictureItem *TMdrMelvanePictureItem::NewPicture()
{
    return appendEntry(*this);
}

void TMdrMelvanePictureItem::ResetFields()
{
    Picture = QImage();
}

void TMdrMelvanePictureItem::Clear()
{
    TMdrMelvaneMediaItemObject::Clear();
    ResetFields();
}

void TMdrMelvanePictureItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvanePictureItem *>(&source);
    // A source of another class is ignored without a report. The test against itself is needed
    // because copyEntries deletes the target's entries first, which would then be the source's
    // too.
    if (!other || other == this)
        return;
    Picture = other->Picture;
    copyEntries(*this, *other);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvanePictureItem::CreateItemByClassName(QStringView className)
{
    return createEntry(this, className);
}

void TMdrMelvanePictureItem::LoadFromStream(TUltraStream &stream)
{
    // Resetting comes before the version test, so a refused record leaves an empty picture and not
    // the one from before.
    ResetFields();
    if (!readVersion(stream, 1))
        return;
    readBitmap(stream, Picture);
    TMdrMelvaneMediaItemObject::LoadFromStream(stream);
}

void TMdrMelvanePictureItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteBitmap32(&Picture);
    TMdrMelvaneMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- song

TMdrMelvaneSongDataItem::TMdrMelvaneSongDataItem(TUltraComponent *owner)
    : TMdrMelvaneMediaItemObject(owner)
    , FSongLinks(new TMdrSongSearchSongLinksGroupItem(this))
{}

TMdrMelvaneSongDataItem *TMdrMelvaneSongDataItem::NewSong()
{
    TMdrMelvaneSongDataItem *song = appendEntry(*this);
    // The album comes from the container, which received it in the album's constructor. Songs made
    // while loading or copying do not pass through here, so the album sets theirs afterwards.
    song->AlbumItem = AlbumItem;
    return song;
}

void TMdrMelvaneSongDataItem::MakeKeyword()
{
    // A keyword that exists is kept, even if the song name has changed since. Otherwise "Rain" by
    // "Band" gives "Rain Band", and without an artist just "Rain".
    if (!Keyword.isEmpty())
        return;
    Keyword = SongName;
    if (!ArtistName.isEmpty())
        Keyword += u' ' + ArtistName;
}

void TMdrMelvaneSongDataItem::ResetFields()
{
    SongName.clear();
    ArtistName.clear();
    CatalogTitle.clear();
    Keyword.clear();
    LyricText.clear();
    DynamicLyric.clear();
}

void TMdrMelvaneSongDataItem::Clear()
{
    TMdrMelvaneMediaItemObject::Clear();
    ResetFields();
    // The links are a separate object beside the song's own entries, so they are cleared, copied,
    // loaded and saved by explicit calls.
    FSongLinks->Clear();
}

void TMdrMelvaneSongDataItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneSongDataItem *>(&source);
    if (!other || other == this)
        return;
    SongName = other->SongName;
    ArtistName = other->ArtistName;
    CatalogTitle = other->CatalogTitle;
    Keyword = other->Keyword;
    LyricText = other->LyricText;
    DynamicLyric = other->DynamicLyric;
    FSongLinks->Assign(*other->FSongLinks);
    copyEntries(*this, *other);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneSongDataItem::CreateItemByClassName(QStringView className)
{
    return createEntry(this, className);
}

void TMdrMelvaneSongDataItem::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    if (!readVersion(stream, 1))
        return;
    // Nothing in the record names these strings; their order alone tells them apart, so any change
    // here needs the same one in SaveToStream. Since readVersion accepts only 1, a new field would
    // also need a version range like the album's to keep older records readable.
    SongName = stream.ReadString();
    ArtistName = stream.ReadString();
    CatalogTitle = stream.ReadString();
    Keyword = stream.ReadString();
    LyricText = stream.ReadString();
    DynamicLyric = stream.ReadString();
    FSongLinks->LoadFromStream(stream);
    TMdrMelvaneMediaItemObject::LoadFromStream(stream);
}

void TMdrMelvaneSongDataItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteString(SongName);
    stream.WriteString(ArtistName);
    stream.WriteString(CatalogTitle);
    stream.WriteString(Keyword);
    stream.WriteString(LyricText);
    stream.WriteString(DynamicLyric);
    FSongLinks->SaveToStream(stream);
    TMdrMelvaneMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- album

TMdrMelvaneAlbumDataItem::TMdrMelvaneAlbumDataItem(TUltraComponent *owner)
    : TMdrMelvaneMediaItemObject(owner)
    , FSongItems(new TMdrMelvaneSongDataItem(this))
    , FInsertPhotos(new TMdrMelvanePictureItem(this))
{
    // The container is told its album, not a song; NewSong passes the pointer on to each song it
    // makes.
    FSongItems->AlbumItem = this;
    InitModuleInfo();
    ResetFields();
}

void TMdrMelvaneAlbumDataItem::InitModuleInfo()
{
    // Albums carry their own description but share the flag with whole sets.
    SetDescription(QString::fromLatin1(melvane::AlbumDescription));
    SetFlag(QString::fromLatin1(melvane::Flag));
    SetVersion(1);
}

TMdrMelvaneAlbumDataItem *TMdrMelvaneAlbumDataItem::NewAlbum()
{
    TMdrMelvaneAlbumDataItem *album = appendEntry(*this);
    // Handed down in the same way as a song's album: the catalog's constructor sets it on the
    // container.
    album->CatalogItem = CatalogItem;
    return album;
}

void TMdrMelvaneAlbumDataItem::ResetFields()
{
    CoverPhoto = QImage();
    AlbumTitle.clear();
    ReleaseDate.clear();
    Company.clear();
    AlbumType.clear();
    AlbumIntro.clear();
    AlbumUrl.clear();
    Tags.clear();
    // A new or cleared album starts at 3, and so does one whose record is refused for its version.
    Rate = 3;
    BackCoverPhoto = QImage();
    PlayPanelBkgndPicture = QImage();
    AuthorTitle.clear();
}

void TMdrMelvaneAlbumDataItem::Clear()
{
    TMdrMelvaneMediaItemObject::Clear();
    ResetFields();
    FSongItems->Clear();
    FInsertPhotos->Clear();
}

void TMdrMelvaneAlbumDataItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneAlbumDataItem *>(&source);
    if (!other || other == this)
        return;
    CoverPhoto = other->CoverPhoto;
    AlbumTitle = other->AlbumTitle;
    ReleaseDate = other->ReleaseDate;
    Company = other->Company;
    AlbumType = other->AlbumType;
    AlbumIntro = other->AlbumIntro;
    AlbumUrl = other->AlbumUrl;
    Tags = other->Tags;
    Rate = other->Rate;
    BackCoverPhoto = other->BackCoverPhoto;
    PlayPanelBkgndPicture = other->PlayPanelBkgndPicture;
    AuthorTitle = other->AuthorTitle;
    FSongItems->Assign(*other->FSongItems);
    // copyEntries makes fresh songs and a song's Assign does not copy AlbumItem, so each one is
    // pointed at this album here.
    for (int i = 0; i < FSongItems->Count(); ++i)
        FSongItems->GetSongItem(i)->AlbumItem = this;
    FInsertPhotos->Assign(*other->FInsertPhotos);
    copyEntries(*this, *other);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneAlbumDataItem::CreateItemByClassName(QStringView className)
{
    return createEntry(this, className);
}

void TMdrMelvaneAlbumDataItem::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    const qint32 version = stream.ReadInteger();
    // Unlike the records that accept only version 1, the album takes a range, because its later
    // versions add fields at a known place. Zero, negative and newer numbers fail the stream
    // before any field is read.
    if (version < 1 || version > RecordVersion) {
        stream.Fail();
        return;
    }
    AlbumTitle = stream.ReadString();
    ReleaseDate = stream.ReadString();
    Company = stream.ReadString();
    AlbumType = stream.ReadString();
    AlbumIntro = stream.ReadString();
    AlbumUrl = stream.ReadString();
    Tags = stream.ReadString();
    Rate = stream.ReadInteger();
    readBitmap(stream, CoverPhoto);
    readBitmap(stream, BackCoverPhoto);
    // Photos stand before songs in the record, although the constructor creates the songs first.
    // Swapping these two calls would read one list as the other.
    FInsertPhotos->LoadFromStream(stream);
    FSongItems->LoadFromStream(stream);
    // A version 1 record has neither of the next two fields, version 2 has the picture only, and
    // version 3 has both. Reading a field that is not there would eat into the inherited record
    // that follows; a skipped one keeps its value from ResetFields.
    if (version >= 2)
        readBitmap(stream, PlayPanelBkgndPicture);
    if (version >= 3)
        AuthorTitle = stream.ReadString();
    TMdrMelvaneMediaItemObject::LoadFromStream(stream);
    // Loaded songs are made by CreateItemByClassName, which knows only the container, so their
    // album is filled in once the list is complete.
    for (int i = 0; i < FSongItems->Count(); ++i)
        FSongItems->GetSongItem(i)->AlbumItem = this;
}

void TMdrMelvaneAlbumDataItem::SaveToStream(TUltraStream &stream) const
{
    // The newest version is written whatever the album was loaded from, so a version 1 album
    // becomes a current one when it is saved. All fields must then follow, the two late ones
    // included.
    stream.WriteInteger(RecordVersion);
    stream.WriteString(AlbumTitle);
    stream.WriteString(ReleaseDate);
    stream.WriteString(Company);
    stream.WriteString(AlbumType);
    stream.WriteString(AlbumIntro);
    stream.WriteString(AlbumUrl);
    stream.WriteString(Tags);
    stream.WriteInteger(Rate);
    stream.WriteBitmap32(&CoverPhoto);
    stream.WriteBitmap32(&BackCoverPhoto);
    FInsertPhotos->SaveToStream(stream);
    FSongItems->SaveToStream(stream);
    stream.WriteBitmap32(&PlayPanelBkgndPicture);
    stream.WriteString(AuthorTitle);
    TMdrMelvaneMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- catalog

TMdrMelvaneCatalogItem::TMdrMelvaneCatalogItem(TUltraComponent *owner)
    : TMdrMelvaneMediaItemObject(owner)
    , FAlbumItems(new TMdrMelvaneAlbumDataItem(this))
    , FPicturesItems(new TMdrMelvanePictureItem(this))
{
    // The album container gets the back pointer, and NewAlbum copies it to the albums it makes.
    FAlbumItems->CatalogItem = this;
    ResetFields();
}

TMdrMelvaneCatalogItem *TMdrMelvaneCatalogItem::NewCatalog()
{
    TMdrMelvaneCatalogItem *catalog = appendEntry(*this);
    catalog->VaneCenter = VaneCenter;
    return catalog;
}

TMdrMelvaneAlbumDataItem *TMdrMelvaneCatalogItem::ResetWithNewAlbum()
{
    // The inherited Clear is named on purpose: it empties the entry list, while this class's own
    // Clear would also reset the container's fields and its two sub-objects.
    TUltraItemObject::Clear();
    TMdrMelvaneCatalogItem *catalog = NewCatalog();
    // The album list is emptied before the one album is added, so that album sits at index 0,
    // where FirstAlbum looks.
    catalog->AlbumItems()->TUltraItemObject::Clear();
    TMdrMelvaneAlbumDataItem *album = catalog->AlbumItems()->NewAlbum();
    album->AlbumTitle = QString::fromLatin1(melvane::UntitledVane);
    return album;
}

TMdrMelvaneAlbumDataItem *TMdrMelvaneCatalogItem::FirstAlbum() const
{
    // Only the first album of the first catalog is looked at; further ones do not count here.
    // Without a catalog the answer is null, so callers have to test it.
    const TMdrMelvaneCatalogItem *catalog = GetCatalogItem(0);
    return catalog ? catalog->AlbumItems()->GetAlbumItem(0) : nullptr;
}

void TMdrMelvaneCatalogItem::ResetFields()
{
    DefaultArtistPhoto = QImage();
    CatalogTitle.clear();
    CatalogType = mvctGeneral;
    for (QString *text : {&NickName, &BirthDay, &Constellation, &Stature, &Like, &Weight, &BloodType, &Sex,
                          &PublishedAlbums, &ArtistIntro, &ArtistUrl})
        text->clear();
    // A catalog has no standard header of its own, so a reset one is blank until it is loaded or
    // assigned.
    SetDescription(QString());
    SetFlag(QString());
    SetVersion(0);
}

void TMdrMelvaneCatalogItem::Clear()
{
    TMdrMelvaneMediaItemObject::Clear();
    ResetFields();
    FAlbumItems->Clear();
    FPicturesItems->Clear();
}

void TMdrMelvaneCatalogItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneCatalogItem *>(&source);
    if (!other || other == this)
        return;
    // The header is copied explicitly because a catalog writes back the one it holds; without this
    // a copy would be saved with a blank header.
    SetDescription(other->Description());
    SetFlag(other->Flag());
    SetVersion(other->Version());
    DefaultArtistPhoto = other->DefaultArtistPhoto;
    CatalogTitle = other->CatalogTitle;
    CatalogType = other->CatalogType;
    NickName = other->NickName;
    BirthDay = other->BirthDay;
    Constellation = other->Constellation;
    Stature = other->Stature;
    Like = other->Like;
    Weight = other->Weight;
    BloodType = other->BloodType;
    Sex = other->Sex;
    PublishedAlbums = other->PublishedAlbums;
    ArtistIntro = other->ArtistIntro;
    ArtistUrl = other->ArtistUrl;
    FAlbumItems->Assign(*other->FAlbumItems);
    FPicturesItems->Assign(*other->FPicturesItems);
    copyEntries(*this, *other);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneCatalogItem::CreateItemByClassName(QStringView className)
{
    return createEntry(this, className);
}

void TMdrMelvaneCatalogItem::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    if (!readVersion(stream, 1))
        return;
    readHeader(stream, *this);
    readBitmap(stream, DefaultArtistPhoto);
    CatalogTitle = stream.ReadString();
    CatalogType = TMdrMelvaneCatalogItemType(stream.ReadInteger());
    // These eleven texts are told apart only by their order. The list in SaveToStream has to name
    // the same members in the same sequence, or one text would land in another's field;
    // ResetFields needs the same members, in any order.
    for (QString *text : {&NickName, &BirthDay, &Constellation, &Stature, &Like, &Weight, &BloodType, &Sex,
                          &PublishedAlbums, &ArtistIntro, &ArtistUrl})
        *text = stream.ReadString();
    FAlbumItems->LoadFromStream(stream);
    FPicturesItems->LoadFromStream(stream);
    TMdrMelvaneMediaItemObject::LoadFromStream(stream);
}

void TMdrMelvaneCatalogItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    // The catalog saves the header it was loaded with, whereas the center and the module always
    // write the fixed set header.
    writeHeader(stream, *this);
    stream.WriteBitmap32(&DefaultArtistPhoto);
    stream.WriteString(CatalogTitle);
    stream.WriteInteger(CatalogType);
    for (const QString *text : {&NickName, &BirthDay, &Constellation, &Stature, &Like, &Weight, &BloodType, &Sex,
                                &PublishedAlbums, &ArtistIntro, &ArtistUrl})
        stream.WriteString(*text);
    FAlbumItems->SaveToStream(stream);
    FPicturesItems->SaveToStream(stream);
    TMdrMelvaneMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- center

TMdrMelvaneCenter::TMdrMelvaneCenter(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FCatalogs(new TMdrMelvaneCatalogItem(this))
{
    // Like the other containers, the catalog list is given its back pointer once, and NewCatalog
    // hands it to the catalogs it makes.
    FCatalogs->VaneCenter = this;
    InitModuleInfo();
    ResetFields();
}

void TMdrMelvaneCenter::InitModuleInfo()
{
    SetDescription(QString::fromLatin1(melvane::SetDescription));
    SetFlag(QString::fromLatin1(melvane::Flag));
    SetVersion(1);
}

void TMdrMelvaneCenter::ResetFields()
{
    // A fresh or cleared center has the untitled name, not an empty one.
    VaneName = QString::fromLatin1(melvane::UntitledVane);
    AuthorName.clear();
    AuthorUrl.clear();
    VaneMode = mvmArtistOnly;
}

void TMdrMelvaneCenter::Clear()
{
    TUltraItemObject::Clear();
    ResetFields();
    FCatalogs->Clear();
}

void TMdrMelvaneCenter::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneCenter *>(&source);
    if (!other || other == this)
        return;
    VaneName = other->VaneName;
    AuthorName = other->AuthorName;
    AuthorUrl = other->AuthorUrl;
    VaneMode = other->VaneMode;
    FCatalogs->Assign(*other->FCatalogs);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneCenter::CreateItemByClassName(QStringView)
{
    // Catalogs live in FCatalogs, which has its own record within the center's. The center's own
    // entry list therefore accepts no class at all.
    return nullptr;
}

void TMdrMelvaneCenter::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    if (!readVersion(stream, 1))
        return;
    readHeader(stream, *this);
    VaneName = stream.ReadString();
    AuthorName = stream.ReadString();
    AuthorUrl = stream.ReadString();
    VaneMode = TMdrMelvaneCenterMode(stream.ReadInteger());
    // The catalogs are a complete nested record with a version of its own, placed between the
    // center's fields and the inherited part.
    FCatalogs->LoadFromStream(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrMelvaneCenter::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    writeSetHeader(stream);
    stream.WriteString(VaneName);
    stream.WriteString(AuthorName);
    stream.WriteString(AuthorUrl);
    stream.WriteInteger(VaneMode);
    FCatalogs->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- set item

TMdrMelvaneItem::TMdrMelvaneItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FVaneCenter(new TMdrMelvaneCenter(this))
{
    FVaneCenter->VaneItem = this;
}

TMdrMelvaneItem *TMdrMelvaneItem::NewItem()
{
    TMdrMelvaneItem *item = appendEntry(*this);
    // Handed down from the container. Items that arrive by loading or copying get it from the
    // module instead.
    item->Module = Module;
    return item;
}

TMdrMelvaneAlbumDataItem *TMdrMelvaneItem::FirstAlbum() const
{
    return FVaneCenter->Catalogs()->FirstAlbum();
}

void TMdrMelvaneItem::Clear()
{
    TUltraItemObject::Clear();
    FVaneCenter->Clear();
}

void TMdrMelvaneItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneItem *>(&source);
    if (!other || other == this)
        return;
    FVaneCenter->Assign(*other->FVaneCenter);
    copyEntries(*this, *other);
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneItem::CreateItemByClassName(QStringView className)
{
    return createEntry(this, className);
}

void TMdrMelvaneItem::LoadFromStream(TUltraStream &stream)
{
    // There is nothing to reset here, as the item's content is its center, which resets itself
    // when it loads. If the version is refused, the center is not touched.
    if (!readVersion(stream, 1))
        return;
    FVaneCenter->LoadFromStream(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrMelvaneItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    FVaneCenter->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- module

TMdrMelvaneModule::TMdrMelvaneModule(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FItems(new TMdrMelvaneItem(this))
{
    FItems->Module = this;
    InitModuleInfo();
    ResetFields();
}

void TMdrMelvaneModule::InitModuleInfo()
{
    SetDescription(QString::fromLatin1(melvane::SetDescription));
    SetFlag(QString::fromLatin1(melvane::Flag));
    SetVersion(1);
}

void TMdrMelvaneModule::ResetFields()
{
    ModuleName.clear();
    ArtistName.clear();
    PlayPanelBkgndPicture = QImage();
    // These two values stay in force for sets older than sub version 4, which do not store them.
    PPBkgndFixLeft = 125;
    PPBkgndFixRight = 200;
}

TMdrMelvaneAlbumDataItem *TMdrMelvaneModule::NewAlbum()
{
    // Each album gets an item of its own, with one center, one catalog and one album below it.
    // FirstAlbum and SongCount count on this shape, since they look at a single album per item.
    TMdrMelvaneItem *item = FItems->NewItem();
    return item->VaneCenter()->Catalogs()->ResetWithNewAlbum();
}

int TMdrMelvaneModule::SongCount() const
{
    int songs = 0;
    // An item without an album adds nothing. Two items whose first albums hold 10 and 12 songs
    // give 22.
    for (int i = 0; i < FItems->Count(); ++i)
        if (const TMdrMelvaneAlbumDataItem *album = FItems->GetMelvaneItem(i)->FirstAlbum())
            songs += album->SongItems()->Count();
    return songs;
}

void TMdrMelvaneModule::Clear()
{
    TUltraItemObject::Clear();
    // The items are a separate object that ResetFields does not reach, so they are emptied by
    // their own call. FLoadError is left as it is, which lets a caller clear the module without
    // losing the message.
    FItems->Clear();
    ResetFields();
}

void TMdrMelvaneModule::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrMelvaneModule *>(&source);
    if (!other || other == this)
        return;
    ModuleName = other->ModuleName;
    ArtistName = other->ArtistName;
    PlayPanelBkgndPicture = other->PlayPanelBkgndPicture;
    PPBkgndFixLeft = other->PPBkgndFixLeft;
    PPBkgndFixRight = other->PPBkgndFixRight;
    FItems->Assign(*other->FItems);
    // The copied items are new objects, and an item's Assign does not copy Module, so they are
    // linked to this module here.
    for (int i = 0; i < FItems->Count(); ++i)
        FItems->GetMelvaneItem(i)->Module = this;
    TUltraItemObject::Assign(source);
}

TUltraLinkObject *TMdrMelvaneModule::CreateItemByClassName(QStringView)
{
    // Items live in FItems, so the module's own entry list takes no class, as with the center.
    return nullptr;
}

void TMdrMelvaneModule::LoadFromStream(TUltraStream &stream)
{
    FLoadError.clear();
    // The tag is tested before anything is reset: a stream that is no set leaves the present
    // content in place and reports TagNotMatched. Failures further down happen after the old
    // content is gone.
    if (stream.ReadInteger() != Tag) {
        FLoadError = QString::fromLatin1(TagNotMatched);
        stream.Fail();
        return;
    }
    ResetFields();
    FItems->Clear();
    readHeader(stream, *this);
    const qint32 subVersion = stream.ReadInteger();
    if (subVersion >= 1 && subVersion <= SubVersion) {
        FItems->LoadFromStream(stream);
        // Each sub version added its fields behind the earlier ones: 1 holds the items only, 2
        // adds ModuleName, 3 ArtistName, and 4 the picture with its two numbers. A sub version 2
        // set therefore keeps an empty artist name and the default numbers from ResetFields.
        if (subVersion >= 2)
            ModuleName = stream.ReadString();
        if (subVersion >= 3)
            ArtistName = stream.ReadString();
        if (subVersion >= 4) {
            readBitmap(stream, PlayPanelBkgndPicture);
            PPBkgndFixLeft = stream.ReadInteger();
            PPBkgndFixRight = stream.ReadInteger();
        }
    }
    TUltraItemObject::LoadFromStream(stream);
    // Loaded items know only their container, so the link to the module is made after the whole
    // list is in.
    for (int i = 0; i < FItems->Count(); ++i)
        FItems->GetMelvaneItem(i)->Module = this;
    // The nested records only mark the stream when something is wrong and return nothing, so this
    // one test at the end catches a failure at any depth.
    if (stream.Failed())
        FLoadError = QString::fromLatin1(InvalidFormat);
}

void TMdrMelvaneModule::SaveToStream(TUltraStream &stream) const
{
    // The tag has to come first: LoadFromFile decides by the leading four bytes whether it has a
    // set or a single album.
    stream.WriteInteger(Tag);
    writeSetHeader(stream);
    // The newest sub version is written every time, so every field it promises must follow, in the
    // order in which LoadFromStream asks for them.
    stream.WriteInteger(SubVersion);
    FItems->SaveToStream(stream);
    stream.WriteString(ModuleName);
    stream.WriteString(ArtistName);
    stream.WriteBitmap32(&PlayPanelBkgndPicture);
    stream.WriteInteger(PPBkgndFixLeft);
    stream.WriteInteger(PPBkgndFixRight);
    TUltraItemObject::SaveToStream(stream);
}

bool TMdrMelvaneModule::LoadFromFile(const QString &fileName)
{
    FLoadError.clear();
    // A missing file returns false with the module untouched and the error text empty; failures
    // past this point clear the module and set InvalidFormat.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    QByteArray bytes;
    // A file that is too large or cannot be opened leaves bytes empty. It then falls through to
    // LoadAlbumFile, which refuses empty data, so it ends like any other unusable file.
    if (file.size() <= MaxFileSize && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    bool whole = false;
    // The size is tested first because four bytes are read. A single-album file begins with its
    // record version instead of the tag and so takes the other branch.
    if (bytes.size() >= 4 && qFromLittleEndian<qint32>(bytes.constData()) == Tag) {
        TUltraStream stream;
        whole = stream.OpenReadBuffer(bytes) && LoadFromStreamChecked(stream) == ulrLoaded;
    } else {
        whole = LoadAlbumFile(bytes);
    }
    if (!whole) {
        // A half-read set is not kept. InvalidFormat also replaces whatever more exact text
        // LoadFromStream had left.
        Clear();
        FLoadError = QString::fromLatin1(InvalidFormat);
    }
    return whole;
}

bool TMdrMelvaneModule::LoadAlbumFile(const QByteArray &bytes)
{
    // The old content goes before the bytes are even tried, and NewAlbum builds the usual item,
    // center and catalog around the album. A single-album file thus looks like a set with one
    // item. On failure the empty shell stays until LoadFromFile clears it.
    Clear();
    TMdrMelvaneAlbumDataItem *album = NewAlbum();
    TUltraStream stream;
    if (bytes.isEmpty() || !stream.OpenReadBuffer(bytes) || album->LoadFromStreamChecked(stream) != ulrLoaded)
        return false;
    // An album record brings no names for a set, so its title serves for the module, the artist
    // name and the center. Item 0 exists, as NewAlbum has just made it in the emptied module.
    ModuleName = album->AlbumTitle;
    ArtistName = album->AlbumTitle;
    FItems->GetMelvaneItem(0)->VaneCenter()->VaneName = album->AlbumTitle;
    return true;
}
