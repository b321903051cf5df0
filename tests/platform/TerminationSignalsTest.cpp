// Ending signals arrive as calls on the event loop, one per signal, and the
// handlers before them are back once the object is gone.

#include "platform/TerminationSignals.h"

#include "QtApp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

std::vector<int> previousCalls;
void previousHandler(int signal)
{
    previousCalls.push_back(signal);
}

} // namespace

TEST(TerminationSignals, SignalsRunOnTheEventLoopAndTheOldHandlersComeBack)
{
    testsupport::ensureQtApp();
    std::signal(SIGHUP, previousHandler);
    std::signal(SIGTERM, previousHandler);
    {
        platform::TerminationSignals receiver;
        std::vector<int> caught;
        receiver.OnSignal = [&](int signal) { caught.push_back(signal); };
        ASSERT_TRUE(receiver.install({SIGTERM, SIGHUP}));
        platform::TerminationSignals second;
        EXPECT_FALSE(second.install({SIGINT})) << "one receiver per process";

        std::raise(SIGHUP);
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        EXPECT_TRUE(caught.empty()) << "nothing runs inside the signal handler";
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return caught.size() == 3; }));
        EXPECT_EQ(caught, (std::vector<int>{SIGHUP, SIGTERM, SIGHUP}));
        EXPECT_TRUE(previousCalls.empty());
    }
    std::raise(SIGTERM);
    EXPECT_EQ(previousCalls, std::vector<int>{SIGTERM});
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    // With the first gone another may receive them.
    platform::TerminationSignals again;
    EXPECT_TRUE(again.install({SIGINT}));
}
