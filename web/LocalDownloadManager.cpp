/*
 * Builds, searches and stores the tree of finished and deleted downloads. The manager owns a root
 * entry, an entry owns one download task, and song data hangs on that task as a bare pointer which
 * the entry deletes. A save starts at the root and calls back through the entries' Manager to
 * write song data; a load takes the same way, then finds the two catalogs by Kind and ties songs
 * to their catalogs by title. FFinished and FDeleted are borrowed pointers into this tree, so code
 * that replaces the tree must set them again. The task-data handlers have to be set before a load.
 */
#include "web/LocalDownloadManager.h"

#include "foundation/TextEngine.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraTranslation.h"
#include "media/SongLinkItems.h"
#include "platform/CaughtException.h"
#include "platform/CodePage.h"
#include "web/MultiDownloadItem.h"

#include <QFileInfo>

// ---------------------------------------------------------------- song data

TMdrSongDownloadItemExData::TMdrSongDownloadItemExData(TUltraComponent *owner)
    : TUltraItemObject(owner), FLinkItem(std::make_unique<TMdrOnlineSongLinkDataItem>())
{
}

TMdrSongDownloadItemExData::~TMdrSongDownloadItemExData() = default;

// The catalog is borrowed and its title copied beside it, because the name can be stored and the
// pointer cannot. A change to null empties the name too.
void TMdrSongDownloadItemExData::SetCatalog(TMdrLocalDownItemObject *entry)
{
    // Leaves CatalogName alone as well: null set over null keeps the name just read from a stream,
    // and the manager's load needs that name to search again later.
    if (entry == FCatalog)
        return;
    FCatalog = entry;
    CatalogName = entry ? entry->Title : QString();
}

void TMdrSongDownloadItemExData::Assign(const TUltraComponent &source)
{
    // A source of another class changes nothing.
    const auto *other = dynamic_cast<const TMdrSongDownloadItemExData *>(&source);
    if (!other)
        return;
    FLinkItem->Assign(*other->FLinkItem);
    Task = other->Task;
    SetCatalog(other->FCatalog);
    // SetCatalog may just have put the catalog's title here, or may have returned early. Copying
    // the name last keeps the source's own, also when its catalog was not found.
    CatalogName = other->CatalogName;
    Keyword = other->Keyword;
}

void TMdrSongDownloadItemExData::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    if (version != 1 && version != 2)
        return;
    FLinkItem->LoadFromStream(stream);
    CatalogName = stream.ReadString();
    // Version 1 records have no keyword; Keyword then keeps the value it had.
    if (version == 2)
        Keyword = stream.ReadString();
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrSongDownloadItemExData::SaveToStream(TUltraStream &stream) const
{
    // The order of the writes below is the order LoadFromStream reads in. A new field needs a new
    // version number here and a branch there.
    stream.WriteInteger(2);
    FLinkItem->SaveToStream(stream);
    stream.WriteString(CatalogName);
    stream.WriteString(Keyword);
    TUltraItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- entries

TMdrLocalDownItemObject::TMdrLocalDownItemObject(TUltraComponent *owner)
    : TUltraItemObject(owner), FTask(std::make_unique<TUltraMultiDownloadItem>())
{
    // An entry made under another entry or under the manager takes its Manager from there, once,
    // at construction. With any other owner it has none until it is set by hand, as the manager
    // does for its root.
    if (auto *entry = dynamic_cast<TMdrLocalDownItemObject *>(owner))
        Manager = entry->Manager;
    else if (auto *manager = dynamic_cast<TMdrLocalDownloadManager *>(owner))
        Manager = manager;
}

TMdrLocalDownItemObject::~TMdrLocalDownItemObject()
{
    // The cast is not checked, so whatever is set as a task's data in this tree must be a
    // TMdrSongDownloadItemExData that nobody else deletes.
    delete static_cast<TMdrSongDownloadItemExData *>(FTask->Data());
    FTask->SetData(nullptr);
    FTask.reset();
    FreeChildren();
}

int TMdrLocalDownItemObject::AddItem(TMdrLocalDownItemObject *entry)
{
    return Add(entry);
}

void TMdrLocalDownItemObject::InsertItem(int index, TMdrLocalDownItemObject *entry)
{
    Insert(index, entry);
}

// Manager, children and the task's song data stay as they are; the task's CopyFrom takes path,
// size and links but not its data pointer.
void TMdrLocalDownItemObject::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrLocalDownItemObject *>(&source);
    if (!other)
        return;
    Kind = other->Kind;
    FTask->CopyFrom(*other->FTask);
    Title = other->Title;
    ReservedText = other->ReservedText;
}

void TMdrLocalDownItemObject::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1) {
        Kind = quint8(stream.ReadInteger());
        Title = stream.ReadString();
        ReservedText = stream.ReadString();
        FTask->LoadFromStream(stream);
        // The flag tells whether song data follows. The handler must read exactly what the save
        // handler wrote, or the inherited record behind it is read from the wrong place.
        if (stream.ReadBoolean()) {
            if (!Manager || !Manager->OnLoadTaskData) {
                // The data has no length of its own: the rest would be read
                // out of step.
                stream.Fail();
                return;
            }
            Manager->OnLoadTaskData(Manager, FTask.get(), stream);
        }
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrLocalDownItemObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteInteger(Kind);
    stream.WriteString(Title);
    stream.WriteString(ReservedText);
    FTask->SaveToStream(stream);
    // Only data that a handler writes is announced.
    const bool userData = FTask->Data() && Manager && Manager->OnSaveTaskData;
    stream.WriteBoolean(userData);
    if (userData)
        Manager->OnSaveTaskData(Manager, FTask.get(), stream);
    TUltraItemObject::SaveToStream(stream);
}

TMdrLocalDownCompleteItem::TMdrLocalDownCompleteItem(TUltraComponent *owner) : TMdrLocalDownItemObject(owner)
{
    // A default for new entries. A load replaces it with the stored Kind, so the finished catalog,
    // which is of this class too, comes back as 1.
    Kind = 2;
}

void TMdrLocalDownCompleteItem::LoadFromStream(TUltraStream &stream)
{
    // Read to stay in step with SaveToStream, which writes a number of its own before the base
    // record; the value is not used.
    stream.ReadInteger();
    TMdrLocalDownItemObject::LoadFromStream(stream);
}

void TMdrLocalDownCompleteItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    TMdrLocalDownItemObject::SaveToStream(stream);
}

TMdrLocalDownTrashItem::TMdrLocalDownTrashItem(TUltraComponent *owner) : TMdrLocalDownItemObject(owner)
{
    Kind = 3;
}

void TMdrLocalDownTrashItem::LoadFromStream(TUltraStream &stream)
{
    // As for a finished download, this number stands before the base record and is read past.
    stream.ReadInteger();
    TMdrLocalDownItemObject::LoadFromStream(stream);
}

void TMdrLocalDownTrashItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    TMdrLocalDownItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- manager

TMdrLocalDownloadManager::TMdrLocalDownloadManager(TUltraComponent *owner)
    : TUltraItemObject(owner), FRoot(std::make_unique<TMdrLocalDownItemObject>())
{
    // The root is made without an owner, so its constructor found no Manager. Entries made under
    // it copy theirs from here.
    FRoot->Manager = this;
}

TMdrLocalDownloadManager::~TMdrLocalDownloadManager()
{
    // The tree goes first, while the manager its entries point to still has its other members.
    FRoot.reset();
}

void TMdrLocalDownloadManager::InitCatalogs()
{
    // FFinished and FDeleted still name the old catalogs until they are set below, so nothing in
    // between may use them.
    FRoot->Clear();
    auto *finished = new TMdrLocalDownCompleteItem(FRoot.get());
    FRoot->AddItem(finished);
    // The constructor made it 2, like a single download. Kind 1 is what RelinkCatalogs looks for
    // after a load.
    finished->Kind = 1;
    FFinished = finished;
    auto *deleted = new TMdrLocalDownTrashItem(FRoot.get());
    FRoot->AddItem(deleted);
    FDeleted = deleted;
    UpdateCatalogTitles();
}

void TMdrLocalDownloadManager::UpdateCatalogTitles()
{
    // Without a translator the titles stay as they are, loaded ones included.
    if (!slMain)
        return;
    if (FFinished)
        FFinished->Title = slMain->GetText(QStringLiteral("CatalogTitle_DownloadComplete"));
    if (FDeleted)
        FDeleted->Title = slMain->GetText(QStringLiteral("CatalogTitle_DownloadDeleted"));
}

TMdrLocalDownCompleteItem *TMdrLocalDownloadManager::NewCompleteItem()
{
    // The entry is in no catalog yet; the caller puts it into one.
    auto *entry = new TMdrLocalDownCompleteItem(this);
    entry->Manager = this;
    return entry;
}

TMdrLocalDownTrashItem *TMdrLocalDownloadManager::NewTrashItem()
{
    auto *entry = new TMdrLocalDownTrashItem(this);
    entry->Manager = this;
    return entry;
}

// Tests a parent before its children and goes down into one child before the next: for a finished
// catalog holding a and b, then a deleted catalog, the order is finished, a, b, deleted. The first
// match ends the search. The root itself is not tested.
TMdrLocalDownItemObject *
TMdrLocalDownloadManager::FindDepthFirst(const std::function<bool(const TMdrLocalDownItemObject *)> &match) const
{
    std::function<TMdrLocalDownItemObject *(const TMdrLocalDownItemObject *)> walk =
        [&](const TMdrLocalDownItemObject *entry) -> TMdrLocalDownItemObject * {
        for (int i = 0; i < entry->Count(); ++i) {
            TMdrLocalDownItemObject *child = entry->GetItem(i);
            if (!child)
                continue;
            if (match(child))
                return child;
            if (TMdrLocalDownItemObject *found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(FRoot.get());
}

TMdrLocalDownItemObject *TMdrLocalDownloadManager::FindCatalogByTitle(const QString &title) const
{
    // An empty title would otherwise match the first entry without one.
    if (title.isEmpty())
        return nullptr;
    // Titles are compared as bytes of the ANSI code page, so both sides go through the same
    // conversion.
    const QByteArray key = platform::toAnsi(title);
    return FindDepthFirst([&](const TMdrLocalDownItemObject *entry) {
        return TUltraLinkTextIndexItem::CompareKeys(platform::toAnsi(entry->Title), key) == 0;
    });
}

TMdrLocalDownItemObject *TMdrLocalDownloadManager::FindCatalogByKind(int kind) const
{
    return FindDepthFirst([&](const TMdrLocalDownItemObject *entry) { return entry->Kind == kind; });
}

void TMdrLocalDownloadManager::RelinkCatalogs()
{
    FFinished = FindCatalogByKind(1);
    // Deleted downloads have Kind 3 as well. The search still gives their catalog, because a
    // parent is tested before what lies in it. Either pointer is null when the tree has no such
    // entry.
    FDeleted = FindCatalogByKind(3);
}

// Looks at the direct children of the finished catalog. The index holds until that list changes;
// -1 stands for no match and for no catalog.
int TMdrLocalDownloadManager::IndexOfCompletedFile(const QString &path) const
{
    if (!FFinished)
        return -1;
    const QByteArray key = platform::toAnsi(path);
    for (int i = 0; i < FFinished->Count(); ++i) {
        const TMdrLocalDownItemObject *entry = FFinished->GetItem(i);
        if (entry && TUltraLinkTextIndexItem::CompareKeys(platform::toAnsi(entry->Task().TargetPath()), key) == 0)
            return i;
    }
    return -1;
}

int TMdrLocalDownloadManager::DeleteFinishedByKeyword(const QString &keyword)
{
    if (!FFinished || keyword.isEmpty())
        return 0;
    const QByteArray key = platform::toAnsi(keyword);
    int deleted = 0;
    // Backwards, because a delete moves the entries behind it: after deleting 2 of 0 to 3, the old
    // 3 is at 2 and the loop goes on with 1, so none is skipped.
    for (int i = FFinished->Count() - 1; i >= 0; --i) {
        const TMdrLocalDownItemObject *entry = FFinished->GetItem(i);
        const auto *data = entry ? static_cast<const TMdrSongDownloadItemExData *>(entry->Task().Data()) : nullptr;
        // Entries without song data stay, whatever the keyword.
        if (data && TTextEngine::CompareKeys(platform::toAnsi(data->LinkItem().SearchKeyText), key) == 0) {
            FFinished->Delete(i);
            ++deleted;
        }
    }
    return deleted;
}

void TMdrLocalDownloadManager::DeleteTaskEntry(const TUltraMultiDownloadItem *task)
{
    std::function<bool(TMdrLocalDownItemObject *)> walk = [&](TMdrLocalDownItemObject *entry) {
        for (int i = 0; i < entry->Count(); ++i) {
            TMdrLocalDownItemObject *child = entry->GetItem(i);
            if (!child)
                continue;
            // The entry is found by the address of its task; the task passed in is compared and
            // not read.
            if (&child->Task() == task) {
                // The catalog pointers are dropped before the delete, or they would point at a
                // freed entry.
                if (child == FFinished)
                    FFinished = nullptr;
                if (child == FDeleted)
                    FDeleted = nullptr;
                // The child is gone and the count has changed, so the walk ends here at every
                // level.
                entry->Delete(i);
                return true;
            }
            if (walk(child))
                return true;
        }
        return false;
    };
    walk(FRoot.get());
}

void TMdrLocalDownloadManager::LoadFromStream(TUltraStream &stream)
{
    // The load replaces the entries these point to. They stay null until RelinkCatalogs, and song
    // data read meanwhile finds its catalog by title.
    FFinished = FDeleted = nullptr;
    if (stream.ReadInteger() == 1)
        FRoot->LoadFromStream(stream);
    RelinkCatalogs();
    // Catalogs later in the file than a song were not there when its data
    // was read: the songs find theirs again now.
    std::function<void(TMdrLocalDownItemObject *)> relink = [&](TMdrLocalDownItemObject *entry) {
        for (int i = 0; i < entry->Count(); ++i) {
            TMdrLocalDownItemObject *child = entry->GetItem(i);
            if (!child)
                continue;
            auto *data = static_cast<TMdrSongDownloadItemExData *>(child->Task().Data());
            if (data && !data->Catalog() && !data->CatalogName.isEmpty()) {
                // SetCatalog overwrites CatalogName with the title of the entry it is given. The
                // copy serves for the search and then puts the stored spelling back.
                const QString name = data->CatalogName;
                data->SetCatalog(FindCatalogByTitle(name));
                data->CatalogName = name;
            }
            relink(child);
        }
    };
    relink(FRoot.get());
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrLocalDownloadManager::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    FRoot->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

bool TMdrLocalDownloadManager::LoadFromFile(const QString &fileName)
{
    const bool loaded = TUltraItemObject::LoadFromFile(fileName);
    // Must follow the load: songs find their catalog by the title stored with them, which works
    // while the catalogs still have their stored titles. Afterwards the translator's titles take
    // over.
    UpdateCatalogTitles();
    return loaded;
}

bool TMdrLocalDownloadManager::SaveToFile(const QString &fileName) const
{
    // A name without a base part is refused, such as ".dat" or a path that ends in a slash.
    if (fileName.isEmpty() || QFileInfo(fileName).completeBaseName().isEmpty())
        return false;
    TUltraStream stream;
    if (!stream.OpenWrite(fileName))
        return false;
    // A task-data handler may throw in the middle of a record; the exception ends here and becomes
    // a false result.
    try {
        SaveToStream(stream);
    } catch (...) {
        platform::logCaughtException("saving the download list");
        stream.Fail(); // nothing of it is saved: the old file stays
        return false;
    }
    return stream.Close();
}

// ---------------------------------------------------------------- lists

TMdrLocalDownloadLists::TMdrLocalDownloadLists(TUltraTranslator *translator)
    : FManager(std::make_unique<TMdrLocalDownloadManager>())
{
    FManager->slMain = translator;
    // The lambda keeps this, which is sound as long as the manager does not outlive the lists that
    // own it.
    FManager->OnLoadTaskData = [this](TUltraComponent *, TUltraMultiDownloadItem *task, TUltraStream &stream) {
        LoadTaskData(*FManager, task, stream);
    };
    FManager->OnSaveTaskData = [](TUltraComponent *, TUltraMultiDownloadItem *task, TUltraStream &stream) {
        SaveTaskData(task, stream);
    };
}

TMdrLocalDownloadLists::~TMdrLocalDownloadLists() = default;

bool TMdrLocalDownloadLists::Load(const QString &fileName)
{
    // A file that exists but cannot be loaded gives false, and the list is not started afresh in
    // its place. A missing file is a normal first start.
    if (QFileInfo::exists(fileName))
        return FManager->LoadFromFile(fileName);
    FManager->InitCatalogs();
    return true;
}

bool TMdrLocalDownloadLists::Save(const QString &fileName) const
{
    return FManager->SaveToFile(fileName);
}

bool TMdrLocalDownloadLists::SaveToBytes(QByteArray &bytes) const
{
    bytes.clear();
    TUltraStream stream;
    if (!stream.OpenWriteBuffer(&bytes))
        return false;
    // Goes past SaveToFile, so an exception from a handler reaches the caller here.
    FManager->SaveToStream(stream);
    return stream.Close();
}

void TMdrLocalDownloadLists::LoadTaskData(TMdrLocalDownloadManager &manager, TUltraMultiDownloadItem *task,
                                          TUltraStream &stream)
{
    auto *data = new TMdrSongDownloadItemExData;
    delete static_cast<TMdrSongDownloadItemExData *>(task->Data());
    // The task holds the data before anything is read, so a read that throws leaves it with an
    // owner that deletes it.
    task->SetData(data);
    data->Task = task;
    data->LoadFromStream(stream);
    // When the catalog comes later in the file this finds nothing; CatalogName stays, and the
    // manager's LoadFromStream tries again once the tree is complete.
    data->SetCatalog(data->CatalogName.isEmpty() ? nullptr : manager.FindCatalogByTitle(data->CatalogName));
}

void TMdrLocalDownloadLists::SaveTaskData(TUltraMultiDownloadItem *task, TUltraStream &stream)
{
    // Writes nothing without data. That keeps the stream in step, since an entry announces song
    // data only when its task has some.
    if (const auto *data = static_cast<const TMdrSongDownloadItemExData *>(task->Data()))
        data->SaveToStream(stream);
}

ULTRA_REGISTER_CLASS(TMdrSongDownloadItemExData)
ULTRA_REGISTER_CLASS(TMdrLocalDownItemObject)
ULTRA_REGISTER_CLASS(TMdrLocalDownCompleteItem)
ULTRA_REGISTER_CLASS(TMdrLocalDownTrashItem)
