// Melvane's upgrade centre over a maker's server on loopback: the start sets
// the check going when "Upgrade automatically" is on and not when it is
// off, Options switch it, and the end stops an upgrade that runs.

#include "MelvaneHome.h"

#include "controls/OnlineUpgradeCenter.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "melvane/VaneMain.h"
#include "support/LoopbackHttpServer.h"
#include "web/UltraAutoUpgrader.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using melvane::TfmMelvane;
using melvane_test::MelvaneHome;

namespace {

constexpr char ProgramInfo[] = "/upgrade/sonvia/sonvia_upgrade.inf";

class MelvaneUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The maker's server of either language the program may take.
        for (const char *language : {"English", "ChineseGB"}) {
            const QString folder = AppPath + QStringLiteral("Languages/%1/").arg(QLatin1String(language));
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile settings(folder + QStringLiteral("Settings.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\r\nWebServerUrl=" + server.url(QStringLiteral("/")).toUtf8() + "\r\n");
        }
    }

    void TearDown() override { home.finish(); }

    // "-DEBUG": the first check comes at most ten seconds after the start.
    TfmMelvane *start() { return home.start({QStringLiteral("Melvane"), QStringLiteral("-DEBUG")}); }

    int programInfoRequests() const
    {
        int count = 0;
        for (const LoopbackHttpServer::Request &request : server.requests())
            count += request.path == ProgramInfo;
        return count;
    }

    MelvaneHome home;
    LoopbackHttpServer server;
};

} // namespace

TEST_F(MelvaneUpgrade, TheStartChecksWhenItsOptionIsOnAndTheEndStopsARunningUpgrade)
{
    // The information file comes slowly: the upgrade still runs at the end.
    LoopbackHttpServer::Reply slow;
    slow.body = "[Upgrade]\r\nVersion=99.0.0.0\r\nMessage=A newer Melvane\r\nFileCount=0\r\n";
    slow.stallMs = 20000;
    server.setReply(ProgramInfo, slow);
    TfmMelvane *window = start();
    ASSERT_NE(window, nullptr);
    QPointer<TfmOnlineUpgradeCenter> center = window->UpgradeCenter();
    ASSERT_FALSE(center.isNull());
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return programInfoRequests() == 1; }, 30000))
        << "Melvane's own information file is asked for";
    ASSERT_TRUE(center->Upgrader()->Busy());
    EXPECT_EQ(center->Phase(), TfmOnlineUpgradeCenter::upProgram);

    home.finish();
    EXPECT_TRUE(center.isNull()) << "the end frees the centre";
    // An upgrade that went on would ask for the search-engine files next.
    const int requests = server.requestCount();
    QDeadlineTimer quiet(1500);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.requestCount(), requests);
}

TEST_F(MelvaneUpgrade, OffAtTheStartNothingIsAskedAndOptionsSwitchTheCheck)
{
    QFile ini(home.iniFile());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[GeneralSetting]\r\nUpgradeAutomatically=0\r\n");
    ini.close();
    TfmMelvane *window = start();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(MediaSettings->GeneralSetting->UpgradeAutomatically);
    TfmOnlineUpgradeCenter *center = window->UpgradeCenter();
    ASSERT_NE(center, nullptr);
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());

    MediaSettings->GeneralSetting->UpgradeAutomatically = true;
    window->ApplyOptions();
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    MediaSettings->GeneralSetting->UpgradeAutomatically = false;
    window->ApplyOptions();
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());
    EXPECT_EQ(server.requestCount(), 0);
}
