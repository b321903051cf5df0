/*
 * Picks a picture's extension from its first bytes, and goes by its name only when they match
 * neither signature.
 */
#include "foundation/ImageFileKind.h"

#include <algorithm>

QString ImageFileExtOf(QByteArrayView Head, QStringView Name)
{
    // The length is capped because first() must not be asked for more bytes than Head has.
    const QByteArray head = Head.first(std::min<qsizetype>(3, Head.size())).toByteArray().toUpper();
    if (head.startsWith("GIF"))
        return QStringLiteral(".gif");
    if (head.startsWith("BM"))
        return QStringLiteral(".bmp");
    const QStringView base = Name.mid(Name.lastIndexOf(u'/') + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    return dot < 0 ? QString() : base.mid(dot).toString();
}
