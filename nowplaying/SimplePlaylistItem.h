#pragma once

#include "foundation/UltraObjects.h"
#include "media/SongData.h"
#include "nowplaying/PlaylistType.h"

#include <QDateTime>
#include <QString>

#include <memory>

class TLyricQuickGetter;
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
    void DoRemove(TUltraLinkObject *item) override;

private:
    std::unique_ptr<TLyricQuickGetter> NewLyricGetter() const;

    TMdrSimplePlaylistManager *FMan = nullptr;
    quint64 FUid;
    TMdrSimplePlayItemState FState = pisReady;
    QString FKeyword;
    mutable QDateTime FAddTime;
    mutable int FSongLinkCount = -1;
    std::unique_ptr<TLyricQuickGetter> FPlayingLyricGetter;
    std::unique_ptr<TLyricQuickGetter> FDownloadLyricGetter;
};
