/*
 * Turns inotify reports for a set of folders into one rising count. A thread sleeps in poll on the
 * inotify descriptor and an eventfd; reports send it to drain(), which raises the count once and
 * empties the queue, however many reports wait. watch() and drain() share a lock, while changes()
 * needs only the atomic count. The destructor signals the eventfd and joins the thread before it
 * closes either descriptor.
 */
#include "platform/FolderWatch.h"

#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace platform {

FolderWatch::FolderWatch()
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , m_stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Without the eventfd the thread could not be told to stop, so none is started and watch()
    // returns false.
    if (m_fd >= 0 && m_stop < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0)
        m_waiter = std::thread(&FolderWatch::Wait, this);
}

FolderWatch::~FolderWatch()
{
    if (m_waiter.joinable()) {
        // An eventfd takes exactly eight bytes, and a value above zero makes it readable, which
        // wakes poll.
        const std::uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_waiter.join();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_stop >= 0)
        ::close(m_stop);
}

bool FolderWatch::watch(const QString &folder)
{
    if (m_fd < 0 || folder.isEmpty())
        return false;
    std::lock_guard lock(m_lock);
    if (m_watches.contains(folder))
        return true;
    // IN_ONLYDIR is no event: it makes the call fail for a path that is not a folder.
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
    return m_changes.load(std::memory_order_acquire);
}

void FolderWatch::Wait()
{
    for (;;) {
        pollfd waiting[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno != EINTR) // no memory for the wait, for a moment
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (waiting[1].revents)
            return;
        if (waiting[0].revents)
            drain();
    }
}

void FolderWatch::drain()
{
    // Held so that an IN_IGNORED report cannot be handled before watch() has stored the number it
    // refers to.
    std::lock_guard lock(m_lock);
    // Counted before the reports are read: a file looked at once they are
    // read is looked at with the count they made.
    m_changes.fetch_add(1, std::memory_order_release);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue ends the loop with -1.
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
            // The name after each event varies in length: with len 16 the step is 16 + 16 = 32
            // bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace platform
