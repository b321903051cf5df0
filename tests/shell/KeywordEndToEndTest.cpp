// A keyword typed into kavo's main window, from end to end: the real
// Seekwell finds it on a made-up loopback site, the song comes slowly from a
// loopback mirror and plays while it comes, lands in the download folder and
// is recorded there; typed again, the stored song plays and nothing is
// searched or downloaded anew.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/UltraCommandLine.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ShellCommands.h"
#include "web/DownloadCaches.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include "OnlineShell.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

using nowplayingtest::sha256Of;
using shell_test::waitOnline;

namespace {

class KeywordEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.start());
        GlobalResource()->OnShowTrayBalloon = [this](const QString &, const QString &text, int, int) {
            balloons.push_back(text);
        };
    }

    void TearDown() override
    {
        if (GlobalResource())
            GlobalResource()->OnShowTrayBalloon = nullptr;
        // A command line handed over is parsed into the program's own: the
        // next window of this process would run it again at its start.
        GlobalCommandLine().ParseText(m_ownCommandLine);
    }

    // Types keyword into the main window's box and presses Enter.
    void type(const QString &keyword)
    {
        QComboBox *box = shell.window->cbSearch;
        box->setFocus();
        QApplication::processEvents();
        box->lineEdit()->clear();
        QTest::keyClicks(box, keyword);
        QTest::keyClick(box, Qt::Key_Return);
    }

    TMdrSimplePlaylistManager &engine() const { return shell.engine(); }

    shell_test::OnlineShell shell;
    std::vector<QString> balloons;
    const QString m_ownCommandLine = GlobalCommandLine().JoinText();
};

} // namespace

TEST_F(KeywordEndToEnd, ATypedKeywordPlaysWhileItDownloadsThenFromTheDownloadFolder)
{
    const QByteArray song = shell.song(QStringLiteral("harbour.mp3"), 60);
    ASSERT_FALSE(song.isEmpty());
    // Slow enough that the song plays long before its last byte arrives,
    // faster than it plays.
    const QByteArray path = "/mirror/harbour.mp3";
    shell.serveSong(QStringLiteral("harbour lights"),
                    {QStringLiteral("Harbour"), QStringLiteral("Lights"), QStringLiteral("Evenings"), 0, {}}, path,
                    song, 48 * 1024);

    shell.startWindow();
    shell.window->show();
    type(QStringLiteral("Harbour Lights"));
    ASSERT_EQ(engine().EntryCount(), 1);
    TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
    EXPECT_EQ(shell.window->lbPlaylistCount->text(), QStringLiteral("1"));

    // Playing, from the cache, while the download runs.
    media::TMdrPlayCore *core = engine().PlayCore();
    ASSERT_TRUE(
        waitOnline([&] { return engine().PlayingItem() == entry && core->IsPlaying() && core->GetPosition() > 1000; }));
    ASSERT_NE(entry->DownloadCacheItem, nullptr) << "the download finished before the song played";
    ASSERT_TRUE(entry->DownloadCacheItem->HasJob());
    EXPECT_LT(entry->DownloadCacheItem->DownloadItem()->DownloadedSize, song.size());
    EXPECT_NE(entry->ItemType, spitLocalFile);
    EXPECT_EQ(entry->Title, QStringLiteral("Harbour"));
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("harbour lights")), 1);
    const quint32 early = core->GetPosition();
    bool speedShown = false;
    ASSERT_TRUE(waitOnline([&] {
        speedShown |= !shell.window->lbNotifyDownloadSpeed->text().isEmpty();
        return core->GetPosition() > early + 2000;
    }));

    // Stored in the download folder with the mirror's bytes and recorded.
    ASSERT_TRUE(waitOnline([&] {
        speedShown |= !shell.window->lbNotifyDownloadSpeed->text().isEmpty();
        return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem;
    }));
    EXPECT_TRUE(speedShown) << "no download speed in the status bar";
    const QString stored = shell.music + QStringLiteral("/Lights-Harbour.MP3");
    EXPECT_EQ(entry->FileName, stored);
    EXPECT_EQ(sha256Of(stored), sha256Of(song));
    TfmDownloadCenter *centre = shell.window->DownloadCenter();
    EXPECT_GE(centre->LocalDownloads().IndexOfCompletedFile(stored), 0);
    EXPECT_GE(centre->IndexOfDownloadedKeyword(QStringLiteral("harbour lights")), 0);
    EXPECT_TRUE(waitOnline([&] { return shell.window->lbNotifyDownloadSpeed->text().isEmpty(); }, 60000))
        << "the speed stays shown after the download";

    // Typed again after a stop: the stored song plays, nothing is added,
    // searched or downloaded.
    shell.window->PlayCenter()->actStop->trigger();
    ASSERT_TRUE(waitOnline([&] { return !engine().Playing(); }, 30000));
    const int mirrorRequests = shell.mirrorRequests(path);
    balloons.clear();
    type(QStringLiteral("harbour lights"));
    ASSERT_TRUE(waitOnline(
        [&] { return engine().PlayingItem() == entry && core->IsPlaying() && core->GetPosition() > 2000; }, 60000));
    EXPECT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(entry->FileName, stored);
    EXPECT_EQ(entry->ItemType, spitLocalFile);
    EXPECT_EQ(shell.mirrorRequests(path), mirrorRequests);
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("harbour lights")), 1);
    ASSERT_FALSE(balloons.empty());
    EXPECT_TRUE(balloons.front().endsWith(QStringLiteral(" is had downloaded in playlist.")))
        << balloons.front().toStdString();
}

TEST_F(KeywordEndToEnd, TheSameKeywordTwiceWhileItsSongIsOnItsWayIsDownloadedOnce)
{
    const QByteArray song = shell.song(QStringLiteral("twice.mp3"), 20);
    ASSERT_FALSE(song.isEmpty());
    const QByteArray path = "/mirror/twice.mp3";
    shell.serveSong(QStringLiteral("twice song"),
                    {QStringLiteral("Twice"), QStringLiteral("Song"), QStringLiteral("Again"), 0, {}}, path, song,
                    256 * 1024);
    shell.startWindow();
    // As two second starts with "-SearchKey Twice Song" hand it over.
    const auto handOver = [&] {
        shell.window->Commands().Dispatcher().HandleCommandText(QStringLiteral("-SearchKey@@@@ Twice@@@@ Song"));
    };
    handOver();
    ASSERT_EQ(engine().EntryCount(), 1);
    waitOnline([] { return false; }, 4000);
    balloons.clear();
    handOver();
    EXPECT_EQ(engine().EntryCount(), 1);
    ASSERT_FALSE(balloons.empty());
    EXPECT_EQ(balloons.front(), QStringLiteral("The song: Twice Song downloading!"));

    TMdrSimplePlaylistItem *entry = engine().GetPlayItem(0);
    ASSERT_TRUE(waitOnline([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_EQ(QDir(shell.music).entryList(QDir::Files), QStringList{QFileInfo(entry->FileName).fileName()});
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("twice song")), 1);
    const TMdrLocalDownItemObject *finished = shell.window->DownloadCenter()->LocalDownloads().FinishedCatalog();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->Count(), 1) << "one record";
}
