#pragma once

#include <QFlags>

// How a library folder is shared with others: one kind only, never set by
// the programs.
enum TMdrShareDirType { sdtKazaa = 0x1 };
Q_DECLARE_FLAGS(TMdrShareDirTypes, TMdrShareDirType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMdrShareDirTypes)
