#include "platform/InstanceLock.h"

#include "platform/LocalRuntime.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

QString lockPath(const QString &name, const QString &suffix)
{
    return localRuntimePath(name, suffix);
}

// The whole file. Open file description locks belong to the open file, as
// flock's do, and unlike flock's can be tested without being taken: a look
// that took a shared flock for a moment made a claim at that moment fail.
struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Opens the lock file and tries the exclusive claim; -1 when refused.
int tryClaim(const QString &path)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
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
    // The claim belongs to the open file, so a second open in this process
    // sees this process's own claim too.
    struct flock lock = wholeFile(F_RDLCK);
    const bool tested = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return tested && lock.l_type != F_UNLCK;
}

} // namespace platform
