#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

// Counts the changes the system reports in the folders watched (inotify): a
// count that stayed the same means no file in them was written, made,
// removed or renamed meanwhile. A thread of the watch's own takes the
// reports as the system makes them, so looking at the count is a read of
// memory (no system call, no lock) and may be done from any thread for every
// request; a change shows in the count within moments of the call that made
// it, once that thread has run.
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
    void Wait();
    void drain();

    int m_fd;
    int m_stop; // written to end the waiting thread
    std::atomic<quint64> m_changes{0};
    std::mutex m_lock; // m_watches, reading the reports
    QHash<QString, int> m_watches;
    std::thread m_waiter;
};

} // namespace platform
