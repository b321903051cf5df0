#include "foundation/UltraGlobalRes.h"

#include "platform/LocalMessaging.h"

#include "FoundationTestApp.h"
#include "support/QtApp.h"

#include "foundation/AppPaths.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

struct GlobalRes : ::testing::Test
{
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("KAVO_HOME");
        qputenv("KAVO_HOME", QFile::encodeName(m_home.path()));
        ClearAppPaths();
        CreateUltraGlobalRes();
        ASSERT_NE(UltraGlobalRes(), nullptr);
    }
    void TearDown() override
    {
        FreeUltraGlobalRes();
        qputenv("KAVO_HOME", m_savedHome);
        ClearAppPaths();
    }

    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

} // namespace

TEST_F(GlobalRes, OneFormPerProcessAndExitingOnlyGoesOn)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    CreateUltraGlobalRes();
    EXPECT_EQ(UltraGlobalRes(), res);
    EXPECT_EQ(ReShowWindowMessage, platform::registerLocalMessage(u"ProgramReShowWindow"));

    EXPECT_FALSE(IsExiting());
    res->SetExiting(true);
    res->SetExiting(true);
    bool seenByWorker = false;
    std::thread([&] { seenByWorker = IsExiting(); }).join();
    EXPECT_TRUE(seenByWorker);

    FreeUltraGlobalRes();
    EXPECT_EQ(UltraGlobalRes(), nullptr);
    EXPECT_FALSE(IsExiting());
}

TEST_F(GlobalRes, ConnectionTestProbesUntilOneHostAnswers)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    int changes = 0;
    res->OnOfflineChange = [&](TfmUltraGlobalRes *) { ++changes; };
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost));

    res->ProbeHosts = { { QStringLiteral("127.0.0.1"), closedPort() }, { QStringLiteral("127.0.0.1"), open.serverPort() } };
    std::thread([&] { res->CheckInternetConnection(); }).join();
    EXPECT_FALSE(res->IsOffline());
    EXPECT_EQ(changes, 0);

    res->ProbeHosts = { { QStringLiteral("127.0.0.1"), closedPort() }, { QStringLiteral("127.0.0.1"), closedPort() } };
    res->CheckInternetConnection();
    EXPECT_TRUE(res->IsOffline());
    res->CheckInternetConnection();
    EXPECT_EQ(changes, 1);
    res->SetOffline(false);
    EXPECT_EQ(changes, 2);
}
