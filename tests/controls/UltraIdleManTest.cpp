/*
 * Checks how TUltraIdleMan calls its list of handlers when a real Qt event loop runs out of work.
 * Each test assigns lambdas through the reference that AddIdleHandler returns, then passes RunIdle
 * a condition the lambdas fulfil through captured variables. The fixture sees to the QApplication
 * before a test starts its loop.
 */
#include "controls/UltraIdleMan.h"

#include "QtApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the event loop until it has waited for events at least once and
// until done() or the time is up.
bool RunIdle(const std::function<bool()> &done = [] { return true; })
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // Bounds the wait at ten seconds. The final done() then answers false, so a handler that is
    // never called fails the test instead of hanging it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The condition is looked at only every 20 ms, which leaves the loop time to go idle in
    // between.
    poll.start(20);
    loop.exec();
    return done();
}

class UltraIdleMan : public testing::Test
{
protected:
    void SetUp() override { testsupport::ensureQtApp<QApplication>(); }
};

TEST_F(UltraIdleMan, RunsItsCallbacksInOrderWhenTheLoopGoesIdle)
{
    TUltraIdleMan idle;
    std::vector<std::string> calls;
    QObject *sender = nullptr;
    idle.AddIdleHandler() = [&](QObject *s) {
        sender = s;
        calls.push_back("first");
    };
    idle.AddIdleHandler(); // left empty
    idle.AddIdleHandler() = [&](QObject *) { calls.push_back("second"); };
    EXPECT_EQ(idle.Count(), 3);

    ASSERT_TRUE(RunIdle([&] { return calls.size() >= 4; }));
    EXPECT_EQ(sender, &idle);
    // Strict alternation over at least two rounds shows that the empty handler is skipped without
    // upsetting the order.
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], i % 2 == 0 ? "first" : "second") << i;
}

TEST_F(UltraIdleMan, ClearedCallbacksRunNoMore)
{
    TUltraIdleMan idle;
    int calls = 0;
    idle.AddIdleHandler() = [&](QObject *) { ++calls; };
    ASSERT_TRUE(RunIdle([&] { return calls > 0; }));
    idle.ClearIdleHandlers();
    EXPECT_EQ(idle.Count(), 0);
    const int before = calls;
    int rounds = 0;
    idle.AddIdleHandler() = [&](QObject *) { ++rounds; };
    // Three rounds of the new handler give the cleared one ample chance to show up.
    ASSERT_TRUE(RunIdle([&] { return rounds >= 3; }));
    EXPECT_EQ(calls, before);
}

TEST_F(UltraIdleMan, ACallbackMayClearTheListOrFreeTheManager)
{
    auto *idle = new TUltraIdleMan;
    int later = 0;
    bool cleared = false;
    idle->AddIdleHandler() = [&](QObject *) {
        idle->ClearIdleHandlers();
        cleared = true;
    };
    idle->AddIdleHandler() = [&](QObject *) { ++later; };
    ASSERT_TRUE(RunIdle([&] { return cleared; }));
    // Clearing the list from inside a handler also ends the round in progress.
    EXPECT_EQ(later, 0);

    QPointer<TUltraIdleMan> guard(idle);
    // The manager is deleted during its own call, so only the QPointer may be consulted
    // afterwards.
    idle->AddIdleHandler() = [&](QObject *) { delete idle; };
    idle->AddIdleHandler() = [&](QObject *) { ++later; };
    ASSERT_TRUE(RunIdle([&] { return guard.isNull(); }));
    EXPECT_EQ(later, 0);
}

TEST_F(UltraIdleMan, ACallbackThatWaitsForEventsIsNotEnteredAgain)
{
    TUltraIdleMan idle;
    int depth = 0, deepest = 0, calls = 0;
    idle.AddIdleHandler() = [&](QObject *) {
        ++calls;
        // Re-entry during the nested loop would raise this to 2.
        deepest = std::max(deepest, ++depth);
        if (calls == 1) {
            // A nested loop that itself goes idle.
            QEventLoop nested;
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            nested.exec();
        }
        --depth;
    };
    ASSERT_TRUE(RunIdle([&] { return calls >= 2; }));
    EXPECT_EQ(deepest, 1);
}

} // namespace
