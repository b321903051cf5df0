#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>

// Builds the bytes of an object-stream record by hand, primitive by
// primitive, so that tests state the layout independently of the writer.
class RecordBytes
{
public:
    RecordBytes &i32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        FBytes.append(b, 4);
        return *this;
    }
    RecordBytes &boolean(bool v) { return i32(v ? -1 : 0); }
    RecordBytes &i64(qint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        FBytes.append(b, 8);
        return *this;
    }
    RecordBytes &dbl(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        FBytes.append(b, 8);
        return *this;
    }
    RecordBytes &str(const QString &s)
    {
        const QByteArray ansi = platform::toAnsi(s);
        i32(qint32(ansi.size()));
        FBytes += ansi;
        return *this;
    }
    // The inherited item record with no children: link-object part
    // (version 1, ID, LastID, count 0) and module part (version 1, index off).
    RecordBytes &emptyItem(qint32 id = 0, qint32 lastId = 0)
    {
        return i32(1).i32(id).i32(lastId).i32(0).i32(1).i32(1);
    }
    // The item record's head for count children; each child follows as its
    // class name and record, then moduleTail().
    RecordBytes &itemHead(qint32 id, qint32 lastId, qint32 count)
    {
        return i32(1).i32(id).i32(lastId).i32(count);
    }
    // The module part: version 1 and whether the text index is off.
    RecordBytes &moduleTail(bool indexDisabled = true) { return i32(1).i32(indexDisabled ? 1 : 0); }
    RecordBytes &raw(const QByteArray &bytes)
    {
        FBytes += bytes;
        return *this;
    }
    const QByteArray &bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};
