#pragma once

#include <QString>
#include <QStringList>

// Helpers of the engine parameters: the port the search server bound, kept
// in AppPath + "EngineParams.ini" beside the port reader ReadEngineBindPort.

// Writes [Socket] BindPort; False when the file could not be written.
bool WriteEngineBindPort(int Port);

// Empties List, then appends the non-empty parts of Text between ",".
void SplitCommaList(const QString &Text, QStringList &List);
