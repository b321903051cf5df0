// What the sources of a multi-link download share.
#pragma once

#include "web/DownloadFileItem.h"
#include "web/MultiDownloadItem.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>

namespace multi_download_item {

inline QString withoutDownloadExt(const QString &path)
{
    if (path.endsWith(kDownloadExt, Qt::CaseInsensitive))
        return path.left(path.size() - kDownloadExt.size());
    return path;
}

// The log takes UTF-8.
inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

inline void stopTimer(const std::unique_ptr<QTimer> &timer)
{
    if (timer)
        timer->stop();
}

} // namespace multi_download_item

// One window of the file asked from one source, on a connection of its own.
struct TUltraMultiDownloadItem::TSample
{
    int source = -1;
    TUltraDownloadFileItem connection;
    QByteArray bytes;
    bool done = false;
    bool failed = false;
};
