/*
 * Puts the two records into their empty state: texts and lists cleared, flags false, indexes -1.
 */
#include "media/DownloadExchange.h"

TMdrDownloadedSongData::TMdrDownloadedSongData(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // The qualified name makes plain that no derived override runs during construction.
    TMdrDownloadedSongData::ResetFields();
}

void TMdrDownloadedSongData::ResetFields()
{
    FileName.clear();
    Title.clear();
    Artist.clear();
    Album.clear();
    Urls.clear();
    Keyword.clear();
    SubTargetFolder.clear();
}

void TMdrCheckExistSongsData::Reset()
{
    InPlaylist = InDownloading = InDownloaded = false;
    PlaylistIndex = DownloadingIndex = DownloadedIndex = -1;
}
