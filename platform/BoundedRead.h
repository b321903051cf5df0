#pragma once

#include <QByteArray>

class QIODevice;

namespace platform {

// Reads at most limit bytes of device, in pieces, so that the buffer grows
// with what is there, not with the limit (one read of the limit allocates it
// whole). Callers pass one more than they accept to see whether there was
// more. Stops early at the end or at an error; the device tells which.
QByteArray readAtMost(QIODevice &device, qint64 limit);

} // namespace platform
