#pragma once

#include <utility>

namespace testsupport {

// A handler (a std::function member, a callback) of an object that outlives
// the test's locals, installed while alive: the one it held comes back when
// the guard goes. Made after the locals the new handler refers to, the guard
// goes before them, so nothing that runs later (the fixture's teardown, a
// late event, the next test) calls into a finished test's stack.
template <typename Handler> class [[nodiscard]] ScopedHandler
{
public:
    template <typename Replacement>
    ScopedHandler(Handler &slot, Replacement &&handler)
        : m_slot(slot)
        , m_previous(std::exchange(slot, Handler(std::forward<Replacement>(handler))))
    {}
    ~ScopedHandler() { restore(); }

    ScopedHandler(const ScopedHandler &) = delete;
    ScopedHandler &operator=(const ScopedHandler &) = delete;

    // What the slot held before, for a handler that passes calls on.
    const Handler &previous() const { return m_previous; }

    // Puts the earlier handler back now; later calls do nothing.
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        m_slot = m_previous;
    }

private:
    Handler &m_slot;
    Handler m_previous;
    bool m_restored = false;
};

template <typename Handler, typename Replacement> ScopedHandler(Handler &, Replacement &&) -> ScopedHandler<Handler>;

} // namespace testsupport
