#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

bool ensureParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QDir().mkpath(folder);
}

bool writeFileAtomically(const QString &path, QByteArrayView data)
{
    if (path.isEmpty() || !ensureParentFolder(path))
        return false;
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, size limit) shows up here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(data.data(), data.size()) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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

} // namespace platform
