#pragma once

// Pieces of the made-up album pages and their scan rules.

#include "LoopbackHttpServer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace pagefixtures {

// A page the loopback server sends as UTF-8 HTML.
inline LoopbackHttpServer::Reply html(const QByteArray &body)
{
    LoopbackHttpServer::Reply reply;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
}

// A 1 x 1 red GIF.
inline const QByteArray RedGif = QByteArray::fromHex("47494638396101000100800000ff000000000021f90400000000002c000000000100"
                                                     "0100000202440100"
                                                     "3b");

inline QByteArray pngOf(int Width, int Height, const QColor &Fill = Qt::blue)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One field's rule: the text after First up to the next "</x>".
inline QByteArray scanRule(const char *Name, const char *Title, const char *First, const char *Options = "")
{
    return QByteArray("[ScanItem_") + Name + "]\r\nTitle=" + Title + "\r\nScanFirst=" + First
           + "\r\nScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</x>\r\nOptions=[" + Options + "]\r\nDataCalled=0\r\n";
}

} // namespace pagefixtures
