/*
 * Tests how a search reply is put together: links are merged, ordered and demoted by filter tags,
 * then written as an XML document. The ordering tests fill a links group, change it in place and
 * compare the order that names() joins into one string. The word splitting, caseless search and
 * link check used for keywords are pinned down by the last two tests. The filter file tests load
 * repeatedly into one object, because what it remembers between loads is part of what is tested.
 */
#include "SeekwellLogCapture.h"

#include "media/SongLinkItems.h"
#include "server/KeywordUtils.h"
#include "server/LinkGroupsReply.h"
#include "server/ReplyLinkOrder.h"
#include "server/SongLinkCheck.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Rows are brace-initialised by position, so the order of the fields matters to every case below:
// {"slow", mafMP3, false} sets type and hiSpeed and leaves the rest at their defaults.
struct LinkRow
{
    const char *name; // kept in AlbumTitle unless the row sets one
    TMdrSongType type = mafMP3;
    bool hiSpeed = true;
    float speed = 1000;
    qint32 size = 4000000;
    const char *title = "";
    const char *artist = "";
    const char *url = "";
    const char *source = "";
};

TMdrOnlineSongLinkDataItem *addLink(TMdrSongSearchSongLinksGroupItem &links, const LinkRow &row)
{
    TMdrOnlineSongLinkDataItem *link = links.AddNewItem()->LinkItem();
    if (*row.url)
        link->AddUrl(QString::fromUtf8(row.url), QString(), 0, 0);
    link->SongType = row.type;
    link->HiSpeed = row.hiSpeed;
    link->DownloadSpeed = row.speed;
    link->SongFileSize = row.size;
    link->SongTitle = QString::fromUtf8(row.title);
    link->ArtistTitle = QString::fromUtf8(row.artist);
    link->AlbumTitle = QString::fromUtf8(row.name);
    link->SearchSources = QString::fromUtf8(row.source);
    link->ConnectState = lcsSuccess;
    return link;
}

QString names(const TMdrSongSearchSongLinksGroupItem &links)
{
    QStringList out;
    for (int i = 0; i < links.Count(); ++i)
        out << links.GetItem(i)->LinkItem()->AlbumTitle;
    return out.join(QLatin1Char(','));
}

TEST(LinkGroupsReplyTest, WritesTheDocumentByteForByte)
{
    TMdrSongSearchSongLinksGroupItem links;
    TMdrOnlineSongLinkDataItem *first = links.AddNewItem()->LinkItem();
    first->AddUrl(QStringLiteral("http://a.example/qt.mp3?x=1&y=2"), QString(), 0, 0);
    first->AddUrl(QStringLiteral("http://b.example/qt.mp3"), QString(), 0, 0);
    first->SongTitle = QStringLiteral("晴天");
    first->ArtistTitle = QStringLiteral("周杰伦");
    first->AlbumTitle = QString();
    first->SongType = mafMP3;
    first->ConnectState = lcsSuccess;
    first->SongFileSize = 4194304;
    first->MediaType = mctAudio;
    first->ConnectSpeed = 120;
    // The fraction is cut, not rounded: 65536.75 is expected as 65536, where rounding would give
    // 65537.
    first->DownloadSpeed = 65536.75f;
    first->SearchSources = QStringLiteral("Site A, Site B");

    TMdrOnlineSongLinkDataItem *second = links.AddNewItem()->LinkItem();
    // Holds the five characters that XML reserves, each of which has to come out as its entity.
    second->SongTitle = QStringLiteral("Tom & \"Jerry\" <live> it's");
    second->SongType = mafWMA;
    second->ConnectState = lcsFailed;
    second->SongFileSize = -1;
    second->MediaType = mctCustom;
    second->ConnectSpeed = -5;
    second->DownloadSpeed = 0;

    // A hex escape in a literal runs on for as long as hex digits follow, so the GBK bytes must be
    // followed by another escape or by a character that is no hex digit, as the blank before
    // a&amp;b is here. Without that blank, \xd7a would be read as one escape.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
        "<LinkGroups Keyword=\"\xd6\xdc\xbd\xdc\xc2\xd7 a&amp;b\" LinkCount=\"2\">\r\n"
        "  <LinkItem0 SongTitle=\"\xc7\xe7\xcc\xec\" ArtistTitle=\"\xd6\xdc\xbd\xdc\xc2\xd7\" AlbumTitle=\"\" "
        "SongType=\"0\" ConnectState=\"1\" SongFileSize=\"4194304\" MediaType=\"1\" ConnectSpeed=\"120\" "
        "DownloadSpeed=\"65536\" Source=\"Site A, Site B\">\r\n"
        "    <Urls UrlCount=\"2\">\r\n"
        "      <Url0>http://a.example/qt.mp3?x=1&amp;y=2</Url0>\r\n"
        "      <Url1>http://b.example/qt.mp3</Url1>\r\n"
        "    </Urls>\r\n"
        "  </LinkItem0>\r\n"
        "  <LinkItem1 SongTitle=\"Tom &amp; &quot;Jerry&quot; &lt;live&gt; it&apos;s\" ArtistTitle=\"\" "
        "AlbumTitle=\"\" SongType=\"1\" ConnectState=\"2\" SongFileSize=\"-1\" MediaType=\"0\" "
        "ConnectSpeed=\"-5\" DownloadSpeed=\"0\" Source=\"\">\r\n"
        "    <Urls UrlCount=\"0\"/>\r\n"
        "  </LinkItem1>\r\n"
        "</LinkGroups>\r\n";
    EXPECT_EQ(TMdrLinkGroupsReply::Write(QStringLiteral("周杰伦 a&b"), links), expected);
}

struct OrderCase
{
    const char *name;
    std::vector<LinkRow> links;
    const char *expected;
};

TEST(ReplyLinkOrderTest, SortLinksFollowsTheExchangeSort)
{
    // The order among equals is part of the result. In W,R,M the first place is compared with the
    // later ones: R leaves W there, M trades places with it, and W lands behind R, giving M,R,W
    // where a stable sort would give M,W,R. Likewise the speeds 100,200,150 become 200,100,150 and
    // then 200,150,100.
    const OrderCase cases[] = {
        {"MP3 first", {{"W", mafWMA}, {"M", mafMP3}}, "M,W"},
        {"two other types keep their order", {{"W", mafWMA}, {"R", mafRM}}, "W,R"},
        {"exchanging with an MP3 reorders the others", {{"W", mafWMA}, {"R", mafRM}, {"M", mafMP3}}, "M,R,W"},
        {"fast links first", {{"slow", mafMP3, false}, {"fast", mafMP3, true}}, "fast,slow"},
        {"faster downloads first",
         {{"a", mafMP3, true, 100}, {"b", mafMP3, true, 200}, {"c", mafMP3, true, 150}},
         "b,c,a"},
        {"larger files first",
         {{"small", mafMP3, true, 1, 3000000}, {"large", mafMP3, true, 1, 5000000}},
         "large,small"},
        {"speed before size", {{"big", mafMP3, true, 10, 8000000}, {"quick", mafMP3, true, 20, 3000000}}, "quick,big"},
        {"one link", {{"only"}}, "only"},
        {"no links", {}, ""},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMdrSongSearchSongLinksGroupItem links;
        for (const LinkRow &row : c.links)
            addLink(links, row);
        TMdrReplyLinkOrder::SortLinks(links);
        EXPECT_EQ(names(links), QString::fromUtf8(c.expected));
    }
}

TEST(ReplyLinkOrderTest, FixLinksOrderDemotesOnlyTheLinksThatFailTheCheck)
{
    const std::vector<LinkRow> rows = {
        {"A", mafMP3, true, 1, 4000000, "Qing Tian", "Jay Chou"}, {"B", mafMP3, true, 1, 4000000, "Other", "Someone"},
        {"C", mafMP3, true, 1, 10000000, "Jay Chou - Live", ""},  {"D", mafWMA, true, 1, 3000000, "jay chou", ""},
        {"E", mafRM, true, 1, 2000000, "Jay Chou", ""},
    };
    // The expected orders match a walk from the last link to the first that sends failing links to
    // the end, so these come out reversed. From A,B,C,D,E: E stays last, C moves behind it, then
    // B, leaving A,D,E,C,B. With "nobody" all five fail and the whole order turns round.
    const struct
    {
        const char *keyword;
        const char *expected;
    } cases[] = {
        {"jay chou", "A,D,E,C,B"},
        // Separators that leave empty or bracketed words do not demote every link.
        {"jay - chou", "A,D,E,C,B"},
        {"jay (chou)", "A,D,E,C,B"},
        {"nobody", "E,D,C,B,A"},
    };
    TMdrSongLinkCheck check;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyword);
        TMdrSongSearchSongLinksGroupItem links;
        for (const LinkRow &row : rows)
            addLink(links, row);
        // SplitKeyword leaves empty words and a closing bracket in such keywords, as "x (y)" gives
        // "x", "" and "y)". CheckLink would not find these in link A, so the words have to be
        // tidied before the check, or A would be demoted as well.
        TMdrReplyLinkOrder::FixLinksOrder(links, QString::fromUtf8(c.keyword), check);
        EXPECT_EQ(names(links), QString::fromUtf8(c.expected));
    }
}

TEST(ReplyLinkOrderTest, CombineLinksMergesLinksOfOneTypeAndSize)
{
    // Links belong together when type and size match: A, C and D as MP3 of 4000000 bytes, B and E
    // as WMA of 3000000. The first of each set stays in its place and takes over the others.
    TMdrSongSearchSongLinksGroupItem links;
    addLink(links, {"A", mafMP3, true, 1, 4000000, "t", "", "http://one.example/a.mp3", "S1"});
    addLink(links, {"B", mafWMA, true, 1, 3000000, "t", "", "http://two.example/b.wma", "S2"});
    addLink(links, {"C", mafMP3, true, 1, 4000000, "Song", "X", "http://three.example/c.mp3", "S3"});
    // Same URL as A's apart from the case of scheme and host, so it adds no third URL, and its
    // source S1 is not listed twice.
    addLink(links, {"D", mafMP3, true, 1, 4000000, "t", "", "HTTP://ONE.example/a.mp3", "S1"});
    addLink(links, {"E", mafWMA, true, 1, 3000000, "t", "", "http://two.example/e.wma", ""});
    TMdrReplyLinkOrder::CombineLinks(links);

    ASSERT_EQ(links.Count(), 2);
    const TMdrOnlineSongLinkDataItem &a = *links.GetItem(0)->LinkItem();
    ASSERT_EQ(a.SongUrls()->Count(), 2);
    EXPECT_EQ(a.SongUrls()->GetItem(0)->Url, QStringLiteral("http://one.example/a.mp3"));
    EXPECT_EQ(a.SongUrls()->GetItem(1)->Url, QStringLiteral("http://three.example/c.mp3"));
    EXPECT_EQ(a.ArtistTitle, QStringLiteral("X")); // taken with C's URL
    // Still C's title although D, further on, is called t: a link whose URL is already there does
    // not bring its texts along.
    EXPECT_EQ(a.SongTitle, QStringLiteral("Song"));
    EXPECT_EQ(a.AlbumTitle, QStringLiteral("C"));
    EXPECT_EQ(a.SearchSources, QStringLiteral("S1, S3"));

    const TMdrOnlineSongLinkDataItem &b = *links.GetItem(1)->LinkItem();
    EXPECT_EQ(b.SongUrls()->Count(), 2);
    EXPECT_EQ(b.SearchSources, QStringLiteral("S2, ")); // an empty source never occurs
}

TEST(ReplyLinkOrderTest, FilterListsDemoteMatchingLinksOnce)
{
    TMdrSongSearchSongLinksGroupItem links;
    // Matches neither list, although both hold an empty tag: an empty tag matches nothing, or this
    // link would be demoted too.
    addLink(links, {"L0", mafMP3, true, 1, 4000000, "Song A", "", "http://good.example/a.mp3"});
    addLink(links, {"L1", mafMP3, true, 1, 4000000, "Song B (Live)", "", "http://good.example/b.mp3"});
    addLink(links, {"L2", mafMP3, true, 1, 4000000, "Karaoke version", "live band", "http://good.example/c.mp3"});
    addLink(links, {"L3", mafMP3, true, 1, 4000000, "Song D", "", "http://x.BADHOST.example/d.mp3"});
    addLink(links, {"L4", mafMP3, true, 1, 4000000, "Song E", "", ""});
    addLink(links, {"L5", mafMP3, true, 1, 4000000, "Song F", ""});

    SeekwellLogCapture log;
    TMdrReplyLinkOrder::CheckTitleFilters(links, {QStringLiteral("live"), QString(), QStringLiteral("KARAOKE")});
    // L2 is moved first and L1 after it, the same back-to-front order as for FixLinksOrder, so the
    // match nearest the front ends up last.
    EXPECT_EQ(names(links), QStringLiteral("L0,L3,L4,L5,L2,L1"));
    EXPECT_EQ(log.count("found bad title filter tag"), 2);
    EXPECT_TRUE(log.contains("found bad title filter tag, index: 2, tag: live, title: Karaoke version live band, "
                             "url: http://good.example/c.mp3"));

    // L4 has an empty URL and L5 none: neither is tested against the URL tags.
    TMdrReplyLinkOrder::CheckLinkFilters(links, {QStringLiteral("badhost"), QString()});
    EXPECT_EQ(names(links), QStringLiteral("L0,L4,L5,L2,L1,L3"));
    // The index is the link's place at that moment, not the one it was added at: the title pass
    // has brought L3 from place 3 to place 1.
    EXPECT_EQ(log.count("found bad url filter tag, link index: 1"), 1);
    for (const char *text :
         {"CheckTitleFilters start", "CheckTitleFilters end", "CheckLinkFilters start", "CheckLinkFilters end"})
        EXPECT_TRUE(log.contains(text)) << text;
}

// Loads until shown() holds, for a few seconds at most.
template <typename Load, typename Shown> bool shownSoon(Load load, Shown shown)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        load();
        if (shown())
            return true;
        if (waited.elapsed() > 5000)
            return false;
        QThread::msleep(1);
    }
}

TEST(ReplyLinkOrderTest, FilterFilesAreReadLineByLineAsTheyStand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    QFile urls(folder + QStringLiteral("BadUrlFilters.txt"));
    ASSERT_TRUE(urls.open(QIODevice::WriteOnly));
    // Each piece stands for one rule: blanks round a tag are kept, an empty line stays as an empty
    // tag, CRLF and LF both end a line, and the last line counts without an end.
    urls.write(" spam.example \r\n\r\nads\n\xb9\xe3\xb8\xe6"); // "广告" in GBK, no last line end
    urls.close();

    TMdrLinkFilterLists lists;
    const auto load = [&] {
        lists.Load(folder + TMdrLinkFilterLists::UrlFiltersName, folder + TMdrLinkFilterLists::TitleFiltersName);
    };
    load();
    EXPECT_EQ(lists.BadUrlTags, (QStringList{QStringLiteral(" spam.example "), QString(), QStringLiteral("ads"),
                                             QStringLiteral("广告")}));
    EXPECT_TRUE(lists.BadTitleTags.isEmpty()); // no file

    // Read again for every reply: a change shows at once, also one of the
    // same length right after the last, and so does a file that goes.
    ASSERT_TRUE(urls.open(QIODevice::WriteOnly | QIODevice::Truncate));
    urls.write(" spam.example \r\n\r\nbds\n\xb9\xe3\xb8\xe6");
    urls.close();
    load();
    EXPECT_EQ(lists.BadUrlTags.value(2), QStringLiteral("bds"));
    QFile settled(folder + QStringLiteral("BadTitleFilters.txt"));
    ASSERT_TRUE(settled.open(QIODevice::WriteOnly));
    settled.write("karaoke\r\n");
    settled.close();
    // Opened again because the time can be set only on an open file, and as ReadWrite because
    // WriteOnly alone would empty it.
    ASSERT_TRUE(settled.open(QIODevice::ReadWrite));
    ASSERT_TRUE(settled.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    settled.close();
    load();
    load(); // the second time from what was read the first
    EXPECT_EQ(lists.BadTitleTags, QStringList{QStringLiteral("karaoke")});
    ASSERT_TRUE(settled.open(QIODevice::WriteOnly | QIODevice::Append));
    settled.write("live\r\n");
    settled.close();
    // Shown once the folder's watch has taken the system's report of it.
    EXPECT_TRUE(shownSoon(load, [&] {
        return lists.BadTitleTags == QStringList{QStringLiteral("karaoke"), QStringLiteral("live")};
    })) << lists.BadTitleTags.join(u',').toStdString();
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("BadTitleFilters.txt")));
    load();
    EXPECT_TRUE(lists.BadTitleTags.isEmpty());
}

TEST(ReplyLinkOrderTest, AFilterFileSavedByRenameOrThroughALinkShows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    // Written, then given a time of change long past: a file that settled.
    const auto writeSettled = [&](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        // The flush comes before the time is set, since bytes still in the buffer would be written
        // on closing and give the file a fresh time. A step that fails makes the whole result
        // false for the ASSERT.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
               && file.setFileTime(before, QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("elsewhere")));
    const QString target = folder + QStringLiteral("elsewhere/titles.txt");
    // Seven bytes with the line end, as many as "other" has in the replacement below, and both
    // files get the same time, so size and time cannot tell them apart.
    ASSERT_TRUE(writeSettled(folder + TMdrLinkFilterLists::UrlFiltersName, "first\r\n"));
    ASSERT_TRUE(writeSettled(target, "karaoke\r\n"));
    ASSERT_TRUE(QFile::link(target, folder + TMdrLinkFilterLists::TitleFiltersName));

    TMdrLinkFilterLists lists;
    const auto load = [&] {
        lists.Load(folder + TMdrLinkFilterLists::UrlFiltersName, folder + TMdrLinkFilterLists::TitleFiltersName);
    };
    load();
    load();
    EXPECT_EQ(lists.BadUrlTags, QStringList{QStringLiteral("first")});
    EXPECT_EQ(lists.BadTitleTags, QStringList{QStringLiteral("karaoke")});

    // An editor's save: a new file of the same size and time renamed over it.
    ASSERT_TRUE(writeSettled(folder + QStringLiteral("saving.tmp"), "other\r\n"));
    // The system's rename replaces an existing file, while QFile::rename refuses when the target
    // exists.
    ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("saving.tmp")).constData(),
                       QFile::encodeName(folder + TMdrLinkFilterLists::UrlFiltersName).constData()),
              0);
    // The file a link leads to, changed in its own folder: looked at each
    // time, as its changes are not reported.
    ASSERT_TRUE(writeSettled(target, "karaoke\r\nlive\r\n"));
    load();
    EXPECT_EQ(lists.BadTitleTags, (QStringList{QStringLiteral("karaoke"), QStringLiteral("live")}));
    // The rename, once the folder's watch has taken the system's report of it.
    EXPECT_TRUE(shownSoon(load, [&] { return lists.BadUrlTags == QStringList{QStringLiteral("other")}; }))
        << lists.BadUrlTags.join(u',').toStdString();
}

TEST(KeywordUtilsTest, SplitsKeywordsAtBlanksBracketsPlusAndMinus)
{
    // A separator between other characters ends a word, so neighbouring ones leave empty words:
    // blank, minus and blank in "jay - chou" give two. A minus at the very end stays in its word
    // and a closing bracket does not separate. A dot at either end of a word is taken off, which
    // leaves "." as one empty word, while empty text gives no words.
    const struct
    {
        const char *keyword;
        QStringList words;
    } cases[] = {
        {"jay chou", {"jay", "chou"}},
        {"jay - chou", {"jay", "", "", "chou"}},
        {"word-", {"word-"}},
        {".", {""}},
        {"a+b(c", {"a", "b", "c"}},
        {"x (y)", {"x", "", "y)"}},
        {".net. rocks", {"net", "rocks"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        QStringList words;
        TMdrSearchKeywordUtils::SplitKeyword(QString::fromUtf8(c.keyword), words);
        EXPECT_EQ(words, c.words) << c.keyword;
    }
    // Blanks are trimmed first, then one dot at each end, not the whole run: "..a.." becomes
    // ".a.".
    EXPECT_EQ(TMdrSearchKeywordUtils::CleanWord(QStringLiteral("  ..a..  ")), QStringLiteral(".a."));
    EXPECT_TRUE(TMdrSearchKeywordUtils::ContainsNoCase(u"Jay CHOU", u"chou"));
    // Searching for nothing finds nothing, unlike QString::contains, which is true for an empty
    // text. The filter tests and the link check expect the same of an empty tag or word.
    EXPECT_FALSE(TMdrSearchKeywordUtils::ContainsNoCase(u"Jay", u""));
    EXPECT_FALSE(TMdrSearchKeywordUtils::ContainsNoCase(u"ｊａｙ", u"ＪＡＹ")); // ASCII letters only
}

TEST(SongLinkCheckTest, WantsKeywordWordsAWantedTypeAndASizeInsideItsWindow)
{
    // The limits belong to the window: 3670016 and 8388608 bytes pass for MP3, one byte less or
    // more does not. Without the keyword just type and size decide, so the last two rows differ
    // between the two results.
    const struct
    {
        const char *name;
        TMdrSongType type;
        qint32 size;
        // The words are sought in title and artist, and in the album when the artist is empty. All
        // of them must be found: "Jay" without "Chou" is not enough.
        const char *title, *artist, *album;
        bool withKeyword, withoutKeyword;
    } cases[] = {
        {"MP3 at the window's bottom", mafMP3, 3670016, "Qing Tian", "Jay Chou", "", true, true},
        {"MP3 below the window", mafMP3, 3670015, "Qing Tian", "Jay Chou", "", false, false},
        {"MP3 at the top", mafMP3, 8388608, "Qing Tian", "Jay Chou", "", true, true},
        {"MP3 above", mafMP3, 8388609, "Qing Tian", "Jay Chou", "", false, false},
        {"WMA of 0 bytes", mafWMA, 0, "Qing-Tian", "Jay Chou", "", true, true},
        {"WMA of 5 MB", mafWMA, 5000000, "Qing Tian", "Jay Chou", "", false, false},
        {"RM is never wanted", mafRM, 2000000, "Qing Tian", "Jay Chou", "", false, false},
        {"other types count as MP3", mafOgg, 4000000, "Qing Tian", "Jay Chou", "", true, true},
        {"album read when no artist", mafMP3, 4000000, "Qing Tian", "", "Jay Chou Best", true, true},
        {"album not read beside an artist", mafMP3, 4000000, "Qing Tian", "Someone", "Jay Chou", false, true},
        {"a word missing", mafMP3, 4000000, "Qing Tian", "Jay", "", false, true},
    };
    TMdrSongLinkCheck check;
    const QStringList words{QStringLiteral("jay"), QStringLiteral("CHOU")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMdrOnlineSongLinkDataItem link;
        link.SongType = c.type;
        link.SongFileSize = c.size;
        link.SongTitle = QString::fromUtf8(c.title);
        link.ArtistTitle = QString::fromUtf8(c.artist);
        link.AlbumTitle = QString::fromUtf8(c.album);
        EXPECT_EQ(check.CheckLink(link, words, true), c.withKeyword);
        EXPECT_EQ(check.CheckLink(link, words, false), c.withoutKeyword);
    }
    TMdrOnlineSongLinkDataItem link;
    link.SongTitle = QStringLiteral("jay chou");
    link.SongFileSize = 4000000;
    EXPECT_FALSE(check.CheckLink(link, {QStringLiteral("jay"), QString()}, true)); // an empty word never occurs
}

} // namespace
