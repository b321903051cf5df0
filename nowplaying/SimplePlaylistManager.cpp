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

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The results text of group with as many whole results from the front as fit
// in limit bytes; empty when not even the group alone fits.
QByteArray fittingLinksText(const TMdrSongSearchSongLinksGroupItem &group, int limit)
{
    const auto textWith = [&group](int results) {
        TMdrSongSearchSongLinksGroupItem part;
        part.Assign(group);
        while (part.Count() > results)
            part.Delete(part.Count() - 1);
        return part.DataAsString();
    };
    QByteArray best;
    int low = 0;
    int high = group.Count();
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        QByteArray text = textWith(middle);
        if (text.size() <= limit) {
            best = std::move(text);
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

} // namespace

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
    FPlaylistForm.reset();
    // The entries go while the engine is whole.
    FListQuiet = true;
    delete FItems;
    FItems = nullptr;
    FDownSlots.reset();
    if (FSongLinks->IsOpen())
        FSongLinks->Close();
}

// ---------------------------------------------------------------- wiring

void TMdrSimplePlaylistManager::ConnectPlayCore()
{
    FPlayCore->OnSongSeekChange = [this](QObject *) { SongPositionChanged(); };
    FPlayCore->OnSongPlayComplete = [this](QObject *) {
        Fire(OnPlayDone);
        PostMessage(TMdrPlaylistMessage::PlayNext);
    };
    FPlayCore->OnAfterSongPlay = [this](QObject *) { SongPlayStarted(); };
    FPlayCore->OnPlayFailed = [this](QObject *) { PostMessage(TMdrPlaylistMessage::PlayNext); };
    FPlayCore->OnPlayStop = [this](QObject *) { Fire(OnPlayStop); };
}

void TMdrSimplePlaylistManager::InstallMessageHandlers()
{
    for (int i = 0; i < MdrPlaylistMessageCount; ++i)
        FMessages[size_t(i)] = platform::registerMessage(MdrPlaylistMessageNames[size_t(i)]);

    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::PlayNext), [this](const platform::Message &) {
        PlayNext();
        return qintptr(0);
    });
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::PlaySong), [this](const platform::Message &m) {
        PlayIndex(int(m.wParam));
        return qintptr(0);
    });
    const std::pair<TMdrPlaylistMessage, TMdrSimplePlaylistItemEvent TMdrSimplePlaylistManager::*> lyricEvents[] = {
        {TMdrPlaylistMessage::LyricDownloadFailed, &TMdrSimplePlaylistManager::OnLyricDownloadFailed},
        {TMdrPlaylistMessage::LyricExist, &TMdrSimplePlaylistManager::OnLyricExist},
        {TMdrPlaylistMessage::LyricFind, &TMdrSimplePlaylistManager::OnLyricNotifyStartDownload},
        {TMdrPlaylistMessage::LyricNotFound, &TMdrSimplePlaylistManager::OnLyricNotFound},
        {TMdrPlaylistMessage::StartSearchLyric, &TMdrSimplePlaylistManager::OnStartSearchLyric},
    };
    for (const auto &[message, event] : lyricEvents)
        SetItemNoticeHandler(message, [this, event](TMdrSimplePlaylistItem *entry, const platform::Message &) {
            FireItemEvent(this->*event, entry);
        });
    SetItemNoticeHandler(TMdrPlaylistMessage::LyricDownloadDone,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { LyricDownloadDone(entry); });

    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::RecacheAll), [this](const platform::Message &) {
        RecacheAll();
        return qintptr(0);
    });
    SetItemNoticeHandler(TMdrPlaylistMessage::SearchSongItem,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { SearchSongItem(entry); });
    // A search's end names its entry and its number; the entry may be gone.
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::SearchClientDone), [this](const platform::Message &m) {
        SearchClientDone(quint64(m.wParam), quint64(m.lParam));
        return qintptr(0);
    });
    SetItemNoticeHandler(TMdrPlaylistMessage::NotifyItemValidSong,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &m) {
                             NotifyItemValidSong(entry, quint64(m.lParam));
                         });
    SetItemNoticeHandler(TMdrPlaylistMessage::CacheItemSearchFailed,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &m) {
                             CacheItemSearchFailed(entry, quint64(m.lParam));
                         });

    SetItemNoticeHandler(TMdrPlaylistMessage::DownloadPlayItem,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { StartCacheDownload(entry); });
    SetItemNoticeHandler(TMdrPlaylistMessage::CallNextLink,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { CallNextLink(entry); });
    SetItemNoticeHandler(TMdrPlaylistMessage::ReDownloadPlayItem,
                         [this](TMdrSimplePlaylistItem *entry, const platform::Message &) { ReDownloadPlayItem(entry); });
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::CachesReDownloadAll), [this](const platform::Message &) {
        CachesReDownloadAll();
        return qintptr(0);
    });
    // A slot's notices name the slot, whose cache item stays.
    FPlaylistForm->setHandler(MessageValue(TMdrPlaylistMessage::CacheItemDownloadDone),
                              [this](const platform::Message &m) {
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
    if (!handler) {
        FPlaylistForm->removeHandler(MessageValue(message));
        return;
    }
    FPlaylistForm->setHandler(MessageValue(message),
                              [this, handler = std::move(handler)](const platform::Message &m) -> qintptr {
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
    return entry && PostMessage(message, qintptr(entry->Uid()), lParam);
}

bool TMdrSimplePlaylistManager::SendItemNotice(TMdrPlaylistMessage message, const TMdrSimplePlaylistItem *entry,
                                               qintptr lParam)
{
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

void TMdrSimplePlaylistManager::FireItemEvent(const TMdrSimplePlaylistItemEvent &event,
                                              TMdrSimplePlaylistItem *entry)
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

void TMdrSimplePlaylistManager::SetPlayingItem(TMdrSimplePlaylistItem *entry)
{
    FPlayingItem = FItems->IndexOf(entry) >= 0 ? entry : nullptr;
}

void TMdrSimplePlaylistManager::SetPlayingIndex(int index)
{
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
    if (position >= 0)
        return position >= count ? FItems->AddNew() : FItems->InsertNew(position);
    const int playing = GetPlayingIndex();
    switch (playCompleteMode) {
    case 1: {
        TMdrSimplePlaylistItem *entry = FItems->AddNew();
        entry->SetAddTime(QDateTime::currentDateTime());
        return entry;
    }
    case 2:
        return playing >= 0 ? FItems->InsertNew(playing) : FItems->AddNew();
    default:
        return FItems->InsertNew(playing >= 0 ? playing + 1 : 0);
    }
}

void TMdrSimplePlaylistManager::ClearItems(bool all)
{
    FPlayingItem = nullptr;
    FirePlayingChanged(nullptr, false);
    bool kept = false;
    for (int i = EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (!entry)
            continue;
        if (all || !IsFileMissing(entry))
            RemoveEntry(entry);
        else
            kept = true;
    }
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
        if (!kept->Keyword().isEmpty() && !other->Keyword().isEmpty())
            return SameKeyword(kept->Keyword(), other->Keyword());
        return !kept->FileName.isEmpty() && SameFileName(kept->FileName, other->FileName);
    };
    bool removed = false;
    for (int i = 0; i < EntryCount(); ++i) {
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
        if (SameKeyword(entry->Keyword().isEmpty() ? entry->Title : entry->Keyword(), text))
            return i;
    }
    return -1;
}

bool TMdrSimplePlaylistManager::IsUnderWay(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry || entry->ItemType != spitOnlineFile)
        return false;
    return entry->CacheDoing || entry->DownloadCacheItem || contains(FSearchQueue, entry)
           || contains(FDownloadingItems, entry) || (entry->HasSongLinks() && !entry->CacheDownloadsTried);
}

int TMdrSimplePlaylistManager::IndexOfKeywordUnderWay(const QString &keyword) const
{
    for (int i = 0; i < EntryCount(); ++i) {
        const TMdrSimplePlaylistItem *entry = GetPlayItem(i);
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
    return entry->FileName.isEmpty() || !file.isFile() || file.size() == 0;
}

QString TMdrSimplePlaylistManager::FormatTime(qint64 position)
{
    return TUltraSysUtils::DurationToText(false, 0, 0, position);
}

QByteArray TMdrSimplePlaylistManager::LinksKey(const QString &keyword)
{
    return platform::toAnsiWithReferences(keyword);
}

bool TMdrSimplePlaylistManager::SameKeyword(const QString &a, const QString &b)
{
    return TTextEngine::CompareKeys(LinksKey(a), LinksKey(b)) == 0;
}

bool TMdrSimplePlaylistManager::SameFileName(const QString &a, const QString &b)
{
    const QLatin1StringView scheme("://");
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
    if (entry == FPlayingItem && FPlaying)
        StopPlaying();
    if ((entry = FindItemByUid(uid)) == nullptr)
        return true;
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
    if (TUltraDownloadCacheItem *item = entry->DownloadCacheItem) {
        ReleaseCacheOf(entry);
        item->DeleteCacheFiles();
        if (!entry->FileName.isEmpty())
            TUltraMultiDownloadMan::DeleteTempFiles(entry->FileName);
    }
    LetGo(entry);
    if (entry->DeleteFully) {
        const quint64 uid = entry->Uid();
        const QString keyword = entry->Keyword();
        if (!keyword.isEmpty() && OnDeleteDownloadedSongs)
            OnDeleteDownloadedSongs(this, keyword);
        if ((entry = FindItemByUid(uid)) != nullptr)
            DeleteSongLinksFromEngines(entry);
    }
}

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
    if (entry->DownloadCacheItem)
        ReleaseSlotOf(entry->DownloadCacheItem);
    entry->DownloadCacheItem = nullptr;
}

void TMdrSimplePlaylistManager::RemoveTriedEntry(TMdrSimplePlaylistItem *entry)
{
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

// ---------------------------------------------------------------- playback

bool TMdrSimplePlaylistManager::IsPlayableLocal(int index) const
{
    const TMdrSimplePlaylistItem *entry = GetPlayItem(index);
    return entry && entry->ItemType == spitLocalFile && QFileInfo(entry->FileName).isFile();
}

int TMdrSimplePlaylistManager::FindLocalForward(int start) const
{
    const int count = EntryCount();
    for (int i = std::max(start, 0); i < count; ++i)
        if (IsPlayableLocal(i))
            return i;
    if (PlayMode == ppmSingleRepeat || PlayMode == ppmAllRepeat || PlayMode == ppmShuffle)
        for (int i = 0; i < std::min(start, count); ++i)
            if (IsPlayableLocal(i))
                return i;
    return -1;
}

int TMdrSimplePlaylistManager::FindLocalBackward(int start) const
{
    const int count = EntryCount();
    for (int i = std::min(start, count - 1); i >= 0; --i)
        if (IsPlayableLocal(i))
            return i;
    if (PlayMode == ppmSingleRepeat || PlayMode == ppmAllRepeat || PlayMode == ppmShuffle)
        for (int i = count - 1; i > start; --i)
            if (IsPlayableLocal(i))
                return i;
    return start;
}

int TMdrSimplePlaylistManager::SkipForward(int index) const
{
    return OnlinePlayAllowed ? index : FindLocalForward(index);
}

int TMdrSimplePlaylistManager::SkipBackward(int index) const
{
    return OnlinePlayAllowed ? index : FindLocalBackward(index);
}

void TMdrSimplePlaylistManager::PlayIndex(int index)
{
    FPlayBreakChecker->Stop();
    if (FPlaying) {
        if (FPaused)
            Resume();
        StopPlaying();
    }
    const quint64 previous = FPlayingItem ? FPlayingItem->Uid() : 0;
    if (index >= 0 && index < EntryCount())
        FPlayingItem = GetPlayItem(index);
    else if (!FPlayingItem)
        FPlayingItem = GetPlayItem(0);
    if (FPlayingItem)
        StartPlay();
    else
        FirePlayingChanged(nullptr, false);
    RemoveTriedEntry(FindItemByUid(previous));
}

void TMdrSimplePlaylistManager::PlayNext()
{
    if (FPlaying) {
        if (FPaused)
            Resume();
        StopPlaying();
    }
    int i = GetPlayingIndex();
    TMdrSimplePlaylistItem *playing = FPlayingItem;
    const quint64 previous = playing ? playing->Uid() : 0;
    const int count = EntryCount();
    bool found = false;
    switch (PlayMode) {
    case ppmSingleOnce:
        break;
    case ppmSingleRepeat:
        if (playing) {
            found = true;
            if (playing->ItemType == spitOnlineFile && !OnlinePlayAllowed) {
                i = FindLocalForward(i);
                if (AddToSearchQueue(-1, playing))
                    RequestSearchAndDownload();
            }
        }
        break;
    case ppmAllOnce:
    case ppmAllRepeat:
        if (playing) {
            i = SkipForward(i + 1);
            if (PlayMode == ppmAllRepeat) {
                if (i >= count || i < 0)
                    i = SkipForward(0);
                found = i >= 0;
            } else {
                found = i >= 0 && i < count;
            }
        } else if (count > 0) {
            i = SkipForward(0);
            found = i >= 0;
        }
        break;
    case ppmShuffle:
        i = SkipForward(RandomIndex(count));
        found = i >= 0;
        break;
    }
    SetPlayingIndex(i);
    if (!found) {
        Fire(OnPlayDone);
        FPlayingItem = nullptr;
        Fire(OnPlayStop);
        Fire(OnRefreshView);
    } else if (FPlayingItem) {
        FirePlayingChanged(FPlayingItem, true);
        Play(-1);
    } else {
        FirePlayingChanged(nullptr, false);
    }
    RemoveTriedEntry(FindItemByUid(previous));
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::PlayPrevious()
{
    if (FPlaying)
        StopPlaying();
    int i = GetPlayingIndex();
    const quint64 previous = FPlayingItem ? FPlayingItem->Uid() : 0;
    const int count = EntryCount();
    bool found = false;
    if (FPlayingItem) {
        i = SkipBackward(i - 1);
        if (i >= 0) {
            found = true;
        } else if (count == 0) {
            i = SkipBackward(-1);
        } else {
            i = SkipBackward(count - 1);
            found = true;
        }
    } else if (count > 0) {
        i = SkipBackward(count - 1);
    }
    if (PlayMode == ppmShuffle) {
        i = SkipBackward(RandomIndex(count));
        found = true;
    }
    if (found) {
        SetPlayingIndex(i);
        if (FPlayingItem) {
            FirePlayingChanged(FPlayingItem, true);
            Play(-1);
        } else {
            FirePlayingChanged(nullptr, false);
        }
    } else {
        Fire(OnPlayDone);
    }
    RemoveTriedEntry(FindItemByUid(previous));
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::StartPlay()
{
    // Events fired here may call back into the engine.
    if (FStartingPlay)
        return;
    FStartingPlay = true;
    const auto guard = qScopeGuard([this] { FStartingPlay = false; });

    FPlaying = true;
    FPaused = false;
    FirePlayingChanged(FPlayingItem, true);
    TMdrSimplePlaylistItem *const entry = FPlayingItem;
    if (!entry)
        return;
    // The owner's events may remove the entry; removal clears FPlayingItem.
    const quint64 uid = entry->Uid();
    const auto alive = [this, uid] { return FPlayingItem && FPlayingItem->Uid() == uid; };

    if (entry->ItemType == spitLocalFile) {
        if (QFileInfo(entry->FileName).isFile()) {
            CheckAsfFileName(entry);
        } else {
            entry->ItemType = spitOnlineFile;
            AddToSearchQueue(-1, entry);
        }
        if (TUltraSysUtils::IsFileReadable(entry->FileName)) {
            FPlayCore->Close();
            if (!alive())
                return;
            // A file that does not open is started all the same: the play
            // core reports it started and the watchdog moves on.
            FPlayCore->SetFileName(entry->FileName);
            FPlayCore->Open();
            FPlayCore->Play();
            entry->SetState(pisPlaying);
        } else {
            entry->SetState(pisFileNotFound);
        }
        return;
    }

    if (entry->SongLinkCount() > 0) {
        if (!CacheSongPlayAllowed) {
            FireItemEvent(OnNotifyCacheSongPlayUnAllow, entry);
            PostMessage(TMdrPlaylistMessage::PlayNext);
            RequestSearchAndDownload();
        } else {
            FPlayCore->Close();
            if (!alive())
                return;
            QString name = entry->FileName;
            if (name.isEmpty()) {
                const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
                const TMdrSongSearchSongLinksGroupItem *result = links ? links->GetItem(entry->SongLinkIndex) : nullptr;
                if (const TMdrOnlineSongMultiUrlItem *url = result ? result->LinkItem()->SongUrls()->GetItem(0) : nullptr)
                    name = url->Url;
            }
            if (!name.isEmpty()) {
                FPlayCore->SetFileName(name);
                FPlayCore->Open();
                FPlayCore->Play();
                entry->SetState(pisDownloadCacheDoing);
            }
        }
    } else if (OnlinePlayAllowed) {
        StartSearchFor(entry);
        if (alive())
            entry->SetState(pisSearchCacheDoing);
    } else if (EntryCount() > 0 && (!FSearchingItems.empty() || FindLocalForward(0) >= 0)) {
        FireItemEvent(OnNotifyCacheSongPlayUnAllow, entry);
        PostMessage(TMdrPlaylistMessage::PlayNext);
    } else {
        AddToSearchQueue(-1, entry);
        RequestSearchAndDownload();
    }
    if (!alive())
        return;
    if (entry->DownloadCacheItem)
        entry->SetState(pisDownloadCacheDoing);
    else if (entry->CacheDoing)
        entry->SetState(pisSearchCacheDoing);
}

void TMdrSimplePlaylistManager::CheckAsfFileName(TMdrSimplePlaylistItem *entry)
{
    const QFileInfo file(entry->FileName);
    TMdrMediaFileFormat format;
    format.LookupExt(file.suffix());
    TMdrSongType type = mafMP3;
    if (!TMdrFormatsCore::IsAsfFile(entry->FileName, type) || type != mafWMA || format.SongType == mafWMA)
        return;
    TMdrMediaFileFormat wma;
    wma.SetSongType(mafWMA);
    const QString target = platform::joinPath(file.path(), file.completeBaseName() + wma.Ext);
    // Never over another file: a file of that name keeps this one's name.
    if (QFileInfo::exists(target) || !QFile::rename(entry->FileName, target)) {
        spdlog::warn("Cannot rename Windows Media file {} to {}", utf8(entry->FileName), utf8(target));
        return;
    }
    entry->FileName = target;
}

void TMdrSimplePlaylistManager::Pause()
{
    FPlayCore->Pause();
    FPaused = true;
    FPlayBreakChecker->Stop();
}

void TMdrSimplePlaylistManager::Resume()
{
    FPlayCore->Resume();
    FPaused = false;
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::StopPlaying()
{
    FPlayBreakChecker->Stop();
    if (!FPlayingItem)
        return;
    FPlaying = false;
    FPlayCore->Stop();
    // Stop runs the owner's stop event, which may remove the entry.
    if (FPlayingItem && !FPlayingItem->DownloadCacheItem)
        FPlayingItem->SetState(pisReady);
    FPlayCore->Close();
}

void TMdrSimplePlaylistManager::SongPositionChanged()
{
    if (FPlayingItem) {
        const quint32 length = FPlayCore->GetLength();
        if (length != FPlayingItem->SongLength) {
            FPlayingItem->SongLength = length;
            Fire(OnSongChanged);
        }
    }
    Fire(OnStreamMoved);
}

void TMdrSimplePlaylistManager::SongPlayStarted()
{
    if (!FPlayingItem)
        return;
    Fire(OnAfterPlay);
    FirePlayingChanged(FPlayingItem, FPlaying);
    RequestSearchAndDownload();
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::ArmPlayBreakChecker()
{
    FPlayBreakChecker->SetCompareProgressValue(float(PlayBreakLimitMiniSize));
    FPlayBreakChecker->SetCheckInterval(PlayBreakCheckInterval);
    FPlayBreakChecker->OnGetCurrentProgress = [this](TUltraSpeedUpReloader *) { return PlayProgress(); };
    FPlayBreakChecker->OnReload = [this](TUltraSpeedUpReloader *) { PlayBreakReload(); };
    FPlayBreakChecker->Start();
}

float TMdrSimplePlaylistManager::PlayProgress() const
{
    if (!FPlayCore->IsPlaying() || FPlayCore->GetLength() == 0)
        return 0;
    return float(FPlayCore->GetPosition());
}

void TMdrSimplePlaylistManager::PlayBreakReload()
{
    if (FPlaying && !FPaused && !IsFileMissing(FPlayingItem)) {
        FPlayBreakChecker->Stop();
        PostMessage(TMdrPlaylistMessage::PlayNext);
    }
}

void TMdrSimplePlaylistManager::RestartPlayBreakChecker()
{
    FPlayBreakChecker->Stop();
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::Shutdown()
{
    try {
        StopPlaying();
        FPlayCore->Shutdown();
        FPlayCore->SetUserStreamCallbacks({});
        RemoveTriedEntries();
        ClearCaches();
        FDownSlots->StopAll();
        FDownSlots->StopCaches();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- searching

bool TMdrSimplePlaylistManager::AddToSearchQueue(int index, TMdrSimplePlaylistItem *entry)
{
    if (!entry || contains(FSearchQueue, entry))
        return false;
    // Something waits for a search: whatever was found all done before,
    // and still sits in a posted message, is not.
    FAllSearched = false;
    if (index < 0 || size_t(index) >= FSearchQueue.size())
        FSearchQueue.push_back(entry);
    else
        FSearchQueue.insert(FSearchQueue.begin() + index, entry);
    return true;
}

void TMdrSimplePlaylistManager::RemoveFromSearchQueue(TMdrSimplePlaylistItem *entry)
{
    removeFrom(FSearchQueue, entry);
}

void TMdrSimplePlaylistManager::RebuildSearchQueue()
{
    FSearchQueue.clear();
    for (int i = 0; i < EntryCount(); ++i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry->ItemType == spitOnlineFile && entry->SongLinkCount() <= 0)
            FSearchQueue.push_back(entry);
    }
}

void TMdrSimplePlaylistManager::SetMultiSearchClientCount(int value)
{
    if (value == FMultiSearchClientCount && FSearchSlots->ClientCount > 0)
        return;
    FMultiSearchClientCount = value;
    FSearchSlots->ClientCount = value;
}

int TMdrSimplePlaylistManager::StartSearchFor(TMdrSimplePlaylistItem *entry)
{
    // An entry without a keyword is searched by its title.
    if (!entry || entry->KeywordForSearch().isEmpty() || FSearchSlots->AllClientsBusy() != 0)
        return -1;
    FSearchSlots->AcquireClient();
    SendItemNotice(TMdrPlaylistMessage::SearchSongItem, entry);
    return 0;
}

void TMdrSimplePlaylistManager::RecacheAll()
{
    // No search starts while the program closes.
    if (IsExiting() || FSearchSlots->AllClientsBusy() != 0 || (SearchLinkWhenValidDownloadUsed && !DownloadSlotFree()))
        return;
    FAllSearched = true;
    int n = int(FSearchQueue.size());
    while (!FSearchQueue.empty() && n >= 0 && FSearchSlots->AllClientsBusy() == 0) {
        TMdrSimplePlaylistItem *head = FSearchQueue.front();
        --n;
        if (!head->CacheDoing && head->ItemType == spitOnlineFile && head->SongLinkCount() <= 0
            && head->AutoSearchEnabled) {
            // A started search takes the entry out of the queue itself.
            if (StartSearchFor(head) == 0) {
                if (!FSearchingItems.empty())
                    FAllSearched = false;
                continue;
            }
        }
        removeFrom(FSearchQueue, head);
    }
    // Searches an earlier pass started still run: a pass that starts none
    // is not all searched.
    if (!FSearchingItems.empty())
        FAllSearched = false;
    if (!FAllSearched) {
        Fire(OnAfterSearchAll);
        Fire(OnRefreshView);
    } else if (FSearchingItems.empty()) {
        Fire(OnAllCachesDone);
    }
    if (FAllSearched && FAllDownloaded)
        Fire(OnAllDone);
}

void TMdrSimplePlaylistManager::SearchSongItem(TMdrSimplePlaylistItem *entry)
{
    entry->CacheDoing = true;
    entry->SetState(pisSearchCacheDoing);
    entry->SearchFailReason.clear();
    if (entry->Keyword().isEmpty()) {
        QString keyword = entry->Title;
        if (!entry->Artist.isEmpty() && !entry->Title.contains(entry->Artist))
            keyword += QLatin1Char(' ') + entry->Artist;
        entry->SetKeyword(keyword);
    }
    RemoveFromSearchQueue(entry);
    entry->StartSearch();
    if (!contains(FSearchingItems, entry))
        FSearchingItems.push_back(entry);
    Fire(OnSongSearchStart);
}

bool TMdrSimplePlaylistManager::IsCurrentSearch(const TMdrSimplePlaylistItem *entry, quint64 number)
{
    return entry && number != 0 && entry->SearchNumber() == number && entry->CacheDoing;
}

void TMdrSimplePlaylistManager::SearchClientDone(quint64 uid, quint64 number)
{
    if (IsExiting())
        return;
    TMdrSimplePlaylistItem *entry = FindItemByUid(uid);
    if (!IsCurrentSearch(entry, number)) {
        SearchEnded(number);
        return;
    }
    entry->FinishSearch();
    const TMdrSearchClient *client = entry->SearchClient();
    SendItemNotice(client && client->LinksFound() ? TMdrPlaylistMessage::NotifyItemValidSong
                                                  : TMdrPlaylistMessage::CacheItemSearchFailed,
                   entry, qintptr(number));
}

void TMdrSimplePlaylistManager::NotifyItemValidSong(TMdrSimplePlaylistItem *entry, quint64 number)
{
    if (IsExiting())
        return;
    if (IsCurrentSearch(entry, number)) {
        removeFrom(FSearchingItems, entry);
        entry->ResetSongLinkCount();
        const bool taken = entry->TakeSearchResults();
        entry->CacheDoing = false;
        // Found results start the cache download in every download mode:
        // that is how an online entry becomes playable.
        if (taken)
            DownloadPlayItem(entry);
        else
            entry->SetState(pisValidLinksNotFound);
    }
    SearchEnded(number);
}

void TMdrSimplePlaylistManager::CacheItemSearchFailed(TMdrSimplePlaylistItem *entry, quint64 number)
{
    if (IsExiting())
        return;
    if (IsCurrentSearch(entry, number)) {
        removeFrom(FSearchingItems, entry);
        entry->CacheDoing = false;
        // The search is over: the entry says how it ended, until it is
        // searched again.
        const TMdrSearchClient *client = entry->SearchClient();
        entry->SearchFailReason = client ? client->FailReason() : QString();
        entry->SetState(entry->SearchFailReason.isEmpty() ? pisValidLinksNotFound : pisConnectFailed);
        RetrySearch(entry);
        Fire(OnRefreshView);
    }
    SearchEnded(number);
}

void TMdrSimplePlaylistManager::RetrySearch(TMdrSimplePlaylistItem *entry)
{
    if (entry->AutoSearchRetryCount <= 0) {
        entry->AutoSearchEnabled = false;
    } else {
        --entry->AutoSearchRetryCount;
        AddToSearchQueue(-1, entry);
        Fire(OnRefreshView);
    }
    // The events above may have removed it.
    const int index = FItems->IndexOf(entry);
    if (index >= 0)
        FItems->MoveToLast(index);
}

void TMdrSimplePlaylistManager::SearchEnded(quint64 number)
{
    if (number > FSlotsResetAt)
        FSearchSlots->ReleaseClient();
    if (FSearchingItems.empty())
        Fire(OnAllCachesDone);
    RequestSearchAndDownload();
}

bool TMdrSimplePlaylistManager::DownloadSlotFree() const
{
    return FDownSlots->IndexOfFreeSlot() >= 0;
}

void TMdrSimplePlaylistManager::DownloadPlayItem(TMdrSimplePlaylistItem *entry)
{
    SendItemNotice(TMdrPlaylistMessage::DownloadPlayItem, entry);
}

void TMdrSimplePlaylistManager::RedownloadItem(TMdrSimplePlaylistItem *entry, bool keepPlace)
{
    if (entry && FItems->IndexOf(entry) >= 0) {
        const quint64 uid = entry->Uid();
        StopSearchOf(entry);
        entry->CacheDoing = false;
        entry->AutoSearchEnabled = true;
        entry->AutoSearchRetryCount = 2;
        entry->CacheDownloadsTried = false;
        entry->ItemType = spitOnlineFile;
        AddToSearchQueue(-1, entry);
        if (!keepPlace)
            FItems->MoveToLast(FItems->IndexOf(entry));
        Fire(OnRefreshView);
        if ((entry = FindItemByUid(uid)) != nullptr) {
            if (entry->DownloadCacheItem)
                ReleaseCacheOf(entry);
            entry->DownloadCacheItem = nullptr;
            if (entry == FPlayingItem && FPlaying)
                StopPlaying();
        }
        if ((entry = FindItemByUid(uid)) != nullptr) {
            // Only the program's own copy goes; the user's song stays.
            if (IsInCachesFolder(entry->FileName) && QFileInfo(entry->FileName).isFile())
                QFile::remove(entry->FileName);
            entry->Title = entry->Keyword();
            DeleteSongLinksFromEngines(entry);
        }
    }
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::DeleteCacheFile(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    FireItemEvent(OnDeleteLocalFile, entry);
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    // An online entry's file name may be a link: only a file is deleted.
    const QFileInfo file(entry->FileName);
    if (!entry->FileName.isEmpty() && file.isAbsolute()) {
        if (file.isFile())
            QFile::remove(entry->FileName);
        else
            TUltraMultiDownloadMan::DeleteTempFiles(entry->FileName);
    }
    entry->FileName.clear();
}

void TMdrSimplePlaylistManager::StopSearches()
{
    FSearchSlots->ResetClients();
    // The slots of the searches stopped here are free already.
    FSlotsResetAt = FLastSearchNumber;
    for (int i = 0; i < EntryCount(); ++i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry->SearchNumber() != 0 || entry->CacheDoing) {
            StopSearchOf(entry);
            entry->CacheDoing = false;
        }
    }
    FSearchingItems.clear();
    // Handed over: the stop and the server's end are not waited for here.
    TWebGetterRunner::RequestStop();
}

void TMdrSimplePlaylistManager::AdvanceSearchImages()
{
    for (TMdrSimplePlaylistItem *entry : FSearchingItems) {
        if (!entry->CacheDoing || entry->ImageDoingCount <= 0)
            continue;
        if (++entry->ImageDoingIndex >= entry->ImageDoingCount)
            entry->ImageDoingIndex = 0;
    }
}

void TMdrSimplePlaylistManager::StopAll()
{
    StopSearches();
    for (int i = 0; i < EntryCount(); ++i)
        if (TMdrSimplePlaylistItem *entry = GetPlayItem(i); entry->DownloadCacheItem)
            ReleaseCacheOf(entry);
    FDownSlots->StopAll();
}

void TMdrSimplePlaylistManager::RequestSearchAndDownload()
{
    FAllSearched = false;
    if (DownloadMode == pdmDownloadAll || DownloadMode == pdmNone)
        return;
    PostMessage(TMdrPlaylistMessage::RecacheAll);
    RequestCacheAll();
}

void TMdrSimplePlaylistManager::RequestCacheAll()
{
    FAllDownloaded = false;
    if (DownloadMode == pdmSearchDownloadAll || DownloadMode == pdmDownloadAll)
        PostMessage(TMdrPlaylistMessage::CachesReDownloadAll);
}

void TMdrSimplePlaylistManager::ApplyDownloadMode()
{
    switch (DownloadMode) {
    case pdmSearchDownloadAll:
    case pdmSearchAll:
        RequestSearchAndDownload();
        break;
    case pdmDownloadAll:
        RequestCacheAll();
        break;
    case pdmNone:
        StopAll();
        break;
    }
}

// ---------------------------------------------------------------- song-links store

bool TMdrSimplePlaylistManager::AddSongLinksToEngines(TMdrSimplePlaylistItem *entry,
                                                      const TMdrSongSearchSongLinksGroupItem *group)
{
    if (!entry || !group || entry->Keyword().isEmpty())
        return false;
    QByteArray text = group->DataAsString();
    if (text.size() > MaxSongLinksBytes) {
        text = fittingLinksText(*group, MaxSongLinksBytes);
        spdlog::warn("Song links of {} cut to fit the store", utf8(entry->Keyword()));
    }
    if (text.isEmpty())
        return false;
    const QByteArray key = LinksKey(entry->Keyword());
    FSongLinks->DeleteKey(key);
    const bool stored = FSongLinks->AddValue(key, text);
    ResetSongLinkCounts();
    if (stored)
        Fire(OnLinksEngineSave);
    return stored;
}

void TMdrSimplePlaylistManager::DeleteSongLinksFromEngines(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    if (!entry->Keyword().isEmpty())
        FSongLinks->DeleteKey(LinksKey(entry->Keyword()));
    ResetSongLinkCounts();
}

TMdrSongSearchSongLinksGroupItem *TMdrSimplePlaylistManager::FindSongLinks(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry || entry->Keyword().isEmpty())
        return nullptr;
    QByteArray text;
    if (FSongLinks->FindValue(LinksKey(entry->Keyword()), &text) < 0)
        return nullptr;
    FScratchLinks->Clear();
    FScratchLinks->SetDataAsString(text);
    return FScratchLinks.get();
}

void TMdrSimplePlaylistManager::ResetSongLinkCounts()
{
    // Every entry counts again when next asked: a store change costs the
    // same however long the list is.
    ++FSongLinksGeneration;
}

QString TMdrSimplePlaylistManager::SongLinksFileName(const QString &playlistFileName)
{
    const qsizetype dot = playlistFileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = playlistFileName.lastIndexOf(QLatin1Char('/'));
    const QString base = dot > slash ? playlistFileName.left(dot) : playlistFileName;
    return base + QLatin1String(".slnks");
}

void TMdrSimplePlaylistManager::OpenSongLinks(const QString &playlistFileName)
{
    const QString name = SongLinksFileName(playlistFileName);
    if (FSongLinks->IsOpen())
        FSongLinks->Close();
    if (QFileInfo(name).isFile()) {
        if (FSongLinks->Open(name, 3)) {
            ResetSongLinkCounts();
            return;
        }
        spdlog::warn("Cannot open song links file:{}, started empty", utf8(name));
    }
    // Written there at the next save.
    FSongLinks->CreateNew(name);
    ResetSongLinkCounts();
}

bool TMdrSimplePlaylistManager::SaveSongLinks(const QString &fileName)
{
    const QString target = SongLinksFileName(fileName);
    if (FSongLinks->FileName() != target) {
        // A store bound to another file moves over whole.
        auto moved = std::make_unique<TTextEngine>();
        moved->CompareOption = FSongLinks->CompareOption;
        moved->CreateNew(target);
        QByteArray key;
        QByteArray value;
        for (int i = 0; i < FSongLinks->Count(); ++i)
            if (FSongLinks->GetKeyValue(i, key, value))
                moved->SetValue(key, value);
        FSongLinks = std::move(moved);
    }
    return FSongLinks->Save();
}

// ---------------------------------------------------------------- lyrics

void TMdrSimplePlaylistManager::LoadLyricSettings(const TMdrMediaSettings &Settings)
{
    FLyricGetSettings->DefaultLyricAutoSelect = Settings.LyricSetting->DefaultLyricAutoSelect;
    FLyricGetSettings->LyricAutoSearch = Settings.LyricSetting->LyricAutoSearch;
    QString folder = platform::fromStoredPath(Settings.DownloadSetting->GetDownloadTargetFolder());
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
    if (!source.open(QIODevice::ReadOnly) || !platform::writeFileAtomically(target, source.readAll())) {
        spdlog::warn("Cannot copy lyric file {} to {}", utf8(FileName), utf8(target));
        return false;
    }
    entry->LyricFileName = target;
    entry->SearchLyric(false);
    return false;
}

void TMdrSimplePlaylistManager::LyricDownloadDone(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    const QString name = entry->PlayingLyricGetter()->LyricFileName();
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
    if (const TMdrSongSearchSongLinksGroupItem *links = FindSongLinks(entry)) {
        const int index = entry->SongLinkIndex < 0 || entry->SongLinkIndex >= links->Count() ? 0 : entry->SongLinkIndex;
        if (const TMdrSongSearchSongLinksGroupItem *result = links->GetItem(index)) {
            const TMdrOnlineSongMultiUrlItem *urls = result->LinkItem()->SongUrls();
            for (int i = 0; i < urls->Count(); ++i)
                song.Urls << urls->GetItem(i)->Url;
        }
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
    if (!stream.FileName().isEmpty())
        OpenSongLinks(stream.FileName());
    qint32 playingIndex = -1;
    if (version == RecordVersion)
        playingIndex = stream.ReadInteger();
    {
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
    FPlayingItem = nullptr;
    const bool loaded = LoadFromFile(datFile);
    TUltraRegIniFile ini;
    ini.SetPath(iniFile);
    const int index = ini.ReadIntegerFrom(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), -1);
    FPlayingItem = GetPlayItem(index);
    return loaded && !FLoadFailed;
}

bool TMdrSimplePlaylistManager::SavePlaylist(const QString &datFile, const QString &iniFile)
{
    return SaveToFile(datFile) && SavePlayingIndex(iniFile);
}

bool TMdrSimplePlaylistManager::SavePlayingIndex(const QString &iniFile)
{
    TUltraRegIniFile ini;
    ini.SetPath(iniFile);
    return ini.WriteIntegerTo(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), GetPlayingIndex());
}
