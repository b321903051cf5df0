/*
 * Keeps the media library: makes each group on first use, reads it from its own file under
 * Librarys, gives out item ids and writes everything back. The getters go through group(), which
 * fills the slot, loads the file and lifts the matching id counter. A full save is gathered in
 * slices into a TMdrSaveTake and then handed to FWriter, which writes it as one set; the habits
 * and the counters can also be written alone. FLoadFailed keeps saves off a file that could not be
 * read, while FItemsStamp, FWrittenApart and FRenamesLogged show what changed since a take.
 * FApartLock and FRenameLock guard what the writer shares with the callers.
 */
#include "library/MediaManager.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "library/FileRenameLog.h"
#include "library/MediaGroups.h"
#include "library/MyHabits.h"
#include "platform/AtomicFile.h"
#include "platform/BmpCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <atomic>
#include <climits>

namespace {

// The first manager made claims this slot and only that one clears it again. A second manager
// alive at the same time leaves it alone, and does not move up when the first one goes.
std::atomic<TMdrMediaManager *> globalManager{nullptr};

const char *const kCountersFile = "MediaLinksSetting.dat";
const char *const kCountersSection = "MaxId";

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Groups are saved in this order; freed in the reverse of the load order,
// so that references go before the items they name.
constexpr TMdrMediaManager::TGroup kSaveOrder[] = {
    TMdrMediaManager::mgDirectories, TMdrMediaManager::mgFiles, TMdrMediaManager::mgArtists,
    TMdrMediaManager::mgAlbums, TMdrMediaManager::mgCombineAlbums, TMdrMediaManager::mgSongs,
    TMdrMediaManager::mgGenres, TMdrMediaManager::mgMyHabits, TMdrMediaManager::mgPlaylists,
};

// A list read from a file keeps its file order; one that is not in the
// order its sorted adds and searches rely on is sorted once here.
void sortLoadedLists(TUltraLinkObject &list)
{
    // Comparing neighbours is enough to prove the order, so a list already in order costs one pass
    // and no sort; equal neighbours count as in order. NotComparable is tested by itself, so the
    // result does not depend on its sign.
    if (list.Sorted()) {
        for (int i = 1; i < list.Count(); ++i) {
            const int c = list.Items(i - 1)->Compare(list.Items(i));
            if (c > 0 || c == TUltraLinkObject::NotComparable) {
                list.Sort();
                break;
            }
        }
    }
    // Items that are lists themselves are checked the same way, down to the last level; childless
    // items are passed over.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Count() > 0)
            sortLoadedLists(*list.Items(i));
}

} // namespace

TMdrMediaManager::TMdrMediaManager(TUltraComponent *owner, const QString &programPath)
    : TUltraComponent(owner)
{
    if (programPath.isEmpty()) {
        InitAppPaths();
        FProgramPath = AppPath;
    } else {
        FProgramPath = programPath;
    }
    // The other paths are made by plain joining, so the slash has to be there: "D:/Music" becomes
    // "D:/Music/" and the library folder "D:/Music/Librarys/".
    if (!FProgramPath.endsWith(QLatin1Char('/')))
        FProgramPath += QLatin1Char('/');
    QDir().mkpath(LibraryPath());
    TMdrMediaManager *none = nullptr;
    globalManager.compare_exchange_strong(none, this);
}

TMdrMediaManager::~TMdrMediaManager()
{
    // A posted save ends while everything it tells is still here.
    FWriter.Flush();
    // Freed here and not left to the members' own destruction, so that the watchers and the
    // groups' pointer to this manager are still good while the items go.
    FreeGroups();
    TMdrMediaManager *self = this;
    globalManager.compare_exchange_strong(self, nullptr);
}

TMdrMediaManager *TMdrMediaManager::Global()
{
    return globalManager.load();
}

QString TMdrMediaManager::LibraryPath() const
{
    return FProgramPath + QStringLiteral("Librarys/");
}

QString TMdrMediaManager::GroupFileName(TGroup group)
{
    // These names are the format on disk: loadGroup takes a file it does not find for an empty
    // group, so a changed name would make an existing library look empty. A value that is no group
    // gives an empty name.
    switch (group) {
    case mgSongs: return QStringLiteral("AllSongLinks.dat");
    case mgFiles: return QStringLiteral("AllFileLinks.dat");
    case mgAlbums: return QStringLiteral("AllAlbumLinks.dat");
    case mgCombineAlbums: return QStringLiteral("AllCombineAlbumLinks.dat");
    case mgArtists: return QStringLiteral("AllArtistLinks.dat");
    case mgDirectories: return QStringLiteral("AllDirectoryLinks.dat");
    case mgMyHabits: return QStringLiteral("AllMyHabitsLinks.dat");
    case mgGenres: return QStringLiteral("AllGenresLinks.dat");
    case mgPlaylists: return QStringLiteral("AllPlaylistLinks.dat");
    case mgGroupCount: break;
    }
    return QString();
}

QString TMdrMediaManager::GroupFilePath(TGroup group) const
{
    return LibraryPath() + GroupFileName(group);
}

qint32 TMdrMediaManager::TakeId(quint32 &counter)
{
    // The counter holds the last id given, not the next: at 41 it becomes 42 and 42 is returned.
    // Counting stops at INT_MAX, as one step more would turn negative in the cast.
    if (counter < quint32(INT_MAX))
        ++counter;
    return static_cast<qint32>(counter);
}

// ---------------------------------------------------------------- groups

TMdrMediaGroupObject *TMdrMediaManager::createGroup(TGroup which)
{
    switch (which) {
    case mgSongs: return new TMdrAllSongLinks;
    case mgFiles: return new TMdrAllFileLinks;
    case mgAlbums: return new TMdrAllAlbumLinks;
    case mgCombineAlbums: return new TMdrAllCombineAlbumLinks;
    case mgArtists: return new TMdrAllArtistLinks;
    case mgDirectories: return new TMdrAllDirectoryLinks;
    case mgMyHabits: return new TMdrAllMyHabitsLinks;
    case mgGenres: return new TMdrAllGenresLinks;
    case mgPlaylists: return new TMdrAllPlaylistsLinks;
    case mgGroupCount: break;
    }
    return nullptr;
}

TMdrMediaGroupObject *TMdrMediaManager::group(TGroup which)
{
    // The slot is filled before the file is read. Loading calls getters itself (raiseCounter asks
    // GetSongs for the songs group), and they must find the group being read instead of starting
    // to load it again. The index is not checked here; GetGroup does that for callers from
    // outside.
    if (!FGroups[which]) {
        makeGroup(which);
        loadGroup(which);
    }
    return FGroups[which].get();
}

void TMdrMediaManager::makeGroup(TGroup which)
{
    // A group made anew over one that was read in part frees its items.
    if (FGroups[which])
        ItemLeaving(nullptr, nullptr);
    TMdrMediaGroupObject *made = createGroup(which);
    // The reset destroys the old group, if there is one. The watchers were told once above that
    // everything goes, and the flag keeps ItemLeaving quiet for the single items.
    FAllLeaving = true;
    FGroups[which].reset(made);
    FAllLeaving = false;
    FGroups[which]->SetManager(this);
}

void TMdrMediaManager::loadGroup(TGroup which)
{
    // Must come before the file is looked at: a save cut short may still have to be finished or
    // undone, and that decides which bytes the file holds.
    checkStore();
    FLoadFailed[which] = false;
    const QString path = GroupFilePath(which);
    // No file is an ordinary start: the group stays empty and FLoadFailed stays false, so the next
    // save creates the file.
    if (!QFileInfo(path).isFile())
        return;
    TUltraStream stream;
    if (!stream.OpenRead(path)) {
        // Not damaged, only closed to us: kept, and not saved over.
        FLoadFailed[which] = true;
        spdlog::error("Library file cannot be read, it is kept and not saved over: {}", utf8(path));
        return;
    }
    const bool whole = FGroups[which]->LoadFromStreamChecked(stream) == ulrLoaded;
    // Ids read from a damaged file stay taken all the same.
    raiseCounter(which);
    if (!whole) {
        spdlog::error("Library file is damaged: {}", utf8(path));
        // Once the damaged file is out of the way, an empty group takes the place of the partly
        // read one and may be saved under the old name. When the file cannot be moved, the items
        // that were read stay usable, but FLoadFailed keeps saves from replacing it.
        if (setAside(which)) {
            makeGroup(which);
            ItemsRemoved();
            return;
        }
        FLoadFailed[which] = true;
        spdlog::error("Library file is damaged, it is kept and not saved over: {}", utf8(path));
    }
    sortLoadedLists(*FGroups[which]);
    // The saved file can be older than the names on disk. LogFileRename notes each rename at once,
    // and savedSet clears the log only after a files group that holds them is written, so what is
    // still logged is applied to the group just read.
    if (which == mgFiles)
        if (const int renamed =
                TMdrFileRenameLog(LibraryPath()).Apply(*static_cast<TMdrAllFileLinks *>(FGroups[which].get()));
            renamed > 0)
            spdlog::info("Library files renamed since the last save: {}", renamed);
}

bool TMdrMediaManager::setAside(TGroup which)
{
    const QString path = GroupFilePath(which);
    const QFileInfo info(path);
    const QString head = LibraryPath() + info.completeBaseName() + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString tail = QLatin1Char('.') + info.suffix();
    // AllSongLinks.dat becomes AllSongLinks.damaged-<time>.dat; if that name is taken, "-2", "-3"
    // and so on go before the suffix, so an earlier damaged file is not replaced.
    QString target = head + tail;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = head + QLatin1Char('-') + QString::number(n) + tail;
    if (!QFile::rename(path, target)) {
        spdlog::error("Cannot move the damaged library file aside: {}", utf8(path));
        return false;
    }
    spdlog::error("Damaged library file moved aside as {}; its group starts empty", utf8(target));
    // Recorded before the callback, which gets this very entry. The list grows until LoadAllGroups
    // clears it, so a listener set later can still read what happened.
    FSetAside.append({which, path, target});
    if (OnGroupFileSetAside)
        OnGroupFileSetAside(this, FSetAside.last());
    return true;
}

void TMdrMediaManager::checkStore()
{
    // Recovery has to run before the first read or write in the folder, so several methods call
    // this and only the first call does the work. LoadAllGroups lowers the flag to have it done
    // again.
    if (FStoreChecked)
        return;
    FStoreChecked = true;
    if (const TMdrStoreSet::TRecovery recovery = TMdrStoreSet::Recover(LibraryPath()); recovery != TMdrStoreSet::srNone)
        FStoreRecovery = recovery;
}

void TMdrMediaManager::raiseCounter(TGroup which)
{
    // Ids never repeat, even when the counters file was lost.
    const auto raise = [](quint32 &counter, qint64 maxId) {
        // Counters only go up here: with a counter of 10 and a highest id of 25 the next id is 26,
        // while a counter of 30 stays. Comparing as qint64 keeps a negative maxId from passing for
        // a huge unsigned one.
        if (maxId > qint64(counter))
            counter = static_cast<quint32>(std::min<qint64>(maxId, INT_MAX));
    };
    switch (which) {
    case mgSongs: raise(MaxSongId, GetSongs()->MaxItemId()); break;
    case mgFiles: raise(MaxFileId, GetFiles()->MaxItemId()); break;
    case mgAlbums: raise(MaxAlbumId, GetAlbums()->MaxItemId()); break;
    case mgCombineAlbums: raise(MaxCombineAlbumId, GetCombineAlbums()->MaxItemId()); break;
    case mgArtists: raise(MaxArtistId, GetArtists()->MaxItemId()); break;
    case mgDirectories: raise(MaxDirectoryId, GetDirectories()->MaxItemId()); break;
    default: break;
    }
}

namespace {

// The cast is unchecked. It holds because createGroup makes for each index the class the getter of
// that index names; the two must be changed together.
template <typename Group> Group *groupAs(TMdrMediaGroupObject *group)
{
    return static_cast<Group *>(group);
}

} // namespace

TMdrAllFileLinks *TMdrMediaManager::GetFiles()
{
    return groupAs<TMdrAllFileLinks>(group(mgFiles));
}

TMdrAllDirectoryLinks *TMdrMediaManager::GetDirectories()
{
    return groupAs<TMdrAllDirectoryLinks>(group(mgDirectories));
}

TMdrAllSongLinks *TMdrMediaManager::GetSongs()
{
    return groupAs<TMdrAllSongLinks>(group(mgSongs));
}

TMdrAllAlbumLinks *TMdrMediaManager::GetAlbums()
{
    return groupAs<TMdrAllAlbumLinks>(group(mgAlbums));
}

TMdrAllCombineAlbumLinks *TMdrMediaManager::GetCombineAlbums()
{
    return groupAs<TMdrAllCombineAlbumLinks>(group(mgCombineAlbums));
}

TMdrAllArtistLinks *TMdrMediaManager::GetArtists()
{
    return groupAs<TMdrAllArtistLinks>(group(mgArtists));
}

TMdrAllGenresLinks *TMdrMediaManager::GetGenres()
{
    return groupAs<TMdrAllGenresLinks>(group(mgGenres));
}

TMdrAllMyHabitsLinks *TMdrMediaManager::GetMyHabits()
{
    return groupAs<TMdrAllMyHabitsLinks>(group(mgMyHabits));
}

TMdrAllPlaylistsLinks *TMdrMediaManager::GetPlaylists()
{
    return groupAs<TMdrAllPlaylistsLinks>(group(mgPlaylists));
}

TMdrMediaGroupObject *TMdrMediaManager::GetGroup(TGroup which)
{
    // The slots are indexed without a check further in, so a value out of range has to stop here.
    return which >= 0 && which < mgGroupCount ? group(which) : nullptr;
}

int TMdrMediaManager::GroupCount() const
{
    int count = 0;
    for (const auto &each : FGroups)
        count += each ? 1 : 0;
    return count;
}

bool TMdrMediaManager::IsGroupLoaded(TGroup group) const
{
    // True as soon as the slot is filled, so also for a group still being read and for one whose
    // file failed to load; GroupLoadFailed tells those last apart.
    return group >= 0 && group < mgGroupCount && FGroups[group] != nullptr;
}

bool TMdrMediaManager::GroupLoadFailed(TGroup group) const
{
    return group >= 0 && group < mgGroupCount && FLoadFailed[group];
}

void TMdrMediaManager::freeGroup(TGroup which)
{
    // An empty slot makes the next getter read the file again, and the cleared flag gives that
    // attempt a fresh start.
    FGroups[which].reset();
    FLoadFailed[which] = false;
}

void TMdrMediaManager::FreeGroups()
{
    // This one call with nulls stands for all items and must come before the flag is raised, since
    // ItemLeaving drops what it gets while FAllLeaving is set.
    ItemLeaving(nullptr, nullptr);
    FAllLeaving = true;
    for (int which = mgGroupCount - 1; which >= 0; --which)
        freeGroup(TGroup(which));
    FAllLeaving = false;
    ItemsRemoved();
}

bool TMdrMediaManager::LogFileRename(qint32 fileId, const QString &from, const QString &to)
{
    std::lock_guard lock(FRenameLock);
    // Counts every attempt, also one the log then fails to keep. The number only grows, so that
    // savedSet can tell whether a rename came after the take.
    ++FRenamesLogged;
    return TMdrFileRenameLog(LibraryPath()).Add({fileId, from, to});
}

void TMdrMediaManager::DropFileRename()
{
    std::lock_guard lock(FRenameLock);
    // FRenamesLogged is not lowered. A save taken before the rename therefore still sees a
    // different count and leaves the log in place, and a later save clears it.
    TMdrFileRenameLog(LibraryPath()).DropLast();
}

std::shared_ptr<TMdrItemLeaveWatch::TWatchers> TMdrMediaManager::LeaveWatchers()
{
    // Made when first asked for, so a library nobody watches costs ItemLeaving one null test.
    // Shared ownership lets a holder keep the list beyond the manager's life.
    if (!FLeaveWatchers)
        FLeaveWatchers = std::make_shared<TMdrItemLeaveWatch::TWatchers>();
    return FLeaveWatchers;
}

void TMdrMediaManager::ItemLeaving(const TUltraLinkObject *list, const TUltraLinkObject *item) const
{
    // While everything goes, the watches were told so once: not again for
    // each of the hundreds of thousands of items.
    if (FLeaveWatchers && !FLeaveWatchers->Empty() && !FAllLeaving)
        FLeaveWatchers->Tell(list, item);
}

void TMdrMediaManager::LoadAllGroups()
{
    // A posted save has to reach the disk before the files are read again. Changes that were in no
    // save are lost, as FreeGroups below drops the groups unsaved.
    FWriter.Flush();
    FStoreChecked = false;
    FStoreRecovery = TMdrStoreSet::srNone;
    FSetAside.clear();
    // Before any group is read: this sets the counters to the file's values outright, and
    // raiseCounter then lifts those that lag behind the ids found. The other way round, the lift
    // would be overwritten.
    LoadMaxIds();
    FreeGroups();
    if (LoadWhenUsed)
        return;
    // Songs first: the references of the later groups find their songs
    // while they are read.
    for (int which = 0; which < mgGroupCount; ++which)
        group(TGroup(which));
}

bool TMdrMediaManager::SaveAllGroups(bool notify)
{
    // The handler runs before the take, so what it changes in the groups is saved too. OnSaveDone
    // below is called after a failed save as well; only the return value tells the two apart.
    if (notify && OnSaving)
        OnSaving(this);
    // A save cut short before is finished or undone before this one (the
    // take's start).
    const std::unique_ptr<TMdrSaveTake> save = takeWhole();
    auto set = std::make_shared<const TSaveSet>(std::move(save->Set));
    const bool saved = FWriter.WriteNow([this, set] { return writeSaveSet(*set); });
    if (saved)
        savedSet(*set, save->Renames);
    if (notify && OnSaveDone)
        OnSaveDone(this);
    return saved;
}

std::unique_ptr<TMdrSaveTake> TMdrMediaManager::BeginSlicedSave()
{
    checkStore();
    auto save = std::make_unique<TMdrSaveTake>();
    save->Set.Folder = LibraryPath();
    save->Set.OnStep = OnSaveStep;
    // The rename count and the items stamp are noted before any group is taken, so that whatever
    // happens during the slices shows as a difference later.
    save->Renames = renamesLogged();
    save->ItemsStamp = FItemsStamp;
    return save;
}

TMdrMediaManager::TSliceResult TMdrMediaManager::TakeSaveSlice(TMdrSaveTake &save, std::chrono::nanoseconds budget)
{
    using Clock = std::chrono::steady_clock;
    // takeWhole passes the largest budget there is, and adding that to the present time would
    // overflow. The test turns it into a deadline that is not reached, so the take runs to its end
    // in one call.
    const Clock::time_point deadline =
        budget >= Clock::time_point::max() - Clock::now() ? Clock::time_point::max() : Clock::now() + budget;
    // Items may have come or gone since the last slice: nothing taken before
    // holds.
    bool changed = save.ItemsStamp != FItemsStamp;
    // Only groups already met are compared; the others have no Group yet. A group that was
    // replaced, or that holds another number of children than when it was met, voids the take even
    // if the stamp is unchanged.
    for (int which = 0; which < mgGroupCount && !changed; ++which) {
        const TMdrSaveTake::TMet &met = save.Met[which];
        changed = met.Group && (FGroups[which].get() != met.Group || met.Group->Count() != met.Count);
    }
    if (changed) {
        // What was gathered is thrown away and this call takes nothing new; the caller goes on
        // with the next slice as after srMore.
        save = std::move(*BeginSlicedSave());
        return srBegunAgain;
    }
    // Children a slice takes between two looks at the clock: few, as a
    // child can be large (a genre holds its songs).
    constexpr int kStep = 8;
    for (;;) {
        // A null Group means the take stands between two groups. Otherwise an earlier slice
        // stopped among that group's children, and the work goes on below at Taken.
        if (!save.Group) {
            if (save.NextGroup == int(std::size(kSaveOrder))) {
                // Last: the counters are at least the ids of every item taken.
                save.Set.Files.prepend({QLatin1String(kCountersFile), {countersBytes()}});
                for (int which = 0; which < mgGroupCount; ++which)
                    save.Set.WrittenApart[which] = save.Met[which].WrittenApart;
                return srTaken;
            }
            const TGroup which = kSaveOrder[save.NextGroup++];
            // A group that was not used has nothing new to save: it is not loaded for this, and
            // its file stays as it is.
            if (!FGroups[which])
                continue;
            if (FLoadFailed[which]) {
                spdlog::warn("Library file not saved, it failed to load: {}", utf8(GroupFilePath(which)));
                continue;
            }
            const TMdrMediaGroupObject *group = FGroups[which].get();
            // The child count and the write-apart count are fixed at the moment the group's bytes
            // are begun. The first bounds the slices, the second lets writeSaveSet see a newer
            // file.
            save.Met[which] = {group, group->Count(), FWrittenApart[which]};
            QByteArray bytes;
            TUltraStream stream;
            stream.OpenWriteBuffer(&bytes);
            stream.SetChildrenApart(group);
            group->SaveToStream(stream);
            stream.Close();
            save.Set.HoldsFiles = save.Set.HoldsFiles || which == mgFiles;
            if (stream.ChildrenPlace() < 0) {
                // A group that writes its items itself is small: taken whole.
                save.Set.Files.append({GroupFileName(which), {bytes}});
                continue;
            }
            // The group was written without its children, and the stream tells where they belong.
            // With 100 bytes and a place of 60, the first 60 become the first piece and the last
            // 40 wait in Tail until the children stand between them. The tail must be copied
            // before the truncation cuts it off.
            save.Tail = bytes.mid(stream.ChildrenPlace());
            bytes.truncate(stream.ChildrenPlace());
            save.Pieces = {bytes};
            save.Group = group;
            save.Which = which;
            save.Taken = 0;
        }
        {
            TUltraStream stream;
            stream.OpenWriteBuffer(&save.Pieces.emplace_back());
            const int count = save.Met[save.Which].Count;
            // With 20 children the steps are 0 to 8, 8 to 16 and 16 to 20. The clock is read after
            // a step, so even a budget of zero moves the take forward.
            while (save.Taken < count) {
                const int to = std::min(count, save.Taken + kStep);
                save.Group->SaveChildrenToStream(stream, save.Taken, to);
                save.Taken = to;
                if (Clock::now() >= deadline)
                    break;
            }
            stream.Close();
        }
        if (save.Taken < save.Met[save.Which].Count)
            return srMore;
        // The exchanges leave Tail and Pieces empty for the next group.
        save.Pieces.append(std::exchange(save.Tail, {}));
        save.Set.Files.append({GroupFileName(save.Which), std::exchange(save.Pieces, {})});
        save.Group = nullptr;
        // Also reached after the last group: the counters are still to come then, so a take is
        // complete only once srTaken is returned.
        if (Clock::now() >= deadline)
            return srMore;
    }
}

quint64 TMdrMediaManager::PostSlicedSave(std::unique_ptr<TMdrSaveTake> save)
{
    // Its own thread: the writer's notice carries only the generation.
    if (!FWriter.OnPostedWritten) {
        // Set once, at the first post. OnPostedSave is looked up when the notice arrives, so a
        // handler set or changed later is still used. A failure is reported with generation 0.
        FWriter.OnPostedWritten = [this](quint64 generation) {
            if (OnPostedSave)
                OnPostedSave(generation, true);
        };
        FWriter.OnPostedWriteFailed = [this] {
            if (OnPostedSave)
                OnPostedSave(0, false);
        };
    }
    // The bytes now belong to the job alone and are constant, so the groups may change freely
    // while it is written.
    auto set = std::make_shared<const TSaveSet>(std::move(save->Set));
    const quint64 renames = save->Renames;
    return FWriter.Post([this, set, renames] {
        if (!writeSaveSet(*set))
            return false;
        savedSet(*set, renames);
        return true;
    });
}

std::unique_ptr<TMdrSaveTake> TMdrMediaManager::takeWhole()
{
    auto save = BeginSlicedSave();
    // The result needs no look: nothing can have changed since the line above, and without a
    // deadline the take does not stop halfway.
    TakeSaveSlice(*save, std::chrono::nanoseconds::max());
    return save;
}

bool TMdrMediaManager::writeSaveSet(const TSaveSet &files) const
{
    TMdrStoreSet set(files.Folder);
    set.OnStep = files.OnStep;
    for (const auto &[name, pieces] : files.Files) {
        set.Step(QStringLiteral("write ") + name);
        // Each file first goes to a pending path, so leaving early on an error touches none of the
        // library's present files; Commit puts them in place together.
        if (!platform::writeFileAtomically(set.PendingPath(name), pieces.size() == 1 ? pieces[0] : pieces.join())) {
            spdlog::error("Cannot save library file: {}", utf8(files.Folder + name));
            return false;
        }
        set.Add(name);
    }
    // A file written on its own since the set was taken holds newer bytes:
    // the set leaves it. Put in place under the lock of those writes, so
    // that neither lands over the other.
    std::lock_guard apart(FApartLock);
    // If the habits were taken at a write-apart count of 2 and SaveMyHabits has since made it 3,
    // the habits file stays out of this set. The lock is held through Commit, but not while the
    // pending files are written above.
    for (int which = 0; which < mgGroupCount; ++which)
        if (FWrittenApart[which] != files.WrittenApart[which])
            set.Leave(GroupFileName(TGroup(which)));
    // Nothing of a save that failed replaces a file of the one before.
    return set.Commit();
}

void TMdrMediaManager::savedSet(const TSaveSet &set, quint64 renamesAtTake)
{
    // The files group saved holds every rename logged before it was taken.
    std::lock_guard lock(FRenameLock);
    // With 3 renames logged at the take and a fourth since, the counts differ and the whole log
    // stays: the file just written does not know the fourth. Entries it already holds are kept
    // with it until a later save.
    if (set.HoldsFiles && renamesAtTake == FRenamesLogged)
        TMdrFileRenameLog(set.Folder).Clear();
}

quint64 TMdrMediaManager::renamesLogged()
{
    std::lock_guard lock(FRenameLock);
    return FRenamesLogged;
}

bool TMdrMediaManager::writeGroup(TGroup which, const QString &path) const
{
    TUltraStream stream;
    if (!stream.OpenWrite(path))
        return false;
    FGroups[which]->SaveToStream(stream);
    return stream.Close();
}

bool TMdrMediaManager::SaveMyHabits()
{
    if (!FGroups[mgMyHabits] || FLoadFailed[mgMyHabits])
        return false;
    // A save cut short before is finished or undone first. A save being
    // written is not waited for (the window would wait for the disk), only
    // one being put in place, for a moment; one taken before this write
    // leaves the file (writeSaveSet).
    checkStore();
    std::lock_guard apart(FApartLock);
    if (!writeGroup(mgMyHabits, GroupFilePath(mgMyHabits)))
        return false;
    // Raised only after the write succeeded. After a failed one, a set already taken still brings
    // its habits file to the disk.
    ++FWrittenApart[mgMyHabits];
    return true;
}

void TMdrMediaManager::beforeWriteApart()
{
    checkStore();
    // The counters file has no write-apart count as the groups have, so a posted set could put
    // older counters over newer ones. Waiting for it first keeps the order.
    FWriter.Flush();
}

// ---------------------------------------------------------------- counters

namespace {

// One line of the counters file and the member it belongs to. A null member stands for
// GenreCounter, which is handled separately as a qint32; both loops over the table rely on that.
struct TCounterKey {
    const char *name;
    quint32 TMdrMediaManager::*counter;
};

constexpr TCounterKey kCounterKeys[] = {
    {"FileId", &TMdrMediaManager::MaxFileId},       {"DirectoryId", &TMdrMediaManager::MaxDirectoryId},
    {"SongId", &TMdrMediaManager::MaxSongId},       {"AlbumId", &TMdrMediaManager::MaxAlbumId},
    {"ArtistId", &TMdrMediaManager::MaxArtistId},   {"GenreId", nullptr},
    {"CombineAlbumId", &TMdrMediaManager::MaxCombineAlbumId},
};

quint32 counterValue(platform::IniFile &ini, const char *key)
{
    const std::optional<QString> text =
        ini.value(QString::fromLatin1(kCountersSection), QString::fromLatin1(key));
    bool ok = false;
    const qint64 value = text ? text->trimmed().toLongLong(&ok) : 0;
    // A missing key, text that is no number, zero and negatives all give 0, and larger numbers are
    // cut to what an id can hold: " 120 " gives 120, "-5" gives 0, "3000000000" gives 2147483647.
    return ok && value > 0 ? quint32(std::min<qint64>(value, INT_MAX)) : 0;
}

} // namespace

bool TMdrMediaManager::LoadMaxIds()
{
    checkStore();
    const QString path = LibraryPath() + QLatin1String(kCountersFile);
    // Without a readable file the counters keep their values, and loading the groups lifts them to
    // the ids in use. In a readable file, a key that is missing sets its counter to 0.
    if (!TUltraSysUtils::IsFileReadable(path))
        return false;
    platform::IniFile ini(path);
    if (!ini.isReadable())
        return false;
    for (const TCounterKey &key : kCounterKeys) {
        const quint32 value = counterValue(ini, key.name);
        if (key.counter)
            this->*key.counter = value;
        else
            GenreCounter = qint32(value);
    }
    return true;
}

namespace {

void putCounters(const TMdrMediaManager &library, platform::IniFile &ini)
{
    for (const TCounterKey &key : kCounterKeys) {
        const qint64 value = key.counter ? qint64(library.*key.counter) : qint64(library.GenreCounter);
        ini.setValue(QString::fromLatin1(kCountersSection), QString::fromLatin1(key.name), QString::number(value));
    }
}

} // namespace

bool TMdrMediaManager::SaveMaxIds()
{
    // A take holds no counters until it is posted (they are taken last).
    beforeWriteApart();
    QDir().mkpath(LibraryPath());
    platform::IniFile ini(LibraryPath() + QLatin1String(kCountersFile));
    ini.beginUpdate();
    putCounters(*this, ini);
    return ini.endUpdate();
}

QByteArray TMdrMediaManager::countersBytes() const
{
    // The lines of the present file that are no counters stay.
    platform::IniFile present(LibraryPath() + QLatin1String(kCountersFile));
    platform::IniFile fresh{QString()};
    platform::IniFile &ini = present.isReadable() ? present : fresh;
    ini.beginUpdate();
    putCounters(*this, ini);
    // The bytes go into the save set, which puts them in place along with the groups, so the
    // update is not ended here as it is in SaveMaxIds.
    return ini.toBytes();
}

// ---------------------------------------------------------------- factories

TMdrDirectoryItem *TMdrMediaManager::NewDirectory()
{
    // The group is asked for before the id is taken. Its first use reads the file and raises
    // MaxDirectoryId, and an id taken earlier could repeat one already in there.
    TMdrDirectoryItem *directory = GetDirectories()->NewDirectory();
    directory->DirId = TakeId(MaxDirectoryId);
    return directory;
}

TMdrArtistItem *TMdrMediaManager::NewArtist(qint32 artistId)
{
    TMdrArtistItem *artist = GetArtists()->NewArtist();
    // A positive id is used as it is and leaves MaxArtistId alone; zero or less asks for a new
    // one.
    artist->ArtistId = artistId > 0 ? artistId : TakeId(MaxArtistId);
    return artist;
}

TMdrPlaylistItems *TMdrMediaManager::NewPlaylist()
{
    return GetPlaylists()->NewPlaylist();
}

TMdrCombineAlbumItem *TMdrMediaManager::NewCombineAlbum()
{
    return GetCombineAlbums()->NewCombineAlbum();
}

TMdrRefFileItem *TMdrMediaManager::NewRefFile(TUltraComponent *owner)
{
    return new TMdrRefFileItem(owner);
}

TMdrRefSongItem *TMdrMediaManager::NewRefSong(TUltraComponent *owner)
{
    return new TMdrRefSongItem(owner);
}

TMdrRefAlbumItem *TMdrMediaManager::NewRefAlbum(TUltraComponent *owner, qint32 albumId)
{
    auto *ref = new TMdrRefAlbumItem(owner);
    if (albumId > 0)
        ref->SetAlbumId(albumId);
    return ref;
}

// ---------------------------------------------------------------- lookups

void TMdrMediaManager::GetSongIdsOfFile(qint32 fileId, QList<qint32> &songIds)
{
    // Walks all songs, as several may name the same file. The ids are added behind what the list
    // already holds; it is not cleared.
    const TMdrAllSongLinks *songs = GetSongs();
    for (int i = 0; i < songs->GetSongCount(); ++i)
        if (const TMdrSongItem *song = songs->GetSong(i); song && song->FileId() == fileId)
            songIds.append(song->SongId);
}

qint32 TMdrMediaManager::GetFirstSongIdOfFile(qint32 fileId)
{
    QList<qint32> ids;
    GetSongIdsOfFile(fileId, ids);
    // First in the order of the songs group, which need not be the lowest id. 0 means no song, as
    // TakeId starts at 1.
    return ids.isEmpty() ? 0 : ids.first();
}

TMdrSongItem *TMdrMediaManager::FindSongByFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return nullptr;
    TMdrAllFileLinks *files = GetFiles();
    const TMdrFileItem *file = files->GetFile(files->IndexOfFileName(fileName));
    return file ? file->GetSongItem() : nullptr;
}

// ---------------------------------------------------------------- habits

void TMdrMediaManager::RemoveFileFromHabits(qint32 fileId)
{
    const TMdrAllMyHabitsLinks *habits = GetMyHabits();
    // The three lists are searched one by one, as a file can be in several of them; a list without
    // it is left as it is.
    if (TUltraLinkObject *entry = habits->MyFavoriteSongs()->FindByFileId(fileId))
        entry->DeleteSelf();
    if (TUltraLinkObject *entry = habits->RecentlyPlayedSongs()->FindByFileId(fileId))
        entry->DeleteSelf();
    if (TUltraLinkObject *entry = habits->TopHitsSongs()->FindByFileId(fileId))
        entry->DeleteSelf();
}

void TMdrMediaManager::RemoveSongFromHabits(qint32 songId)
{
    // The file is found through the song, so this has to be called while the song is still in its
    // group. The album, artist and directory versions depend on their items in the same way.
    if (const TMdrSongItem *song = GetSongs()->FindSongById(songId))
        RemoveFileFromHabits(song->FileId());
}

void TMdrMediaManager::RemoveAlbumFromHabits(qint32 albumId)
{
    const TMdrAlbumItem *album = GetAlbums()->FindAlbumById(albumId);
    if (!album)
        return;
    // The file ids are collected first, so that the album is no longer being walked when entries
    // are deleted. The artist and directory versions work in the same two steps.
    QList<qint32> fileIds;
    for (int i = 0; i < album->GetSongCount(); ++i)
        if (const TMdrSongItem *song = album->GetSong(i))
            fileIds.append(song->FileId());
    for (qint32 fileId : fileIds)
        RemoveFileFromHabits(fileId);
}

void TMdrMediaManager::RemoveArtistFromHabits(qint32 artistId)
{
    const TMdrArtistItem *artist = GetArtists()->FindArtistById(artistId);
    if (!artist)
        return;
    // The artist has an entry of its own here; the songs are reached through the albums below.
    if (TUltraLinkObject *entry = GetMyHabits()->TopHitsArtists()->FindByArtistId(artistId))
        entry->DeleteSelf();
    QList<qint32> albumIds;
    for (int i = 0; i < artist->GetAlbumCount(); ++i)
        if (const TMdrAlbumItem *album = artist->GetAlbum(i))
            albumIds.append(album->AlbumId);
    for (qint32 albumId : albumIds)
        RemoveAlbumFromHabits(albumId);
}

void TMdrMediaManager::RemoveDirectoryFromHabits(qint32 dirId)
{
    const TMdrDirectoryItem *directory = GetDirectories()->FindDirectoryById(dirId);
    if (!directory)
        return;
    QList<qint32> fileIds;
    for (int i = 0; i < directory->GetFileCount(); ++i)
        if (const TMdrFileItem *file = directory->GetFile(i))
            fileIds.append(file->FileId);
    for (qint32 fileId : fileIds)
        RemoveFileFromHabits(fileId);
}

// ---------------------------------------------------------------- covers

QString TMdrMediaManager::CoversFolder(const TMdrMediaManager *manager)
{
    // Works without a manager too: the covers folder then lies beside the program, where a manager
    // made without a path would also look.
    if (manager)
        return manager->FProgramPath + QStringLiteral("AlbumCovers/");
    InitAppPaths();
    return AppPath + QStringLiteral("AlbumCovers/");
}

QString TMdrMediaManager::AlbumCoverFileName(const TMdrMediaManager *manager, qint32 albumId)
{
    return CoversFolder(manager) + QStringLiteral("AlbumCover") +
           TUltraSysUtils::IntToZeroPadded(albumId) + QStringLiteral(".bmp");
}

QString TMdrMediaManager::GetAlbumCoverFileName(qint32 albumId) const
{
    return AlbumCoverFileName(this, albumId);
}

bool TMdrMediaManager::SaveAlbumCover(TMdrAlbumItem *album, const QImage &picture)
{
    if (!album || picture.isNull())
        return false;
    album->SetCoverFileName(QString());
    const bool saved = platform::writeFileAtomically(GetAlbumCoverFileName(album->AlbumId),
                                                     platform::encodeBmp32(picture));
    // Cleared after the write, whether it worked or not, so that the earlier check of the cover
    // does not stand for the file as it is now.
    album->Cover.Checked = false;
    return saved;
}

bool TMdrMediaManager::DeleteAlbumCover(qint32 albumId)
{
    const QString path = GetAlbumCoverFileName(albumId);
    // False both when there is no readable cover and when it cannot be removed.
    return TUltraSysUtils::IsFileReadable(path) && QFile::remove(path);
}

bool TMdrMediaManager::AddSongToExtendGroup(TMdrSongItem *)
{
    return false;
}

bool TMdrMediaManager::RemoveSongFromExtendGroup(TMdrExtendMediaGroupId, TMdrSongItem *)
{
    return false;
}
