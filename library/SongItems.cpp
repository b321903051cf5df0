/*
 * Keeps the library's songs and the references that lists and entries hold to them. A song stores
 * the ids of its artist, album and file and looks the items up through the manager when first
 * asked, caching the pointers until an id changes or the links go stale. A reference stores a song
 * id and, once resolved, registers with the song, so that either side can go first and the other
 * is told. Rarely used fields sit in a separate block that is made on demand. Loading and saving
 * follow one fixed field order, with a version number in front of the song's own fields.
 */
#include "library/SongItems.h"

#include "foundation/UltraStream.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>

ULTRA_REGISTER_CLASS(TMdrSongOnlineData)
ULTRA_REGISTER_CLASS(TMdrSongItem)
ULTRA_REGISTER_CLASS(TMdrRefSongItem)

// ---------------------------------------------------------------- online data

TMdrSongOnlineData::TMdrSongOnlineData(TUltraComponent *owner) : TUltraItemObject(owner)
{
}

// A song being loaded drops its online data when this returns true, so a field that is saved but
// not tested here would be lost on the next load.
bool TMdrSongOnlineData::IsDefault() const
{
    return !Downloaded && TryPlayUrl.isEmpty() && DownloadUrl.isEmpty() && DownloadTime.isNull() &&
           DownloadMode == odsmSearch && ID == 0 && LastID == 0 && Count() == 0 && IndexDisabled();
}

void TMdrSongOnlineData::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrSongOnlineData *>(&source)) {
        Downloaded = other->Downloaded;
        TryPlayUrl = other->TryPlayUrl;
        DownloadUrl = other->DownloadUrl;
        DownloadTime = other->DownloadTime;
        DownloadMode = other->DownloadMode;
    }
}

// The fields stand in the order SaveToStream writes them, with the base part last; both methods
// must change together.
void TMdrSongOnlineData::LoadFromStream(TUltraStream &stream)
{
    Downloaded = stream.ReadBoolean();
    TryPlayUrl = stream.ReadString();
    DownloadUrl = stream.ReadString();
    DownloadTime = stream.ReadDateTime();
    // Any stored number other than odsmDownload becomes odsmSearch, so the field can't hold a
    // value outside the two modes.
    DownloadMode = stream.ReadInteger() == odsmDownload ? odsmDownload : odsmSearch;
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrSongOnlineData::SaveToStream(TUltraStream &stream) const
{
    stream.WriteBoolean(Downloaded);
    stream.WriteString(TryPlayUrl);
    stream.WriteString(DownloadUrl);
    stream.WriteDateTime(DownloadTime);
    stream.WriteInteger(DownloadMode);
    TUltraItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- extension block

void TMdrSongExtInfo::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() != RecordVersion)
        return;
    // From here on the reads mirror SaveToStream one for one. Moving or adding a field in one of
    // them shifts everything read after it, in the song's record too.
    for (bool &flag : Flags1)
        flag = stream.ReadBoolean();
    Text1 = stream.ReadString();
    Text2 = stream.ReadString();
    Value1 = stream.ReadInteger();
    Text3 = stream.ReadString();
    Time = stream.ReadDateTime();
    for (QString &text : Texts)
        text = stream.ReadString();
    for (qint32 &value : Values)
        value = stream.ReadInteger();
    Size = stream.ReadInt64();
    Value2 = stream.ReadInteger();
    Value3 = stream.ReadInteger();
    for (bool &flag : Flags2)
        flag = stream.ReadBoolean();
    Value4 = stream.ReadInteger();
}

void TMdrSongExtInfo::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    for (bool flag : Flags1)
        stream.WriteBoolean(flag);
    stream.WriteString(Text1);
    stream.WriteString(Text2);
    stream.WriteInteger(Value1);
    stream.WriteString(Text3);
    stream.WriteDateTime(Time);
    for (const QString &text : Texts)
        stream.WriteString(text);
    for (qint32 value : Values)
        stream.WriteInteger(value);
    stream.WriteInt64(Size);
    stream.WriteInteger(Value2);
    stream.WriteInteger(Value3);
    for (bool flag : Flags2)
        stream.WriteBoolean(flag);
    stream.WriteInteger(Value4);
}

// ---------------------------------------------------------------- song

struct TMdrSongItem::TExtras {
    qint32 spareValue = 0;
    QDateTime spareTime;
    QString spareText1;
    QString spareText2;
    std::unique_ptr<TMdrSongOnlineData> online;
    std::unique_ptr<TMdrSongExtInfo> ext;
    // Says that the song has a block, apart from ext itself. When this is true and ext is null,
    // GetExtInfo makes a blank block and SaveToStream writes one.
    bool extUsed = false;

    // Decides after loading whether the song keeps its extras at all. A field added to this struct
    // has to be tested here, or its value is dropped when the others are empty.
    bool IsDefault() const
    {
        return spareValue == 0 && spareTime.isNull() && spareText1.isEmpty() && spareText2.isEmpty() &&
               !online && !extUsed;
    }

    TExtras() = default;
    // Written out because the two unique_ptr members can't be copied. Each copy gets blocks of its
    // own, and a new field must be added here as well or copies of a song lose it.
    TExtras(const TExtras &other)
        : spareValue(other.spareValue), spareTime(other.spareTime), spareText1(other.spareText1),
          spareText2(other.spareText2), extUsed(other.extUsed)
    {
        if (other.online) {
            online = std::make_unique<TMdrSongOnlineData>();
            online->Assign(*other.online);
        }
        if (other.ext)
            ext = std::make_unique<TMdrSongExtInfo>(*other.ext);
    }
};

namespace {

// Songs mostly share a few genre texts: one copy of each recent one.
QString sharedGenres(const QString &genres)
{
    // A ring of eight texts: the ninth different one replaces the first. Returning the stored
    // string shares its buffer, as QString copies do, and a ring for each thread needs no lock.
    thread_local QString recent[8];
    thread_local int next = 0;
    for (const QString &known : recent)
        if (known == genres)
            return known;
    recent[next] = genres;
    next = (next + 1) % 8;
    return genres;
}

} // namespace

// For writing only, since it makes the block. Code that merely reads tests FExtras, so that
// looking at a song doesn't cost it memory.
TMdrSongItem::TExtras &TMdrSongItem::extras()
{
    if (!FExtras)
        FExtras = std::make_unique<TExtras>();
    return *FExtras;
}

TMdrSongItem::TMdrSongItem(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
    SetSorted(true);
}

// Runs while FReferences still exists, so no reference is left with a pointer to a song that is
// gone.
TMdrSongItem::~TMdrSongItem()
{
    DeleteReferences();
}

// The sort key belongs to the title and is reset only when the title really changes; setting the
// same text keeps a key that is already there.
void TMdrSongItem::SetTitle(const QString &title)
{
    if (title == FTitle)
        return;
    FTitle = title;
    FTitleKey.Reset();
}

// A changed id drops the cached item, which GetFileItem looks up again when next asked. The artist
// and album setters keep the same rule, so the ids are to be changed through them.
void TMdrSongItem::SetFileId(qint32 fileId)
{
    if (fileId == FFileId)
        return;
    FFileId = fileId;
    FFile = nullptr;
}

void TMdrSongItem::SetArtistId(qint32 artistId)
{
    if (artistId == FArtistId)
        return;
    FArtistId = artistId;
    FArtist = nullptr;
}

void TMdrSongItem::SetAlbumId(qint32 albumId)
{
    if (albumId == FAlbumId)
        return;
    FAlbumId = albumId;
    FAlbum = nullptr;
}

// Makes the online data when there is none; use OnlineDataIfAny to look without allocating. The
// song keeps ownership of what is returned.
TMdrSongOnlineData *TMdrSongItem::OnlineData()
{
    TExtras &more = extras();
    if (!more.online)
        more.online = std::make_unique<TMdrSongOnlineData>();
    return more.online.get();
}

const TMdrSongOnlineData *TMdrSongItem::OnlineDataIfAny() const
{
    return FExtras ? FExtras->online.get() : nullptr;
}

// The three pointers share one stamp, so they are dropped together. Each getter calls this before
// it trusts its pointer, as the item behind it may no longer be the right one.
void TMdrSongItem::dropStaleLinks() const
{
    if (!CachedLinksValid(FLinksStamp)) {
        FArtist = nullptr;
        FAlbum = nullptr;
        FFile = nullptr;
    }
}

// Returns null without a manager, for an id of 0 or less, or when the id isn't found. A failed
// search isn't remembered, so an item added later is found by a later call.
TMdrArtistItem *TMdrSongItem::GetArtistItem() const
{
    dropStaleLinks();
    if (!FArtist && FArtistId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FArtist = manager->GetArtists()->FindArtistById(FArtistId);
    return FArtist;
}

TMdrAlbumItem *TMdrSongItem::GetAlbumItem() const
{
    dropStaleLinks();
    if (!FAlbum && FAlbumId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FAlbum = manager->GetAlbums()->FindAlbumById(FAlbumId);
    return FAlbum;
}

TMdrFileItem *TMdrSongItem::GetFileItem() const
{
    dropStaleLinks();
    if (!FFile && FFileId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FFile = manager->GetFiles()->FindFileById(FFileId);
    return FFile;
}

QString TMdrSongItem::GetArtistName() const
{
    const TMdrArtistItem *artist = GetArtistItem();
    return artist ? artist->ArtistName() : QString();
}

QString TMdrSongItem::GetAlbumName() const
{
    const TMdrAlbumItem *album = GetAlbumItem();
    return album ? album->AlbumName() : QString();
}

QString TMdrSongItem::GetFileName() const
{
    const TMdrFileItem *file = GetFileItem();
    return file ? file->FileName() : QString();
}

// Joins title, artist and album, then the album's genres and date: "Blue Ann Sky Jazz 2004-05-17
// 00-00-00". The genres are the album's, not the song's own. Without an album the text ends in the
// blank after the artist.
QString TMdrSongItem::GetSearchText() const
{
    QString text = FTitle + QLatin1Char(' ') + GetArtistName() + QLatin1Char(' ') + GetAlbumName();
    if (const TMdrAlbumItem *album = GetAlbumItem())
        text += QLatin1Char(' ') + album->Genres + QLatin1Char(' ') +
                album->ReleaseDate.toString(QStringLiteral("yyyy-MM-dd")) +
                QStringLiteral(" 00-00-00");
    return text;
}

// The names come through the linked items, so an id that can't be resolved gives an empty name.
// Fields not set here keep what data held before.
void TMdrSongItem::AssignToSongData(TMdrSongData &data) const
{
    data.SongName = FTitle;
    data.AlbumName = GetAlbumName();
    data.ArtistName = GetArtistName();
    data.SongType = SongType;
    data.SongLength = static_cast<quint32>(SongLength);
    data.Rate = Rate;
    data.Genres = Genres;
}

bool TMdrSongItem::AddReference(TMdrRefSongItem *reference)
{
    return FReferences.Add(reference);
}

bool TMdrSongItem::RemoveReference(TMdrRefSongItem *reference)
{
    return FReferences.Remove(reference);
}

void TMdrSongItem::DeleteReferences()
{
    // FSong is cleared before the list deletes the reference. Its destructor then finds no song in
    // dropSong and doesn't call back into the register being emptied.
    FReferences.DeleteAll([](TMdrRefSongItem *reference) { reference->FSong = nullptr; });
}

bool TMdrSongItem::HasExtInfo() const
{
    return FExtras && FExtras->extUsed;
}

// Null means that the song has no block. Otherwise the song owns the result, and SetExtInfo with
// null frees it.
TMdrSongExtInfo *TMdrSongItem::GetExtInfo()
{
    if (!FExtras)
        return nullptr;
    if (FExtras->extUsed && !FExtras->ext)
        FExtras->ext = std::make_unique<TMdrSongExtInfo>();
    return FExtras->ext.get();
}

// Copies the block, so the caller keeps its own. While one is held a further block is ignored;
// passing null clears it first. Null leaves the other extras alone and makes none where there were
// none.
void TMdrSongItem::SetExtInfo(const TMdrSongExtInfo *block)
{
    if (!block) {
        if (FExtras) {
            FExtras->ext.reset();
            FExtras->extUsed = false;
        }
        return;
    }
    TExtras &more = extras();
    if (!more.ext) {
        more.ext = std::make_unique<TMdrSongExtInfo>(*block);
        more.extUsed = true;
    }
}

int TMdrSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrSongItem *>(item);
    if (!other)
        return NotComparable;
    // Mode 0 orders by song id, mode 1 by title. Any other mode has no order here.
    switch (CompareModeWith(item)) {
    case 0:
        return MdrCompareNumbers(SongId, other->SongId);
    case 1: {
        TMdrSortKey a;
        TMdrSortKey b;
        // Ids follow the title so that songs of the same name can be told apart: two called
        // "Intro" by artist 3 on albums 9 and 12 differ in the last part. Without an artist the
        // key is the title alone, and the album id is left out too.
        a.Text(TitleKey());
        if (FArtistId > 0)
            a.Id(FArtistId).Id(FAlbumId);
        b.Text(other->TitleKey());
        if (other->FArtistId > 0)
            b.Id(other->FArtistId).Id(other->FAlbumId);
        return TMdrSortKey::Compare(a, b);
    }
    default:
        return NotComparable;
    }
}

void TMdrSongItem::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    const auto *other = UltraCast<const TMdrSongItem *>(&source);
    if (!other || other == this)
        return;
    SongId = other->SongId;
    // The setters are used for the ids and the title so that cached items and the old sort key go
    // with the old values.
    SetFileId(other->FFileId);
    SetTitle(other->FTitle);
    SetArtistId(other->FArtistId);
    SetAlbumId(other->FAlbumId);
    SongLength = other->SongLength;
    SongType = other->SongType;
    SongSource = other->SongSource;
    Rate = other->Rate;
    Genres = other->Genres;
    FIsCueTrack = other->FIsCueTrack;
    TrackStart = other->TrackStart;
    TrackEnd = other->TrackEnd;
    AddTime = other->AddTime;
    FFrameData.Assign(other->FFrameData);
    MediaType = other->MediaType;
    // A deep copy, or null when the source has no extras, which also frees those this song had.
    // References are not taken over: they stay registered with the source.
    FExtras = other->FExtras ? std::make_unique<TExtras>(*other->FExtras) : nullptr;
}

void TMdrSongItem::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    // A version outside 1 to RecordVersion skips the song's own fields and goes straight to the
    // base part.
    if (version >= 1 && version <= RecordVersion) {
        SongId = stream.ReadInteger();
        SetFileId(stream.ReadInteger());
        SetArtistId(stream.ReadInteger());
        SetAlbumId(stream.ReadInteger());
        QByteArrayView stored;
        // The title is set before its key is seeded, because a changed title resets the key and
        // would throw the seed away.
        SetTitle(stream.ReadString(&stored));
        // The sort key is the title's stored bytes: kept as read.
        FTitleKey.Seed(stored);
        SongLength = stream.ReadInteger();
        SongType = MdrSongTypeFromOrdinal(stream.ReadInteger());
        SongSource = static_cast<quint8>(stream.ReadInteger());
        Rate = stream.ReadInteger();
        Genres = sharedGenres(stream.ReadString());
        FIsCueTrack = stream.ReadInteger() != 0;
        TrackStart = stream.ReadInteger();
        TrackEnd = stream.ReadInteger();
        // Most songs hold none of these: they get no room for them, and
        // reading them costs no memory of the heap either.
        TExtras more;
        // Read into a local object in any case, since the fields are in the stream even for a song
        // without online data. Only data that differs from the defaults moves to the heap.
        TMdrSongOnlineData online;
        online.LoadFromStream(stream);
        if (!online.IsDefault()) {
            more.online = std::make_unique<TMdrSongOnlineData>();
            more.online->Assign(online);
        }
        more.spareValue = stream.ReadInteger();
        more.spareTime = stream.ReadDateTime();
        AddTime = stream.ReadDateTime();
        more.spareText1 = stream.ReadString();
        more.spareText2 = stream.ReadString();
        FFrameData.LoadFromStream(stream);
        // The type came with version 2 and the extension block with version 3. A version 1 record
        // therefore reads neither, counts as audio and has no block; a version 2 record reads only
        // the type.
        MediaType = version >= 2 ? MdrClassifiedTypeFromOrdinal(stream.ReadInteger()) : mctAudio;
        more.extUsed = version >= 3 && stream.ReadBoolean();
        if (more.extUsed) {
            more.ext = std::make_unique<TMdrSongExtInfo>();
            more.ext->LoadFromStream(stream);
        }
        FExtras = more.IsDefault() ? nullptr : std::make_unique<TExtras>(more);
    }
    TMdrMediaItemObject::LoadFromStream(stream);
}

void TMdrSongItem::SaveToStream(TUltraStream &stream) const
{
    // Stands in for the missing block, so that saving writes every field without making extras for
    // the song.
    static const TExtras noExtras;
    const TExtras &more = FExtras ? *FExtras : noExtras;
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(SongId);
    stream.WriteInteger(FFileId);
    stream.WriteInteger(FArtistId);
    stream.WriteInteger(FAlbumId);
    stream.WriteString(FTitle);
    stream.WriteInteger(SongLength);
    stream.WriteInteger(SongType);
    stream.WriteInteger(SongSource);
    stream.WriteInteger(Rate);
    stream.WriteString(Genres);
    stream.WriteInteger(FIsCueTrack ? 1 : 0);
    stream.WriteInteger(TrackStart);
    stream.WriteInteger(TrackEnd);
    if (more.online) {
        more.online->SaveToStream(stream);
    } else {
        // LoadFromStream expects online data in each record, so a song without any writes the
        // defaults, which loading drops again.
        static const TMdrSongOnlineData defaults;
        defaults.SaveToStream(stream);
    }
    stream.WriteInteger(more.spareValue);
    stream.WriteDateTime(more.spareTime);
    stream.WriteDateTime(AddTime);
    stream.WriteString(more.spareText1);
    stream.WriteString(more.spareText2);
    FFrameData.SaveToStream(stream);
    stream.WriteInteger(MediaType);
    stream.WriteBoolean(more.extUsed);
    if (more.extUsed) {
        // The flag just written promises a block, so a blank one is written when none has been
        // made yet.
        if (more.ext)
            more.ext->SaveToStream(stream);
        else
            TMdrSongExtInfo().SaveToStream(stream);
    }
    TMdrMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- song reference

TMdrRefSongItem::TMdrRefSongItem(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

TMdrRefSongItem::~TMdrRefSongItem()
{
    dropSong();
}

// Takes the reference off the song's register, which would otherwise keep a pointer to a freed
// reference. Does nothing when the song has already let go.
void TMdrRefSongItem::dropSong()
{
    if (FSong)
        FSong->RemoveReference(this);
    FSong = nullptr;
}

// Going from 5 to 8 leaves song 5 and looks up 8 at once; setting 5 again keeps the link. FSongId
// is stored before GetSongItem, which reads it. Without a manager the search is simply made later,
// on the next GetSongItem.
void TMdrRefSongItem::SetSongId(qint32 songId)
{
    if (songId != FSongId || songId <= 0)
        dropSong();
    FSongId = songId;
    if (songId > 0)
        GetSongItem();
}

void TMdrRefSongItem::SetSongItem(TMdrSongItem *song)
{
    dropSong();
    FSongId = song ? song->SongId : 0;
    // A song whose id is 0 or less isn't linked, only its id is stored, and GetSongItem returns
    // null for it.
    if (song && FSongId > 0) {
        FSong = song;
        song->AddReference(this);
    }
}

TMdrSongItem *TMdrRefSongItem::GetSongItem() const
{
    if (FSongId <= 0)
        return nullptr;
    if (!FSong)
        if (TMdrMediaManager *manager = GetManager())
            if (TMdrSongItem *song = manager->GetSongs()->FindSongById(FSongId)) {
                // Caching and registering go together: a cached song that didn't know this
                // reference couldn't clear FSong when it is deleted. That is why a const method
                // registers, with the cast it needs.
                FSong = song;
                song->AddReference(const_cast<TMdrRefSongItem *>(this));
            }
    return FSong;
}

QByteArrayView MdrSongTitleKey(const TMdrRefSongItem *reference)
{
    const TMdrSongItem *song = reference ? reference->GetSongItem() : nullptr;
    return song ? song->TitleKey() : QByteArrayView();
}

int TMdrRefSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrRefSongItem *>(item);
    if (!other)
        return NotComparable;
    if (FSongId <= 0 || other->FSongId <= 0)
        return -1;
    // Only titles are compared, without the ids TMdrSongItem::Compare adds, so different songs
    // with the same title key rank as equal. A reference whose song isn't found compares with an
    // empty key.
    TMdrSortKey a;
    TMdrSortKey b;
    a.Text(MdrSongTitleKey(this));
    b.Text(MdrSongTitleKey(other));
    return TMdrSortKey::Compare(a, b);
}

void TMdrRefSongItem::Assign(const TUltraComponent &source)
{
    const auto *other = UltraCast<const TMdrRefSongItem *>(&source);
    // Tested before the base Assign, so that an object of another class changes nothing here.
    if (!other) {
        spdlog::error("RefSongItem assign from other class type!");
        return;
    }
    TMdrMediaItemObject::Assign(source);
    // Resolves the song and registers this reference separately; the source's registration isn't
    // shared.
    SetSongId(other->FSongId);
}

void TMdrRefSongItem::LoadFromStream(TUltraStream &stream)
{
    // The base part comes first here, while a song stores it last. The id is read only under the
    // exact RecordVersion; otherwise the reference keeps the id it had.
    TMdrMediaItemObject::LoadFromStream(stream);
    if (stream.ReadInteger() == RecordVersion)
        SetSongId(stream.ReadInteger());
}

void TMdrRefSongItem::SaveToStream(TUltraStream &stream) const
{
    TMdrMediaItemObject::SaveToStream(stream);
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(FSongId);
}
