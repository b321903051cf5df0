// The songs manager: wiring, loading and saving, the scan and what it
// finds, imports, CUE sheets, playlist files and album-art pictures.
#include "library/SongManager.h"

#include "foundation/LocalSettings.h"
#include "foundation/UltraDirectory.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraThread.h"
#include "library/FileScanner.h"
#include "library/LibraryTexts.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaKeys.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongGetter.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"
#include "media/CueFormat.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/PlaylistFormat.h"
#include "platform/AtomicFile.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <chrono>

namespace songs_manager_detail {

const QString kAlbumArtFile = QStringLiteral("ScanAlbumArtPictures.dat");
// Import results read ahead of the library thread.
constexpr int kImportReadAhead = 8;
// Batches of a playlist file's entries queued at a time.
constexpr int kPlaylistBatchesAhead = 8;
// Time one turn of the event loop may spend applying files: short enough
// for the window to keep up, long enough that a turn's own cost is small
// beside it (a file takes about a tenth of a millisecond).
constexpr qint64 kApplySliceMs = 20;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString extOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

bool isPictureExt(const QString &ext)
{
    static const QStringList pictures = {".JPG", ".JPEG", ".GIF", ".BMP", ".PNG"};
    return pictures.contains(ext);
}

platform::MessageId batchReadMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManBatchRead");
    return id;
}

// Media files whose tags the library reads: no pictures, playlists or CUE
// sheets.
bool hasTagsToRead(const QString &path)
{
    const QString ext = extOf(path);
    if (ext.isEmpty() || ext == QLatin1String(".CUE") || isPictureExt(ext))
        return false;
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    return format.Found && !format.IsPlaylist();
}

platform::MessageId playlistReadMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManPlaylistRead");
    return id;
}

platform::MessageId importedFileMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManImportedFile");
    return id;
}

QString folderOf(const QString &path)
{
    return QFileInfo(platform::fromStoredPath(path)).path();
}

} // namespace songs_manager_detail

using namespace songs_manager_detail;

// What a reader off the library thread read of one file: its tags, and
// what adding it to the library needs, so that the library thread does not
// open it again.
struct TMdrSongsManager::TFileRead
{
    TMdrSongData Record;
    TMdrReadFileFacts Facts;

    // nullptr when the file cannot be read. knownSize: the size the walk
    // saw, -1 when not known.
    static std::shared_ptr<const TFileRead> Read(TMdrSongGetter &reader, const QString &path, qint64 knownSize = -1)
    {
        reader.SetFileName(path, knownSize);
        if (reader.FileName().isEmpty())
            return nullptr;
        auto read = std::make_shared<TFileRead>();
        read->Record.Assign(reader.Data());
        read->Facts.Size = reader.FileSize();
        read->Facts.SongType = reader.Data().SongType;
        return read;
    }
};

// The tags of a batch of found files, read by a reader of the pool; one
// read per file, nullptr where there was nothing to read.
struct TMdrSongsManager::TBatchReads
{
    QStringList Files;
    QList<qint64> Sizes; // as the walk saw them; empty when not known
    std::vector<std::shared_ptr<const TFileRead>> Reads;
    std::atomic<bool> Ready{false};
};

// The entries of a playlist file, read by the pool: a list of thousands
// of entries takes a while to read.
struct TMdrSongsManager::TPlaylistRead
{
    QString Path;
    QStringList Entries;
    qsizetype Next = 0; // the first entry not queued yet

    static std::shared_ptr<TPlaylistRead> Read(const QString &path)
    {
        auto read = std::make_shared<TPlaylistRead>();
        read->Path = path;
        const QString local = platform::fromStoredPath(path);
        if (!QFileInfo(local).isFile())
            return read;
        TMdrFormatsCore formats;
        formats.SetFileName(local);
        TMdrPlaylistFormat *list = formats.Playlist();
        if (list)
            list->SetFileName(local);
        if (!list || !list->ReadPlaylist())
            return read;
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (const TMdrPlaylistFormatItem *entry = list->GetItem(i))
                read->Entries.append(QDir::cleanPath(platform::fromStoredPath(entry->FileName)));
        return read;
    }
};

// The playlist a playlist file's entries go to, named so that it is found
// again only while it stands in its group: its address and its link id.
struct TMdrSongsManager::TPlaylistTarget
{
    TMdrPlaylistItems *Playlist = nullptr;
    qint32 LinkId = 0;
};

// One entry of the queue of files waiting for the library thread: a batch
// of found files (or of a playlist file's entries), or one imported file
// read by the import thread.
struct TMdrSongsManager::TPendingWork
{
    std::shared_ptr<TUltraScanBatch> Batch;
    std::shared_ptr<TBatchReads> Reads;
    std::shared_ptr<TPlaylistTarget> Playlist;
    std::shared_ptr<TPlaylistRead> PlaylistRead;
    int Next = 0;
    QString ImportPath;
    std::shared_ptr<const TFileRead> Read; // nullptr: the file could not be read
    quint64 Generation = 0;
    bool ImportDone = false;
    std::shared_ptr<std::atomic<int>> Outstanding;

    ~TPendingWork()
    {
        if (Outstanding)
            --*Outstanding;
    }
    TPendingWork() = default;
    TPendingWork(TPendingWork &&other) noexcept
        : Batch(std::move(other.Batch))
        , Reads(std::move(other.Reads))
        , Playlist(std::move(other.Playlist))
        , PlaylistRead(std::move(other.PlaylistRead))
        , Next(other.Next)
        , ImportPath(std::move(other.ImportPath))
        , Read(std::move(other.Read))
        , Generation(other.Generation)
        , ImportDone(other.ImportDone)
        , Outstanding(std::exchange(other.Outstanding, nullptr))
    {
    }
    TPendingWork &operator=(TPendingWork &&) = delete;
};

// ---------------------------------------------------------------- wiring

TMdrSongsManager::TMdrSongsManager(TUltraComponent *owner)
    : TUltraComponent(owner)
    , FOptions(LocalSettings)
    , FSongGetter(std::make_unique<TMdrSongGetter>())
    , FSelectedSongs(std::make_unique<TMdrSelectedSongItem>())
    , FLocalSongSearcher(std::make_unique<TMdrSongSearcher>())
    , FFaceMan(std::make_unique<TMdrWindowsFaceManager>())
    , FWindow(std::make_unique<platform::MessageWindow>())
    , FClock(steadyMs)
    , FImportOutstanding(std::make_shared<std::atomic<int>>(0))
    , FReaders(std::make_unique<QThreadPool>())
    , FApplyTimer(std::make_unique<QTimer>())
{
    FFaceMan->SetSongsMan(this);
    FWindow->setHandler(TUltraScanFrame::NotifyFindFileMessage(), [this](const platform::Message &message) {
        if (const auto *batch = std::any_cast<std::shared_ptr<TUltraScanBatch>>(&message.data))
            takeBatch(*batch);
        return qintptr(0);
    });
    FWindow->setHandler(importedFileMessage(), [this](const platform::Message &message) {
        if (const auto *work = std::any_cast<std::shared_ptr<TPendingWork>>(&message.data); work && *work) {
            FPending.push_back(std::move(**work));
            scheduleApply();
        }
        return qintptr(0);
    });
    FWindow->setHandler(playlistReadMessage(), [this](const platform::Message &message) {
        --FPlaylistReads;
        if (const auto *read = std::any_cast<std::shared_ptr<TPlaylistRead>>(&message.data); read && *read) {
            TPendingWork work;
            work.PlaylistRead = *read;
            FPending.push_back(std::move(work));
            scheduleApply();
        }
        return qintptr(0);
    });
    FWindow->setHandler(batchReadMessage(), [this](const platform::Message &) {
        scheduleApply();
        return qintptr(0);
    });
    SetReaderThreads(0);
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(0);
    QObject::connect(FApplyTimer.get(), &QTimer::timeout, [this] {
        FApplyScheduled = false;
        applyPending();
    });
    const platform::MessageId pathMessage = TUltraScanFrame::NotifyPathMessage();
    FWindow->setHandler(pathMessage, [pathMessage](const platform::Message &) { return qintptr(pathMessage); });
}

TMdrSongsManager::~TMdrSongsManager()
{
    // The waits below serve events: nothing more is applied.
    FApplying = true;
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    TerminateAndFreeThread(FSpaceThread);
    FReaders->waitForDone();
    FPending.clear();
    if (FLocalMan) {
        FLocalMan->OnBeforeDeleteFile = nullptr;
        FLocalMan->OnBeforeDeleteFolder = nullptr;
        FLocalMan->OnBeforeDeleteSong = nullptr;
        FLocalMan->OnBeforeDeleteAlbum = nullptr;
        FLocalMan->OnBeforeDeleteArtist = nullptr;
        FLocalMan->MediaManager()->OnGroupFileSetAside = nullptr;
    }
}

TMdrMediaManager *TMdrSongsManager::MediaManager() const
{
    return FLocalMan ? FLocalMan->MediaManager() : nullptr;
}

void TMdrSongsManager::SetMediaCenter(TMdrMediaCenter *center)
{
    FMediaCenter = center;
    NotifyMan = center ? center->NotifyMan() : nullptr;
    FSongGetter->SetMediaCenter(center);
    FFaceMan->MediaCenter = center;
    SetLocalMan(center ? center->LocalMan() : nullptr);
    FLocalSongSearcher->SetMediaManager(MediaManager());
    if (center)
        center->SetMainWnd(FWindow->handle());
}

void TMdrSongsManager::SetLocalMan(TMdrLocalManager *manager)
{
    FLocalMan = manager;
    if (!manager)
        return;
    manager->OnBeforeDeleteFile = [this](TMdrLocalManager *, qint32 id) { MediaManager()->RemoveFileFromHabits(id); };
    manager->OnBeforeDeleteFolder = [this](TMdrLocalManager *, qint32 id) {
        MediaManager()->RemoveDirectoryFromHabits(id);
        if (OnBeforeFolderChanged)
            OnBeforeFolderChanged(this, mctDelete, MediaManager()->GetDirectories()->FindDirectoryById(id));
    };
    manager->OnBeforeDeleteSong = [this](TMdrLocalManager *, qint32 id) { beforeDeleteSong(id); };
    manager->OnBeforeDeleteAlbum = [this](TMdrLocalManager *, qint32 id) {
        MediaManager()->RemoveAlbumFromHabits(id);
        if (OnBeforeAlbumChanged)
            OnBeforeAlbumChanged(this, mctDelete, MediaManager()->GetAlbums()->FindAlbumById(id));
    };
    manager->OnBeforeDeleteArtist = [this](TMdrLocalManager *, qint32 id) {
        MediaManager()->RemoveArtistFromHabits(id);
        if (OnBeforeArtistChanged)
            OnBeforeArtistChanged(this, mctDelete, MediaManager()->GetArtists()->FindArtistById(id));
    };
    manager->MediaManager()->OnGroupFileSetAside = [this](TMdrMediaManager *,
                                                          const TMdrMediaManager::TSetAsideFile &file) {
        if (OnLibraryFileSetAside)
            OnLibraryFileSetAside(this, file.FileName, file.SetAsideName);
    };
    manager->MainWnd = FWindow->handle();
    manager->ScanFrame()->NotifyWnd = FWindow->handle();
    SetReaderThreads(FReaders->maxThreadCount());
}

void TMdrSongsManager::SetImageWorkPath(const QString &path)
{
    FImageWorkPath = path;
    if (OnImageWorkPathChanged)
        OnImageWorkPathChanged(this, path);
}

void TMdrSongsManager::SetPlayPanelVisibled(bool value)
{
    FPlayPanelVisibled = value;
    if (OnPlayPanelVisibleChanged)
        OnPlayPanelVisibleChanged(this);
}

void TMdrSongsManager::SetClock(std::function<qint64()> clock)
{
    FClock = clock ? std::move(clock) : std::function<qint64()>(steadyMs);
}

void TMdrSongsManager::SetMediaFilesSpace(qint64 value)
{
    if (value == FMediaFilesSpace)
        return;
    FMediaFilesSpace = value;
    if (TMdrMediaManager *library = MediaManager())
        library->GetFiles()->SetTotalSize(value);
}

// ---------------------------------------------------------------- life cycle

void TMdrSongsManager::LoadLibrary()
{
    if (OnLoading)
        OnLoading(this, QString());
    if (FLocalMan)
        FLocalMan->LoadLibrary();
    loadAlbumArt();
    bindGroupEvents();
    SettingsToScanner();
    afterLoad();
    if (OnLoadDone)
        OnLoadDone(this);
}

// A library that lost files to damage, or whose last save was cut short
// and undone, lacks what the scan found since: the scan walks all again.
// Groups that started empty are written anew.
void TMdrSongsManager::afterLoad()
{
    const TMdrMediaManager *library = MediaManager();
    if (!library)
        return;
    const bool setAside = !library->SetAsideFiles().isEmpty();
    if (setAside || library->StoreRecovery() == TMdrStoreSet::srRolledBack)
        forgetScanProgress();
    if (setAside)
        SetDataModified(true);
}

TMdrSongsManager::TNotice TMdrSongsManager::SetAsideNotice(const QString &fileName, const QString &setAsideName)
{
    return {MdrLibraryText(QStringLiteral("LibraryFileSetAsideTitle")),
            TUltraTextFormat::Format(MdrLibraryText(QStringLiteral("LibraryFileSetAside")),
                                     {QFileInfo(fileName).fileName(), QFileInfo(setAsideName).fileName()})};
}

void TMdrSongsManager::bindGroupEvents()
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return;
    library->GetFiles()->OnTotalSizeChanged = [this](TMdrAllFileLinks *) {
        if (OnUpdateSongsSpace)
            OnUpdateSongsSpace(this);
    };
    library->GetPlaylists()->OnPlaylistChanged = [this](TMdrAllPlaylistsLinks *) {
        if (OnPlaylistChanged)
            OnPlaylistChanged(this);
    };
}

void TMdrSongsManager::ShutDown()
{
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    releaseImportHold();
    if (FLocalMan)
        FLocalMan->StopScan();
    ScannerToSettings();
    // The library before the settings: a program killed while it saves
    // keeps the settings of the run before, and the next start learns from
    // the library's files that the save was cut short.
    SaveNow(true);
    if (FLocalMan)
        FLocalMan->SaveLibrary(false);
    if (FOptions)
        FOptions->SaveAll();
}

void TMdrSongsManager::SaveSettings()
{
    if (FOptions)
        FOptions->SaveAll();
    if (FLocalMan)
        FLocalMan->SaveScanLists();
}

void TMdrSongsManager::SaveNow(bool notify)
{
    if (FSaving || !FDataModified || !FLocalMan)
        return;
    FSaving = true;
    saveAlbumArt();
    FLocalMan->SaveLibrary(notify);
    FDataModified = false;
    FSaving = false;
}

void TMdrSongsManager::SetDataModified(bool value)
{
    FDataModified = value;
    if (!value)
        return;
    const qint64 now = FClock();
    if (FAutoSaved && now - FLastAutoSave <= SaveInterval)
        return;
    TMdrMediaManager *library = MediaManager();
    if (library && library->GetSongs()->GetSongCount() < AutoSaveSongLimit) {
        SaveNow(false);
        FDataModified = false;
    }
    FLastAutoSave = now;
    FAutoSaved = true;
}

void TMdrSongsManager::SettingsToScanner()
{
    if (!FLocalMan)
        return;
    TUltraScanFrame *frame = FLocalMan->ScanFrame();
    if (FOptions) {
        const TMdrLocalSetting &scan = *FOptions->LocalSet;
        FLocalMan->MyComputerScanned.store(scan.MyComputerScanned);
        FLocalMan->QuickSearched.store(scan.QuickSearched);
        FLocalMan->SetLastPath(scan.LastPath);
        FLocalMan->SetSkipLast(scan.SkipLast);
        frame->RemoteDiskScanned = scan.RemoteDiskScanned;
        frame->ScanAccelerated = scan.ScanAccelerated;
        unsigned types = frame->Filters->IncludeFilterTypes();
        types = scan.FileSizeFilterUsed ? (types | iftLimitFileSize) : (types & ~unsigned(iftLimitFileSize));
        frame->Filters->SetIncludeFilterTypes(types);
        frame->Filters->FileSizeFilter()->MinSize = scan.MinFileSize;
    }
    if (TMdrMediaManager *library = MediaManager(); library && FOptions) {
        const TMdrMyHabitsSetting &habits = *FOptions->MyHabitsSet;
        TMdrAllMyHabitsLinks *lists = library->GetMyHabits();
        lists->RecentlyPlayedSongs()->SetMaxCount(habits.MaxRecentlyPlayedSongCount);
        lists->TopHitsSongs()->SetMaxCount(habits.MaxTopHitsSongCount);
        lists->TopHitsArtists()->SetMaxCount(habits.MaxTopHitsArtistCount);
    }
}

void TMdrSongsManager::ScannerToSettings()
{
    if (!FLocalMan || !FOptions)
        return;
    const TUltraScanFrame *frame = FLocalMan->ScanFrame();
    TMdrLocalSetting &scan = *FOptions->LocalSet;
    scan.MyComputerScanned = FLocalMan->MyComputerScanned.load();
    scan.QuickSearched = FLocalMan->QuickSearched.load();
    scan.LastPath = FLocalMan->LastPath();
    scan.SkipLast = FLocalMan->SkipLast();
    scan.RemoteDiskScanned = frame->RemoteDiskScanned;
    scan.ScanAccelerated = frame->ScanAccelerated;
    scan.FileSizeFilterUsed = (frame->Filters->IncludeFilterTypes() & iftLimitFileSize) != 0;
    scan.MinFileSize = frame->Filters->FileSizeFilter()->MinSize;
    if (TMdrMediaManager *library = MediaManager()) {
        TMdrMyHabitsSetting &habits = *FOptions->MyHabitsSet;
        const TMdrAllMyHabitsLinks *lists = library->GetMyHabits();
        habits.MaxRecentlyPlayedSongCount = lists->RecentlyPlayedSongs()->MaxCount();
        habits.MaxTopHitsSongCount = lists->TopHitsSongs()->MaxCount();
        habits.MaxTopHitsArtistCount = lists->TopHitsArtists()->MaxCount();
    }
}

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
// threads are paused (an edit, a window's modal dialog) or while a slice
// runs further up the stack; ResumeAllThreads schedules the next slice.
void TMdrSongsManager::applyPending()
{
    if (FAllThreadPaused || FApplying)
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
    if (IsAlbumArtPicture(path)) {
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

// ---------------------------------------------------------------- adding files

TMdrFileItem *TMdrSongsManager::AddFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert)
{
    return addFile(path, mediaType, notifyInsert, nullptr);
}

TMdrFileItem *TMdrSongsManager::addFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert,
                                        const TFileRead *preRead, qint32 songHint)
{
    if (!FLocalMan)
        return nullptr;
    if (extOf(path) == QLatin1String(".CUE"))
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
    return file ? file : added;
}

void TMdrSongsManager::makeSongOfFile(TMdrFileItem *file, const QString &path, TMdrMediaClassifiedType mediaType,
                                      bool notifyInsert, const TMdrSongData *preRead, qint32 songHint)
{
    if (!AlbumInfoPicked)
        return;
    if (preRead)
        FSongGetter->SetReadData(path, *preRead);
    else
        FSongGetter->SetFileName(path);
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
        FAddTime = QDateTime::currentDateTime();
        FAddTimeTick = tick;
    }
    song->AddTime = FAddTime;
    if (notifyInsert && OnInsertLocalFile)
        OnInsertLocalFile(this, song, -1);
    FMediaFilesSpace = MediaManager()->GetFiles()->GetTotalSize();
    if (OnUpdateSongsSpace)
        OnUpdateSongsSpace(this);
}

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
        song->SetFileId(file ? file->FileId : 0);
    } else {
        song = FLocalMan->AddSongEntry(file, getter.ArtistItem, FSongHint, data, getter.AlbumItem);
        if (!song)
            return nullptr;
        data.SongId = FSongHint >= 0 ? FSongHint : song->SongId;
        getter.FrameData().AssignTo(*song->FrameData());
    }
    if (file)
        file->SongId = song->SongId;
    return song;
}

TMdrFileItem *TMdrSongsManager::importCue(const QString &path)
{
    if (!QFileInfo(platform::fromStoredPath(path)).isFile())
        return nullptr;
    TMdrCueFormat sheet;
    sheet.SetFileName(platform::fromStoredPath(path));
    const QFileInfo sheetInfo(platform::fromStoredPath(path));
    QString target = sheet.TargetFileName;
    if (target.isEmpty())
        target = sheetInfo.path() + QLatin1Char('/') + sheetInfo.completeBaseName() + QStringLiteral(".ape");
    else if (!target.contains(QLatin1Char('/')) && !target.contains(QLatin1Char('\\')))
        target = sheetInfo.path() + QLatin1Char('/') + target;
    target = platform::fromStoredPath(target);
    if (target.isEmpty() || !QFileInfo::exists(target) || extOf(target) == QLatin1String(".CUE"))
        return nullptr;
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
        song->SongLength = song->TrackStart < song->TrackEnd ? song->TrackEnd - song->TrackStart : 0;
    }
    SetDataModified(true);
    return file;
}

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
    const int batchSize = FLocalMan ? std::max(1, FLocalMan->ScanFrame()->BatchSize) : 64;
    for (int n = 0; n < kPlaylistBatchesAhead && read->Next < read->Entries.size(); ++n) {
        auto batch = std::make_shared<TUltraScanBatch>();
        batch->Files = read->Entries.mid(read->Next, batchSize);
        read->Next += batch->Files.size();
        queueRead(std::move(batch), target);
    }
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
    ImportFiles(files);
}

// The import thread reads each file's tags and hands the record to the
// library thread through the queue of pending files; it never touches the
// library. A new import ends the running one and drops what it queued.
void TMdrSongsManager::ImportFiles(const QStringList &files)
{
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    FilesImported = files;
    if (FilesImported.isEmpty()) {
        releaseImportHold();
        return;
    }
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
            while (outstanding->load() >= kImportReadAhead && !self->Terminated())
                QThread::msleep(5);
            TPendingWork work;
            work.ImportPath = path;
            if (extOf(path) != QLatin1String(".CUE"))
                work.Read = TFileRead::Read(reader, platform::fromStoredPath(path));
            hand(std::move(work));
        }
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

void TMdrSongsManager::releaseImportHold()
{
    if (!FImportHoldsScan)
        return;
    FImportHoldsScan = false;
    if (FLocalMan && !FAllThreadPaused)
        FLocalMan->ResumeScan();
}

// ---------------------------------------------------------------- songs space

// The thread sums the sizes of the paths the library thread gave it and
// hands the total back.
void TMdrSongsManager::UpdateSongsSpace()
{
    if (FMediaFilesSpace != 0 || !MediaManager()) {
        if (OnUpdateSongsSpace)
            OnUpdateSongsSpace(this);
        return;
    }
    TerminateAndFreeThread(FSpaceThread);
    QStringList paths;
    const TMdrAllFileLinks *files = MediaManager()->GetFiles();
    for (int i = 0; i < files->GetFileCount(); ++i)
        if (const TMdrFileItem *file = files->GetFile(i))
            paths.append(file->LocalPath());
    auto *thread = new TUltraThread;
    thread->SetPriority(QThread::IdlePriority);
    thread->OnExecute = [this, paths](TUltraThread *self) {
        qint64 total = 0;
        for (const QString &path : paths) {
            if (self->Terminated())
                return;
            const QFileInfo info(path);
            if (info.isFile())
                total += info.size();
        }
        self->Synchronize([this, total] {
            if (FMediaFilesSpace == 0)
                SetMediaFilesSpace(total);
            if (OnUpdateSongsSpace)
                OnUpdateSongsSpace(this);
        });
    };
    FSpaceThread = thread;
    thread->Resume();
}

// ---------------------------------------------------------------- album art

bool TMdrSongsManager::IsAlbumArtPicture(const QString &path)
{
    return isPictureExt(extOf(path));
}

bool TMdrSongsManager::TryAlbumArt(const QString &path, bool isPicture)
{
    const QString folder = folderOf(path);
    if (folder != FAlbumArtFolder && !FAlbumArt.isEmpty())
        FAlbumArt.clear();
    bool used = false;
    if (isPicture) {
        used = tryPictureOnFolder(path);
        if (!used) {
            bool waiting = false;
            for (const QString &picture : std::as_const(FAlbumArt))
                waiting = waiting || folderOf(picture) == folder;
            if (!waiting) {
                FAlbumArt.append(path);
                FAlbumArt.sort();
            }
        }
    } else {
        for (qsizetype i = FAlbumArt.size() - 1; i >= 0; --i)
            if (i < FAlbumArt.size() && tryPictureOnFolder(FAlbumArt.at(i)))
                FAlbumArt.removeAt(i);
    }
    FAlbumArtFolder = folder;
    return used;
}

bool TMdrSongsManager::tryPictureOnFolder(const QString &picture)
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return false;
    const QString folderPath = TUltraSysUtils::AddBackslash(folderOf(picture));
    TMdrDirectoryItem *folder = library->GetDirectories()->FindDirectoryByPath(folderPath);
    if (!folder || folder->GetFileCount() == 0)
        return false;
    bool fits = false;
    QList<TMdrAlbumItem *> albums;
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        const TMdrFileItem *file = folder->GetFile(i);
        const TMdrSongItem *song = file ? library->GetSongs()->FindSongById(file->SongId) : nullptr;
        TMdrAlbumItem *album = song ? library->GetAlbums()->FindAlbumById(song->AlbumId()) : nullptr;
        if (album && !albums.contains(album))
            albums.append(album);
    }
    for (TMdrAlbumItem *album : std::as_const(albums)) {
        if (album->CheckCoverFile())
            continue;
        SetAlbumCover(album, picture);
        fits = true;
    }
    DoRefreshMediaBrowser();
    SetDataModified(true);
    return fits;
}

void TMdrSongsManager::loadAlbumArt()
{
    QFile file(WorkPath + kAlbumArtFile);
    if (WorkPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    FAlbumArt.clear();
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            FAlbumArt.append(MdrTextFromStored(line));
    }
    FAlbumArt.sort();
}

bool TMdrSongsManager::saveAlbumArt()
{
    if (WorkPath.isEmpty())
        return false;
    const QString fileName = WorkPath + kAlbumArtFile;
    if (FAlbumArt.isEmpty()) {
        QFile::remove(fileName);
        return true;
    }
    QByteArray bytes;
    for (const QString &picture : std::as_const(FAlbumArt))
        bytes += MdrStoredText(picture) + "\r\n";
    return platform::ensureParentFolder(fileName) && platform::writeFileAtomically(fileName, bytes);
}

// ---------------------------------------------------------------- Melvane

void TMdrSongsManager::DeleteLibrary()
{
    if (!FLocalMan)
        return;
    FLocalMan->StopScan();
    if (!WorkPath.isEmpty())
        QFile::remove(WorkPath + QStringLiteral("DatabaseSongsCache.dat"));
    FLocalMan->DeleteLibraryFiles();
    SetDataModified(true);
}

void TMdrSongsManager::DeleteInvalidSongs()
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return;
    QList<qint32> gone;
    const TMdrAllFileLinks *files = library->GetFiles();
    for (int i = files->GetFileCount() - 1; i >= 0; --i)
        if (const TMdrFileItem *file = files->GetFile(i); file && !QFileInfo(file->LocalPath()).isFile())
            gone.append(file->FileId);
    for (qint32 fileId : std::as_const(gone)) {
        TMdrFileItem *file = library->GetFiles()->FindFileById(fileId);
        if (!file)
            continue;
        PauseAllThreads();
        fileTree(fileId);
        ResumeAllThreads();
        SetDataModified(true);
        DoRefreshMediaBrowser();
    }
}

void TMdrSongsManager::DoRefreshMediaBrowser()
{
    if (OnRefreshMediaBrowser)
        OnRefreshMediaBrowser(this);
}

void TMdrSongsManager::BatchFileChanged()
{
    if (!FLocalMan)
        return;
    const QStringList files = FLocalMan->BatchFiles();
    for (const QString &entry : files)
        AddFile(entry, mctAudio, true);
    SetDataModified(true);
    DoRefreshMediaBrowser();
}
