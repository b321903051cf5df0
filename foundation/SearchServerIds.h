#pragma once

#include "platform/LocalMessaging.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

// How kavo and its search server Seekwell meet: the server's executable lies
// beside kavo's; it receives local messages under its fixed main-window
// caption; kavo stops it with a private message followed by a close command.
// Both codes keep the numbers of the window messages they stand for.
namespace SearchServer {

inline QString ExecutableName()
{
    return QStringLiteral("Seekwell");
}

inline QString WindowCaption()
{
    return QStringLiteral("{507BD219-8B5A-454f-BDAC-A7A53349502E}");
}

// The private stop message (WM_USER + 12345): the server sets its exiting
// flag, so that the close command that follows ends it without a prompt.
constexpr quint32 StopMessage = 0x0400 + 12345;

// A system command (WM_SYSCOMMAND); its payload is the command as 4 bytes,
// little-endian.
constexpr quint32 SysCommandMessage = 0x0112;
constexpr quint32 CloseCommand = 0xF060; // SC_CLOSE

inline platform::LocalMessage SysCommand(quint32 Command)
{
    QByteArray payload(4, '\0');
    qToLittleEndian(Command, payload.data());
    return {SysCommandMessage, payload};
}

// The command a system-command payload carries; 0 when it holds none.
inline quint32 SysCommandOf(const QByteArray &Payload)
{
    return Payload.size() == 4 ? qFromLittleEndian<quint32>(Payload.constData()) : 0;
}

} // namespace SearchServer
