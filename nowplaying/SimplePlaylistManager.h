#pragma once

#include "foundation/UltraObjects.h"
#include "nowplaying/PlaylistType.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TLyricGetSettings;
class TMdrDownloadedSongData;
class TMdrMediaSettings;
class TMdrCacheStreamSource;
class TMdrSimplePlaylistItem;
class TMdrSongSearchSongLinksGroupItem;
class TMultiDownManList;
class TMultiSearchClientList;
class TUltraDownloadCacheItem;
class TTextEngine;
class TUltraSpeedUpReloader;

namespace media {
class TMdrPlayCore;
}

namespace platform {
class MessageWindow;
struct Message;
} // namespace platform

// The now-playing engine: owns the entries and the play core, decides what
// plays next, starts and stops playback, watches it for stalls, keeps the
// song-links store of the online entries, and reports to its owner through
// events.
//
// Everything runs on the GUI thread. Deferred work goes through the hidden
// window PlaylistForm, whose messages name an entry by its Uid, never by its
// address: a notice for an entry that is gone by the time it is handled is
// dropped.
//
// Every removal of an entry, whatever removes it, drops the entry from the
// search queue, the searching and downloading lists and PlayingItem.
// RemoveEntry is the one operation that removes entries on purpose.
class TMdrSimplePlaylistManager : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSimplePlaylistManager)

public:
    static constexpr qint32 RecordVersion = 1;
    // The most bytes one stored results text may take.
    static constexpr int MaxSongLinksBytes = 65535;

    explicit TMdrSimplePlaylistManager(TUltraComponent *owner = nullptr);
    ~TMdrSimplePlaylistManager() override;

    TMdrSimplePlaylistItem *Items() const { return FItems; }
    int EntryCount() const;
    TMdrSimplePlaylistItem *GetPlayItem(int index) const;
    media::TMdrPlayCore *PlayCore() const { return FPlayCore.get(); }

    bool Paused() const { return FPaused; }
    bool Playing() const { return FPlaying; }
    TMdrSimplePlaylistItem *PlayingItem() const { return FPlayingItem; }
    // An entry that is not in the list clears the playing entry.
    void SetPlayingItem(TMdrSimplePlaylistItem *entry);

    bool TryPlayAutoDeleted = false;
    bool CacheDoneMoveToDownloaded = true;
    // Next and previous may land on online entries.
    bool OnlinePlayAllowed = false;
    // An online entry with results may play before its download completes.
    bool CacheSongPlayAllowed = false;
    // Setting the modes only stores them.
    TMdrPlaylistPlayMode PlayMode = ppmAllOnce;
    TMdrPlaylistDownloadMode DownloadMode = pdmSearchDownloadAll;
    TMdrUserSearchSongMimeType SearchMimeType = usmtAllMusic;
    QString UntitledArtistName = QStringLiteral("Untitled Artist");

    int MultiSearchClientCount() const { return FMultiSearchClientCount; }
    void SetMultiSearchClientCount(int value);
    TMultiSearchClientList *MultiSearchClientList() const { return FSearchSlots.get(); }

    // Keys compare without regard to the case of ASCII letters.
    TTextEngine *SongLinksEngine() const { return FSongLinks.get(); }

    TUltraSpeedUpReloader *PlayBreakChecker() const { return FPlayBreakChecker.get(); }
    quint32 PlayBreakLimitMiniSize = 5; // least progress (ms) between two checks
    int PlayBreakCheckInterval = 1000;  // ms

    platform::MessageWindow *PlaylistForm() const { return FPlaylistForm.get(); }
    quint32 MessageValue(TMdrPlaylistMessage message) const;

    // Picks the shuffled entry: a number from 0 to count - 1 (0 for an empty
    // list). Tests set a fixed sequence.
    std::function<int(int count)> RandomIndex;

    // ---- playback
    void Play(int index) { PlayIndex(index); }
    // Plays the entry at index; out of range: the playing entry, else the
    // first one.
    void PlayIndex(int index);
    void PlayNext();
    void PlayPrevious();
    void Pause();
    void Resume();
    void StopPlaying();
    void SetPlayingIndex(int index);
    int GetPlayingIndex() const;
    // After a seek: the watchdog starts over.
    void RestartPlayBreakChecker();
    // Ends playback for good before the owner goes away.
    void Shutdown();

    // First playable local entry (existing file) from start on; in the
    // repeating modes and shuffle it wraps to the front. -1 when none.
    int FindLocalForward(int start) const;
    // The same backwards; start itself when none.
    int FindLocalBackward(int start) const;

    // ---- the list
    // A new online entry for keyword at the end of the list and the search
    // queue; nullptr for an empty keyword.
    TMdrSimplePlaylistItem *AddKeyword(const QString &keyword);
    // A new entry at position (appended past the end); for a negative
    // position where playCompleteMode puts it: 0 right after the playing
    // entry (first without one), 1 at the end with the time added set to
    // now, 2 right before the playing entry (at the end without one).
    TMdrSimplePlaylistItem *NewEntryAt(int position, int playCompleteMode);
    // Removes every entry whose file exists, or every entry.
    void ClearItems(bool all);
    // Removes later entries with the same keyword, or without a keyword the
    // same file; true when any went. The kept entry shares their files and
    // results, so none of these is deleted.
    bool RemoveDuplicates();
    int IndexOfFileName(const QString &fileName) const;
    // By keyword, or title without one; text is taken as it is.
    int IndexOfKeyword(const QString &text) const;
    // An online entry whose song is on its way: searched, waiting for its
    // search, downloading into its cache, or holding results not all tried
    // yet.
    bool IsUnderWay(const TMdrSimplePlaylistItem *entry) const;
    // The first entry of that keyword whose song is on its way; -1.
    int IndexOfKeywordUnderWay(const QString &keyword) const;
    // False for nullptr; true when the file does not exist or is empty.
    static bool IsFileMissing(const TMdrSimplePlaylistItem *entry);
    // Milliseconds as "mm:ss" or "hh:mm:ss", rounded to whole seconds;
    // empty below half a second.
    static QString FormatTime(qint64 position);

    enum class TMdrEntryRemoval {
        BeforeRemove, // the entry lets go of its search and cache (BeforeRemove)
        KeepFiles,    // the same, but no file or stored result is deleted
    };
    // The one way entries leave the list on purpose. A playing entry stops
    // first. False when entry is not in the list.
    bool RemoveEntry(TMdrSimplePlaylistItem *entry, TMdrEntryRemoval removal = TMdrEntryRemoval::BeforeRemove);
    // With TryPlayAutoDeleted: removes an online entry that was only tried.
    void RemoveTriedEntry(TMdrSimplePlaylistItem *entry);
    void RemoveTriedEntries();
    // Behind TMdrSimplePlaylistItem::BeforeRemove.
    void BeforeRemove(TMdrSimplePlaylistItem *entry);

    // ---- searching
    // False for nullptr or an entry queued already.
    bool AddToSearchQueue(int index, TMdrSimplePlaylistItem *entry);
    void RemoveFromSearchQueue(TMdrSimplePlaylistItem *entry);
    // Every online entry without results, in list order.
    void RebuildSearchQueue();
    const std::vector<TMdrSimplePlaylistItem *> &SearchQueue() const { return FSearchQueue; }
    const std::vector<TMdrSimplePlaylistItem *> &SearchingItems() const { return FSearchingItems; }
    const std::vector<TMdrSimplePlaylistItem *> &DownloadingItems() const { return FDownloadingItems; }
    // Takes a search slot and hands the entry to the search; -1 for nullptr,
    // nothing to search for, or no free slot.
    int StartSearchFor(TMdrSimplePlaylistItem *entry);
    // Starts the searches of queued entries while search slots are free
    // (handler of RecacheAll).
    void RecacheAll();
    // Starts the search of an entry that holds a slot (handler of
    // SearchSongItem).
    void SearchSongItem(TMdrSimplePlaylistItem *entry);
    // Searches the entry anew from the end of the list (from where it stands
    // with keepPlace), its results and cache download gone, and its file
    // when that is the program's copy in the caches folder.
    void RedownloadItem(TMdrSimplePlaylistItem *entry, bool keepPlace = false);
    // Every search slot free again, every search stopped, the search server
    // stopped; the next search starts the server again.
    void StopSearches();
    void StopAll();
    // Next frame of the busy animation of the entries being searched.
    void AdvanceSearchImages();
    // Searches of queued entries wait for a free download slot.
    bool SearchLinkWhenValidDownloadUsed = true;
    // Whether a download slot could take a found entry.
    bool DownloadSlotFree() const;
    // Hands the entry to the cache downloads (sends DownloadPlayItem).
    void DownloadPlayItem(TMdrSimplePlaylistItem *entry);
    // The number the next search of an entry gets; never 0, never reused.
    quint64 NextSearchNumber() { return ++FLastSearchNumber; }
    void RequestSearchAndDownload();
    void RequestCacheAll();
    void ApplyDownloadMode();

    // ---- cache downloads
    TMultiDownManList *MultiDownManList() const { return FDownSlots.get(); }
    int MultiDownManCount() const;
    // Rebuilds the slots when the count changes or there are none.
    void SetMultiDownManCount(int value);
    // Connections per link of a cache download ([DownloadSetting]
    // DownloadThreadCount).
    int DownloadThreadCount = 2;
    quint32 NotifyDownloadSpeedTickCount = 5000;
    // Starts the entry's cache download on a free slot (handler of
    // DownloadPlayItem).
    void StartCacheDownload(TMdrSimplePlaylistItem *entry);
    // Starts the downloads of entries with results while slots are free
    // (handler of CachesReDownloadAll).
    void CachesReDownloadAll();
    // Bytes per second of every active cache download together.
    float GetDownloadSpeed() const;
    int IndexOfCacheItem(const TUltraDownloadCacheItem *item) const;
    // Stops play of the entry and deletes its file when that is the
    // program's copy in the caches folder, or its partial download.
    void DeleteItemFile(TMdrSimplePlaylistItem *entry);
    void AdvanceDownloadImages();
    // Deletes every slot's caches folder.
    void ClearCaches();

    // ---- the song-links store
    // Stores group under the entry's keyword, replacing what was there. A
    // text over MaxSongLinksBytes keeps as many whole results from the front
    // as fit. False for nullptr, an empty keyword or nothing to store.
    bool AddSongLinksToEngines(TMdrSimplePlaylistItem *entry, const TMdrSongSearchSongLinksGroupItem *group);
    void DeleteSongLinksFromEngines(TMdrSimplePlaylistItem *entry);
    // The entry's stored results in the scratch group, valid until the next
    // lookup; nullptr when there are none.
    TMdrSongSearchSongLinksGroupItem *FindSongLinks(const TMdrSimplePlaylistItem *entry) const;
    // Writes the store beside fileName (extension ".slnks") when it changed.
    bool SaveSongLinks(const QString &fileName);

    // ---- lyrics
    // Copied into every lyric getter before it searches.
    TLyricGetSettings *LyricGetSettings() const { return FLyricGetSettings.get(); }
    // Folder of the lyric files, given to new lyric getters; empty: the
    // folder "Lyrics/" beside each music file.
    QString LyricDownloadFolder;
    // Takes the lyric getters' settings from the [Lyrics] section, and the
    // lyric folder "Lyrics/" in the download folder.
    void LoadLyricSettings(const TMdrMediaSettings &Settings);
    // Deletes the playing entry's lyric and searches again, with the chooser
    // shown. False unless an entry plays.
    bool SearchPlayingLyric();
    // Makes FileName the playing entry's lyric: copied over the lyric file
    // the entry's music file has (then shown, false), or taken as it is when
    // it is that file (true). False unless FileName exists and an entry
    // plays.
    bool SetPlayingLyricFile(const QString &FileName);
    // The playing getter of entry has downloaded its lyric.
    void LyricDownloadDone(TMdrSimplePlaylistItem *entry);
    // The download getter of entry has downloaded its lyric.
    void DownloadLyricDone(TMdrSimplePlaylistItem *entry);
    // Asks OnGetRealTargetFileName for the name entry's file will have.
    QString GetRealTargetFileName(const TMdrSimplePlaylistItem *entry);

    // ---- files
    // The playlist record. Loading opens the song-links store beside the
    // stream's file first.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
    // True after a load that could not read the whole file; the file is not
    // saved over until a load succeeds.
    bool LoadFailed() const { return FLoadFailed; }
    // The playlist record as SaveToFile writes it; false (and no bytes)
    // when it must not be saved.
    bool PlaylistBytes(QByteArray &bytes) const;
    bool SaveToFile(const QString &fileName) const override;

    // "Playlist.dat" in AppPath, and the program's settings file.
    static QString PlaylistFileName();
    static QString SettingsFileName();
    // The list from datFile, then [Playlist] PlayingIndex from iniFile; that
    // index wins over the one in the file.
    bool LoadPlaylist(const QString &datFile, const QString &iniFile);
    bool LoadPlaylist() { return LoadPlaylist(PlaylistFileName(), SettingsFileName()); }
    // The list to datFile, then PlayingIndex to iniFile.
    bool SavePlaylist(const QString &datFile, const QString &iniFile);
    bool SavePlaylist() { return SavePlaylist(PlaylistFileName(), SettingsFileName()); }
    // [Playlist] PlayingIndex alone.
    bool SavePlayingIndex(const QString &iniFile);
    bool SavePlayingIndex() { return SavePlayingIndex(SettingsFileName()); }
    bool SaveSongLinks() { return SaveSongLinks(PlaylistFileName()); }

    // ---- notices
    TMdrSimplePlaylistItem *FindItemByUid(quint64 uid) const;
    using TItemNoticeHandler = std::function<void(TMdrSimplePlaylistItem *entry, const platform::Message &message)>;
    // Handles message for the entry it names; a notice for an entry that is
    // gone is dropped.
    void SetItemNoticeHandler(TMdrPlaylistMessage message, TItemNoticeHandler handler);
    bool PostItemNotice(TMdrPlaylistMessage message, const TMdrSimplePlaylistItem *entry, qintptr lParam = 0);
    // Handled at once: the engine is on this thread.
    bool SendItemNotice(TMdrPlaylistMessage message, const TMdrSimplePlaylistItem *entry, qintptr lParam = 0);
    bool PostMessage(TMdrPlaylistMessage message, qintptr wParam = 0, qintptr lParam = 0);

    // Case-insensitive over the ASCII letters, as the store compares keys.
    static bool SameKeyword(const QString &a, const QString &b);
    // A keyword as the song-links store keys it: its code-page bytes, with
    // what the code page cannot hold as character references.
    static QByteArray LinksKey(const QString &keyword);
    // Paths as the file system compares them, URLs without regard to case.
    static bool SameFileName(const QString &a, const QString &b);

    // ---- events
    TMdrSimplePlaylistPlayingChangedEvent OnPlayingChanged;
    TMdrPlaylistNotifyEvent OnStreamMoved;
    TMdrPlaylistNotifyEvent OnSongChanged;
    TMdrPlaylistNotifyEvent OnAfterPlay;
    TMdrPlaylistNotifyEvent OnPlayDone;
    TMdrPlaylistNotifyEvent OnPlayStop;
    TMdrPlaylistNotifyEvent OnRefreshView;
    // An entry was added to the list or removed from it (not while the list
    // is loaded or the engine freed).
    TMdrPlaylistNotifyEvent OnListChanged;
    TMdrSimplePlaylistItemEvent OnNotifyCacheSongPlayUnAllow;
    TMdrPlaylistNotifyEvent OnLinksEngineSave;
    TMdrPlaylistKeywordEvent OnDeleteDownloadedSongs;
    TMdrSimplePlaylistItemEvent OnLyricDownloadFailed;
    TMdrSimplePlaylistItemEvent OnLyricExist;
    TMdrSimplePlaylistItemEvent OnLyricNotifyStartDownload;
    TMdrSimplePlaylistItemEvent OnLyricNotFound;
    TMdrSimplePlaylistItemEvent OnStartSearchLyric;
    TMdrSimplePlaylistItemEvent OnLyricDownloadDone;
    TMdrDisplayPlyaingLyricEvent OnDisplayPlayingLyric;
    TMdrPlaylistSendSongToDownloadFolderEvent OnGetRealTargetFileName;
    TMdrPlaylistNotifyEvent OnSongSearchStart;
    TMdrPlaylistNotifyEvent OnAfterSearchAll;
    TMdrPlaylistNotifyEvent OnAllCachesDone;
    TMdrPlaylistNotifyEvent OnAllDone;
    TMdrPlaylistNotifyEvent OnSongDownloadStart;
    TMdrPlaylistDownloadCacheItemEvent OnPlayCacheStateChanged;
    TMdrPlaylistDownloadCacheItemEvent OnPlayCacheBuffering;
    TMdrPlaylistNotifyEvent OnPlayCacheDownloading;
    TMdrPlaylistNotifyEvent OnNotifyDownloadSpeed;
    TMdrSimplePlaylistItemEvent OnNotifySongDownloadDone;
    // A finished song could not be placed in the download folder: the
    // entry keeps its file where it was downloaded.
    TMdrSimplePlaylistItemEvent OnSongNotPlaced;
    // The playing entry does not play: a file of a kind this program does
    // not play (Ogg, say), a file that is gone or holds nothing to hear
    // (pisFileNotFound), or a keyword whose search found no link (its state
    // says which). The engine goes on to the next one.
    TMdrSimplePlaylistItemEvent OnPlayItemFailed;
    // The playing entry is heard: its position moved for the first time
    // since it started.
    TMdrSimplePlaylistItemEvent OnPlayItemHeard;
    // A cache download failed over its own file (a full disk, say); the text
    // says why.
    TMdrSimplePlaylistItemTextEvent OnCacheFileFailed;
    TMdrSimplePlaylistItemEvent OnPlayItemDownloadedDone;
    // An entry with a keyword has no result left to download.
    TMdrSimplePlaylistItemEvent OnRecacheSong;
    TMdrPlaylistNotifyEvent OnAfterDownloadAll;
    TMdrPlaylistNotifyEvent OnAllDownloadDone;
    // Places a finished song in the download folder; answers its path there,
    // empty when it was not placed.
    TMdrPlaylistSendSongToDownloadFolderEvent OnSendSongToDownloadFolder;
    // The entry's file is about to be deleted because another result was
    // chosen.
    TMdrSimplePlaylistItemEvent OnDeleteLocalFile;

private:
    friend class TMdrSimplePlaylistItem;

    void StartPlay();
    void CheckAsfFileName(TMdrSimplePlaylistItem *entry);
    void ArmPlayBreakChecker();
    float PlayProgress() const;
    void PlayBreakReload();
    void ConnectPlayCore();
    void InstallMessageHandlers();
    void SongPositionChanged();
    void SongPlayStarted();
    void SongPlayFailed();
    // The playing entry cannot play: the owner is told, then the next entry
    // plays (now, or from a posted message), or play stops after a whole
    // round of entries that failed.
    void PlayingItemFailed(bool nextNow);
    // A local file the play core has a kernel for holds nothing to hear.
    void LocalFileUnplayable(TMdrSimplePlaylistItem *entry);
    bool EveryEntryFailed() const;
    // A search of the entry ended without a link to download: when play
    // waited for it, play goes on.
    void SearchFoundNoLink(TMdrSimplePlaylistItem *entry, TMdrSimplePlayItemState state);
    // Starts the search that the playing entry waits for a slot for.
    void StartSearchPlayWaitsFor();
    int SkipForward(int index) const;
    int SkipBackward(int index) const;
    bool IsPlayableLocal(int index) const;
    // A file that was gone made its entry a web entry searched by its
    // title; while that entry holds no result, its own file being back
    // makes it a local entry again.
    static bool FileIsBack(const TMdrSimplePlaylistItem *entry);
    void TakeBackAsLocal(TMdrSimplePlaylistItem *entry);
    // Called for every entry that leaves the container, however it leaves.
    void ForgetItem(TMdrSimplePlaylistItem *entry);
    // Fires OnListChanged unless the list is being loaded or freed.
    void ListChanged();
    // Ends the entry's search and its cache download before it goes.
    void LetGo(TMdrSimplePlaylistItem *entry);
    void StopSearchOf(TMdrSimplePlaylistItem *entry);
    // The end of a search, posted by its thread: the entry is found by its
    // Uid and the search by its number.
    void SearchClientDone(quint64 uid, quint64 number);
    void NotifyItemValidSong(TMdrSimplePlaylistItem *entry, quint64 number);
    void CacheItemSearchFailed(TMdrSimplePlaylistItem *entry, quint64 number);
    void RetrySearch(TMdrSimplePlaylistItem *entry);
    // The entry's running search has that number.
    static bool IsCurrentSearch(const TMdrSimplePlaylistItem *entry, quint64 number);
    // What every end of a search does, also one dropped: the slot goes back
    // (unless StopSearches reset the slots after the search began) and the
    // next searches are asked for.
    void SearchEnded(quint64 number);
    // Deletes the entry's file, or the partial download of that name, and
    // forgets the file name.
    void DeleteCacheFile(TMdrSimplePlaylistItem *entry);
    // Lets go of the entry's cache download: its slot is free again.
    void ReleaseCacheOf(TMdrSimplePlaylistItem *entry);
    // Frees the slot of that cache item; the owner-fed stream lets go of it.
    void ReleaseSlotOf(const TUltraDownloadCacheItem *item);
    void HookSlots();
    TUltraDownloadCacheItem *SlotItem(qintptr slot) const;
    void SendSlotNotice(TMdrPlaylistMessage message, const TUltraDownloadCacheItem *item);
    void CacheAfterStartDownload(TUltraDownloadCacheItem *item);
    void CacheItemDownloadDone(TUltraDownloadCacheItem *item);
    void CacheItemDownloadFailed(TUltraDownloadCacheItem *item);
    void CacheDownloadStalled(TMultiDownManList *slot);
    void CallNextLink(TMdrSimplePlaylistItem *entry);
    void ReDownloadPlayItem(TMdrSimplePlaylistItem *entry);
    // A result without links: the next one, or the owner is told.
    void SkipLinklessResult(TMdrSimplePlaylistItem *entry);
    // The finished file's extension by its bytes and its result; the entry
    // then names it and is local.
    void FixCacheFileExt(TMdrSimplePlaylistItem *entry, TUltraDownloadCacheItem *item);
    void MoveToDownloadFolder(TMdrSimplePlaylistItem *entry, TUltraDownloadCacheItem *item);
    bool CacheFileComplete(const TMdrSimplePlaylistItem *entry, const TUltraDownloadCacheItem *item) const;
    // Plays the entry's file or link anew and arms the watchdog.
    void ReopenPlaying(const QString &name, const QString &detectionUrl);
    // The play core plays a stream it opened.
    bool CoreSounds() const;
    void NotifyDownloadSpeed(bool always);
    void FireAllDone();
    QString FirstUrl(const TMdrSimplePlaylistItem *entry) const;
    void ConnectUserStream();
    // The song as the download side is told of it: file, titles, the links
    // of the chosen result and the keyword its results were found under.
    void FillSongData(const TMdrSimplePlaylistItem *entry, TMdrDownloadedSongData &song) const;
    void ResetSongLinkCounts();
    // Changes whenever the stored results do; an entry's cached count holds
    // for one generation.
    quint64 SongLinksGeneration() const { return FSongLinksGeneration; }
    void OpenSongLinks(const QString &playlistFileName);
    static QString SongLinksFileName(const QString &playlistFileName);
    void FireItemEvent(const TMdrSimplePlaylistItemEvent &event, TMdrSimplePlaylistItem *entry);
    void Fire(const TMdrPlaylistNotifyEvent &event);
    void FirePlayingChanged(TMdrSimplePlaylistItem *entry, bool playing);
    void FireDisplayPlayingLyric(TMdrSimplePlaylistItem *entry, bool reDownload);

    TMdrSimplePlaylistItem *FItems = nullptr; // owned through the component tree
    std::unique_ptr<media::TMdrPlayCore> FPlayCore;
    std::unique_ptr<TMultiSearchClientList> FSearchSlots;
    int FMultiSearchClientCount = 1;
    std::unique_ptr<TTextEngine> FSongLinks;
    std::unique_ptr<TMdrSongSearchSongLinksGroupItem> FScratchLinks;
    std::unique_ptr<TUltraSpeedUpReloader> FPlayBreakChecker;
    std::unique_ptr<platform::MessageWindow> FPlaylistForm;
    std::unique_ptr<TLyricGetSettings> FLyricGetSettings;
    std::unique_ptr<TMultiDownManList> FDownSlots;
    std::unique_ptr<TMdrCacheStreamSource> FStreamSource;
    qint64 FLastSpeedNotice = 0;
    std::array<quint32, MdrPlaylistMessageCount> FMessages{};

    TMdrSimplePlaylistItem *FPlayingItem = nullptr;
    bool FPlaying = false;
    bool FPaused = false;
    bool FStartingPlay = false;
    // Entries (their Uid) that failed to play since a song was last heard.
    QSet<quint64> FFailedSincePlay;
    // The playing entry has been heard since it started.
    bool FPlayingHeard = false;
    // The playing entry (its Uid) waits for a free search slot.
    quint64 FPlayWaitsForSearchOf = 0;
    bool FAllSearched = false;
    bool FAllDownloaded = false;
    bool FLoadFailed = false;
    // Loading or freeing the list: its entries come and go unannounced.
    bool FListQuiet = false;
    std::vector<TMdrSimplePlaylistItem *> FSearchQueue;
    std::vector<TMdrSimplePlaylistItem *> FSearchingItems;
    std::vector<TMdrSimplePlaylistItem *> FDownloadingItems;
    // The entry picked for the next cache download.
    TMdrSimplePlaylistItem *FNextCacheItem = nullptr;
    quint64 FLastSearchNumber = 0;
    quint64 FSongLinksGeneration = 0;
    // Searches up to this number ended with StopSearches, which gave their
    // slots back already.
    quint64 FSlotsResetAt = 0;
};
