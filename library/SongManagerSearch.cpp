// The songs manager's side of the library search: the searcher it owns,
// playlists made of the results and the results handed to now playing.
#include "library/SongManager.h"

#include "library/MediaManager.h"

#if __has_include("library/SongSearchModule.h")
#include "library/SongSearchModule.h"
#define KAVO_SONG_SEARCHER 1
#endif

#ifdef KAVO_SONG_SEARCHER

namespace songs_manager_search {

QList<TMdrSongItem *> songsOfRows(const TMdrSongSearcherItemObject *rows)
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; rows && i < rows->Count(); ++i)
        if (const TMdrSongSearcherSongItem *row = rows->GetSongItem(i))
            if (TMdrSongItem *song = row->GetSongItem())
                songs.append(song);
    return songs;
}

void deleteSearcher(TMdrSongSearcher *searcher)
{
    delete searcher;
}

} // namespace songs_manager_search

using namespace songs_manager_search;

void TMdrSongsManager::createSearcher()
{
    FLocalSongSearcher = {new TMdrSongSearcher, deleteSearcher};
}

void TMdrSongsManager::searcherSongDeleted(qint32 songId)
{
    if (FLocalSongSearcher)
        FLocalSongSearcher->SongDeleted(songId);
}

void TMdrSongsManager::searcherSetManager(TMdrMediaManager *manager)
{
    if (FLocalSongSearcher)
        FLocalSongSearcher->SetMediaManager(manager);
}

TUltraLinkObject *TMdrSongsManager::SearchGroup() const
{
    return FLocalSongSearcher.get();
}

QList<TMdrSongItem *> TMdrSongsManager::SearchSongs(TMdrSongSearcherAlbumItem *album) const
{
    if (album)
        return songsOfRows(album);
    return FLocalSongSearcher ? songsOfRows(FLocalSongSearcher->SongResults()) : QList<TMdrSongItem *>();
}

int TMdrSongsManager::AddSearchGroupToNowPlayings(int index)
{
    auto *album = FLocalSongSearcher
                      ? dynamic_cast<TMdrSongSearcherAlbumItem *>(FLocalSongSearcher->GetCatalog(index))
                      : nullptr;
    return album ? AddSearchAlbumToNowPlayings(album) : -1;
}

int TMdrSongsManager::AddAllSearchResultsToNowPlayings()
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; FLocalSongSearcher && i < FLocalSongSearcher->GetCatalogCount(); ++i)
        songs += songsOfRows(dynamic_cast<TMdrSongSearcherAlbumItem *>(FLocalSongSearcher->GetCatalog(i)));
    return AddSongsToNowPlayings(songs);
}

#else // the searcher's unit is not part of this build

void TMdrSongsManager::createSearcher() {}
void TMdrSongsManager::searcherSongDeleted(qint32) {}
void TMdrSongsManager::searcherSetManager(TMdrMediaManager *) {}
TUltraLinkObject *TMdrSongsManager::SearchGroup() const { return nullptr; }
QList<TMdrSongItem *> TMdrSongsManager::SearchSongs(TMdrSongSearcherAlbumItem *) const { return {}; }
int TMdrSongsManager::AddSearchGroupToNowPlayings(int) { return -1; }
int TMdrSongsManager::AddAllSearchResultsToNowPlayings() { return -1; }

#endif

int TMdrSongsManager::AddSearchAlbumToNowPlayings(TMdrSongSearcherAlbumItem *album)
{
    return AddSongsToNowPlayings(SearchSongs(album));
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromSearchResults(const QString &name)
{
    const QList<TMdrSongItem *> songs = SearchSongs(nullptr);
    return songs.isEmpty() ? nullptr : newPlaylist(name, songs);
}
