/*
 * Turns a library song into a now-playing entry by copying its texts, type, length and file data
 * into it.
 */
#include "nowplaying/NowPlayingHandOff.h"

#include "foundation/MediaSettings.h"
#include "foundation/UltraSysUtils.h"
#include "library/FileItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QFileInfo>

#include <limits>

TMdrNowPlayingHandOff::TMdrNowPlayingHandOff(TMdrSimplePlaylistManager *engine, TMdrMediaManager *library)
    : FEngine(engine), FLibrary(library)
{
}

int TMdrNowPlayingHandOff::PlayCompleteMode() const
{
    return FSettings ? FSettings->DownloadSetting->PlayCompleteMode : 0;
}

int TMdrNowPlayingHandOff::AddSong(TMdrSongItem *song, int position)
{
    if (!FEngine || !song)
        return -1;
    const TMdrFileItem *file = FLibrary ? FLibrary->GetFiles()->FindFileById(song->FileId()) : song->GetFileItem();
    const QString fileName = file ? file->FileName() : QString();
    if (fileName.isEmpty() || !TUltraSysUtils::IsFileReadable(fileName))
        return -1;
    // The entry is made only after the file checks, so a refused song leaves the list as it was.
    TMdrSimplePlaylistItem *entry = FEngine->NewEntryAt(position, PlayCompleteMode());
    entry->ItemType = spitLocalFile;
    entry->FileName = fileName;
    // FileLength has 32 signed bits: a file of 3000000000 bytes is stored as 2147483647.
    entry->FileLength = qint32(qMin<qint64>(QFileInfo(fileName).size(), std::numeric_limits<qint32>::max()));
    entry->Title = song->Title();
    entry->Artist = song->GetArtistName();
    entry->Album = song->GetAlbumName();
    entry->SongType = song->SongType;
    entry->SongLength = quint32(qMax(song->SongLength, 0));
    // The index is looked up because a negative position leaves the place to the play-complete
    // mode.
    return FEngine->Items()->IndexOf(entry);
}

void TMdrNowPlayingHandOff::Clear()
{
    if (FEngine)
        FEngine->ClearItems(true);
}
