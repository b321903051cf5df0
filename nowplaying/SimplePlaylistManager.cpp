/*
 * Holds the list side of the playback engine: it wires the play core and a hidden message window
 * to handlers, adds, finds and removes entries, attaches lyric files, and loads and saves the
 * playlist. Callbacks and finished background work arrive as messages, and most handlers look
 * their entry up by Uid before touching it. Other state refers to entries by plain pointer: the
 * search queue, the searching and downloading lists, the playing entry and the next one to cache.
 * Removal therefore follows a fixed order: stop play, let go of the search and download slot, then
 * delete the entry. Owner events may change the list in between, so entries are looked up again
 * after them.
 */
#include "nowplaying/SimplePlaylistManager.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/TextEngine.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "media/DownloadExchange.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "nowplaying/CacheStreamSource.h"
#include "nowplaying/EntryLists.h"
#include "nowplaying/LogText.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiSearchClientList.h"
#include "web/SearchClient.h"
#include "web/SpeedUpReloader.h"
#include "web/WebGetterRunner.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <spdlog/spdlog.h>

#include <algorithm>

ULTRA_REGISTER_CLASS(TMdrSimplePlaylistManager)

const std::array<const char16_t *, MdrPlaylistMessageCount> MdrPlaylistMessageNames = {
    u"Playlist_ReDownloadPlayItemMsgValue",
    u"Playlist_CacheItemDownloadDone",
    u"Playlist_CachesReDownloadAll",
    u"Playlist_CallNextLink",
    u"Playlist_DownloadPlayItem",
    u"Playlist_RecacheAll",
    u"Playlist_LyricDownloadDone",
    u"Playlist_LyricDownloadFailed",
    u"Playlist_NotifyItemValidSong",
    u"Playlist_CacheItemSearchFailed",
    u"Playlist_LyricExist",
    u"Playlist_LyricFind",
    u"Playlist_LyricNotFound",
    u"Playlist_StartSearchLyric",
    u"Playlist_CacheAfterStartDownload",
    u"Playlist_AddSongLinksToEngines",
    u"Playlist_DeleteSongLinksFromEngines",
    u"Playlist_SearchClientDone",
    u"Playlist_PlaySongMsgValue",
    u"Playlist_SearchSongItem",
    u"Playlist_PlayNextMsgValue",
};

using nowplaying::contains;
using nowplaying::removeFrom;
using nowplaying::utf8;

// The member objects exist before the body runs, and the body relies on that: the connecting
// calls, the download slots and the message handlers all use them.
TMdrSimplePlaylistManager::TMdrSimplePlaylistManager(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FPlayCore(std::make_unique<media::TMdrPlayCore>())
    , FSearchSlots(std::make_unique<TMultiSearchClientList>())
    , FSongLinks(std::make_unique<TTextEngine>())
    , FScratchLinks(std::make_unique<TMdrSongSearchSongLinksGroupItem>())
    , FPlayBreakChecker(std::make_unique<TUltraSpeedUpReloader>())
    , FPlaylistForm(std::make_unique<platform::MessageWindow>())
    , FLyricGetSettings(std::make_unique<TLyricGetSettings>())
    , FDownSlots(std::make_unique<TMultiDownManList>())
    , FStreamSource(std::make_unique<TMdrCacheStreamSource>())
{
    FItems = new TMdrSimplePlaylistItem(this);
    ConnectPlayCore();
    ConnectUserStream();
    SetMultiDownManCount(3);
    FSongLinks->CompareOption = 0;
    FSongLinks->CreateNew(QString());
    InstallMessageHandlers();
    // Answers 0 to count - 1, so a count of 5 gives 0 to 4. An empty list gives 0 without asking
    // the generator for a number from an empty range.
    RandomIndex = [](int count) { return count > 0 ? int(QRandomGenerator::global()->bounded(count)) : 0; };
}

TMdrSimplePlaylistManager::~TMdrSimplePlaylistManager()
{
    FPlayBreakChecker->Stop();
    // A stream fed by a download slot lets go of it while both are whole.
    FPlayCore->Close();
    FPlayCore->SetUserStreamCallbacks({});
    // Nothing of a play core being freed reaches a half-freed engine.
    FPlayCore->OnSongSeekChange = nullptr;
    FPlayCore->OnSongPlayComplete = nullptr;
    FPlayCore->OnAfterSongPlay = nullptr;
    FPlayCore->OnPlayFailed = nullptr;
    FPlayCore->OnPlayStop = nullptr;
    FPlayCore.reset();
    // Messages still waiting in the window are not handled after this. PostMessage and
    // SendItemNotice use the window without a check, so nothing below may call them.
    FPlaylistForm.reset();
    // The entries go while the engine is whole.
    FListQuiet = true;
    // Deleted by hand, not left to the component tree: the base class would free its children only
    // after this class's vectors and pointers were destroyed, and ForgetItem needs those for each
    // entry that leaves.
    delete FItems;
    FItems = nullptr;
    // Entries hold plain pointers to the cache items of these slots, so the slots outlive the
    // entries.
    FDownSlots.reset();
    if (FSongLinks->IsOpen())
        FSongLinks->Close();
}

// ---------------------------------------------------------------- wiring

void TMdrSimplePlaylistManager::ConnectPlayCore()
{
    FPlayCore->OnSongSeekChange = [this](QObject *) { SongPositionChanged(); };
    // The owner hears of the finished song at once, but the next one is only posted. The play
    // core's callback thus returns before PlayNext opens another song on the same core.
    FPlayCore->OnSongPlayComplete = [this](QObject *) {
        Fire(OnPlayDone);
        PostMessage(TMdrPlaylistMessage::PlayNext);
    };
    FPlayCore->OnAfterSongPlay = [this](QObject *) { SongPlayStarted(); };
    FPlayCore->OnPlayFailed = [this](QObject *) { SongPlayFailed(); };
    FPlayCore->OnPlayStop = [this](QObject *) { Fire(OnPlayStop); };
}

void TMdrSimplePlaylistManager::InstallMessageHandlers()
{
    // The loop index serves both as the enum value and as the position in the name table. The
    // names must therefore stand in the order of TMdrPlaylistMessage, or a handler would answer
    // another message.
    for (int i = 0; i < MdrPlaylistMessageCount; ++i)
        FMessages[size_t(i)] = platform::registerMessage(MdrPlaylistMessageNames[size_t(i)]);

    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::PlayNext), [this](const platform::Message &) {
        PlayNext();
        return qintptr(0);
    });
    // wParam is a list index here, not a Uid as in the item notices.
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::PlaySong), [this](const platform::Message &m) {
        PlayIndex(int(m.wParam));
        return qintptr(0);
    });
    // The table holds pointers to event members, not copies of the events. Each one is read when
    // its message arrives, so the owner may set or replace an event after construction.
    const std::pair<TMdrPlaylistMessage, TMdrSimplePlaylistItemEvent TMdrSimplePlaylistManager::*> lyricEvents[] = {
        {TMdrPlaylistMessage::LyricDownloadFailed, &TMdrSimplePlaylistManager::OnLyricDownloadFailed},
        {TMdrPlaylistMessage::LyricExist, &TMdrSimplePlaylistManager::OnLyricExist},
        {TMdrPlaylistMessage::LyricFind, &TMdrSimplePlaylistManager::OnLyricNotifyStartDownload},
        {TMdrPlaylistMessage::LyricNotFound, &TMdrSimplePlaylistManager::OnLyricNotFound},
        {TMdrPlaylistMessage::StartSearchLyric, &TMdrSimplePlaylistManager::OnStartSearchLyric},
    };
    // A pair, not a structured binding: clang before 16 captures none.
    for (const auto &pair : lyricEvents)
        SetItemNoticeHandler(pair.first, [this, event = pair.second](TMdrSimplePlaylistItem *entry,
                                                                     const platform::Message &) {
            FireItemEvent(this->*event, entry);
        });
    // Not part of the table above, because the entry must take over the name of the downloaded
    // file before the owner is told.
    SetItemNoticeHandler(
        TMdrPlaylistMessage::LyricDownloadDone,
        [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { LyricDownloadDone(entry); });

    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::RecacheAll), [this](const platform::Message &) {
        RecacheAll();
        return qintptr(0);
    });
    SetItemNoticeHandler(TMdrPlaylistMessage::SearchSongItem,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { SearchSongItem(entry); });
    // A search's end names its entry and its number; the entry may be gone.
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::SearchClientDone), [this](const platform::Message &m) {
        // Set directly on the window, since SetItemNoticeHandler would drop the message when the
        // entry is gone. The end of a search must be dealt with even then, or its search slot
        // would stay taken.
        SearchClientDone(quint64(m.wParam), quint64(m.lParam));
        return qintptr(0);
    });
    SetItemNoticeHandler(TMdrPlaylistMessage::NotifyItemValidSong,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &m) {
                             // lParam is the number of the search that sent the notice. An entry
                             // searched anew gets a new number, so a late notice of its earlier
                             // search can be told from a current one.
                             NotifyItemValidSong(entry, quint64(m.lParam));
                         });
    SetItemNoticeHandler(TMdrPlaylistMessage::CacheItemSearchFailed,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &m) {
                             CacheItemSearchFailed(entry, quint64(m.lParam));
                         });

    SetItemNoticeHandler(
        TMdrPlaylistMessage::DownloadPlayItem,
        [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { StartCacheDownload(entry); });
    SetItemNoticeHandler(TMdrPlaylistMessage::CallNextLink,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { CallNextLink(entry); });
    SetItemNoticeHandler(
        TMdrPlaylistMessage::ReDownloadPlayItem,
        [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { ReDownloadPlayItem(entry); });
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::CachesReDownloadAll),
                              [this](const platform::Message &) {
                                  CachesReDownloadAll();
                                  return qintptr(0);
                              });
    // A slot's notices name the slot, whose cache item stays.
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::CacheItemDownloadDone),
                              [this](const platform::Message &m) {
                                  // wParam names a download slot, and a slot without a cache item
                                  // makes the notice do nothing.
                                  if (TUltraDownloadCacheItem *item = SlotItem(m.wParam))
                                      CacheItemDownloadDone(item);
                                  return qintptr(0);
                              });
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::CacheAfterStartDownload),
                              [this](const platform::Message &m) {
                                  if (TUltraDownloadCacheItem *item = SlotItem(m.wParam))
                                      CacheAfterStartDownload(item);
                                  return qintptr(0);
                              });
}

quint32 TMdrSimplePlaylistManager::MessageValue(TMdrPlaylistMessage message) const
{
    return FMessages[size_t(message)];
}

void TMdrSimplePlaylistManager::SetItemNoticeHandler(TMdrPlaylistMessage message, TItemNoticeHandler handler)
{
    // An empty handler takes the message's handler away instead of installing one that could not
    // be called.
    if (!handler) {
        FPlaylistForm->removeHandler(MessageValue(message));
        return;
    }
    FPlaylistForm->setHandler(MessageValue(message),
                              [this, handler = std::move(handler)](const platform::Message &m) -> qintptr {
                                  // Looked up when the message is handled, not when it was posted,
                                  // so the handler gets an entry that is in the list at that
                                  // moment.
                                  TMdrSimplePlaylistItem *entry = FindItemByUid(quint64(m.wParam));
                                  if (!entry)
                                      return 0;
                                  handler(entry, m);
                                  return 1;
                              });
}

bool TMdrSimplePlaylistManager::PostItemNotice(TMdrPlaylistMessage message, const TMdrSimplePlaylistItem *entry,
                                               qintptr lParam)
{
    // For nullptr the left side ends the expression, so Uid is not read and the answer is false.
    return entry && PostMessage(message, qintptr(entry->Uid()), lParam);
}

bool TMdrSimplePlaylistManager::SendItemNotice(TMdrPlaylistMessage message, const TMdrSimplePlaylistItem *entry,
                                               qintptr lParam)
{
    // The handler runs before this method returns. A caller whose handler may remove the entry has
    // to find it again by Uid afterwards.
    if (!entry)
        return false;
    platform::Message sent;
    sent.id = MessageValue(message);
    sent.wParam = qintptr(entry->Uid());
    sent.lParam = lParam;
    return FPlaylistForm->send(std::move(sent));
}

bool TMdrSimplePlaylistManager::PostMessage(TMdrPlaylistMessage message, qintptr wParam, qintptr lParam)
{
    platform::Message posted;
    posted.id = MessageValue(message);
    posted.wParam = wParam;
    posted.lParam = lParam;
    return FPlaylistForm->post(std::move(posted));
}

// Walks the whole list and compares Uids, so a removed entry simply is not found. Code that has
// fired an owner event uses this to learn whether its pointer still holds.
TMdrSimplePlaylistItem *TMdrSimplePlaylistManager::FindItemByUid(quint64 uid) const
{
    for (int i = 0; i < EntryCount(); ++i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry && entry->Uid() == uid)
            return entry;
    }
    return nullptr;
}

void TMdrSimplePlaylistManager::Fire(const TMdrPlaylistNotifyEvent &event)
{
    if (event)
        event(this);
}

void TMdrSimplePlaylistManager::FireItemEvent(const TMdrSimplePlaylistItemEvent &event, TMdrSimplePlaylistItem *entry)
{
    if (event)
        event(this, entry);
}

void TMdrSimplePlaylistManager::FirePlayingChanged(TMdrSimplePlaylistItem *entry, bool playing)
{
    if (OnPlayingChanged)
        OnPlayingChanged(this, entry, playing);
}

void TMdrSimplePlaylistManager::FireDisplayPlayingLyric(TMdrSimplePlaylistItem *entry, bool reDownload)
{
    if (OnDisplayPlayingLyric)
        OnDisplayPlayingLyric(this, entry, reDownload);
}

// ---------------------------------------------------------------- the list

int TMdrSimplePlaylistManager::EntryCount() const
{
    return FItems ? FItems->Count() : 0;
}

TMdrSimplePlaylistItem *TMdrSimplePlaylistManager::GetPlayItem(int index) const
{
    return FItems ? FItems->GetPlayItem(index) : nullptr;
}

// Only marks the entry: no playback starts or stops and no event is fired.
void TMdrSimplePlaylistManager::SetPlayingItem(TMdrSimplePlaylistItem *entry)
{
    FPlayingItem = FItems->IndexOf(entry) >= 0 ? entry : nullptr;
}

void TMdrSimplePlaylistManager::SetPlayingIndex(int index)
{
    // An index out of range leaves the playing entry as it was, whereas SetPlayingItem clears it
    // for an unknown entry. With 4 entries, index 4 changes nothing.
    if (index >= 0 && index < EntryCount())
        FPlayingItem = GetPlayItem(index);
}

int TMdrSimplePlaylistManager::GetPlayingIndex() const
{
    return FPlayingItem ? FItems->IndexOf(FPlayingItem) : -1;
}

TMdrSimplePlaylistItem *TMdrSimplePlaylistManager::AddKeyword(const QString &keyword)
{
    if (keyword.isEmpty())
        return nullptr;
    TMdrSimplePlaylistItem *entry = FItems->AddNew();
    entry->ItemType = spitOnlineFile;
    // The keyword stands in as the title, and artist and album stay empty, until something better
    // is known.
    entry->Title = keyword;
    entry->SetKeyword(keyword);
    entry->Artist.clear();
    entry->Album.clear();
    entry->SetState(pisSearchCacheDoing);
    AddToSearchQueue(-1, entry);
    return entry;
}

TMdrSimplePlaylistItem *TMdrSimplePlaylistManager::NewEntryAt(int position, int playCompleteMode)
{
    const int count = FItems->Count();
    // A given position wins over the mode. With 5 entries, position 5 or more appends, and 0 to 4
    // inserts before the entry standing there.
    if (position >= 0)
        return position >= count ? FItems->AddNew() : FItems->InsertNew(position);
    const int playing = GetPlayingIndex();
    // Example with the playing entry at index 2 of 5: mode 0 inserts at 3, mode 1 appends, and
    // mode 2 inserts at 2, which moves the playing entry to 3. With nothing playing, mode 0
    // inserts at 0 and the other two append.
    switch (playCompleteMode) {
    case 1: {
        TMdrSimplePlaylistItem *entry = FItems->AddNew();
        entry->SetAddTime(QDateTime::currentDateTime());
        return entry;
    }
    case 2: return playing >= 0 ? FItems->InsertNew(playing) : FItems->AddNew();
    default: return FItems->InsertNew(playing >= 0 ? playing + 1 : 0);
    }
}

void TMdrSimplePlaylistManager::ClearItems(bool all)
{
    // Cleared before the loop, so RemoveEntry does not stop play for each entry it removes; the
    // owner gets a single notice with no entry instead.
    FPlayingItem = nullptr;
    FirePlayingChanged(nullptr, false);
    bool kept = false;
    // Runs from the end so that a removal does not shift the indexes still to visit. An owner
    // event may remove further entries, which is why an index can come back empty and is skipped.
    for (int i = EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (!entry)
            continue;
        if (all || !IsFileMissing(entry))
            RemoveEntry(entry);
        else
            kept = true;
    }
    // Only when nothing was kept may the container and the search queue be emptied outright. One
    // kept entry, such as an online entry still without a file, may be waiting in that queue.
    if (!kept) {
        FItems->Clear();
        FSearchQueue.clear();
    }
    if (all)
        ClearCaches();
}

bool TMdrSimplePlaylistManager::RemoveDuplicates()
{
    const auto duplicate = [](const TMdrSimplePlaylistItem *kept, const TMdrSimplePlaylistItem *other) {
        // Two keywords decide alone, and file names are not looked at then. When either keyword is
        // missing the file names decide, and an empty name matches nothing, so two entries without
        // a file are not taken for duplicates.
        if (!kept->Keyword().isEmpty() && !other->Keyword().isEmpty())
            return SameKeyword(kept->Keyword(), other->Keyword());
        return !kept->FileName.isEmpty() && SameFileName(kept->FileName, other->FileName);
    };
    bool removed = false;
    for (int i = 0; i < EntryCount(); ++i) {
        // Going backwards keeps the smaller indexes in place when an entry goes, and j stays above
        // i, so the earliest of a group survives. For keywords a, b, A the third entry is removed.
        for (int j = EntryCount() - 1; j > i; --j) {
            // Looked up anew each time: a removal runs the owner's events.
            const TMdrSimplePlaylistItem *kept = GetPlayItem(i);
            TMdrSimplePlaylistItem *other = GetPlayItem(j);
            if (kept && other && duplicate(kept, other) && RemoveEntry(other, TMdrEntryRemoval::KeepFiles))
                removed = true;
        }
    }
    return removed;
}

int TMdrSimplePlaylistManager::IndexOfFileName(const QString &fileName) const
{
    for (int i = 0; i < EntryCount(); ++i)
        if (SameFileName(GetPlayItem(i)->FileName, fileName))
            return i;
    return -1;
}

int TMdrSimplePlaylistManager::IndexOfKeyword(const QString &text) const
{
    for (int i = 0; i < EntryCount(); ++i) {
        const TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        // The keyword comes first and the title is used only without one, so an entry whose title
        // matches but whose keyword differs is not found.
        if (SameKeyword(entry->Keyword().isEmpty() ? entry->Title : entry->Keyword(), text))
            return i;
    }
    return -1;
}

bool TMdrSimplePlaylistManager::IsUnderWay(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry || entry->ItemType != spitOnlineFile)
        return false;
    // The last condition covers the gap between a finished search and its download: the entry has
    // results but sits in no queue. Once those downloads have been tried it no longer counts.
    return entry->CacheDoing || entry->DownloadCacheItem || contains(FSearchQueue, entry)
           || contains(FDownloadingItems, entry) || (entry->HasSongLinks() && !entry->CacheDownloadsTried);
}

int TMdrSimplePlaylistManager::IndexOfKeywordUnderWay(const QString &keyword) const
{
    for (int i = 0; i < EntryCount(); ++i) {
        const TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        // Titles are not consulted here, unlike in IndexOfKeyword. The cheaper comparison of
        // keywords comes before the walk through the queues.
        if (SameKeyword(entry->Keyword(), keyword) && IsUnderWay(entry))
            return i;
    }
    return -1;
}

bool TMdrSimplePlaylistManager::IsFileMissing(const TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return false;
    const QFileInfo file(entry->FileName);
    // A folder or an empty file counts as missing too, and so does a web address, since it names
    // no file on disk. ClearItems(false) keeps such entries.
    return entry->FileName.isEmpty() || !file.isFile() || file.size() == 0;
}

QString TMdrSimplePlaylistManager::FormatTime(qint64 position)
{
    return TUltraSysUtils::DurationToText(false, 0, 0, position);
}

QByteArray TMdrSimplePlaylistManager::LinksKey(const QString &keyword)
{
    // With a plain conversion, characters the code page lacks could all turn into the same
    // substitute, and two different keywords would share one key and one set of results.
    return platform::toAnsiWithReferences(keyword);
}

bool TMdrSimplePlaylistManager::SameKeyword(const QString &a, const QString &b)
{
    // Compares the same bytes the store uses as keys, so two keywords are equal here just when
    // their stored results would be shared.
    return TTextEngine::CompareKeys(LinksKey(a), LinksKey(b)) == 0;
}

bool TMdrSimplePlaylistManager::SameFileName(const QString &a, const QString &b)
{
    const QLatin1StringView scheme("://");
    // One address is enough to choose the text comparison, since the file system's path rules do
    // not apply to addresses.
    if (a.contains(scheme) || b.contains(scheme))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return platform::samePath(a, b);
}

bool TMdrSimplePlaylistManager::RemoveEntry(TMdrSimplePlaylistItem *entry, TMdrEntryRemoval removal)
{
    if (FItems->IndexOf(entry) < 0)
        return false;
    // The owner's events below may remove entries: the entry is found again
    // by its Uid, never trusted by its address.
    const quint64 uid = entry->Uid();
    // Play stops before anything is released, because it may be reading from the download slot or
    // file that goes next.
    if (entry == FPlayingItem && FPlaying)
        StopPlaying();
    // An entry that an owner event removed meanwhile counts as removed, so the answer is true.
    if ((entry = FindItemByUid(uid)) == nullptr)
        return true;
    // BeforeRemove also deletes cache files and, with DeleteFully, stored results. Otherwise only
    // the search and the slot are let go, which keeps files a duplicate may share.
    if (removal == TMdrEntryRemoval::BeforeRemove)
        BeforeRemove(entry);
    else if (!IsExiting())
        LetGo(entry);
    if ((entry = FindItemByUid(uid)) != nullptr)
        FItems->Delete(FItems->IndexOf(entry));
    return true;
}

void TMdrSimplePlaylistManager::BeforeRemove(TMdrSimplePlaylistItem *entry)
{
    if (!entry || IsExiting())
        return;
    // The pointer is kept in a local because ReleaseCacheOf clears the entry's own. The slot is
    // released first, so the files are deleted when the download no longer holds them.
    if (TUltraDownloadCacheItem *item = entry->DownloadCacheItem) {
        ReleaseCacheOf(entry);
        item->DeleteCacheFiles();
        if (!entry->FileName.isEmpty())
            TUltraMultiDownloadMan::DeleteTempFiles(entry->FileName);
    }
    LetGo(entry);
    if (entry->DeleteFully) {
        // Uid and keyword are copied before the event, since the owner may remove the entry while
        // handling it. The stored results are deleted only if the entry is still there.
        const quint64 uid = entry->Uid();
        const QString keyword = entry->Keyword();
        if (!keyword.isEmpty() && OnDeleteDownloadedSongs)
            OnDeleteDownloadedSongs(this, keyword);
        if ((entry = FindItemByUid(uid)) != nullptr)
            DeleteSongLinksFromEngines(entry);
    }
}

// Clears each plain pointer this class keeps to an entry. A new member that stores entry pointers
// must be cleared here as well, or it would dangle after a removal. Members that hold a Uid need
// no such step.
void TMdrSimplePlaylistManager::ForgetItem(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    removeFrom(FSearchQueue, entry);
    removeFrom(FSearchingItems, entry);
    removeFrom(FDownloadingItems, entry);
    if (FPlayingItem == entry)
        FPlayingItem = nullptr;
    if (FNextCacheItem == entry)
        FNextCacheItem = nullptr;
}

void TMdrSimplePlaylistManager::ListChanged()
{
    if (!FListQuiet)
        Fire(OnListChanged);
}

void TMdrSimplePlaylistManager::LetGo(TMdrSimplePlaylistItem *entry)
{
    // Does not take the entry out of the search queue; ForgetItem does that when the entry leaves
    // the container.
    entry->CacheDoing = false;
    StopSearchOf(entry);
    if (entry->DownloadCacheItem)
        ReleaseCacheOf(entry);
}

void TMdrSimplePlaylistManager::StopSearchOf(TMdrSimplePlaylistItem *entry)
{
    removeFrom(FSearchingItems, entry);
    entry->StopSearch();
}

void TMdrSimplePlaylistManager::ReleaseCacheOf(TMdrSimplePlaylistItem *entry)
{
    removeFrom(FDownloadingItems, entry);
    // The slot is found by its cache item, so it is released before the entry's pointer is
    // cleared. Without a cache item only the downloading list changes.
    if (entry->DownloadCacheItem)
        ReleaseSlotOf(entry->DownloadCacheItem);
    entry->DownloadCacheItem = nullptr;
}

void TMdrSimplePlaylistManager::RemoveTriedEntry(TMdrSimplePlaylistItem *entry)
{
    // The playing entry stays, whatever its type. RemoveTriedEntries has no such exception: it
    // removes a playing online entry too, and RemoveEntry stops it first.
    if (TryPlayAutoDeleted && entry && entry->ItemType == spitOnlineFile && entry != FPlayingItem)
        RemoveEntry(entry);
}

void TMdrSimplePlaylistManager::RemoveTriedEntries()
{
    if (!TryPlayAutoDeleted)
        return;
    for (int i = EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry && entry->ItemType == spitOnlineFile)
            RemoveEntry(entry);
    }
}

// ---------------------------------------------------------------- lyrics

void TMdrSimplePlaylistManager::LoadLyricSettings(const TMdrMediaSettings &Settings)
{
    FLyricGetSettings->DefaultLyricAutoSelect = Settings.LyricSetting->DefaultLyricAutoSelect;
    FLyricGetSettings->LyricAutoSearch = Settings.LyricSetting->LyricAutoSearch;
    QString folder = platform::fromStoredPath(Settings.DownloadSetting->GetDownloadTargetFolder());
    // The slash is added only when missing, so "Music" and "Music/" both lead to "Music/Lyrics/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    LyricDownloadFolder = folder + QLatin1String("Lyrics/");
}

bool TMdrSimplePlaylistManager::SearchPlayingLyric()
{
    if (!FPlaying || !FPlayingItem)
        return false;
    FPlayingItem->DeleteLyricFile();
    return FPlayingItem->SearchLyric(true);
}

bool TMdrSimplePlaylistManager::SetPlayingLyricFile(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile() || !FPlaying || !FPlayingItem)
        return false;
    TMdrSimplePlaylistItem *entry = FPlayingItem;
    // When the chosen file is already the entry's lyric, only the names are forgotten.
    // DeleteLyricFile would remove the very file that is to be used.
    if (entry->LyricFileName == FileName) {
        entry->LyricFileName.clear();
        entry->PlayingLyricGetter()->SetLyricFileName(QString());
    } else {
        entry->DeleteLyricFile();
    }
    TLyricQuickGetter *getter = entry->PlayingLyricGetter();
    // The lyric goes with the music file the entry's lyric search would use:
    // an online entry's file name may still be an address.
    if (entry->PrepareLyricGetter(getter).isEmpty())
        return false;
    const QString target = getter->LyricFileName();
    if (target.isEmpty())
        return false;
    if (target == FileName) {
        entry->LyricFileName = target;
        return true;
    }
    QFile source(FileName);
    // The target is replaced in one step, so a failed write leaves no half-written lyric. The
    // entry's name is set only after the copy has succeeded.
    if (!source.open(QIODevice::ReadOnly) || !platform::writeFileAtomically(target, source.readAll())) {
        spdlog::warn("Cannot copy lyric file {} to {}", utf8(FileName), utf8(target));
        return false;
    }
    entry->LyricFileName = target;
    entry->SearchLyric(false);
    // False does not mean that the copy failed: the search just started shows the lyric, so the
    // caller need not. True is kept for the case where the file was taken as it is.
    return false;
}

void TMdrSimplePlaylistManager::LyricDownloadDone(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    const QString name = entry->PlayingLyricGetter()->LyricFileName();
    // The name is taken over only when the file really is a lyric, but OnLyricDownloadDone fires
    // either way. DownloadLyricDone fires it only for a lyric file.
    if (TLyricQuickGetter::IsLyricFile(name)) {
        entry->LyricFileName = name;
        if (entry == FPlayingItem)
            FireDisplayPlayingLyric(entry, false);
    }
    // The owner's events may have removed the entry.
    if ((entry = FindItemByUid(uid)) != nullptr)
        FireItemEvent(OnLyricDownloadDone, entry);
}

void TMdrSimplePlaylistManager::DownloadLyricDone(TMdrSimplePlaylistItem *entry)
{
    const QString name = entry->DownloadLyricGetter()->LyricFileName();
    if (!TLyricQuickGetter::IsLyricFile(name))
        return;
    entry->LyricFileName = name;
    FireItemEvent(OnLyricDownloadDone, entry);
}

QString TMdrSimplePlaylistManager::GetRealTargetFileName(const TMdrSimplePlaylistItem *entry)
{
    if (!entry || !OnGetRealTargetFileName)
        return QString();
    // The song data lives on the stack and is gone after the event, so the owner must not keep the
    // pointer.
    TMdrDownloadedSongData song;
    FillSongData(entry, song);
    return OnGetRealTargetFileName(this, &song);
}

void TMdrSimplePlaylistManager::FillSongData(const TMdrSimplePlaylistItem *entry, TMdrDownloadedSongData &song) const
{
    song.FileName = entry->FileName;
    song.Title = entry->Title;
    song.Artist = entry->Artist;
    song.Album = entry->Album;
    song.SubTargetFolder = entry->SubTargetFolder;
    // The results lie in the shared scratch group and hold only until the next lookup, so what is
    // needed is copied into song here.
    if (const TMdrSongSearchSongLinksGroupItem *links = FindSongLinks(entry)) {
        // An index outside the results falls back to the first one: with 5 results, both -1 and 7
        // give 0.
        const int index = entry->SongLinkIndex < 0 || entry->SongLinkIndex >= links->Count() ? 0 : entry->SongLinkIndex;
        if (const TMdrSongSearchSongLinksGroupItem *result = links->GetItem(index)) {
            const TMdrOnlineSongMultiUrlItem *urls = result->LinkItem()->SongUrls();
            for (int i = 0; i < urls->Count(); ++i)
                song.Urls << urls->GetItem(i)->Url;
        }
        // The keyword comes from the first result, even when the links come from another one.
        // Without results, or with an empty text there, the title takes its place.
        if (const TMdrSongSearchSongLinksGroupItem *first = links->GetItem(0))
            song.Keyword = first->LinkItem()->SearchKeyText;
    }
    if (song.Keyword.isEmpty())
        song.Keyword = entry->Title;
}

// ---------------------------------------------------------------- files

void TMdrSimplePlaylistManager::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    // The store is opened before the entries are read, because RebuildSearchQueue below needs to
    // know which online entries already have results.
    if (!stream.FileName().isEmpty())
        OpenSongLinks(stream.FileName());
    qint32 playingIndex = -1;
    // The index is read only for the known version. Otherwise it stays -1 and no entry is marked
    // as playing.
    if (version == RecordVersion)
        playingIndex = stream.ReadInteger();
    {
        // The old value returns at the end of this block, even on an exception, so only the
        // reading of the entries goes unannounced.
        const QScopedValueRollback quiet(FListQuiet, true);
        FItems->LoadFromStream(stream);
    }
    TUltraItemObject::LoadFromStream(stream);
    // The index names an entry of the list just read.
    FPlayingItem = GetPlayItem(playingIndex);
    RebuildSearchQueue();
    FLoadFailed = stream.Failed();
    if (FLoadFailed)
        spdlog::warn("Cannot read playlist file:{}, it is kept as it is", utf8(stream.FileName()));
}

void TMdrSimplePlaylistManager::SaveToStream(TUltraStream &stream) const
{
    // Version, playing index, entries, base class data: LoadFromStream reads in this same order,
    // so a change here needs the same change there and a new RecordVersion.
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(GetPlayingIndex());
    FItems->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

bool TMdrSimplePlaylistManager::PlaylistBytes(QByteArray &bytes) const
{
    bytes.clear();
    if (FLoadFailed)
        return false;
    TUltraStream stream;
    if (!stream.OpenWriteBuffer(&bytes))
        return false;
    SaveToStream(stream);
    return stream.Close();
}

bool TMdrSimplePlaylistManager::SaveToFile(const QString &fileName) const
{
    // After a partial load the list in memory may lack entries that the file still has, and
    // writing it would lose them for good.
    if (FLoadFailed) {
        spdlog::warn("Playlist not saved over {}: it was not read whole", utf8(fileName));
        return false;
    }
    return TUltraItemObject::SaveToFile(fileName);
}

QString TMdrSimplePlaylistManager::PlaylistFileName()
{
    InitAppPaths();
    return AppPath + QLatin1String("Playlist.dat");
}

QString TMdrSimplePlaylistManager::SettingsFileName()
{
    InitAppPaths();
    return AppPath + AppIniName;
}

bool TMdrSimplePlaylistManager::LoadPlaylist(const QString &datFile, const QString &iniFile)
{
    // Loading replaces the entries, so the old pointer is dropped before they go.
    FPlayingItem = nullptr;
    const bool loaded = LoadFromFile(datFile);
    TUltraRegIniFile ini;
    ini.SetPath(iniFile);
    // A missing value reads as -1, which also replaces the index that came with the list file.
    const int index = ini.ReadIntegerFrom(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), -1);
    FPlayingItem = GetPlayItem(index);
    return loaded && !FLoadFailed;
}

bool TMdrSimplePlaylistManager::SavePlaylist(const QString &datFile, const QString &iniFile)
{
    // The index is written only after the list was saved, so the settings file does not point into
    // a list that was not stored.
    return SaveToFile(datFile) && SavePlayingIndex(iniFile);
}

bool TMdrSimplePlaylistManager::SavePlayingIndex(const QString &iniFile)
{
    TUltraRegIniFile ini;
    ini.SetPath(iniFile);
    return ini.WriteIntegerTo(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), GetPlayingIndex());
}
