/*
 * Refreshes a tree of engines, chart lists and songs from web pages, keeps it in a cache file and
 * searches it for a keyword. A refresh worker builds a new tree from the definitions file or from
 * a copy of the current one, fills it list by list, saves it and then swaps it in through Report.
 * What the events' handlers read is changed on the creating thread inside Synchronize; the flags
 * that both sides touch are atomic. Starting a worker first stops the earlier one of its kind, and
 * a search holds its own snapshot, so a swap cannot free songs under it.
 */
#include "hitwallax/BatchDownEnginesManager.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraText.h"
#include "foundation/UltraThread.h"
#include "hitwallax/BatchDownEngineFiles.h"
#include "hitwallax/BatchDownListScanner.h"
#include "hitwallax/BatchDownSpecialItem.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

ULTRA_REGISTER_CLASS(TMdrBatchDownEnginesManager)

namespace {

// More entries than any definitions file holds: the rest of a hostile one
// is not read.
constexpr int MaxDefinitionEntries = 10000;

// Reads the count, then the numbered keys from 0 up. Empty entries are skipped without ending the
// read: a count of 3 with "A", nothing and "C" gives "A" and "C". A count of zero or below gives
// an empty list.
QStringList nonEmptyValues(TUltraRegIniFile &Ini, const QString &Section, const QString &CountKey,
                           const QString &ItemKey)
{
    QStringList values;
    const int count = std::min(Ini.ReadIntegerFrom(Section, CountKey, 0), MaxDefinitionEntries);
    for (int i = 0; i < count; ++i) {
        const QString value = Ini.ReadStringFrom(Section, ItemKey + QString::number(i), QString());
        if (!value.isEmpty())
            values.append(value);
    }
    return values;
}

// Titles are the only link between a freshly built tree and an older one, so a list renamed in the
// definitions finds no earlier songs. The result points into Engines and lives no longer than that
// tree.
const TMdrBatchDownEngineSongList *findList(const TMdrBatchDownEngineItem *Engines, const QString &EngineTitle,
                                            const QString &ListTitle)
{
    const TMdrBatchDownEngineItem *engine = Engines ? Engines->FindTitle(EngineTitle) : nullptr;
    return engine ? engine->SongListItems()->FindTitle(ListTitle) : nullptr;
}

} // namespace

// The engine collection starts empty but not null, and later loads replace it only with a tree
// that was read or built, so EngineItems can be used before any load.
TMdrBatchDownEnginesManager::TMdrBatchDownEnginesManager(TUltraComponent *Owner)
    : TMdrBatchDownEngineObject(Owner)
    , FEngineItems(TMdrBatchDownEngineItem::NewCollection())
    , FParamsFileName(BatchDownEngineFiles::ParamsFileName())
    , FLocalFileName(BatchDownEngineFiles::CacheFileName())
    , FScanner(std::make_unique<TMdrBatchDownListScanner>())
    , FSearchResults(std::make_unique<TMdrBatchDownEnginesSearchItem>())
    , FSpecials(TMdrBatchDownSpecialItem::NewCollection())
{
    Clock = [] { return BatchDownEngineFiles::DateTimeNumber(QDateTime::currentDateTime()); };
}

TMdrBatchDownEnginesManager::~TMdrBatchDownEnginesManager()
{
    // The owner is going away: a worker's last notices would reach it half
    // destroyed.
    ClearEvents();
    // Both workers hold a bare pointer to this object, so they must have ended before the scanner,
    // the cutter and the results are destroyed.
    StopUpdate();
    StopSearch();
}

void TMdrBatchDownEnginesManager::ClearEvents()
{
    // The loop runs over pointers so that it empties the members themselves, not copies; Fire then
    // finds nothing to call.
    for (TNotifyEvent *event : {&OnRefreshGUI, &OnUpdateDone, &OnLoadDone, &OnNotifyMsg, &OnSongListUpdateDone,
                                &OnSearchStart, &OnFindSong, &OnSearchDone, &OnSearchBreak})
        *event = nullptr;
}

void TMdrBatchDownEnginesManager::Fire(const TNotifyEvent &Event)
{
    if (Event)
        Event(this);
}

// The title must match exactly, case included, in the "engine - list" form that BuildLists puts
// together. The pointer goes into FFetchFailures, so it is good only until a later refresh
// replaces that vector.
const TMdrBatchDownEnginesManager::TFetchFailure *
TMdrBatchDownEnginesManager::FetchFailureOf(const QString &Title) const
{
    const auto found = std::ranges::find(FFetchFailures, Title, &TFetchFailure::Title);
    return found == FFetchFailures.end() ? nullptr : &*found;
}

bool TMdrBatchDownEnginesManager::Updating() const
{
    // The thread object outlives its body until a stop frees it, so the pointer alone would report
    // a finished refresh as still running.
    return FUpdateThread && !FUpdateThread->isFinished();
}

bool TMdrBatchDownEnginesManager::Searching() const
{
    return FSearchThread && !FSearchThread->isFinished();
}

// ------------------------------------------------------------------ records

TMdrBatchDownEnginesManager::TEngines TMdrBatchDownEnginesManager::ReadRecord(TUltraStream &Stream)
{
    // The record is read into a new collection, so a failed read costs the caller nothing of what
    // it has. The trailing base record goes into a throwaway object: it must be read to leave the
    // stream at the record's end, but its contents are not used.
    TEngines engines(TMdrBatchDownEngineItem::NewCollection());
    TMdrBatchDownEngineObject base;
    Stream.ReadInteger();
    engines->LoadFromStream(Stream);
    base.LoadFromStream(Stream);
    if (Stream.Failed() || Stream.ReadPastEnd())
        return nullptr;
    return engines;
}

TMdrBatchDownEnginesManager::TEngines TMdrBatchDownEnginesManager::ReadCacheFile(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return nullptr;
    TUltraStream stream;
    if (!stream.OpenRead(FileName))
        return nullptr;
    TEngines engines = ReadRecord(stream);
    // Bytes left after the record mean that the file is not what WriteCacheFile wrote, so it
    // counts as damaged. They have to be counted before the stream is closed.
    const bool whole = engines && stream.BytesLeft() == 0;
    stream.Close();
    return whole ? engines : nullptr;
}

bool TMdrBatchDownEnginesManager::WriteCacheFile(const QString &FileName, const TMdrBatchDownEngineItem &Engines)
{
    TUltraStream stream;
    if (!stream.OpenWrite(FileName))
        return false;
    stream.WriteInteger(1);
    Engines.SaveToStream(stream);
    // There is no manager in this static method, so a default object supplies the base record that
    // ReadRecord expects after the engines.
    TMdrBatchDownEngineObject().SaveToStream(stream);
    return stream.Close();
}

void TMdrBatchDownEnginesManager::LoadFromStream(TUltraStream &Stream)
{
    if (TEngines engines = ReadRecord(Stream))
        FEngineItems = std::move(engines);
}

void TMdrBatchDownEnginesManager::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    FEngineItems->SaveToStream(Stream);
    TMdrBatchDownEngineObject::SaveToStream(Stream);
}

TUltraLoadResult TMdrBatchDownEnginesManager::LoadCache()
{
    // ReadCacheFile answers nullptr for a missing file and for a damaged one alike; this test
    // tells the two apart.
    if (!QFileInfo(FLocalFileName).isFile())
        return ulrMissing;
    TEngines engines = ReadCacheFile(FLocalFileName);
    if (!engines)
        return ulrDamaged;
    FEngineItems = std::move(engines);
    return ulrLoaded;
}

bool TMdrBatchDownEnginesManager::SaveCache() const
{
    return WriteCacheFile(FLocalFileName, *FEngineItems);
}

// ------------------------------------------------------------------ refresh

void TMdrBatchDownEnginesManager::StartUpdate(bool Force)
{
    FForce = Force;
    StopUpdate();
    FUpdateThread = new TUltraThread();
    FUpdateThread->SetPriority(QThread::IdlePriority);
    // The worker gets its own copies of the tree pointer and the clock. The tree thus stays alive,
    // and a later change to either member does not reach a running refresh.
    FUpdateThread->OnExecute = [this, base = FEngineItems, now = Clock, Force](TUltraThread *Thread) {
        RunUpdate(Thread, base, now, Force);
    };
    FUpdateThread->Resume();
}

void TMdrBatchDownEnginesManager::StopUpdate()
{
    if (!FUpdateThread)
        return;
    // The flag, the cutter and the scanner are all told before the wait, so that a fetch in
    // progress ends early instead of holding up the calling thread.
    FCancel = true;
    FCutter.cut();
    FScanner->StopGetHtml();
    TerminateAndFreeThread(FUpdateThread);
    // Reset only after the worker has gone: any sooner and it could miss the stop, while leaving
    // them set would cut off the fetches of the next refresh.
    FCutter.reset();
    FCancel = false;
    FSongsUpdating = false;
}

bool TMdrBatchDownEnginesManager::RefreshDue(double Now)
{
    const bool cached = QFileInfo(FLocalFileName).isFile();
    const double stored = BatchDownEngineFiles::ReadLastUpdateTime();
    // Whole days are compared, in either direction, so a clock set back also counts. A difference
    // of 1.9 truncates to 1 and is not due; 2.0 is due. Without a cache file a refresh is due
    // whatever the date.
    if (stored != 0)
        return std::trunc(std::fabs(Now - stored)) > 1 || !cached;
    if (!cached)
        return true;
    // A cache without a stored date is taken as fresh from now on: the date is written here, and
    // the two days start to run.
    BatchDownEngineFiles::WriteLastUpdateTime(Now);
    return false;
}

void TMdrBatchDownEnginesManager::RunUpdate(TUltraThread *Thread, const TEngines &Base,
                                            const std::function<double()> &Now, bool Force)
{
    // A stop cuts the list page's fetch off.
    THttpCancelScope cancelScope(&FCancel, &FCutter);
    // Force is tested first, so a forced refresh does not call RefreshDue and does not trigger the
    // date that it may write.
    if (!Force && !RefreshDue(Now())) {
        LoadCacheFromWorker(Thread);
    } else {
        FSongsUpdating = true;
        Report(Thread, [this] { FUpdateValid = false; });
        std::vector<TFetchFailure> failures;
        const TEngines built = BuildLists(Thread, Base, failures);
        FSongsUpdating = false;
        if (Thread->Terminated())
            return;
        // Handed over whether or not the build succeeded, and ahead of the events below, so that
        // their handlers see the failures of this refresh.
        Report(Thread, [this, &failures] { FFetchFailures = std::move(failures); });
        if (built) {
            // The file is written here in the worker, before the swap, so the creating thread does
            // not wait for the disk.
            const bool saved = WriteCacheFile(FLocalFileName, *built);
            Report(Thread, [this, &built] {
                FEngineItems = built;
                FUpdateValid = true;
            });
            // The date is stored only once the cache is on disk; after a failed save the old date
            // stands, and the next unforced start judges by that.
            if (saved)
                BatchDownEngineFiles::WriteLastUpdateTime(Now());
        } else {
            LoadCacheFromWorker(Thread);
        }
    }
    // After a failed refresh FUpdateValid is still false from the start of this run, so OnLoadDone
    // is the only closing event.
    Report(Thread, [this] {
        if (FUpdateValid) {
            Fire(OnRefreshGUI);
            Fire(OnUpdateDone);
        }
    });
}

void TMdrBatchDownEnginesManager::Report(TUltraThread *Thread, const std::function<void()> &Method)
{
    // Checked in the creating thread: a stop that has begun sees nothing
    // more of the refresh.
    Thread->Synchronize([Thread, &Method] {
        if (!Thread->Terminated())
            Method();
    });
}

void TMdrBatchDownEnginesManager::LoadCacheFromWorker(TUltraThread *Thread)
{
    TEngines engines = ReadCacheFile(FLocalFileName);
    // The file was read in the worker; only the swap happens here. OnLoadDone fires even if
    // nothing could be read, and the lists then stay as they were.
    Report(Thread, [this, &engines] {
        if (engines)
            FEngineItems = std::move(engines);
        Fire(OnLoadDone);
    });
}

void TMdrBatchDownEnginesManager::Notice(TUltraThread *Thread, TMdrBatchDownEngineNotifyType Type,
                                         const QString &Message)
{
    // Type and text are set in the same call as the event, so a handler reads a pair that belongs
    // together. Capturing by reference works because the worker waits until the call is over.
    Report(Thread, [&] {
        FNotifyType = Type;
        FNotifyMsg = Message;
        Fire(OnNotifyMsg);
    });
}

// The "Engines" section names one section per engine, and each of those names one section per
// list. An engine without a title is dropped with its lists; a list lacking title, address or
// template is dropped alone. An engine left without lists stays in the tree.
void TMdrBatchDownEnginesManager::LoadDefinitions(TMdrBatchDownEngineItem &Engines) const
{
    TUltraRegIniFile ini;
    ini.SetPath(FParamsFileName);
    const QString title = QStringLiteral("Title");
    const QStringList engineSections =
        nonEmptyValues(ini, QStringLiteral("Engines"), QStringLiteral("Count"), QStringLiteral("Item"));
    for (const QString &section : engineSections) {
        const QString engineTitle = ini.ReadStringFrom(section, title, QString());
        if (engineTitle.isEmpty())
            continue;
        TMdrBatchDownEngineItem *engine = Engines.NewItem();
        engine->Title = engineTitle;
        const QStringList listSections =
            nonEmptyValues(ini, section, QStringLiteral("ListCount"), QStringLiteral("ListItem"));
        for (const QString &listSection : listSections) {
            const QString listTitle = ini.ReadStringFrom(listSection, title, QString());
            const QString url = ini.ReadStringFrom(listSection, QStringLiteral("UpdateUrl"), QString());
            const QString params = ini.ReadStringFrom(listSection, QStringLiteral("ParamIni"), QString());
            if (listTitle.isEmpty() || url.isEmpty() || params.isEmpty())
                continue;
            TMdrBatchDownEngineSongList *list = engine->SongListItems()->NewItem();
            list->Title = listTitle;
            list->UpdateUrl = url;
            list->ParamIniFileName = params;
        }
    }
}

TMdrBatchDownEnginesManager::TEngines TMdrBatchDownEnginesManager::BuildLists(TUltraThread *Thread,
                                                                              const TEngines &Base,
                                                                              std::vector<TFetchFailure> &Failures)
{
    // With a definitions file the tree is built anew, so engines and lists no longer named there
    // disappear. Without one, the lists in place are copied, because Base itself may be on show or
    // under search.
    TEngines fresh(TMdrBatchDownEngineItem::NewCollection());
    if (QFileInfo(FParamsFileName).isFile())
        LoadDefinitions(*fresh);
    else
        fresh->CopyEnginesFrom(*Base);
    if (fresh->Count() == 0)
        return nullptr;
    // Where a list that gives no song now takes its songs from: the lists
    // in place, else the cache file.
    TEngines previous = Base;
    if (previous->Count() == 0) {
        if (TEngines cached = ReadCacheFile(FLocalFileName))
            previous = std::move(cached);
    }

    // Set only by songs that a page gave now, not by songs carried over. If one list of ten gives
    // songs, the new tree is used and the other nine keep their old ones; if none does, the
    // refresh counts as failed.
    bool gaveSongs = false;
    for (int i = 0; i < fresh->Count(); ++i) {
        TMdrBatchDownEngineItem *engine = fresh->GetItem(i);
        TMdrBatchDownEngineSongList *lists = engine->SongListItems();
        if (lists->Count() > 0)
            Notice(Thread, entUpdatingEngine, engine->Title);
        for (int j = 0; j < lists->Count(); ++j) {
            TMdrBatchDownEngineSongList *list = lists->GetItem(j);
            if (!list->UpdateUrl.isEmpty()) {
                const QString title = QStringLiteral("%1 - %2").arg(engine->Title, list->Title);
                Notice(Thread, entUpdatingSongList, title);
                const QString templateFile = BatchDownEngineFiles::EngineFile(list->ParamIniFileName);
                if (!templateFile.isEmpty() && QFileInfo(templateFile).isFile()) {
                    // The page is scanned into a collection of its own, so the choice between new
                    // and old songs is made after the scan. It needs no engine, since its songs
                    // are only copied out.
                    auto songs = TMdrBatchDownEngineSongItem::NewCollection(nullptr);
                    const bool fetched = FScanner->Scan(list->UpdateUrl, templateFile, songs.get());
                    // Tested before the result is looked at: a fetch cut off by a stop must not be
                    // noted as a failure of the page.
                    if (Thread->Terminated())
                        return nullptr;
                    if (!fetched)
                        Failures.push_back({title, list->UpdateUrl});
                    // A page that failed or gave nothing keeps what the list held.
                    if (songs->Count() > 0) {
                        list->SongItems()->CopySongsFrom(*songs);
                        gaveSongs = true;
                    } else if (const TMdrBatchDownEngineSongList *old =
                                   findList(previous.get(), engine->Title, list->Title)) {
                        list->SongItems()->CopySongsFrom(*old->SongItems());
                    }
                    // Fires for a failed page too, so a listener can count the lists that were
                    // tried.
                    Report(Thread, [this] { Fire(OnSongListUpdateDone); });
                }
            }
            if (IsExiting() || Thread->Terminated())
                return nullptr;
        }
        if (IsExiting() || Thread->Terminated())
            return nullptr;
    }
    return gaveSongs ? fresh : nullptr;
}

// ------------------------------------------------------------------- search

void TMdrBatchDownEnginesManager::SearchKeyword(const QString &Text)
{
    const QString keyword = TUltraText::NormalizeText(Text, QLatin1Char(' '));
    if (keyword.isEmpty())
        return;
    // The earlier worker must have ended before the results are cleared, since it adds to them.
    StopSearch();
    // The results are freed next: whatever shows them lets them go first.
    Fire(OnSearchStart);
    FKeyword = keyword;
    FSearchResults->Clear();
    // The results point to songs without owning them. The old snapshot is therefore replaced only
    // after they are cleared, and the new one is kept in a member so that its songs outlive the
    // worker.
    FSearchSnapshot.Engines = FEngineItems;
    FSearchSnapshot.Keywords.clear();
    for (int i = 0; i < FSpecials->Count(); ++i)
        FSearchSnapshot.Keywords.push_back(FSpecials->GetItem(i)->SharedKeywords());
    FSearchThread = new TUltraThread();
    FSearchThread->OnExecute = [this, snapshot = FSearchSnapshot, upper = keyword.toUpper()](TUltraThread *Thread) {
        RunSearch(Thread, snapshot, upper);
    };
    FSearchThread->Resume();
}

void TMdrBatchDownEnginesManager::StopSearch()
{
    TerminateAndFreeThread(FSearchThread);
}

void TMdrBatchDownEnginesManager::RunSearch(TUltraThread *Thread, const TSearchSnapshot &Snapshot,
                                            const QString &UpperKeyword)
{
    const auto test = [&](const TMdrBatchDownEngineSongObject *song) {
        // Title and artist are joined by a blank, so a keyword may span both: "jude beat" finds
        // the title "Hey Jude" by "Beatles". Both sides are in upper case, which makes the match
        // ignore case.
        if (!(song->Title + QLatin1Char(' ') + song->Artist).toUpper().contains(UpperKeyword))
            return;
        Thread->Synchronize([this, song] {
            FSearchResults->NewItem()->SongItem = song;
            Fire(OnFindSong);
        });
    };
    const TMdrBatchDownEngineItem *engines = Snapshot.Engines.get();
    for (int i = 0; i < engines->Count() && !Thread->Terminated(); ++i) {
        const TMdrBatchDownEngineSongList *lists = engines->GetItem(i)->SongListItems();
        for (int j = 0; j < lists->Count() && !Thread->Terminated(); ++j) {
            const TMdrBatchDownEngineSongItem *songs = lists->GetItem(j)->SongItems();
            for (int k = 0; k < songs->Count() && !Thread->Terminated(); ++k)
                test(songs->GetItem(k));
        }
    }
    // This outer loop has no stop test of its own; after a stop the inner condition fails at once
    // and the remaining collections are passed over.
    for (const auto &keywords : Snapshot.Keywords) {
        for (int k = 0; k < keywords->Count() && !Thread->Terminated(); ++k)
            test(keywords->GetItem(k));
    }
    // Unlike Report, this does not drop the call after a stop, because a stopped search has an
    // event of its own. The choice is made on the creating thread, at the moment of firing.
    Thread->Synchronize([this, Thread] { Fire(Thread->Terminated() ? OnSearchBreak : OnSearchDone); });
}
