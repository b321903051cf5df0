#include "web/SpeedUpReloader.h"

#include "QtApp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds the watched values one per check, five seconds apart on a fake clock,
// and records at which checks a reload was asked for.
std::vector<int> reloadsFor(const std::vector<float> &values, bool withSource = true)
{
    TUltraSpeedUpReloader watchdog;
    uint32_t now = 100000;
    watchdog.SetClock([&] { return now; });
    size_t next = 0;
    if (withSource)
        watchdog.OnGetCurrentProgress = [&](TUltraSpeedUpReloader *) { return values[next]; };
    std::vector<int> reloads;
    watchdog.OnReload = [&](TUltraSpeedUpReloader *) { reloads.push_back(int(next) + 1); };
    watchdog.Start();
    for (next = 0; next < values.size(); ++next) {
        now += 5000;
        watchdog.Tick();
    }
    return reloads;
}

} // namespace

TEST(SpeedUpReloader, ChecksAgainstTheGrowthBetweenTwoChecks)
{
    struct Case
    {
        const char *name;
        std::vector<float> values;
        std::vector<int> reloads; // 1-based checks that asked for a reload
    };
    const Case cases[] = {
        {"grows enough", {1000, 1200, 1400}, {}},
        {"grows too little", {1000, 1050}, {2}},
        {"exactly the threshold is progress", {1000, 1100}, {}},
        {"nothing happened yet", {0, 0, 0}, {2, 3}},
        {"went down after a reset", {1000, 500}, {2}},
        {"stalls once, then moves on", {1000, 1200, 1250, 1500}, {3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reloadsFor(c.values), c.reloads) << c.name;
    // Without a source the baseline is 0 and the second check reloads.
    EXPECT_EQ(reloadsFor({1, 2, 3}, false), (std::vector<int>{2, 3}));
}

TEST(SpeedUpReloader, ChecksAtMostOncePerGap)
{
    TUltraSpeedUpReloader watchdog;
    uint32_t now = 50000;
    watchdog.SetClock([&] { return now; });
    int asked = 0;
    watchdog.OnGetCurrentProgress = [&](TUltraSpeedUpReloader *) { ++asked; return 1000.0f * asked; };
    watchdog.Start();
    watchdog.Tick(); // first check: baseline
    EXPECT_EQ(asked, 1);
    for (int i = 0; i < 4; ++i) { // a 1 s interval: no check before 5 s have passed
        now += 1000;
        watchdog.Tick();
    }
    EXPECT_EQ(asked, 1);
    now += 1000;
    watchdog.Tick();
    EXPECT_EQ(asked, 2);
    // The tick count wraps around without a spurious check.
    now = 0xFFFFFFFFu - 1000;
    watchdog.Tick();
    const int before = asked;
    now += 2000; // wrapped, 2 s later
    watchdog.Tick();
    EXPECT_EQ(asked, before);
}

TEST(SpeedUpReloader, RunsOnItsTimerAndStops)
{
    testsupport::ensureQtApp();
    TUltraSpeedUpReloader watchdog;
    watchdog.SetCheckInterval(20);
    watchdog.SetMinCheckGap(0);
    watchdog.SetCompareProgressValue(5);
    int reloads = 0;
    watchdog.OnGetCurrentProgress = [](TUltraSpeedUpReloader *) { return 42.0f; };
    watchdog.OnReload = [&](TUltraSpeedUpReloader *w) {
        ++reloads;
        w->Stop();
    };
    EXPECT_FALSE(watchdog.Active());
    watchdog.Start();
    EXPECT_TRUE(watchdog.Active());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reloads > 0; }, 5000));
    EXPECT_FALSE(watchdog.Active());
    testsupport::processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(reloads, 1);
}
