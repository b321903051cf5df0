// kavo's main window with a maker's server set (a loopback one): it tells of
// a newer version, installs new search-engine definitions, and stops its
// upgrade centre when the program ends.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "controls/OnlineUpgradeCenter.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "web/UltraAutoUpgrader.h"

#include "MainWindowFixture.h"
#include "ShellTestHome.h"
#include "controls/UrlCatcher.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the real main window against a loopback HTTP server that stands in for the maker's server.
// The fixture copies the shipped data into a temporary folder and rewrites the settings of both
// languages to name that server, so the server must be listening before the data, the home and the
// window are made, in that order. A test then registers replies, drives the upgrade centre with a
// clock of its own and reads the outcome from the installed file, the balloon titles, the
// addresses handed to the desktop and the server's request count.
void upgradeHostCopyTree(const QString &from, const QString &to)
{
    // The iterator yields files only, so a folder without files has no counterpart in the copy.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The path below the source is kept: from/Languages/English/Settings.ini becomes
        // to/Languages/English/Settings.ini.
        const QString copy = to + u'/' + QDir(from).relativeFilePath(file);
        // QFile::copy creates no folders, so the target's folder has to exist first.
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(file, copy);
    }
}

// A file that can't be opened gives an empty array, so a missing file fails a comparison with
// non-empty bytes.
QByteArray upgradeHostReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shipped data with the maker's server set to server.
QString shippedWithServer(const QTemporaryDir &dir, const LoopbackHttpServer &server)
{
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    upgradeHostCopyTree(QStringLiteral(KAVO_SOURCE_DIR "/data"), shipped);
    for (const char *language : {"English", "ChineseGB"}) {
        QFile settings(shipped + QStringLiteral("/Languages/%1/Settings.ini").arg(QLatin1String(language)));
        // Truncating drops the shipped settings; the copy holds nothing but the server's address.
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("[General]\r\nWebServerUrl=" + server.url(QStringLiteral("/")).toUtf8() + "\r\n");
    }
    return shipped;
}

class UpgradeCenterHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start());
        home = std::make_unique<shell_test::ShellHome>(shippedWithServer(dir, server));
        nowplayingtest::ensureNullAudio();
        // These settings are changed before the window is constructed, so it never starts with
        // their earlier values.
        MediaSettings->DownloadSetting->DownloadFirst = false;
        MediaSettings->DownloadSetting->SelectTargetBeforeDownload = false;
        MediaSettings->PlaySetting->PlayAfterStartup = false;
        MediaSettings->LyricSetting->LyricAutoSearch = false;
        window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
        // Stopped before the fixture processes events, so that work waiting for this timer doesn't
        // mix with the test.
        window->tmStartup->stop();
        window->PlayCenter()->Playlist()->DownloadMode = TMdrPlaylistDownloadMode::pdmNone;
        // Only the titles are kept. The callback captures the fixture, which is why TearDown takes
        // it away again.
        GlobalResource()->OnShowTrayBalloon = [this](const QString &title, const QString &, int, int) {
            balloons << title;
        };
    }

    // Also runs when an assertion in SetUp failed, so the global resource and both pointers may
    // still be null here. The window goes before the home it was made in.
    void TearDown() override
    {
        if (GlobalResource())
            GlobalResource()->OnShowTrayBalloon = nullptr;
        window.reset();
        home.reset();
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<shell_test::ShellHome> home;
    std::unique_ptr<TfmZa3DerIrav> window;
    QStringList balloons;
};

TEST_F(UpgradeCenterHost, ANewerVersionIsToldOfAndNewEnginesAreInstalled)
{
    UrlCatcher catcher;
    const QString page = server.url(QStringLiteral("/kavo/download.html"));
    LoopbackHttpServer::Reply program;
    program.body =
        "[Upgrade]\r\nVersion=99.0.0.0\r\nMessage=A newer kavo\r\nFileCount=1\r\nFile1=" + page.toUtf8() + "\r\n";
    server.setReply("/upgrade/kavo/kavo_upgrade.inf", program);
    const QByteArray engines = "[Engines]\r\nVersion=7.0.0.0\r\nCount=0\r\n";
    LoopbackHttpServer::Reply info;
    // Size and hash are taken from the very bytes served below, so description and file agree: the
    // three lines of 11, 17 and 9 bytes give Size1=37.
    info.body = "[Upgrade]\r\nVersion=7.0.0.0\r\nFileCount=1\r\nFile1="
                + server.url(QStringLiteral("/files/Engines.ini.tmp")).toUtf8()
                + "\r\nSize1=" + QByteArray::number(engines.size())
                + "\r\nSha256_1=" + QCryptographicHash::hash(engines, QCryptographicHash::Sha256).toHex() + "\r\n";
    server.setReply("/upgrade/kavo/kavo_searchengines_upgrade.inf", info);
    LoopbackHttpServer::Reply file;
    file.body = engines;
    server.setReply("/files/Engines.ini.tmp", file);

    TfmOnlineUpgradeCenter *center = window->UpgradeCenter();
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(center->tmUpgradeCheck->isActive()) << "a server is set";
    QStringList asked;
    // Answers yes in the user's place and records each question.
    center->OnAskDownload = [&](const QString &message) {
        asked << message;
        return true;
    };
    qint64 now = 1000000000;
    // The centre reads this variable instead of real time. Moving it from 1000000000 to 1000240000
    // between the start and the tick makes the check due without waiting.
    center->Clock = [&] { return now; };
    center->StartUpgradeCheck();
    now += 240000;
    center->UpgradeCheckTick();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return center->Phase() == TfmOnlineUpgradeCenter::upFinished; }, 60000));

    // One question in all: the new engines are installed without asking.
    EXPECT_EQ(asked, QStringList{QStringLiteral("A newer kavo")});
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toString(), page);
    const QString installed = UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/Engines.ini"));
    EXPECT_TRUE(installed.startsWith(AppPath)) << installed.toStdString();
    EXPECT_EQ(upgradeHostReadAll(installed), engines);
    EXPECT_TRUE(balloons.contains(QStringLiteral("Search Engines Upgraded"))) << balloons.join(u'|').toStdString();

    // The end stops and frees the centre; nothing more is asked of the
    // server.
    const int requests = server.requestCount();
    shell_test::quitWithoutQuestion(*window);
    // The clock and the question callback refer to locals of this test, so the centre has to be
    // gone before the test returns.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return window->UpgradeCenter() == nullptr; }, 60000));
    EXPECT_EQ(server.requestCount(), requests);
}

// The timer runs from the start because the fixture sets a server. A changed setting takes effect
// through ApplySettings, and switching either way sends no request by itself.
TEST_F(UpgradeCenterHost, SwitchingUpgradesOffInTheSettingsStopsTheTimer)
{
    TfmOnlineUpgradeCenter *center = window->UpgradeCenter();
    ASSERT_NE(center, nullptr);
    ASSERT_TRUE(center->tmUpgradeCheck->isActive());
    MediaSettings->GeneralSetting->UpgradeAutomatically = false;
    window->ApplySettings();
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());
    MediaSettings->GeneralSetting->UpgradeAutomatically = true;
    window->ApplySettings();
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
