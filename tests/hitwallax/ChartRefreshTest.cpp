/*
 * Drives TMdrBatchDownEnginesManager through updates against a local HTTP site and checks four
 * things: the order of its notices, the bytes of the cache file, the stored date and the requests
 * the site received. The expected cache is built by chart_records from the lists the site is known
 * to give, so it does not depend on the manager's own writing. Several tests first call
 * refreshOnce to leave a cache and a date behind, then move the date and let a new manager choose
 * between loading and fetching. Dates are counted in days and measured against the fixed Now.
 */
#include "ChartEvents.h"
#include "ChartHome.h"
#include "ChartRecords.h"
#include "ChartSite.h"

#include "foundation/AppPaths.h"
#include "hitwallax/BatchDownEngineFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace chart_records;

namespace {

// A fixed "now" for the two-day rule: 15 December 2025, noon.
constexpr double Now = 46006.5;

// Googletest builds a new fixture for each test, so the site's replies and request list start
// afresh. The server has to run before the engine files are written, because the addresses in them
// come from the server's url().
class ChartRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.start());
        m_site.writeEngineFiles(m_home);
    }

    // Clock is replaced before any update runs, so the age of a stored date depends on Now and not
    // on the day the tests run. A stored Now - 1.9 is thus 1.9 days old on any machine.
    std::unique_ptr<TMdrBatchDownEnginesManager> newManager()
    {
        auto manager = std::make_unique<TMdrBatchDownEnginesManager>();
        manager->Clock = [] { return Now; };
        return manager;
    }

    QString cacheFile() const { return m_home.path(QStringLiteral("BatchDownEngines.dat")); }
    QString dateFile() const { return m_home.path(AppIniName); }

    // What the site's lists give.
    QList<Engine> siteLists(bool withDeepSongs = true) const
    {
        const QString list = QStringLiteral("ChartList.ini");
        QList<Song> deep;
        if (withDeepSongs)
            deep = {{QStringLiteral("Echo"), QStringLiteral("Cave Band"), QStringLiteral("Echo Cave Band")}};
        // Must agree with the pages and definitions in ChartSite. A keyword is title, blank and
        // artist, as in "Love Songbird"; without an artist it is the bare title "Rain", with no
        // blank after it. Bare and Outside are expected as lists without songs, whereas the
        // definition titled Half does not appear at all.
        return {
            {QStringLiteral("SongHall"),
             {{QStringLiteral("Top"),
               m_site.url(QStringLiteral("/hall/top")),
               list,
               {{QStringLiteral("Love"), QStringLiteral("Songbird"), QStringLiteral("Love Songbird")},
                {QStringLiteral("Rain"), {}, QStringLiteral("Rain")}}},
              {QStringLiteral("New"),
               m_site.url(QStringLiteral("/hall/new")),
               list,
               {{QStringLiteral("Morning"), QStringLiteral("Lark"), QStringLiteral("Morning Lark")}}}}},
            {QStringLiteral("TuneCellar"),
             {{QStringLiteral("Deep"), m_site.url(QStringLiteral("/cellar/deep")), list, deep},
              {QStringLiteral("Bare"), m_site.url(QStringLiteral("/cellar/bare")), QStringLiteral("Missing.ini"), {}},
              {QStringLiteral("Outside"),
               m_site.url(QStringLiteral("/cellar/bare")),
               QStringLiteral("../ChartList.ini"),
               {}}}}};
    }

    // "notice 0" names an engine and "notice 1" a list together with its engine. "list done"
    // follows the three lists whose pages are requested; Bare and Outside get their notice but no
    // "list done", since no fetch takes place for them. The closing pair marks a refresh that
    // succeeded.
    static QStringList refreshEvents()
    {
        return {QStringLiteral("notice 0 SongHall"),
                QStringLiteral("notice 1 SongHall - Top"),
                QStringLiteral("list done"),
                QStringLiteral("notice 1 SongHall - New"),
                QStringLiteral("list done"),
                QStringLiteral("notice 0 TuneCellar"),
                QStringLiteral("notice 1 TuneCellar - Deep"),
                QStringLiteral("list done"),
                QStringLiteral("notice 1 TuneCellar - Bare"),
                QStringLiteral("notice 1 TuneCellar - Outside"),
                QStringLiteral("refresh gui"),
                QStringLiteral("update done")};
    }

    // A first refresh that wrote the cache and the date.
    void refreshOnce()
    {
        // This manager ends with the function, so a test that creates its own afterwards starts
        // without lists in memory and depends on the files left on disk.
        auto manager = newManager();
        ChartEvents events(*manager);
        ASSERT_TRUE(events.update(true));
        ASSERT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));
        // Drops the requests of this first refresh, so that a later count of 1 for a page means it
        // was fetched again, and 0 means the cache was enough.
        m_site.server().clearRequests();
    }

    ChartHome m_home;
    ChartSite m_site;
};

// The update is not forced here; with neither a cache nor a stored date, the manager has to fetch
// all the same.
TEST_F(ChartRefresh, FirstStartFetchesEveryListAndWritesCacheAndDateIntoTheProgramFolder)
{
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log, refreshEvents());
    EXPECT_TRUE(manager->UpdateValid());
    EXPECT_FALSE(manager->SongsUpdating());

    // The cache is the record of the lists the site gave, byte for byte:
    // the part without a title gave no song, the one without an artist a
    // song named by its title; the list without ParamIni was not taken, and
    // neither the list without its template nor the one whose template
    // lies outside the engines folder was fetched.
    EXPECT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));
    // The date is a count of days, so the tolerance of 1e-6 is roughly 0.09 seconds: enough for
    // rounding, yet far too small to hide a date taken from the real clock.
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now, 1e-6);
    EXPECT_TRUE(QFileInfo(dateFile()).isFile());
    // Bare and Outside share this address, so a single zero covers both the missing template and
    // the one outside the folder.
    EXPECT_EQ(m_site.requestsFor("/cellar/bare"), 0);
    EXPECT_EQ(m_site.requestsFor("/hall/half"), 0);
    EXPECT_EQ(m_site.requestsFor("/hall/top"), 1);
    // Nothing beside the test program.
    const QString beside = QCoreApplication::applicationDirPath();
    EXPECT_FALSE(QFileInfo::exists(beside + QStringLiteral("/BatchDownEngines.dat")));
    EXPECT_FALSE(QFileInfo::exists(beside + QLatin1Char('/') + AppIniName));

    // The lists in place are the ones built.
    TMdrBatchDownEngineItem *engines = manager->EngineItems();
    ASSERT_EQ(engines->Count(), 2);
    TMdrBatchDownEngineSongList *top = engines->GetItem(0)->SongListItems()->GetItem(0);
    // The list must point back to the engine in this same collection, which a leftover pointer to
    // another collection would fail.
    EXPECT_EQ(top->EngineItem, engines->GetItem(0));
    ASSERT_EQ(top->SongItems()->Count(), 2);
    EXPECT_EQ(top->SongItems()->GetItem(1)->Keyword, QStringLiteral("Rain"));
}

// 1.9 days is below the limit of two, so the cache is loaded without a single request. The date
// keeps its old value: loading does not restart the two days. UpdateValid stays false because this
// manager has not completed a refresh itself.
TEST_F(ChartRefresh, AStoredTimeUnderTwoDaysOldLoadsTheCache)
{
    refreshOnce();
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 1.9);
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log, QStringList{QStringLiteral("load done")});
    EXPECT_EQ(m_site.server().requestCount(), 0);
    EXPECT_EQ(manager->EngineItems()->Count(), 2);
    EXPECT_FALSE(manager->UpdateValid());
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now - 1.9, 1e-6);
}

// The boundary itself counts as old: an age of exactly 2.0 days already refreshes. Now - 2.0 is
// 46004.5, which a double holds exactly, so the subtraction adds no rounding that could tip the
// comparison.
TEST_F(ChartRefresh, AStoredTimeTwoDaysOldRefreshes)
{
    refreshOnce();
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 2.0);
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log, refreshEvents());
    EXPECT_EQ(m_site.requestsFor("/hall/top"), 1);
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now, 1e-6);
}

// A date of half a day ago would normally mean loading, but there is no cache to load, so the date
// alone must not hold back the refresh.
TEST_F(ChartRefresh, AFreshTimeWithoutACacheRefreshes)
{
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 0.5);
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log, refreshEvents());
    EXPECT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));
}

// The reverse case: the cache is there but its age is unknown. It is taken as new and stamped with
// Now, so the two days start to run from this update.
TEST_F(ChartRefresh, NoStoredTimeWithACacheStampsNowAndLoadsIt)
{
    refreshOnce();
    ASSERT_TRUE(QFile::remove(dateFile()));
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log, QStringList{QStringLiteral("load done")});
    EXPECT_EQ(m_site.server().requestCount(), 0);
    EXPECT_EQ(manager->EngineItems()->Count(), 2);
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now, 1e-6);
}

// With a date 0.1 days old and a cache in place, an unforced update would load; the request for
// /hall/top shows that force overrides both.
TEST_F(ChartRefresh, ForceRefreshesWhateverTheDateAndTheCache)
{
    refreshOnce();
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 0.1);
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(true));
    EXPECT_EQ(events.log, refreshEvents());
    EXPECT_EQ(m_site.requestsFor("/hall/top"), 1);
}

TEST_F(ChartRefresh, TheClosingFlagFailsTheRefreshAndLoadsTheCache)
{
    refreshOnce();
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 3);
    const QByteArray before = ChartHome::read(cacheFile());
    auto manager = newManager();
    ChartEvents events(*manager);
    // The flag is global to the process, so it is cleared again before the result is asserted. An
    // ASSERT between the two calls could return early and leave the flag set for the tests that
    // follow.
    UltraGlobalRes()->SetExiting(true);
    const bool ended = events.update(false);
    UltraGlobalRes()->SetExiting(false);
    ASSERT_TRUE(ended);
    // The refresh gets through its first list, then gives up before the second and falls back to
    // the cache. No "refresh gui" or "update done" is logged, and both the cache bytes and the
    // three-day-old date stay, so the next start will try again.
    EXPECT_EQ(events.log, (QStringList{QStringLiteral("notice 0 SongHall"), QStringLiteral("notice 1 SongHall - Top"),
                                       QStringLiteral("list done"), QStringLiteral("load done")}));
    EXPECT_FALSE(manager->UpdateValid());
    EXPECT_EQ(manager->EngineItems()->Count(), 2);
    EXPECT_EQ(ChartHome::read(cacheFile()), before);
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now - 3, 1e-6);
}

// Both updates use one manager. The second finds a cache and a date equal to Now, so it loads
// without fetching, but still reports the success of the earlier refresh after "load done". The
// single request for /hall/top proves that no second fetch was made.
TEST_F(ChartRefresh, AnUpdateWithoutRefreshAfterASuccessfulOneReportsBoth)
{
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    events.log.clear();
    ASSERT_TRUE(events.update(false));
    EXPECT_EQ(events.log,
              (QStringList{QStringLiteral("load done"), QStringLiteral("refresh gui"), QStringLiteral("update done")}));
    EXPECT_EQ(m_site.requestsFor("/hall/top"), 1);
}

TEST_F(ChartRefresh, WithTheSiteGoneTheOldCacheAndDateStay)
{
    refreshOnce();
    BatchDownEngineFiles::WriteLastUpdateTime(Now - 5);
    const QByteArray before = ChartHome::read(cacheFile());
    m_site.server().stop();
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(false));
    // No list gave a song: the refresh failed and the cache was loaded.
    EXPECT_EQ(events.log.last(), QStringLiteral("load done"));
    EXPECT_FALSE(events.log.contains(QStringLiteral("refresh gui")));
    EXPECT_EQ(ChartHome::read(cacheFile()), before);
    EXPECT_NEAR(BatchDownEngineFiles::ReadLastUpdateTime(), Now - 5, 1e-6);
    // Saving straight after the load must give the same bytes again. This shows that the lists in
    // memory are the full old ones and that loading followed by saving loses nothing.
    EXPECT_EQ(manager->SaveCache(), true);
    EXPECT_EQ(ChartHome::read(cacheFile()), before);
}

TEST_F(ChartRefresh, AListWhosePageFailsKeepsItsSongs)
{
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(true));
    // From here the page of Deep answers 404 while the others still work, so the refresh as a
    // whole succeeds. Two requests show that the page was asked for again, and the unchanged cache
    // shows that Echo was kept.
    m_site.breakCellarList();
    ASSERT_TRUE(events.update(true));
    EXPECT_TRUE(manager->UpdateValid());
    EXPECT_EQ(m_site.requestsFor("/cellar/deep"), 2);
    EXPECT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));

    // A manager that starts with nothing in place takes them from the cache.
    auto later = newManager();
    ChartEvents laterEvents(*later);
    ASSERT_TRUE(laterEvents.update(true));
    // The log is the same as for a working site although Deep's page fails, so "list done" marks
    // the end of a fetch and says nothing about its success.
    EXPECT_EQ(laterEvents.log, refreshEvents());
    EXPECT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));
    EXPECT_EQ(later->EngineItems()->GetItem(1)->SongListItems()->GetItem(0)->SongItems()->Count(), 1);
}

TEST_F(ChartRefresh, WithoutTheDefinitionsFileARefreshReplacesTheSongsOfItsLists)
{
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(true));
    ASSERT_TRUE(QFile::remove(m_home.enginesFolder() + QStringLiteral("BatchDownEngineParams.ini")));
    ASSERT_TRUE(events.update(true));
    // A second refresh without the file tells replacing from appending: appended songs would give
    // Top four and then six entries in place of two, and the cache would no longer match.
    ASSERT_TRUE(events.update(true));
    EXPECT_TRUE(manager->UpdateValid());
    EXPECT_EQ(m_site.requestsFor("/hall/top"), 3);
    EXPECT_EQ(ChartHome::read(cacheFile()), cache(siteLists()));
}

TEST_F(ChartRefresh, WithoutDefinitionsOrListsTheRefreshFails)
{
    m_home.leaveOutShippedData();
    ASSERT_TRUE(QFile::remove(m_home.enginesFolder() + QStringLiteral("BatchDownEngineParams.ini")));
    auto manager = newManager();
    ChartEvents events(*manager);
    ASSERT_TRUE(events.update(true));
    // "load done" is reported even though there is no cache file to load, so the notice means that
    // the update has ended and not that lists are in place. The 0.0 below is what reading gives
    // when no date was stored.
    EXPECT_EQ(events.log, QStringList{QStringLiteral("load done")});
    EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    EXPECT_EQ(BatchDownEngineFiles::ReadLastUpdateTime(), 0.0);
}

TEST_F(ChartRefresh, AStopWhileAPageHangsReturnsAtOnceAndNothingMoreIsRequested)
{
    m_site.writeEngineFiles(m_home, QStringLiteral("/hang"));
    auto manager = newManager();
    ChartEvents events(*manager);
    manager->StartUpdate(true);
    // Waits until the request has reached the site, so the stop below falls in the middle of the
    // fetch and not before it.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_site.requestsFor("/hang") == 1; }, 60000));
    EXPECT_TRUE(manager->SongsUpdating());
    QElapsedTimer clock;
    clock.start();
    manager->StopUpdate();
    // The page would hang for two minutes, its fetch's time-out is 30 s.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_FALSE(manager->Updating());
    EXPECT_FALSE(manager->SongsUpdating());
    const int requests = m_site.server().requestCount();
    // Gives a worker that outlived the stop time to send another request, and then delivers
    // notices still queued for this thread. Without both steps the checks below could pass merely
    // because they ran too early.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_site.server().requestCount(), requests);
    EXPECT_EQ(m_site.requestsFor("/hall/new"), 0);
    // A stop is not a failed refresh: it does not fall back to the cache, and it writes neither
    // cache nor date.
    EXPECT_FALSE(events.log.contains(QStringLiteral("load done")));
    EXPECT_FALSE(events.log.contains(QStringLiteral("refresh gui")));
    EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    EXPECT_EQ(BatchDownEngineFiles::ReadLastUpdateTime(), 0.0);
}

} // namespace
