/*
 * Loads the artist sets of a download folder on a background thread and puts them into the
 * manager's list on the GUI thread. StartLoad's worker finds and reads the files through SetFileIn
 * and LoadSetFile into a list of its own, so the shared list stays untouched until Synchronize
 * hands the result to PutInPlace. AddAlbum may append to the shared list meanwhile; FLoadRunning
 * and FAddedDuringLoad let PutInPlace tell those sets from the ones it replaces. StopLoad comes
 * before each new load and in the destructor, because the worker works on the manager through its
 * captured this.
 */
#include "artistsets/MelvaneManager.h"

#include "artistsets/MelvaneItems.h"
#include "foundation/UltraThread.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <memory>

ULTRA_REGISTER_CLASS(TMdrActiveMelvaneAlbumItem)
ULTRA_REGISTER_CLASS(TMyMelvaneManager)

// ---------------------------------------------------------------- loaded set

TMdrActiveMelvaneAlbumItem::TMdrActiveMelvaneAlbumItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FVaneModule(new TMdrMelvaneModule(this))
{}

TMdrActiveMelvaneAlbumItem *TMdrActiveMelvaneAlbumItem::NewItem()
{
    auto *item = new TMdrActiveMelvaneAlbumItem(this);
    Add(item);
    return item;
}

void TMdrActiveMelvaneAlbumItem::ResetFields()
{
    FileName.clear();
}

void TMdrActiveMelvaneAlbumItem::Clear()
{
    TUltraItemObject::Clear();
    ResetFields();
    FVaneModule->Clear();
}

void TMdrActiveMelvaneAlbumItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrActiveMelvaneAlbumItem *>(&source);
    if (!other || other == this)
        return;
    // Copies the file name and the set itself; entries held by other when it serves as a list are
    // not copied.
    FileName = other->FileName;
    FVaneModule->Assign(*other->FVaneModule);
}

TUltraLinkObject *TMdrActiveMelvaneAlbumItem::CreateItemByClassName(QStringView)
{
    // Lists of sets are never read from a stream.
    return nullptr;
}

// ---------------------------------------------------------------- manager

TMyMelvaneManager::TMyMelvaneManager(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FAlbumItems(new TMdrActiveMelvaneAlbumItem(this))
{}

TMyMelvaneManager::~TMyMelvaneManager()
{
    StopLoad();
}

void TMyMelvaneManager::StopLoad()
{
    // The thread ends before the state that its PutInPlace would change is reset.
    TerminateAndFreeThread(FThread);
    FLoadRunning = false;
    FAddedDuringLoad.clear();
}

void TMyMelvaneManager::StartLoad(const QString &folder)
{
    StopLoad();
    auto *thread = new TUltraThread;
    thread->SetPriority(QThread::IdlePriority);
    thread->OnExecute = [this, folder](TUltraThread *self) {
        TMdrActiveMelvaneAlbumItem found;
        QStringList subFolders;
        if (!folder.isEmpty())
            subFolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QString &name : std::as_const(subFolders)) {
            if (self->Terminated())
                return;
            const QString file = SetFileIn(QDir(folder).filePath(name));
            if (!file.isEmpty())
                LoadSetFile(file, found);
            QThread::msleep(PauseBetweenFoldersMs);
        }
        if (self->Terminated())
            return;
        const bool hadFolders = !subFolders.isEmpty();
        // found is a local of the worker and goes by reference, so this relies on Synchronize
        // returning only after the call has run. Terminated is asked again inside, since a stop
        // may come between the test above and this call.
        self->Synchronize([this, self, &found, hadFolders] {
            if (!self->Terminated())
                PutInPlace(found, hadFolders);
        });
    };
    FThread = thread;
    FLoadRunning = true;
    thread->Resume();
}

void TMyMelvaneManager::PutInPlace(TMdrActiveMelvaneAlbumItem &found, bool hadFolders)
{
    // The sets added while the folder was read stay, behind the found ones.
    std::vector<TMdrActiveMelvaneAlbumItem *> kept;
    // Runs backwards so that removals don't shift the entries still to visit; inserting at the
    // front of kept then restores their order. With added sets B and C at 3 and 4, C is taken
    // first, then B, giving B, C.
    for (int i = FAlbumItems->Count() - 1; i >= 0; --i) {
        TMdrActiveMelvaneAlbumItem *set = FAlbumItems->GetItem(i);
        if (std::find(FAddedDuringLoad.begin(), FAddedDuringLoad.end(), set) != FAddedDuringLoad.end()) {
            FAlbumItems->Extract(i);
            kept.insert(kept.begin(), set);
        } else {
            FAlbumItems->Delete(i);
        }
    }
    FAddedDuringLoad.clear();
    FLoadRunning = false;
    FAlbumItems->LastID = 0;
    while (found.Count() > 0) {
        TMdrActiveMelvaneAlbumItem *set = found.GetItem(0);
        found.Extract(0);
        // found dies with the worker's function, so each set must belong to the lasting list
        // before that.
        set->SetOwner(FAlbumItems);
        FAlbumItems->Add(set);
    }
    for (TMdrActiveMelvaneAlbumItem *set : kept)
        FAlbumItems->Add(set);
    // A folder without sub-folders still replaces the old sets, but nobody is told.
    if (hadFolders && OnLoadDone)
        OnLoadDone(this);
}

bool TMyMelvaneManager::AddAlbum(const TMdrMelvaneAlbumDataItem *album)
{
    if (!album)
        return false;
    TMdrActiveMelvaneAlbumItem *set = FAlbumItems->NewItem();
    TMdrMelvaneModule *module = set->VaneModule();
    module->NewAlbum()->Assign(*album);
    // NewAlbum has just made set item 0, so the lookup finds it.
    module->Items()->GetMelvaneItem(0)->VaneCenter()->VaneName = album->AuthorTitle;
    if (FLoadRunning)
        FAddedDuringLoad.push_back(set);
    return true;
}

QString TMyMelvaneManager::SetFileIn(const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files)
        if (file.suffix().compare(QLatin1String("melv"), Qt::CaseInsensitive) == 0)
            return file.filePath();
    return QString();
}

bool TMyMelvaneManager::LoadSetFile(const QString &fileName, TMdrActiveMelvaneAlbumItem &list)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    // The pointer deletes the set on each early return; release gives it up only when the list
    // takes it.
    std::unique_ptr<TMdrActiveMelvaneAlbumItem> set(new TMdrActiveMelvaneAlbumItem(&list));
    if (!set->VaneModule()->LoadFromFile(fileName) || set->VaneModule()->Items()->Count() == 0)
        return false;
    set->FileName = fileName;
    list.Add(set.release());
    return true;
}
