#pragma once

#include <QString>

#include <QtGlobal>

// A file read and written at explicit offsets (pread/pwrite), so a reader on
// another thread needs no shared file position. Opening for writing takes an
// exclusive advisory lock: a second writer of the same file is refused.
namespace platform {

class RandomAccessFile
{
public:
    enum Mode { ReadOnly, ReadWrite };

    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile &) = delete;
    RandomAccessFile &operator=(const RandomAccessFile &) = delete;

    // ReadWrite creates a missing file. False when it cannot be opened (or
    // another writer holds it).
    bool open(const QString &fileName, Mode mode);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Whole blocks or false; a write past the end leaves a hole before it.
    bool writeAt(qint64 offset, const char *data, qint64 size);
    // Bytes read (fewer at the end of the file), or -1.
    qint64 readAt(qint64 offset, char *data, qint64 size) const;
    qint64 size() const;
    bool truncate(qint64 size);

private:
    int m_fd = -1;
};

} // namespace platform
