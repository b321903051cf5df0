#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>

namespace platform {

// Counts the changes the system reports in the folders watched (inotify): a
// count that stayed the same means no file in them was written, made,
// removed or renamed meanwhile. The system queues a report before the call
// that made the change returns, so a count taken after a change has seen it.
// Looking at the count takes no lock and no path to resolve while nothing
// changed; it may be called from any thread.
class FolderWatch
{
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Watches folder (not its subfolders) from now on. False when it cannot
    // be watched: a missing folder, or no watch left on the system.
    bool watch(const QString &folder);

    // The reports so far.
    quint64 changes();

private:
    void drain();

    int m_fd;
    std::atomic<quint64> m_changes{0};
    std::mutex m_lock; // m_watches, reading the reports
    QHash<QString, int> m_watches;
};

} // namespace platform
