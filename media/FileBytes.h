#pragma once

#include "platform/RandomAccessFile.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace media {

// The bytes of one file as the tag and header readers see it: the file is
// opened once and its size taken once, and the readers of one file share
// what was read. The first read near the start fetches the head, the first
// read near the end the tail (a small file is fetched whole), so the ID3,
// APE and FLAC readers and the frame search of a typical file cost one or
// two positioned reads together. Other regions are read when asked for.
class FileBytes
{
public:
    static constexpr qint64 HeadBytes = 4 * 1024;
    static constexpr qint64 TailBytes = 4 * 1024;

    FileBytes() = default;
    // Opens path; see isOpen.
    explicit FileBytes(const QString &path) { open(path); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // False when path is no regular file that can be opened for reading.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    // The size at the open.
    qint64 size() const { return m_file.sizeAtOpen(); }

    // Up to count bytes at offset; fewer (or none) when the file ends
    // before, or when it cannot be read.
    QByteArray read(qint64 offset, qint64 count);

private:
    struct Block
    {
        qint64 offset = 0;
        QByteArray bytes;
    };
    const Block *fetch(qint64 offset, qint64 count);

    platform::RandomAccessFile m_file;
    QString m_path;
    std::vector<Block> m_blocks;
};

} // namespace media
