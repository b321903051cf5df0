/*
 * Maps anonymous or named shared blocks and counts the holders of a named one in a header inside
 * the mapping, where all its processes see the same number. create makes a new named block or
 * falls back to openExisting when the name is taken; either way one holder is counted, and release
 * gives that count back. Callers get the address behind the header, while unmapping uses m_base
 * and m_mapped.
 */
#include "platform/SharedMemory.h"

#include <QCryptographicHash>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Every mapping starts with this header, so holders can count themselves and
// recognise a block that is fully set up.
struct BlockHeader
{
    std::uint64_t magic;
    std::atomic<std::int64_t> holders;
};
constexpr std::uint64_t kMagic = 0x4b41564f4d454d31ULL; // "KAVOMEM1"
// A request for 100 bytes maps 164 and hands out base + 64. As mappings start on a page boundary,
// the caller's bytes are aligned to 64.
constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(BlockHeader) <= kHeaderSize);
// An atomic that needed a lock would keep it in each process separately and could not protect a
// count shared between them.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

BlockHeader *headerOf(void *base) { return static_cast<BlockHeader *>(base); }

} // namespace

QByteArray sharedMemoryName(const QString &name)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = name.toUtf8();
    QByteArray escaped;
    for (const char c : utf8) {
        // Unsigned, because a negative char would give a negative index into hex below. A blank
        // becomes "%20" and "/" becomes "%2F".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.'
            || b == '_' || b == '-') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[b >> 4];
            escaped += hex[b & 15];
        }
    }
    // Long names are replaced by "#" and 40 hash digits. An escaped name cannot hold "#", which
    // turns into "%23", so the two kinds never coincide.
    if (escaped.size() > 160)
        escaped = "#" + QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
    return "/kavo-" + QByteArray::number(static_cast<qulonglong>(getuid())) + "-" + escaped;
}

SharedMemory::~SharedMemory()
{
    release();
}

bool SharedMemory::mapFd(int fd, std::size_t totalSize)
{
    void *p = mmap(nullptr, totalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return false;
    m_base = p;
    m_mapped = totalSize;
    m_data = static_cast<char *>(p) + kHeaderSize;
    m_size = totalSize - kHeaderSize;
    return true;
}

bool SharedMemory::create(const QString &name, std::size_t size)
{
    release();
    // The second test keeps size + kHeaderSize from wrapping round to a small mapping.
    if (size == 0 || size > SIZE_MAX - kHeaderSize)
        return false;
    const std::size_t total = size + kHeaderSize;

    if (name.isEmpty()) {
        void *p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        m_base = p;
        m_mapped = total;
        m_data = static_cast<char *>(p) + kHeaderSize;
        m_size = size;
        return true;
    }

    const QByteArray shmName = sharedMemoryName(name);
    // O_EXCL lets just one caller create the name; the others get EEXIST and open that block
    // instead.
    const int fd = shm_open(shmName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Someone holds this name already: share their block, as long as it
        // is large enough for what the caller will write.
        if (errno != EEXIST || !openExisting(name))
            return false;
        if (m_size < size) {
            // Also gives back the count that openExisting has just added.
            release();
            return false;
        }
        return true;
    }
    const bool ok = ftruncate(fd, static_cast<off_t>(total)) == 0 && mapFd(fd, total);
    close(fd);
    if (!ok) {
        shm_unlink(shmName.constData());
        release();
        return false;
    }
    BlockHeader *header = headerOf(m_base);
    // The count is set before the magic, which marks the block as ready: set later, it could wipe
    // out the count of a holder that had already joined.
    header->holders.store(1);
    header->magic = kMagic;
    m_shmName = shmName;
    return true;
}

bool SharedMemory::openExisting(const QString &name)
{
    release();
    if (name.isEmpty())
        return false;
    const QByteArray shmName = sharedMemoryName(name);
    const int fd = shm_open(shmName.constData(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    // A block whose creator has not yet given it a size has length 0 and is refused here.
    const bool sized = fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(kHeaderSize);
    const bool ok = sized && mapFd(fd, static_cast<std::size_t>(st.st_size));
    close(fd);
    if (!ok)
        return false;
    BlockHeader *header = headerOf(m_base);
    if (header->magic != kMagic) { // still being set up by its creator
        munmap(m_base, m_mapped);
        m_base = m_data = nullptr;
        m_size = m_mapped = 0;
        return false;
    }
    header->holders.fetch_add(1);
    m_shmName = shmName;
    m_openedExisting = true;
    return true;
}

void SharedMemory::release()
{
    if (m_base) {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
        // The count lies in the mapping and must be changed before munmap.
        if (!m_shmName.isEmpty() && headerOf(m_base)->holders.fetch_sub(1) == 1)
            shm_unlink(m_shmName.constData());
        munmap(m_base, m_mapped);
    }
    m_base = m_data = nullptr;
    m_size = m_mapped = 0;
    m_shmName.clear();
    m_openedExisting = false;
}

} // namespace platform
