// The main window on the road of a keyword handed over: texts other starts
// hand over before the list is loaded, the target-folder page in the way of
// a search, a keyword whose song is already on its way, and the lyric
// window's setting across a start.

#include "MainWindowFixture.h"
#include "ScopedHandler.h"

#include "foundation/MediaSettings.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraRegIniFile.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/LocalMessaging.h"
#include "shell/CommandForwarding.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

using nowplayingtest::runEvents;
using nowplayingtest::waitFor;

class MainRoad : public shell_test::MainWindowFixture
{
protected:
    // Sends a frame to the main window as another start does, from a thread
    // of its own while this one serves the window.
    bool handOver(quint32 code, const QString &text)
    {
        bool delivered = false;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            delivered = platform::sendLocalMessage(CommandForwarding::EndpointName(),
                                                   {code, CommandForwarding::EncodeText(text)}, 30000)
                            .delivered;
            done = true;
        });
        waitFor([&] { return done.load(); }, 40000);
        sender.join();
        return delivered;
    }

    // Every prompt the play centre gives the status bar.
    void recordPrompts()
    {
        TfmPlayCenter *center = window->PlayCenter();
        center->OnPromptText = [this, shown = center->OnPromptText](TfmPlayCenter *sender) {
            prompts << sender->PromptText;
            if (shown)
                shown(sender);
        };
    }

    QStringList prompts;
};

} // namespace

TEST_F(MainRoad, TextsHandedOverBeforeTheListIsLoadedWaitForIt)
{
    ASSERT_TRUE(handOver(CommandForwarding::ForwardCommandLineCode, QStringLiteral("-SearchKey@@@@ early@@@@ bird")));
    ASSERT_TRUE(handOver(CommandForwarding::ForwardArgumentCode, QStringLiteral("kavo://ZMSD/?late owl/")));
    runEvents(300);
    EXPECT_EQ(engine().EntryCount(), 0) << "nothing lands in a list that is not loaded yet";
    EXPECT_FALSE(window->Commands().CommandLineRun());

    window->RunStartup();
    ASSERT_TRUE(waitFor([&] { return engine().EntryCount() == 2; }, 30000));
    // In the order handed over; a search that finds nothing may move its
    // entry to the end meanwhile, so the order they were made in tells.
    const TMdrSimplePlaylistItem *early = engine().GetPlayItem(0);
    const TMdrSimplePlaylistItem *late = engine().GetPlayItem(1);
    if (early->Keyword() != QStringLiteral("early bird"))
        std::swap(early, late);
    EXPECT_EQ(early->Keyword(), QStringLiteral("early bird"));
    EXPECT_EQ(late->Keyword(), QStringLiteral("late owl"));
    EXPECT_LT(early->Uid(), late->Uid());
    engine().StopSearches();
}

// At start kavo searches and downloads what its list holds, unless "Download
// song after program startup" is off: then nothing is until "Begin
// Download".
TEST_F(MainRoad, TheStartSearchesTheListUnlessDownloadAfterStartupIsOff)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // A list kept from the last run with an entry still to be found.
        engine().ClearItems(true);
        engine().AddKeyword(QStringLiteral("quiet song"));
        ASSERT_TRUE(engine().SavePlaylist());
        restartWindow();
        MediaSettings->DownloadSetting->DownloadCacheAfterStartup = on;
        int searches = 0;
        testsupport::ScopedHandler counting(engine().OnSongSearchStart,
                                            [&](TMdrSimplePlaylistManager *) { ++searches; });
        window->RunStartup();
        ASSERT_EQ(engine().EntryCount(), 1);
        runEvents(1000);
        EXPECT_EQ(searches > 0, on);
        if (!on) {
            EXPECT_EQ(engine().DownloadMode, pdmNone);
            window->PlayCenter()->actStartAllDownload->trigger();
            EXPECT_TRUE(waitFor([&] { return searches > 0; }, 10000)) << "Begin Download searches it";
        }
        counting.restore();
        engine().StopSearches();
    }
    MediaSettings->DownloadSetting->DownloadCacheAfterStartup = true;
    engine().ClearItems(true);
}

// Songs handed over together by another program (the chart browser's
// checked songs, which started kavo with the first of them) are one batch:
// the target-folder page comes once, for the first, and all go to the
// folder chosen; a song handed over later asks again.
TEST_F(MainRoad, SongsHandedOverTogetherAskForTheTargetFolderOnce)
{
    GlobalCommandLine().ParseText(QStringLiteral("-SearchKey@@@@ first song"));
    restartWindow();
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = true;
    int pages = 0;
    const QString chosen = home.folder(QStringLiteral("Chosen")) + u'/';
    testsupport::ScopedHandler pageOpened(window->PlayCenter()->OnSelectTargetFolder, [&](QString &folder) {
        ++pages;
        folder = chosen;
        return 0;
    });
    for (const char *keyword : {"second song", "third song", "fourth song"})
        ASSERT_TRUE(handOver(CommandForwarding::ForwardCommandLineCode,
                             QStringLiteral("-SearchKey@@@@ ") + QLatin1String(keyword)));
    window->RunStartup();
    ASSERT_TRUE(waitFor([&] { return engine().EntryCount() == 4; }, 30000));
    EXPECT_EQ(pages, 1);
    // A search that finds nothing moves its entry to the end: the order is
    // not the point here, each song being in the list once is.
    QStringList keywords;
    for (int i = 0; i < 4; ++i)
        keywords << engine().GetPlayItem(i)->Keyword();
    keywords.sort();
    EXPECT_EQ(keywords, QStringList({"first song", "fourth song", "second song", "third song"}));
    EXPECT_EQ(QDir::cleanPath(MediaSettings->DownloadSetting->GetDownloadTargetFolder()), QDir::cleanPath(chosen));

    ASSERT_TRUE(handOver(CommandForwarding::ForwardCommandLineCode, QStringLiteral("-SearchKey@@@@ later song")));
    ASSERT_TRUE(waitFor([&] { return engine().EntryCount() == 5; }, 30000));
    EXPECT_EQ(pages, 2);
    pageOpened.restore();
    engine().StopSearches();
}

TEST_F(MainRoad, AKeywordBehindTheTargetFolderPageStartsItsSearch)
{
    recordPrompts();
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = true;
    const QString chosen = home.folder(QStringLiteral("Chosen"));
    int searches = 0;
    testsupport::ScopedHandler counting(engine().OnSongSearchStart, [&](TMdrSimplePlaylistManager *) { ++searches; });
    // Downloads run over an empty list: all done is on its way when the
    // keyword comes, and the page the keyword opens lets it through.
    engine().DownloadMode = pdmSearchDownloadAll;
    engine().RequestSearchAndDownload();
    testsupport::ScopedHandler pageOpened(window->PlayCenter()->OnSelectTargetFolder, [&](QString &folder) {
        runEvents(500);
        folder = chosen;
        return 0;
    });
    window->Commands().Dispatcher().HandleCommandText(QStringLiteral("-SearchKey@@@@ hill@@@@ song"));
    pageOpened.restore();
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_TRUE(waitFor([&] { return searches > 0; }, 10000)) << "the keyword is searched at once";
    EXPECT_NE(engine().DownloadMode, pdmNone);
    EXPECT_FALSE(prompts.contains(QStringLiteral("All songs download stopped."))) << prompts.join(u'|').toStdString();
    engine().StopSearches();
}

TEST_F(MainRoad, AKeywordWhoseSongIsOnItsWayAddsNothing)
{
    MediaSettings->SearchSetting->ExistSongsChecked = true;
    // Waiting for its search, or searched: on its way.
    TMdrSimplePlaylistItem *entry = engine().AddKeyword(QStringLiteral("hill song"));
    EXPECT_EQ(window->AddSearchKeyword(QStringLiteral("Hill Song"), QString(), pirmKeySongArtist, false, katPlay, true),
              -1);
    EXPECT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(balloonTexts(), QStringList{QStringLiteral("The song: Hill Song downloading!")});

    engine().RemoveFromSearchQueue(entry);
    entry->CacheDoing = true;
    EXPECT_EQ(
        window->AddSearchKeyword(QStringLiteral("hill song"), QString(), pirmKeySongArtist, true, katSearch, true), -1);
    EXPECT_EQ(engine().EntryCount(), 1);

    // Done: the entry with its song stands for the keyword, as before.
    entry->CacheDoing = false;
    entry->ItemType = spitLocalFile;
    balloons.clear();
    EXPECT_EQ(
        window->AddSearchKeyword(QStringLiteral("hill song"), QString(), pirmKeySongArtist, false, katSearch, false),
        -1);
    EXPECT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(balloonTexts(), QStringList{QStringLiteral("hill song is had downloaded in playlist.")});
}

TEST_F(MainRoad, AStartKeepsTheLyricWindowSetting)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        MediaSettings->LyricSetting->LyricShowVisible = shown;
        window->RunStartup();
        runEvents(100);
        window->SaveAll();
        TUltraRegIniFile ini;
        ini.SetPath(MediaSettings->OptionsFileName());
        EXPECT_EQ(ini.ReadBoolFrom(QStringLiteral("Lyrics"), QStringLiteral("LyricShowVisible"), !shown), shown);
        engine().StopSearches();
    }
}
