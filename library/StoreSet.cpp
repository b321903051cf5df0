/*
 * Replaces several files of one folder as a unit. New contents wait under pending names; Commit
 * writes a list of the names and only then renames each file over the old one. The list is the
 * turning point: without it the pending files are thrown away and the old files stand, with it
 * Recover finishes the renames. Recover belongs before a new save in the same folder, as it also
 * removes pending files that no list covers.
 */
#include "library/StoreSet.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A name the list may hold: a file of the folder itself.
bool plainName(const QString &name)
{
    // The name is appended to the folder as it is, so a separator or a dot name would lead out of
    // the folder. Both Add and readList rely on this check.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

TMdrStoreSet::TMdrStoreSet(QString folder)
    : FFolder(withSlash(folder))
{
    // An empty marker that lets Recover notice a save that was begun, even if no pending file was
    // left behind.
    platform::writeFileAtomically(FFolder + QLatin1String(StartName), QByteArray());
}

TMdrStoreSet::~TMdrStoreSet()
{
    // Once the list is written, the pending files that remain are needed by Recover and must not
    // be deleted.
    if (FCommitted)
        return;
    for (const QString &name : std::as_const(FNames))
        QFile::remove(PendingPath(name));
}

QString TMdrStoreSet::PendingPath(const QString &name) const
{
    return FFolder + name + QLatin1String(PendingSuffix);
}

void TMdrStoreSet::Add(const QString &name)
{
    // Names that are not plain and names already added are ignored without a report; Leave relies
    // on each name being there only once.
    if (plainName(name) && !FNames.contains(name))
        FNames.append(name);
}

void TMdrStoreSet::Leave(const QString &name)
{
    if (FCommitted || !FNames.removeOne(name))
        return;
    QFile::remove(PendingPath(name));
}

void TMdrStoreSet::Step(const QString &step) const
{
    if (OnStep)
        OnStep(step);
}

bool TMdrStoreSet::Commit()
{
    const QString startPath = FFolder + QLatin1String(StartName);
    if (FNames.isEmpty()) {
        QFile::remove(startPath);
        return true;
    }
    // Each pending file was flushed when it was written; the list is, and
    // then the folder that names them all.
    Step(QStringLiteral("list"));
    QByteArray list;
    // The names a and b give "a\r\nb\r\n"; readList splits this at the line feeds, drops the
    // carriage returns and skips the empty last piece.
    for (const QString &name : std::as_const(FNames))
        list += QFile::encodeName(name) + "\r\n";
    const QString listPath = FFolder + QLatin1String(ListName);
    // Nothing has been renamed yet: the old files stand, and the destructor removes the pending
    // ones.
    if (!platform::writeFileAtomically(listPath, list))
        return false;
    // The list must be on disk before the first rename. Otherwise a power cut could keep some
    // renames but lose the list, leaving old and new files mixed.
    syncFolder(FFolder);
    FCommitted = true;
    bool placed = true;
    for (const QString &name : std::as_const(FNames)) {
        Step(QStringLiteral("rename ") + name);
        // putInPlace stands first in the condition, so the remaining files are still tried after
        // one has failed.
        placed = putInPlace(FFolder, name) && placed;
    }
    // The renames must be on disk before the list that could repeat them is removed.
    syncFolder(FFolder);
    if (!placed)
        return false; // the list stays: the next Recover puts the rest in place
    Step(QStringLiteral("unlist"));
    QFile::remove(listPath);
    QFile::remove(startPath);
    return true;
}

TMdrStoreSet::TRecovery TMdrStoreSet::Recover(const QString &folder)
{
    const QString base = withSlash(folder);
    const QString listPath = base + QLatin1String(ListName);
    TRecovery recovery = srNone;
    QStringList names;
    if (QFileInfo::exists(listPath)) {
        if (readList(listPath, names)) {
            // A listed name without a pending file was renamed before the cut and is passed over.
            // A failed rename returns before removeLeftovers, which would delete the pending files
            // that the list still needs.
            for (const QString &name : std::as_const(names))
                if (QFileInfo::exists(base + name + QLatin1String(PendingSuffix)) && !putInPlace(base, name))
                    return srNone; // tried again by the next start
            syncFolder(base);
            recovery = srCompleted;
            spdlog::warn("Library save completed after it was cut short: {}", utf8(base));
        } else {
            // The result stays srNone here, so the save is treated below as one that never reached
            // its list.
            spdlog::error("Unreadable library save list removed: {}", utf8(listPath));
        }
        QFile::remove(listPath);
    }
    const QString startPath = base + QLatin1String(StartName);
    const QStringList leftovers =
        QDir(base).entryList({QStringLiteral("*") + QLatin1String(PendingSuffix)}, QDir::Files | QDir::Hidden);
    if (recovery == srNone && (QFileInfo::exists(startPath) || !leftovers.isEmpty())) {
        recovery = srRolledBack;
        spdlog::warn("Library save cut short before it was complete, the files before it are kept: {}", utf8(base));
    }
    removeLeftovers(base);
    QFile::remove(startPath);
    return recovery;
}

bool TMdrStoreSet::readList(const QString &path, QStringList &names)
{
    QFile file(path);
    // A list above 65536 bytes is refused without being read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return false;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString name = QFile::decodeName(line);
        // One bad name refuses the whole list; the caller then ignores the names gathered so far.
        if (!plainName(name))
            return false;
        names.append(name);
    }
    // Commit never writes a list without names, so an empty one counts as unreadable.
    return !names.isEmpty();
}

bool TMdrStoreSet::putInPlace(const QString &folder, const QString &name)
{
    const QString pending = folder + name + QLatin1String(PendingSuffix);
    if (!QFileInfo::exists(pending))
        return true; // put in place before
    // rename(2) replaces the old file in one step; QFile::rename does not.
    if (std::rename(QFile::encodeName(pending).constData(), QFile::encodeName(folder + name).constData()) == 0)
        return true;
    spdlog::error("Cannot put the library file in place: {}", utf8(folder + name));
    return false;
}

void TMdrStoreSet::removeLeftovers(const QString &folder)
{
    QDir dir(folder);
    // The pending files, and the temporary files of writes that were cut.
    const QStringList junk =
        dir.entryList({QStringLiteral("*") + QLatin1String(PendingSuffix),
                       QStringLiteral("*") + QLatin1String(PendingSuffix) + QStringLiteral(".*"),
                       QLatin1String(ListName) + QStringLiteral(".*"), QLatin1String(StartName) + QStringLiteral(".*")},
                      QDir::Files | QDir::Hidden);
    for (const QString &name : junk)
        dir.remove(name);
}

void TMdrStoreSet::syncFolder(const QString &folder)
{
    // Syncing the folder makes its entries durable, that is new names and renames, not the
    // contents of the files. If the folder cannot be opened, the step is skipped without a report.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
