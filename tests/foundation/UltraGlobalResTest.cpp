#include "foundation/UltraGlobalRes.h"

#include "platform/LocalMessaging.h"

#include "FoundationTestApp.h"
#include "support/QtApp.h"

#include "foundation/AppPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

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

namespace {

// Copies the tree under from to to, files left read-only.
void copyReadOnlyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }
}

} // namespace

TEST(WritableLanguagePath, AShippedLanguageFolderIsCopiedUnderTheProgramFolderOnce)
{
    testApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    copyReadOnlyTree(QStringLiteral(KAVO_SOURCE_DIR "/data"), shipped);
    std::vector<std::pair<const char *, QByteArray>> saved;
    for (const auto &[name, value] :
         {std::pair{"KAVO_HOME", dir.filePath(QStringLiteral("home"))},
          std::pair{"XDG_DATA_HOME", dir.filePath(QStringLiteral("data"))}, std::pair{"KAVO_DATA_DIR", shipped}}) {
        saved.emplace_back(name, qgetenv(name));
        qputenv(name, QFile::encodeName(value));
    }
    ClearAppPaths();
    CreateUltraGlobalRes();
    UltraGlobalRes()->SetActiveLanguage(0);
    const QString before = UltraGlobalRes()->GetLanguagePath();
    ASSERT_TRUE(before.startsWith(ShippedDataPath)) << before.toStdString();

    const QString writable = UltraGlobalRes()->GetWritableLanguagePath();
    EXPECT_TRUE(writable.startsWith(AppPath)) << writable.toStdString();
    EXPECT_EQ(writable.mid(AppPath.size()), before.mid(ShippedDataPath.size()));
    // The whole folder came along: what is read from it is still there.
    for (const char *name : {"Settings.ini", "Engines/Engines.ini", "Engines/BadUrlFilters.txt"}) {
        QFile original(before + QLatin1String(name)), copy(writable + QLatin1String(name));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copy.readAll(), original.readAll()) << name;
    }
    QFile filters(writable + QStringLiteral("Engines/BadUrlFilters.txt"));
    EXPECT_TRUE(filters.open(QIODevice::WriteOnly)) << "the copy is the user's to write";
    filters.close();
    EXPECT_EQ(UltraGlobalRes()->GetLanguagePath(), writable);
    EXPECT_EQ(UltraGlobalRes()->GetWritableLanguagePath(), writable);
    EXPECT_FALSE(QDir(AppPath)
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                     .join(u' ')
                     .contains(QStringLiteral(".partial")));

    FreeUltraGlobalRes();
    for (const auto &[name, value] : saved)
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    ClearAppPaths();
}
