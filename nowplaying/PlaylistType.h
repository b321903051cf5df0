#pragma once

#include "foundation/MediaEnumerations.h"

#include <array>
#include <functional>

class QString;
class TMdrDownloadedSongData;
class TMdrSimplePlaylistItem;
class TMdrSimplePlaylistManager;
class TUltraDownloadCacheItem;

// What a now-playing entry is: a file on disk, or a keyword still to be
// found online. Stored as the ordinal.
enum TMdrSimplePlayItemType { spitLocalFile, spitOnlineFile };

// What the views show of an entry. The engine sets pisReady, pisPlaying,
// pisSearchCacheDoing, pisDownloadCacheDoing and pisFileNotFound.
enum TMdrSimplePlayItemState {
    pisReady,
    pisPlaying,
    pisSearchCacheDoing,
    pisDownloadCacheDoing,
    pisConnectFailed,
    pisValidLinksNotFound,
    pisFileNotFound,
};

// The messages of the engine's hidden window, in the order of their names.
enum class TMdrPlaylistMessage {
    ReDownloadPlayItem,
    CacheItemDownloadDone,
    CachesReDownloadAll,
    CallNextLink,
    DownloadPlayItem,
    RecacheAll,
    LyricDownloadDone,
    LyricDownloadFailed,
    NotifyItemValidSong,
    CacheItemSearchFailed,
    LyricExist,
    LyricFind,
    LyricNotFound,
    StartSearchLyric,
    CacheAfterStartDownload,
    AddSongLinksToEngines,
    DeleteSongLinksFromEngines,
    SearchClientDone,
    PlaySong,
    SearchSongItem,
    PlayNext,
};
inline constexpr int MdrPlaylistMessageCount = static_cast<int>(TMdrPlaylistMessage::PlayNext) + 1;

// The registered names of the messages, in the order above.
extern const std::array<const char16_t *, MdrPlaylistMessageCount> MdrPlaylistMessageNames;

// Events of the engine; the sender comes first.
using TMdrPlaylistNotifyEvent = std::function<void(TMdrSimplePlaylistManager *Sender)>;
using TMdrSimplePlaylistPlayingChangedEvent =
    std::function<void(TMdrSimplePlaylistManager *Sender, TMdrSimplePlaylistItem *NewPlayItem, bool Playing)>;
using TMdrSimplePlaylistItemEvent = std::function<void(TMdrSimplePlaylistManager *Sender, TMdrSimplePlaylistItem *PlayItem)>;
using TMdrPlaylistKeywordEvent = std::function<void(TMdrSimplePlaylistManager *Sender, const QString &Keyword)>;
using TMdrSimplePlaylistItemTextEvent =
    std::function<void(TMdrSimplePlaylistManager *Sender, TMdrSimplePlaylistItem *PlayItem, const QString &Text)>;
using TMdrPlaylistDownloadCacheItemEvent =
    std::function<void(TMdrSimplePlaylistManager *Sender, TUltraDownloadCacheItem *DownItem)>;
// Asks the owner, which knows the download folder and its naming, for the
// path of a song's file; empty when unknown.
using TMdrPlaylistSendSongToDownloadFolderEvent =
    std::function<QString(TMdrSimplePlaylistManager *Sender, TMdrDownloadedSongData *SongData)>;
// The playing entry's lyric is there to be shown; ReDownload asks for it to
// be fetched again.
using TMdrDisplayPlyaingLyricEvent =
    std::function<void(TMdrSimplePlaylistManager *Sender, TMdrSimplePlaylistItem *PlayItem, bool ReDownload)>;
