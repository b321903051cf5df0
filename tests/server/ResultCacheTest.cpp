/*
 * Tests a cache that maps search keywords to copies of their links groups, from lookup and expiry
 * to its file and its use by many threads. Keywords match without regard to case or blanks at the
 * ends, and the entries lie in keyword order. AttachLinksGroup adds or renews an entry and
 * CopyLinks reads it back, giving a generation number along with the links; a reply built from
 * them can be kept under that number until the entry changes. SaveToFile and LoadCaches carry the
 * entries and their lifetime, BackDay, over to another cache object.
 */
#include "QtApp.h"
#include "SeekwellLogCapture.h"
#include "StreamRecords.h"

#include "foundation/UltraStream.h"
#include "media/SongLinkItems.h"
#include "server/SearchEngineCachesCenter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using testing_support::saved;

void fill(TMdrSongSearchSongLinksGroupItem &links, std::initializer_list<const char *> urls)
{
    for (const char *url : urls) {
        TMdrOnlineSongLinkDataItem *link = links.AddNewItem()->LinkItem();
        link->AddUrl(QString::fromUtf8(url), QString(), 0, 0);
        link->SongFileSize = 4000000;
        link->ConnectState = lcsSuccess;
    }
}

QString firstUrl(const TMdrSongSearchSongLinksGroupItem &links, int index = 0)
{
    return links.GetItem(index)->LinkItem()->SongUrls()->GetItem(0)->Url;
}

QByteArray int32(qint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Uses the stream's own string writer, so the expected records follow whatever form it gives
// strings; the file test checks the order of fields, not that form.
QByteArray text(const QString &value)
{
    QByteArray bytes;
    TUltraStream stream;
    stream.OpenWriteBuffer(&bytes);
    stream.WriteString(value);
    stream.Close();
    return bytes;
}

TEST(ResultCacheTest, FindsAKeywordInAnyCaseAndKeepsACopyOfItsLinks)
{
    testsupport::ensureQtApp();
    TSearchEngineCachesManager cache;
    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("jay chou")), -1);
    TMdrSongSearchSongLinksGroupItem links;
    fill(links, {"http://a.example/1.mp3", "http://b.example/2.mp3"});
    // Returns 1 when the entry is kept and 0 when it is refused, as for an empty keyword, a null
    // group or a keyword over the length limit.
    EXPECT_EQ(cache.AttachLinksGroup(QStringLiteral("Jay Chou"), &links), 1);
    links.Clear(); // the cache holds its own copy

    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("  JAY chou ")), 0);
    TMdrSongSearchSongLinksGroupItem copy;
    ASSERT_TRUE(cache.CopyLinks(QStringLiteral("jay CHOU"), copy));
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(firstUrl(copy, 1), QStringLiteral("http://b.example/2.mp3"));

    EXPECT_EQ(cache.AttachLinksGroup(QString(), &links), 0);
    EXPECT_EQ(cache.AttachLinksGroup(QStringLiteral("x"), nullptr), 0);
    EXPECT_EQ(cache.SearchKeyword(QString()), -1);
    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("   ")), -1);

    // Entries are kept in keyword order; a second result of one keyword
    // renews its entry.
    TMdrSongSearchSongLinksGroupItem other;
    fill(other, {"http://c.example/3.mp3"});
    EXPECT_EQ(cache.AttachLinksGroup(QStringLiteral("abba"), &other), 1);
    // The links are replaced, not added to: the entry had two and the copy below has one. That
    // also shows that CopyLinks empties its target, as copy still holds two links from before.
    EXPECT_EQ(cache.AttachLinksGroup(QStringLiteral("JAY CHOU"), &other), 1);
    ASSERT_EQ(cache.ResultItems()->Count(), 2);
    EXPECT_EQ(cache.ResultItems()->GetItem(0)->Keyword, QStringLiteral("abba"));
    ASSERT_TRUE(cache.CopyLinks(QStringLiteral("jay chou"), copy));
    EXPECT_EQ(copy.Count(), 1);

    // A keyword too long for the lookup is neither kept nor found.
    const QString longKeyword(TSearchEngineCachesManager::MaxKeywordLength + 1, QLatin1Char('k'));
    EXPECT_EQ(cache.AttachLinksGroup(longKeyword, &other), 0);
    EXPECT_EQ(cache.SearchKeyword(longKeyword), -1);

    cache.DeleteItem(7); // out of range: nothing
    cache.DeleteItem(0);
    EXPECT_EQ(cache.ResultItems()->Count(), 1);
}

// An entry is gone once its age in whole days reaches BackDay, 3 by default. Two days and an hour
// make 2 and pass; three days and a minute make 3 and do not. A time four days ahead counts as a
// distance of 4.
TEST(ResultCacheTest, EntriesExpireAfterBackDayWholeDays)
{
    testsupport::ensureQtApp();
    TSearchEngineCachesManager cache;
    TMdrSongSearchSongLinksGroupItem links;
    fill(links, {"http://a.example/1.mp3"});
    cache.AttachLinksGroup(QStringLiteral("two days"), &links);
    cache.AttachLinksGroup(QStringLiteral("three days"), &links);
    cache.AttachLinksGroup(QStringLiteral("ahead"), &links);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i) {
        TSearchEngineResultItem *entry = cache.ResultItems()->GetItem(i);
        if (entry->Keyword == QLatin1String("two days"))
            entry->SetLinksGetTime(now.addSecs(-(2 * 86400 + 3600)));
        else if (entry->Keyword == QLatin1String("three days"))
            entry->SetLinksGetTime(now.addSecs(-(3 * 86400 + 60)));
        else
            entry->SetLinksGetTime(now.addDays(4)); // a clock set back counts too
    }
    EXPECT_GE(cache.SearchKeyword(QStringLiteral("two days")), 0);
    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("three days")), -1);
    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("ahead")), -1);
    EXPECT_EQ(cache.ResultItems()->Count(), 1); // removed when looked up

    cache.BackDay = 7;
    cache.ResultItems()->GetItem(0)->SetLinksGetTime(now.addDays(-6));
    EXPECT_EQ(cache.SearchKeyword(QStringLiteral("two days")), 0);
}

// The links of an entry, and a folder for a cache file.
struct ResultCacheFixture : ::testing::Test
{
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(dir.isValid());
        fill(links, {"http://a.example/1.mp3"});
    }

    // Must stay before fileName, whose initialiser calls dir.filePath(): members are initialised
    // in the order they are declared.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("SearchEngineCaches.dat"));
    TMdrSongSearchSongLinksGroupItem links;
};

TEST_F(ResultCacheFixture, ReadsItsFileInTheStreamFormat)
{
    TSearchEngineCachesManager written;
    written.BackDay = 7;
    written.AttachLinksGroup(QStringLiteral("week old"), &links);
    // Five days lie between the default lifetime of 3 and the saved one of 7, so the entry is
    // found after loading only if BackDay came back too. The file holds the date without a time,
    // hence midnight here.
    written.ResultItems()->GetItem(0)->SetLinksGetTime(QDateTime(QDate::currentDate().addDays(-5), QTime(0, 0)));
    ASSERT_TRUE(written.SaveToFile(fileName));

    // Each level writes its own fields before its base's.
    const TSearchEngineResultItem &entry = *written.ResultItems()->GetItem(0);
    const QByteArray entryRecord = int32(1) + text(entry.Keyword) + saved(*entry.LinksGroup())
                                   + text(QStringLiteral("%1年%2月%3日")
                                              .arg(entry.LinksGetTime().date().year())
                                              .arg(entry.LinksGetTime().date().month())
                                              .arg(entry.LinksGetTime().date().day()))
                                   // object level: version, ID, LastID, no children; module level
                                   + int32(1) + int32(1) + int32(0) + int32(0) + int32(1) + int32(1);
    // The list is written in the same layout as an entry, with empty fields of its own. Its object
    // level reads version 1, ID 0, LastID 1 and one child, and the child follows as class name and
    // record; LastID 1 is the ID of that entry.
    const QByteArray listRecord = int32(1) + text(QString()) + saved(TMdrSongSearchSongLinksGroupItem())
                                  + text(QString()) // the list's own date is none
                                  + int32(1) + int32(0) + int32(1) + int32(1)
                                  + text(QStringLiteral("TSearchEngineResultItem")) + entryRecord + int32(1) + int32(1);
    const QByteArray file = saved(written);
    EXPECT_EQ(file.left(4), int32(1));
    EXPECT_EQ(file.mid(4, listRecord.size()), listRecord);
    EXPECT_EQ(file.mid(4 + listRecord.size(), 4), int32(7));

    TSearchEngineCachesManager read;
    EXPECT_TRUE(read.LoadCaches(fileName));
    EXPECT_EQ(read.BackDay, 7);
    ASSERT_EQ(read.ResultItems()->Count(), 1);
    EXPECT_EQ(read.ResultItems()->GetItem(0)->Man, &read);
    EXPECT_EQ(read.SearchKeyword(QStringLiteral("WEEK OLD")), 0); // five days, kept for seven
    TMdrSongSearchSongLinksGroupItem copy;
    ASSERT_TRUE(read.CopyLinks(QStringLiteral("week old"), copy));
    EXPECT_EQ(firstUrl(copy), QStringLiteral("http://a.example/1.mp3"));

    // A failed load also undoes the earlier one: the entry read above is dropped and BackDay falls
    // back from 7 to 3.
    EXPECT_FALSE(read.LoadCaches(dir.filePath(QStringLiteral("missing.dat"))));
    EXPECT_EQ(read.ResultItems()->Count(), 0);
    EXPECT_EQ(read.BackDay, 3);
}

TEST_F(ResultCacheFixture, ADamagedFileIsSetAsideAndTheCacheStartsEmptyWithItsLifetime)
{
    TSearchEngineCachesManager written;
    constexpr qint32 markedBackDay = 0x3E5A1B3C; // easy to find in the bytes
    written.BackDay = markedBackDay;
    written.AttachLinksGroup(QStringLiteral("kept"), &links);
    const QByteArray whole = saved(written);
    QByteArray garbled = whole;
    // Leaves the first 8 bytes, among them the version, as they are, so the damage is met further
    // in. XOR with a value other than zero changes every byte it touches.
    for (qsizetype i = 8; i < garbled.size(); i += 5)
        garbled[i] = char(0xA5 ^ garbled[i]);
    QByteArray zeroLifetime = whole;
    const qsizetype backDayAt = zeroLifetime.indexOf(int32(markedBackDay));
    ASSERT_GT(backDayAt, 0);
    // Four bytes replace four, so the rest of the file stays in place and the lifetime of 0 is its
    // one fault.
    zeroLifetime.replace(backDayAt, 4, int32(0));

    // Bytes left over after a complete cache count as damage too, and so does an empty file.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } rows[] = {{"short", whole.left(whole.size() / 2)},
                {"garbled", garbled},
                {"empty", QByteArray()},
                {"trailing bytes", whole + "more"},
                {"no lifetime", zeroLifetime}};
    for (const auto &row : rows) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        SeekwellLogCapture log;
        TSearchEngineCachesManager cache;
        EXPECT_FALSE(cache.LoadCaches(fileName)) << row.name;
        EXPECT_EQ(cache.ResultItems()->Count(), 0) << row.name;
        EXPECT_EQ(cache.BackDay, TSearchEngineCachesManager::DefaultBackDay) << row.name;
        EXPECT_TRUE(log.contains("is damaged")) << row.name;
        // Set aside whole under a name that says so; a new start reads none.
        EXPECT_FALSE(QFileInfo::exists(fileName)) << row.name;
        // All rows share one folder, so each round must replace the .damaged file of the round
        // before; otherwise the bytes compared here would be those of an earlier row.
        QFile aside(fileName + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << row.name;
        EXPECT_EQ(aside.readAll(), row.bytes) << row.name;
        // The new cache works with the default lifetime.
        EXPECT_EQ(cache.AttachLinksGroup(QStringLiteral("fresh"), &links), 1);
        EXPECT_EQ(cache.SearchKeyword(QStringLiteral("fresh")), 0) << row.name;
    }
}

TEST_F(ResultCacheFixture, RepliesAreKeptWithTheirEntryUntilItChanges)
{
    TSearchEngineCachesManager cache;
    cache.AttachLinksGroup(QStringLiteral("Jay Chou"), &links);
    const QStringList urlTags{QStringLiteral("ads")}, titleTags{QStringLiteral("Karaoke")};
    const auto reply = [&](const char *keyword, const char *content) {
        return std::make_shared<const TSearchEngineReply>(
            TSearchEngineReply{QString::fromUtf8(keyword), urlTags, titleTags, content, {"a line"}});
    };
    quint64 generation = 0;
    TMdrSongSearchSongLinksGroupItem copy;
    // The generation stands for the state of the entry from which the links were copied; KeepReply
    // takes it to tell whether that state still holds.
    ASSERT_TRUE(cache.CopyLinks(QStringLiteral("jay chou"), copy, &generation));
    EXPECT_EQ(cache.FindReply(QStringLiteral("jay chou"), urlTags, titleTags), nullptr);
    cache.KeepReply(generation, reply("jay chou", "first"));

    // The same spelling and filter lists only.
    const auto found = cache.FindReply(QStringLiteral("jay chou"), urlTags, titleTags);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Content, QByteArray("first"));
    EXPECT_EQ(found->LogTexts, std::vector<std::string>{"a line"});
    // The links would be found in this case too, but a written reply carries the keyword as it was
    // asked for, so another spelling needs its own.
    EXPECT_EQ(cache.FindReply(QStringLiteral("JAY CHOU"), urlTags, titleTags), nullptr);
    EXPECT_EQ(cache.FindReply(QStringLiteral("jay chou"), urlTags, {}), nullptr);

    // A few spellings per entry, the latest first.
    for (const char *spelling : {"Jay Chou", "JAY CHOU", "jay CHOU", "JAY chou", " jay chou"})
        cache.KeepReply(generation, reply(spelling, spelling));
    EXPECT_EQ(cache.FindReply(QStringLiteral("jay chou"), urlTags, titleTags), nullptr);
    EXPECT_NE(cache.FindReply(QStringLiteral(" jay chou"), urlTags, titleTags), nullptr);

    // New links for the keyword drop the replies, and one written from the
    // old links is not kept.
    cache.AttachLinksGroup(QStringLiteral("JAY CHOU"), &links);
    EXPECT_EQ(cache.FindReply(QStringLiteral(" jay chou"), urlTags, titleTags), nullptr);
    // The links attached again are the same, but the entry has been renewed, so the generation
    // from before is refused.
    cache.KeepReply(generation, reply("jay chou", "stale"));
    EXPECT_EQ(cache.FindReply(QStringLiteral("jay chou"), urlTags, titleTags), nullptr);
}

TEST(ResultCacheTest, RequestsOfManyThreadsRunOneAfterTheOther)
{
    testsupport::ensureQtApp();
    TSearchEngineCachesManager cache;
    std::atomic<int> done{0}, found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop variable changes while the thread runs; the rest
        // can be captured by reference as all threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const QString keyword = QStringLiteral("song %1").arg(i % 10);
                TMdrSongSearchSongLinksGroupItem copy;
                if (cache.CopyLinks(keyword, copy)) {
                    found += copy.Count() == 1 ? 1 : 0;
                } else {
                    TMdrSongSearchSongLinksGroupItem links;
    fill(links, {"http://a.example/1.mp3"});
                    // Another thread may attach the same keyword between the failed copy and this
                    // call; attaching then renews the entry instead of adding a second.
                    cache.AttachLinksGroup(keyword, &links);
                }
                // The four odd threads delete in rounds 0, 7, 14 and 21. Should the cache be empty
                // then, index 0 is out of range and nothing happens.
                if (t % 2 && i % 7 == 0)
                    cache.DeleteItem(0);
            }
            ++done;
        });
    }
    // No thread waits for this one: nothing here runs events.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(done, 8);
    EXPECT_GT(found.load(), 0);
    EXPECT_LE(cache.ResultItems()->Count(), 10);
    // Strictly less than 0: equal neighbours would mean that one keyword has two entries.
    for (int i = 1; i < cache.ResultItems()->Count(); ++i)
        EXPECT_LT(cache.ResultItems()->GetItem(i - 1)->Compare(cache.ResultItems()->GetItem(i)), 0);
}

} // namespace
