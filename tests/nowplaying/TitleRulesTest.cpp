/*
 * Checks how a playlist entry gets its title and artist from a keyword and from the online results
 * stored for it. entryWith builds such an entry through the manager and puts each result's index
 * into its values, so a test can tell which result was used. SongLinkIndex names the chosen result
 * and is set by hand before the rule under test runs. Tests that build a manager call
 * ensureNullAudio first, and the rename and choice tables take a new manager for each case so that
 * no entry carries over.
 */
#include "NowPlayingFixtures.h"

#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace nowplayingtest;

namespace {

struct Result
{
    QString title;
    QString artist;
};

// An online entry for keyword with these results stored for it, each with
// one URL and a size of its own.
TMdrSimplePlaylistItem *entryWith(TMdrSimplePlaylistManager &man, const QString &keyword,
                                  const std::vector<Result> &results)
{
    TMdrSimplePlaylistItem *entry = man.AddKeyword(keyword);
    TMdrSongSearchSongLinksGroupItem group;
    for (size_t i = 0; i < results.size(); ++i) {
        TMdrOnlineSongLinkDataItem *link = group.AddNewItem()->LinkItem();
        link->SongTitle = results[i].title;
        link->ArtistTitle = results[i].artist;
        // The index goes into album, URL and size: result 1 is Album 1, 1.wma and 1001 bytes, the
        // values that tests below compare against.
        link->AlbumTitle = QStringLiteral("Album %1").arg(i);
        link->AddUrl(QStringLiteral("http://127.0.0.1/%1.wma").arg(i), QString(), 10, 0);
        link->SongFileSize = 1000 + int(i);
    }
    // Without results this step is skipped, which leaves an entry that has a keyword and nothing
    // stored for it.
    if (!results.empty()) {
        EXPECT_TRUE(man.AddSongLinksToEngines(entry, &group));
    }
    return entry;
}

// The count suffix triggers the cut, but the cut starts at the title's first bracket: A (x) B
// (12首) loses everything from (x) on. A blank left at the end is trimmed, while Album (12首) Live
// keeps the blanks on both sides of the gap, hence two in a row. A title that lacks the opening
// bracket or the 首 comes back unchanged.
TEST(TitleRules, StripCountSuffixCountsAnsiBytes)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Album (12首)"), QStringLiteral("Album")},
        {QStringLiteral("专辑 (精选12首)"), QStringLiteral("专辑")},
        // Text after the suffix stays; the blank before it does too.
        {QStringLiteral("Album (12首) Live"), QStringLiteral("Album  Live")},
        // An earlier "(" cuts the title there as well.
        {QStringLiteral("A (x) B (12首)"), QStringLiteral("A")},
        {QStringLiteral("Hits (x) (20首)"), QStringLiteral("Hits")},
        // Nothing left: the title stays.
        {QStringLiteral("(12首)"), QStringLiteral("(12首)")},
        {QStringLiteral("Album 12首)"), QStringLiteral("Album 12首)")},
        {QStringLiteral("Album (live)"), QStringLiteral("Album (live)")},
        {QString(), QString()},
    };
    for (const auto &[title, stripped] : cases)
        EXPECT_EQ(TMdrSimplePlaylistItem::StripCountSuffix(title), stripped) << title.toStdString();
}

// The keyword is split at blanks: one two three gives title one and artist two, or the reverse,
// and the third word is not used. A single word becomes the title in both orders, and the artist
// then comes from the result. With pirmNone both names are the result's, less the count suffix.
TEST(TitleRules, RenameModesTakeTheKeywordsWords)
{
    ensureNullAudio();
    struct Case
    {
        const char *name;
        QString keyword;
        TMdrPlayItemRenameMode mode;
        QString title;
        QString artist;
    };
    // The result is "Best Of (20首)" by "Band" and no chosen title matches.
    const Case cases[] = {
        {"song then artist", QStringLiteral("one two three"), pirmKeySongArtist, QStringLiteral("one"), QStringLiteral("two")},
        {"artist then song", QStringLiteral("one two three"), pirmKeyArtistSong, QStringLiteral("two"), QStringLiteral("one")},
        {"two words", QStringLiteral("one two"), pirmKeyArtistSong, QStringLiteral("two"), QStringLiteral("one")},
        {"one word, song then artist", QStringLiteral("solo"), pirmKeySongArtist, QStringLiteral("solo"), QStringLiteral("Band")},
        {"one word, artist then song", QStringLiteral("solo"), pirmKeyArtistSong, QStringLiteral("solo"), QStringLiteral("Band")},
        {"the result's names", QStringLiteral("one two three"), pirmNone, QStringLiteral("Best Of"), QStringLiteral("Band")},
    };
    for (const Case &c : cases) {
        TMdrSimplePlaylistManager man;
        TMdrSimplePlaylistItem *entry = entryWith(man, c.keyword, {{QStringLiteral("Other"), QStringLiteral("Nobody")},
                                                                   {QStringLiteral("Best Of (20首)"), QStringLiteral("Band")}});
        entry->RenameMode = c.mode;
        // Index 1 picks the second result. The call below passes its size and album but no URL, so
        // 1.wma has to come from the stored results; a wrong index would give 0.wma.
        entry->SongLinkIndex = 1;
        // A length left from an earlier song must not survive the new result; 5000 makes the reset
        // to 0 visible.
        entry->SongLength = 5000;
        entry->ApplyLinkInfo(mafWMA, QStringLiteral("Best Of (20首)"), 1001, QStringLiteral("Album 1"), QStringLiteral("Band"));
        EXPECT_EQ(entry->Title, c.title) << c.name;
        EXPECT_EQ(entry->Artist, c.artist) << c.name;
        EXPECT_EQ(entry->Album, QStringLiteral("Album 1")) << c.name;
        EXPECT_EQ(entry->SongType, mafWMA) << c.name;
        EXPECT_EQ(entry->FileLength, 1001) << c.name;
        EXPECT_EQ(entry->SongLength, 0u) << c.name;
        EXPECT_EQ(entry->ItemType, spitOnlineFile) << c.name;
        EXPECT_EQ(entry->FileName, QStringLiteral("http://127.0.0.1/1.wma")) << c.name;
    }

    // Without results nothing changes.
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *bare = entryWith(man, QStringLiteral("one two"), {});
    bare->ApplyLinkInfo(mafWMA, QStringLiteral("x"), 5, QStringLiteral("y"), QStringLiteral("z"));
    EXPECT_EQ(bare->Title, QStringLiteral("one two"));
    EXPECT_TRUE(bare->Album.isEmpty());
}

// A match on artist and title with as many blanks as the keyword ends the scan: a b c has two, and
// artist a joined to title b c also has two, while a joined to b has one. Failing that, the lowest
// matching index wins.
TEST(TitleRules, ChooseTitleFromLinks)
{
    ensureNullAudio();
    struct Case
    {
        const char *name;
        QString keyword;
        std::vector<Result> results;
        // Matters when nothing matches and the keyword has two blanks: x y z takes result 1, r by
        // s, yet the method still returns false. With one blank, or with index -1, the names stay.
        int songLinkIndex;
        bool found;
        QString title;
        QString artist;
    };
    // Expected as the artist when the matching result has none.
    const QString untitled = QStringLiteral("Untitled Artist");
    const Case cases[] = {
        {"artist and song", QStringLiteral("Artist Song"), {{QStringLiteral("Song"), QStringLiteral("Artist")}}, 0, true,
         QStringLiteral("Song"), QStringLiteral("Artist")},
        {"letters in any case", QStringLiteral("ARTIST song"), {{QStringLiteral("Song"), QStringLiteral("artist")}}, 0, true,
         QStringLiteral("Song"), QStringLiteral("artist")},
        {"no artists, titles in the keyword", QStringLiteral("abc"),
         {{QStringLiteral("ab"), QString()}, {QStringLiteral("abc"), QString()}}, 0, true, QStringLiteral("abc"), untitled},
        {"a result with an artist wins over those without", QStringLiteral("jay chou qing tian"),
         {{QStringLiteral("qing tian"), QString()}, {QStringLiteral("qing"), QStringLiteral("jay")},
          {QStringLiteral("tian"), QString()}},
         0, true, QStringLiteral("qing"), QStringLiteral("jay")},
        {"the same blank count stops the scan", QStringLiteral("a b c"),
         {{QStringLiteral("b c"), QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("a")},
          {QStringLiteral("c"), QStringLiteral("a")}},
         0, true, QStringLiteral("b c"), QStringLiteral("a")},
        {"an exact match after the lowest one", QStringLiteral("a b c"),
         {{QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("b c"), QStringLiteral("a")}}, 0, true,
         QStringLiteral("b c"), QStringLiteral("a")},
        {"without an exact match the lowest index", QStringLiteral("a b c"),
         {{QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("c"), QStringLiteral("a")},
          {QStringLiteral("b"), QStringLiteral("a")}},
         0, true, QStringLiteral("c"), QStringLiteral("a")},
        {"nothing found, one blank", QStringLiteral("x y"), {{QStringLiteral("p"), QStringLiteral("q")}}, 0, false,
         QStringLiteral("before"), QStringLiteral("before")},
        {"nothing found, two blanks: the chosen result", QStringLiteral("x y z"),
         {{QStringLiteral("p"), QStringLiteral("q")}, {QStringLiteral("r"), QStringLiteral("s")}}, 1, false,
         QStringLiteral("r"), QStringLiteral("s")},
        {"nothing found, no result chosen", QStringLiteral("x y z"), {{QStringLiteral("p"), QStringLiteral("q")}}, -1,
         false, QStringLiteral("before"), QStringLiteral("before")},
    };
    for (const Case &c : cases) {
        TMdrSimplePlaylistManager man;
        TMdrSimplePlaylistItem *entry = entryWith(man, c.keyword, c.results);
        // A marker for untouched fields, so a case that finds nothing can show that neither name
        // was written.
        entry->Title = QStringLiteral("before");
        entry->Artist = QStringLiteral("before");
        entry->SongLinkIndex = c.songLinkIndex;
        TMdrSongSearchSongLinksGroupItem links;
        links.Assign(*entry->GetSongLinks());
        EXPECT_EQ(entry->ChooseTitleFromLinks(links), c.found) << c.name;
        EXPECT_EQ(entry->Title, c.title) << c.name;
        EXPECT_EQ(entry->Artist, c.artist) << c.name;
    }
}

// Starting at 0 with three results, the steps go to 1, to 2, are refused at the end, wrap to 0,
// are refused, then go to 1 and 2. A negative index means the next result, -5 as well as -1.
// Wrapping does not help an index given outright: 3 is out of range and refused even with wrap
// set.
TEST(TitleRules, SelectLinkWithAndWithoutWrapping)
{
    ensureNullAudio();
    QTemporaryDir dir;
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = entryWith(man, QStringLiteral("solo"),
                                              {{QStringLiteral("a"), QStringLiteral("A")},
                                               {QStringLiteral("b"), QStringLiteral("B")},
                                               {QStringLiteral("c"), QStringLiteral("C")}});
    std::vector<QString> deleted;
    // The handler notes FileName as it is at the call, so finding the cache path first in the list
    // shows that it runs before the name is cleared.
    man.OnDeleteLocalFile = [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *item) { deleted.push_back(item->FileName); };
    int refreshes = 0;
    man.OnRefreshView = [&](TMdrSimplePlaylistManager *) { ++refreshes; };

    // A cache file of the result chosen before goes.
    const QString cache = dir.filePath(QStringLiteral("cache.mp3"));
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    entry->SongLinkIndex = 0;
    entry->FileName = cache;

    const struct
    {
        int index;
        bool wrap;
        bool selected;
        int songLinkIndex;
    } steps[] = {
        {-1, false, true, 1}, {-1, false, true, 2}, {-1, false, false, 2}, {-1, true, true, 0},
        {3, true, false, 0},  {1, false, true, 1},  {-5, false, true, 2},
    };
    for (const auto &step : steps) {
        const int before = int(deleted.size());
        EXPECT_EQ(entry->SelectLink(step.index, step.wrap), step.selected) << step.index << step.wrap;
        EXPECT_EQ(entry->SongLinkIndex, step.songLinkIndex) << step.index << step.wrap;
        // The handler runs for each selection, even from the second on, when FileName is already
        // empty; a refused step does not reach it.
        EXPECT_EQ(int(deleted.size()), before + (step.selected ? 1 : 0));
        if (step.selected) {
            EXPECT_TRUE(entry->FileName.isEmpty());
            EXPECT_EQ(entry->Artist, QStringLiteral("ABC").mid(step.songLinkIndex, 1));
            EXPECT_EQ(entry->Album, QStringLiteral("Album %1").arg(step.songLinkIndex));
        }
    }
    EXPECT_EQ(deleted.front(), cache);
    EXPECT_FALSE(QFileInfo::exists(cache));
    // Five of the seven steps select something; the two refused ones do not refresh the view.
    EXPECT_EQ(refreshes, 5);
    EXPECT_EQ(entry->DownloadCacheItem, nullptr);

    // Without results nothing is selected.
    TMdrSimplePlaylistItem *bare = entryWith(man, QStringLiteral("bare"), {});
    EXPECT_FALSE(bare->SelectLink(0, true));
    EXPECT_FALSE(bare->SelectLink(-1, true));
}

} // namespace
