/*
 * Checks searching over the loaded chart lists and over the keywords of the specials, including
 * what happens when a search is stopped or the lists are replaced meanwhile. The lists usually
 * come from a cache file that chart_records writes and LoadCache reads, so most search tests need
 * no refresh. Results refer to the song objects themselves, which is why some tests compare
 * pointers and one reads a hit after its list has been replaced. The last tests use the specials
 * alone: their file, their keywords from the web page and the splitting of addresses.
 */
#include "ChartEvents.h"
#include "ChartHome.h"
#include "ChartRecords.h"
#include "ChartSite.h"

#include "hitwallax/BatchDownSpecialItem.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace chart_records;

namespace {

// "love" occurs in two titles of one engine and "rain" in one title of each, so the order of hits
// can be checked both within a list and across engines. Rain has no artist, which covers a song
// whose searched text is its title alone.
const QList<Engine> SearchLists = {
    {QStringLiteral("SongHall"),
     {{QStringLiteral("Top"),
       QStringLiteral("http://127.0.0.1:1/top"),
       QStringLiteral("ChartList.ini"),
       {{QStringLiteral("Love"), QStringLiteral("Songbird"), QStringLiteral("Love Songbird")},
        {QStringLiteral("Rain"), {}, QStringLiteral("Rain")},
        {QStringLiteral("Lovely Day"), QStringLiteral("Sun"), QStringLiteral("Lovely Day Sun")}}}}},
    {QStringLiteral("TuneCellar"),
     {{QStringLiteral("Deep"),
       QStringLiteral("http://127.0.0.1:1/deep"),
       QStringLiteral("ChartList.ini"),
       {{QStringLiteral("Purple Rain"), QStringLiteral("Prince"), QStringLiteral("Purple Rain Prince")}}}}},
};

class ChartSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.start());
        m_site.writeEngineFiles(m_home);
    }

    // A manager whose lists come from a cache file of these lists.
    std::unique_ptr<TMdrBatchDownEnginesManager> managerWith(const QList<Engine> &lists)
    {
        // EXPECT is used here because the function returns a value; the ASSERT macros return
        // without one and compile only in void functions. A failed write or load is therefore
        // recorded and the test goes on.
        EXPECT_TRUE(ChartHome::write(m_home.path(QStringLiteral("BatchDownEngines.dat")), cache(lists)));
        auto manager = std::make_unique<TMdrBatchDownEnginesManager>();
        EXPECT_EQ(manager->LoadCache(), ulrLoaded);
        return manager;
    }

    // Titles in the order of the results, so a comparison checks order and number as well as
    // content.
    static QStringList hits(const TMdrBatchDownEnginesManager &manager)
    {
        QStringList titles;
        for (int i = 0; i < manager.SearchResults()->Count(); ++i)
            titles.append(manager.SearchResults()->GetItem(i)->SongItem->Title);
        return titles;
    }

    ChartHome m_home;
    ChartSite m_site;
};

// "love song" is found in "Love Songbird", across the blank between title and artist. "Lovely Day
// Sun" does not contain it, because "love" is followed there by "ly".
TEST_F(ChartSearch, TheTextMaySpanTitleBlankAndArtist)
{
    auto manager = managerWith(SearchLists);
    ChartEvents events(*manager);
    ASSERT_TRUE(events.search(QStringLiteral("love song")));
    EXPECT_EQ(hits(*manager), QStringList{QStringLiteral("Love")});
    EXPECT_EQ(manager->Keyword(), QStringLiteral("love song"));
    EXPECT_EQ(events.log, (QStringList{QStringLiteral("find"), QStringLiteral("search done")}));
    const TMdrBatchDownEngineSongObject *song = manager->SearchResults()->GetItem(0)->SongItem;
    // The same address, not merely an equal title: the result refers to the song in the list and
    // not to a copy.
    EXPECT_EQ(song, manager->EngineItems()->GetItem(0)->SongListItems()->GetItem(0)->SongItems()->GetItem(0));
}

// The three searches run on one manager, and each starts with empty results: the hits for "LOVE"
// are gone after "rAIn", and a search without hits leaves none behind. It still ends with "search
// done".
TEST_F(ChartSearch, CaseDoesNotMatterAndHitsComeInListOrder)
{
    auto manager = managerWith(SearchLists);
    ChartEvents events(*manager);
    ASSERT_TRUE(events.search(QStringLiteral("LOVE")));
    EXPECT_EQ(hits(*manager), (QStringList{QStringLiteral("Love"), QStringLiteral("Lovely Day")}));
    ASSERT_TRUE(events.search(QStringLiteral("rAIn")));
    EXPECT_EQ(hits(*manager), (QStringList{QStringLiteral("Rain"), QStringLiteral("Purple Rain")}));
    ASSERT_TRUE(events.search(QStringLiteral("nothing like it")));
    EXPECT_TRUE(hits(*manager).isEmpty());
    EXPECT_EQ(events.log.last(), QStringLiteral("search done"));
}

TEST_F(ChartSearch, SpecialsKeywordsComeAfterTheLists)
{
    auto manager = managerWith(SearchLists);
    ASSERT_TRUE(manager->Specials()->LoadSpecials());
    TMdrBatchDownSpecialItem *summer = manager->Specials()->GetItem(0);
    // The keywords have to be loaded before the search, which goes through the specials as they
    // are in memory. The page gives "Love Song" and "rain", so the hit is the keyword at index 1.
    ASSERT_TRUE(summer->LoadKeywordsFromWeb());
    ChartEvents events(*manager);
    ASSERT_TRUE(events.search(QStringLiteral("rain")));
    EXPECT_EQ(hits(*manager),
              (QStringList{QStringLiteral("Rain"), QStringLiteral("Purple Rain"), QStringLiteral("rain")}));
    EXPECT_EQ(manager->SearchResults()->GetItem(2)->SongItem, summer->Keywords()->GetItem(1));
}

TEST_F(ChartSearch, ATextThatNormalisesToNothingStartsNothingAndKeepsTheResults)
{
    auto manager = managerWith(SearchLists);
    ChartEvents events(*manager);
    ASSERT_TRUE(events.search(QStringLiteral("love")));
    events.log.clear();
    // Made up of blanks and punctuation alone, so nothing is left to search for. The keyword and
    // both hits of the search for "love" must survive.
    manager->SearchKeyword(QStringLiteral(" , - ( ) "));
    EXPECT_FALSE(manager->Searching());
    // Would deliver a notice queued by a search that had started after all; without it the empty
    // log would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.log.isEmpty());
    EXPECT_EQ(manager->Keyword(), QStringLiteral("love"));
    EXPECT_EQ(hits(*manager).size(), 2);
}

TEST_F(ChartSearch, AStopMidSearchFiresTheBreak)
{
    // All 3000 songs match "song", so there are plenty of hits left when the stop comes after the
    // third.
    QList<Song> many;
    for (int i = 0; i < 3000; ++i)
        many.append({QStringLiteral("Song %1").arg(i), QStringLiteral("Band"), QStringLiteral("Song %1 Band").arg(i)});
    auto manager = managerWith(
        {{QStringLiteral("Big"), {{QStringLiteral("All"), QStringLiteral("u"), QStringLiteral("p"), many}}}});
    ChartEvents events(*manager);
    manager->SearchKeyword(QStringLiteral("song"));
    // Each hit waits for this thread: the search cannot run ahead of it.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return manager->SearchResults()->Count() >= 3; }));
    manager->StopSearch();
    EXPECT_FALSE(manager->Searching());
    // No events are processed between the stop and this check, so "search break" must have been
    // logged by the time StopSearch returns.
    EXPECT_EQ(events.log.last(), QStringLiteral("search break"));
    EXPECT_FALSE(events.log.contains(QStringLiteral("search done")));
    EXPECT_LT(manager->SearchResults()->Count(), 3000);
    // One "find" per result: a hit must not be added without its notice, even when the search is
    // cut off.
    EXPECT_EQ(events.log.count(QStringLiteral("find")), manager->SearchResults()->Count());
}

TEST_F(ChartSearch, ResultsStayValidWhenARefreshReplacesTheLists)
{
    auto manager = managerWith(SearchLists);
    ChartEvents events(*manager);
    ASSERT_TRUE(events.search(QStringLiteral("purple")));
    // Kept for comparing addresses and not followed after the update, since the collection it
    // points to may be gone by then.
    const TMdrBatchDownEngineItem *before = manager->EngineItems();
    ASSERT_TRUE(events.update(true));
    EXPECT_NE(manager->EngineItems(), before);
    // The site's lists have no purple song; the hit is still readable.
    ASSERT_EQ(manager->SearchResults()->Count(), 1);
    EXPECT_EQ(manager->SearchResults()->GetItem(0)->SongItem->Artist, QStringLiteral("Prince"));
}

// Runs a refresh and a search at the same time while this thread reads the lists and the results,
// both inside the notices and between them. It passes if these reads find intact objects
// throughout; adding up text lengths makes them touch the strings themselves.
TEST_F(ChartSearch, ReadsBetweenNoticesWhileBothWorkersRunStayClean)
{
    QList<Song> many;
    // Each keyword holds both "Rain" and "Band", so either search text matches all 400 songs and
    // keeps the search busy while the refresh runs.
    for (int i = 0; i < 400; ++i)
        many.append({QStringLiteral("Rain %1").arg(i), QStringLiteral("Band"), QStringLiteral("Rain %1 Band").arg(i)});
    auto manager = managerWith(
        {{QStringLiteral("SongHall"), {{QStringLiteral("Top"), QStringLiteral("u"), QStringLiteral("p"), many}}}});
    ASSERT_TRUE(manager->Specials()->LoadSpecials());
    qint64 seen = 0;
    const auto readAll = [&] {
        const TMdrBatchDownEngineItem *engines = manager->EngineItems();
        for (int i = 0; i < engines->Count(); ++i) {
            const TMdrBatchDownEngineSongList *lists = engines->GetItem(i)->SongListItems();
            for (int j = 0; j < lists->Count(); ++j)
                for (int k = 0; k < lists->GetItem(j)->SongItems()->Count(); ++k)
                    seen += lists->GetItem(j)->SongItems()->GetItem(k)->Keyword.size();
        }
        for (int i = 0; i < manager->SearchResults()->Count(); ++i)
            seen += manager->SearchResults()->GetItem(i)->SongItem->Title.size();
    };
    ChartEvents events(*manager);
    // Assigned after events is built, so these handlers are the ones in force during the rounds.
    manager->OnNotifyMsg = [&](TMdrBatchDownEnginesManager *) { readAll(); };
    manager->OnSongListUpdateDone = [&](TMdrBatchDownEnginesManager *) { readAll(); };
    manager->OnFindSong = [&](TMdrBatchDownEnginesManager *) { readAll(); };
    for (int round = 0; round < 3; ++round) {
        manager->StartUpdate(true);
        int searches = 0;
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                readAll();
                if (!manager->Searching()) {
                    // The counter starts at 0, so the first search is for "band", the next for
                    // "rain", and so on in turn. The keywords are then reloaded right after a
                    // search has been started, so it may meet them while they change.
                    manager->SearchKeyword(searches++ % 2 ? QStringLiteral("rain") : QStringLiteral("band"));
                    manager->Specials()->GetItem(0)->LoadKeywordsFromFile();
                }
                return !manager->Updating();
            },
            120000));
        readAll();
    }
    // The loop waits for the refresh alone, so a search may still be running here. It is ended
    // before the test's locals, which the handlers capture by reference, go out of scope.
    manager->StopSearch();
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(manager->UpdateValid());
}

TEST_F(ChartSearch, SpecialsAreReadFromTheirFile)
{
    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    ASSERT_TRUE(specials->LoadSpecials());
    // The listed section that does not exist is left out; the empty one is kept.
    ASSERT_EQ(specials->Count(), 2);
    EXPECT_EQ(specials->GetItem(0)->Title, QStringLiteral("Summer Hits"));
    EXPECT_EQ(specials->GetItem(0)->Url, m_site.url(QStringLiteral("/specials")));
    EXPECT_EQ(specials->GetItem(1)->Title, QString());
    // The kept section has no Url, so there is no page to ask and the load reports false.
    EXPECT_FALSE(specials->GetItem(1)->LoadKeywordsFromWeb());

    m_home.leaveOutShippedData();
    ASSERT_TRUE(QFile::remove(m_home.enginesFolder() + QStringLiteral("Specials.ini")));
    EXPECT_FALSE(specials->LoadSpecials());
    // A failed load empties the collection; the two specials read before do not remain.
    EXPECT_EQ(specials->Count(), 0);
}

// The page has seven links, of which two give a keyword. "Love+Song" becomes "Love Song", and
// "rain" is found although it is not the first parameter. "RAIN" is a repeat, and the first
// spelling is kept. The others lack a word, have an empty one, or lead to another address.
TEST_F(ChartSearch, KeywordsFromTheWebTakeEachWordOnceWhateverItsCase)
{
    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    ASSERT_TRUE(specials->LoadSpecials());
    TMdrBatchDownSpecialItem *summer = specials->GetItem(0);
    ASSERT_TRUE(summer->LoadKeywordsFromWeb());
    EXPECT_FALSE(summer->KeywordUpdated);
    ASSERT_EQ(summer->Keywords()->Count(), 2);
    EXPECT_EQ(summer->Keywords()->GetItem(0)->Keyword, QStringLiteral("Love Song"));
    EXPECT_EQ(summer->Keywords()->GetItem(0)->Title, QStringLiteral("Love Song"));
    EXPECT_EQ(summer->Keywords()->GetItem(1)->Keyword, QStringLiteral("rain"));
    // Saved where the program writes, and read back from there.
    const QString file = m_home.keywordFolder() + QStringLiteral("Summer Hits.txt");
    // The song records in a keyword file are named by SongObjectClass, the default of keywords(),
    // and not by the item class used in the cache. The word serves as both title and keyword, with
    // an empty artist.
    EXPECT_EQ(ChartHome::read(file), keywords({{QStringLiteral("Love Song"), {}, QStringLiteral("Love Song")},
                                               {QStringLiteral("rain"), {}, QStringLiteral("rain")}}));
    // A new collection holds no keywords yet, so the two found after the load can only come from
    // the file.
    auto again = TMdrBatchDownSpecialItem::NewCollection();
    ASSERT_TRUE(again->LoadSpecials());
    ASSERT_TRUE(again->GetItem(0)->LoadKeywordsFromFile());
    EXPECT_EQ(again->GetItem(0)->Keywords()->Count(), 2);

    // The page gone: false, and the keywords stay.
    m_site.server().stop();
    EXPECT_FALSE(summer->LoadKeywordsFromWeb(5000));
    EXPECT_EQ(summer->Keywords()->Count(), 2);
}

// Without a question mark the result is false and both outputs keep what they held. Otherwise base
// is overwritten, while the parameters are appended: "first=1" stays in front of the three new
// ones. A parameter with an empty value, "e=", is kept.
TEST_F(ChartSearch, UrlsSplitIntoBaseAndParameters)
{
    QString base = QStringLiteral("kept");
    QStringList params{QStringLiteral("first=1")};
    EXPECT_FALSE(TMdrBatchDownSpecialItem::SplitUrlParams(QStringLiteral("http://a.example/find"), base, params));
    EXPECT_EQ(base, QStringLiteral("kept"));
    EXPECT_EQ(params.size(), 1);
    ASSERT_TRUE(
        TMdrBatchDownSpecialItem::SplitUrlParams(QStringLiteral("http://a.example/find?word=x&p=2&e="), base, params));
    EXPECT_EQ(base, QStringLiteral("http://a.example/find"));
    EXPECT_EQ(params, (QStringList{QStringLiteral("first=1"), QStringLiteral("word=x"), QStringLiteral("p=2"),
                                   QStringLiteral("e=")}));
}

} // namespace
