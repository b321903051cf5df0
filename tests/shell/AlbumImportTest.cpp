// A portal album link handed to kavo: the page is scanned, the album view
// shown, and on "Download All" the checked keywords are queued into the
// album's sub-folder and the album kept there as a set album.
#include "MainWindowFixture.h"

#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/MusicExporter.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraRegIniFile.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "shell/CommandDispatcher.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives each test a window whose portal is a loopback server with one album of three songs at
// /promotion/7.html. A test calls answer() before it forwards a link, then waits for the queue or
// for the count of views shown.
class AlbumImport : public shell_test::MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The trailing slash is kept in the member, so tests append a folder name to it directly.
        downloads = home.folder(QStringLiteral("Downloads")) + u'/';
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(downloads);
        // The server starts before the rules are written, because its address goes into HomeUrl.
        server.start();
        const QString rules = home.folder(QStringLiteral("engines")) + QStringLiteral("/ZhangMen.ini");
        ASSERT_TRUE(testing_support::writeFile(
            rules, "[General]\r\nHomeUrl=" + server.url(QStringLiteral("/?id=1")).toUtf8()
                       + "\r\n[AlbumScanFields]\r\nFieldCount=2\r\nItemTitle0=0,Title\r\nItemTitle1=0,Keyword\r\n"
                         "[ScanItem_Title]\r\nTitle=AlbumTitle\r\nScanFirst=<h1>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                         "ScanTo=</h1>\r\nDataCalled=0\r\n"
                         "[ScanItem_Keyword]\r\nTitle=SongKeyword\r\nScanFirst=<li>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                         "ScanTo=</li>\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n"));
        // The scanner and the history each take the rules file separately. Both history paths are
        // set before LoadHistory(), so that it works on the files of this temporary home.
        window->ZhangMenExpert()->LoadSettings(rules);
        window->AlbumsHistory()->RulesFile = rules;
        window->AlbumsHistory()->SettingsFile = home.folder(QStringLiteral("engines")) + QStringLiteral("/kavo.ini");
        window->AlbumsHistory()->LoadHistory();
        LoopbackHttpServer::Reply page;
        // The colon is there to be cleaned away: this title is expected back as "Blue Album", both
        // as folder and as album title.
        page.body = QByteArray("<html><h1>Blue: Album</h1><li>one song</li><li>two song</li><li>three song</li>"
                               "</html>");
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.setReply("/promotion/7.html", page);
    }

    // Unchecks the second row and presses "Download All" once the view shows.
    void answer()
    {
        answerModal([this](QWidget *shownWidget) {
            auto *view = qobject_cast<TfmViewZhangMenAlbum *>(shownWidget);
            if (!view)
                return false;
            ++shown;
            // The folder is read before the button is clicked, while the view is still open.
            folders << view->edZhangMenTargetFolder->text();
            // Rows count from zero, so Child(1) is the second song. Of "one", "two" and "three
            // song" the first and third stay checked; an album of two songs keeps only its first.
            view->treeSongs->SetChecked(view->treeSongs->RootNode()->Child(1), false);
            view->btnOk->click();
            return true;
        });
    }

    LoopbackHttpServer server;
    QString downloads;
    QStringList folders;
    int shown = 0;
};

} // namespace

TEST_F(AlbumImport, CheckedKeywordsAreQueuedAndTheAlbumKeptAsASet)
{
    const QString link = QStringLiteral("kavo://ZMAD?") + server.url(QStringLiteral("/promotion/7.html"));
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(link);
    // Three songs less the unchecked one leave two entries.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 60000));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(folders, QStringList{QStringLiteral("Blue Album")});
    EXPECT_EQ(sortedEntries(),
              QStringList({QStringLiteral("one song@Blue Album"), QStringLiteral("three song@Blue Album")}));

    // The album is loaded back from its file in the download folder, so these checks cover what
    // was written to disk and not what the window holds in memory.
    TMdrActiveMelvaneAlbumItem sets;
    ASSERT_TRUE(
        TMyMelvaneManager::LoadSetFile(TMyMelvaneManager::SetFileIn(downloads + QStringLiteral("Blue Album")), sets));
    const TMdrMelvaneAlbumDataItem *album = sets.GetItem(0)->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("Blue Album")); // the scan cleans titles
    ASSERT_EQ(album->SongItems()->Count(), 2);
    EXPECT_EQ(album->SongItems()->GetSongItem(1)->Keyword, QStringLiteral("three song"));

    // The same album again: shown and queued, but kept in the history once.
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(link);
    // The two entries of the first run are still queued, so a count of two would be met at once.
    // The second view and the end of the scan mark this run instead.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return shown == 2 && !window->ZhangMenExpert()->Scanning(); }, 60000));
    const QString url = server.url(QStringLiteral("/promotion/7.html"));
    // Every item is compared, since IndexOfUrl() gives a single index and could not show that the
    // address is there twice.
    int found = 0;
    for (int i = 0; i < window->AlbumsHistory()->HistoryItems()->Count(); ++i)
        found += window->AlbumsHistory()->HistoryItems()->GetItem(i)->AlbumUrl == url;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(testing_support::readFile(window->AlbumsHistory()->SettingsFile).contains(url.toUtf8()));
    engine().StopSearches();
}

// The portal named by the rules in the language folder, read by the window
// at its start; the history and the set album outlive the program, also
// when an engine update adds a preset album in between.
TEST_F(AlbumImport, HistoryAndSetAlbumOutliveASecondStart)
{
    const QString url = server.url(QStringLiteral("/promotion/7.html"));
    // The rules written by SetUp() are used again, so the restarted window scans with the same
    // fields and the same server address.
    const QByteArray portalRules = testing_support::readFile(window->AlbumsHistory()->RulesFile);
    // Builds the preset part of a rules file. For a count of 2 it lists Item0=p0 and Item1=p1,
    // then adds a section for each, PresetAlbum_p0 and PresetAlbum_p1, with its address and title.
    auto presets = [](int Count) {
        QByteArray text = "[PresetAlbums]\r\nCount=" + QByteArray::number(Count) + "\r\n";
        for (int i = 0; i < Count; ++i)
            text += "Item" + QByteArray::number(i) + "=p" + QByteArray::number(i) + "\r\n";
        for (int i = 0; i < Count; ++i)
            text += "[PresetAlbum_p" + QByteArray::number(i) + "]\r\nUrl=http://127.0.0.1:9/promotion/p"
                    + QByteArray::number(i) + "\r\nTitle=Preset " + QByteArray::number(i) + "\r\n";
        return text;
    };
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("Languages/English/Engines"))));
    const QString languageRules = home.path(QStringLiteral("Languages/English/Engines/ZhangMen.ini"));
    ASSERT_TRUE(testing_support::writeFile(languageRules, portalRules + presets(2)));
    // The program's own settings file keeps the history.
    const QString settings = TUltraRegIniFile::DefaultIniFileName();
    // Without an earlier settings file the history starts from the presets alone, which the count
    // of 2 after the restart relies on.
    QFile::remove(settings);

    restartWindow();
    EXPECT_EQ(window->AlbumsHistory()->SettingsFile, settings);
    // HomeUrl ends in "/?id=1", but the root is expected without query or slash, so the slash is
    // chopped off the server's address as well.
    EXPECT_EQ(window->ZhangMenExpert()->ZhangMenRootUrl(), server.url(QString()).chopped(1));
    ASSERT_EQ(window->AlbumsHistory()->HistoryItems()->Count(), 2);
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?") + url);
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return shown == 1 && !window->ZhangMenExpert()->Scanning(); }, 60000));
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 60000));
    // The two presets hold the indexes 0 and 1, so the imported album is stored as item 2.
    EXPECT_TRUE(testing_support::readFile(settings).contains("[ZhangMenAlbumHistoryItem2]\r\nUrl=" + url.toUtf8()));
    engine().StopSearches();

    // Only the rules change here; the settings file stays as the first run left it, as it would
    // when an update brings a third preset.
    ASSERT_TRUE(testing_support::writeFile(languageRules, portalRules + presets(3)));
    restartWindow();
    // The pointer is fetched after the restart, because it belongs to the new window's history.
    TMdrMusicExportAlbumHistoryItem *history = window->AlbumsHistory()->HistoryItems();
    // Three presets and one imported album make four. The new preset takes index 2, and the
    // imported album moves from 2 to 3 with its address and title intact.
    ASSERT_EQ(history->Count(), 4);
    EXPECT_EQ(history->GetItem(2)->AlbumTitle, QStringLiteral("Preset 2"));
    EXPECT_EQ(history->GetItem(3)->AlbumUrl, url);
    EXPECT_EQ(history->GetItem(3)->AlbumTitle, QStringLiteral("Blue Album"));

    // The same album at the second start: shown again, remembered once.
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?") + url);
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return shown == 2 && !window->ZhangMenExpert()->Scanning(); }, 60000));
    EXPECT_EQ(history->Count(), 4);
    // The repeated import neither moved the album nor added it a second time.
    EXPECT_EQ(history->IndexOfUrl(url), 3);
    const QByteArray stored = testing_support::readFile(settings);
    EXPECT_TRUE(stored.contains("Count=1\r\nPresetCount=2\r\n")) << stored.constData();

    TMdrActiveMelvaneAlbumItem sets;
    ASSERT_TRUE(
        TMyMelvaneManager::LoadSetFile(TMyMelvaneManager::SetFileIn(downloads + QStringLiteral("Blue Album")), sets));
    const TMdrMelvaneAlbumDataItem *album = sets.GetItem(0)->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("Blue Album"));
    // The album has now been imported twice into the same set file, and it still holds two songs,
    // not four.
    ASSERT_EQ(album->SongItems()->Count(), 2);
    EXPECT_EQ(album->SongItems()->GetSongItem(0)->Keyword, QStringLiteral("one song"));
    EXPECT_EQ(album->SongItems()->GetSongItem(1)->Keyword, QStringLiteral("three song"));
    engine().StopSearches();
}

// A second start's link arriving while an album is on show waits: its page is
// not read until that view is closed, then it is shown and queued in turn.
TEST_F(AlbumImport, ALinkForwardedWhileAnAlbumIsShownRunsAfterIt)
{
    LoopbackHttpServer::Reply page;
    page.body = QByteArray("<html><h1>Day Album</h1><li>day one</li><li>day two</li></html>");
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.setReply("/promotion/8.html", page);
    auto requestsFor = [this](const QByteArray &path) {
        int count = 0;
        for (const LoopbackHttpServer::Request &request : server.requests())
            count += request.path == path;
        return count;
    };

    // Starts at -1 so that the check for 0 also fails when the timer below never ran.
    int secondPageReadsWhileShown = -1;
    answerModal([&](QWidget *shownWidget) {
        auto *view = qobject_cast<TfmViewZhangMenAlbum *>(shownWidget);
        if (!view)
            return false;
        ++shown;
        folders << view->edZhangMenTargetFolder->text();
        // The second link is forwarded from inside the answer to the first view, so it arrives
        // while that view is certainly open.
        window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                                + server.url(QStringLiteral("/promotion/8.html")));
        // Long enough for a wrongly started scan to reach the server.
        QTimer::singleShot(1500, view, [&, view] {
            // The count is taken before the view closes, as closing it lets the second page be
            // read. The view is the timer's context object, so the callback is dropped if the view
            // is destroyed earlier.
            secondPageReadsWhileShown = requestsFor("/promotion/8.html");
            // The answer for the second view is armed before the first is cancelled, so that it is
            // ready when the waiting link runs.
            answer();
            view->btnCancel->click();
        });
        return true;
    });
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                            + server.url(QStringLiteral("/promotion/7.html")));
    // The cancelled album queues nothing, and the second has two songs of which answer() unchecks
    // one.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 1; }, 60000));
    EXPECT_EQ(secondPageReadsWhileShown, 0);
    EXPECT_EQ(requestsFor("/promotion/8.html"), 1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(folders, QStringList({QStringLiteral("Blue Album"), QStringLiteral("Day Album")}));
    // The first album was cancelled: only the second one's checked song.
    EXPECT_EQ(sortedEntries(), QStringList{QStringLiteral("day one@Day Album")});
    // An index of -1 means the address is not in the list: a cancelled album is not remembered.
    EXPECT_EQ(window->AlbumsHistory()->HistoryItems()->IndexOfUrl(server.url(QStringLiteral("/promotion/7.html"))), -1);
    engine().StopSearches();
}

// The "Save Folder" shown is the folder the songs and the set album go to:
// made once from the title, one name inside the download folder, without a
// leading dot or blank.
TEST_F(AlbumImport, TheSaveFolderShownIsTheFolderUsed)
{
    // Three hundred characters: more than a file name takes.
    const QByteArray longTitle = "Long " + QByteArray(295, 'l');
    // Each case pairs a raw title with the one folder name expected from it. Leading dots and
    // blanks, slashes and the colon go, so ". .Dotted: Album" gives "Dotted Album", and the title
    // of 300 characters is cut to its first 255.
    const struct
    {
        const char *path;
        QByteArray title;
        QByteArray folder;
    } cases[] = {
        {"/promotion/20.html", ". .Dotted: Album", "Dotted Album"},
        {"/promotion/21.html", "../../Up Above", "Up Above"},
        {"/promotion/22.html", ".hidden", "hidden"},
        {"/promotion/23.html", longTitle, longTitle.left(255)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.left(40).toStdString());
        // "/promotion/" is 11 characters long, so "/promotion/20.html" gives "20". The number goes
        // into the keywords, and entries left from an earlier case cannot pass for those of this
        // one.
        const QByteArray key = QByteArray(c.path).mid(11, 2);
        LoopbackHttpServer::Reply page;
        page.body = "<html><h1>" + c.title + "</h1><li>song " + key + " a</li><li>song " + key
                    + " b</li><li>song " + key + " c</li></html>";
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.setReply(c.path, page);
        folders.clear();
        // The queue is not emptied between cases, so each one waits for two more entries than it
        // found: 2, 4, 6, then 8.
        const int before = engine().EntryCount();
        answer();
        window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                                + server.url(QLatin1String(c.path)));
        ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == before + 2; }, 60000));
        const QString folder = QString::fromUtf8(c.folder);
        EXPECT_EQ(folders, QStringList{folder});
        // With key "20" the entries looked for are "song 20 a@Dotted Album" and "song 20 c@Dotted
        // Album"; song b is the row that answer() unchecks.
        const QString songs = QStringLiteral("song %1 ").arg(QString::fromLatin1(key));
        EXPECT_TRUE(sortedEntries().contains(songs + QStringLiteral("a@") + folder))
            << sortedEntries().join(u'|').toStdString();
        EXPECT_TRUE(sortedEntries().contains(songs + QStringLiteral("c@") + folder));
        const QString setFile = TMyMelvaneManager::SetFileIn(downloads + folder);
        EXPECT_TRUE(QFileInfo(setFile).isFile());
        // Its side files are named after the set file, within the limit too.
        EXPECT_TRUE(QFileInfo(QFileInfo(setFile).path() + u'/' + QFileInfo(setFile).completeBaseName()
                              + QStringLiteral(".ini"))
                        .isFile());
        // Hidden folders are listed too, because a name with a leading dot would otherwise be left
        // out on Unix. The filter matches a dot anywhere in a name, and none of the expected
        // folders has one.
        EXPECT_EQ(QDir(downloads)
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
                      .filter(QStringLiteral("."))
                      .size(),
                  0);
    }
    engine().StopSearches();
}

// A set album that cannot be kept (a file stands where its folder goes):
// the songs are queued all the same, and the user is told in the notice.
TEST_F(AlbumImport, ASetAlbumThatCannotBeKeptIsToldToTheUser)
{
    // A plain file already bears the album's name, so no folder of that name can be made beside
    // it.
    ASSERT_TRUE(testing_support::writeFile(downloads + QStringLiteral("Blue Album"), "a file of the user's"));
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                            + server.url(QStringLiteral("/promotion/7.html")));
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 60000));
    // The notice is waited for separately, as the songs may be queued before it is shown.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return !balloons.isEmpty(); }, 10000));
    const Balloon &told = balloons.last();
    EXPECT_EQ(told.icon, 2) << "a warning";
    EXPECT_TRUE(told.text.contains(QStringLiteral("\"Blue Album\" is Downloading"))) << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(QStringLiteral("The album could not be kept in ") + downloads
                                   + QStringLiteral("Blue Album")))
        << told.text.toStdString();
    // The file in the way must keep its content: failing to keep the album may not cost the user
    // that file.
    EXPECT_EQ(testing_support::readFile(downloads + QStringLiteral("Blue Album")), QByteArray("a file of the user's"));
    engine().StopSearches();
}
