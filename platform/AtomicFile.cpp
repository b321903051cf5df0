/*
 * Saves, copies and compares whole files, and narrows who may open them. Both writers first make
 * the target's folder, then fill a QSaveFile, whose commit() alone puts the new content in place
 * of the old. Failures come back as a plain false, without a reason.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace platform {

bool ensureParentFolder(const QString &path)
{
    // A relative path is resolved against the current directory; mkpath() also succeeds when the
    // folder is already there.
    const QString folder = QFileInfo(path).absolutePath();
    return QDir().mkpath(folder);
}

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool writeFileAtomically(const QString &path, QByteArrayView data, FileAccess access)
{
    if (path.isEmpty() || !ensureParentFolder(path))
        return false;
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, size limit) shows up here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // The temporary file takes the old file's mode; the mode asked for is
    // set before the content arrives, and the rename carries it over.
    if (access == FileAccess::OwnerOnly && !file.setPermissions(kOwnerOnly)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(data.data(), data.size()) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool restrictToOwner(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path))
        return true;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                                            | QFileDevice::ExeOther;
    // A file already closed to group and others keeps its mode, so 0400 stays 0400, while 0640
    // becomes 0600.
    return !(QFile::permissions(path) & others) || QFile::setPermissions(path, kOwnerOnly);
}

bool copyFileAtomically(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty() || !ensureParentFolder(target))
        return false;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = input.read(block.data(), block.size());
        // A read error must not pass for the end of the file, or commit() would replace target
        // with a cut-off copy.
        if (got < 0) {
            output.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (output.write(block.constData(), got) != got) {
            output.cancelWriting();
            return false;
        }
    }
    return output.commit();
}

bool sameFileContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    QByteArray left(1 << 16, Qt::Uninitialized);
    QByteArray right(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = first.read(left.data(), left.size());
        // Asking for got bytes keeps both files in step: 100000 bytes are compared as 65536 and
        // then 34464. At the end got is 0, and so is this read.
        if (got < 0 || second.read(right.data(), got) != got)
            return false;
        // The sizes were compared only once, at the start, so a second file that has grown since
        // is caught here.
        if (got == 0)
            return second.atEnd();
        if (std::memcmp(left.constData(), right.constData(), size_t(got)) != 0)
            return false;
    }
}

} // namespace platform
