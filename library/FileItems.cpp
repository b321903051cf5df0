/*
 * Implements the library's records for files and folders, and the references that tie the two
 * together. A folder's children carry just a file id, which is looked up through the media manager
 * on first use; the pointer found is then kept until CachedLinksValid reports that the links have
 * gone stale. Paths are stored as given, while sorting uses a key made from their local form. Each
 * LoadFromStream has to read in the exact order of its SaveToStream, and the place of the base
 * class part differs: first for references, last for files and folders.
 */
#include "library/FileItems.h"

#include "foundation/UltraStream.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <spdlog/spdlog.h>

ULTRA_REGISTER_CLASS(TMdrFileItem)
ULTRA_REGISTER_CLASS(TMdrRefFileItem)
ULTRA_REGISTER_CLASS(TMdrDirectoryItem)

// ---------------------------------------------------------------- file

TMdrFileItem::TMdrFileItem(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

// Path changes have to go through here: PathKey is kept once made, and without the reset a renamed
// file would still sort under its old path.
void TMdrFileItem::SetFileName(const QString &fileName)
{
    FFileName = fileName;
    FPathKey.Reset();
}

QString TMdrFileItem::LocalPath() const
{
    return platform::fromStoredPath(FFileName);
}

// Made from the local form, so "Music\a.mp3" and "Music/a.mp3" give the same key.
QByteArrayView TMdrFileItem::PathKey() const
{
    return FPathKey.OfMade([this] { return LocalPath(); });
}

// The folder and song pointers share one stamp, so both are cleared when it is stale, although
// only one is looked up here. Clearing just the folder would let GetSongItem pass the check next
// time and return an outdated song.
TMdrDirectoryItem *TMdrFileItem::GetDirectoryItem() const
{
    if (!CachedLinksValid(FLinksStamp)) {
        FDirectory = nullptr;
        FSong = nullptr;
    }
    // A failed lookup is not remembered: the next call asks the manager again, so a folder added
    // later is still found.
    if (!FDirectory && DirId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FDirectory = manager->GetDirectories()->FindDirectoryById(DirId);
    return FDirectory;
}

// Clears both pointers for the same reason as GetDirectoryItem.
TMdrSongItem *TMdrFileItem::GetSongItem() const
{
    if (!CachedLinksValid(FLinksStamp)) {
        FDirectory = nullptr;
        FSong = nullptr;
    }
    if (!FSong && SongId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FSong = manager->GetSongs()->FindSongById(SongId);
    return FSong;
}

int TMdrFileItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrFileItem *>(item);
    if (!other)
        return NotComparable;
    switch (CompareModeWith(item)) {
    case 0:
        return MdrCompareNumbers(FileId, other->FileId);
    // DirId only decides between equal paths: two records of "/m/a.mp3" with DirId 3 and 7 are
    // told apart by the ids. An id of 0 or below adds nothing to the key.
    case 1: {
        TMdrSortKey a;
        TMdrSortKey b;
        a.Text(PathKey());
        if (DirId > 0)
            a.Id(DirId);
        b.Text(other->PathKey());
        if (other->DirId > 0)
            b.Id(other->DirId);
        return TMdrSortKey::CompareExact(a, b);
    }
    default:
        return NotComparable;
    }
}

void TMdrFileItem::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    if (const auto *other = UltraCast<const TMdrFileItem *>(&source)) {
        FileId = other->FileId;
        DirId = other->DirId;
        // Uses the setter so that the key made from the previous path is dropped. A source of
        // another class hands over no more than the base class copies.
        SetFileName(other->FFileName);
        SongType = other->SongType;
        SongId = other->SongId;
        FileSize = other->FileSize;
        SongLength = other->SongLength;
    }
}

void TMdrFileItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        FileId = stream.ReadInteger();
        DirId = stream.ReadInteger();
        QByteArrayView stored;
        // The setter resets the key, so it has to come before Seed; the other way round the seeded
        // bytes would be lost.
        SetFileName(stream.ReadString(&stored));
        // The sort key is the stored bytes of the path in its local form:
        // kept as read when the path is in that form already.
        if (!FFileName.contains(QLatin1Char('\\')))
            FPathKey.Seed(stored);
        SongType = MdrSongTypeFromOrdinal(stream.ReadInteger());
        SongId = stream.ReadInteger();
        FileSize = stream.ReadInteger();
        SongLength = stream.ReadInteger();
    }
    TMdrMediaItemObject::LoadFromStream(stream);
}

// Writes the path as stored, not in its local form, so backslashes survive a load and save.
void TMdrFileItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(FileId);
    stream.WriteInteger(DirId);
    stream.WriteString(FFileName);
    stream.WriteInteger(SongType);
    stream.WriteInteger(SongId);
    stream.WriteInteger(FileSize);
    stream.WriteInteger(SongLength);
    TMdrMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- file reference

TMdrRefFileItem::TMdrRefFileItem(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

// The pointer is cleared before the lookup because findFile returns a kept pointer without
// comparing its id. An id that names no file is stored all the same and goes unlogged here.
void TMdrRefFileItem::SetFileId(qint32 fileId)
{
    FFileId = fileId;
    FFile = nullptr;
    if (fileId > 0)
        findFile();
}

// The silent lookup behind SetFileId and GetFileItem. Only a file that was found is kept; a miss
// is tried again on the next call.
TMdrFileItem *TMdrRefFileItem::findFile() const
{
    if (!CachedLinksValid(FLinksStamp))
        FFile = nullptr;
    if (!FFile && FFileId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FFile = manager->GetFiles()->FindFileById(FFileId);
    return FFile;
}

// Logs on each call, so walking a folder with dangling references writes one error for each of
// them, also for an id of 0.
TMdrFileItem *TMdrRefFileItem::GetFileItem() const
{
    TMdrFileItem *file = findFile();
    if (!file)
        spdlog::error("Cannot get TFileItem from FileId : {}", FFileId);
    return file;
}

// Compares the ids alone, in any mode, so references can be sorted before their files can be
// resolved.
int TMdrRefFileItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrRefFileItem *>(item);
    if (!other)
        return NotComparable;
    return MdrCompareNumbers(FFileId, other->FFileId);
}

void TMdrRefFileItem::Assign(const TUltraComponent &source)
{
    // Checked before the base class copies anything, so a source of the wrong class leaves this
    // reference wholly unchanged.
    const auto *other = UltraCast<const TMdrRefFileItem *>(&source);
    if (!other) {
        spdlog::error("RefFileItem assign from other class type!");
        return;
    }
    TMdrMediaItemObject::Assign(source);
    FSpare = other->FSpare;
    // Looks the file up through this item's own manager instead of copying the source's pointer,
    // as the source may belong to another one.
    SetFileId(other->FFileId);
}

void TMdrRefFileItem::LoadFromStream(TUltraStream &stream)
{
    TMdrMediaItemObject::LoadFromStream(stream);
    if (stream.ReadInteger() == RecordVersion) {
        FFileId = stream.ReadInteger();
        FSpare = stream.ReadInteger();
        // The id is set without SetFileId, so loading looks nothing up; the first GetFileItem
        // resolves it.
        FFile = nullptr;
    }
}

void TMdrRefFileItem::SaveToStream(TUltraStream &stream) const
{
    TMdrMediaItemObject::SaveToStream(stream);
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(FFileId);
    stream.WriteInteger(FSpare);
}

// ---------------------------------------------------------------- folder

TMdrDirectoryItem::TMdrDirectoryItem(TUltraComponent *owner) : TMdrNamedCatalogObject(owner)
{
    // Children are ordered by TMdrRefFileItem::Compare, that is by file id, and FindFileRef needs
    // the index to be on.
    SetSorted(true);
    SetIndexDisabled(false);
}

// Drops the kept key with the old path. Nothing is sorted again here, although mode 1 of Compare
// uses the path.
void TMdrDirectoryItem::SetDirectory(const QString &path)
{
    FDirectory = path;
    FPathKey.Reset();
}

QByteArrayView TMdrDirectoryItem::PathKey() const
{
    return FPathKey.OfMade([this] { return platform::fromStoredPath(FDirectory); });
}

TMdrFileItem *TMdrDirectoryItem::GetFile(int index) const
{
    const auto *ref = UltraCast<const TMdrRefFileItem *>(Items(index));
    return ref ? ref->GetFileItem() : nullptr;
}

// The index hands back the address that GetIndexNumber gave it, or -1 when the id is not there.
// Change the casts in the two methods together.
TMdrRefFileItem *TMdrDirectoryItem::FindFileRef(qint32 fileId) const
{
    const qintptr found = FindByIndexNumber(fileId);
    return found == -1 ? nullptr : reinterpret_cast<TMdrRefFileItem *>(found);
}

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Whether a stored path names a file called name (which holds no
// separator): "\\" and "/" both part folders.
bool hasFileName(const QString &path, const QString &name)
{
    // The match must cover the whole last part: "a/song.mp3" is named "song.mp3", but
    // "a/mysong.mp3" is not, as "y" stands before the match. The sizes are compared first because
    // a path equal to the name has no character in front of it to look at.
    return path.endsWith(name) && (path.size() == name.size() || isSeparator(path.at(path.size() - name.size() - 1)));
}

} // namespace

int TMdrDirectoryItem::IndexOfFileName(const QString &fileName) const
{
    // A name without separators is its own comparable form: only the name
    // asked for is made comparable, once.
    const QString wanted = platform::comparablePath(fileName);
    // Keeps the rule that hasFileName sets for its name: no separator in it.
    if (wanted.contains(QLatin1Char('/')) || wanted.contains(QLatin1Char('\\')))
        return -1;
    // Walks the references in order and resolves each one until a name fits. Dangling ones are
    // skipped, but GetFileItem logs them.
    for (int i = 0; i < Count(); ++i) {
        const auto *ref = UltraCast<const TMdrRefFileItem *>(Items(i));
        const TMdrFileItem *file = ref ? ref->GetFileItem() : nullptr;
        if (file && hasFileName(file->FileName(), wanted))
            return i;
    }
    return -1;
}

bool TMdrDirectoryItem::GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const
{
    const auto *ref = UltraCast<const TMdrRefFileItem *>(child);
    if (!ref)
        return false;
    // The address is what a search returns and the file id is what it searches by.
    id = reinterpret_cast<quintptr>(child);
    number = ref->FileId();
    return true;
}

int TMdrDirectoryItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrDirectoryItem *>(item);
    if (!other)
        return NotComparable;
    switch (CompareModeWith(item)) {
    case 0:
        return MdrCompareNumbers(DirId, other->DirId);
    case 1: {
        TMdrSortKey a;
        TMdrSortKey b;
        // Two folders titled "Live" sort side by side and are told apart by their paths.
        a.Text(NameKey()).Text(" ").Text(PathKey());
        b.Text(other->NameKey()).Text(" ").Text(other->PathKey());
        return TMdrSortKey::CompareExact(a, b);
    }
    default:
        return NotComparable;
    }
}

void TMdrDirectoryItem::Assign(const TUltraComponent &source)
{
    TMdrNamedCatalogObject::Assign(source);
    if (const auto *other = UltraCast<const TMdrDirectoryItem *>(&source)) {
        DirId = other->DirId;
        SetDirectory(other->FDirectory);
        ShareTypes = other->ShareTypes;
        CreateTime = other->CreateTime;
    }
}

void TMdrDirectoryItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        DirId = stream.ReadInteger();
        LoadName(stream.ReadString());
        SetDirectory(stream.ReadString());
    }
    TMdrNamedCatalogObject::LoadFromStream(stream);
    // The folder finds its files through the index, whatever the file said.
    if (IndexDisabled()) {
        // The base class has just read the children with the index off, so it has to be rebuilt
        // for FindFileRef to find them.
        SetIndexDisabled(false);
        RebuildIndex();
    }
}

// ShareTypes and CreateTime are not written, so a loaded folder does not get them back from the
// stream.
void TMdrDirectoryItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(DirId);
    stream.WriteString(Name());
    stream.WriteString(FDirectory);
    TMdrNamedCatalogObject::SaveToStream(stream);
}
