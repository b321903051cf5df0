// The chart browser window offscreen, over a manager filled from a cache
// file of the test and a made-up chart site on loopback.

#include "hitwallax/widgets/AddDownTasksWnd.h"

#include "ChartHome.h"
#include "ChartRecords.h"
#include "ChartSite.h"
#include "ImageAssertions.h"
#include "KavoStandIn.h"
#include "SongListColumns.h"

#include "controls/UltraStringTree.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"
#include "hitwallax/KeywordHandOff.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace chart_records;

namespace {

// The time that newWindow gives the manager's Clock in place of the real one, so that results do
// not depend on when the tests run.
constexpr double WindowNow = 46006.5;

// The lists most tests load from the cache, and whose order and counts they rely on. "Untitled"
// has neither artist nor keyword and serves as the row that cannot be handed over; "Quiet" is an
// engine without lists, for the case of an empty root.
QList<Engine> fixtureLists()
{
    return {{QStringLiteral("SongHall"),
             {{QStringLiteral("Top"),
               QStringLiteral("u"),
               QStringLiteral("p"),
               {{QStringLiteral("Love"), QStringLiteral("Songbird"), QStringLiteral("Love Songbird")},
                {QStringLiteral("Untitled"), {}, {}},
                {QStringLiteral("Rain"), QStringLiteral("Cloud"), QStringLiteral("Rain Cloud")},
                {QStringLiteral("Wind"), QStringLiteral("Sky"), QStringLiteral("Wind Sky")}}},
              {QStringLiteral("New"),
               QStringLiteral("u"),
               QStringLiteral("p"),
               {{QStringLiteral("Morning"), QStringLiteral("Lark"), QStringLiteral("Morning Lark")}}}}},
            {QStringLiteral("Quiet"), {}}};
}

// Takes column 0 of the direct children in tree order and does not descend, so an engine's lists
// are read by passing the engine's own node.
QStringList childTexts(TUltraStringTree *tree, TUltraTreeNode *node)
{
    QStringList texts;
    for (int i = 0; i < node->ChildCount(); ++i)
        texts.append(tree->Text(node->Child(i), 0));
    return texts;
}

// The song list is flat, so the children of its root are all its rows; an empty result means an
// empty list.
QStringList columnTexts(TfmAddDownTasks &window, int column)
{
    QStringList texts;
    TUltraTreeNode *root = window.treeSongList->RootNode();
    for (int i = 0; i < root->ChildCount(); ++i)
        texts.append(window.treeSongList->Text(root->Child(i), column));
    return texts;
}

QList<bool> checks(TfmAddDownTasks &window)
{
    QList<bool> states;
    TUltraTreeNode *root = window.treeSongList->RootNode();
    for (int i = 0; i < root->ChildCount(); ++i)
        states.append(root->Child(i)->Checked());
    return states;
}

// The index counts from 0, while the Id column shows the same row as index + 1. Nodes belong to
// the tree and go when the list is filled anew, so tests fetch them again instead of keeping them.
TUltraTreeNode *row(TfmAddDownTasks &window, int index)
{
    return window.treeSongList->RootNode()->Child(index);
}

// A specials page of two links. The keyword sits in the word parameter with + for a space, so
// Slow+One is expected to appear as the title "Slow One". The base must come without its closing
// slash, since /find brings its own; callers chop off the last character for that.
QByteArray slowSpecialsPage(const QString &base)
{
    return "<html><body><a href=\"" + (base + QStringLiteral("/find?word=Slow+One")).toUtf8() + "\">1</a><a href=\""
           + (base + QStringLiteral("/find?word=Slow+Two")).toUtf8() + "\">2</a></body></html>";
}

// Gives each test a folder and a chart site of its own. Windows are locals of the test bodies, so
// they are destroyed before these members: a window can still use its files and its site while it
// shuts down.
class AddDownTasks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The site has to run before the engine files are written, because the addresses in them
        // are those of the running site.
        ASSERT_TRUE(m_site.start());
        m_site.writeEngineFiles(m_home);
    }

    // A window with nothing loaded yet: the test chooses between the cache and LoadEngines. It is
    // shown at a fixed size because isVisible() of the notice is true only inside a shown window,
    // and because clicks need cells that are laid out.
    std::unique_ptr<TfmAddDownTasks> newWindow()
    {
        auto window = TfmAddDownTasks::CreateAddDownTasks();
        // Set before anything is loaded, so that no load of the test sees the real time.
        window->BatchDownMan()->Clock = [] { return WindowNow; };
        window->resize(900, 500);
        window->show();
        return window;
    }
    // A window over the lists of the cache file.
    std::unique_ptr<TfmAddDownTasks> windowOverCache()
    {
        // The file must be in place before LoadCache reads it; FullRefresh then carries the loaded
        // lists into the trees and chooses the first list.
        EXPECT_TRUE(ChartHome::write(m_home.path(QStringLiteral("BatchDownEngines.dat")), cache(fixtureLists())));
        auto window = newWindow();
        EXPECT_EQ(window->BatchDownMan()->LoadCache(), ulrLoaded);
        window->FullRefresh();
        return window;
    }

    // Declared before the site, so it outlives the site as well as the windows.
    ChartHome m_home;
    ChartSite m_site;
};

TEST_F(AddDownTasks, FullRefreshShowsEnginesSpecialsAndSearchAndTheFirstListsSongs)
{
    auto window = windowOverCache();
    TUltraStringTree *catalog = window->treeCatalog;
    // The engines come first, then the two fixed roots. With two engines "Specials" is child 2 and
    // "Search" child 3, whatever the engines hold.
    EXPECT_EQ(childTexts(catalog, catalog->RootNode()), (QStringList{"SongHall", "Quiet", "Specials", "Search"}));
    EXPECT_EQ(childTexts(catalog, catalog->RootNode()->Child(0)), (QStringList{"Top", "New"}));
    EXPECT_EQ(childTexts(catalog, window->SpecialsRoot()), (QStringList{"Summer Hits", ""}));
    EXPECT_EQ(window->FirstEngineRoot(), catalog->RootNode()->Child(0));
    EXPECT_EQ(window->SearchRoot(), catalog->RootNode()->Child(3));
    // Only the engine whose first list is chosen starts expanded.
    EXPECT_TRUE(catalog->isExpanded(catalog->IndexOf(catalog->RootNode()->Child(0))));
    EXPECT_FALSE(catalog->isExpanded(catalog->IndexOf(catalog->RootNode()->Child(1))));

    // The first list is chosen and shown.
    EXPECT_EQ(catalog->FocusedNode(), catalog->RootNode()->Child(0)->Child(0));
    EXPECT_EQ(window->SongsMode(), bsmBillboardSongList);
    EXPECT_EQ(window->Catalog, QStringLiteral("SongHall - Top"));
    // The three titles "=" belong to the picture columns for download, ring and send, which lie
    // between Title and Artist.
    EXPECT_EQ(window->treeSongList->ColumnTitles(), (QStringList{"Id", "Title", "=", "=", "=", "Artist", "Keyword"}));
    EXPECT_EQ(window->treeSongList->MainColumn(), TfmAddDownTasks::colTitle);
    EXPECT_EQ(window->treeSongList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colId), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Love", "Untitled", "Rain", "Wind"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colArtist), (QStringList{"Songbird", "", "Cloud", "Sky"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colKeyword),
              (QStringList{"Love Songbird", "", "Rain Cloud", "Wind Sky"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colDownload), (QStringList{"", "", "", ""}));
    EXPECT_EQ(checks(*window), (QList<bool>{false, false, false, false}));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
    // Rows chosen keep the tree's own font colour.
    EXPECT_EQ(window->treeSongList->palette().color(QPalette::HighlightedText),
              window->treeSongList->palette().color(QPalette::Text));

    // Another list, then an engine root.
    catalog->setCurrentIndex(catalog->IndexOf(catalog->RootNode()->Child(0)->Child(1)));
    EXPECT_EQ(window->Catalog, QStringLiteral("SongHall - New"));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), QStringList{"Morning"});
    // An engine root is no list: choosing it empties the song list instead of leaving the songs of
    // the list chosen before.
    catalog->setCurrentIndex(catalog->IndexOf(catalog->RootNode()->Child(1)));
    EXPECT_EQ(window->treeSongList->RootNodeCount(), 0);
}

TEST_F(AddDownTasks, RefreshFromTheSiteShowsItsListsAndKeepsTheWindowUsableMeanwhile)
{
    auto window = newWindow();
    window->FullRefresh();
    int fullRefreshes = 0, partialRefreshes = 0;
    TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
    // The window has its own handler here already. It is copied and called from the wrapper, so
    // the window still does its work while the test counts; without the copy the assignment below
    // would lose it.
    auto partial = manager->OnSongListUpdateDone;
    manager->OnSongListUpdateDone = [&, partial](TMdrBatchDownEnginesManager *Sender) {
        ++partialRefreshes;
        partial(Sender);
        // Mid-refresh the lists in place are still the old (empty) ones.
        EXPECT_EQ(window->treeCatalog->RootNodeCount(), Sender->EngineItems()->Count() + 2);
    };
    bool done = false;
    // Replaced outright and not wrapped: the test needs no more of it than the signal to stop
    // waiting.
    manager->OnUpdateDone = [&](TMdrBatchDownEnginesManager *) { done = true; };
    window->LoadEngines(true);
    // Wrapped after LoadEngines has returned, so the count covers the refresh that ends the update
    // and not one made within that call. This works because the update goes on in the event loop
    // afterwards.
    auto full = manager->OnRefreshGUI;
    manager->OnRefreshGUI = [&, full](TMdrBatchDownEnginesManager *Sender) {
        ++fullRefreshes;
        full(Sender);
    };
    // The two minutes are a limit and not a delay: the wait ends as soon as the predicate holds.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return done; }, 120000));

    EXPECT_EQ(fullRefreshes, 1);
    // Partial updates arrive several times and leave the catalogue in place; the full refresh
    // comes once and brings in the new engines.
    EXPECT_GE(partialRefreshes, 3);
    TUltraStringTree *catalog = window->treeCatalog;
    EXPECT_EQ(childTexts(catalog, catalog->RootNode()), (QStringList{"SongHall", "TuneCellar", "Specials", "Search"}));
    EXPECT_EQ(window->Catalog, QStringLiteral("SongHall - Top"));
    // The site's own "Top" has two songs. The four of the fixture would point to a cache having
    // been used.
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Love", "Rain"}));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
}

TEST_F(AddDownTasks, ASpecialShowsTheKeywordsOfItsFile)
{
    // The file's name is the special's title. It is written before the window exists, so the
    // choice below finds it and needs no page.
    ASSERT_TRUE(ChartHome::write(m_home.enginesFolder() + QStringLiteral("Summer Hits.txt"),
                                 keywords({{QStringLiteral("Sun"), {}, QStringLiteral("Sun")},
                                           {QStringLiteral("Sea"), {}, QStringLiteral("Sea")}})));
    auto window = windowOverCache();
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    EXPECT_EQ(window->SongsMode(), bsmBillboardSongList);
    // The rows may come only after the choice has returned, so the test waits for them instead of
    // reading the list at once.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->treeSongList->RootNodeCount() == 2; }));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Sun", "Sea"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colKeyword), (QStringList{"Sun", "Sea"}));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
    // With the keywords at hand in the file, the page must not be asked for at all.
    EXPECT_EQ(m_site.requestsFor("/specials"), 0);
}

TEST_F(AddDownTasks, ASpecialWithoutItsFileLoadsItsPageWhileTheWindowRuns)
{
    LoopbackHttpServer::Reply slow;
    slow.body = slowSpecialsPage(m_site.url(QString()).chopped(1));
    slow.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    // The stall of 1500 ms keeps the load going long enough to look at the window in the middle of
    // it.
    slow.stallMs = 1500;
    m_site.server().setReply("/specials", slow);
    auto window = windowOverCache();

    // Shows that the event loop keeps turning. Over a stall of 1500 ms a 20 ms timer could fire
    // about 75 times; if the load blocked the window's thread, there would be hardly any ticks.
    // The bound of 10 leaves room for a slow machine.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // Back at once, the notice showing while the page loads.
    EXPECT_TRUE(window->LoadingSpecial());
    // The notice takes the place of the songs: the rows of the list shown before are already gone
    // while the page is on its way.
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    EXPECT_EQ(window->treeSongList->RootNodeCount(), 0);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Slow One", "Slow Two"}));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
    // The count is kept and compared after the second choice. The exact number does not matter
    // here, only that it does not grow.
    const int requests = m_site.requestsFor("/specials");
    EXPECT_GE(requests, 1);
    // Kept by the special, and in its file: the next choice reads no page.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->FirstEngineRoot()->Child(0)));
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // Read without waiting: the special still has its keywords, so the rows are there as soon as
    // the choice returns.
    EXPECT_EQ(window->treeSongList->RootNodeCount(), 2);
    EXPECT_EQ(m_site.requestsFor("/specials"), requests);
    EXPECT_TRUE(QFile::exists(m_home.keywordFolder() + QStringLiteral("Summer Hits.txt")));
}

TEST_F(AddDownTasks, ASpecialLoadedAfterAnotherChoiceLeavesThatChoiceShown)
{
    LoopbackHttpServer::Reply slow;
    slow.body = slowSpecialsPage(m_site.url(QString()).chopped(1));
    slow.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    slow.stallMs = 1500;
    m_site.server().setReply("/specials", slow);
    auto window = windowOverCache();
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // The choice moves on while the reply is still stalled, so the load ends with another node
    // focused.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->FirstEngineRoot()->Child(1)));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), QStringList{"Morning"});
    // The late result is not thrown away: the special keeps its two keywords for the next time it
    // is chosen, though the list goes on showing "Morning".
    EXPECT_EQ(window->BatchDownMan()->Specials()->GetItem(0)->Keywords()->Count(), 2);
}

// Chosen again while its page loads, as a refresh of the lists does when it
// chooses the first node anew: the page is asked for once and shown.
TEST_F(AddDownTasks, ASpecialChosenAgainWhileItsPageLoadsAsksForItOnce)
{
    LoopbackHttpServer::Reply slow;
    slow.body = slowSpecialsPage(m_site.url(QString()).chopped(1));
    slow.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    slow.stallMs = 1500;
    m_site.server().setReply("/specials", slow);
    auto window = windowOverCache();
    const QModelIndex special = window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0));
    window->treeCatalog->setCurrentIndex(special);
    // Away and back again within the stall, so the first request is still open when the special is
    // chosen for the second time.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->FirstEngineRoot()->Child(0)));
    window->treeCatalog->setCurrentIndex(special);
    // Choosing "Top" took the notice away; coming back must put it up again although no new load
    // starts.
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Slow One", "Slow Two"}));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
    // Exactly one: the second choice joins the load already running, and that load's result fills
    // the list.
    EXPECT_EQ(m_site.requestsFor("/specials"), 1);
}

TEST_F(AddDownTasks, AWindowFreedWhileASpecialsPageHangsEndsAtOnce)
{
    LoopbackHttpServer::Reply hanging;
    hanging.body = slowSpecialsPage(m_site.url(QString()).chopped(1));
    // Four times the loader's own time-out, so the reply cannot end by itself during the test.
    hanging.stallMs = 120000;
    hanging.stallAfter = 10;
    m_site.server().setReply("/specials", hanging);
    auto window = windowOverCache();
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // Waits until the request has reached the site. Freed any earlier, the window might have no
    // open transfer to break off, and the test would prove nothing.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_site.requestsFor("/specials") > 0; }, 30000));
    QElapsedTimer clock;
    clock.start();
    // Destroying the window has to end the running load too, so the time of this one statement is
    // what is measured.
    window.reset();
    // The page would hold the loader for its whole time-out of 30 s.
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(AddDownTasks, KeysWithinTheDelayStartOneSearchAndShowItsResults)
{
    auto window = windowOverCache();
    // The special's page, chosen once, is searched too.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // The search looks through keywords already loaded, so the special must have finished before
    // typing starts; otherwise the second hit would be missing.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    int searches = 0;
    // Each time-out of this timer starts one search, so counting the time-outs counts the
    // searches.
    QObject::connect(window->tmStartSearch, &QTimer::timeout, [&] { ++searches; });
    QElapsedTimer clock;
    clock.start();
    // The first key already switches to search mode and moves the focus to the "Search" node; the
    // search itself waits for the timer.
    QTest::keyClicks(window->edQuickSearch, QStringLiteral("ra"));
    EXPECT_EQ(window->SongsMode(), bsmSearch);
    EXPECT_EQ(window->treeCatalog->FocusedNode(), window->SearchRoot());
    EXPECT_TRUE(window->tmStartSearch->isActive());
    // Lets about 300 ms of the delay pass, so that a timer restarted by the next keys can be told
    // from one that ran on: some 700 ms left against about 1000.
    testsupport::processEventsUntil([&] { return clock.elapsed() >= 300; }, 5000);
    // A precondition of the test: had the timer fired already, the keys below would rightly start
    // a second search and the count would mean nothing.
    ASSERT_TRUE(window->tmStartSearch->isActive()) << "the machine was too slow to type within the delay";
    QTest::keyClicks(window->edQuickSearch, QStringLiteral("in"));
    // Not put off by the later keys: a restart would leave about 1000 ms.
    EXPECT_LT(window->tmStartSearch->remainingTime(), 900);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->treeSongList->RootNodeCount() > 0; }, 30000));
    // The predicate is never true, so this just runs the event loop for 1500 ms. That is longer
    // than the delay, and a second search set off by the later keys would show up in the count.
    testsupport::processEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(searches, 1);
    // The list's song, then the keyword of the special's page.
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Rain", "rain"}));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colKeyword), (QStringList{"Rain Cloud", "rain"}));

    // Choosing a list goes back to its songs; choosing "Search" shows the results again.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->FirstEngineRoot()->Child(1)));
    EXPECT_EQ(window->SongsMode(), bsmBillboardSongList);
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), QStringList{"Morning"});
    // The text has not changed, so the results of the search already made are shown again and no
    // typing is needed.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SearchRoot()));
    EXPECT_EQ(window->SongsMode(), bsmSearch);
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), (QStringList{"Rain", "rain"}));
}

// A search with hits, then one with none: that one frees the results the
// rows of the first pointed into. The list is emptied before, says that
// nothing was found, and painting, hovering and clicking where the rows
// were reach nothing freed (the sanitizers of the test build see to it);
// a row checked before hands nothing over.
TEST_F(AddDownTasks, ASearchThatFindsNothingEmptiesTheListAndSaysSo)
{
    auto window = windowOverCache();
    TUltraStringTree *tree = window->treeSongList;
    TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
    QStringList handedOver;
    // Records the keyword without handing it over, so the test can see whether a row was offered
    // at all.
    window->OnAddSong = [&](TfmAddDownTasks *Sender) { handedOver.append(Sender->AddSongKeyword); };
    // Both conditions are needed. Between the last key and the time-out the manager is not
    // searching yet, and looking at it alone would take that pause for the end of the search.
    const auto searchEnded = [&] { return !window->tmStartSearch->isActive() && !manager->Searching(); };

    QTest::keyClicks(window->edQuickSearch, QStringLiteral("love"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searchEnded() && tree->RootNodeCount() > 0; }, 30000));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), QStringList{"Love"});
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
    // The check is set on a row that the next search removes; nothing of it may remain for the
    // download action further down.
    tree->SetChecked(row(*window, 0), true);
    // The places are noted while the row exists, since the mouse events below must go to where it
    // was.
    const QRect title = tree->CellRect(row(*window, 0), TfmAddDownTasks::colTitle);
    const QRect download = tree->CellRect(row(*window, 0), TfmAddDownTasks::colDownload);
    ASSERT_FALSE(title.isEmpty());

    // At once when the search starts, before it can report anything: the
    // list holds no row of the freed results, and paints and hovers none.
    int started = 0;
    // Qt calls slots in the order they were connected, so this one sees the state that the
    // window's earlier connected handler left behind.
    const QMetaObject::Connection onStart = QObject::connect(window->tmStartSearch, &QTimer::timeout, [&] {
        ++started;
        EXPECT_EQ(manager->SearchResults()->Count(), 0);
        EXPECT_EQ(tree->RootNodeCount(), 0);
        EXPECT_FALSE(tree->viewport()->grab().isNull());
        QTest::mouseMove(tree->viewport(), title.center());
        // No row lies at that point any more, so the lookup has no node to give, and the hint for
        // it has to be an empty string.
        EXPECT_EQ(tree->Hint(tree->NodeFromIndex(tree->indexAt(download.center())), TfmAddDownTasks::colDownload),
                  QString());
    });
    // Typed after the text already there: the search is for "lovezzzq", as the notice says below.
    QTest::keyClicks(window->edQuickSearch, QStringLiteral("zzzq"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searchEnded(); }, 30000));
    // The search for "rain" later fires the same timer; the checks of this slot and its count are
    // for the empty search alone.
    QObject::disconnect(onStart);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->pnlSongListInfo->isVisible(); }, 5000));
    EXPECT_EQ(manager->SearchResults()->Count(), 0);
    EXPECT_EQ(tree->RootNodeCount(), 0);
    EXPECT_EQ(window->pnlSongListInfo->text(), QStringLiteral("No song of the lists matches \"lovezzzq\"."));

    // Painted, hovered, its pictures' column clicked, its checked rows handed over.
    EXPECT_FALSE(tree->viewport()->grab().isNull());
    QTest::mouseMove(tree->viewport(), title.center());
    QTest::mouseMove(tree->viewport(), download.center());
    QApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, download.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, title.center());
    // With no row to go through, the action must end without calling OnAddSong.
    window->actAddSelectedSongs->trigger();
    EXPECT_EQ(tree->GetFirst(), nullptr);
    EXPECT_TRUE(handedOver.isEmpty()) << handedOver.join(u',').toStdString();

    // The next search with hits shows them and drops the notice.
    window->edQuickSearch->clear();
    // The field was cleared first, as the keys would otherwise extend "lovezzzq" and again find
    // nothing.
    QTest::keyClicks(window->edQuickSearch, QStringLiteral("rain"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searchEnded() && tree->RootNodeCount() > 0; }, 30000));
    EXPECT_EQ(columnTexts(*window, TfmAddDownTasks::colTitle), QStringList{"Rain"});
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
}

// At its start the window fetches nothing the user did not choose: no
// special's page before a special is chosen, and the first list of the
// refreshed lists is shown, not a special.
TEST_F(AddDownTasks, TheFirstStartFetchesNoSpecialBeforeItIsChosen)
{
    // No cache file is written here, so the window starts as on a first run, without lists.
    auto window = newWindow();
    TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
    bool done = false;
    manager->OnUpdateDone = [&](TMdrBatchDownEnginesManager *) { done = true; };
    EXPECT_FALSE(window->LoadingSpecial());
    window->LoadEngines(true);
    // Looked at straight after the call: the notice has to be up before the first page has
    // arrived.
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    EXPECT_EQ(window->pnlSongListInfo->text(), QStringLiteral("Billboards are downloading, wait a moment."));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return done; }, 120000));
    // Another 300 ms of events, so that a request sent only after the update was reported done
    // would still be counted.
    testsupport::processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(m_site.requestsFor("/specials"), 0);
    // The focus is on the first list of the first engine. A focus on a special would have fetched
    // its page.
    EXPECT_EQ(window->treeCatalog->FocusedNode(), window->FirstEngineRoot()->Child(0));
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());

    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    EXPECT_EQ(m_site.requestsFor("/specials"), 1);
    EXPECT_GT(window->treeSongList->RootNodeCount(), 0);
}

// Lists and specials whose pages cannot be fetched say so in the window,
// with the address they were asked from.
TEST_F(AddDownTasks, AListThatCannotBeFetchedSaysSoAndFromWhere)
{
    // Plain copies of the addresses, because the site they come from is destroyed before they are
    // compared.
    QString deadTop, deadSpecials;
    {
        // A site that was there when the engine files were written.
        ChartSite gone;
        ASSERT_TRUE(gone.start());
        // Writes over the engine files that SetUp made for the running site. Once this block ends
        // nothing answers at the addresses in them, so the fetches fail.
        gone.writeEngineFiles(m_home);
        deadTop = gone.url(QStringLiteral("/hall/top"));
        deadSpecials = gone.url(QStringLiteral("/specials"));
    }
    auto window = newWindow();
    TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
    window->LoadEngines(true);
    // Waits for the manager to stop updating and so does not depend on which of its events is
    // fired when everything fails.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !manager->Updating(); }, 120000));
    QApplication::processEvents();
    // An assertion that stops the test, since front() of an empty list below would be undefined.
    ASSERT_FALSE(manager->FetchFailures().empty());
    EXPECT_EQ(manager->FetchFailures().front().Title, QStringLiteral("SongHall - Top"));
    EXPECT_EQ(manager->FetchFailures().front().Url, deadTop);
    // No list came: no engine to choose, the notice names the pages.
    EXPECT_EQ(window->FirstEngineRoot(), nullptr);
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    EXPECT_TRUE(
        window->pnlSongListInfo->text().startsWith(QStringLiteral("The chart lists could not be fetched from:")))
        << window->pnlSongListInfo->text().toStdString();
    // The notice may go on with the addresses of further pages, so the test looks for this one and
    // does not compare the whole text.
    EXPECT_TRUE(window->pnlSongListInfo->text().contains(deadTop)) << window->pnlSongListInfo->text().toStdString();

    // The special of that site, chosen.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->SpecialsRoot()->Child(0)));
    // The specials are still in the catalogue although no list came, and a failed load ends as
    // well: LoadingSpecial goes back to false.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->LoadingSpecial(); }, 60000));
    EXPECT_EQ(window->treeSongList->RootNodeCount(), 0);
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    EXPECT_EQ(window->pnlSongListInfo->text(),
              QStringLiteral("The list could not be fetched from %1.").arg(deadSpecials));
}

// One list of a site that answers the others: that list, chosen, names its
// page; the others show their songs.
TEST_F(AddDownTasks, OneListThatCannotBeFetchedNamesItsPage)
{
    // Must come before LoadEngines, which fetches the lists. The other pages of the site go on
    // answering.
    m_site.breakCellarList();
    auto window = newWindow();
    TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
    bool done = false;
    manager->OnUpdateDone = [&](TMdrBatchDownEnginesManager *) { done = true; };
    window->LoadEngines(true);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return done; }, 120000));
    // Taken as a copy, so it stays the same whatever the manager does with its own list
    // afterwards.
    const std::vector<TMdrBatchDownEnginesManager::TFetchFailure> failures = manager->FetchFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().Title, QStringLiteral("TuneCellar - Deep"));
    // The list in front is a good one. A failure elsewhere must not cover it with a notice,
    // although it is recorded.
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());

    // The engine keeps its root and its list's node even though the songs never came; that is what
    // lets the user choose the list and read why it is empty.
    TUltraTreeNode *cellar = window->treeCatalog->RootNode()->Child(1);
    ASSERT_EQ(window->treeCatalog->Text(cellar, 0), QStringLiteral("TuneCellar"));
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(cellar->Child(0)));
    EXPECT_EQ(window->treeSongList->RootNodeCount(), 0);
    EXPECT_TRUE(window->pnlSongListInfo->isVisible());
    EXPECT_EQ(window->pnlSongListInfo->text(),
              QStringLiteral("The list could not be fetched from %1.").arg(m_site.url(QStringLiteral("/cellar/deep"))));
    // Going back to a list that was fetched has to take the notice down again.
    window->treeCatalog->setCurrentIndex(window->treeCatalog->IndexOf(window->FirstEngineRoot()->Child(0)));
    EXPECT_GT(window->treeSongList->RootNodeCount(), 0);
    EXPECT_FALSE(window->pnlSongListInfo->isVisible());
}

TEST_F(AddDownTasks, CheckActions)
{
    auto window = windowOverCache();
    // One action tried on a known state. The action is a pointer to member, so the table can name
    // it before there is a window to apply it to; selectionKept tells whether the selected rows
    // stay selected afterwards.
    struct Case
    {
        const char *name;
        QList<bool> before;
        QList<int> selected;
        QAction *TfmAddDownTasks::*action;
        QList<bool> after;
        bool selectionKept;
    };
    // Checks and selection are separate states. "selected" and "highlight" both add the selected
    // rows to those checked before, as in {true, false, false, false} with rows 1 and 2 giving
    // {true, true, true, false}; they differ in that "highlight" drops the selection. With nothing
    // selected it changes nothing.
    const Case cases[] = {
        {"all", {false, true, false, false}, {2}, &TfmAddDownTasks::actSelectAll, {true, true, true, true}, false},
        {"none", {true, true, false, true}, {0}, &TfmAddDownTasks::actSelectNone, {false, false, false, false}, false},
        {"invert",
         {true, false, false, true},
         {1},
         &TfmAddDownTasks::actSelectInvert,
         {false, true, true, false},
         false},
        {"selected",
         {true, false, false, false},
         {1, 2},
         &TfmAddDownTasks::actSetSelectedChecked,
         {true, true, true, false},
         true},
        {"highlight",
         {false, false, false, true},
         {0, 2},
         &TfmAddDownTasks::actSelectHighlight,
         {true, false, true, true},
         false},
        {"highlight nothing selected",
         {false, true, false, false},
         {},
         &TfmAddDownTasks::actSelectHighlight,
         {false, true, false, false},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUltraStringTree *tree = window->treeSongList;
        // The cases share one window, so each sets every row's check and the whole selection
        // itself and does not depend on the case before it.
        for (int i = 0; i < c.before.size(); ++i)
            tree->SetChecked(row(*window, i), c.before[i]);
        tree->clearSelection();
        for (const int i : c.selected)
            tree->selectionModel()->select(tree->IndexOf(row(*window, i)),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        (window.get()->*c.action)->trigger();
        EXPECT_EQ(checks(*window), c.after);
        // Either as many rows are selected as the case selected, or none.
        EXPECT_EQ(tree->selectionModel()->selectedRows().size(), c.selectionKept ? c.selected.size() : 0);
    }

    // Checking a row by its box selects that row alone.
    TUltraStringTree *tree = window->treeSongList;
    // Row 0 is selected first, so that the selection can be seen to move to row 3 and not merely
    // to grow.
    tree->selectionModel()->select(tree->IndexOf(row(*window, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QModelIndex box = tree->IndexOf(row(*window, 3), TfmAddDownTasks::colTitle);
    // Goes through the model in the way a click on the box does, unlike SetChecked above, which is
    // used to set states without regard to the selection.
    ASSERT_TRUE(tree->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(row(*window, 3)->Checked());
    EXPECT_EQ(tree->FocusedNode(), row(*window, 3));
    ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(tree->NodeFromIndex(tree->selectionModel()->selectedRows()[0]), row(*window, 3));
}

TEST_F(AddDownTasks, CheckedSongsGoToKavoFromTheLastRowToTheFirst)
{
    auto window = windowOverCache();
    // Listens in place of the real program and keeps what it receives, so the messages can be
    // compared word for word.
    KavoStandIn kavo;
    ASSERT_TRUE(kavo.listen());
    QTemporaryDir noPrograms;
    // An empty folder, so there is no program in it that the window could start during the test.
    window->SetProgramsFolder(noPrograms.path());
    QStringList fired;
    // The window sets AddSongKeyword before each call, and the handler decides whether it is sent.
    // Here it notes the keyword and sends it, which lets the order of the calls be compared with
    // the order of arrival.
    window->OnAddSong = [&](TfmAddDownTasks *Sender) {
        fired.append(Sender->AddSongKeyword);
        Sender->HandOffKeyword();
    };
    int refreshes = 0;
    window->OnRefreshDownloadTask = [&](TfmAddDownTasks *) { ++refreshes; };

    // The second row has no keyword and is skipped.
    for (const int i : {0, 1, 3})
        window->treeSongList->SetChecked(row(*window, i), true);
    // Rows 0, 1 and 3 are checked. Going from the last to the first gives "Wind Sky", then nothing
    // for the row without a keyword, then "Love Songbird".
    window->actAddSelectedSongs->trigger();
    EXPECT_EQ(fired, (QStringList{"Wind Sky", "Love Songbird"}));
    // The refresh is asked for once after the whole batch, not once for each song.
    EXPECT_EQ(refreshes, 1);
    // The checks are cleared, also that of the skipped row, so a second trigger would send nothing
    // twice.
    EXPECT_EQ(checks(*window), (QList<bool>{false, false, false, false}));
    ASSERT_TRUE(kavo.waitForMessages(2));
    EXPECT_EQ(kavo.texts(), (QStringList{"-SearchKey@@@@Wind Sky", "-SearchKey@@@@Love Songbird"}));
    // The receiver relies on this form: the agreed code, and data that carries its closing zero
    // byte.
    for (const platform::LocalMessage &message : kavo.messages()) {
        EXPECT_EQ(message.code, 1234568u);
        EXPECT_TRUE(message.data.endsWith('\0'));
    }

    // A double click hands over its row alone, whatever was checked.
    window->treeSongList->SetChecked(row(*window, 0), true);
    // Emitted directly, with column 5, the artist. No mouse event is involved, so this covers the
    // signal's handler by itself.
    emit window->treeSongList->doubleClicked(window->treeSongList->IndexOf(row(*window, 2), 5));
    ASSERT_TRUE(kavo.waitForMessages(3));
    EXPECT_EQ(kavo.texts().last(), QStringLiteral("-SearchKey@@@@Rain Cloud"));
    // The check on row 0 was cleared without its song being sent.
    EXPECT_EQ(checks(*window), (QList<bool>{false, false, false, false}));

    // So does a click on the download picture.
    window->treeSongList->SetChecked(row(*window, 2), true);
    const QRect cell = window->treeSongList->CellRect(row(*window, 3), TfmAddDownTasks::colDownload);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(window->treeSongList->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(kavo.waitForMessages(4));
    EXPECT_EQ(kavo.texts().last(), QStringLiteral("-SearchKey@@@@Wind Sky"));
    EXPECT_EQ(window->treeSongList->FocusedNode(), row(*window, 3));
    // Waits for the hand-off to finish before counting, so that a message too many could not slip
    // in after the check.
    ASSERT_TRUE(window->KeywordHandOff().WaitUntilIdle(30000));
    EXPECT_EQ(kavo.messages().size(), 4u);

    // A double click on the download picture hands its row over once, a
    // double click elsewhere too.
    const QRect picture = window->treeSongList->CellRect(row(*window, 0), TfmAddDownTasks::colDownload);
    // As the system delivers one: a click, then the double click.
    QTest::mouseClick(window->treeSongList->viewport(), Qt::LeftButton, {}, picture.center());
    // The click before has already handed the row over; the double click on the picture must not
    // do it again.
    QTest::mouseDClick(window->treeSongList->viewport(), Qt::LeftButton, {}, picture.center());
    const QRect artist = window->treeSongList->CellRect(row(*window, 2), TfmAddDownTasks::colArtist);
    // In the artist column a single click sends nothing, so here it is the double click that hands
    // the row over.
    QTest::mouseClick(window->treeSongList->viewport(), Qt::LeftButton, {}, artist.center());
    QTest::mouseDClick(window->treeSongList->viewport(), Qt::LeftButton, {}, artist.center());
    ASSERT_TRUE(kavo.waitForMessages(6)) << kavo.texts().join(u',').toStdString();
    ASSERT_TRUE(window->KeywordHandOff().WaitUntilIdle(30000));
    // A repeated hand-over might be queued late, so events run on for another 300 ms before the
    // texts are compared.
    testsupport::processEventsUntil([] { return false; }, 300);
    // Skips the four messages checked above: one remains for each double click, in the order they
    // were made.
    EXPECT_EQ(kavo.texts().mid(4), (QStringList{"-SearchKey@@@@Love Songbird", "-SearchKey@@@@Rain Cloud"}));
}

TEST_F(AddDownTasks, RingAndSendColumnsFireTheirEventsAndPlayDoesNothing)
{
    auto window = windowOverCache();
    QStringList events;
    // The title and artist are read from the window inside the handler, since they describe the
    // row of the event being fired.
    window->OnSearchRing = [&](TfmAddDownTasks *Sender) {
        events.append("ring " + Sender->SendingSongTitle + "|" + Sender->SendingArtistTitle);
    };
    window->OnSendSong = [&](TfmAddDownTasks *Sender) {
        events.append("send " + Sender->SendingSongTitle + "|" + Sender->SendingArtistTitle);
    };
    int added = 0;
    window->OnAddSong = [&](TfmAddDownTasks *) { ++added; };
    // A click on the picture is enough, with no check needed; the cell is looked up anew for each
    // column.
    for (const int column : {TfmAddDownTasks::colRing, TfmAddDownTasks::colSend}) {
        const QRect cell = window->treeSongList->CellRect(row(*window, 2), column);
        QTest::mouseClick(window->treeSongList->viewport(), Qt::LeftButton, {}, cell.center());
    }
    window->actPlay->trigger();
    EXPECT_EQ(events, (QStringList{"ring Rain|", "send Rain|"}));
    // Ring and send are separate from downloading: neither they nor the play action may offer the
    // song.
    EXPECT_EQ(added, 0);
    // Unbound, they do nothing.
    window->OnSearchRing = nullptr;
    // The action runs with no handler bound, so the window has to test the handler before calling
    // it.
    window->actSetSongRing->trigger();
    EXPECT_EQ(events.size(), 2);
}

TEST_F(AddDownTasks, HintsAndTheHandCursor)
{
    auto window = windowOverCache();
    TUltraStringTree *tree = window->treeSongList;
    EXPECT_EQ(tree->Hint(row(*window, 0), TfmAddDownTasks::colDownload),
              QStringLiteral("Click to download \"Love - Songbird\""));
    EXPECT_TRUE(tree->Hint(row(*window, 0), TfmAddDownTasks::colRing).contains("\"Love - Songbird\""));
    EXPECT_TRUE(tree->Hint(row(*window, 0), TfmAddDownTasks::colSend).contains("\"Love - Songbird\""));
    // A text that fits has no hint; one cut off shows itself.
    tree->header()->resizeSection(TfmAddDownTasks::colArtist, 300);
    EXPECT_EQ(tree->Hint(row(*window, 0), TfmAddDownTasks::colArtist), QString());
    tree->header()->resizeSection(TfmAddDownTasks::colArtist, 12);
    EXPECT_EQ(tree->Hint(row(*window, 0), TfmAddDownTasks::colArtist), QStringLiteral("Songbird"));

    for (int column = 0; column < TfmAddDownTasks::colCount; ++column) {
        Qt::CursorShape cursor = Qt::ArrowCursor;
        // Asks the handler itself, column by column. The shape passed in starts as the arrow, and
        // the handler changes it only for the picture columns, which stand side by side from
        // colDownload to colSend.
        tree->OnGetCursor(tree, row(*window, 0), column, cursor);
        const bool hand = column >= TfmAddDownTasks::colDownload && column <= TfmAddDownTasks::colSend;
        EXPECT_EQ(cursor, hand ? Qt::PointingHandCursor : Qt::ArrowCursor) << column;
    }
    const QRect cell = tree->CellRect(row(*window, 1), TfmAddDownTasks::colRing);
    // The same by way of a real mouse move, which shows that the tree takes the handler's answer
    // over to its viewport.
    QTest::mouseMove(tree->viewport(), cell.center());
    EXPECT_EQ(tree->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AddDownTasks, EachCallerGetsAWindowOfItsOwnAndClosingStopsTheQuickSearch)
{
    auto first = windowOverCache();
    // Made without newWindow and never shown; it needs nothing more than its own manager and timer
    // here.
    auto second = TfmAddDownTasks::CreateAddDownTasks();
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->BatchDownMan(), second->BatchDownMan());
    EXPECT_EQ(second->BatchDownMan()->Specials()->Count(), 2);

    QTest::keyClicks(first->edQuickSearch, QStringLiteral("x"));
    ASSERT_TRUE(first->tmStartSearch->isActive());
    // Typing in one window must not start a search in the other.
    EXPECT_FALSE(second->tmStartSearch->isActive());
    first->actClose->trigger();
    // A timer left running would start a search for a window that is already closed.
    EXPECT_FALSE(first->tmStartSearch->isActive());
    EXPECT_FALSE(first->isVisible());
}

TEST_F(AddDownTasks, TextsFollowTheLanguage)
{
    auto window = windowOverCache();
    // The dispatcher is shared by the whole process, so the language has to be put back at the end
    // or the tests after this one would meet Chinese texts.
    TUltraLangDispatcher *languages = GlobalLangDispatcher();
    const int english = languages->ActiveLanguage();
    // Languages are numbered from 1 while the list of names starts at 0, hence i + 1; 0 stays as
    // the sign that no Chinese was found.
    int chinese = 0;
    for (int i = 0; i < languages->LanguageCount(); ++i)
        if (languages->LanguageNames()[i].startsWith(QStringLiteral("Chinese")))
            chinese = i + 1;
    ASSERT_GT(chinese, 0) << languages->LanguageNames().join(u',').toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Add Download Task"));
    // The window is already open and filled: headers, roots and hints have to change in place,
    // without being built again. The song's own title and artist stay as they are.
    languages->SetActiveLanguage(chinese);
    EXPECT_EQ(window->treeSongList->ColumnTitles(), (QStringList{"序号", "歌曲名", "=", "=", "=", "歌手", "关键字"}));
    EXPECT_EQ(window->treeCatalog->Text(window->SpecialsRoot(), 0), QStringLiteral("专题"));
    EXPECT_EQ(window->treeCatalog->Text(window->SearchRoot(), 0), QStringLiteral("搜索"));
    EXPECT_EQ(window->treeSongList->Hint(row(*window, 0), TfmAddDownTasks::colDownload),
              QStringLiteral("点击下载“Love - Songbird”"));
    // The tool bar and the menus: no English word of the program's own.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QList<QAction *> shown = window->tbMain->actions() + window->pmSongList->actions();
    shown += {window->actSetSongRing, window->actSendSong, window->actPlay, window->actClose};
    for (QAction *action : std::as_const(shown)) {
        // Separators have no text, and a widget action shows its widget and not its own text; the
        // labels among those widgets are looked at below.
        if (action->isSeparator() || qobject_cast<QWidgetAction *>(action))
            continue;
        EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
        EXPECT_FALSE(action->text().contains(latin)) << action->text().toStdString();
    }
    for (QLabel *label : window->tbMain->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(latin)) << label->text().toStdString();
    EXPECT_EQ(window->actSelectAll->text(), QStringLiteral("全选"));
    EXPECT_EQ(window->actAddSelectedSongs->text(), QStringLiteral("下载"));
    // Puts the shared language back and at the same time checks that the texts change in this
    // direction too.
    languages->SetActiveLanguage(english);
    EXPECT_EQ(window->actSelectAll->text(), QStringLiteral("Select All"));
    EXPECT_EQ(window->actSetSelectedChecked->text(), QStringLiteral("Set Selected Checked"));
    EXPECT_EQ(window->treeSongList->ColumnTitle(TfmAddDownTasks::colTitle), QStringLiteral("Title"));
    EXPECT_EQ(window->treeCatalog->Text(window->SpecialsRoot(), 0), QStringLiteral("Specials"));
}

// In each language, and again at twice the scale (where the test screen of
// 1600 x 1000 is 800 x 500), the size the window asks for shows every
// column of its song list, Artist and Keyword included, and fits the width
// of the screen's free area.
TEST_F(AddDownTasks, TheSizeItAsksForShowsEveryColumnInEachLanguageAtBothScales)
{
    auto window = windowOverCache();
    // With an empty list the columns would be checked without any text in them, so rows are
    // required first.
    ASSERT_GT(window->treeSongList->RootNode()->ChildCount(), 0);
    TUltraLangDispatcher *languages = GlobalLangDispatcher();
    const int english = languages->ActiveLanguage();
    const int area = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (int language = 1; language <= languages->LanguageCount(); ++language) {
        SCOPED_TRACE(languages->LanguageNames().value(language - 1).toStdString());
        languages->SetActiveLanguage(language);
        // Asked for again in each language, since the widths of headers and texts change with it.
        const QSize wanted = window->sizeHint();
        window->resize(wanted);
        QApplication::processEvents();
        // If the window were held at another size, by a minimum for example, the column check
        // below would not be about the size it asked for.
        EXPECT_EQ(window->size(), wanted);
        EXPECT_TRUE(everyColumnWhole(*window->treeSongList));
        // Beside the catalogue, which keeps its width.
        EXPECT_GE(window->treeCatalog->width(), TfmAddDownTasks::CatalogWidth);
        // With the frame a window manager puts around it.
        EXPECT_LE(wanted.width() + 8, area);
    }
    languages->SetActiveLanguage(english);
}

// Where the window finds the pictures the programs ship, for a test's time.
class ShippedDataFolder
{
public:
    // Has to be made before the window that is to see the folder. Objects must not nest, as the
    // destructor removes the variable.
    explicit ShippedDataFolder(const QString &folder) { qputenv("KAVO_DATA_DIR", QFile::encodeName(folder)); }
    ~ShippedDataFolder() { qunsetenv("KAVO_DATA_DIR"); }
};

// A 16x16 picture of one colour over the masking colour of its bottom-left pixel.
bool writePicture(const QString &file, QRgb colour)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colour);
    // RGB32 has no transparency, so the loader takes the bottom-left pixel as the colour to mask:
    // row 15 is the last of 16.
    picture.setPixel(0, 15, qRgb(255, 0, 255));
    // Saving does not create folders, and a fresh home may have no Images folder yet.
    QDir().mkpath(QFileInfo(file).path());
    return picture.save(file, "BMP");
}

// Counts exact matches of the colour, leaving the alpha byte out of the comparison. bottom() and
// right() are the last pixels inside a QRect, hence the <=; points outside the shot are skipped,
// so a cell reaching past the edge does no harm.
int pixelsOf(const QImage &shot, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

TEST(AddDownTasksPictures, AMissingPictureKeepsItsSlotAndTheOthersTheirColumns)
{
    QTemporaryDir noShippedData;
    // Points the shipped pictures at an empty folder, so the two written to the home below are the
    // only ones to be found and the ring picture is really missing.
    ShippedDataFolder shipped(noShippedData.path());
    ChartHome home;
    const QRgb red = qRgb(250, 0, 0), blue = qRgb(0, 0, 250);
    ASSERT_TRUE(writePicture(home.path(QStringLiteral("Images/Download16.bmp")), red));
    ASSERT_TRUE(writePicture(home.path(QStringLiteral("Images/SendSong.bmp")), blue));
    ASSERT_TRUE(ChartHome::write(home.path(QStringLiteral("BatchDownEngines.dat")), cache(fixtureLists())));

    auto window = TfmAddDownTasks::CreateAddDownTasks();
    // The count stays complete although a picture is missing. Columns find their picture by index,
    // so a list that closed the gap would shift those after it.
    ASSERT_EQ(window->ilMediaFormats.Count(), TfmAddDownTasks::imgCount);
    const QImage download = window->ilMediaFormats.Image(TfmAddDownTasks::imgDownload);
    EXPECT_EQ(download.pixel(8, 8), qRgba(250, 0, 0, 255));
    EXPECT_EQ(qAlpha(download.pixel(0, 15)), 0); // masked by its bottom-left colour
    EXPECT_EQ(window->ilMediaFormats.Image(TfmAddDownTasks::imgSendSong).pixel(8, 8), qRgba(0, 0, 250, 255));
    // The empty slot holds a picture that is transparent throughout, so it draws nothing but still
    // takes up its index.
    const QImage ring = window->ilMediaFormats.Image(TfmAddDownTasks::imgSongRing);
    for (int y = 0; y < ring.height(); ++y)
        for (int x = 0; x < ring.width(); ++x)
            ASSERT_EQ(qAlpha(ring.pixel(x, y)), 0);

    window->resize(900, 400);
    window->show();
    ASSERT_EQ(window->BatchDownMan()->LoadCache(), ulrLoaded);
    window->FullRefresh();
    TUltraStringTree *tree = window->treeSongList;
    const QImage shot = tree->viewport()->grab().toImage();
    const QRect downloadCell = tree->CellRect(row(*window, 0), TfmAddDownTasks::colDownload);
    const QRect ringCell = tree->CellRect(row(*window, 0), TfmAddDownTasks::colRing);
    const QRect sendCell = tree->CellRect(row(*window, 0), TfmAddDownTasks::colSend);
    // The drawn picture has 255 red pixels, 16 x 16 less the masked corner. Asking for 100 allows
    // for a cell that shows only a part of it.
    EXPECT_GE(pixelsOf(shot, downloadCell, red), 100) << testing_support::DumpImage(shot, "download").toStdString();
    EXPECT_EQ(pixelsOf(shot, ringCell, red) + pixelsOf(shot, ringCell, blue), 0)
        << testing_support::DumpImage(shot, "ring").toStdString();
    EXPECT_GE(pixelsOf(shot, sendCell, blue), 100) << testing_support::DumpImage(shot, "send").toStdString();
    // Neither picture appears in the other's column, which would happen if the indexes had moved
    // up.
    EXPECT_EQ(pixelsOf(shot, downloadCell, blue) + pixelsOf(shot, sendCell, red), 0);

    // The box of the main column shows the check.
    const QRect title = tree->CellRect(row(*window, 1), TfmAddDownTasks::colTitle);
    // Only this one cell is compared, so a change elsewhere in the tree cannot pass for the check
    // mark.
    const QImage unchecked = tree->viewport()->grab(title).toImage();
    tree->SetChecked(row(*window, 1), true);
    const QImage checked = tree->viewport()->grab(title).toImage();
    EXPECT_NE(unchecked, checked);
    EXPECT_EQ(tree->model()->data(tree->IndexOf(row(*window, 1), TfmAddDownTasks::colTitle), Qt::CheckStateRole),
              QVariant(Qt::Checked));
    // Other columns return no value at all for the check state. An unchecked value there would
    // make the view draw a second box.
    EXPECT_FALSE(
        tree->model()->data(tree->IndexOf(row(*window, 1), TfmAddDownTasks::colArtist), Qt::CheckStateRole).isValid());
    tree->SetChecked(row(*window, 1), false);
    // Unchecking must give back the very same pixels, so the difference above came from the check
    // alone.
    EXPECT_EQ(tree->viewport()->grab(title).toImage(), unchecked);
}

TEST(AddDownTasksPictures, TheProgramsShipEveryPicture)
{
    ChartHome home;
    // Neither a picture in the home nor a ShippedDataFolder here: the window has to find the
    // pictures where it looks by default.
    auto window = TfmAddDownTasks::CreateAddDownTasks();
    ASSERT_EQ(window->ilMediaFormats.Count(), TfmAddDownTasks::imgCount);
    for (int i = 0; i < TfmAddDownTasks::imgCount; ++i) {
        const QImage picture = window->ilMediaFormats.Image(i);
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                opaque += qAlpha(picture.pixel(x, y)) == 255;
        // An empty slot is fully transparent and would count 0, so 20 opaque pixels are enough to
        // tell a real picture from a missing one.
        EXPECT_GE(opaque, 20) << i;
        // The bottom-left corner is the masking colour, so it must have become transparent in each
        // picture.
        EXPECT_EQ(qAlpha(picture.pixel(0, picture.height() - 1)), 0) << i;
    }
}

} // namespace
