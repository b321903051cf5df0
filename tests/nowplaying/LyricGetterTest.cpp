/*
 * Exercises lyric lookup from keyword to saved file against a local web site: a keyword becomes a
 * search address, the result page is reduced to lyric links, and a chosen link is fetched into the
 * lyric folder. Some tests go through a playlist entry of the fixture's manager, others set up a
 * bare getter and call Search on it. Both roads finish asynchronously, so a test that records
 * events creates its recorder before starting the search and then waits on an event or on
 * Searching. The last four tests use no site and check link filtering, address formatting, file
 * naming and settings with plain calls.
 */
#include "LyricTestSupport.h"

#include "media/SongLinkItems.h"
#include "foundation/MediaSettings.h"
#include "media/DownloadExchange.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lyrictest;

namespace {

// Gives each test a fresh site, temporary folder and manager. Members are destroyed in reverse
// order, so the manager goes while the folder and the site still exist.
class LyricSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts without a
        // site or a folder to write to.
        ASSERT_TRUE(site.started());
        ASSERT_TRUE(dir.isValid());
        // Lets a search pick a link by itself; otherwise a test could hang on a dialog that nobody
        // answers.
        man.LyricGetSettings()->DefaultLyricAutoSelect = true;
        man.LyricDownloadFolder = lyricFolder();
    }

    // Ends with a slash because the tests append the file name directly.
    QString lyricFolder() const { return dir.filePath(QStringLiteral("Lyrics")) + QLatin1Char('/'); }

    // The title doubles as the base name of the music file, and the lyric is named after that
    // file: "Song A" gives "Song A.mp3" and so "Song A.lrc".
    TMdrSimplePlaylistItem *addSong(const QString &title)
    {
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        entry->FileName = musicFile(dir, title + QStringLiteral(".mp3"));
        entry->Title = title;
        return entry;
    }

    // A getter of its own, set up as an entry would set it up.
    void prepare(TLyricQuickGetter &getter, const QString &music)
    {
        getter.MusicFileName = music;
        getter.LyricDownloadFolder = lyricFolder();
        getter.SetSearchUrl(site.searchTemplate());
        getter.Settings()->DefaultLyricAutoSelect = true;
    }

    LyricSite site;
    QTemporaryDir dir;
    TMdrSimplePlaylistManager man;
};

} // namespace

TEST_F(LyricSearch, AutoSelectDownloadsTheFirstLyricLinkWithoutDialog)
{
    // Created before the search so that a dialog opened at any point of it is counted.
    DialogWatch dialogs;
    EngineLyricEvents events(man);
    TMdrSimplePlaylistItem *entry = addSong(QStringLiteral("Song A"));
    ASSERT_TRUE(entry->SearchLyric(false));
    // Waits for the bad endings as well: a failed search then stops the wait at once, and the
    // comparison below shows which events came instead.
    ASSERT_TRUE(waitFor([&] { return events.has("done") || events.has("failed") || events.has("notfound"); }));

    EXPECT_EQ(events.events, (std::vector<std::string>{"start", "find", "done"}));
    const QString lyric = lyricFolder() + QStringLiteral("Song A.lrc");
    EXPECT_EQ(entry->LyricFileName, lyric);
    EXPECT_EQ(testing_support::readFile(lyric), LyricSite::FirstLyric);
    // Compares the whole folder listing, so a leftover under any other name fails the test too.
    EXPECT_EQ(fileNamesIn(lyricFolder()), QStringList{QStringLiteral("Song A.lrc")}) << "no temporary file is left";
    // The relative link was resolved against the search page's folder.
    EXPECT_EQ(entry->PlayingLyricGetter()->LyricUrl(), site.url(QStringLiteral("/site/sub/First-Singer.lrc")));
    // Must be an ASSERT: first() on an empty list is not allowed.
    ASSERT_EQ(site.fetches().size(), 1);
    EXPECT_EQ(site.fetches().first().path, QByteArray("/site/sub/First-Singer.lrc"));
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_TRUE(entry->PlayingLyricGetter()->LyricHtml().contains(QLatin1String("First-Singer.lrc")));
}

TEST_F(LyricSearch, KeywordArrivesWhole)
{
    // An entry without a keyword is searched by its title, taken as it is.
    TMdrSimplePlaylistItem *entry = addSong(QStringLiteral("x"));
    // Full of characters with a meaning in an address: a bare & would start a new argument, #
    // would cut off the rest, and + could be read as a space.
    entry->Title = QStringLiteral("周杰伦 & Friends #1?a=b+c");
    ASSERT_TRUE(entry->KeywordForSearch() == entry->Title);
    ASSERT_TRUE(entry->SearchLyric(false));
    // Waits just for the request to reach the site; how the search ends does not matter here.
    ASSERT_TRUE(waitFor([&] { return !site.searches().isEmpty(); }));
    const LoopbackHttpServer::Request search = site.searches().first();
    // The site sees the keyword in the ANSI code page, not in UTF-8.
    EXPECT_EQ(search.arguments.value("word"), platform::toAnsi(entry->Title));
    EXPECT_EQ(search.arguments.value("type"), QByteArray("lrc"));
    // An unescaped & in the title would show up here as a third argument.
    EXPECT_EQ(search.arguments.keys(), (QList<QByteArray>{"type", "word"}));
}

TEST_F(LyricSearch, ExistingLyricMakesNoRequest)
{
    EngineLyricEvents events(man);
    TMdrSimplePlaylistItem *entry = addSong(QStringLiteral("Song B"));
    const QString lyric = lyricFolder() + QStringLiteral("Song B.lrc");
    // writeFile is given a path inside a folder that no search has made yet.
    QDir().mkpath(lyricFolder());
    ASSERT_TRUE(testing_support::writeFile(lyric, "[00:01]kept"));

    ASSERT_TRUE(entry->SearchLyric(false));
    // Checked without running events in between: an existing lyric is assigned during the call,
    // while the "exist" event is waited for afterwards.
    EXPECT_EQ(entry->LyricFileName, lyric);
    ASSERT_TRUE(waitFor([&] { return events.has("exist"); }));
    EXPECT_EQ(events.events, (std::vector<std::string>{"display", "exist"}));
    // Keeps the event loop going for a while, so that a request sent late would still be counted.
    nowplayingtest::runEvents(300);
    EXPECT_EQ(site.server().requestCount(), 0);
    EXPECT_EQ(testing_support::readFile(lyric), QByteArray("[00:01]kept"));

    // An empty lyric file is no lyric: the site is asked.
    ASSERT_TRUE(testing_support::writeFile(lyric, QByteArray()));
    ASSERT_TRUE(entry->SearchLyric(false));
    // The recorder still holds the events of the first search, but "done" was not among them, so
    // it can come just from this one.
    ASSERT_TRUE(waitFor([&] { return events.has("done"); }));
    EXPECT_EQ(testing_support::readFile(lyric), LyricSite::FirstLyric);
}

// A download must not touch the target until it has succeeded. Each kind of failure runs twice,
// with and without an older lyric in the target's place.
TEST_F(LyricSearch, FailedDownloadLeavesNoFileAndAnOlderOneWhole)
{
    // A successful reply with an empty body counts as a failure, just like the 404 below.
    site.server().setReply("/bad/empty.lrc", LyricSite::reply(200, QByteArray()));
    site.server().setReply("/bad/missing.lrc", LyricSite::reply(404, "not here"));
    const struct
    {
        const char *link;
        bool olderFile;
    } cases[] = {
        {"/bad/empty.lrc", false},
        {"/bad/empty.lrc", true},
        {"/bad/missing.lrc", false},
        {"/bad/missing.lrc", true},
    };
    const QString music = musicFile(dir, QStringLiteral("Song C.mp3"));
    const QString lyric = lyricFolder() + QStringLiteral("Song C.lrc");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.olderFile ? " over an older lyric" : ""));
        // Starts each case without the folder, so that files of the case before cannot hide or
        // fake a result.
        QDir(lyricFolder()).removeRecursively();
        if (c.olderFile) {
            QDir().mkpath(lyricFolder());
            ASSERT_TRUE(testing_support::writeFile(lyric, "[00:01]older"));
        }
        // Replaces the page for the keyword "bad" with one whose single link is the failing one,
        // leaving the getter nothing else to choose.
        site.setPage("bad", LyricSite::linksPage({QString::fromLatin1(c.link)}));
        TLyricQuickGetter getter;
        prepare(getter, music);
        GetterEvents events(getter);
        ASSERT_TRUE(getter.Search(QStringLiteral("bad")));
        // Two events are due, "find" for the link and "failed" for its download; stopping at the
        // first would miss the outcome.
        ASSERT_TRUE(waitFor([&] { return events.events.size() >= 2; }));
        EXPECT_EQ(events.events, (std::vector<std::string>{"find", "failed"}));
        if (c.olderFile) {
            EXPECT_EQ(testing_support::readFile(lyric), QByteArray("[00:01]older"));
            // The older lyric must be the sole file: a partial download left beside it would
            // appear in the list.
            EXPECT_EQ(fileNamesIn(lyricFolder()), QStringList{QStringLiteral("Song C.lrc")});
        } else {
            EXPECT_TRUE(fileNamesIn(lyricFolder()).isEmpty());
        }
    }
}

TEST_F(LyricSearch, PagesWithoutLyricLinks)
{
    // Three links turned down for different reasons: another file type, an address that ends in a
    // query instead of .lrc, and a script instead of an address.
    site.setPage("nolyric", LyricSite::linksPage({QStringLiteral("song.mp3"), QStringLiteral("x.lrc?id=1"),
                                                  QStringLiteral("javascript:open('a.lrc')")}));
    site.setPage("nolinks", "<html><body>nothing here</body></html>");
    const QString music = musicFile(dir, QStringLiteral("Song D.mp3"));
    const struct
    {
        const char *keyword;
        std::vector<std::string> events;
    } cases[] = {
        {"nolyric", {"notfound"}},
        {"nolinks", {}}, // a page without links ends the search quietly
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyword);
        TLyricQuickGetter getter;
        prepare(getter, music);
        GetterEvents events(getter);
        ASSERT_TRUE(getter.Search(QString::fromLatin1(c.keyword)));
        // Waits on Searching and not on an event, because the page without links raises none.
        ASSERT_TRUE(waitFor([&] { return !getter.Searching(); }));
        // Leaves time for an event that comes after the search has ended; without it the empty
        // list could pass too early.
        nowplayingtest::runEvents(200);
        EXPECT_EQ(events.events, c.events);
        EXPECT_TRUE(site.fetches().isEmpty());
    }

    // An unreachable search page ends quietly too.
    TLyricQuickGetter getter;
    prepare(getter, music);
    // The template is well formed, so Search still starts and returns true; the failure comes
    // later, from the request.
    getter.SetSearchUrl(site.url(QStringLiteral("/nowhere?word=%s")));
    GetterEvents events(getter);
    ASSERT_TRUE(getter.Search(QStringLiteral("gone")));
    ASSERT_TRUE(waitFor([&] { return !getter.Searching(); }));
    nowplayingtest::runEvents(200);
    EXPECT_TRUE(events.events.empty());
}

TEST_F(LyricSearch, SearchingCanBeSwitchedOff)
{
    man.LyricGetSettings()->LyricAutoSearch = false;
    EngineLyricEvents events(man);
    TMdrSimplePlaylistItem *entry = addSong(QStringLiteral("Song E"));
    // True does not mean that a request went out: with searching switched off the call still
    // succeeds and "start" is still raised, but the getter stays idle.
    ASSERT_TRUE(entry->SearchLyric(false));
    EXPECT_FALSE(entry->PlayingLyricGetter()->Searching());
    nowplayingtest::runEvents(300);
    EXPECT_EQ(site.server().requestCount(), 0);
    EXPECT_EQ(events.events, std::vector<std::string>{"start"});

    TLyricQuickGetter getter;
    // An empty keyword is refused at once, in line with FormatSearchUrl, which gives no address
    // for one.
    EXPECT_FALSE(getter.Search(QString())) << "an empty keyword";
}

TEST_F(LyricSearch, DownloadLyricAfterTheSongsDownload)
{
    // The download getter reports through the engine's done event only.
    EngineLyricEvents events(man);
    TMdrSimplePlaylistItem *entry = addSong(QStringLiteral("Song F"));
    ASSERT_TRUE(entry->DownloadLyric());
    ASSERT_TRUE(waitFor([&] { return events.has("done"); }));
    // Unlike SearchLyric, this road shows neither "start" nor "find", so code that waits for those
    // would wait in vain here.
    EXPECT_EQ(events.events, std::vector<std::string>{"done"});
    EXPECT_EQ(entry->LyricFileName, lyricFolder() + QStringLiteral("Song F.lrc"));
    EXPECT_EQ(testing_support::readFile(entry->LyricFileName), LyricSite::FirstLyric);
}

TEST_F(LyricSearch, OnlineEntryAsksForItsFileName)
{
    // Not downloaded yet: the lyric goes with the name the file will have.
    TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
    // An online entry's FileName is a web address, so the lyric cannot be named after it; the
    // manager's callback has to supply the later file name.
    entry->ItemType = spitOnlineFile;
    entry->Title = QStringLiteral("Online Song");
    entry->SetKeyword(QStringLiteral("online song"));
    entry->SubTargetFolder = QStringLiteral("Sub");
    TMdrSongSearchSongLinksGroupItem results;
    nowplayingtest::addResults(results, {QStringLiteral("One"), QStringLiteral("Two")}, QStringLiteral("Online Key"),
                               site.url(QStringLiteral("/song")));
    // Ties the search results to the entry. They bring a keyword of their own, "Online Key", which
    // differs from the entry's "online song".
    ASSERT_TRUE(man.AddSongLinksToEngines(entry, &results));
    entry->SongLinkIndex = 1;
    entry->FileName = site.url(QStringLiteral("/song1.mp3"));

    TMdrDownloadedSongData asked;
    const QString future = dir.filePath(QStringLiteral("Downloads/Online Song.mp3"));
    // Copies the fields one by one, so the checks below do not depend on the song object after the
    // callback has returned.
    man.OnGetRealTargetFileName = [&](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *song) {
        asked.Title = song->Title;
        asked.Urls = song->Urls;
        asked.Keyword = song->Keyword;
        asked.SubTargetFolder = song->SubTargetFolder;
        return future;
    };
    EngineLyricEvents events(man);
    ASSERT_TRUE(entry->SearchLyric(false));
    // No events have run since SearchLyric, so these checks also show that the callback is asked
    // during the call.
    EXPECT_EQ(asked.Title, QStringLiteral("Online Song"));
    EXPECT_EQ(asked.Keyword, QStringLiteral("Online Key"));
    // Just the address of the chosen link is passed on, not both results.
    EXPECT_EQ(asked.Urls, QStringList{site.url(QStringLiteral("/song1.mp3"))});
    EXPECT_EQ(asked.SubTargetFolder, QStringLiteral("Sub"));
    ASSERT_TRUE(waitFor([&] { return events.has("done"); }));
    // Takes its base name from the promised path, though no music file exists there, and its
    // folder from the manager's lyric folder.
    EXPECT_EQ(entry->LyricFileName, lyricFolder() + QStringLiteral("Online Song.lrc"));

    // Without an answer there is nothing to name the lyric after.
    man.OnGetRealTargetFileName = nullptr;
    EXPECT_FALSE(entry->SearchLyric(false));
}

TEST(LyricLinks, KeepsLyricFilesAsAbsoluteAddresses)
{
    // The query holds a slash on purpose: the base folder must come from the path, /site/, and not
    // from the last slash of the whole address. So "sub/First-Singer.lrc" becomes
    // /site/sub/First-Singer.lrc.
    const QString page = QStringLiteral("http://lyrics.example/site/search?word=a/b&x=1");
    const struct
    {
        const char *link;
        const char *url; // nullptr: not a lyric link
        // The file name without its extension is split at the first dash: "a-b-c" gives "a" and
        // "b-c". Without a dash both parts stay empty. A backslash also ends the folder part, so
        // "dir\in-back" gives "in" and "back".
        const char *title;
        const char *artist;
    } cases[] = {
        {"http://h.example/a/Artist-Song.lrc", "http://h.example/a/Artist-Song.lrc", "Artist", "Song"},
        {"https://h.example/UPPER.LRC", "https://h.example/UPPER.LRC", "", ""},
        {"ftp://h.example/a-b-c.lrc", "ftp://h.example/a-b-c.lrc", "a", "b-c"},
        {"sub/First-Singer.lrc", "http://lyrics.example/site/sub/First-Singer.lrc", "First", "Singer"},
        {"/abs/x.lrc", "http://lyrics.example/abs/x.lrc", "", ""},
        {"../up.lrc", "http://lyrics.example/up.lrc", "", ""},
        {"//other.example/o.lrc", "http://other.example/o.lrc", "", ""},
        {"http://h.example/dir\\in-back.lrc", "http://h.example/dir\\in-back.lrc", "in", "back"},
        {"http://h.example/a.lrc?id=1", nullptr, nullptr, nullptr},
        {"http://h.example/a.lrc.html", nullptr, nullptr, nullptr},
        {"javascript:open('a.lrc')", nullptr, nullptr, nullptr},
        {"file:///etc/a.lrc", nullptr, nullptr, nullptr},
        {"mailto:someone@example.invalid/a.lrc", nullptr, nullptr, nullptr},
        {"mms://h.example/a.lrc", nullptr, nullptr, nullptr},
        {"lrc", nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        TLyricUrlItem links;
        const TLyricUrlItem *item = links.AddLink(QString::fromLatin1(c.link), page);
        if (!c.url) {
            EXPECT_EQ(item, nullptr);
            // A refused link must leave no entry behind, besides returning null.
            EXPECT_EQ(links.Count(), 0);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Url, QString::fromLatin1(c.url));
        EXPECT_EQ(item->Title, QString::fromLatin1(c.title));
        EXPECT_EQ(item->Artist, QString::fromLatin1(c.artist));
    }
}

// The template works like a print format: %s takes the keyword once and %% gives a single percent
// sign. The keyword is escaped byte by byte in the ANSI code page, so its two Chinese characters
// give two bytes each. A template that does not fit, or an empty template or keyword, gives an
// empty address.
TEST(LyricLinks, SearchAddressTakesTheKeywordEncoded)
{
    const struct
    {
        const char *tmpl;
        const char *keyword;
        const char *url;
    } cases[] = {
        {"http://s.example/q?w=%s&t=1", "a&b#c?d=e", "http://s.example/q?w=a%26b%23c%3Fd%3De&t=1"},
        {"http://s.example/q?w=%s", "周 杰", "http://s.example/q?w=%D6%DC%20%BD%DC"},
        {"http://s.example/%%/q?w=%s", "x", "http://s.example/%/q?w=x"},
        {"http://s.example/all lyrics?w=%s", "x", "http://s.example/all%20lyrics?w=x"},
        {"http://s.example/fixed", "x", "http://s.example/fixed"},
        {"http://s.example/q?w=%s%20lrc", "x", ""}, // a format that takes no text
        {"http://s.example/q?w=%s&v=%s", "x", ""},
        {"", "x", ""},
        {"http://s.example/q?w=%s", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(TLyricQuickGetter::FormatSearchUrl(QString::fromUtf8(c.tmpl), QString::fromUtf8(c.keyword)),
                  QString::fromLatin1(c.url));
    }
}

TEST(LyricFile, NamedAfterTheMusicFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLyricQuickGetter getter;
    EXPECT_TRUE(getter.LyricFileName().isEmpty()) << "no music file";

    // A stored path with backslashes, an empty lyric folder: "Lyrics" beside
    // the music file, made when missing.
    getter.MusicFileName = QDir::toNativeSeparators(dir.path()) + QStringLiteral("\\mp3\\A - B.mp3");
    // toNativeSeparators leaves slashes alone where they are native, so the rest are turned by
    // hand to get a pure backslash path on each platform.
    getter.MusicFileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Asking for the name has a side effect: it creates the missing folder, here together with its
    // parent "mp3".
    EXPECT_EQ(getter.LyricFileName(), dir.filePath(QStringLiteral("mp3/Lyrics/A - B.lrc")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("mp3/Lyrics"))).isDir());

    // Kept until cleared; a lyric folder of its own.
    getter.MusicFileName = dir.filePath(QStringLiteral("b.song.wma"));
    // The name is worked out once and then kept, so a new MusicFileName alone changes nothing.
    EXPECT_EQ(getter.LyricFileName(), dir.filePath(QStringLiteral("mp3/Lyrics/A - B.lrc")));
    // An empty name drops the kept one, and the next call works it out again from the current
    // fields.
    getter.SetLyricFileName(QString());
    getter.LyricDownloadFolder = dir.filePath(QStringLiteral("All Lyrics"));
    // The folder was given without a closing slash, which is added. Just the last extension is
    // replaced: "b.song.wma" gives "b.song.lrc".
    EXPECT_EQ(getter.LyricFileName(), dir.filePath(QStringLiteral("All Lyrics/b.song.lrc")));

    // Resets the kept lyric name as well as the music file; otherwise the old name would still be
    // returned.
    getter.Clear();
    EXPECT_TRUE(getter.MusicFileName.isEmpty());
    EXPECT_TRUE(getter.LyricFileName().isEmpty());
}

TEST(LyricSettings, TakenFromTheLyricsSectionAndTheDownloadFolder)
{
    TMdrSimplePlaylistManager man;
    // A bare manager does not select by itself and has no lyric folder; the defaults checked
    // further down arrive with LoadLyricSettings.
    EXPECT_FALSE(man.LyricGetSettings()->DefaultLyricAutoSelect);
    EXPECT_TRUE(man.LyricDownloadFolder.isEmpty());

    TMdrMediaSettings settings;
    man.LoadLyricSettings(settings);
    EXPECT_TRUE(man.LyricGetSettings()->DefaultLyricAutoSelect);
    EXPECT_TRUE(man.LyricGetSettings()->LyricAutoSearch);
    EXPECT_EQ(man.LyricDownloadFolder, TMdrMediaSetDownload::DefaultDownloadTargetFolder() + QStringLiteral("Lyrics/"));

    settings.LyricSetting->DefaultLyricAutoSelect = false;
    settings.LyricSetting->LyricAutoSearch = false;
    // Given with backslashes and no closing slash; the lyric folder still comes out with forward
    // slashes and one slash before "Lyrics".
    settings.DownloadSetting->SetDownloadTargetFolder(QStringLiteral("\\music\\downloads"));
    // A second load has to replace what the first one set, the folder included.
    man.LoadLyricSettings(settings);
    EXPECT_FALSE(man.LyricGetSettings()->DefaultLyricAutoSelect);
    EXPECT_FALSE(man.LyricGetSettings()->LyricAutoSearch);
    EXPECT_EQ(man.LyricDownloadFolder, QStringLiteral("/music/downloads/Lyrics/"));
}
