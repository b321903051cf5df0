#pragma once

#include "library/MediaItemObject.h"

#include <QString>

#include <functional>
#include <vector>

class TMdrAlbumItem;
class TMdrRefSongItem;
class TMdrSongItem;
class TMdrSongSearcher;
class TMdrSongSearcherAlbumItem;
class TMdrSongSearcherSongItem;
class TUltraThread;

// What a match found, and what the searcher's result trees are made of.
class TMdrSongSearcherItemObject : public TMdrMediaCatalogObject
{
    ULTRA_CLASS(TMdrSongSearcherItemObject)

public:
    explicit TMdrSongSearcherItemObject(TUltraComponent *owner = nullptr);

    // 1: the song's texts hold the searched text; 2: only its file's path.
    quint8 Kind = 1;

    // The searcher that owns the item, directly or through its parent.
    TMdrSongSearcher *Searcher() const;

    // The child at index when it is an album group / a song row, else
    // nullptr.
    TMdrSongSearcherAlbumItem *GetAlbumItem(int index) const;
    TMdrSongSearcherSongItem *GetSongItem(int index) const;
    // The first album group of that album name / the first song row of that
    // song title (case ignored as the library ignores it); nullptr when none.
    TMdrSongSearcherAlbumItem *FindAlbumGroup(const QString &albumName) const;
    TMdrSongSearcherSongItem *FindSongRow(const QString &title) const;

    // By kind, then by title.
    int Compare(const TUltraLinkObject *item) const override;

protected:
    // In a list sorted by kind and title: the child of that kind and title,
    // -1 when none.
    int IndexOfKindTitle(quint8 kind, const QString &title) const;

private:
    // The first child of type Item with that title, of any kind.
    template <typename Item> Item *FirstOfTitle(const QString &title) const;
};

// A song row: one matching song, found again by its id. The row keeps the
// song's title as its catalog title, so the list stays in order when the
// song is renamed meanwhile. As a container it holds song rows.
class TMdrSongSearcherSongItem : public TMdrSongSearcherItemObject
{
    ULTRA_CLASS(TMdrSongSearcherSongItem)

public:
    explicit TMdrSongSearcherSongItem(TUltraComponent *owner = nullptr);

    using TMdrSongSearcherItemObject::GetSongItem;
    // The library song of the row; nullptr once it left the library.
    TMdrSongItem *GetSongItem() const;
    qint32 SongId() const;
    void SetSongItem(TMdrSongItem *song);

private:
    TMdrRefSongItem *FSong; // owned through the component tree
};

// An album group: the matching songs of one album name. The album is found
// again by its id; its name is the group's catalog title. As a container it
// holds album groups.
class TMdrSongSearcherAlbumItem : public TMdrSongSearcherItemObject
{
    ULTRA_CLASS(TMdrSongSearcherAlbumItem)

public:
    explicit TMdrSongSearcherAlbumItem(TUltraComponent *owner = nullptr);

    using TMdrSongSearcherItemObject::GetAlbumItem;
    // The album of the group; nullptr once it left the library.
    TMdrAlbumItem *GetAlbumItem() const;
    qint32 AlbumId() const { return FAlbumId; }
    void SetAlbumItem(TMdrAlbumItem *album);
    const QString &AlbumName() const { return CatalogTitle(); }

private:
    qint32 FAlbumId = 0;
};

// Where the running search stands.
class TMdrSongSearchNowItemData : public TUltraComponent
{
public:
    using TUltraComponent::TUltraComponent;
    const char *ClassName() const override { return "TMdrSongSearchNowItemData"; }

    qint32 SongId = 0; // the song tested last
    int MatchCount = 0;
    QString UpperText;
};

// The library search behind the search box: a worker of idle priority goes
// through every song of the library as it stands at the start and gathers the matches into a flat list of song rows
// (one per title) and a list of album groups (one per album name), and
// reports each row as it comes.
//
// Only the GUI thread touches the library and the results: the worker takes
// the songs' ids from the GUI thread, then their texts (search text, file
// path) in slices, matches them on its own, and hands the matches back;
// each match is applied on the GUI thread with its song found again by id,
// so a song deleted meanwhile is skipped. A running search therefore never
// reads the Songs group while a scan or an edit changes it.
class TMdrSongSearcher : public TMdrMediaGroupObject
{
    ULTRA_CLASS(TMdrSongSearcher)

public:
    using TFoundItemEvent = std::function<void(TMdrSongSearcher *sender, TMdrSongSearcherSongItem *row)>;
    using TNotifyEvent = std::function<void(TMdrSongSearcher *sender)>;

    explicit TMdrSongSearcher(TUltraComponent *owner = nullptr);
    ~TMdrSongSearcher() override;

    // Stops a running search first.
    void SetMediaManager(TMdrMediaManager *manager);
    TMdrMediaManager *MediaManager() const { return Manager(); }

    // A non-empty text starts a new search (a running one stops first); an
    // empty one empties the results and leaves a running search alone,
    // which goes on adding to them.
    void SearchText(const QString &text);
    // Stops the worker and waits for it, serving its calls meanwhile; the
    // results found so far stay.
    void StopSearch();
    void ClearResults();

    // A song leaves the library: the rows holding it go, and album groups
    // left empty with them. Called before the song is freed.
    void SongDeleted(qint32 songId);

    // The album groups.
    int GetCatalogCount() const override;
    TMdrMediaItemObject *GetCatalog(int index) const override;
    // The song rows.
    int GetSongResultCount() const;
    TMdrSongSearcherSongItem *GetSongResult(int index) const;
    TMdrSongSearcherSongItem *SongResults() const { return FSongResults; }
    TMdrSongSearcherAlbumItem *AlbumResults() const { return FAlbumResults; }

    TMdrSongSearcherSongItem *LastRow() const { return FLastRow; }
    // The text of the running (or last) search.
    const QString &CurrentText() const { return FText; }
    // From the start of a search until its worker has ended.
    bool Busy() const { return FBusy; }
    const TMdrSongSearchNowItemData &NowData() const { return *FNow; }

    // Fired for every row a match adds or reuses: its song row, then its
    // row in the album group.
    TFoundItemEvent OnFoundItem;
    // Fired when a search has gone through the songs or was stopped; not
    // for one that a new search replaced.
    TNotifyEvent OnSearchDone;

    // Songs whose texts one call into the GUI thread takes.
    static constexpr int SliceSize = 256;

private:
    struct TSongText;
    struct TMatch;
    class TWorkerState;

    void runWorker(TWorkerState &state);
    // Runs method on the GUI thread, counted as one of the worker's calls.
    void synchronized(TWorkerState &state, const std::function<void()> &method);
    // Checks the manager and takes the ids of the songs to test.
    bool beginSearch(TWorkerState &state);
    // The texts of the next slice of those songs.
    void takeSlice(TWorkerState &state);
    void applyMatches(TWorkerState &state);
    void endSearch(quint64 serial);
    TMdrSongItem *findSong(qint32 songId) const;
    // False when the song is gone.
    bool addMatch(const TWorkerState &state, qint32 songId, quint8 kind);
    TMdrSongSearcherSongItem *addRow(TMdrSongSearcherItemObject *list, TMdrSongItem *song, quint8 kind);
    void fireFound(TMdrSongSearcherSongItem *row);

    TMdrSongSearcherSongItem *FSongResults;   // owned through the component tree
    TMdrSongSearcherAlbumItem *FAlbumResults; // owned through the component tree
    TMdrSongSearchNowItemData *FNow;          // owned through the component tree
    TMdrSongSearcherSongItem *FLastRow = nullptr;
    TUltraThread *FWorker = nullptr;
    // Workers stopped from inside one of their own calls: they end on their
    // own and are freed at the next stop.
    std::vector<TUltraThread *> FRetired;
    int FCallDepth = 0;
    quint64 FSerial = 0;
    QString FText;
    bool FBusy = false;
};
