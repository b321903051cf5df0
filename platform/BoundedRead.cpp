/*
 * Appends pieces of up to 64 KiB until the limit or an empty read; a limit of zero or less reads
 * nothing.
 */
#include "platform/BoundedRead.h"

#include <QIODevice>

#include <algorithm>

namespace platform {

QByteArray readAtMost(QIODevice &device, qint64 limit)
{
    constexpr qint64 PieceBytes = 64 * 1024;
    QByteArray data;
    while (data.size() < limit) {
        const QByteArray piece = device.read(std::min(PieceBytes, limit - data.size()));
        if (piece.isEmpty())
            break;
        data += piece;
    }
    return data;
}

} // namespace platform
