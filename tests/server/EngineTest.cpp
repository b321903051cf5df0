/*
 * Tests the online search from the bottom up: a searcher that builds URLs and scans result pages,
 * the engine that configures it from an ini file, the manager that loads engines and gathers their
 * links, and the cache that picks links for a keyword. Pages come from a loopback server and
 * definitions from temporary folders. Later tests skip the network and hand links straight to the
 * handlers that a search would call. Links carry a verify stamp through these layers, by which the
 * results of an old search are told from those of the current one.
 */
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "server/OnlineSongCollectorCenter.h"
#include "server/OnlineSongDownloader.h"
#include "server/OnlineSongSearcher.h"
#include "server/SearchCaches.h"
#include "server/SongLinkChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One result page per test case: a record of the given fields.
QByteArray recordPage(const QByteArray &link, const QByteArray &title, const QByteArray &artist = {})
{
    // The parts stand in the order in which setUpTemplate scans them: link, artist, title. With an
    // empty artist the italic element is left out altogether, so the artist item finds nothing,
    // which is how a lone title is made.
    QByteArray page = "<html><body><div class=\"song\"><a href=\"" + link + "\">get</a>";
    if (!artist.isEmpty())
        page += "<i>" + artist + "</i>";
    return page + "<b>" + title + "</b></div></body></html>";
}

// A searcher with a template of link, title and artist; the title ends a
// record.
void setUpTemplate(TMdrOnlineSongSearcher &searcher)
{
    TUltraWebScanItem *song = searcher.ResultScanner()->Items()->AddItem();
    song->Title = QStringLiteral("SongLink");
    song->ScanFirst = QStringLiteral("<div class=\"song\">");
    song->ScanFrom = QStringLiteral("href=\"");
    song->ScanTo = QStringLiteral("\">");
    // The link item repeats for each record, and artist and title are its children, so they are
    // read within the record that the link has opened.
    song->Options = wsiLooped;
    TUltraWebScanItem *artist = song->AddItem();
    artist->Title = QStringLiteral("ArtistTitle");
    artist->ScanFirst = QStringLiteral("<i>");
    // With this marker the value starts right after the ScanFirst text, so an italic element
    // holding Someone yields Someone.
    artist->ScanFrom = QStringLiteral("@@@SKIPFIRST@@@");
    artist->ScanTo = QStringLiteral("</i>");
    TUltraWebScanItem *title = song->AddItem();
    title->Title = QStringLiteral("SongTitle");
    title->ScanFirst = QStringLiteral("<b>");
    title->ScanFrom = QStringLiteral("@@@SKIPFIRST@@@");
    title->ScanTo = QStringLiteral("</b>");
    // Names the field that closes a record. It has to be set here because a loaded definition
    // defaults to AlbumTitle (see ReadsItsDefinitionWithTheDefaultsOfEachKey), a field this
    // template doesn't have.
    searcher.LastResultFieldName = QStringLiteral("SongTitle");
    searcher.WebScanGetMethod = ugmHttp;
}

TEST(OnlineSongSearcherTest, BuildsTheSearchUrlWithTheKeywordEncodedForTheSite)
{
    // uetNone writes Chinese text as its GBK bytes, so the two characters become C7 E7 CC EC,
    // while uetUTF8 gives three bytes for each. A space and a plus in the keyword both come out as
    // a plus.
    const struct
    {
        int mime;
        TMdrSongSearchUrlEncodeType encode;
        const char *keyword;
        const char *url;
    } rows[] = {
        {0, uetNone, "qing tian", "http://s.example/find?q=qing+tian"},
        {0, uetNone, "qing+tian", "http://s.example/find?q=qing+tian"},
        {0, uetNone, "晴天", "http://s.example/find?q=%C7%E7%CC%EC"},
        {0, uetUTF8, "晴天", "http://s.example/find?q=%E6%99%B4%E5%A4%A9"},
        // Nothing a keyword holds can change the request.
        {0, uetNone, "a&b=c#d?e\"<>", "http://s.example/find?q=a%26b%3Dc%23d%3Fe%22%3C%3E"},
        {1, uetNone, "x", "http://s.example/find?q=x&t=WMA"},
        {2, uetNone, "x", "http://s.example/find?q=x&t=MP3"},
        {3, uetNone, "x", "http://s.example/find?q=x&t=RM"},
        {4, uetNone, "x", "http://s.example/find?q=x&t=SWF"},
        {5, uetNone, "x", "http://s.example/find?q=x&t=MP3"},
    };
    TMdrOnlineSongSearcher searcher;
    searcher.FormatSearchSongUrl = QStringLiteral("http://s.example/find?q=@@@word@@@");
    // Used for a MimeType other than 0; type 0 takes FormatSearchSongUrl. The two templates spell
    // the word marker in different case, and both must be filled in.
    searcher.FormatSearchSongTypeUrl = QStringLiteral("http://s.example/find?q=@@@WORD@@@&t=@@@MimeType@@@");
    // This list has an order of its own, which is not that of the MimeType numbers: type 1 takes
    // WMA (index 2), type 2 takes MP3 (index 0), type 3 takes RM (index 1) and type 4 takes SWF
    // (index 3). Type 5 gets MP3 as well.
    searcher.MimeTypeTexts = {QStringLiteral("MP3"), QStringLiteral("RM"), QStringLiteral("WMA"), QStringLiteral("SWF")};
    for (const auto &row : rows) {
        searcher.MimeType = row.mime;
        searcher.UrlEncodeType = row.encode;
        searcher.Keyword = QString::fromUtf8(row.keyword);
        EXPECT_EQ(searcher.BuildSearchUrl(), QString::fromUtf8(row.url)) << row.keyword << ' ' << row.mime;
    }
    // An empty template gives no URL and no search.
    searcher.FormatSearchSongUrl.clear();
    // The last row left MimeType at 5, which would pick the typed template; 0 selects the one just
    // cleared.
    searcher.MimeType = 0;
    int completed = 0;
    searcher.OnComplete = [&](TMdrOnlineSongSearcher *) { ++completed; };
    searcher.Search(QStringLiteral("x"));
    EXPECT_FALSE(searcher.Searching());
    EXPECT_EQ(completed, 0);
}

TEST(OnlineSongSearcherTest, SplitsALoneTitleIntoArtistSongAndAlbum)
{
    testsupport::ensureQtApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // Three parts fill artist, song and album. Two parts give only the artist, and the song keeps
    // the whole title, as in the second row. A.B,C likewise yields just the artist A, while A,B,C
    // splits fully. When the page names an artist, the title is left whole, as the last row shows.
    const struct
    {
        const char *title, *artist;
        const char *wantArtist, *wantSong, *wantAlbum;
    } rows[] = {
        {"Jay Chou - Qing Tian - Ye Hui Mei", "", "Jay Chou", "Qing Tian", "Ye Hui Mei"},
        {"Jay Chou - Qing Tian", "", "Jay Chou", "Jay Chou - Qing Tian", ""},
        {"Qing Tian", "", "", "Qing Tian", ""},
        {"A.B,C", "", "A", "A.B,C", ""},
        {"A,B,C", "", "A", "B", "C"},
        {"Jay Chou - Qing Tian - Ye Hui Mei", "Someone", "Someone", "Jay Chou - Qing Tian - Ye Hui Mei", ""},
    };
    TMdrOnlineSongSearcher searcher;
    setUpTemplate(searcher);
    QString artist, song, album;
    QDateTime stamp;
    // Copies the fields out during the callback, so the checks below need not rely on the link
    // outliving it. Each page holds one record, so nothing is overwritten within a search.
    searcher.OnGetData = [&](TMdrOnlineSongSearcher *, TMdrOnlineSongLinkDataItem *link) {
        artist = link->ArtistTitle;
        song = link->SongTitle;
        album = link->AlbumTitle;
        stamp = link->KeyVerifyId;
        EXPECT_EQ(link->ItemFromType, osiftWeb);
    };
    const QDateTime verify = QDateTime::currentDateTime();
    // Must precede Search: the searcher copies this stamp into KeyVerifyId of the links it
    // reports.
    searcher.SetVerifyId(verify);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QByteArray path = "/t" + QByteArray::number(qulonglong(i));
        LoopbackHttpServer::Reply reply;
        reply.body = recordPage("/a.mp3", rows[i].title, rows[i].artist);
        server.setReply(path, reply);
        searcher.FormatSearchSongUrl = server.url(QString::fromLatin1(path)) + QStringLiteral("?k=@@@WORD@@@");
        // Without this reset, a row whose callback never ran could pass on the values of the row
        // before it.
        artist = song = album = QStringLiteral("unset");
        searcher.Search(QStringLiteral("x"));
        // Search has read the first page by the time it returns, since no events are pumped here.
        // Only further pages need the event loop, as the next test shows.
        EXPECT_TRUE(searcher.Completed()); // one page, no navigation: done
        EXPECT_EQ(artist, QString::fromUtf8(rows[i].wantArtist)) << rows[i].title;
        EXPECT_EQ(song, QString::fromUtf8(rows[i].wantSong)) << rows[i].title;
        EXPECT_EQ(album, QString::fromUtf8(rows[i].wantAlbum)) << rows[i].title;
        EXPECT_EQ(stamp, verify);
    }
}

TEST(OnlineSongSearcherTest, FollowsTheNextPageTitleToItsUrl)
{
    testsupport::ensureQtApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // The song name serves as both link and title, so the list of titles tells which pages were
    // read. An empty block gives a page without navigation.
    const auto page = [](const QByteArray &song, const QByteArray &block) {
        LoopbackHttpServer::Reply reply;
        reply.body = recordPage("/" + song + ".mp3", song) + "<nav>" + block + "</nav>";
        return reply;
    };
    // Three titles and three addresses: "Next" is the third.
    server.setReply("/p1", page("one", "<a href=\"/p9\">1</a><a href=\"/p9\">2</a><a href=\"/p2\">Next</a>"));
    // Three titles but two addresses: no next page.
    server.setReply("/p2", page("two", "<a href=\"/p9\">1</a><a href=\"/p3\">2</a><a>Next</a>"));
    // This page must not be reached. It exists so that wrongly following /p2 would show up as a
    // third song.
    server.setReply("/p3", page("three", ""));

    TMdrOnlineSongSearcher searcher;
    setUpTemplate(searcher);
    // Compared without regard to case, since the pages say Next. Titles and addresses are matched
    // by position, so their counts must agree: on /p2 the last anchor has no address, and the
    // pairing can't be relied on.
    searcher.NextPageTitle = QStringLiteral("next");
    // The anchors hold only paths such as /p2; this root makes them full addresses on the loopback
    // server.
    searcher.SearchRootUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // Paging takes two scans: the result scanner cuts out the navigation block under the name
    // PageBlock, and the PageBlockScanner set up next reads the anchors inside that block.
    TUltraWebScanItem *block = searcher.ResultScanner()->Items()->AddItem();
    block->Title = QStringLiteral("PageBlock");
    block->ScanFirst = QStringLiteral("<nav>");
    block->ScanFrom = QStringLiteral("@@@SKIPFIRST@@@");
    block->ScanTo = QStringLiteral("</nav>");
    TUltraWebScanItem *anchor = searcher.PageBlockScanner()->Items()->AddItem();
    anchor->Title = QStringLiteral("PageUrl");
    anchor->ScanFirst = QStringLiteral("<a");
    anchor->ScanFrom = QStringLiteral("href=\"");
    anchor->ScanTo = QStringLiteral("\"");
    anchor->Options = wsiLooped;
    anchor->DataCalled = false;
    // The caption is a child of the looped anchor item, so each round can yield an address and a
    // title.
    TUltraWebScanItem *caption = anchor->AddItem();
    caption->Title = QStringLiteral("PageTitle");
    caption->ScanFirst = QStringLiteral(">");
    caption->ScanFrom = QStringLiteral("@@@SKIPFIRST@@@");
    caption->ScanTo = QStringLiteral("</a>");

    QStringList songs;
    int completed = 0;
    searcher.OnGetData = [&](TMdrOnlineSongSearcher *, TMdrOnlineSongLinkDataItem *link) { songs << link->SongTitle; };
    searcher.OnComplete = [&](TMdrOnlineSongSearcher *) { ++completed; };
    searcher.FormatSearchSongUrl = server.url(QStringLiteral("/p1")) + QStringLiteral("?k=@@@WORD@@@");
    searcher.Search(QStringLiteral("x"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searcher.Completed(); }, 30000));
    EXPECT_EQ(songs, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(completed, 1);
    // Counts the pages read, /p1 and /p2, including the one that led nowhere.
    EXPECT_EQ(searcher.PageCount(), 2);

    // A page limit of one takes no second page; a stop takes none either.
    songs.clear();
    searcher.MaxPageCount = 1;
    searcher.Search(QStringLiteral("x"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searcher.Completed(); }, 30000));
    EXPECT_EQ(songs, QStringList{QStringLiteral("one")});
    songs.clear();
    // The limit goes back up so that only Stop can be the reason for taking no second page.
    searcher.MaxPageCount = 10;
    searcher.Search(QStringLiteral("x"));
    // The first page was already read inside Search, so its song still arrives; Stop holds back
    // what would follow, and the searcher still reaches Completed.
    searcher.Stop();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return searcher.Completed(); }, 30000));
    EXPECT_EQ(songs, QStringList{QStringLiteral("one")});
}

TEST(SongLinksGetterTest, ReadsItsDefinitionWithTheDefaultsOfEachKey)
{
    TemporaryHome home;
    // The media type is read from MediaType2, in any letter case; the plain MediaType key of the
    // first row has no effect. The third row asks for hgumDirect but gets hgumInternal, because
    // its download type is sdutNewPage. An unknown word for a mode fails the whole load, and so
    // does mctVideo. In the rows that fail, the last four values are mere fillers, as the loop
    // skips them.
    const struct
    {
        const char *text;
        bool loads;
        TMdrMediaClassifiedType mediaType;
        TMdrGetSongDownloadUrlType urlType;
        TMdrHintGetUrlMode hintMode;
        TMdrHtmlGetMethod htmlMode;
    } rows[] = {
        {"[General]\r\nTitle=A\r\nMediaType=mctCustom\r\n", true, mctAudio, sdutHint, hgumDirect, hgmHttp},
        {"[General]\r\nMediaType2=MCTCUSTOM\r\nHtmlGetMode=hgmwebcopy\r\n", true, mctCustom, sdutHint, hgumDirect,
         hgmWebCopy},
        {"[General]\r\nGetDownloadUrlType=sdutNewPage\r\nHintGetUrlMode=hgumDirect\r\n", true, mctAudio, sdutNewPage,
         hgumInternal, hgmHttp},
        {"[General]\r\nHintGetUrlMode=hgumInternal\r\n", true, mctAudio, sdutHint, hgumInternal, hgmHttp},
        {"[General]\r\nHtmlGetMode=hgmTelepathy\r\n", false, mctAudio, sdutHint, hgumDirect, hgmHttp},
        {"[General]\r\nUrlEncodeType=uetUTF16\r\n", false, mctAudio, sdutHint, hgumDirect, hgmHttp},
        {"[General]\r\nMediaType2=mctVideo\r\n", false, mctAudio, sdutHint, hgumDirect, hgmHttp},
        {"[SongScanFields]\r\nWebGetMethod=ugmPigeon\r\nFieldCount=1\r\nItemTitle0=0,A\r\n[ScanItem_A]\r\nTitle=x\r\n",
         false, mctAudio, sdutHint, hgumDirect, hgmHttp},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        home.write(QStringLiteral("engine.ini"), row.text);
        // A new engine for each row, so that a value left from the row before can't pass for a
        // default.
        TMdrSongLinksGetterObject engine;
        QString error;
        EXPECT_EQ(engine.LoadDefinition(home.file(QStringLiteral("engine.ini")), &error), row.loads);
        // The error text is filled exactly when the load fails.
        EXPECT_EQ(error.isEmpty(), row.loads);
        if (!row.loads)
            continue;
        EXPECT_EQ(engine.MediaType, row.mediaType);
        EXPECT_EQ(engine.GetSongDownloadUrlType, row.urlType);
        EXPECT_EQ(engine.HintGetUrlMode, row.hintMode);
        EXPECT_EQ(engine.HtmlGetMode, row.htmlMode);
        // None of the loading rows sets SongLinkChecked, so this is its default; ManagerFixture
        // has to write 0 to turn the check off.
        EXPECT_TRUE(engine.SongLinkChecked);
        EXPECT_EQ(engine.OnlineSearcher()->LastResultFieldName, QStringLiteral("AlbumTitle"));
    }
    // A missing file reads nothing and is no fault.
    TMdrSongLinksGetterObject engine;
    EXPECT_TRUE(engine.LoadDefinition(home.file(QStringLiteral("missing.ini"))));
}

TEST(SongLinksGetterTest, MakesPageAddressesAbsolute)
{
    TemporaryHome home;
    home.write(QStringLiteral("e.ini"), "[General]\r\nSearchRootUrl=http://r.example\r\n");
    TMdrSongLinksGetterObject engine;
    ASSERT_TRUE(engine.LoadDefinition(home.file(QStringLiteral("e.ini"))));
    const struct
    {
        const char *url, *absolute;
    } rows[] = {
        {"/a/b.mp3", "http://r.example/a/b.mp3"}, {"//a.mp3", "http://r.example/a.mp3"},
        {"a.mp3", "http://r.example/a.mp3"},       {"http://x.example/a.mp3", "http://x.example/a.mp3"},
        {"HTTP://X/a", "HTTP://X/a"},              {"www.x.example/a", "www.x.example/a"},
        {"mms://m/a", "mms://m/a"},                {"rtsp://m/a", "rtsp://m/a"},
        {"https://s.example/a.mp3", "https://s.example/a.mp3"}, {"ftp://f.example/a.mp3", "ftp://f.example/a.mp3"},
        {"", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(engine.MakeAbsolute(QString::fromUtf8(row.url)), QString::fromUtf8(row.absolute)) << row.url;
    // A dot counts only after the last slash, so a.b/c has no extension, while a bare host gives
    // .com. The letter case is kept, so callers that compare extensions must allow for it.
    for (const auto &[text, ext] : std::initializer_list<std::pair<const char *, const char *>>{
             {"http://h/a/b.mp3", ".mp3"}, {"http://h/a.b/c", ""}, {"http://www.h.com", ".com"}, {"a.WMA", ".WMA"},
             {"x", ""}, {"c:a", ""}})
        EXPECT_EQ(LinkFileExt(QString::fromUtf8(text)), QString::fromUtf8(ext)) << text;
}

// Gives each test a manager that has loaded its engines from a fresh temporary home. The home is
// declared before the manager, so the manager is constructed after it and destroyed while the
// folder still exists.
struct ManagerFixture : ::testing::Test
{
    void SetUp() override
    {
        testsupport::ensureQtApp();
        CreateUltraGlobalRes();
        const QByteArray list = "[Engines]\r\nCount=4\r\nItem0=One.ini\r\nItem1=Two.ini\r\nItem2=../Outside.ini\r\n"
                                "Item3=Three.ini\r\n";
        // The engines are written for both languages, so the tests don't depend on which one is
        // active. Outside.ini is really there, one level above the engines folder, so its absence
        // from the manager comes from its path and not from a missing file.
        for (const char *language : {"English", "ChineseGB"}) {
            const QString folder = QStringLiteral("Languages/%1/Engines/").arg(QLatin1String(language));
            home.write(folder + QStringLiteral("Engines.ini"), list);
            for (const char *name : {"One", "Two", "Three"})
                home.write(folder + QLatin1String(name) + QStringLiteral(".ini"),
                           QByteArray("[General]\r\nTitle=") + name + "\r\nSongLinkChecked=0\r\n");
            home.write(QStringLiteral("Languages/%1/Outside.ini").arg(QLatin1String(language)),
                       "[General]\r\nTitle=Outside\r\n");
        }
        // The folder is given with a backslash, though the files were written with forward
        // slashes; the manager has to find them all the same.
        manager.EngineFolder = QStringLiteral("Engines\\");
        manager.LoadEngines();
    }

    TemporaryHome home;
    TMdrSongSearchManager manager;
};

TEST_F(ManagerFixture, LoadsTheEnginesOfItsFolderAndUsesTheChosenOnes)
{
    // A name that leaves the engines folder is not read.
    ASSERT_EQ(manager.GetEngineCount(), 3);
    // The refused third entry leaves no gap: Three is the fourth in the list but has index 2.
    EXPECT_EQ(manager.GetEngine(2)->EngineTitle(), QStringLiteral("Three"));
    // Names match in any case and order, and one that no engine has is ignored.
    manager.SetUsedEngines(QStringLiteral("three,ONE,nobody"));
    EXPECT_TRUE(manager.EngineUsed(0));
    EXPECT_FALSE(manager.EngineUsed(1));
    EXPECT_TRUE(manager.EngineUsed(2));
    // An empty choice means every engine, not none.
    manager.SetUsedEngines(QString());
    EXPECT_TRUE(manager.EngineUsed(0) && manager.EngineUsed(1) && manager.EngineUsed(2));
}

// The engines are found file by file: the shipped list and engines, and in
// place of one of them the copy under the program folder (an upgrade's, or
// the user's), without hiding the others.
TEST(SearchManagerEngines, AnEngineCopiedUnderTheProgramFolderReplacesOnlyItsShippedFile)
{
    testsupport::ensureQtApp();
    TemporaryHome home;
    QTemporaryDir shipped;
    // Kept so that the variable can be put back at the end. A null value means it was not set, and
    // then it is unset again rather than set to an empty string.
    const QByteArray savedData = qgetenv("KAVO_DATA_DIR");
    qputenv("KAVO_DATA_DIR", QFile::encodeName(shipped.path()));
    // The paths must be worked out anew after the variable has changed; the same pair of calls
    // follows its restoration below.
    ClearAppPaths();
    InitAppPaths();
    CreateUltraGlobalRes();
    const auto write = [](const QString &File, const QByteArray &Bytes) {
        QDir().mkpath(QFileInfo(File).absolutePath());
        QFile out(File);
        return out.open(QIODevice::WriteOnly) && out.write(Bytes) == Bytes.size();
    };
    const auto engine = [](const char *Title) {
        return QByteArray("[General]\r\nTitle=") + Title + "\r\nSongLinkChecked=0\r\n";
    };
    for (const char *language : {"English", "ChineseGB"}) {
        const QString folder = QStringLiteral("/Languages/%1/Engines/").arg(QLatin1String(language));
        ASSERT_TRUE(write(shipped.path() + folder + QStringLiteral("Engines.ini"),
                          "[Engines]\r\nCount=2\r\nItem0=One.ini\r\nItem1=Two.ini\r\n"));
        ASSERT_TRUE(write(shipped.path() + folder + QStringLiteral("One.ini"), engine("One")));
        ASSERT_TRUE(write(shipped.path() + folder + QStringLiteral("Two.ini"), engine("Two")));
        // The program folder gets this one file and no Engines.ini, so the list and One.ini can
        // only come from the shipped folder.
        ASSERT_TRUE(write(home.path() + folder + QStringLiteral("Two.ini"), engine("Two Upgraded")));
    }
    {
        // The manager lives in its own block and is gone before the paths are switched back.
        TMdrSongSearchManager manager;
        manager.EngineFolder = QStringLiteral("Engines\\");
        manager.LoadEngines();
        ASSERT_EQ(manager.GetEngineCount(), 2);
        EXPECT_EQ(manager.GetEngine(0)->EngineTitle(), QStringLiteral("One"));
        // The replacement keeps the place its file name has in the shipped list.
        EXPECT_EQ(manager.GetEngine(1)->EngineTitle(), QStringLiteral("Two Upgraded"));
    }
    savedData.isNull() ? qunsetenv("KAVO_DATA_DIR") : qputenv("KAVO_DATA_DIR", savedData);
    ClearAppPaths();
    InitAppPaths();
}

TEST_F(ManagerFixture, TakesEngineLinksInOneUrlAtATime)
{
    TMdrOnlineSongLinkDataItem link;
    for (const char *url : {"http://a.example/1.mp3", "http://a.example/2.wma", "http://a.example/3.MP3"})
        link.AddUrl(QString::fromLatin1(url), QString(), 0, 0);
    link.SongLinkChecked = false;
    TMdrSongLinksGetterObject *engine = manager.GetEngine(0);
    // Calls the engine's handler directly, as its searcher would on finding a record, so no page
    // has to be fetched.
    engine->OnGetData(nullptr, &link);
    // One link with three URLs becomes three candidates of one URL each, and the type of each
    // follows from its own extension.
    EXPECT_EQ(manager.CandidateLinks()->Count(), 3);
    ASSERT_EQ(manager.GetFoundLinkCount(), 3); // accepted unchecked
    const TMdrOnlineSongLinkDataItem *second = manager.FoundLinks()->GetItem(1);
    EXPECT_EQ(second->SongUrls()->Count(), 1);
    EXPECT_EQ(second->SongType, mafWMA);
    EXPECT_EQ(second->ConnectState, lcsSuccess);
    // Nothing was connected to here, so these are fixed values given to a link that is accepted
    // without a check.
    EXPECT_EQ(second->ConnectSpeed, 1000);
    EXPECT_EQ(second->DownloadSpeed, 65536);

    // The search type keeps only its files; SWF links never come in.
    manager.Reset();
    manager.SetMimeType(usmtMP3);
    engine->OnGetData(nullptr, &link);
    EXPECT_EQ(manager.GetFoundLinkCount(), 2);
    manager.Reset();
    manager.SetMimeType(usmtNone);
    engine->OnGetData(nullptr, &link);
    EXPECT_EQ(manager.GetFoundLinkCount(), 0);
    // The type that admits music is set again, so the refusal below is due to the SWF file and not
    // to usmtNone.
    manager.SetMimeType(usmtAllMusic);
    TMdrOnlineSongLinkDataItem flash;
    flash.AddUrl(QStringLiteral("http://a.example/movie.swf"), QString(), 0, 0);
    flash.SongLinkChecked = false;
    engine->OnGetData(nullptr, &flash);
    EXPECT_EQ(manager.GetFoundLinkCount(), 0);

    // Type 0 takes any address that isn't empty, types 1 to 4 take WMA, MP3, RM and SWF, and a
    // number beyond them matches nothing. This differs from BuildSearchUrl, which asks for MP3 on
    // type 5.
    const struct
    {
        int mime;
        const char *url;
        bool matches;
    } rows[] = {{0, "x", true}, {0, "", false}, {1, "a.WMA", true}, {1, "a.mp3", false}, {2, "a.mp3", true},
                {3, "a.rm", true}, {4, "a.swf", true}, {5, "a.mp3", false}, {9, "a.mp3", false}};
    for (const auto &row : rows)
        EXPECT_EQ(TMdrSongSearchManager::MatchesMimeType(row.mime, QString::fromLatin1(row.url)), row.matches)
            << row.mime << row.url;
    // The scheme and port belong to the result, so two ports of one machine give different host
    // parts. Without a scheme the text up to the first slash is taken.
    EXPECT_EQ(TMdrSongSearchManager::UrlHostPart(QStringLiteral("http://h.example:81/a/b")),
              QStringLiteral("http://h.example:81"));
    EXPECT_EQ(TMdrSongSearchManager::UrlHostPart(QStringLiteral("h.example/a")), QStringLiteral("h.example"));
}

TEST_F(ManagerFixture, MergesCheckedLinksOfOneFileFromOtherHosts)
{
    // Builds a link as it would look after a successful check. The test keeps ownership through
    // the unique_ptr, while the pointers compared below are the ones the manager returns.
    const auto checked = [](const char *url, qint32 size, const char *source, const char *artist = "") {
        auto link = std::make_unique<TMdrOnlineSongLinkDataItem>();
        link->AddUrl(QString::fromLatin1(url), QString(), 0, 0);
        link->SongFileSize = size;
        link->ConnectState = lcsSuccess;
        link->SearchSources = QString::fromLatin1(source);
        link->ArtistTitle = QString::fromLatin1(artist);
        return link;
    };
    auto first = checked("http://a.example/x.mp3", 4000000, "One");
    auto otherHost = checked("http://b.example/y.mp3", 4000000, "Two", "Jay");
    auto sameUrl = checked("HTTP://A.EXAMPLE/x.mp3", 4000000, "Three");
    auto sameHost = checked("http://a.example/z.mp3", 4000000, "One");
    auto otherSize = checked("http://c.example/y.mp3", 4100000, "Two");

    TMdrOnlineSongLinkDataItem *found = manager.AddCheckedLink(first.get());
    ASSERT_NE(found, nullptr);
    // Equal sizes on different hosts count as one file: the second URL joins the link already
    // found, the same pointer comes back, and the empty artist is filled from the newcomer.
    EXPECT_EQ(manager.AddCheckedLink(otherHost.get()), found);
    EXPECT_EQ(found->SongUrls()->Count(), 2);
    EXPECT_EQ(found->ArtistTitle, QStringLiteral("Jay"));
    EXPECT_EQ(found->SearchSources, QStringLiteral("One, Two"));
    // The same address again is a found link of its own.
    TMdrOnlineSongLinkDataItem *again = manager.AddCheckedLink(sameUrl.get());
    EXPECT_NE(again, found);
    EXPECT_EQ(manager.GetFoundLinkCount(), 2);
    // A host it has already adds no URL, but the link is merged.
    EXPECT_NE(manager.AddCheckedLink(sameHost.get()), nullptr);
    EXPECT_EQ(found->SongUrls()->Count(), 2);
    EXPECT_EQ(manager.GetFoundLinkCount(), 2);
    // 4100000 differs from 4000000, so this is another file and gets a link of its own.
    EXPECT_NE(manager.AddCheckedLink(otherSize.get()), found);
    EXPECT_EQ(manager.GetFoundLinkCount(), 3);
    EXPECT_EQ(manager.AddCheckedLink(nullptr), nullptr);
}

TEST(SearchCachesTest, CollectsLinksThatPassTheFullCheckFirstAndEachFileOnce)
{
    TemporaryHome home;
    testsupport::ensureQtApp();
    CreateUltraGlobalRes();
    TMdrSongSearchCaches cache;
    TMdrSongSearchManager *manager = cache.GetActiveManager();
    ASSERT_NE(manager, nullptr);
    struct Row
    {
        const char *name;
        TMdrSongType type;
        qint32 size;
        const char *title;
        TMdrLinkConnectState state;
    };
    // The size window depends on the type: 3000000 bytes are too few for an MP3 but fit a WMA, and
    // 5000000 are too many for a WMA. Of the eight rows, the failed one and one of the two good1
    // drop out, which leaves six.
    const Row rows[] = {
        {"small", mafMP3, 3000000, "qing tian", lcsSuccess}, // below the MP3 window
        {"good1", mafMP3, 4000000, "qing tian", lcsSuccess},
        {"wma5mb", mafWMA, 5000000, "qing tian", lcsSuccess}, // above the WMA window
        {"good1", mafMP3, 4000000, "qing tian", lcsSuccess}, // same type and size: one of the two
        {"failed", mafMP3, 4500000, "qing tian", lcsFailed},
        {"real", mafRM, 2000000, "qing tian", lcsSuccess}, // never passes the check
        {"other", mafMP3, 5000000, "something", lcsSuccess},
        {"good2", mafWMA, 3000000, "qing tian", lcsSuccess},
    };
    {
        // The found links are changed under the manager's lock, and the block ends so that the
        // lock is released before the cache is asked to collect.
        std::lock_guard lock(manager->Lock());
        for (const Row &row : rows) {
            auto *link = manager->FoundLinks()->NewItem();
            // Most rows share a song title, so the album field carries the row's name and
            // identifies the link in the results.
            link->AlbumTitle = QString::fromLatin1(row.name);
            link->SongTitle = QString::fromLatin1(row.title);
            link->SongType = row.type;
            link->SongFileSize = row.size;
            link->ConnectState = row.state;
            link->DownloadSpeed = 100; // no order among them
            manager->FoundLinks()->AddItem(link);
        }
    }
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < cache.CacheItem()->SongLinksGroup()->Count(); ++i)
            out << cache.CacheItem()->SongLinksGroup()->GetItem(i)->LinkItem()->AlbumTitle;
        return out;
    };
    cache.CacheItem()->Keyword = QStringLiteral("qing tian");
    ASSERT_TRUE(cache.GetValid());
    QStringList got = names();
    // The full check's links first, then the others, each pair of type and
    // size once, failed links never.
    QStringList first = got.mid(0, 2);
    // Sorted because the equal speeds leave the order within the group open; only membership of
    // the first two places is checked.
    first.sort();
    EXPECT_EQ(first, (QStringList{QStringLiteral("good1"), QStringLiteral("good2")}));
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("good1"), QStringLiteral("good2"), QStringLiteral("other"),
                                QStringLiteral("real"), QStringLiteral("small"), QStringLiteral("wma5mb")}));

    // Words that no title holds: nothing passes first, all come in last.
    cache.CacheItem()->Keyword = QStringLiteral("nobody");
    ASSERT_TRUE(cache.GetValid());
    // Six again and not twelve: each call to GetValid collects the links anew instead of adding to
    // the last result.
    EXPECT_EQ(names().size(), 6);
    cache.CacheItem()->Keyword.clear();
    EXPECT_FALSE(cache.GetValid());
}

TEST(SearchCachesTest, TheFilterChainRefusesSmallFilesAndOldSearchesAreIgnored)
{
    TemporaryHome home;
    testsupport::ensureQtApp();
    CreateUltraGlobalRes();
    TMdrSongSearchCaches cache;
    TMdrMultiSearchMan *multi = cache.MultiSearchMan();
    // The multi search may not exist before a manager has been asked for, so GetActiveManager is
    // called for its effect and the pointer is fetched again.
    if (!multi) {
        cache.GetActiveManager();
        multi = cache.MultiSearchMan();
    }
    ASSERT_NE(multi, nullptr);
    TMdrSongSearchManager *manager = multi->ActiveItem()->SearchMan();
    // Plays the part of the link checker: it puts a successful link into the list and then reports
    // it by calling OnLinkChecked itself. The returned pointer lets the test see what the filters
    // did to the link.
    const auto report = [&](qint32 size, const QDateTime &stamp) {
        auto *link = manager->FoundLinks()->NewItem();
        link->SongFileSize = size;
        link->ConnectSpeed = 50;
        link->ConnectState = lcsSuccess;
        link->KeyVerifyId = stamp;
        manager->FoundLinks()->AddItem(link);
        multi->OnLinkChecked(multi, manager, link);
        return link;
    };
    const TMdrOnlineSongLinkDataItem *small = report(1000000, manager->SearchStamp());
    // A refusal is written into the link itself: the state turns to failed and the size to 0. The
    // limit lies between the 1000000 bytes refused here and the 2000000 accepted below.
    EXPECT_EQ(small->ConnectState, lcsFailed);
    EXPECT_EQ(small->SongFileSize, 0);
    const TMdrOnlineSongLinkDataItem *big = report(2000000, manager->SearchStamp());
    EXPECT_EQ(big->ConnectState, lcsSuccess);
    EXPECT_EQ(cache.AcceptedCount(), 1);
    EXPECT_EQ(cache.CacheItem()->Progress(), 1);
    EXPECT_EQ(manager->ValidLinkCount, 1);
    // At 1000 bytes this link would fail the size filter, so its unchanged state shows that the
    // stamp, a day old, is compared before any filter runs.
    const TMdrOnlineSongLinkDataItem *old = report(1000, QDateTime::currentDateTime().addDays(-1));
    EXPECT_EQ(old->ConnectState, lcsSuccess); // not even looked at
    EXPECT_EQ(cache.AcceptedCount(), 1);
}

} // namespace
