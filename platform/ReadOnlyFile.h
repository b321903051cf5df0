#pragma once

#include <QString>

namespace platform {

// A regular file opened for reading with as few system calls as it takes:
// one open, one status call that also gives the size, positioned reads, one
// close. Directories, devices and pipes do not open (and a pipe never
// blocks the open).
class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // False when path is no regular file that can be opened for reading.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The size at the open.
    qint64 size() const { return m_size; }
    // Reads up to count bytes at offset into buffer; the bytes read, fewer
    // at the end of the file, -1 on an error.
    qint64 readAt(qint64 offset, char *buffer, qint64 count) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace platform
