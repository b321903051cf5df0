#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace testsupport {

// The longest the calling thread's event loop went without a turn, seen by a
// timer that asks to run every few milliseconds: on the clock (which a busy
// machine stretches, so bound it only to say nothing froze), and as the
// thread's own CPU time between two turns (the work done without a break,
// whatever else the machine runs).
class EventLoopGaps
{
public:
    explicit EventLoopGaps(int intervalMs = 5)
    {
        m_ticker.setInterval(intervalMs);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { turn(); });
    }

    // Starts, or starts again from nothing.
    void start()
    {
        m_clock.start();
        m_lastTurn = 0;
        m_lastCpu = threadCpuMs();
        m_longestWait = 0;
        m_longestWork = 0;
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }

    qint64 longestWait() const { return m_longestWait; }
    double longestWork() const { return m_longestWork; }

    static double threadCpuMs()
    {
        timespec now = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

private:
    void turn()
    {
        const qint64 now = m_clock.elapsed();
        const double cpu = threadCpuMs();
        m_longestWait = std::max(m_longestWait, now - m_lastTurn);
        m_longestWork = std::max(m_longestWork, cpu - m_lastCpu);
        m_lastTurn = now;
        m_lastCpu = cpu;
    }

    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_lastTurn = 0;
    double m_lastCpu = 0;
    qint64 m_longestWait = 0;
    double m_longestWork = 0;
};

} // namespace testsupport
