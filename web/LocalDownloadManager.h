#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <functional>
#include <memory>

class TMdrLocalDownItemObject;
class TMdrLocalDownloadManager;
class TMdrOnlineSongLinkDataItem;
class TUltraMultiDownloadItem;
class TUltraTranslator;

// The song data hung on one download task: the search result it came from,
// the keyword, and the catalog of finished downloads it will go to. Task and
// Catalog are references and are not stored.
class TMdrSongDownloadItemExData : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongDownloadItemExData)

public:
    explicit TMdrSongDownloadItemExData(TUltraComponent *owner = nullptr);
    ~TMdrSongDownloadItemExData() override;

    TMdrOnlineSongLinkDataItem &LinkItem() const { return *FLinkItem; }
    QString Keyword;
    TUltraMultiDownloadItem *Task = nullptr;
    TMdrLocalDownItemObject *Catalog() const { return FCatalog; }
    void SetCatalog(TMdrLocalDownItemObject *entry);
    QString CatalogName;

    void Assign(const TUltraComponent &source) override;
    // Version 2; an unknown version reads nothing more, not even the
    // inherited record.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    std::unique_ptr<TMdrOnlineSongLinkDataItem> FLinkItem;
    TMdrLocalDownItemObject *FCatalog = nullptr;
};

// One entry of the tree of finished and deleted downloads; its children are
// further entries. Kind: 0 plain, 1 the finished catalog, 2 a finished
// download, 3 a deleted download or the catalog of deleted downloads.
class TMdrLocalDownItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TMdrLocalDownItemObject)

public:
    explicit TMdrLocalDownItemObject(TUltraComponent *owner = nullptr);
    ~TMdrLocalDownItemObject() override;

    TMdrLocalDownloadManager *Manager = nullptr;
    quint8 Kind = 0;
    QString Title;
    QString ReservedText;
    TUltraMultiDownloadItem &Task() const { return *FTask; }

    int AddItem(TMdrLocalDownItemObject *entry);
    void InsertItem(int index, TMdrLocalDownItemObject *entry);
    TMdrLocalDownItemObject *GetItem(int index) const { return ItemAs<TMdrLocalDownItemObject>(index); }

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    // A failing task-data handler fails the whole write (its exception goes
    // on), so a save never leaves half a record behind.
    void SaveToStream(TUltraStream &stream) const override;

private:
    std::unique_ptr<TUltraMultiDownloadItem> FTask;
};

// A finished download.
class TMdrLocalDownCompleteItem : public TMdrLocalDownItemObject
{
    ULTRA_CLASS(TMdrLocalDownCompleteItem)

public:
    explicit TMdrLocalDownCompleteItem(TUltraComponent *owner = nullptr);
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// A deleted download, or the catalog of them.
class TMdrLocalDownTrashItem : public TMdrLocalDownItemObject
{
    ULTRA_CLASS(TMdrLocalDownTrashItem)

public:
    explicit TMdrLocalDownTrashItem(TUltraComponent *owner = nullptr);
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// The tree of finished and deleted downloads that the download centre shows
// and keeps in LocalDownMan.dat.
class TMdrLocalDownloadManager : public TUltraItemObject
{
    ULTRA_CLASS(TMdrLocalDownloadManager)

public:
    // Reads or writes the user data of an entry's task at the stream's
    // position.
    using TTaskDataEvent = std::function<void(TUltraComponent *sender, TUltraMultiDownloadItem *task,
                                              TUltraStream &stream)>;

    explicit TMdrLocalDownloadManager(TUltraComponent *owner = nullptr);
    ~TMdrLocalDownloadManager() override;

    TUltraTranslator *slMain = nullptr;
    TMdrLocalDownItemObject &Root() const { return *FRoot; }
    TMdrLocalDownItemObject *FinishedCatalog() const { return FFinished; }
    TMdrLocalDownItemObject *DeletedCatalog() const { return FDeleted; }
    TTaskDataEvent OnLoadTaskData;
    TTaskDataEvent OnSaveTaskData;

    void InitCatalogs();
    void UpdateCatalogTitles();
    TMdrLocalDownCompleteItem *NewCompleteItem();
    TMdrLocalDownTrashItem *NewTrashItem();
    TMdrLocalDownItemObject *FindCatalogByTitle(const QString &title) const;
    TMdrLocalDownItemObject *FindCatalogByKind(int kind) const;
    void RelinkCatalogs();
    int IndexOfCompletedFile(const QString &path) const;
    void DeleteTaskEntry(const TUltraMultiDownloadItem *task);
    // Deletes, from the last to the first, every finished download whose
    // song was searched with keyword (ASCII letters in any case); how many
    // went.
    int DeleteFinishedByKeyword(const QString &keyword);

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
    bool LoadFromFile(const QString &fileName) override;
    // Atomic: any failure keeps the old file and gives false.
    bool SaveToFile(const QString &fileName) const override;

private:
    TMdrLocalDownItemObject *FindDepthFirst(const std::function<bool(const TMdrLocalDownItemObject *)> &match) const;

    std::unique_ptr<TMdrLocalDownItemObject> FRoot;
    TMdrLocalDownItemObject *FFinished = nullptr;
    TMdrLocalDownItemObject *FDeleted = nullptr;
};

// The download centre's side of the lists: one manager with its translator
// and both task-data handlers set before anything is loaded, read from and
// saved to one file.
class TMdrLocalDownloadLists
{
public:
    explicit TMdrLocalDownloadLists(TUltraTranslator *translator = nullptr);
    ~TMdrLocalDownloadLists();

    TMdrLocalDownloadManager &Manager() const { return *FManager; }
    // Loads the file when it exists, else starts with the two catalogs.
    bool Load(const QString &fileName);
    bool Save(const QString &fileName) const;
    // The bytes Save writes, for a writer on another thread.
    bool SaveToBytes(QByteArray &bytes) const;

    // The handlers, as the download centre sets them.
    static void LoadTaskData(TMdrLocalDownloadManager &manager, TUltraMultiDownloadItem *task, TUltraStream &stream);
    static void SaveTaskData(TUltraMultiDownloadItem *task, TUltraStream &stream);

private:
    std::unique_ptr<TMdrLocalDownloadManager> FManager;
};
