#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace media {

// The integers of the media formats, read at offsets of a byte view. A read
// that would run past the end yields 0 and marks the reader failed, so a
// run of fields can be checked once at its end.
class ByteReader
{
public:
    explicit ByteReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype size() const { return m_bytes.size(); }
    // True when count bytes from at lie inside the view.
    bool has(qsizetype at, qsizetype count) const
    {
        return at >= 0 && count >= 0 && at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    bool failed() const { return m_failed; }

    quint8 u8(qsizetype at) { return quint8(read(at, 1, false)); }
    quint16 le16(qsizetype at) { return quint16(read(at, 2, false)); }
    quint32 le32(qsizetype at) { return quint32(read(at, 4, false)); }
    quint64 le64(qsizetype at) { return read(at, 8, false); }
    quint16 be16(qsizetype at) { return quint16(read(at, 2, true)); }
    quint32 be24(qsizetype at) { return quint32(read(at, 3, true)); }
    quint32 be32(qsizetype at) { return quint32(read(at, 4, true)); }
    quint64 be64(qsizetype at) { return read(at, 8, true); }
    // Four bytes of 7 bits each, most significant first (ID3v2 sizes).
    quint32 syncSafe32(qsizetype at);

private:
    quint64 read(qsizetype at, int count, bool bigEndian);

    QByteArrayView m_bytes;
    bool m_failed = false;
};

// The writers' side: the same integers appended to out.
void appendLe16(QByteArray &out, quint16 value);
void appendLe32(QByteArray &out, quint32 value);
void appendLe64(QByteArray &out, quint64 value);
// The low count bytes of value, most significant first.
void appendBigEndian(QByteArray &out, quint32 value, int count);
// value below 2^28 as four 7-bit bytes.
void appendSyncSafe32(QByteArray &out, quint32 value);

} // namespace media
