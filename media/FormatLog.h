#pragma once

#include <QString>

// Logs a format handler's failure at error level on the root logger: the
// text with %1 replaced by the file name. Always false, for returning.
bool logFormatError(const char *text, const QString &fileName);
