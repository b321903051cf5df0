/*
 * Wraps one file descriptor for reads and writes at explicit offsets. open() checks and locks the
 * file before the object takes the descriptor, so a failed open leaves it closed. The other calls
 * report failure while nothing is open.
 */
#include "platform/RandomAccessFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RandomAccessFile::~RandomAccessFile()
{
    close();
}

bool RandomAccessFile::open(const QString &fileName, Mode mode)
{
    close();
    const QByteArray name = QFile::encodeName(fileName);
    // Close-on-exec keeps a child program from inheriting the descriptor, and with it the lock.
    const int flags = (mode == ReadWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    const int fd = ::open(name.constData(), flags, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The lock is tried without waiting. Nothing was truncated by the open, so a refused writer
    // leaves the contents as they were.
    if (mode == ReadWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void RandomAccessFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // also drops the lock
    m_fd = -1;
}

bool RandomAccessFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (m_fd < 0 || offset < 0)
        return false;
    // pwrite may take only part of a block, so the rest is sent again from where it stopped. After
    // false, the first part may already be in the file.
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

qint64 RandomAccessFile::readAt(qint64 offset, char *data, qint64 size) const
{
    if (m_fd < 0 || offset < 0 || size < 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before an error are still returned, so a short count does not prove the end
        // of the file.
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 RandomAccessFile::size() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return -1;
    return qint64(info.st_size);
}

// A size beyond the end extends the file with zero bytes.
bool RandomAccessFile::truncate(qint64 size)
{
    return m_fd >= 0 && ::ftruncate(m_fd, off_t(size)) == 0;
}

} // namespace platform
