#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <functional>
#include <vector>

class TMdrMelvaneAlbumDataItem;
class TMdrMelvaneModule;
class TUltraThread;

// One loaded set; a container of them is a list of sets.
class TMdrActiveMelvaneAlbumItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrActiveMelvaneAlbumItem)

public:
    explicit TMdrActiveMelvaneAlbumItem(TUltraComponent *owner = nullptr);

    // The set file it was read from; empty for a set made from an album.
    QString FileName;
    TMdrMelvaneModule *VaneModule() const { return FVaneModule; }

    TMdrActiveMelvaneAlbumItem *NewItem();
    TMdrActiveMelvaneAlbumItem *GetItem(int index) const { return ItemAs<TMdrActiveMelvaneAlbumItem>(index); }

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;

protected:
    void ResetFields() override;

private:
    TMdrMelvaneModule *FVaneModule; // owned through the component tree
};

// The sets that lie in the download folder: each sub-folder (in name order)
// gives the first set file in it (in name order, ".melv" in any case). A
// load runs on a thread of idle priority over a list of its own, which
// replaces AlbumItems on the GUI thread when it has gone through the
// folder; sets added by AddAlbum meanwhile stay behind the found ones.
class TMyMelvaneManager : public TUltraItemObject
{
    ULTRA_CLASS(TMyMelvaneManager)

public:
    static constexpr int PauseBetweenFoldersMs = 30;

    explicit TMyMelvaneManager(TUltraComponent *owner = nullptr);
    // Stops a running load first.
    ~TMyMelvaneManager() override;

    // Read on the GUI thread; a load replaces its entries there.
    TMdrActiveMelvaneAlbumItem *AlbumItems() const { return FAlbumItems; }
    // On the GUI thread when a load went through a download folder that
    // has sub-folders.
    std::function<void(TMyMelvaneManager *sender)> OnLoadDone;

    // Stops a running load and starts one over folder (the download folder).
    void StartLoad(const QString &folder);
    // Stops a running load; its sets are dropped.
    void StopLoad();
    // From StartLoad until the found sets are in place or the load stopped.
    bool Loading() const { return FLoadRunning; }
    // Appends a set holding a copy of album, named after its AuthorTitle.
    // False for none.
    bool AddAlbum(const TMdrMelvaneAlbumDataItem *album);

    // Appends the set read from fileName to list; false (nothing appended)
    // when it is missing, unreadable or holds no set item.
    static bool LoadSetFile(const QString &fileName, TMdrActiveMelvaneAlbumItem &list);
    // The set file of a sub-folder, or empty.
    static QString SetFileIn(const QString &folder);

private:
    // Puts found in place of the list (on the GUI thread).
    void PutInPlace(TMdrActiveMelvaneAlbumItem &found, bool hadFolders);

    TMdrActiveMelvaneAlbumItem *FAlbumItems;
    TUltraThread *FThread = nullptr;
    bool FLoadRunning = false;
    // Sets AddAlbum appended since the running load began.
    std::vector<const TMdrActiveMelvaneAlbumItem *> FAddedDuringLoad;
};
