/*
 * Searches the library's songs for a text on a worker thread and sorts the matches into a flat
 * list of song rows and a list of album groups. SearchText stops the old worker and starts a new
 * one; runWorker then alternates between matching a slice of copied texts on its own and calling
 * into the GUI thread, where applyMatches adds the rows and takeSlice fetches more texts. FSerial
 * tells a current search from a replaced one, and FCallDepth tells StopSearch whether it runs
 * inside a worker's call. Rows and groups are ordered by kind and title, which the lookups by
 * title rely on.
 */
#include "library/SongSearchModule.h"

#include "foundation/UltraThread.h"
#include "library/AlbumItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "platform/CaughtException.h"

#include <spdlog/spdlog.h>

#include <utility>

ULTRA_REGISTER_CLASS(TMdrSongSearcherItemObject)
ULTRA_REGISTER_CLASS(TMdrSongSearcherSongItem)
ULTRA_REGISTER_CLASS(TMdrSongSearcherAlbumItem)
ULTRA_REGISTER_CLASS(TMdrSongSearcher)

// ---------------------------------------------------------------- result items

TMdrSongSearcherItemObject::TMdrSongSearcherItemObject(TUltraComponent *owner) : TMdrMediaCatalogObject(owner)
{
    // IndexOfKindTitle halves its range at each step, so the children must stand in the order that
    // Compare gives.
    SetSorted(true);
}

TMdrSongSearcher *TMdrSongSearcherItemObject::Searcher() const
{
    for (TUltraComponent *owner = Owner(); owner; owner = owner->Owner())
        if (auto *searcher = dynamic_cast<TMdrSongSearcher *>(owner))
            return searcher;
    return nullptr;
}

TMdrSongSearcherAlbumItem *TMdrSongSearcherItemObject::GetAlbumItem(int index) const
{
    return dynamic_cast<TMdrSongSearcherAlbumItem *>(Items(index));
}

TMdrSongSearcherSongItem *TMdrSongSearcherItemObject::GetSongItem(int index) const
{
    return dynamic_cast<TMdrSongSearcherSongItem *>(Items(index));
}

// Looks for the first child not smaller than kind and title, then checks that it is equal, so the
// first of several equal children is returned. A child of a foreign class counts as smaller and is
// passed over.
int TMdrSongSearcherItemObject::IndexOfKindTitle(quint8 kind, const QString &title) const
{
    TMdrNameKey titleKey;
    TMdrSortKey probe;
    probe.Text(titleKey.Of(title));
    const auto compare = [&](const TUltraLinkObject *child) {
        const auto *item = dynamic_cast<const TMdrSongSearcherItemObject *>(child);
        if (!item)
            return -1;
        if (item->Kind != kind)
            return MdrCompareNumbers(item->Kind, kind);
        TMdrSortKey key;
        key.Text(item->CatalogTitleKey());
        return TMdrSortKey::Compare(key, probe);
    };
    // With children (1, A), (1, C), (2, B) and (2, B) wanted: mid 1 is smaller, so low becomes 2;
    // mid 2 is equal, so high becomes 2, and index 2 is returned.
    int low = 0;
    int high = Count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (compare(Items(mid)) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low < Count() && compare(Items(low)) == 0 ? low : -1;
}

// Matches have kind 1 or 2, and rows of kind 1 come first.
template <typename Item> Item *TMdrSongSearcherItemObject::FirstOfTitle(const QString &title) const
{
    // The kinds are searched one after the other because the title order holds only within one
    // kind.
    for (const quint8 kind : {1, 2})
        if (const int index = IndexOfKindTitle(kind, title); index >= 0)
            if (auto *item = UltraCast<Item *>(Items(index)))
                return item;
    return nullptr;
}

TMdrSongSearcherAlbumItem *TMdrSongSearcherItemObject::FindAlbumGroup(const QString &albumName) const
{
    return FirstOfTitle<TMdrSongSearcherAlbumItem>(albumName);
}

TMdrSongSearcherSongItem *TMdrSongSearcherItemObject::FindSongRow(const QString &title) const
{
    return FirstOfTitle<TMdrSongSearcherSongItem>(title);
}

int TMdrSongSearcherItemObject::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrSongSearcherItemObject *>(item);
    if (!other)
        return NotComparable;
    if (Kind != other->Kind)
        return MdrCompareNumbers(Kind, other->Kind);
    return CompareTitles(*other);
}

TMdrSongSearcherSongItem::TMdrSongSearcherSongItem(TUltraComponent *owner)
    : TMdrSongSearcherItemObject(owner), FSong(new TMdrRefSongItem(this))
{
}

TMdrSongItem *TMdrSongSearcherSongItem::GetSongItem() const
{
    return FSong->GetSongItem();
}

qint32 TMdrSongSearcherSongItem::SongId() const
{
    return FSong->SongId();
}

void TMdrSongSearcherSongItem::SetSongItem(TMdrSongItem *song)
{
    FSong->SetSongItem(song);
    StoreCatalogTitle(song ? song->Title() : QString());
}

TMdrSongSearcherAlbumItem::TMdrSongSearcherAlbumItem(TUltraComponent *owner) : TMdrSongSearcherItemObject(owner)
{
}

TMdrAlbumItem *TMdrSongSearcherAlbumItem::GetAlbumItem() const
{
    TMdrMediaManager *manager = GetManager();
    // The album is looked up by id at each call and no pointer is kept; id 0 stands for no album.
    return manager && FAlbumId > 0 ? manager->GetAlbums()->FindAlbumById(FAlbumId) : nullptr;
}

void TMdrSongSearcherAlbumItem::SetAlbumItem(TMdrAlbumItem *album)
{
    FAlbumId = album ? album->AlbumId : 0;
    StoreCatalogTitle(album ? album->AlbumName() : QString());
}

// ---------------------------------------------------------------- searcher

struct TMdrSongSearcher::TSongText {
    qint32 songId;
    QString text;
    QString path;
};

struct TMdrSongSearcher::TMatch {
    qint32 songId;
    quint8 kind;
};

// What one worker carries between its calls into the GUI thread. The GUI
// thread fills and empties the vectors only while the worker waits for it.
class TMdrSongSearcher::TWorkerState
{
public:
    TWorkerState(TUltraThread *thread, quint64 serial, QString upperText)
        : Thread(thread), Serial(serial), UpperText(std::move(upperText))
    {
    }

    // These three never change after construction, so both threads can read them without waiting
    // for each other.
    TUltraThread *const Thread;
    const quint64 Serial;
    const QString UpperText;
    // The songs to test, by id, in the order of the Songs group at the
    // start; the next one to take.
    std::vector<qint32> SongIds;
    size_t NextSong = 0;
    // Stays 0 until the worker has tested a song; applyMatches then leaves the reported song id
    // alone.
    qint32 LastTested = 0;
    std::vector<TSongText> Slice;
    // Filled by the worker while it tests a slice and emptied by applyMatches in the next call.
    std::vector<TMatch> Matches;
};

TMdrSongSearcher::TMdrSongSearcher(TUltraComponent *owner)
    : TMdrMediaGroupObject(owner),
      FSongResults(new TMdrSongSearcherSongItem(this)),
      FAlbumResults(new TMdrSongSearcherAlbumItem(this)),
      FNow(new TMdrSongSearchNowItemData(this))
{
}

TMdrSongSearcher::~TMdrSongSearcher()
{
    // The worker's function holds this, so the worker must have ended before the members go.
    StopSearch();
}

void TMdrSongSearcher::SetMediaManager(TMdrMediaManager *manager)
{
    if (manager == Manager())
        return;
    // The worker's ids belong to the old manager's library, so it is stopped before they could be
    // looked up in another one.
    StopSearch();
    SetManager(manager);
}

void TMdrSongSearcher::SearchText(const QString &text)
{
    if (text.isEmpty()) {
        ClearResults();
        return;
    }
    // Raised before the old worker is stopped, so that its endSearch finds a newer number and
    // stays silent. If search 4 runs, this call takes 5 and endSearch(4) does nothing; if a
    // handler starts search 6 during the wait, this call sees 5 against 6 and gives way.
    const quint64 serial = ++FSerial;
    FText = text;
    FBusy = true;
    StopSearch();
    // Waiting for the old worker serves events: a search started meanwhile
    // is the one that runs.
    if (serial != FSerial)
        return;
    // Comes after the stop, so that rows the old worker still added while it was waited for are
    // removed as well.
    ClearResults();
    FNow->UpperText = text.toUpper();
    FNow->MatchCount = 0;
    FNow->SongId = 0;
    FWorker = new TUltraThread;
    FWorker->SetPriority(QThread::IdlePriority);
    // The upper-case text is captured by value: the worker must not read FNow, which the GUI
    // thread changes. The state lives on the worker's own stack until runWorker returns.
    FWorker->OnExecute = [this, serial, upper = FNow->UpperText](TUltraThread *thread) {
        TWorkerState state(thread, serial, upper);
        runWorker(state);
    };
    FWorker->Resume();
}

void TMdrSongSearcher::StopSearch()
{
    if (FCallDepth > 0) {
        // Inside one of the worker's own calls: it cannot end before this
        // call returns, so it is only told to stop.
        if (FWorker) {
            FWorker->Terminate();
            FRetired.push_back(std::exchange(FWorker, nullptr));
        }
        return;
    }
    TerminateAndFreeThread(FWorker);
    // The list is taken out before the loop, because a call served during the wait may reach the
    // branch above and append to FRetired.
    for (TUltraThread *retired : std::exchange(FRetired, {}))
        TerminateAndFreeThread(retired);
}

void TMdrSongSearcher::ClearResults()
{
    // Points into the trees cleared next, so it is reset before its row is freed.
    FLastRow = nullptr;
    FSongResults->Clear();
    FAlbumResults->Clear();
}

void TMdrSongSearcher::SongDeleted(qint32 songId)
{
    if (songId <= 0)
        return;
    // Serves the flat list and each album group alike. It runs from the end because Delete moves
    // the later children down, and it resets FLastRow before the row it points to is deleted.
    const auto dropRows = [this, songId](TMdrSongSearcherItemObject *list) {
        for (int i = list->Count() - 1; i >= 0; --i)
            if (const TMdrSongSearcherSongItem *row = list->GetSongItem(i); row && row->SongId() == songId) {
                if (row == FLastRow)
                    FLastRow = nullptr;
                list->Delete(i);
            }
    };
    dropRows(FSongResults);
    for (int i = FAlbumResults->Count() - 1; i >= 0; --i)
        if (TMdrSongSearcherAlbumItem *group = FAlbumResults->GetAlbumItem(i)) {
            dropRows(group);
            if (group->Count() == 0)
                FAlbumResults->Delete(i);
        }
}

int TMdrSongSearcher::GetCatalogCount() const
{
    return FAlbumResults->Count();
}

TMdrMediaItemObject *TMdrSongSearcher::GetCatalog(int index) const
{
    return FAlbumResults->GetAlbumItem(index);
}

int TMdrSongSearcher::GetSongResultCount() const
{
    return FSongResults->Count();
}

TMdrSongSearcherSongItem *TMdrSongSearcher::GetSongResult(int index) const
{
    return FSongResults->GetSongItem(index);
}

// ---------------------------------------------------------------- the worker

void TMdrSongSearcher::runWorker(TWorkerState &state)
{
    TUltraThread *thread = state.Thread;
    try {
        bool ready = false;
        // Without a manager ready stays false: the loop is skipped, but endSearch still runs.
        synchronized(state, [&] { ready = beginSearch(state); });
        while (ready && !thread->Terminated()) {
            // The matches of the last slice are applied and the next slice is taken in a single
            // call. With 600 songs the slices hold 256, 256 and 88 texts; a fourth call applies
            // the last matches, gets an empty slice and ends the loop. Matches of a slice cut off
            // by Terminate are not applied.
            synchronized(state, [&] {
                applyMatches(state);
                takeSlice(state);
            });
            if (state.Slice.empty())
                break;
            for (const TSongText &song : state.Slice) {
                if (thread->Terminated())
                    break;
                state.LastTested = song.songId;
                // Both sides are in upper case, so case does not matter. The path is tested only
                // when the text does not match, so a song gives at most one match.
                if (song.text.toUpper().contains(state.UpperText))
                    state.Matches.push_back({song.songId, 1});
                else if (song.path.toUpper().contains(state.UpperText))
                    state.Matches.push_back({song.songId, 2});
            }
        }
    } catch (...) {
        platform::logCaughtException("the library search");
    }
    // Stands outside the try block so that it is also reached after an exception; otherwise Busy
    // would stay true.
    synchronized(state, [&] { endSearch(state.Serial); });
}

void TMdrSongSearcher::synchronized(TWorkerState &state, const std::function<void()> &method)
{
    // The depth is changed only here, on the GUI thread, and the scope object lowers it again even
    // when method throws.
    state.Thread->Synchronize([this, &method] {
        struct TCallScope {
            int &depth;
            explicit TCallScope(int &value) : depth(value) { ++depth; }
            ~TCallScope() { --depth; }
        } scope(FCallDepth);
        method();
    });
}

bool TMdrSongSearcher::beginSearch(TWorkerState &state)
{
    TMdrMediaManager *manager = Manager();
    if (!manager) {
        spdlog::error("Media Manager class data pointer is invalid!");
        return false;
    }
    // Only ids in one pass: the texts follow a slice at a time, each song
    // found again by its id, so songs deleted meanwhile drop out and songs
    // added after the start are not part of this search.
    const TMdrAllSongLinks *songs = manager->GetSongs();
    state.SongIds.reserve(size_t(songs->GetSongCount()));
    for (int i = 0; i < songs->GetSongCount(); ++i)
        if (const TMdrSongItem *song = songs->GetSong(i))
            state.SongIds.push_back(song->SongId);
    return true;
}

void TMdrSongSearcher::takeSlice(TWorkerState &state)
{
    state.Slice.clear();
    TMdrMediaManager *manager = Manager();
    if (!manager || state.Thread->Terminated())
        return;
    const TMdrAllSongLinks *songs = manager->GetSongs();
    state.Slice.reserve(SliceSize);
    // Songs that are gone take no place in the slice, and the loop goes on until the slice is full
    // or the ids run out. An empty slice therefore means that nothing is left to test, never that
    // 256 songs in a row were deleted.
    while (state.NextSong < state.SongIds.size() && int(state.Slice.size()) < SliceSize) {
        const qint32 songId = state.SongIds[state.NextSong++];
        // The texts are stored as strings of their own, so the worker holds no pointer to a song.
        if (const TMdrSongItem *song = songs->FindSongById(songId))
            state.Slice.push_back({songId, song->GetSearchText(), song->GetFileName()});
    }
}

void TMdrSongSearcher::applyMatches(TWorkerState &state)
{
    // Taken out first, so that no match is applied twice, even when the loop returns early.
    const std::vector<TMatch> matches = std::exchange(state.Matches, {});
    for (const TMatch &match : matches) {
        // A stop asked for by a handler ends the adding too.
        if (state.Thread->Terminated())
            return;
        // Names the matching song while the handlers run; after the loop the id moves on to the
        // song tested last.
        FNow->SongId = match.songId;
        if (addMatch(state, match.songId, match.kind))
            ++FNow->MatchCount;
    }
    if (state.LastTested > 0)
        FNow->SongId = state.LastTested;
}

void TMdrSongSearcher::endSearch(quint64 serial)
{
    if (serial != FSerial)
        return;
    // Cleared before the event, so a handler sees the search as ended and can start a new one,
    // which sets it again.
    FBusy = false;
    if (OnSearchDone)
        OnSearchDone(this);
}

TMdrSongItem *TMdrSongSearcher::findSong(qint32 songId) const
{
    TMdrMediaManager *manager = Manager();
    return manager ? manager->GetSongs()->FindSongById(songId) : nullptr;
}

// Adds a song to the flat list and then to the group of its album name, firing the event after
// each. A song without an album gets only the flat row and still counts as a match.
bool TMdrSongSearcher::addMatch(const TWorkerState &state, qint32 songId, quint8 kind)
{
    TMdrSongItem *song = findSong(songId);
    if (!song)
        return false; // deleted since its text was taken
    fireFound(addRow(FSongResults, song, kind));
    // The handler may have stopped the search or changed the library: the
    // song is looked up again.
    if (state.Thread->Terminated())
        return true;
    song = findSong(songId);
    TMdrAlbumItem *album = song ? song->GetAlbumItem() : nullptr;
    if (!album)
        return true;
    TMdrSongSearcherAlbumItem *group = FAlbumResults->FindAlbumGroup(album->AlbumName());
    if (!group) {
        auto *made = new TMdrSongSearcherAlbumItem(FAlbumResults);
        // The group takes the kind of the match that created it and keeps it when matches of the
        // other kind follow.
        made->Kind = kind;
        made->SetAlbumItem(album);
        group = FAlbumResults->GetAlbumItem(FAlbumResults->Add(made));
        // Add may leave the new group out of the list; it is then deleted here, and the one found
        // at the returned index, if any, is used.
        if (group != made)
            delete made;
    }
    if (group)
        fireFound(addRow(group, song, kind));
    return true;
}

TMdrSongSearcherSongItem *TMdrSongSearcher::addRow(TMdrSongSearcherItemObject *list, TMdrSongItem *song,
                                                   quint8 kind)
{
    // One row stands for all songs of a title, whatever the kind. If songs 7 and 9 are both called
    // Intro, the match of song 9 gets the row that holds song 7.
    if (TMdrSongSearcherSongItem *row = list->FindSongRow(song->Title()))
        return row;
    auto *row = new TMdrSongSearcherSongItem(list);
    // Kind and title decide the place in the sorted list, so both are set before Add.
    row->Kind = kind;
    row->SetSongItem(song);
    TMdrSongSearcherSongItem *placed = list->GetSongItem(list->Add(row));
    if (placed != row)
        delete row;
    return placed;
}

void TMdrSongSearcher::fireFound(TMdrSongSearcherSongItem *row)
{
    if (!row)
        return;
    // Set before the event, so that LastRow already gives this row inside the handler.
    FLastRow = row;
    if (OnFoundItem)
        OnFoundItem(this, row);
}
