/*
 * Builds integers from bytes of a view at offsets the caller gives, and appends integers to a byte
 * array in either byte order. Reads share one failure flag, which no later read clears; the append
 * functions keep no state.
 */
#include "media/ByteReader.h"

namespace media {

quint64 ByteReader::read(qsizetype at, int count, bool bigEndian)
{
    if (!has(at, count)) {
        m_failed = true;
        return 0;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data() + at);
    quint64 value = 0;
    // Big-endian gives the first byte the highest shift: with count 3, bytes 01 02 03 shift by 16,
    // 8 and 0 and give 0x010203.
    for (int i = 0; i < count; ++i)
        value |= quint64(p[i]) << (8 * (bigEndian ? count - 1 - i : i));
    return value;
}

quint32 ByteReader::syncSafe32(qsizetype at)
{
    if (!has(at, 4)) {
        m_failed = true;
        return 0;
    }
    // The top bit of each byte is dropped, so 00 00 02 01 gives 2 * 128 + 1 = 257.
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 7) | (static_cast<unsigned char>(m_bytes[at + i]) & 0x7F);
    return value;
}

namespace {

void appendLittleEndian(QByteArray &out, quint64 value, int count)
{
    for (int i = 0; i < count; ++i, value >>= 8)
        out.append(static_cast<char>(value & 0xFF));
}

} // namespace

void appendLe16(QByteArray &out, quint16 value)
{
    appendLittleEndian(out, value, 2);
}

void appendLe32(QByteArray &out, quint32 value)
{
    appendLittleEndian(out, value, 4);
}

void appendLe64(QByteArray &out, quint64 value)
{
    appendLittleEndian(out, value, 8);
}

void appendBigEndian(QByteArray &out, quint32 value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendSyncSafe32(QByteArray &out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(static_cast<char>((value >> (7 * i)) & 0x7F));
}

} // namespace media
