/*
 * Qt fills in the file name, so spdlog gets one finished string.
 */
#include "media/FormatLog.h"

#include <spdlog/spdlog.h>

bool logFormatError(const char *text, const QString &fileName)
{
    spdlog::error(QString::fromUtf8(text).arg(fileName).toStdString());
    return false;
}
