// An online entry from end to end, in kavo's main window offscreen: the real
// Seekwell searches a made-up loopback site for the keyword, the song plays
// from its cache while it comes from a loopback mirror, the download centre
// stores it in the download folder, a balloon says so, and after a restart
// the entry is a local file.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/WebGetterRunner.h"

#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "SeekwellSites.h"
#include "ShellTestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace nowplayingtest;
using shell_test::ShellHome;

namespace {

// The server starts slowly under the sanitizers on a loaded machine.
constexpr int OnlineWaitMs = 240000;

bool waitOnline(const std::function<bool()> &done, int ms = OnlineWaitMs)
{
    return testsupport::processEventsUntil(done, ms);
}

// The site's engine definitions and server parameters, copied from the
// site's program folder into the one kavo runs in.
bool copySiteSetup(const QString &from, const QString &to)
{
    QDirIterator files(from + QStringLiteral("/Languages"), QDir::Files, QDirIterator::Subdirectories);
    QStringList relative{QStringLiteral("EngineParams.ini")};
    while (files.hasNext())
        relative << QDir(from).relativeFilePath(files.next());
    for (const QString &name : relative) {
        const QString target = QDir(to).filePath(name);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(QDir(from).filePath(name), target))
            return false;
    }
    return true;
}

class OnlinePlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(sites.start());
        // Made second, the shell's home is the program folder Seekwell gets.
        home = std::make_unique<ShellHome>();
        ASSERT_TRUE(copySiteSetup(sites.home.path(), AppPath));
        music = home->folder(QStringLiteral("Music"));
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);
        MediaSettings->LyricSetting->LyricAutoSearch = false;
        MediaSettings->PlaySetting->PlayAfterStartup = false;
        MediaSettings->DirectPlaySetting->CacheDoneMoveToDownloaded = true;
    }

    void TearDown() override
    {
        window.reset();
        // Stopped while the runtime folder it was started in is current.
        TWebGetterRunner runner;
        runner.StopTimeoutMs = 30000;
        runner.StopServer();
        home.reset();
    }

    void startWindow()
    {
        window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
        window->RunStartup();
    }

    TMdrSimplePlaylistManager &engine() const { return *window->PlayCenter()->Playlist(); }

    SeekwellSites sites;
    std::unique_ptr<ShellHome> home;
    std::unique_ptr<TfmZa3DerIrav> window;
    QString music;
};

} // namespace

TEST_F(OnlinePlay, AKeywordIsSearchedPlayedFromItsCacheAndStoredByTheDownloadCentre)
{
    // The mirror serves a real song as long as the site announces (the rest
    // is silence the decoder skips).
    QFile made(makeSong(home->folder(QStringLiteral("made")), QStringLiteral("road.mp3"), 40));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    QByteArray song = made.readAll();
    const qint64 announced = 4194304;
    ASSERT_LT(song.size(), announced);
    song.append(QByteArray(announced - song.size(), '\0'));
    sites.addSong(QStringLiteral("road song"),
                  {QStringLiteral("Road"), QStringLiteral("Song"), QStringLiteral("Journeys"), announced});
    LoopbackHttpServer::Reply mirror = LoopbackHttpServer::file(song, 1024 * 1024);
    mirror.headers = {{"Content-Type", "audio/mpeg"}};
    sites.site.setReply(QUrl(sites.fileUrl(1)).path().toUtf8(), mirror);

    std::vector<QString> balloons;
    GlobalResource()->OnShowTrayBalloon = [&](const QString &, const QString &text, int, int) {
        balloons.push_back(text);
    };

    startWindow();
    // Nothing in the settings lets an online entry play before it is stored.
    engine().OnlinePlayAllowed = true;
    engine().CacheSongPlayAllowed = true;
    TMdrSimplePlaylistItem *entry = engine().AddKeyword(QStringLiteral("Road Song"));
    window->PlayCenter()->PlayIndex(0);

    media::TMdrPlayCore *core = engine().PlayCore();
    ASSERT_TRUE(waitOnline([&] { return core->HasStream() && core->IsPlaying() && core->GetPosition() > 500; }));
    EXPECT_EQ(sites.searchesFor(QStringLiteral("road song")), 1);
    EXPECT_EQ(entry->SongLinkCount(), 1);
    EXPECT_EQ(entry->Title, QStringLiteral("Road"));
    EXPECT_EQ(engine().PlayingItem(), entry);

    ASSERT_TRUE(waitOnline([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_TRUE(entry->FileName.startsWith(music)) << entry->FileName.toStdString();
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_GE(window->DownloadCenter()->LocalDownloads().IndexOfCompletedFile(entry->FileName), 0);
    EXPECT_TRUE(filesIn(GetCachesFolder()).isEmpty());
    ASSERT_TRUE(waitOnline([&] { return !balloons.empty(); }, 20000));
    EXPECT_EQ(balloons.front(), QStringLiteral("Song: Road\r\ndownload done, and save to downloaded folder."));
    GlobalResource()->OnShowTrayBalloon = nullptr;

    // Playback goes on from the stored file.
    const quint32 storedAt = core->GetPosition();
    ASSERT_TRUE(waitOnline([&] { return core->GetPosition() > storedAt + 1000; }, 30000));
    EXPECT_EQ(engine().PlayingItem(), entry);
    const QString stored = entry->FileName;

    // Closing saves the list; the next start finds the entry local.
    window->close();
    window.reset();
    startWindow();
    ASSERT_EQ(engine().EntryCount(), 1);
    TMdrSimplePlaylistItem *again = engine().GetPlayItem(0);
    EXPECT_EQ(again->Title, QStringLiteral("Road"));
    EXPECT_EQ(again->ItemType, spitLocalFile);
    EXPECT_EQ(again->FileName, stored);
    EXPECT_EQ(sha256Of(again->FileName), sha256Of(song));
    EXPECT_GE(window->DownloadCenter()->LocalDownloads().IndexOfCompletedFile(stored), 0);
    EXPECT_TRUE(engine().SearchQueue().empty());
    EXPECT_EQ(sites.searchesFor(QStringLiteral("road song")), 1);
}
