/*
 * Keeps a log of renamed library files and replays it on file records that still hold the old
 * names. Add and DropLast read the whole log, change the list and write it back. Read reports no
 * errors: a file that is missing, unreadable or of another version counts as an empty log. Apply
 * leaves the log in place, so clearing it afterwards is up to the caller.
 */
#include "library/FileRenameLog.h"

#include "foundation/UltraStream.h"
#include "library/MediaGroups.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <spdlog/spdlog.h>

namespace {

constexpr qint32 kLogVersion = 1;
// Three Int32 and two empty strings: the least one rename takes.
constexpr qint64 kLeastRename = 3 * 4 + 2 * 4;

} // namespace

// The path and the name are joined as they stand, with no separator put between them.
TMdrFileRenameLog::TMdrFileRenameLog(const QString &libraryPath)
    : FPath(libraryPath + QLatin1String(FileName))
{}

QList<TMdrFileRenameLog::TRename> TMdrFileRenameLog::Read() const
{
    QList<TRename> renames;
    if (!QFileInfo(FPath).isFile())
        return renames;
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        return renames;
    TUltraStream stream;
    // Has to be the same text form that Write sets, as the strings are stored in it.
    stream.SetTextForm(TUltraStream::tfReferences);
    if (!stream.OpenReadBuffer(file.readAll()) || stream.ReadInteger() != kLogVersion)
        return renames;
    const qint32 count = stream.ReadInteger();
    // Refuses a damaged count before the loop: a rename takes at least 20 bytes, so with 40 bytes
    // left a count of 3 gives an empty list.
    if (count < 0 || count > stream.BytesLeft() / kLeastRename)
        return renames;
    for (qint32 i = 0; i < count && !stream.Failed(); ++i) {
        TRename rename;
        rename.FileId = stream.ReadInteger();
        rename.From = stream.ReadString();
        rename.To = stream.ReadString();
        // A rename cut off by the end of the data is dropped, while the complete ones before it
        // are kept.
        if (!stream.Failed())
            renames.append(rename);
    }
    return renames;
}

bool TMdrFileRenameLog::Write(const QList<TRename> &renames) const
{
    // An empty log is stored as no file at all.
    if (renames.isEmpty()) {
        Clear();
        return true;
    }
    TUltraStream stream;
    stream.SetTextForm(TUltraStream::tfReferences);
    if (!stream.OpenWrite(FPath))
        return false;
    stream.WriteInteger(kLogVersion);
    stream.WriteInteger(qint32(renames.size()));
    for (const TRename &rename : renames) {
        stream.WriteInteger(rename.FileId);
        stream.WriteString(rename.From);
        stream.WriteString(rename.To);
    }
    // The single writes are not checked, so the result of Close answers for them.
    return stream.Close();
}

bool TMdrFileRenameLog::Add(const TRename &rename)
{
    QList<TRename> renames = Read();
    // Goes at the end because Apply follows the renames from oldest to newest.
    renames.append(rename);
    if (Write(renames))
        return true;
    spdlog::error("Cannot write the log of renamed library files: {}", FPath.toStdString());
    return false;
}

bool TMdrFileRenameLog::DropLast()
{
    QList<TRename> renames = Read();
    // Having nothing to drop counts as success.
    if (renames.isEmpty())
        return true;
    renames.removeLast();
    return Write(renames);
}

int TMdrFileRenameLog::Apply(TMdrAllFileLinks &files) const
{
    // A file renamed twice goes from its first name to its last.
    QList<TRename> chains;
    for (const TRename &rename : Read()) {
        // A later rename that does not start where the chain ends replaces it: "a" to "b" and then
        // "x" to "y" leaves "x" to "y".
        const auto chain = std::find_if(chains.begin(), chains.end(),
                                        [&](const TRename &known) { return known.FileId == rename.FileId; });
        if (chain == chains.end())
            chains.append(rename);
        else if (chain->To == rename.From)
            chain->To = rename.To;
        else
            *chain = rename;
    }
    int applied = 0;
    // A file renamed away and back gives a chain from "a" to "a". It is skipped, as the same path
    // cannot both exist and be gone.
    for (const TRename &rename : std::as_const(chains)) {
        TMdrFileItem *file = files.FindFileById(rename.FileId);
        // Only where the disk says the rename took place and the record
        // still names the old file.
        if (!file || file->FileName() != rename.From || !QFileInfo::exists(platform::fromStoredPath(rename.To))
            || QFileInfo::exists(platform::fromStoredPath(rename.From)))
            continue;
        files.RenameFile(file, rename.To);
        ++applied;
    }
    return applied;
}

void TMdrFileRenameLog::Clear() const
{
    QFile::remove(FPath);
}
