#pragma once

#include "foundation/UltraObjects.h"
#include "media/SongData.h"
#include "nowplaying/PlaylistType.h"

#include <QDateTime>
#include <QString>

#include <memory>

class TLyricQuickGetter;
class TMdrItemSearch;
class TMdrSearchClient;
class TMdrSongSearchSongLinksGroupItem;
class TUltraDownloadCacheItem;

// One entry of the now-playing list: a local file, or an online entry that
// stands for a keyword. The engine's container of entries is an object of
// this class too; its own fields stay empty and its children are the entries.
//
// An entry's search results are not held here: they live in the engine's
// song-links store under the entry's keyword, so entries with the same
// keyword (in any letter case) share them.
class TMdrSimplePlaylistItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSimplePlaylistItem)

public:
    static constexpr qint32 RecordVersion = 10;

    // An entry created with the engine or with the container as owner
    // belongs to that engine.
    explicit TMdrSimplePlaylistItem(TUltraComponent *owner = nullptr);
    ~TMdrSimplePlaylistItem() override;

    TMdrSimplePlaylistManager *Man() const { return FMan; }
    // Names this entry in notices: never shared with another entry and never
    // reused while the program runs.
    quint64 Uid() const { return FUid; }

    TMdrSimplePlayItemType ItemType = spitLocalFile;
    // Local path; for an online entry the first URL of the chosen result, or
    // the cache file while it downloads.
    QString FileName;
    qint32 FileLength = 0;
    QString Title;
    QString Artist;
    QString Album;
    quint32 SongLength = 0; // ms
    TMdrSongType SongType = mafMP3;
    bool CacheDoing = false; // a search for it runs
    // The cache download serving the entry, set by the download slots; not
    // owned.
    TUltraDownloadCacheItem *DownloadCacheItem = nullptr;
    qint32 SongLinkIndex = -1;
    QString LyricFileName;
    TMdrPlayItemRenameMode RenameMode = pirmKeySongArtist;
    QString SubTargetFolder;
    // Removing the entry also removes its downloaded songs and stored results.
    bool DeleteFully = false;
    bool AutoSearchEnabled = true;
    qint32 AutoSearchRetryCount = 2;
    qint32 ImageDoingIndex = -1;
    qint32 ImageDoingCount = 12;
    bool SongDataReaded = false;
    // Every result was downloaded and none gave the song: no download
    // starts again until the results change. Not stored.
    bool CacheDownloadsTried = false;
    // Why the last search got no answer from the search server (the entry
    // is then pisConnectFailed); empty otherwise. Not stored.
    QString SearchFailReason;
    qint32 Bitrate = 0;
    bool VolumeLocked = false;
    qint32 LockVolume = 100;

    TMdrSimplePlayItemState State() const { return FState; }
    // Any state but pisSearchCacheDoing also ends the busy animation.
    void SetState(TMdrSimplePlayItemState value);

    // The stored, normalised keyword.
    const QString &Keyword() const { return FKeyword; }
    QString GetKeyword() const { return FKeyword; }
    // Stores value normalised; results stored under the old keyword are
    // copied to the new one, the first result remembering value as typed.
    void SetKeyword(const QString &value);
    // The keyword, or the title when there is none.
    QString KeywordForSearch() const;

    // The time the entry was added; a zero time reads as now and stays.
    QDateTime AddTime() const;
    void SetAddTime(const QDateTime &value) { FAddTime = value; }

    // Results stored for the keyword; 0 without a keyword or an engine.
    int SongLinkCount() const;
    // Forgets the cached count, after the stored results changed.
    void ResetSongLinkCount() { FSongLinkCount = -1; }
    bool HasSongLinks() const { return SongLinkCount() > 0; }
    // The stored results parsed into the engine's scratch group (valid until
    // the next lookup); nullptr when there are none.
    TMdrSongSearchSongLinksGroupItem *GetSongLinks() const;

    bool IsFileFound() const { return FState != pisFileNotFound; }
    bool LyricExists() const;
    // Reads the bit rate from the file once; true when it was read.
    bool ReadSongData();
    // Lets go of the entry's search and cache download before it is removed
    // (nothing while the program closes); with DeleteFully also its
    // downloaded songs and stored results.
    void BeforeRemove();

    // ---- lyrics
    // The getter of the lyric shown while the entry plays; its reports reach
    // the engine as messages. Made on first use.
    TLyricQuickGetter *PlayingLyricGetter();
    // The getter used once the entry's download completed. Made on first use.
    TLyricQuickGetter *DownloadLyricGetter();
    // Looks for the lyric of the entry's music file: an existing one is
    // shown at once, otherwise the lyric site is searched for the entry's
    // keyword, with the chooser shown when ForceDialog is set. False when
    // there is no music file name or nothing to search for.
    bool SearchLyric(bool ForceDialog);
    // The same with the download getter, without messages or dialog; its
    // downloaded lyric goes to the engine's DownloadLyricDone.
    bool DownloadLyric();
    // Deletes the lyric file when it exists (true then) and forgets it.
    bool DeleteLyricFile();
    // The name the entry's file will have once downloaded, from the engine's
    // owner; empty when unknown.
    QString GetRealTargetFileName() const;
    void ApplyLyricSettings(TLyricQuickGetter *Getter) const;
    // Forgets getter's lyric file name and gives it the entry's music file:
    // the entry's file when it exists, else the name it will have once
    // downloaded. Answers that name, empty when there is none.
    QString PrepareLyricGetter(TLyricQuickGetter *getter) const;

    // Format with the entry's text and the first URL of its chosen result
    // for the two "%s"; empty without results.
    QString GetShareText(const QString &format) const;

    // ---- searching
    // The client of the entry's last search; nullptr before the first.
    TMdrSearchClient *SearchClient() const;
    // The number of the search that runs for the entry; 0 when none does.
    quint64 SearchNumber() const { return FSearchNumber; }
    // Stops a running search, makes a new client and asks it on a thread of
    // its own for KeywordForSearch.
    void StartSearch();
    // Cuts the running search off; its end notice is then dropped.
    void StopSearch();
    // Frees the thread of a search that posted its end.
    void FinishSearch();

    // ---- titles from the results
    // Takes title, artist, album, type and size from a result, the title
    // and artist by RenameMode when the entry has a keyword; also makes the
    // entry online with the first URL of result SongLinkIndex as its file.
    void ApplyLinkInfo(TMdrSongType songType, const QString &songTitle, qint32 fileSize, const QString &album,
                       const QString &artist);
    // The same from result SongLinkIndex, then ChooseTitleFromLinks.
    void ApplyCurrentLink();
    // Result SongLinkIndex, then the title and artist the results agree on.
    bool ApplyFirstLinkInfo();
    // Stores the search client's results under the keyword and applies the
    // first one. False when there were none.
    bool TakeSearchResults();
    // Picks title and artist from the results that the keyword names; true
    // when one was found.
    bool ChooseTitleFromLinks(const TMdrSongSearchSongLinksGroupItem &links);
    // Makes result index the chosen one (index < 0: the next one, to the
    // first again when wrap); its cache download and file go.
    bool SelectLink(int index, bool wrap);
    // Title without an "(N首)" count suffix, cut at any earlier "(" as well;
    // positions counted in ANSI bytes.
    static QString StripCountSuffix(const QString &title);
    // Blanks of the text once normalised.
    static int BlankCount(const QString &text);

    // On the container.
    TMdrSimplePlaylistItem *AddNew();
    TMdrSimplePlaylistItem *InsertNew(int index);
    TMdrSimplePlaylistItem *GetPlayItem(int index) const { return ItemAs<TMdrSimplePlaylistItem>(index); }

    // Copies the fields an entry keeps (not the children, the keyword's
    // results or the engine's state).
    void Assign(const TUltraComponent &source) override;
    void AssignTo(TMdrSimplePlaylistItem &dest) const { dest.Assign(*this); }

    // Entries hold entries only.
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;
    // On the container: the engine hears of every entry added or removed.
    void DoAdd(TUltraLinkObject *item) override;
    void DoInsert(int index, TUltraLinkObject *item) override;
    void DoRemove(TUltraLinkObject *item) override;

private:
    // Title, artist (by RenameMode), album, type and size from a result.
    void ApplyResultFields(TMdrSongType songType, const QString &songTitle, qint32 fileSize, const QString &album,
                           const QString &artist);
    // The stored results when SongLinkIndex names one of them.
    bool CopyCurrentLinks(TMdrSongSearchSongLinksGroupItem &links) const;
    std::unique_ptr<TLyricQuickGetter> NewLyricGetter() const;

    TMdrSimplePlaylistManager *FMan = nullptr;
    quint64 FUid;
    TMdrSimplePlayItemState FState = pisReady;
    QString FKeyword;
    std::unique_ptr<TMdrItemSearch> FSearch;
    quint64 FSearchNumber = 0;
    mutable QDateTime FAddTime;
    mutable int FSongLinkCount = -1;
    mutable quint64 FSongLinkGeneration = 0;
    std::unique_ptr<TLyricQuickGetter> FPlayingLyricGetter;
    std::unique_ptr<TLyricQuickGetter> FDownloadLyricGetter;
};
