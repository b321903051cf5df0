#pragma once

#include "library/MediaItemObject.h"
#include "library/VersionLevel.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

class TMdrRefSongItem;
class TMdrSongItem;

// An entry of a habit list: a song by reference (not stored when SongUsed
// is off).
class TMdrMyHabitsItemObject : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrMyHabitsItemObject)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrMyHabitsItemObject(TUltraComponent *owner = nullptr);

    bool SongUsed = true;
    TMdrRefSongItem *SongItem() const { return FSongItem; }
    // The song, or nullptr when the entry has none or it left the library.
    TMdrSongItem *Song() const;

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    // Orders two entries by their songs' titles (equal when either song
    // cannot be found), after the numbers when withNumbers; descending
    // reverses the order.
    int CompareSongTitles(const TMdrMyHabitsItemObject &other, qint64 mine, qint64 theirs,
                          bool withNumbers, bool descending) const;

private:
    TMdrRefSongItem *FSongItem; // owned through the component tree
};

class TMdrMyFavoriteSongItem : public TMdrVersionLevel<TMdrMyHabitsItemObject>
{
    ULTRA_CLASS(TMdrMyFavoriteSongItem)

public:
    using TMdrVersionLevel::TMdrVersionLevel;

    // By song title; equal when either song cannot be found.
    int Compare(const TUltraLinkObject *item) const override;
};

class TMdrRecentlyPlayedSongItem : public TMdrMyHabitsItemObject
{
    ULTRA_CLASS(TMdrRecentlyPlayedSongItem)

public:
    static constexpr qint32 RecordVersion = 1;
    using TMdrMyHabitsItemObject::TMdrMyHabitsItemObject;

    QDateTime LastPlayTime; // null: 1900-01-01

    // Newer first.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

class TMdrTopHitsSongItem : public TMdrMyHabitsItemObject
{
    ULTRA_CLASS(TMdrTopHitsSongItem)

public:
    static constexpr qint32 RecordVersion = 1;
    explicit TMdrTopHitsSongItem(TUltraComponent *owner = nullptr);

    qint32 HitCount = 0;
    QDate HitTime;

    // More hits first, equal counts in descending title order; equal when
    // either song cannot be found.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

class TMdrTopHitsArtistItem : public TMdrMyHabitsItemObject
{
    ULTRA_CLASS(TMdrTopHitsArtistItem)

public:
    static constexpr qint32 RecordVersion = 1;
    explicit TMdrTopHitsArtistItem(TUltraComponent *owner = nullptr);

    qint32 ArtistId = 0;
    qint32 HitCount = 0;
    QDate HitTime;
    // The artist's name.
    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &title);

    // More hits first, then descending by name.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    QString FTitle;
    TMdrNameKey FTitleKey;
};

class TMdrMyDownloadedSongItem : public TMdrMyHabitsItemObject
{
    ULTRA_CLASS(TMdrMyDownloadedSongItem)

public:
    static constexpr qint32 RecordVersion = 1;
    using TMdrMyHabitsItemObject::TMdrMyHabitsItemObject;

    QDateTime DownloadTime; // null: 1900-01-01

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

class TMdrMySearchHistoryItem : public TMdrMyHabitsItemObject
{
    ULTRA_CLASS(TMdrMySearchHistoryItem)

public:
    static constexpr qint32 RecordVersion = 1;
    using TMdrMyHabitsItemObject::TMdrMyHabitsItemObject;

    QString KeyText;
    qint32 SongCount = 0;

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// A habit list: a titled, sorted list of habit entries.
class TMdrMyHabitsItemsObject : public TMdrMediaCatalogObject
{
    ULTRA_CLASS(TMdrMyHabitsItemsObject)

public:
    static constexpr qint32 RecordVersion = 1;
    // The limits of MaxCount; RealCount keeps this many entries more.
    static constexpr qint32 MinCount = 1;
    static constexpr qint32 MaxCountLimit = 10000;
    static constexpr qint32 SpareCount = 16;

    explicit TMdrMyHabitsItemsObject(TUltraComponent *owner = nullptr);

    // Any entry, no limit.
    TMdrMyHabitsItemObject *GetHabitItem(int index) const;
    // The title in the current language.
    virtual QString DefaultTitle() const { return QString(); }

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    static qint32 ClampCount(qint32 value);
    // Lists that find their entries by file id keep an index.
    void UseFileIdIndex();
    // The entry indexed under a file id.
    TMdrMyHabitsItemObject *FindIndexedFileId(qint32 fileId) const;
    // Entries are indexed by the file id of their song.
    bool NumberedIndex() const override { return true; }
    bool GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const override;

private:
    bool FFileIdIndex = false;
};

// A habit list with a limit (MaxCount, 1 to 10000) stored in its record.
class TMdrCountedHabitsItems : public TMdrMyHabitsItemsObject
{
public:
    using TMdrMyHabitsItemsObject::TMdrMyHabitsItemsObject;

    qint32 MaxCount() const { return FMaxCount; }
    void SetMaxCount(qint32 value) { FMaxCount = ClampCount(value); }

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    qint32 FMaxCount = 50;
    bool FRealCountStored = false; // the record holds RealCount after MaxCount
};

// A habit list that shows MaxCount entries and keeps RealCount
// (MaxCount + 16); the two never differ by anything else.
class TMdrLimitedHabitsItems : public TMdrCountedHabitsItems
{
public:
    explicit TMdrLimitedHabitsItems(TUltraComponent *owner = nullptr);

    qint32 RealCount() const { return FMaxCount + SpareCount; }
    void SetRealCount(qint32 value) { SetMaxCount(value - SpareCount); }
    // The entries shown: at most MaxCount.
    int GetCount() const { return std::min(Count(), FMaxCount); }
    TMdrMyHabitsItemObject *GetHitItem(int index) const;
};

class TMdrMyFavoriteSongsItem : public TMdrCountedHabitsItems
{
    ULTRA_CLASS(TMdrMyFavoriteSongsItem)

public:
    explicit TMdrMyFavoriteSongsItem(TUltraComponent *owner = nullptr);

    TMdrMyFavoriteSongItem *NewFavoriteItem();
    // -1 when the entry's song cannot be found or its file has a favourite
    // already; else the sorted Add, which answers the index of a favourite
    // of the same title instead of adding a second.
    int AddFavorite(TMdrMyFavoriteSongItem *entry);
    TMdrMyFavoriteSongItem *FindByFileId(qint32 fileId) const;
    TMdrMyFavoriteSongItem *GetFavoriteItem(int index) const;

    QString DefaultTitle() const override;
};

class TMdrRecentlyPlayedSongsItem : public TMdrCountedHabitsItems
{
    ULTRA_CLASS(TMdrRecentlyPlayedSongsItem)

public:
    explicit TMdrRecentlyPlayedSongsItem(TUltraComponent *owner = nullptr);

    TMdrRecentlyPlayedSongItem *FindByFileId(qint32 fileId) const;
    QString DefaultTitle() const override;
};

class TMdrTopHitsSongsItem : public TMdrLimitedHabitsItems
{
    ULTRA_CLASS(TMdrTopHitsSongsItem)

public:
    explicit TMdrTopHitsSongsItem(TUltraComponent *owner = nullptr);

    TMdrTopHitsSongItem *FindByFileId(qint32 fileId) const;
    QString DefaultTitle() const override;
};

class TMdrTopHitsArtistsItem : public TMdrLimitedHabitsItems
{
    ULTRA_CLASS(TMdrTopHitsArtistsItem)

public:
    explicit TMdrTopHitsArtistsItem(TUltraComponent *owner = nullptr);

    // The first of the shown entries with this artist, or nullptr.
    TMdrTopHitsArtistItem *FindByArtistId(qint32 artistId) const;
    QString DefaultTitle() const override;
};

class TMdrMyDownloadedSongsItems : public TMdrVersionLevel<TMdrMyHabitsItemsObject>
{
    ULTRA_CLASS(TMdrMyDownloadedSongsItems)

public:
    explicit TMdrMyDownloadedSongsItems(TUltraComponent *owner = nullptr);

    QString DefaultTitle() const override;
};

class TMdrMySearchHistoryItems : public TMdrLimitedHabitsItems
{
    ULTRA_CLASS(TMdrMySearchHistoryItems)

public:
    explicit TMdrMySearchHistoryItems(TUltraComponent *owner = nullptr);

    QString DefaultTitle() const override;
};

// The habits group: favourites, recently played, top-hits songs and top-hits
// artists, made with the group and stored in one record.
class TMdrAllMyHabitsLinks : public TMdrMediaGroupObject
{
    ULTRA_CLASS(TMdrAllMyHabitsLinks)

public:
    static constexpr qint32 RecordVersion = 1;
    static constexpr int ListCount = 4;

    explicit TMdrAllMyHabitsLinks(TUltraComponent *owner = nullptr);

    TMdrMyFavoriteSongsItem *MyFavoriteSongs() const { return FFavorites; }
    TMdrRecentlyPlayedSongsItem *RecentlyPlayedSongs() const { return FRecentlyPlayed; }
    TMdrTopHitsSongsItem *TopHitsSongs() const { return FTopHitsSongs; }
    TMdrTopHitsArtistsItem *TopHitsArtists() const { return FTopHitsArtists; }

    int GetListCount() const { return Count(); }
    // 0 favourites, 1 recently played, 2 top-hits songs, 3 top-hits artists.
    TMdrMyHabitsItemsObject *GetList(int index) const;
    // The entries of all four lists.
    int GetSongCount() const;
    // Empties the four lists; the lists stay.
    void ClearLists();
    void Clear() override { ClearLists(); }
    // Titles in the current language, whatever the file held.
    void LoadListTitles();

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    void CreateLists();

    TMdrMyFavoriteSongsItem *FFavorites = nullptr;
    TMdrRecentlyPlayedSongsItem *FRecentlyPlayed = nullptr;
    TMdrTopHitsSongsItem *FTopHitsSongs = nullptr;
    TMdrTopHitsArtistsItem *FTopHitsArtists = nullptr;
};
