/*
 * Checks the process-wide resource object: its lifetime, the exiting and offline flags, and where
 * language files are looked up. The fixture redirects KAVO_HOME before creating the object and
 * frees it before restoring the variable. Connection tests use ports on the local machine, one
 * listening and others closed, so no network is needed. The lookup test works on a read-only copy
 * of the shipped data and adds files step by step, watching which folder wins.
 */
#include "foundation/UltraGlobalRes.h"

#include "platform/LocalMessaging.h"

#include "FoundationTestApp.h"
#include "support/QtApp.h"
#include "support/ScopedEnvironment.h"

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

// Lets the system pick a free port and gives it up again, so that a connection to it is refused
// quickly. The number is read before closing, because a closed server reports port 0.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Every test starts with a fresh object made under an empty home. The paths are cleared between
// changing the variable and creating the object, so that none from an earlier test carry over.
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
    // A second create must keep the existing object, as pointers to it may already be held.
    CreateUltraGlobalRes();
    EXPECT_EQ(UltraGlobalRes(), res);
    EXPECT_EQ(ReShowWindowMessage, platform::registerLocalMessage(u"ProgramReShowWindow"));

    EXPECT_FALSE(IsExiting());
    res->SetExiting(true);
    res->SetExiting(true);
    bool seenByWorker = false;
    // The flag is read from another thread. The join comes before the check, so the write to
    // seenByWorker is complete and visible.
    std::thread([&] { seenByWorker = IsExiting(); }).join();
    EXPECT_TRUE(seenByWorker);

    FreeUltraGlobalRes();
    EXPECT_EQ(UltraGlobalRes(), nullptr);
    // Freeing the object also takes the exiting state back, so the next test starts without it.
    EXPECT_FALSE(IsExiting());
}

TEST_F(GlobalRes, ConnectionTestProbesUntilOneHostAnswers)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    int changes = 0;
    res->OnOfflineChange = [&](TfmUltraGlobalRes *) { ++changes; };
    QTcpServer open;
    // Listening is enough: the system completes the connection without the test accepting it.
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost));

    // The first host refuses and the second answers, so one success is enough to stay online. As
    // the state doesn't change, the handler isn't called.
    res->ProbeHosts = { { QStringLiteral("127.0.0.1"), closedPort() }, { QStringLiteral("127.0.0.1"), open.serverPort() } };
    std::thread([&] { res->CheckInternetConnection(); }).join();
    EXPECT_FALSE(res->IsOffline());
    EXPECT_EQ(changes, 0);

    res->ProbeHosts = { { QStringLiteral("127.0.0.1"), closedPort() }, { QStringLiteral("127.0.0.1"), closedPort() } };
    res->CheckInternetConnection();
    EXPECT_TRUE(res->IsOffline());
    // A second failed check finds the object already offline and must not report it again, so the
    // count stays at 1. Going back online by hand makes it 2.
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
        // QFile::copy doesn't create missing folders, so the target's folder is made first.
        QDir().mkpath(QFileInfo(copy).absolutePath());
        // A failed assertion leaves just this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }
}

} // namespace

// The language's files are found one by one: a file written under the
// program folder takes the place of the shipped file of its name and of no
// other, and a folder of the language's name there hides nothing.
TEST(LanguageFiles, AFileWrittenUnderTheProgramFolderReplacesOnlyTheShippedFileOfItsName)
{
    testApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    copyReadOnlyTree(QStringLiteral(KAVO_SOURCE_DIR "/data"), shipped);
    // This test doesn't use the fixture, so it sets and restores its own environment.
    testsupport::ScopedEnvironment environment;
    // All three locations lead into the temporary folder, so files of a real installation can't
    // influence the lookup.
    for (const auto &[name, value] :
         {std::pair{"KAVO_HOME", dir.filePath(QStringLiteral("home"))},
          std::pair{"XDG_DATA_HOME", dir.filePath(QStringLiteral("data"))}, std::pair{"KAVO_DATA_DIR", shipped}})
        environment.set(name, value);
    ClearAppPaths();
    CreateUltraGlobalRes();
    UltraGlobalRes()->SetActiveLanguage(0);
    const QString language = UltraGlobalRes()->GetLanguageFolderName();
    EXPECT_EQ(language, QStringLiteral("Languages/English/"));
    const char *const names[] = {"Settings.ini", "Engines/Engines.ini", "Engines/BadUrlFilters.txt",
                                 "Engines/BatchDownEngineParams.ini"};
    // With nothing written yet, each name must resolve to the shipped copy.
    for (const char *name : names)
        EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QLatin1String(name)),
                  ShippedDataPath + language + QLatin1String(name));

    // The writable folder is the program's, made empty: nothing is copied.
    const QString writable = UltraGlobalRes()->GetWritableLanguagePath();
    EXPECT_EQ(writable, AppPath + language);
    // QDir::isEmpty is also true for a folder that doesn't exist, so this line shows that nothing
    // was copied, not that the folder is there.
    EXPECT_TRUE(QDir(writable).isEmpty());
    const QString own = writable + QStringLiteral("Engines/BadUrlFilters.txt");
    ASSERT_TRUE(QDir().mkpath(writable + QStringLiteral("Engines")));
    QFile filters(own);
    // Opening for writing creates an empty file. That suffices, since its presence decides the
    // lookup and not its content.
    ASSERT_TRUE(filters.open(QIODevice::WriteOnly));
    filters.close();
    // The name is given with a backslash, yet must find the file stored under a forward slash
    // path.
    EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines\\BadUrlFilters.txt")), own);
    for (const char *name : {"Settings.ini", "Engines/Engines.ini", "Engines/BatchDownEngineParams.ini"})
        EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QLatin1String(name)),
                  ShippedDataPath + language + QLatin1String(name))
            << name;
    // The user's own copy comes first of all.
    const QString user = UserDataPath + language + QStringLiteral("Engines/Engines.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(user).absolutePath()));
    QFile engines(user);
    ASSERT_TRUE(engines.open(QIODevice::WriteOnly));
    engines.close();
    EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/Engines.ini")), user);
    // The user's file stands in for its own name alone; a neighbour in the same language folder
    // still comes from the shipped data.
    EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Settings.ini")),
              ShippedDataPath + language + QStringLiteral("Settings.ini"));

    // Taken down in the reverse order of the setup: the object goes first, then the variables
    // return, and last the paths built from the temporary ones are cleared.
    FreeUltraGlobalRes();
    environment.restore();
    ClearAppPaths();
}
