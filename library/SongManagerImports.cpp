// The songs manager's imports: adding a file to the library, CUE sheets,
// playlist files and the folders and files a user imports.
#include "library/SongManager.h"

#include "foundation/UltraDirectory.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraThread.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongGetter.h"
#include "library/SongManagerWork.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"
#include "media/CueFormat.h"
#include "media/FormatsCore.h"
#include "platform/AtomicFile.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

using namespace songs_manager_detail;

// ---------------------------------------------------------------- adding files

TMdrFileItem *TMdrSongsManager::AddFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert)
{
    return addFile(path, mediaType, notifyInsert, nullptr);
}

// Turns a path into a file entry and, where it can, a song. With preRead null the file is read
// here, and an unreadable one returns before an entry is made. A songHint of 0 or more is the id a
// newly made song is to carry; -1 leaves it open.
TMdrFileItem *TMdrSongsManager::addFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert,
                                        const TFileRead *preRead, qint32 songHint)
{
    if (!FLocalMan)
        return nullptr;
    // The extension as extOf gives it, without making a QFileInfo.
    if (path.endsWith(QLatin1String(".CUE"), Qt::CaseInsensitive))
        return importCue(path);
    // The read of the tags gives what the entry needs: one open of the file.
    std::shared_ptr<const TFileRead> ownRead;
    if (!preRead) {
        ownRead = TFileRead::Read(*FSongGetter, platform::fromStoredPath(path));
        if (!ownRead)
            return nullptr;
        preRead = ownRead.get();
    }
    TMdrFileItem *added = FLocalMan->AddFileEntry(path, &preRead->Facts);
    if (!added)
        return nullptr;
    const QFileInfo info(platform::fromStoredPath(path));
    // A song is made for an entry that stands in its folder; one the file
    // group refused as a duplicate does not.
    const TMdrDirectoryItem *folder = MediaManager()->GetDirectories()->FindDirectoryById(added->DirId);
    TMdrFileItem *file = folder && folder->FindFileRef(added->FileId) ? added : nullptr;
    if (file) {
        makeSongOfFile(file, info.filePath(), mediaType, notifyInsert, preRead ? &preRead->Record : nullptr, songHint);
        SetDataModified(true);
    }
    // A result does not prove that a song exists: the entry of a refused duplicate comes back too,
    // and makeSongOfFile can give up without telling its caller.
    return file ? file : added;
}

// Loads the shared FSongGetter, from the record already read or from the file itself, and lets
// songFromGetter find or make the song. The hints and the media type must be set before that call,
// which takes them from there.
void TMdrSongsManager::makeSongOfFile(TMdrFileItem *file, const QString &path, TMdrMediaClassifiedType mediaType,
                                      bool notifyInsert, const TMdrSongData *preRead, qint32 songHint)
{
    if (!AlbumInfoPicked)
        return;
    if (preRead)
        FSongGetter->SetReadData(path, *preRead);
    else
        FSongGetter->SetFileName(path);
    // An empty name means the read failed; the file entry then stays without a song.
    if (FSongGetter->FileName().isEmpty())
        return;
    FSongGetter->FillUntitled();
    FArtistHint = FAlbumHint = -1;
    FSongHint = songHint;
    FSongGetter->Data().MediaType = mediaType;
    TMdrSongItem *song = songFromGetter(file);
    if (!song)
        return;
    // The local time costs a time-zone lookup: once a second is enough.
    if (const qint64 tick = steadyMs(); FAddTime.isNull() || tick - FAddTimeTick > 1000) {
        // Songs added close together share one stamp: after a stamp at tick 5000, a song at 6000
        // still gets it and one at 6001 renews it.
        FAddTime = QDateTime::currentDateTime();
        FAddTimeTick = tick;
    }
    song->AddTime = FAddTime;
    if (notifyInsert && OnInsertLocalFile)
        OnInsertLocalFile(this, song, -1);
    // The total is taken afresh from the file group, not added to, so handling the same file twice
    // does not count it twice.
    FMediaFilesSpace = MediaManager()->GetFiles()->GetTotalSize();
    if (OnUpdateSongsSpace)
        OnUpdateSongsSpace(this);
}

// Finds or makes the song described by the getter's data; the caller fills that data and the three
// hints first. A song is matched by name, artist and album, so two files with equal tags end up
// with one song.
TMdrSongItem *TMdrSongsManager::songFromGetter(TMdrFileItem *file)
{
    TMdrSongGetter &getter = *FSongGetter;
    getter.EnsureArtistAndAlbum(FArtistHint, FAlbumHint);
    TMdrSongData &data = getter.Data();
    if (data.ArtistId <= 0 || data.AlbumId <= 0)
        return nullptr;
    TMdrAllSongLinks *songs = MediaManager()->GetSongs();
    TMdrSongItem *song = nullptr;
    if (const qint32 present = FLocalMan->FindSongIdInAlbum(data.SongName, data.ArtistId, data.AlbumId);
        present > 0 && (song = songs->FindSongById(present))) {
        data.SongId = present;
        // The song found is pointed at the file that came last; without a file its id becomes 0.
        song->SetFileId(file ? file->FileId : 0);
    } else {
        song = FLocalMan->AddSongEntry(file, getter.ArtistItem, FSongHint, data, getter.AlbumItem);
        if (!song)
            return nullptr;
        data.SongId = FSongHint >= 0 ? FSongHint : song->SongId;
        getter.FrameData().AssignTo(*song->FrameData());
    }
    // When one file holds several songs, as with a CUE sheet, the file keeps the id of the last
    // one set here.
    if (file)
        file->SongId = song->SongId;
    return song;
}

// The sheet gets no entry of its own: the audio file it names is added, then a song is made for
// each usable track, all on that one file. The result is the audio file's entry, or nullptr when
// the sheet or its target cannot be used.
TMdrFileItem *TMdrSongsManager::importCue(const QString &path)
{
    if (!QFileInfo(platform::fromStoredPath(path)).isFile())
        return nullptr;
    TMdrCueFormat sheet;
    sheet.SetFileName(platform::fromStoredPath(path));
    const QFileInfo sheetInfo(platform::fromStoredPath(path));
    QString target = sheet.TargetFileName;
    // A sheet /music/Live.cue that names no file is taken to mean /music/Live.ape. A bare name
    // such as disc.wav is looked for beside the sheet, and a name with a slash of either kind is
    // used as written.
    if (target.isEmpty())
        target = sheetInfo.path() + QLatin1Char('/') + sheetInfo.completeBaseName() + QStringLiteral(".ape");
    else if (!target.contains(QLatin1Char('/')) && !target.contains(QLatin1Char('\\')))
        target = sheetInfo.path() + QLatin1Char('/') + target;
    target = platform::fromStoredPath(target);
    // A sheet as target is refused because addFile would come straight back here, without end for
    // a sheet that names itself.
    if (target.isEmpty() || !QFileInfo::exists(target) || extOf(target) == QLatin1String(".CUE"))
        return nullptr;
    // This must come before the loop: it works on the same getter that the loop fills for each
    // track.
    TMdrFileItem *file = addFile(target, mctAudio, true, nullptr);
    TMdrCueTrackItem *tracks = sheet.Tracks();
    if (!file || !tracks || tracks->Count() == 0)
        return file;
    TMdrSongGetter &getter = *FSongGetter;
    for (int i = 0; i < tracks->Count(); ++i) {
        const TMdrCueTrackItem *track = tracks->GetItem(i);
        if (!track)
            continue;
        getter.ClearFileName();
        TMdrSongData &data = getter.Data();
        data.ArtistName = track->Performer.isEmpty() ? sheet.Performer : track->Performer;
        data.AlbumName = sheet.Title;
        data.SongName = track->Title;
        // The getter is shared, so a date or genres from an earlier read must not pass to a track.
        data.ReleaseDate.clear();
        data.Genres.clear();
        data.MediaType = mctAudio;
        FArtistHint = FAlbumHint = FSongHint = -1;
        TMdrSongItem *song = songFromGetter(file);
        if (!song)
            continue;
        song->SetIsCueTrack(true);
        song->TrackStart = qint32(track->TrackStart);
        song->TrackEnd = qint32(track->TrackEnd);
        // A track from 1000 to 5000 gets length 4000; one whose end is not after its start gets 0,
        // never a negative length.
        song->SongLength = song->TrackStart < song->TrackEnd ? song->TrackEnd - song->TrackStart : 0;
    }
    SetDataModified(true);
    return file;
}

// The count goes up before the pool starts, so PendingFiles sees the playlist while it is being
// read. The task holds only the path and the window handle, and posts a result even for an
// unreadable file, with no entries in it.
void TMdrSongsManager::importPlaylistFile(const QString &path)
{
    ++FPlaylistReads;
    FReaders->start([path, window = FWindow->handle()] {
        platform::Message message;
        message.id = playlistReadMessage();
        message.data = TPlaylistRead::Read(path);
        platform::MessageWindow::post(window, std::move(message));
    });
}

// The playlist is made at once; its entries join the queue of found files
// in batches, read by the pool and applied a slice at a time like any found
// file. A few batches at a time: the rest waits in the queue behind them.
void TMdrSongsManager::takePlaylist(const std::shared_ptr<TPlaylistRead> &read, std::shared_ptr<TPlaylistTarget> target)
{
    // No target means the first turn for this file; later turns bring the target along, so the
    // playlist is made only once.
    if (!target) {
        if (read->Entries.isEmpty())
            return;
        QString name = QFileInfo(platform::fromStoredPath(read->Path)).completeBaseName();
        if (name.isEmpty())
            name = GetUntitledPlaylistName();
        TMdrPlaylistItems *playlist = newPlaylist(name, {});
        if (!playlist)
            return;
        target = std::make_shared<TPlaylistTarget>();
        target->Playlist = playlist;
        target->LinkId = playlist->ID;
    }
    // The floor of 1 keeps the loop below moving forward: a size of 0 would queue nothing.
    const int batchSize = FLocalMan ? std::max(1, FLocalMan->ScanFrame()->BatchSize) : 64;
    for (int n = 0; n < kPlaylistBatchesAhead && read->Next < read->Entries.size(); ++n) {
        auto batch = std::make_shared<TUltraScanBatch>();
        batch->Files = read->Entries.mid(read->Next, batchSize);
        read->Next += batch->Files.size();
        queueRead(std::move(batch), target);
    }
    // With 1000 entries and batches of 64, the first turn queues 512 and the second the other 488.
    // The rest goes in after its batches, so it comes up once they have left the queue.
    if (read->Next < read->Entries.size()) {
        TPendingWork rest;
        rest.PlaylistRead = read;
        rest.Playlist = std::move(target);
        FPending.push_back(std::move(rest));
    }
}

void TMdrSongsManager::AssignLocalFileToSong(TMdrSongItem *song, const QString &path)
{
    if (!song || !FLocalMan || song->SongSource != 1)
        return;
    if (const TMdrSongOnlineData *online = song->OnlineDataIfAny(); online && online->Downloaded)
        return;
    if (!TUltraSysUtils::IsFileReadable(platform::fromStoredPath(path)))
        return;
    TMdrAllFileLinks *files = MediaManager()->GetFiles();
    TMdrFileItem *file = files->GetFile(files->IndexOfFileName(path));
    // Only a file entry is made here, not a song through addFile, since the song already exists.
    if (!file)
        file = FLocalMan->AddFileEntry(path);
    if (!file)
        return;
    song->SetFileId(file->FileId);
    song->OnlineData()->Downloaded = true;
    SetDataModified(true);
}

// ---------------------------------------------------------------- import

void TMdrSongsManager::ImportFolder(const QString &folder)
{
    QStringList found;
    ListMatchingFiles(platform::fromStoredPath(folder) + QStringLiteral("/*"), faAnyFile, found, uamAny,
                      ulmFullNames | ulmRecursive);
    QStringList files;
    for (const QString &path : std::as_const(found))
        if (TMdrFormatsCore::IsTakenExt(extOf(path)))
            files.append(path);
    // An empty list is passed on as well, and still ends a running import.
    ImportFiles(files);
}

// The import thread reads each file's tags and hands the record to the
// library thread through the queue of pending files; it never touches the
// library. A new import ends the running one and drops what it queued.
void TMdrSongsManager::ImportFiles(const QStringList &files)
{
    // Raised first, so that whatever the old import has queued no longer matches and applyPending
    // drops it.
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    FilesImported = files;
    if (FilesImported.isEmpty()) {
        releaseImportHold();
        return;
    }
    // The flag outlives a replaced import, so the scan is paused once and not again for each new
    // list.
    if (!FImportHoldsScan && FLocalMan) {
        FLocalMan->PauseScan();
        FImportHoldsScan = true;
    }
    const quint64 generation = FImportGeneration;
    const QStringList paths = FilesImported;
    const quint64 window = FWindow->handle();
    const auto outstanding = FImportOutstanding;
    auto *thread = new TUltraThread;
    thread->SetPriority(QThread::IdlePriority);
    thread->OnExecute = [paths, generation, window, outstanding](TUltraThread *self) {
        TMdrSongGetter reader;
        auto hand = [&](TPendingWork work) {
            // Counted before posting; the destructor of TPendingWork counts down, whether the work
            // is applied or dropped.
            ++*outstanding;
            work.Outstanding = outstanding;
            work.Generation = generation;
            platform::Message message;
            message.id = importedFileMessage();
            message.data = std::make_shared<TPendingWork>(std::move(work));
            platform::MessageWindow::post(window, std::move(message));
        };
        for (const QString &path : paths) {
            if (self->Terminated())
                return;
            // With 8 results outstanding the reader waits, which bounds the memory held; it keeps
            // checking Terminated so that ending the thread does not hang on a full queue.
            while (outstanding->load() >= kImportReadAhead && !self->Terminated())
                QThread::msleep(5);
            TPendingWork work;
            work.ImportPath = path;
            // A sheet travels without a read, as importCue parses it itself; applyImported lets it
            // through for that reason.
            if (extOf(path) != QLatin1String(".CUE"))
                work.Read = TFileRead::Read(reader, platform::fromStoredPath(path));
            hand(std::move(work));
        }
        // The end marker takes the same road as the files, so finishImport runs after the last of
        // them. A terminated thread sends none.
        TPendingWork done;
        done.ImportDone = true;
        hand(std::move(done));
    };
    FImportThread = thread;
    thread->Resume();
}

void TMdrSongsManager::applyImported(TPendingWork &work)
{
    const bool cue = extOf(work.ImportPath) == QLatin1String(".CUE");
    if (!cue && !work.Read)
        return; // unreadable: no entry
    addFile(work.ImportPath, mctAudio, true, work.Read.get());
}

void TMdrSongsManager::finishImport(quint64 generation)
{
    if (generation != FImportGeneration)
        return;
    releaseImportHold();
    if (FLocalMan && FLocalMan->OnScanDone)
        FLocalMan->OnScanDone(FLocalMan);
    // The thread has handed its last file: let it go.
    TerminateAndFreeThread(FImportThread);
}

// If all threads are paused the scan stays paused; with the flag cleared, ResumeAllThreads will
// resume it.
void TMdrSongsManager::releaseImportHold()
{
    if (!FImportHoldsScan)
        return;
    FImportHoldsScan = false;
    if (FLocalMan && !FAllThreadPaused)
        FLocalMan->ResumeScan();
}
