/*
 * Compares the chart-list cache and the keyword files with records built byte by byte, in both
 * directions: lists made through the classes must save to the expected bytes, and those bytes must
 * load back to the same lists. The damage tests start from the same good records and cut them,
 * swap a class name or patch a count, then expect the load to fail without leaving half-read
 * items. Further tests cover how a special's title becomes a file name and which folder its
 * keyword file is read from and written to. The last one reads the shipped ini files themselves.
 * Tests that need files get a ChartHome of their own from the fixture.
 */
#include "ChartHome.h"
#include "ChartRecords.h"
#include "StreamRecords.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace chart_records;

namespace {

// Expected content for both directions. It covers the empty cases on purpose: a song without an
// artist, whose keyword is the title with no trailing blank, a list without songs and an engine
// without lists. Several tests rely on its order and counts, such as the search for a list with
// two songs, so a change here has to be followed there.
const QList<Engine> GoldenEngines = {
    {QStringLiteral("SongHall"),
     {{QStringLiteral("Top 10"),
       QStringLiteral("http://charts.songhall.example/top"),
       QStringLiteral("SongHallTop.ini"),
       {{QStringLiteral("Love"), QStringLiteral("Songbird"), QStringLiteral("Love Songbird")},
        {QStringLiteral("Rain"), QString(), QStringLiteral("Rain")}}},
      {QStringLiteral("New"),
       QStringLiteral("http://charts.songhall.example/new"),
       QStringLiteral("SongHallNew.ini"),
       {}}}},
    {QStringLiteral("Quiet"), {}},
};

// The same lists, made through the classes.
void fillGolden(TMdrBatchDownEngineItem &engines)
{
    // Builds the tree from the top down, each NewItem() coming from the collection of the item
    // above. The song keywords of GoldenEngines are not copied, so a wrong derived keyword shows
    // up as a difference in the saved bytes.
    for (const Engine &e : GoldenEngines) {
        TMdrBatchDownEngineItem *engine = engines.NewItem();
        engine->Title = e.title;
        for (const List &l : e.lists) {
            TMdrBatchDownEngineSongList *list = engine->SongListItems()->NewItem();
            list->Title = l.title;
            list->UpdateUrl = l.url;
            list->ParamIniFileName = l.params;
            for (const Song &s : l.songs) {
                TMdrBatchDownEngineSongItem *song = list->SongItems()->NewItem();
                song->Title = s.title;
                song->Artist = s.artist;
                // Makes the keyword from title and artist, so both have to be set first: "Love"
                // and "Songbird" give "Love Songbird", "Rain" without an artist gives "Rain".
                song->UpdateKeyword();
            }
        }
    }
}

// Reads one cache record from memory. The result is null when the record does not parse and also
// when bytes are left behind it, so a test can treat both as the same failure.
TMdrBatchDownEnginesManager::TEngines readBytes(const QByteArray &bytes)
{
    TUltraStream stream;
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(stream.OpenReadBuffer(bytes));
    auto engines = TMdrBatchDownEnginesManager::ReadRecord(stream);
    return engines && stream.BytesLeft() == 0 ? engines : nullptr;
}

// Puts another class name in place of one hit of from. occurrence counts from 0 and must be below
// the number of hits in bytes.
QByteArray replaced(QByteArray bytes, const QString &from, const QString &to, int occurrence)
{
    // The class name with its length in front, so that only a class name
    // is hit.
    const QByteArray oldName = RecordBytes().str(from).bytes();
    // Starting at -1 makes the first search begin at offset 0; each later one begins one byte
    // after the previous hit.
    qsizetype at = -1;
    for (int i = 0; i <= occurrence; ++i)
        at = bytes.indexOf(oldName, at + 1);
    EXPECT_GE(at, 0);
    // The length in front is exchanged together with the name, so the bytes that follow stay
    // aligned even when the new name is longer or shorter. The reader then stumbles over the
    // class, not over a shifted record.
    bytes.replace(at, oldName.size(), RecordBytes().str(to).bytes());
    return bytes;
}

// GoogleTest makes a new fixture object for each test, so a cache or keyword file written by one
// test is not found by the next.
class EngineRecords : public ::testing::Test
{
protected:
    ChartHome m_home;
};

TEST_F(EngineRecords, CacheWrittenFromListsIsTheHandWrittenRecord)
{
    TMdrBatchDownEnginesManager manager;
    fillGolden(*manager.EngineItems());
    // The record is checked in memory first and then as the file SaveCache() writes. If just the
    // second check fails, the fault lies in the file handling and not in the record.
    EXPECT_EQ(testing_support::saved(manager), cache(GoldenEngines));
    ASSERT_TRUE(manager.SaveCache());
    EXPECT_EQ(ChartHome::read(m_home.path(QStringLiteral("BatchDownEngines.dat"))), cache(GoldenEngines));
}

TEST_F(EngineRecords, CacheReadFromHandWrittenBytesGivesTheListsAndTheSameBytesBack)
{
    ASSERT_TRUE(ChartHome::write(m_home.path(QStringLiteral("BatchDownEngines.dat")), cache(GoldenEngines)));
    TMdrBatchDownEnginesManager manager;
    ASSERT_EQ(manager.LoadCache(), ulrLoaded);
    TMdrBatchDownEngineItem *engines = manager.EngineItems();
    ASSERT_EQ(engines->Count(), 2);
    EXPECT_EQ(engines->GetItem(0)->Title, QStringLiteral("SongHall"));
    EXPECT_EQ(engines->GetItem(1)->Title, QStringLiteral("Quiet"));
    EXPECT_EQ(engines->GetItem(1)->SongListItems()->Count(), 0);
    TMdrBatchDownEngineSongList *top = engines->GetItem(0)->SongListItems()->GetItem(0);
    ASSERT_NE(top, nullptr);
    // The link from a list back to its engine has to be set up by the load itself, as no code of
    // this test assigns it.
    EXPECT_EQ(top->EngineItem, engines->GetItem(0));
    EXPECT_EQ(top->UpdateUrl, QStringLiteral("http://charts.songhall.example/top"));
    EXPECT_EQ(top->ParamIniFileName, QStringLiteral("SongHallTop.ini"));
    ASSERT_EQ(top->SongItems()->Count(), 2);
    EXPECT_EQ(top->SongItems()->GetItem(0)->Keyword, QStringLiteral("Love Songbird"));
    EXPECT_EQ(top->SongItems()->GetItem(1)->Artist, QString());
    EXPECT_EQ(top->SongItems()->GetItem(1)->LastOrder, -1);
    // The songs of a list carry no engine.
    EXPECT_EQ(top->SongItems()->GetItem(0)->EngineItem, nullptr);
    // Saving what was just loaded must give the same bytes again, which also covers the fields not
    // compared one by one above.
    EXPECT_EQ(testing_support::saved(manager), cache(GoldenEngines));
}

// The chart lists' cache keeps names the code page cannot hold.
TEST_F(EngineRecords, NamesOutsideTheCodePageSurviveTheCache)
{
    // The literal is split after \x87 and \x9F because the next letter, "e", is a hex digit and
    // would be taken into the escape. The last character, four UTF-8 bytes, lies outside the basic
    // plane and takes two QChars, so surrogate pairs are tested too.
    const QString name = QString::fromUtf8("\xC3\x87"
                                           "elik Gr\xC3\xBC\xC3\x9F"
                                           "e S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x98\x80");
    {
        // The writing manager lives in a block of its own. The one below starts empty, so its
        // names can come from nowhere but the file.
        TMdrBatchDownEnginesManager manager;
        TMdrBatchDownEngineItem *engine = manager.EngineItems()->NewItem();
        engine->Title = name;
        TMdrBatchDownEngineSongList *list = engine->SongListItems()->NewItem();
        list->Title = name;
        TMdrBatchDownEngineSongItem *song = list->SongItems()->NewItem();
        song->Title = name;
        song->Artist = name;
        song->UpdateKeyword();
        ASSERT_TRUE(manager.SaveCache());
    }
    TMdrBatchDownEnginesManager manager;
    ASSERT_EQ(manager.LoadCache(), ulrLoaded);
    const TMdrBatchDownEngineItem *engine = manager.EngineItems()->GetItem(0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Title, name);
    const TMdrBatchDownEngineSongList *list = engine->SongListItems()->GetItem(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Title, name);
    const TMdrBatchDownEngineSongItem *song = list->SongItems()->GetItem(0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->Title, name);
    EXPECT_EQ(song->Artist, name);
    EXPECT_EQ(song->Keyword, name + QLatin1Char(' ') + name);
}

TEST_F(EngineRecords, EveryCutOfTheCacheFailsCleanlyAndLeavesTheListsInPlace)
{
    const QByteArray whole = cache(GoldenEngines);
    // The uncut record has to load, otherwise the null results of the loop would prove nothing
    // about the cuts.
    ASSERT_NE(readBytes(whole), nullptr);
    // Runs from the empty buffer to the record short of its last byte, so the end of input falls
    // once at each position inside the record.
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_EQ(readBytes(whole.left(size)), nullptr) << "cut at " << size;

    const QString file = m_home.path(QStringLiteral("BatchDownEngines.dat"));
    TMdrBatchDownEnginesManager manager;
    fillGolden(*manager.EngineItems());
    ASSERT_TRUE(ChartHome::write(file, whole.left(whole.size() / 2)));
    EXPECT_EQ(manager.LoadCache(), ulrDamaged);
    // The manager was filled before the failed load. Both engines must still be there, and the
    // saved bytes below show that nothing inside them changed.
    EXPECT_EQ(manager.EngineItems()->Count(), 2);
    EXPECT_EQ(testing_support::saved(manager), whole);
    // Bytes after the record are no record of ours either.
    ASSERT_TRUE(ChartHome::write(file, whole + QByteArray(1, '\0')));
    EXPECT_EQ(manager.LoadCache(), ulrDamaged);
}

TEST_F(EngineRecords, CountsBeyondTheBytesFailCleanly)
{
    // The song count of the first list, as the writer put it: the third
    // item head with two children.
    QByteArray bytes = cache(GoldenEngines);
    // Four 32-bit numbers, 16 bytes in all. Searching for the whole row instead of a single 2
    // avoids hitting some other number of the record.
    const QByteArray twoSongs = RecordBytes().i32(1).i32(0).i32(2).i32(2).bytes();
    const qsizetype at = bytes.indexOf(twoSongs);
    ASSERT_GE(at, 0);
    QByteArray huge = bytes;
    // Skips the first three numbers (3 * 4 = 12 bytes) and overwrites the fourth, the count of
    // children. 0x7fffffff is the largest signed 32-bit value, far more songs than the remaining
    // bytes could hold.
    huge.replace(at + 12, 4, RecordBytes().i32(0x7fffffff).bytes());
    EXPECT_EQ(readBytes(huge), nullptr);
    QByteArray negative = bytes;
    // A negative count must be refused as well, not taken for an empty list.
    negative.replace(at + 12, 4, RecordBytes().i32(-1).bytes());
    EXPECT_EQ(readBytes(negative), nullptr);
    // A string longer than what is left.
    QByteArray longText = bytes;
    const QByteArray title = RecordBytes().str(QStringLiteral("SongHall")).bytes();
    const qsizetype titleAt = longText.indexOf(title);
    // A string starts with its 4-byte length, so this changes the length of "SongHall" from 8
    // characters to 1 << 30 and leaves the text alone.
    longText.replace(titleAt, 4, RecordBytes().i32(1 << 30).bytes());
    EXPECT_EQ(readBytes(longText), nullptr);
}

TEST_F(EngineRecords, AForeignClassWhereAnElementBelongsFailsTheLoad)
{
    const QByteArray whole = cache(GoldenEngines);
    // A list where a song belongs, an engine where a list belongs, a song
    // where an engine belongs, and a registered class of no chart list.
    for (const QByteArray &bytes :
         {replaced(whole, SongItemClass, ListClass, 0), replaced(whole, ListClass, EngineClass, 0),
          replaced(whole, EngineClass, SongItemClass, 0),
          replaced(whole, SongItemClass, QStringLiteral("TUltraWebScanItem"), 1),
          replaced(whole, SongItemClass, SongObjectClass, 0),
          replaced(whole, EngineClass, QStringLiteral("NoSuchClass"), 1)})
        EXPECT_EQ(readBytes(bytes), nullptr);
    // Children under a song, which holds none.
    RecordBytes nested;
    // Song "A" written out by hand: version 2, title, empty artist, keyword and the order -1. The
    // head after it announces one child, and song "B" follows as that child.
    nested.i32(2).str(QStringLiteral("A")).str({}).str(QStringLiteral("A")).i32(-1);
    objectHead(nested, 1, 1).str(SongItemClass);
    song(nested, {QStringLiteral("B"), {}, QStringLiteral("B")}, 1).moduleTail();
    auto collection = TMdrBatchDownEngineSongItem::NewCollection(nullptr);
    RecordBytes holder;
    // A collection's record begins with song fields of its own, here blank. Its head then
    // announces one child, which is "A" with "B" inside, so the fault sits one level below a valid
    // song.
    holder.i32(2).str({}).str({}).str({}).i32(-1);
    objectHead(holder, 0, 1).str(SongItemClass).raw(nested.bytes()).moduleTail();
    EXPECT_FALSE(testing_support::loaded(*collection, holder.bytes()));

    // Through the file: the load fails and the lists stay.
    TMdrBatchDownEnginesManager manager;
    ASSERT_TRUE(ChartHome::write(m_home.path(QStringLiteral("BatchDownEngines.dat")),
                                 replaced(whole, SongItemClass, ListClass, 0)));
    EXPECT_EQ(manager.LoadCache(), ulrDamaged);
    // This manager was empty before the load, so 0 shows that no engine read before the fault was
    // kept.
    EXPECT_EQ(manager.EngineItems()->Count(), 0);
}

TEST_F(EngineRecords, ASongOfTheFirstVersionHasNoOrderAndAnotherVersionNoFields)
{
    RecordBytes r;
    // The fields of the collection itself, followed by a head for two songs. The first song has
    // version 1, which ends after the keyword; the second has version 7 and nothing behind it.
    r.i32(2).str({}).str({}).str({}).i32(-1);
    objectHead(r, 0, 2);
    r.str(SongObjectClass)
        .i32(1)
        .str(QStringLiteral("Old"))
        .str(QStringLiteral("Band"))
        .str(QStringLiteral("Old Band"));
    emptyObject(r, 1);
    r.str(SongObjectClass).i32(7);
    emptyObject(r, 2);
    r.moduleTail();
    auto keywords = TMdrBatchDownEngineSongObject::NewCollection();
    // Neither version makes the load fail. For version 7 no fields are read, so its title stays
    // empty; reading any would run into the bytes that follow and upset the rest of the record.
    ASSERT_TRUE(testing_support::loaded(*keywords, r.bytes()));
    ASSERT_EQ(keywords->Count(), 2);
    EXPECT_EQ(keywords->GetItem(0)->Keyword, QStringLiteral("Old Band"));
    EXPECT_EQ(keywords->GetItem(0)->LastOrder, -1);
    EXPECT_EQ(keywords->GetItem(1)->Title, QString());
}

TEST_F(EngineRecords, KeywordFileIsTheHandWrittenRecordBothWays)
{
    const QList<Song> words = {{QStringLiteral("rain"), {}, QStringLiteral("rain")},
                               {QStringLiteral("love song"), {}, QStringLiteral("love song")}};
    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    TMdrBatchDownSpecialItem *special = specials->NewItem();
    // The comma does not reach the file name and the blanks are reduced to one, which gives
    // "Summer Hits.txt". The title "Summer  Hits" with two blanks leads to the same file further
    // down.
    special->Title = QStringLiteral("Summer, Hits");
    for (const Song &s : words) {
        TMdrBatchDownEngineSongObject *keyword = special->Keywords()->NewItem();
        // Title and keyword are set directly and the artist stays empty, as in the expected words;
        // UpdateKeyword() is not needed here.
        keyword->Title = s.title;
        keyword->Keyword = s.keyword;
    }
    ASSERT_TRUE(special->SaveKeywordsToFile());
    // Written under the program's own keyword folder.
    const QString file = m_home.keywordFolder() + QStringLiteral("Summer Hits.txt");
    EXPECT_EQ(ChartHome::read(file), keywords(words));

    // Writes the hand-made bytes over the saved file, so the load below is tested apart from what
    // the save produced.
    ASSERT_TRUE(ChartHome::write(file, keywords(words)));
    TMdrBatchDownSpecialItem *again = specials->NewItem();
    again->Title = QStringLiteral("summer hits");
    EXPECT_FALSE(again->KeywordUpdated);
    // The name is normalised, not folded: another case is another file.
    EXPECT_FALSE(again->LoadKeywordsFromFile());
    again->Title = QStringLiteral("Summer  Hits");
    ASSERT_TRUE(again->LoadKeywordsFromFile());
    EXPECT_TRUE(again->KeywordUpdated);
    ASSERT_EQ(again->Keywords()->Count(), 2);
    EXPECT_EQ(again->Keywords()->GetItem(1)->Keyword, QStringLiteral("love song"));
    EXPECT_EQ(testing_support::saved(*again->Keywords()), keywords(words));
}

TEST_F(EngineRecords, DamagedKeywordFilesGiveNoKeywords)
{
    const QList<Song> words = {{QStringLiteral("rain"), {}, QStringLiteral("rain")}};
    const QByteArray whole = keywords(words);
    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    TMdrBatchDownSpecialItem *special = specials->NewItem();
    special->Title = QStringLiteral("Rainy");
    // This file lies in the engines folder, not in the program's own keyword folder. The load
    // finds it there because the test saves no keyword file of its own.
    const QString file = m_home.enginesFolder() + QStringLiteral("Rainy.txt");
    for (qsizetype size = 0; size < whole.size(); ++size) {
        ASSERT_TRUE(ChartHome::write(file, whole.left(size)));
        EXPECT_FALSE(special->LoadKeywordsFromFile()) << "cut at " << size;
        // Checked after each failed load: keywords read before the cut must not stay in the
        // special.
        EXPECT_EQ(special->Keywords()->Count(), 0);
    }
    // The records are whole here and differ in the class name of their elements alone. Even the
    // song class of the chart lists is refused in a keyword file.
    for (const QString &foreign : {SongItemClass, ListClass, QStringLiteral("TMdrBatchDownSpecialItem")}) {
        ASSERT_TRUE(ChartHome::write(file, keywords(words, foreign)));
        EXPECT_FALSE(special->LoadKeywordsFromFile()) << foreign.toStdString();
        EXPECT_EQ(special->Keywords()->Count(), 0);
    }
    // The same special loads the whole file at the end, so the failures above came from the bytes
    // and not from a wrong path, and they left the special usable.
    ASSERT_TRUE(ChartHome::write(file, whole));
    EXPECT_TRUE(special->LoadKeywordsFromFile());
}

TEST_F(EngineRecords, AnEmptyTitleUsesTheFileDotTxtAndNamesNeverLeaveTheFolder)
{
    const QList<Song> words = {{QStringLiteral("rain"), {}, QStringLiteral("rain")}};
    ASSERT_TRUE(m_home.writeEngineFile(QStringLiteral(".txt"), keywords(words)));
    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    TMdrBatchDownSpecialItem *special = specials->NewItem();
    // Nothing of this title is left once its punctuation and blanks are gone, so the file name is
    // the bare extension.
    special->Title = QStringLiteral(" ,(-) ");
    EXPECT_EQ(special->KeywordFileName(), QStringLiteral(".txt"));
    EXPECT_TRUE(special->LoadKeywordsFromFile());

    // Separators in a title become blanks: its file stays in the folder.
    special->Title = QStringLiteral("../../outside");
    // The slashes turn into blanks while the dots stay. What remains is one plain file name and no
    // longer a path with parent folders.
    EXPECT_EQ(special->KeywordFileName(), QStringLiteral(".. .. outside.txt"));
    special->Keywords()->NewItem()->Keyword = QStringLiteral("x");
    ASSERT_TRUE(special->SaveKeywordsToFile());
    EXPECT_TRUE(QFileInfo::exists(BatchDownEngineFiles::KeywordFolder() + QStringLiteral(".. .. outside.txt")));
    // A template name from a definitions file that would leave it gives none.
    for (const char *name : {"../x.ini", "..", "a/b.ini", ""})
        EXPECT_EQ(BatchDownEngineFiles::EngineFile(QLatin1String(name)), QString()) << name;
    EXPECT_EQ(BatchDownEngineFiles::EngineFile(QStringLiteral("x.ini")),
              m_home.enginesFolder() + QStringLiteral("x.ini"));
}

} // namespace

namespace {

// A keyword file is written where no language file is looked up: the
// shipped definitions stay in sight.
TEST_F(EngineRecords, KeywordFilesAreReadFromTheProgramsOwnFirstAndHideNoShippedFile)
{
    // The language's folder only in the shipped data.
    const QString language = platform::fromStoredPath(UltraGlobalRes()->Translate(QStringLiteral("LanguagePath")));
    // The home's copy of the language folder has to go first, otherwise the lookup would find that
    // one and never reach the shipped data.
    ASSERT_TRUE(QDir(m_home.path(language)).removeRecursively());
    QTemporaryDir shipped;
    const QString shippedEngines = shipped.filePath(language + QStringLiteral("Engines/"));
    ASSERT_TRUE(QDir().mkpath(shippedEngines));
    // Item0 names the section [Summer], and the Title in that section, not the section's name,
    // decides the keyword file: "Summer Hits.txt".
    ASSERT_TRUE(ChartHome::write(shippedEngines + QStringLiteral("Specials.ini"),
                                 "[Specials]\r\nCount=1\r\nItem0=Summer\r\n[Summer]\r\nTitle=Summer Hits\r\n"));
    const QByteArray shippedWords = keywords({{QStringLiteral("rain"), {}, QStringLiteral("rain")}});
    ASSERT_TRUE(ChartHome::write(shippedEngines + QStringLiteral("Summer Hits.txt"), shippedWords));
    const QByteArray savedDataDir = qgetenv("KAVO_DATA_DIR");
    qputenv("KAVO_DATA_DIR", QFile::encodeName(shipped.path()));
    // The paths are worked out again after KAVO_DATA_DIR has changed; the other order would leave
    // the old data folder in use.
    ClearAppPaths();
    InitAppPaths();

    auto specials = TMdrBatchDownSpecialItem::NewCollection();
    ASSERT_TRUE(specials->LoadSpecials());
    TMdrBatchDownSpecialItem *summer = specials->GetItem(0);
    ASSERT_TRUE(summer->LoadKeywordsFromFile());
    EXPECT_EQ(summer->Keywords()->GetItem(0)->Keyword, QStringLiteral("rain"));
    // Adds to the shipped word, so the program's own file will hold two keywords against one in
    // the shipped file. The count at the later load tells which of the two was read.
    summer->Keywords()->NewItem()->Keyword = QStringLiteral("sun");
    ASSERT_TRUE(summer->SaveKeywordsToFile());
    EXPECT_EQ(ChartHome::read(shippedEngines + QStringLiteral("Summer Hits.txt")), shippedWords);
    // The language path ends in a slash, so its last section is empty and the one before it is the
    // language's name: "Languages/English/" gives "English" and the file "Specials/English/Summer
    // Hits.txt".
    const QString own = m_home.path(QStringLiteral("Specials/%1/Summer Hits.txt").arg(language.section(u'/', -2, -2)));
    EXPECT_TRUE(QFileInfo(own).isFile()) << own.toStdString();
    // A language folder created here by the save would be found before the shipped one and hide
    // its Specials.ini, which the second LoadSpecials() below checks from the other side.
    EXPECT_FALSE(QFileInfo::exists(m_home.path(language))) << "nothing under the program's language folder";
    ASSERT_TRUE(summer->LoadKeywordsFromFile());
    EXPECT_EQ(summer->Keywords()->Count(), 2);
    ASSERT_TRUE(specials->LoadSpecials()) << "the shipped specials are still found";
    EXPECT_EQ(specials->GetItem(0)->Title, QStringLiteral("Summer Hits"));

    // qgetenv() gives a null array for a variable that was not set. It is then removed again, as
    // setting it to an empty value would not be the same state.
    if (savedDataDir.isNull())
        qunsetenv("KAVO_DATA_DIR");
    else
        qputenv("KAVO_DATA_DIR", savedDataDir);
    // Tests that run later in this process get paths worked out from the restored environment.
    ClearAppPaths();
    InitAppPaths();
}

// The example chart lists and specials that ship are named in the language
// of their folder, read as the programs read those files (the Chinese
// folder's in GBK).
TEST(ShippedChartLists, AreNamedInTheLanguageOfTheirFolder)
{
    struct Row
    {
        const char *file, *section, *english, *chinese;
    };
    const Row rows[] = {
        {"BatchDownEngineParams.ini", "SongHallTop", "Top 100", "热门歌曲100首"},
        {"BatchDownEngineParams.ini", "SongHallNew", "New Songs", "新歌榜"},
        {"BatchDownEngineParams.ini", "TuneCellarWeek", "Songs of the Week", "本周热歌"},
        {"Specials.ini", "SummerHits", "Summer Hits", "夏日热歌"},
        {"Specials.ini", "Oldies", "Oldies", "经典老歌"},
    };
    // Each row is checked in both folders, which makes ten titles. The section name is the same in
    // the two languages and the title alone differs.
    for (const Row &row : rows) {
        for (const auto &[folder, title] : {std::pair{"English", row.english}, std::pair{"ChineseGB", row.chinese}}) {
            // Adds folder and section to a failure message, since all rows fail on the same line
            // of code.
            SCOPED_TRACE(std::string(folder) + " " + row.section);
            TUltraRegIniFile ini;
            ini.SetPath(QStringLiteral(KAVO_SOURCE_DIR "/data/Languages/%1/Engines/%2")
                            .arg(QLatin1String(folder), QLatin1String(row.file)));
            // The default is an empty string, so a missing file, section or key fails the
            // comparison too. The expected titles are UTF-8 here, and the comparison is made on
            // decoded text, whatever the encoding of the ini file.
            EXPECT_EQ(ini.ReadStringFrom(QLatin1String(row.section), QStringLiteral("Title"), QString()),
                      QString::fromUtf8(title));
        }
    }
}

} // namespace
