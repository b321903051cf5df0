/*
 * Serves byte ranges of one file from blocks kept in memory and goes to the disk only when no
 * single block covers the whole range. The read method clips a request to the size taken at the
 * open, and fetch chooses and loads the region around it. Blocks stay until close, which open
 * calls first.
 */
#include "media/FileBytes.h"

#include <algorithm>

namespace media {
namespace {

// What a read outside the head and tail fetches at least, so that walking
// small headers past a large block (a picture) costs one read, not one each.
constexpr qint64 MinimumFetch = 4 * 1024;

} // namespace

bool FileBytes::open(const QString &path)
{
    close();
    if (!m_file.open(path, platform::RandomAccessFile::ReadOnly))
        return false;
    m_path = path;
    return true;
}

void FileBytes::close()
{
    m_file.close();
    m_path.clear();
    m_blocks.clear();
}

QByteArray FileBytes::read(qint64 offset, qint64 count)
{
    const qint64 size = m_file.sizeAtOpen();
    if (!m_file.isOpen() || offset < 0 || count <= 0 || offset >= size)
        return {};
    count = std::min(count, size - offset);
    const Block *block = fetch(offset, count);
    if (!block)
        return {};
    const qint64 at = offset - block->offset;
    return block->bytes.mid(at, std::min(count, qint64(block->bytes.size()) - at));
}

const FileBytes::Block *FileBytes::fetch(qint64 offset, qint64 count)
{
    for (const Block &block : m_blocks)
        if (offset >= block.offset && offset < block.offset + block.bytes.size()
            && offset + count <= block.offset + block.bytes.size())
            return &block;

    const qint64 size = m_file.sizeAtOpen();
    qint64 from = offset;
    qint64 to = std::min(size, offset + std::max(count, MinimumFetch));
    // In a file of 100000 bytes, a read at 96000 lies in the last 4096 bytes and loads everything
    // from 95904 on.
    if (size <= HeadBytes + TailBytes) {
        from = 0;
        to = size;
    } else if (offset + count <= HeadBytes) {
        from = 0;
        to = HeadBytes;
    } else if (offset >= size - TailBytes) {
        from = size - TailBytes;
        to = size;
    }
    Block block;
    block.offset = from;
    block.bytes.resize(to - from);
    const qint64 got = m_file.readAt(from, block.bytes.data(), to - from);
    // A short read is accepted if it reaches past offset; the caller then gets fewer bytes.
    if (got <= 0 || from + got <= offset)
        return nullptr;
    block.bytes.truncate(got);
    m_blocks.push_back(std::move(block));
    // Valid only until the next push_back, which may move the blocks; read copies from it at once.
    return &m_blocks.back();
}

} // namespace media
