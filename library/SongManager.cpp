// The songs manager: wiring, loading and saving, the space the songs take
// and album-art pictures.
#include "library/SongManager.h"

#include "foundation/LocalSettings.h"
#include "foundation/SaveRetry.h"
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
#include "library/SongManagerWork.h"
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
#include <utility>

using namespace songs_manager_detail;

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
    , FQuietSaveTimer(std::make_unique<QTimer>())
    , FSaveDueTimer(std::make_unique<QTimer>())
    , FTakeTimer(std::make_unique<QTimer>())
{
    // saveDone() tells this object of failed and successful saves, and ShutDown() stops it. While
    // the quiet timer runs, a retry leaves the saving to that timer, so one change doesn't start
    // two saves.
    FSaveRetry = std::make_unique<TUltraSaveRetry>([this] {
        // A change since is saved after its quiet spell anyway.
        if (FDataModified && !FQuietSaveTimer->isActive())
            SaveInBackground();
    });
    FSaveRetry->OnTell = [this] {
        if (OnSaveFailed)
            OnSaveFailed(this);
    };
    // Receives what OnPostedSave posts from the writer's thread. The pointer form of any_cast
    // gives nullptr for a payload of another type, so such a message is ignored rather than
    // throwing.
    FWindow->setHandler(postedSaveMessage(), [this](const platform::Message &message) {
        if (const auto *done = std::any_cast<std::pair<quint64, bool>>(&message.data))
            postedSaveDone(done->first, done->second);
        return qintptr(0);
    });
    FFaceMan->SetSongsMan(this);
    FWindow->setHandler(TUltraScanFrame::NotifyFindFileMessage(), [this](const platform::Message &message) {
        if (const auto *batch = std::any_cast<std::shared_ptr<TUltraScanBatch>>(&message.data))
            takeBatch(*batch);
        return qintptr(0);
    });
    // The work travels in a shared_ptr because std::any holds only copyable values. It is moved
    // out into FPending, so the message's own object is spent afterwards.
    FWindow->setHandler(importedFileMessage(), [this](const platform::Message &message) {
        if (const auto *work = std::any_cast<std::shared_ptr<TPendingWork>>(&message.data); work && *work) {
            FPending.push_back(std::move(**work));
            scheduleApply();
        }
        return qintptr(0);
    });
    FWindow->setHandler(playlistReadMessage(), [this](const platform::Message &message) {
        // Counted down before the payload is looked at: a read that brought no result is finished
        // too. Left counted, it would keep saveIfScanApplied() waiting for good.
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
    // With single shot and interval 0 it fires once, when control returns to the event loop, so
    // work queued in one burst can be applied together.
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(0);
    QObject::connect(FApplyTimer.get(), &QTimer::timeout, [this] {
        // Cleared before the work, so that anything arriving during applyPending() can schedule
        // another run.
        FApplyScheduled = false;
        applyPending();
    });
    // Starting a running QTimer begins its interval anew. modified() starts this one on every
    // change, so it fires only when QuietSaveMs has passed since the last one.
    FQuietSaveTimer->setSingleShot(true);
    FQuietSaveTimer->setInterval(QuietSaveMs);
    QObject::connect(FQuietSaveTimer.get(), &QTimer::timeout, [this] {
        // Not in the middle of an edit that holds the threads, nor while
        // found files wait to be applied: the spell is not quiet yet, and
        // what they bring is saved once they are.
        if (FAllThreadPaused || FApplying || PendingFiles() > 0)
            FQuietSaveTimer->start();
        else
            SaveInBackground();
    });
    // Begins the take whatever waits: found files wait for it, and an edit
    // that holds the threads changes the library only through calls that
    // the take sees between its slices.
    FSaveDueTimer->setSingleShot(true);
    // Unlike the quiet timer, this one is started by modified() only when it isn't already
    // running. Later changes therefore don't push it back, which is what bounds the wait under
    // steady changes.
    FSaveDueTimer->setInterval(SaveDueMs);
    QObject::connect(FSaveDueTimer.get(), &QTimer::timeout, [this] { SaveInBackground(); });
    // Not single shot: it comes round on each pass of the event loop and takes one slice, leaving
    // room for other events between slices. takeSlice() stops it once all is taken, dropTake()
    // when the take is given up.
    FTakeTimer->setInterval(0);
    QObject::connect(FTakeTimer.get(), &QTimer::timeout, [this] { takeSlice(SaveSliceBudget); });
    // Posted after the scan's last found files: they are queued by now.
    FWindow->setHandler(TMdrLocalManager::ScanEndedMessage(), [this](const platform::Message &) {
        // If found files or playlist reads are still waiting, the flag stays set and the save is
        // left to a later call of saveIfScanApplied().
        FSaveWhenScanApplied = true;
        saveIfScanApplied();
        return qintptr(0);
    });
    const platform::MessageId pathMessage = TUltraScanFrame::NotifyPathMessage();
    // The reply is the message's own id, where the other handlers reply 0.
    FWindow->setHandler(pathMessage, [pathMessage](const platform::Message &) { return qintptr(pathMessage); });
}

// Saves nothing new: an unfinished take is dropped, and only a save already posted is waited for.
// Saving the last changes is up to ShutDown(), which has to run before.
TMdrSongsManager::~TMdrSongsManager()
{
    // The waits below serve events: nothing more is applied.
    FApplying = true;
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    TerminateAndFreeThread(FSpaceThread);
    FReaders->waitForDone();
    // Cleared after the waits, because the message handlers can still append work while events are
    // served.
    FPending.clear();
    dropTake();
    if (FLocalMan) {
        // Waited for before OnPostedSave is cleared: the writer's thread calls that hook, and it
        // must not be replaced under a running save. The local manager isn't owned here and may
        // live on, so the hooks that capture this object are taken off it.
        FLocalMan->MediaManager()->WaitForPostedSave();
        FLocalMan->MediaManager()->OnPostedSave = nullptr;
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

// Attaches the manager to a center, or with nullptr leaves it without a library. MediaManager()
// then returns nullptr, which is why so many methods here test it first.
void TMdrSongsManager::SetMediaCenter(TMdrMediaCenter *center)
{
    FMediaCenter = center;
    NotifyMan = center ? center->NotifyMan() : nullptr;
    FSongGetter->SetMediaCenter(center);
    FFaceMan->MediaCenter = center;
    SetLocalMan(center ? center->LocalMan() : nullptr);
    // Has to follow SetLocalMan(), since MediaManager() is reached through FLocalMan.
    FLocalSongSearcher->SetMediaManager(MediaManager());
    if (center)
        center->SetMainWnd(FWindow->handle());
}

void TMdrSongsManager::SetLocalMan(TMdrLocalManager *manager)
{
    FLocalMan = manager;
    if (!manager)
        return;
    // These hooks drop the item from the habits lists first and then tell the listeners. The
    // listeners get the item itself, found by its id, so the hooks must run while it is still in
    // its group.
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
    // Told on the writer's thread: handled on this one.
    manager->MediaManager()->OnPostedSave = [window = FWindow->handle()](quint64 generation, bool saved) {
        // The hook captures the window handle and not this object, so the writer's thread touches
        // no member here. The pair arrives in the handler set by the constructor.
        platform::MessageWindow::post(window, {postedSaveMessage(), 0, 0, std::pair{generation, saved}});
    };
    manager->MainWnd = FWindow->handle();
    manager->ScanFrame()->NotifyWnd = FWindow->handle();
    // Applies the present thread count once more, now that a local manager is attached; the
    // constructor's call came before there was one.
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

// The clock gives milliseconds and is read by modified() to space out the automatic saves. An
// empty function brings back steadyMs.
void TMdrSongsManager::SetClock(std::function<qint64()> clock)
{
    FClock = clock ? std::move(clock) : std::function<qint64()>(steadyMs);
}

// Keeps the total here and in the files group alike. A value of 0 stands for not counted yet:
// UpdateSongsSpace() starts a count only then.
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
    // Must come after SettingsToScanner(), which would otherwise put the stored LastPath and the
    // scanned flags back over the progress forgotten here.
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
    // The two cases differ: a store that was rolled back only forgets the scan progress, while
    // files set aside also mark the library as changed, so that it gets saved.
    const bool setAside = !library->SetAsideFiles().isEmpty();
    if (setAside || library->StoreRecovery() == TMdrStoreSet::srRolledBack)
        forgetScanProgress();
    if (setAside)
        SetDataModified(true);
}

// Only the bare file names go into the text, without their folders.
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

// Returns true when no change is left unsaved. The order matters: the import and the scan end
// first, then the scanner's state goes into the settings, then the library is saved and the
// settings last.
bool TMdrSongsManager::ShutDown()
{
    ++FImportGeneration;
    TerminateAndFreeThread(FImportThread);
    releaseImportHold();
    if (FLocalMan)
        FLocalMan->StopScan();
    ScannerToSettings();
    FSaveRetry->Stop();
    // The library before the settings: a program killed while it saves
    // keeps the settings of the run before, and the next start learns from
    // the library's files that the save was cut short.
    bool saved = SaveNow(true);
    // Whether or not anything changed; after a failure this is the save
    // tried once more.
    const quint64 changes = FChanges;
    if (FLocalMan && FLocalMan->SaveLibrary(false))
        saveDone(true, changes);
    // The flag decides, not the result of SaveNow(). If the first save fails and the second
    // succeeds, this is true; if a change was told during the saves, it is false.
    saved = !FDataModified;
    if (FOptions)
        FOptions->SaveAll();
    return saved;
}

// Writes the settings as they stand. Unlike ShutDown(), it doesn't copy the scanner's current
// values into them first.
void TMdrSongsManager::SaveSettings()
{
    if (FOptions)
        FOptions->SaveAll();
    if (FLocalMan)
        FLocalMan->SaveScanLists();
}

// Saves on the calling thread and returns true when there was nothing to save. Called again from
// within a save, it returns at once, with false as long as changes are open.
bool TMdrSongsManager::SaveNow(bool notify)
{
    if (FSaving || !FDataModified || !FLocalMan)
        return !FDataModified;
    FQuietSaveTimer->stop();
    // This save holds all a take would.
    dropTake();
    FSaving = true;
    // Taken before the save: a change told during it (a step's callback)
    // may not be in its bytes.
    const quint64 changes = FChanges;
    // The result is not looked at: whether the library counts as saved depends on SaveLibrary()
    // alone.
    saveAlbumArt();
    const bool saved = FLocalMan->SaveLibrary(notify);
    FSaving = false;
    saveDone(saved, changes);
    return saved;
}

// Only begins the save. The bytes are then taken slice by slice on FTakeTimer, written by the
// library's writer, and the outcome comes back through postedSaveDone().
void TMdrSongsManager::SaveInBackground()
{
    if (FSaving || !FDataModified || !FLocalMan)
        return;
    FQuietSaveTimer->stop();
    // The take under way begins again on a change of links; one of fields
    // since it began is saved by the take that follows it.
    if (FTake) {
        FSaveAfterTake = true;
        return;
    }
    saveAlbumArt();
    beginTake();
}

// Also called by takeSlice() to start over, in which case the new take replaces the old one.
void TMdrSongsManager::beginTake()
{
    FTake = MediaManager()->BeginSlicedSave();
    // The two counts serve different ends: FTakeChanges later tells saveDone() which changes the
    // save holds, and FTakeLinkChanges shows takeSlice() whether the take has gone stale.
    FTakeChanges = FChanges;
    FTakeLinkChanges = FLinkChanges;
    // It holds every change so far; the bound runs again from the next.
    FSaveDueTimer->stop();
    FTakeTimer->start();
}

void TMdrSongsManager::takeSlice(std::chrono::nanoseconds budget)
{
    TMdrMediaManager *library = MediaManager();
    if (!FTake || !library)
        return;
    // A take begun at link count 7 is stale once the count is 8. It begins anew and goes on with
    // its first slice in this same call. A change of fields leaves FLinkChanges alone and so
    // doesn't end up here.
    if (FLinkChanges != FTakeLinkChanges) {
        ++FTakeRestarts;
        beginTake();
    }
    // After too many restarts the rest is taken in one go without a time limit. Otherwise a steady
    // run of link changes could put the save off without end.
    if (FTakeRestarts > MaxTakeRestarts)
        budget = std::chrono::nanoseconds::max();
    switch (library->TakeSaveSlice(*FTake, budget)) {
    case TMdrMediaManager::srMore:
        // The timer keeps running, so the next pass goes on with the same take.
        return;
    case TMdrMediaManager::srBegunAgain:
        // The library started over by itself; this counts towards MaxTakeRestarts just like a
        // restart from here.
        ++FTakeRestarts;
        return;
    case TMdrMediaManager::srTaken:
        break;
    }
    FTakeTimer->stop();
    FTakeRestarts = 0;
    const quint64 generation = FLocalMan->PostSlicedSave(std::move(FTake));
    // Found files held back while the bytes were taken.
    scheduleApply();
    // Generation 0 means that nothing was posted. No notice will come for it, so the failure is
    // reported here and the retry set going.
    if (generation == 0) {
        saveDone(false, FChanges);
        return;
    }
    FPostedGeneration = generation;
    // The count from the beginning of the take, not the present one. If it began at 12 and a field
    // changed since, FChanges is 13: the notice then calls saveDone(true, 12), and the library
    // stays modified.
    FPostedChanges = FTakeChanges;
    // Fields changed while it was taken, and a save was due meanwhile.
    if (std::exchange(FSaveAfterTake, false) && FChanges != FTakeChanges)
        SaveInBackground();
}

// Gives up the take under way together with its restart count and the follow-up asked for. Files
// held back by the take can be applied again, hence the scheduleApply() at the end. Harmless when
// there is no take.
void TMdrSongsManager::dropTake()
{
    FTakeTimer->stop();
    FTake.reset();
    FTakeRestarts = 0;
    FSaveAfterTake = false;
    scheduleApply();
}

void TMdrSongsManager::WaitForSave()
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return;
    // A loop, because one call may not be enough: the library can begin again even with an
    // unlimited budget, and a finished take can start the follow-up that FSaveAfterTake asked for.
    while (FTake)
        takeSlice(std::chrono::nanoseconds::max());
    // This wait comes after the loop, which is what posts the save. The success is then taken from
    // WrittenGeneration() without waiting for the message. When that message is handled later it
    // does no harm, as saveDone() compares the change counts again.
    library->WaitForPostedSave();
    // A failure is taken with its notice.
    if (FPostedGeneration > 0 && library->WrittenGeneration() >= FPostedGeneration)
        saveDone(true, FPostedChanges);
}

// Runs on this thread for each notice from the writer. With generation 5 posted last, a success
// told for 4 is passed over; the one for 5 is matched with FPostedChanges.
void TMdrSongsManager::postedSaveDone(quint64 generation, bool saved)
{
    if (!saved) {
        // Told late: a save since put the library on disk.
        if (!FDataModified)
            return;
        saveDone(false, FChanges);
        return;
    }
    // An older save than the one posted last tells nothing of the library.
    if (generation >= FPostedGeneration)
        saveDone(true, FPostedChanges);
}

// The saves shown here all report their end to this method. changes is the value FChanges had when
// the saved state was captured, and it matters only on success. After a failure FDataModified
// stays set, so the retry has something to save.
void TMdrSongsManager::saveDone(bool saved, quint64 changes)
{
    if (!saved) {
        spdlog::error("Library not saved: the files saved before are kept");
        FSaveRetry->Failed();
        return;
    }
    // A save older than the latest change (a late notice of a background
    // save, after a failed save of that change) leaves the library modified
    // and what is to save it waiting: the retry or the quiet spell.
    if (changes != FChanges)
        return;
    FDataModified = false;
    FQuietSaveTimer->stop();
    FSaveDueTimer->stop();
    FSaveRetry->Saved();
}

TMdrSongsManager::TNotice TMdrSongsManager::SaveFailedNotice()
{
    return {MdrLibraryText(QStringLiteral("LibrarySaveFailedTitle")),
            MdrLibraryText(QStringLiteral("LibrarySaveFailed"))};
}

TMdrSongsManager::TNotice TMdrSongsManager::NotSavedAtEndNotice()
{
    return {MdrLibraryText(QStringLiteral("LibrarySaveFailedTitle")),
            MdrLibraryText(QStringLiteral("LibraryNotSavedAtEnd"))};
}

// With true this counts as a change of links, which makes a take under way begin again. With false
// the open changes are forgotten without being saved, and both timers stop.
void TMdrSongsManager::SetDataModified(bool value)
{
    if (!value) {
        FDataModified = false;
        FQuietSaveTimer->stop();
        FSaveDueTimer->stop();
        return;
    }
    modified(true);
}

// For changes that leave the links between items alone. A take under way goes on, and the change
// is saved by a later one.
void TMdrSongsManager::SetFieldsModified()
{
    modified(false);
}

// Notes a change in three steps: it raises the counts that running saves are compared with, starts
// the timers, and for a small library may begin a save right away.
void TMdrSongsManager::modified(bool links)
{
    FDataModified = true;
    ++FChanges;
    if (links)
        ++FLinkChanges;
    // Whatever else comes of this change, it is saved after a quiet spell,
    // and within the bound however often changes come: a large library, or
    // a change within SaveInterval of the last save, is never only in
    // memory.
    FQuietSaveTimer->start();
    if (!FSaveDueTimer->isActive())
        FSaveDueTimer->start();
    // FAutoSaved lets the first change through whatever the clock says. Later ones within
    // SaveInterval of the last stamp are left to the two timers.
    const qint64 now = FClock();
    if (FAutoSaved && now - FLastAutoSave <= SaveInterval)
        return;
    TMdrMediaManager *library = MediaManager();
    if (library && library->GetSongs()->GetSongCount() < AutoSaveSongLimit)
        SaveInBackground();
    // Stamped even when the library was too large for a save at once, so the song count is looked
    // at again only after SaveInterval has passed.
    FLastAutoSave = now;
    FAutoSaved = true;
}

// Saves once after a scan, when the last of its files is in the library. The flag is cleared
// first, so one ended scan brings one save.
void TMdrSongsManager::saveIfScanApplied()
{
    if (!FSaveWhenScanApplied || !FPending.empty() || FPlaylistReads > 0)
        return;
    FSaveWhenScanApplied = false;
    SaveInBackground();
}

// The way from settings to scanner; ScannerToSettings() is the way back. A value handled in only
// one of them would be lost or go stale between runs.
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
        // Only the size bit is set or cleared; the other filter types stay as the scan frame has
        // them.
        types = scan.FileSizeFilterUsed ? (types | iftLimitFileSize) : (types & ~unsigned(iftLimitFileSize));
        frame->Filters->SetIncludeFilterTypes(types);
        // Set even when the size filter is off, so the stored minimum survives until it is turned
        // on again.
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
    // Read back from the filter bit, the counterpart of what SettingsToScanner() does with it.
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

// ---------------------------------------------------------------- songs space

// The thread sums the sizes of the paths the library thread gave it and
// hands the total back.
void TMdrSongsManager::UpdateSongsSpace()
{
    // A total that is already known is only announced again. Counting starts just when it is still
    // 0.
    if (FMediaFilesSpace != 0 || !MediaManager()) {
        if (OnUpdateSongsSpace)
            OnUpdateSongsSpace(this);
        return;
    }
    // An earlier count is ended first, so that two threads don't work out the same total.
    TerminateAndFreeThread(FSpaceThread);
    // The paths are copied here, so the thread needs no access to the library's items while the
    // library changes.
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
            // Looked at before every path, so ending the thread waits for one file lookup at most.
            if (self->Terminated())
                return;
            const QFileInfo info(path);
            if (info.isFile())
                total += info.size();
        }
        self->Synchronize([this, total] {
            // A total set by other means while the thread was counting wins over this one. The
            // listeners are told in either case.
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

// Matches pictures with the albums of their folder, in whichever order files turn up. A picture
// that finds no album yet waits in FAlbumArt, and any other file gives the waiting ones another
// try. The result is true only for a picture used at once; for other files it is false even if a
// waiting picture was placed.
bool TMdrSongsManager::TryAlbumArt(const QString &path, bool isPicture)
{
    const QString folder = folderOf(path);
    if (folder != FAlbumArtFolder && !FAlbumArt.isEmpty())
        FAlbumArt.clear();
    bool used = false;
    if (isPicture) {
        used = tryPictureOnFolder(path);
        if (!used) {
            // One picture waits per folder: the first one that couldn't be placed. Later ones from
            // the same folder are passed over.
            bool waiting = false;
            for (const QString &picture : std::as_const(FAlbumArt))
                waiting = waiting || folderOf(picture) == folder;
            if (!waiting) {
                FAlbumArt.append(path);
                FAlbumArt.sort();
            }
        }
    } else {
        // Runs backwards so that removing an entry doesn't shift those still to come. The index is
        // tested again because tryPictureOnFolder() calls listeners, which could shorten the list.
        for (qsizetype i = FAlbumArt.size() - 1; i >= 0; --i)
            if (i < FAlbumArt.size() && tryPictureOnFolder(FAlbumArt.at(i)))
                FAlbumArt.removeAt(i);
    }
    FAlbumArtFolder = folder;
    return used;
}

// Goes from the folder to its files, their songs and the songs' albums, and returns true if at
// least one album took the picture. A folder with no files in the library yet gives false, so the
// picture can wait.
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
        // Twelve songs of one album give one entry here, so its cover is set once.
        if (album && !albums.contains(album))
            albums.append(album);
    }
    for (TMdrAlbumItem *album : std::as_const(albums)) {
        // An album that already has its cover keeps it. With two albums in the folder and one of
        // them covered, the other gets the picture and the result is true.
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
    // Splitting "a\r\nb\r\n" at the line feed gives "a\r", "b\r" and an empty piece. The carriage
    // returns are cut off and the empty piece skipped, which leaves a and b.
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
    // The name is appended directly, so WorkPath has to end with a separator.
    const QString fileName = WorkPath + kAlbumArtFile;
    // An empty list is stored as no file at all, so that loadAlbumArt() doesn't bring back
    // pictures placed since.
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
    // Stopped first, so that the scan isn't adding files while the library's own are deleted.
    FLocalMan->StopScan();
    if (!WorkPath.isEmpty())
        QFile::remove(WorkPath + QStringLiteral("DatabaseSongsCache.dat"));
    FLocalMan->DeleteLibraryFiles();
    // Counts as a change of links, so a take begun before the deletion starts over instead of
    // being written as it was.
    SetDataModified(true);
}

// Works in two passes: the ids of files no longer on disk are gathered first and handled
// afterwards, so the list isn't changed while it is being walked.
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
        // Looked up again by id, since handling an earlier entry may have removed this file as
        // well.
        TMdrFileItem *file = library->GetFiles()->FindFileById(fileId);
        if (!file)
            continue;
        // The threads are held for one file at a time, so they can run in between when many files
        // are gone.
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

// Adds the files the local manager has gathered in its batch, then marks the change and refreshes
// the browser once for the whole batch.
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
