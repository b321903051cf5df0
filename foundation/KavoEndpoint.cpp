/*
 * Gives the endpoint's name and turns message texts into NUL-ended ANSI bytes and back.
 */
#include "foundation/KavoEndpoint.h"

#include "platform/CodePage.h"

namespace CommandForwarding {

QString EndpointName()
{
    return QString::fromLatin1(EndpointClassName);
}

QByteArray EncodeText(const QString &text)
{
    QByteArray bytes = platform::toAnsi(text);
    bytes.append('\0');
    return bytes;
}

QString DecodeText(const QByteArray &data)
{
    const qsizetype end = data.indexOf('\0');
    // Without a NUL, end is -1 and the whole array is read.
    return platform::fromAnsi(end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(end));
}

} // namespace CommandForwarding
