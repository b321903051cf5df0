// The songs manager's side of the scan: starting and stopping it, reading
// the tags of what it finds on the pool, and applying them a slice at a time.
#include "library/SongManager.h"

#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongGetter.h"
#include "library/SongManagerWork.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"
#include "media/FormatObject.h"
#include "media/MediaFileFormat.h"
#include "platform/AtomicFile.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

using namespace songs_manager_detail;

// ---------------------------------------------------------------- scanning

void TMdrSongsManager::StartScan()
{
    if (FLocalMan)
        FLocalMan->StartScan();
}

void TMdrSongsManager::StopScan()
{
    if (FLocalMan)
        FLocalMan->StopScan();
}

void TMdrSongsManager::RescanComputer()
{
    if (!FLocalMan)
        return;
    FLocalMan->StopScan();
    FMediaFilesSpace = 0;
    if (OnUpdateSongsSpace)
        OnUpdateSongsSpace(this);
    forgetScanProgress();
    FLocalMan->StartScan();
}

void TMdrSongsManager::forgetScanProgress()
{
    if (!FLocalMan)
        return;
    FLocalMan->QuickSearched.store(false);
    FLocalMan->MyComputerScanned.store(false);
    FLocalMan->SetLastPath(QString());
    FLocalMan->SetSkipLast(false);
}

void TMdrSongsManager::PauseAllThreads()
{
    if (FAllThreadPaused)
        return;
    if (FLocalMan)
        FLocalMan->PauseScan();
    FAllThreadPaused = true;
}

void TMdrSongsManager::ResumeAllThreads()
{
    if (!FAllThreadPaused)
        return;
    if (FLocalMan && !FImportHoldsScan)
        FLocalMan->ResumeScan();
    FAllThreadPaused = false;
    scheduleApply();
}

void TMdrSongsManager::SetReaderThreads(int count)
{
    FReaders->setMaxThreadCount(count > 0 ? count : std::max(1, QThread::idealThreadCount() - 1));
    // Batches count until applied: enough of them that every reader has one
    // to read while the library thread applies the oldest, also when the
    // machine is busy and a reader waits for a core.
    if (FLocalMan) {
        TUltraScanFrame *frame = FLocalMan->ScanFrame();
        frame->MaxOutstandingBatches = std::max(frame->MaxOutstandingBatches, 2 * FReaders->maxThreadCount() + 1);
    }
}

int TMdrSongsManager::ReaderThreads() const
{
    return FReaders->maxThreadCount();
}

int TMdrSongsManager::PendingFiles() const
{
    // Found files on their way here count too: a walk that has ended may
    // have sent its last ones only just now.
    int count = FPlaylistReads + (FLocalMan ? FLocalMan->ScanFrame()->FilesInFlight() : 0);
    for (const TPendingWork &work : FPending) {
        if (work.Batch)
            count += int(work.Batch->Files.size()) - work.Next;
        else if (work.PlaylistRead)
            count += int(std::max<qsizetype>(work.PlaylistRead->Entries.size() - work.PlaylistRead->Next, 1));
        else
            count += work.ImportDone ? 0 : 1;
    }
    return count;
}

void TMdrSongsManager::takeBatch(std::shared_ptr<TUltraScanBatch> batch)
{
    if (batch)
        batch->Arrived();
    queueRead(std::move(batch), nullptr);
}

// The tags of a batch are read by the pool while earlier batches are
// applied; the batch is applied, in its turn, once they are read.
void TMdrSongsManager::queueRead(std::shared_ptr<TUltraScanBatch> batch, std::shared_ptr<TPlaylistTarget> playlist)
{
    if (!batch || batch->Files.isEmpty())
        return;
    TPendingWork work;
    work.Reads = std::make_shared<TBatchReads>();
    work.Reads->Files = batch->Files;
    work.Reads->Sizes = batch->Sizes;
    work.Batch = std::move(batch);
    work.Playlist = std::move(playlist);
    FReaders->start([reads = work.Reads, window = FWindow->handle()] {
        TMdrSongGetter reader;
        reads->Reads.resize(size_t(reads->Files.size()));
        for (qsizetype i = 0; i < reads->Files.size(); ++i)
            if (const QString &path = reads->Files.at(i); hasTagsToRead(path))
                reads->Reads[size_t(i)] =
                    TFileRead::Read(reader, path, i < reads->Sizes.size() ? reads->Sizes.at(i) : -1);
        reads->Ready = true;
        platform::Message message;
        message.id = batchReadMessage();
        platform::MessageWindow::post(window, std::move(message));
    });
    FPending.push_back(std::move(work));
    scheduleApply();
}

void TMdrSongsManager::scheduleApply()
{
    if (FApplyScheduled || FPending.empty())
        return;
    if (const TPendingWork &front = FPending.front(); front.Reads && !front.Reads->Ready.load())
        return; // its reader's message comes back here
    FApplyScheduled = true;
    // A timer, not a posted call: the next slice waits its turn behind the
    // window's own timers and events.
    FApplyTimer->start();
}

// A slice of the queue, in arrival order. Nothing is applied while the
// threads are paused (an edit, a window's modal dialog), while a slice
// runs further up the stack, or while a save's bytes are taken (each file
// would begin the take again); ResumeAllThreads and the take's end
// schedule the next slice.
void TMdrSongsManager::applyPending()
{
    if (FAllThreadPaused || FApplying || FTake)
        return;
    FApplying = true;
    QElapsedTimer slice;
    slice.start();
    int applied = 0;
    while (!FPending.empty() && !FAllThreadPaused && applied < ApplySliceSize
           && slice.elapsed() < kApplySliceMs) {
        TPendingWork &work = FPending.front();
        if (work.Batch) {
            if (work.Reads && !work.Reads->Ready.load())
                break; // the reader's message schedules the next slice
            const int at = work.Next++;
            const QString path = work.Batch->Files.at(at);
            const std::shared_ptr<const TFileRead> read =
                work.Reads ? work.Reads->Reads.at(size_t(at)) : std::shared_ptr<const TFileRead>();
            const std::shared_ptr<TPlaylistTarget> playlist = work.Playlist;
            if (work.Next >= work.Batch->Files.size())
                FPending.pop_front(); // lets the walk go on
            if (playlist)
                applyPlaylistEntry(*playlist, path, read.get());
            else
                applyFoundFile(path, read.get());
        } else {
            TPendingWork taken(std::move(work));
            FPending.pop_front();
            if (taken.PlaylistRead) {
                takePlaylist(taken.PlaylistRead, std::move(taken.Playlist));
                ++applied;
                continue;
            }
            if (taken.Generation != FImportGeneration)
                continue;
            if (taken.ImportDone)
                finishImport(taken.Generation);
            else
                applyImported(taken);
        }
        ++applied;
    }
    FApplying = false;
    scheduleApply();
    saveIfScanApplied();
}

// What the scan found: a playlist file, a picture, or a media file that is
// new to the library. 1 when a file entry was made.
qintptr TMdrSongsManager::applyFoundFile(const QString &path, const TFileRead *preRead)
{
    if (!FLocalMan)
        return 0;
    const QString ext = extOf(path);
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    if (format.Found && format.IsPlaylist()) {
        importPlaylistFile(path);
        return 0;
    }
    if (isPictureExt(ext)) {
        TryAlbumArt(path, true);
        return 0;
    }
    if (!format.Found)
        return 0;
    qint32 songHint = -1;
    TMdrAllFileLinks *files = MediaManager()->GetFiles();
    if (const TMdrFileItem *known = files->GetFile(files->IndexOfFileName(path))) {
        // A file whose song went with a damaged library file is read again,
        // and its song made under the id the rest of the library knows.
        if (known->SongId <= 0 || MediaManager()->GetSongs()->FindSongById(known->SongId))
            return 0;
        songHint = known->SongId;
    }
    addFile(path, mctAudio, true, preRead, songHint);
    TryAlbumArt(path, false);
    return 1;
}

void TMdrSongsManager::applyPlaylistEntry(const TPlaylistTarget &target, const QString &path, const TFileRead *preRead)
{
    TMdrMediaManager *library = MediaManager();
    if (!library || !QFileInfo(path).isFile())
        return;
    // Only while the playlist stands in its group: it may have been deleted
    // since the file was read.
    TMdrAllPlaylistsLinks *playlists = library->GetPlaylists();
    TMdrPlaylistItems *playlist = nullptr;
    for (int i = 0; i < playlists->GetPlaylistsCount() && !playlist; ++i)
        if (playlists->Items(i) == target.Playlist && target.Playlist->ID == target.LinkId)
            playlist = target.Playlist;
    if (!playlist)
        return;
    TMdrAllFileLinks *files = library->GetFiles();
    TMdrFileItem *file = files->GetFile(files->IndexOfFileName(path));
    if (!file)
        file = addFile(path, mctAudio, true, preRead);
    if (TMdrSongItem *song = file ? library->GetSongs()->FindSongById(file->SongId) : nullptr) {
        playlist->AddSongs({song});
        SetDataModified(true);
    }
}
