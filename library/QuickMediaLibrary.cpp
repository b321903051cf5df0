/*
 * Builds an in-memory index of music files in five sorted catalogs, where a catalog is an object
 * of the same class as its entries. AddFile reads a file's tags, finds or makes the artist, album,
 * genre and year entries through EntryNamed, then adds a song that carries their ids. Those ids
 * are the only link between catalogs until BuildSubItems turns them into pointer lists: albums
 * under artists, songs under albums, genres and years. These lists are snapshots, so entries added
 * later show up in them only after another build.
 */
#include "library/QuickMediaLibrary.h"

#include "library/MediaKeys.h"
#include "media/FormatsCore.h"
#include "media/SongData.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <string_view>

// TMdrQuickSongListItem is absent here because it is abstract and has no ULTRA_CLASS of its own.
ULTRA_REGISTER_CLASS(TMdrQuickMediaItem)
ULTRA_REGISTER_CLASS(TMdrQuickSongItem)
ULTRA_REGISTER_CLASS(TMdrQuickArtistItem)
ULTRA_REGISTER_CLASS(TMdrQuickAlbumItem)
ULTRA_REGISTER_CLASS(TMdrQuickGenreItem)
ULTRA_REGISTER_CLASS(TMdrQuickYearItem)
ULTRA_REGISTER_CLASS(TMdrQuickMediaLibrary)

// ---------------------------------------------------------------- entries

TMdrQuickMediaItem::TMdrQuickMediaItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    SetSorted(true);
    // An entry takes the library pointer from the catalog that owns it. The catalogs themselves
    // are owned by the library, which is no TMdrQuickMediaItem, so the cast yields null for them
    // and the library's constructor calls SetLib instead.
    if (const auto *catalog = dynamic_cast<const TMdrQuickMediaItem *>(owner))
        FLib = catalog->Lib();
}

int TMdrQuickMediaItem::GetSubItemCount() const
{
    return 0;
}

TMdrQuickMediaItem *TMdrQuickMediaItem::GetSubItem(int) const
{
    return nullptr;
}

QString TMdrQuickMediaItem::GetCatalogTitle() const
{
    return FCatalogTitle.isEmpty() ? EntryName() : FCatalogTitle;
}

int TMdrQuickMediaItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrQuickMediaItem *>(item);
    // Wrapping one name in a string_view compares the characters of the class names, not their
    // addresses.
    if (!other || std::string_view(other->ClassName()) != ClassName())
        return NotComparable;
    const QByteArray mine = MdrStoredText(EntryName());
    const QByteArray theirs = MdrStoredText(other->EntryName());
    TMdrSortKey a;
    TMdrSortKey b;
    a.Text(mine);
    b.Text(theirs);
    return TMdrSortKey::Compare(a, b);
}

// A linear scan with MdrSameName that does not rely on the sort order.
int TMdrQuickMediaItem::IndexOfEntryName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (const auto *entry = dynamic_cast<const TMdrQuickMediaItem *>(Items(i));
            entry && MdrSameName(entry->EntryName(), name))
            return i;
    return -1;
}

int TMdrQuickSongItem::IndexOfFileName(const QString &fileName) const
{
    if (fileName.isEmpty())
        return -1;
    // Songs are sorted by title, not by path, so each one has to be checked.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrQuickSongItem *song = GetSong(i); song && platform::samePath(song->FileName, fileName))
            return i;
    return -1;
}

TMdrQuickSongItem *TMdrQuickSongItem::NewSong()
{
    return new TMdrQuickSongItem(this);
}

TMdrQuickSongItem *TMdrQuickSongItem::GetSong(int index) const
{
    return dynamic_cast<TMdrQuickSongItem *>(Items(index));
}

int TMdrQuickArtistItem::IndexOfAlbumId(qint32 albumId)
{
    // An album whose id was never set holds -1, so a negative id must not reach the comparison
    // below.
    if (albumId < 0)
        return -1;
    // The flag, not an empty list, decides whether to build: an artist without albums would
    // otherwise scan the album catalog on every call.
    if (!SubListBuilt())
        BuildSubItems();
    for (size_t i = 0; i < SubItems().size(); ++i)
        if (const auto *album = dynamic_cast<const TMdrQuickAlbumItem *>(SubItems()[i]); album && album->AlbumId == albumId)
            return int(i);
    return -1;
}

TMdrQuickArtistItem *TMdrQuickArtistItem::NewArtist()
{
    return new TMdrQuickArtistItem(this);
}

TMdrQuickArtistItem *TMdrQuickArtistItem::GetArtist(int index) const
{
    return dynamic_cast<TMdrQuickArtistItem *>(Items(index));
}

void TMdrQuickArtistItem::BuildSubItems()
{
    BuildSubList<TMdrQuickAlbumItem>(ArtistId, Lib() ? Lib()->Albums() : nullptr,
                                     [](const TMdrQuickAlbumItem &album) { return album.ArtistId; });
}

int TMdrQuickArtistItem::GetSubItemCount() const
{
    return int(SubItems().size());
}

TMdrQuickMediaItem *TMdrQuickArtistItem::GetSubItem(int index) const
{
    return index >= 0 && index < GetSubItemCount() ? SubItems()[size_t(index)] : nullptr;
}

void TMdrQuickSongListItem::BuildSubItems()
{
    // SongIdOf picks the album, genre or year id of the song, so this one build serves all three
    // classes. Without a library the list ends up empty.
    BuildSubList<TMdrQuickSongItem>(EntryId(), Lib() ? Lib()->Songs() : nullptr,
                                    [this](const TMdrQuickSongItem &song) { return SongIdOf(song); });
}

int TMdrQuickSongListItem::GetSubItemCount() const
{
    return int(SubItems().size());
}

TMdrQuickMediaItem *TMdrQuickSongListItem::GetSubItem(int index) const
{
    return index >= 0 && index < GetSubItemCount() ? SubItems()[size_t(index)] : nullptr;
}

TMdrQuickAlbumItem *TMdrQuickAlbumItem::NewAlbum()
{
    return new TMdrQuickAlbumItem(this);
}

TMdrQuickAlbumItem *TMdrQuickAlbumItem::GetAlbum(int index) const
{
    return dynamic_cast<TMdrQuickAlbumItem *>(Items(index));
}

TMdrQuickGenreItem *TMdrQuickGenreItem::NewGenre()
{
    return new TMdrQuickGenreItem(this);
}

TMdrQuickGenreItem *TMdrQuickGenreItem::GetGenre(int index) const
{
    return dynamic_cast<TMdrQuickGenreItem *>(Items(index));
}

TMdrQuickYearItem *TMdrQuickYearItem::NewYear()
{
    return new TMdrQuickYearItem(this);
}

TMdrQuickYearItem *TMdrQuickYearItem::GetYear(int index) const
{
    return dynamic_cast<TMdrQuickYearItem *>(Items(index));
}

// ---------------------------------------------------------------- the index

TMdrQuickMediaLibrary::TMdrQuickMediaLibrary(TUltraComponent *owner)
    : TUltraItemObject(owner),
      FSongs(new TMdrQuickSongItem(this)),
      FArtists(new TMdrQuickArtistItem(this)),
      FAlbums(new TMdrQuickAlbumItem(this)),
      FGenres(new TMdrQuickGenreItem(this)),
      FYears(new TMdrQuickYearItem(this))
{
    // Must run before any entry is made, since entries copy Lib() from their catalog at
    // construction.
    for (int i = 0; i < MediaItemCount; ++i)
        GetMediaItem(i)->SetLib(this);
    FArtists->HasChild = true;
}

TMdrQuickMediaItem *TMdrQuickMediaLibrary::GetMediaItem(int index) const
{
    const std::array<TMdrQuickMediaItem *, MediaItemCount> catalogs{FSongs, FArtists, FAlbums, FGenres, FYears};
    return index >= 0 && index < MediaItemCount ? catalogs[size_t(index)] : nullptr;
}

template <typename Item>
Item *TMdrQuickMediaLibrary::EntryNamed(Item *catalog, const QString &name, Item *(Item::*newItem)(),
                                       qint32 Item::*id, QString Item::*field)
{
    if (const int index = catalog->IndexOfEntryName(name); index >= 0)
        if (auto *found = UltraCast<Item *>(catalog->Items(index)))
            return found;
    Item *entry = (catalog->*newItem)();
    entry->*id = catalog->NextEntryId();
    // The name has to be set before Add, because the sorted catalog places the entry by Compare,
    // which reads EntryName.
    entry->*field = name;
    auto *placed = UltraCast<Item *>(catalog->Items(catalog->Add(entry)));
    // Add can answer an existing entry that Compare finds equal. The new one is then dropped and
    // the caller gets the entry, and so the id, already in use.
    if (placed != entry)
        delete entry;
    return placed;
}

int TMdrQuickMediaLibrary::AddFile(const QString &fileName, const QString &title, bool rebuild,
                                   const QString &artist)
{
    const QFileInfo info(fileName);
    // This check and the format check come before any entry is made, so a -1 from either leaves
    // the index unchanged.
    if (!info.isFile() || FSongs->IndexOfFileName(fileName) >= 0)
        return -1;
    TMdrFormatsCore formats;
    formats.SetFileName(fileName);
    if (!formats.Item() || !formats.Detail())
        return -1;
    // A reader that fails leaves empty tags: the file is indexed under
    // empty names.
    formats.ReadDetail();
    const TMdrSongData &tags = *formats.Detail();
    const QString artistName = artist.isEmpty() ? tags.ArtistName : artist;
    const QString songTitle = title.isEmpty() ? tags.SongName : title;

    TMdrQuickArtistItem *artistEntry = EntryNamed(FArtists, artistName, &TMdrQuickArtistItem::NewArtist,
                                                  &TMdrQuickArtistItem::ArtistId, &TMdrQuickArtistItem::Artist);
    // Albums are matched by name alone, whoever the artist.
    TMdrQuickAlbumItem *albumEntry = EntryNamed(FAlbums, tags.AlbumName, &TMdrQuickAlbumItem::NewAlbum,
                                                &TMdrQuickAlbumItem::AlbumId, &TMdrQuickAlbumItem::Album);
    TMdrQuickGenreItem *genreEntry = EntryNamed(FGenres, tags.Genres, &TMdrQuickGenreItem::NewGenre,
                                                &TMdrQuickGenreItem::GenreId, &TMdrQuickGenreItem::Genre);
    TMdrQuickYearItem *yearEntry = EntryNamed(FYears, tags.ReleaseDate, &TMdrQuickYearItem::NewYear,
                                              &TMdrQuickYearItem::YearId, &TMdrQuickYearItem::Year);
    if (!artistEntry || !albumEntry || !genreEntry || !yearEntry)
        return -1;
    // An album holds a single ArtistId. If artist 0 has album 3 and a file by artist 1 names the
    // same album, artist 1's list lacks it and the album moves to artist 1; artist 0's list still
    // shows it until the next rebuild.
    if (artistEntry->IndexOfAlbumId(albumEntry->AlbumId) < 0)
        albumEntry->ArtistId = artistEntry->ArtistId;

    TMdrQuickSongItem *song = FSongs->NewSong();
    song->FileName = fileName;
    song->Title = songTitle;
    song->Artist = artistName;
    song->ArtistId = artistEntry->ArtistId;
    song->Album = tags.AlbumName;
    song->AlbumId = albumEntry->AlbumId;
    song->Genre = tags.Genres;
    song->GenreId = genreEntry->GenreId;
    song->Year = tags.ReleaseDate;
    song->YearId = yearEntry->YearId;
    song->SongLength = tags.SongLength;
    // A size of 3,000,000,000 bytes is kept as -1,294,967,296; a cast back to quint32 restores any
    // size below 4 GiB.
    song->FileSize = qint32(quint32(quint64(info.size())));
    // Taken before Add, so the id is the number of songs already in the catalog.
    song->SongId = FSongs->NextEntryId();
    // A song of a title indexed already is refused: the index answers
    // that one.
    const int index = FSongs->Add(song);
    if (FSongs->Items(index) != song)
        delete song;
    // A rebuild scans a whole catalog for each entry, so a caller adding many files can pass false
    // and call RebuildSubLists once at the end.
    if (rebuild)
        RebuildSubLists();
    return index;
}

void TMdrQuickMediaLibrary::RebuildSubLists()
{
    for (int i = 0; i < FArtists->Count(); ++i)
        if (TMdrQuickArtistItem *entry = FArtists->GetArtist(i))
            entry->BuildSubItems();
    // The casts give the three catalogs one common type, which the initializer list needs.
    for (TMdrQuickSongListItem *catalog : {static_cast<TMdrQuickSongListItem *>(FAlbums),
                                           static_cast<TMdrQuickSongListItem *>(FGenres),
                                           static_cast<TMdrQuickSongListItem *>(FYears)})
        for (int i = 0; i < catalog->Count(); ++i)
            if (auto *entry = dynamic_cast<TMdrQuickSongListItem *>(catalog->Items(i)))
                entry->BuildSubItems();
}
