// The songs manager's side of the library search: playlists made of the
// results and the results handed to now playing.
#include "library/SongManager.h"

#include "library/MediaManager.h"
#include "library/SongSearchModule.h"

namespace songs_manager_search {

// Null rows give an empty list, and rows that are missing or have no song are skipped, so the
// result holds no null pointers.
QList<TMdrSongItem *> songsOfRows(const TMdrSongSearcherItemObject *rows)
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; rows && i < rows->Count(); ++i)
        if (const TMdrSongSearcherSongItem *row = rows->GetSongItem(i))
            if (TMdrSongItem *song = row->GetSongItem())
                songs.append(song);
    return songs;
}

} // namespace songs_manager_search

using namespace songs_manager_search;

TUltraLinkObject *TMdrSongsManager::SearchGroup() const
{
    return FLocalSongSearcher.get();
}

QList<TMdrSongItem *> TMdrSongsManager::SearchSongs(TMdrSongSearcherAlbumItem *album) const
{
    // A null album stands for the song results of the whole search.
    return songsOfRows(album ? static_cast<TMdrSongSearcherItemObject *>(album) : FLocalSongSearcher->SongResults());
}

// Returns -1 when the catalog at this index is not an album.
int TMdrSongsManager::AddSearchGroupToNowPlayings(int index)
{
    auto *album = dynamic_cast<TMdrSongSearcherAlbumItem *>(FLocalSongSearcher->GetCatalog(index));
    return album ? AddSearchAlbumToNowPlayings(album) : -1;
}

int TMdrSongsManager::AddSearchAlbumToNowPlayings(TMdrSongSearcherAlbumItem *album)
{
    return AddSongsToNowPlayings(SearchSongs(album));
}

int TMdrSongsManager::AddAllSearchResultsToNowPlayings()
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; i < FLocalSongSearcher->GetCatalogCount(); ++i)
        songs += songsOfRows(dynamic_cast<TMdrSongSearcherAlbumItem *>(FLocalSongSearcher->GetCatalog(i)));
    return AddSongsToNowPlayings(songs);
}

// Returns nullptr when the search found no songs, so that no empty playlist is made.
TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromSearchResults(const QString &name)
{
    const QList<TMdrSongItem *> songs = SearchSongs(nullptr);
    return songs.isEmpty() ? nullptr : newPlaylist(name, songs);
}
