#pragma once

#include "libraryui/MediaShowPlusBase.h"

class TMdrAlbumItem;
class TMdrCombineAlbumItem;
class TMdrDirectoryItem;
class TMdrFileItem;
class TMdrMediaStandardItem;
class TMdrSongSearcher;

// The grouped renderers: groups of the library (level 0) with their rows
// (level 1), each group a title band, an optional album block, a column
// header and its rows. A member says which collection it shows and what a
// group and a row hold; measuring, storing and painting are shared. The
// rectangle of a row is kept in the group's child item that stands for it,
// so a song listed in two groups has one rectangle in each.
class TMdrGroupedShowPlus : public TMdrMediaShowPlusObject
{
public:
    using TMdrMediaShowPlusObject::TMdrMediaShowPlusObject;

    int GetLevelCount() override { return 2; }
    int GetChildCount(int level, int parentIndex, int index) override;
    void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect) override;
    void CalcItemLayout(int level, int parentIndex, int index) override;
    TMdrSongItem *GetSongItem(int level, int parentIndex, int index) override;
    int GetSongCount(int level, int parentIndex, int index) override;
    TMdrSongItem *GetGroupSongItem(int level, int parentIndex, int index, int songIndex) override;
    bool MeasureItem() override;
    bool PaintItem() override;
    bool ResetLayout() override;
    bool ShowsList(const TUltraLinkObject *list) override;

protected:
    // The list whose children are the groups; null while it is not there
    // (nothing asks a library group to load for it).
    virtual const TUltraLinkObject *GroupList() = 0;
    virtual int GroupCount() = 0;
    virtual TMdrMediaItemObject *Group(int index) = 0;
    virtual QString GroupTitle(TMdrMediaItemObject &group) = 0;
    // The song a row paints; null for none.
    virtual TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) = 0;
    // The file a row paints beside its song (the folder view only).
    virtual TMdrFileItem *RowFile(TMdrMediaItemObject &, int) { return nullptr; }
    virtual bool RowExists(TMdrMediaItemObject &group, int row) { return RowSong(group, row) != nullptr; }
    // Whether a selected group answers for its songs through the host.
    virtual bool GroupSongsAnswered() const { return false; }
    virtual QString CountFormat(TMdrMediaItemObject &) { return QString(); }
    // A group's column header and one of its rows, with the song painter
    // prepared: the song header and song rows unless a member has columns
    // of its own.
    virtual void PaintHeader(TMdrMediaItemObject &group, const TUltraRect &rect);
    virtual void PaintRow(TMdrMediaItemObject &group, int row, const TUltraRect &rect);

    // Album-style groups: a block between title and header, and pixels
    // added below it.
    virtual bool HasAlbumBlock() const { return false; }
    virtual int ExtraGroupHeight() const { return 0; }
    virtual void PaintAlbumBlock(TMdrMediaItemObject &, const TUltraRect &) {}

    int RowCount(TMdrMediaItemObject &group) const;
    // The child item that keeps a row's rectangle; null when the row does
    // not exist.
    TMdrMediaItemObject *RowHolder(TMdrMediaItemObject &group, int row);

private:
    void MeasureGroup(int index, TMdrMediaItemObject &group);
    void RestoreGroupRects(TMdrMediaItemObject &group);
};

// Library folders and their files.
class TMdrDirectoryShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
    TMdrFileItem *RowFile(TMdrMediaItemObject &group, int row) override;
    bool RowExists(TMdrMediaItemObject &group, int row) override { return RowFile(group, row) != nullptr; }
    bool GroupSongsAnswered() const override { return true; }
};

// Genres and their songs.
class TMdrGenresShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
};

// Playlists and their entries; an entry whose song is gone keeps its slot.
class TMdrPlaylistsShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
};

// Albums, each with its cover block.
class TMdrAlbumsShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
    bool GroupSongsAnswered() const override { return true; }
    bool HasAlbumBlock() const override { return true; }
    void PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect) override;
};

// Combined albums: albums of one name across artists.
class TMdrCombineAlbumsShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
    bool GroupSongsAnswered() const override { return true; }
    bool HasAlbumBlock() const override { return true; }
    int ExtraGroupHeight() const override { return 6; }
    void PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect) override;
};

// The album groups of a library search, each with its album's block.
class TMdrSearchShowPlus : public TMdrGroupedShowPlus
{
public:
    using TMdrGroupedShowPlus::TMdrGroupedShowPlus;

    // Set by the library window; nothing is shown without it.
    TMdrSongSearcher *Searcher = nullptr;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
    bool HasAlbumBlock() const override { return true; }
    int ExtraGroupHeight() const override { return 6; }
    void PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect) override;
};

// The my-habits lists (favourites, recently played, top songs, top
// artists, search history) and their entries. An entry that names nothing
// any more (a deleted artist) keeps its slot empty.
class TMdrMyHabitsShowPlus : public TMdrGroupedShowPlus
{
public:
    // Sets up the columns of the top songs, top artists and search history
    // with the song painter's row and header heights.
    explicit TMdrMyHabitsShowPlus(TUltraListShowObject *owner, const QString &formatsFile = QString());

    TMdrLayout TopSongRowLayout;
    TMdrLayout TopSongHeaderLayout;
    TMdrLayout TopArtistRowLayout;
    TMdrLayout TopArtistHeaderLayout;
    TMdrLayout SearchHistoryRowLayout;
    TMdrLayout SearchHistoryHeaderLayout;

protected:
    const TUltraLinkObject *GroupList() override;
    int GroupCount() override;
    TMdrMediaItemObject *Group(int index) override;
    QString GroupTitle(TMdrMediaItemObject &group) override;
    TMdrSongItem *RowSong(TMdrMediaItemObject &group, int row) override;
    bool RowExists(TMdrMediaItemObject &group, int row) override;
    QString CountFormat(TMdrMediaItemObject &group) override;
    void PaintHeader(TMdrMediaItemObject &group, const TUltraRect &rect) override;
    void PaintRow(TMdrMediaItemObject &group, int row, const TUltraRect &rect) override;
};

// A flat list of songs (one level, entries addressed (0, -1, i)) over a
// standard list; nothing assigns one yet.
class TMdrMediaShowStandardPlus : public TMdrMediaShowPlusObject
{
public:
    using TMdrMediaShowPlusObject::TMdrMediaShowPlusObject;

    TMdrMediaStandardItem *MediaItems = nullptr;

    int GetLevelCount() override { return 1; }
    int GetChildCount(int level, int parentIndex, int index) override;
    void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect) override;
    void CalcItemLayout(int level, int parentIndex, int index) override;
    TMdrSongItem *GetSongItem(int level, int parentIndex, int index) override;
    bool MeasureItem() override;
    bool PaintItem() override;
    bool ResetLayout() override;
    void PaintBackground() override;
    bool ShowsList(const TUltraLinkObject *list) override;

private:
    TMdrMediaStandardItem *Entry(int index) const;
};
