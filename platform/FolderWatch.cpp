#include "platform/FolderWatch.h"

#include <QFile>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

FolderWatch::FolderWatch()
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatch::watch(const QString &folder)
{
    if (m_fd < 0 || folder.isEmpty())
        return false;
    std::lock_guard lock(m_lock);
    if (m_watches.contains(folder))
        return true;
    constexpr uint32_t Events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    const int watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), Events);
    if (watch < 0)
        return false;
    m_watches.insert(folder, watch);
    return true;
}

quint64 FolderWatch::changes()
{
    if (m_fd < 0)
        return m_changes.fetch_add(1) + 1; // nothing watched: every look is a change
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) > 0)
        drain();
    return m_changes.load(std::memory_order_acquire);
}

void FolderWatch::drain()
{
    std::lock_guard lock(m_lock);
    // Counted before the reports are taken: a thread that finds none waiting
    // once they are taken sees the count they made.
    m_changes.fetch_add(1, std::memory_order_release);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // A folder that went is watched anew once it is asked for again.
            if (event->mask & IN_IGNORED) {
                for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
                    if (it.value() == event->wd) {
                        m_watches.erase(it);
                        break;
                    }
                }
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace platform
