#include "server/FilterModules.h"
#include "server/SongSearchFilters.h"

#include <gtest/gtest.h>

namespace {

// A filter whose outcome the test sets.
class FixedFilter : public TUltraFilterItemObject
{
public:
    // The filter keeps the pointer, so the counter must outlive every run of the chain.
    FixedFilter(bool matches, bool stops, QString text, int *runs)
        : FMatches(matches), FStops(stops), FText(std::move(text)), FRuns(runs)
    {
    }
    bool Test() override
    {
        ++*FRuns;
        if (!FMatches)
            return false;
        // The mark and text are set on a match only; a miss leaves both members as they were.
        StopMark = FStops;
        ResultText = FText;
        return true;
    }

private:
    bool FMatches, FStops;
    QString FText;
    int *FRuns;
};

struct ChainCase
{
    const char *name;
    struct Row
    {
        bool enabled, matches, stops;
        const char *text;
    };
    std::vector<Row> filters;
    bool matched, stopMark;
    const char *resultText;
    std::vector<int> runs; // how often each filter ran
};

TEST(FilterChainTest, RunsFiltersInOrderUntilTheFirstMatchStops)
{
    // Only the first match can end the run. With matches a, b, c where just b carries the stop
    // mark, all three run and the chain ends with c's text and a false StopMark.
    const ChainCase cases[] = {
        {"no filters", {}, false, false, "", {}},
        {"all disabled", {{false, true, true, "a"}, {false, true, false, "b"}}, false, false, "", {0, 0}},
        {"first match stops", {{true, false, false, "a"}, {true, true, true, "b"}, {true, true, false, "c"}},
         true, true, "", {1, 1, 0}},
        {"last match's text stays", {{true, true, false, "a"}, {true, false, false, "x"}, {true, true, false, "c"}},
         true, false, "c", {1, 1, 1}},
        {"a later stop mark does not end the run", {{true, true, false, "a"}, {true, true, true, "b"}, {true, true, false, "c"}},
         true, false, "c", {1, 1, 1}},
        {"disabled filter skipped", {{false, true, true, "a"}, {true, true, false, "b"}}, true, false, "b", {0, 1}},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.name);
        TUltraFiltersObject chain;
        // Sized before the loop because each filter holds a pointer to its element; growing the
        // vector later would leave those pointers dangling.
        std::vector<int> runs(c.filters.size(), 0);
        for (size_t i = 0; i < c.filters.size(); ++i) {
            auto *filter = new FixedFilter(c.filters[i].matches, c.filters[i].stops, c.filters[i].text, &runs[i]);
            filter->Enabled = c.filters[i].enabled;
            EXPECT_EQ(chain.Filters()->AddFilter(filter), int(i));
        }
        // A leftover result, so the cases without a match prove that Execute clears it.
        chain.ResultText = QStringLiteral("old");
        chain.Execute(QStringLiteral("text"));
        EXPECT_EQ(chain.Matched, c.matched);
        EXPECT_EQ(chain.StopMark, c.stopMark);
        EXPECT_EQ(chain.ResultText, QString::fromUtf8(c.resultText));
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(chain.Parameters, QStringLiteral("text"));
    }
}

TEST(FilterChainTest, FilterListAnswersOutOfRangeWithNothing)
{
    TUltraFiltersObject chain;
    EXPECT_EQ(chain.Filters()->GetFilter(0), nullptr);
    EXPECT_FALSE(chain.Filters()->Test());
    EXPECT_EQ(chain.Filters()->NewFilter(), nullptr);
    chain.Filters()->AddFilter(new TUltraFilterItemObject);
    EXPECT_NE(chain.Filters()->GetFilter(0), nullptr);
    EXPECT_EQ(chain.Filters()->GetFilter(1), nullptr);
    EXPECT_EQ(chain.Filters()->GetFilter(-1), nullptr);
    // The base chain sets up no filters of its own, so this drops the one added above.
    chain.InitFilters();
    EXPECT_EQ(chain.Filters()->Count(), 0);
}

TEST(SongSearchFiltersTest, ParamDataRoundTripsThroughItsTextForm)
{
    TMdrSongSearchFilterParamData data;
    data.Title = QStringLiteral("月亮代表我的心");
    data.Artist = QStringLiteral("邓丽君");
    // An empty field still gets its separators, which is why eight @ signs stand between the
    // artist and 320.
    data.Album = QString();
    data.ConnectSpeed = 320;
    data.FileSize = 4194304;
    EXPECT_EQ(data.ToText(), QStringLiteral("月亮代表我的心@@@@邓丽君@@@@@@@@320@@@@4194304"));

    TMdrSongSearchFilterParamData back;
    ASSERT_TRUE(back.FromText(data.ToText()));
    EXPECT_EQ(back.Title, data.Title);
    EXPECT_EQ(back.Artist, data.Artist);
    EXPECT_EQ(back.Album, QString());
    EXPECT_EQ(back.ConnectSpeed, 320);
    EXPECT_EQ(back.FileSize, 4194304);

    EXPECT_FALSE(back.FromText(QString()));
    // Four fields with a non-numeric speed are still accepted. The bad number and the missing size
    // both become 0, replacing the 320 and 4194304 read before.
    ASSERT_TRUE(back.FromText(QStringLiteral("a@@@@b@@@@c@@@@fast")));
    EXPECT_EQ(back.ConnectSpeed, 0);
    EXPECT_EQ(back.FileSize, 0);
    back.Clear();
    EXPECT_TRUE(back.Title.isEmpty());
}

TEST(SongSearchFiltersTest, SizeFilterStopsTheChainBelowOneMebibyte)
{
    TMdrSongSearchFilters filters;
    filters.InitFilters();
    ASSERT_EQ(filters.Filters()->Count(), 1);
    ASSERT_NE(dynamic_cast<TMdrSongSearchFilterLimiFileSize *>(filters.Filters()->GetFilter(0)), nullptr);

    // The limit is exclusive: 1048575 bytes sets the stop mark, 1048576 does not. Both count as
    // matched, so a caller has to read StopMark to tell them apart.
    const struct
    {
        qint64 size;
        bool stop;
    } rows[] = {{0, true}, {1048575, true}, {1048576, false}, {5000000, false}};
    for (const auto &row : rows) {
        TMdrSongSearchFilterParamData data;
        data.Title = QStringLiteral("song");
        data.FileSize = row.size;
        filters.Execute(data.ToText());
        EXPECT_TRUE(filters.Matched) << row.size;
        EXPECT_EQ(filters.StopMark, row.stop) << row.size;
    }
    // Text that cannot be parsed gives no match, and the match left by the last row is reset.
    filters.Execute(QString());
    EXPECT_FALSE(filters.Matched);
    EXPECT_FALSE(filters.StopMark);

    // The caller owns the new filter, hence the unique_ptr.
    std::unique_ptr<TUltraFilterItemObject> copy(filters.Filters()->GetFilter(0)->NewFilter());
    EXPECT_NE(dynamic_cast<TMdrSongSearchFilterLimiFileSize *>(copy.get()), nullptr);
}

} // namespace
