#pragma once

#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace testsupport {

// How a count of work still to do (entries waiting, rows not handed over)
// goes down from one turn of the calling thread's event loop to the next,
// seen by a timer that asks for every turn: in how many turns it went down
// and by how much at most (work that arrives is no step). Work done a slice
// per turn shows as many small steps, whatever the machine's speed or load;
// work done in one go as one step.
class EventLoopSteps
{
public:
    explicit EventLoopSteps(std::function<int()> remaining)
        : m_remaining(std::move(remaining))
    {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { turn(); });
    }

    // Starts, or starts again from nothing, at the count as it stands now.
    void start()
    {
        m_last = m_remaining();
        m_steps = 0;
        m_largest = 0;
        m_ticker.start();
    }
    // Takes the last step in too.
    void stop()
    {
        turn();
        m_ticker.stop();
    }

    int steps() const { return m_steps; }
    int largestStep() const { return m_largest; }

private:
    void turn()
    {
        const int now = m_remaining();
        if (now < m_last) {
            ++m_steps;
            m_largest = std::max(m_largest, m_last - now);
        }
        m_last = now;
    }

    std::function<int()> m_remaining;
    QTimer m_ticker;
    int m_last = 0;
    int m_steps = 0;
    int m_largest = 0;
};

} // namespace testsupport
