#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// One Qt application object for a whole test program: tests that need an
// event loop call ensureQtApp() first. AppClass is QApplication where widgets
// are tested.
namespace testsupport {

template<class AppClass = QCoreApplication>
inline void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kavo-test";
    static char *argv[] = { name, nullptr };
    static AppClass *app = new AppClass(argc, argv);
    (void)app;
}

// Runs the event loop until done() or the time is up; returns done().
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

} // namespace testsupport
