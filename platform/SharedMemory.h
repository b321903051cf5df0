#pragma once

#include <QString>

#include <cstddef>

// Memory that several holders can share: an unnamed shared mapping, or a
// named one (POSIX shared memory, private to the user) that any process of
// the same user opens by the same name. A named block lives until its last
// holder lets go, as the Windows named mappings did.
namespace platform {

class SharedMemory
{
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    // Creates a block of size bytes (zeroed when new). With a name that
    // another holder already created, that block is opened instead, provided
    // it holds at least size bytes. False when nothing could be mapped.
    bool create(const QString &name, std::size_t size);

    // Opens the named block that someone else created; false when there is
    // none.
    bool openExisting(const QString &name);

    // Unmaps the block; the last holder of a named block removes its name.
    void release();

    void *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isOpenedExisting() const { return m_openedExisting; }

private:
    bool mapFd(int fd, std::size_t totalSize);

    void *m_base = nullptr;    // start of the mapping (its header)
    void *m_data = nullptr;    // start of the caller's bytes
    std::size_t m_size = 0;    // the caller's bytes
    std::size_t m_mapped = 0;  // the whole mapping
    QByteArray m_shmName;      // empty for an unnamed block
    bool m_openedExisting = false;
};

// The POSIX shared-memory name used for a block name: per user, with every
// byte outside [A-Za-z0-9._-] escaped, so no name can reach another folder.
QByteArray sharedMemoryName(const QString &name);

} // namespace platform
