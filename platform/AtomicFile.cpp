#include "platform/AtomicFile.h"

#include <QDir>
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

} // namespace platform
