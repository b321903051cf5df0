#include "platform/InstanceLock.h"

#include "platform/LocalRuntime.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

QString lockPath(const QString &name, const QString &suffix)
{
    return localRuntimePath(name, suffix);
}

// Opens the lock file and tries the exclusive claim; -1 when refused.
int tryClaim(const QString &path)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

InstanceLock::InstanceLock(QString name, QString suffix)
    : m_name(std::move(name))
    , m_suffix(std::move(suffix))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::claim()
{
    if (m_fd >= 0)
        return true;
    m_fd = tryClaim(lockPath(m_name, m_suffix));
    return m_fd >= 0;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

bool InstanceLock::isClaimedElsewhere(const QString &name, const QString &suffix)
{
    const QString path = lockPath(name, suffix);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // flock claims belong to the open file, so a second open in this process
    // sees this process's own claim too.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

} // namespace platform
