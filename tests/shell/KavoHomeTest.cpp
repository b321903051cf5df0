// The real kavo and Seekwell started with KAVO_HOME set keep to it: in the
// user's data folder they write the kavo:// handler and nothing else.

#include "foundation/SearchServerIds.h"
#include "platform/LocalMessaging.h"

#include "KavoProgram.h"
#include "QtApp.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;

namespace {

// Everything below folder, files and folders, relative to it.
QStringList entriesBelow(const QString &folder)
{
    QStringList found;
    // Hidden and System bring in dot files, broken links and sockets, so a stray entry of that
    // kind fails the test too. Folders are listed as well as files.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and the tests compare whole lists.
    found.sort();
    return found;
}

// The counterpart of waitUntilListening for Seekwell's own endpoint. It gives up early, with
// false, once the server has ended.
bool waitUntilServerListens(KavoProcess &server)
{
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && server.running()) {
        if (platform::isLocalEndpointPresent(SearchServer::WindowCaption(), 1000))
            return true;
        QThread::msleep(100);
    }
    return false;
}

class KavoHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(cache.isValid());
        // KavoFolders::environment() sets no XDG_CACHE_HOME, so without this the programs would
        // inherit the one of whoever runs the test.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    }

    // Declared first: the initialisers of m_runtime and environment below call it, and members are
    // built in the order of their declaration.
    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
    QTemporaryDir cache;
    QProcessEnvironment environment = folders.environment();
    // In the sorted order of entriesBelow, which lists the folder itself before the file in it.
    const QStringList urlHandler{QStringLiteral("applications"), QStringLiteral("applications/kavo-url.desktop")};
};

} // namespace

TEST_F(KavoHome, AStartOfKavoWritesOnlyTheUrlHandlerInTheUsersDataFolder)
{
    KavoProcess kavo(QStringLiteral(KAVO_PROGRAM), {}, environment);
    ASSERT_TRUE(waitUntilListening(kavo));
    // The start-up timer's work (the lists loaded) comes after the window.
    testsupport::processEventsUntil([] { return false; }, 3000);
    ASSERT_TRUE(kavo.signal(SIGTERM));
    EXPECT_EQ(kavo.finish(), 0);

    // Looked at only after finish(), so that what kavo writes while ending counts too.
    EXPECT_EQ(entriesBelow(folders.folder("data")), urlHandler);
    EXPECT_TRUE(QFileInfo::exists(folders.home(QStringLiteral("kavo.ini")))); // kept in KAVO_HOME instead
}

TEST_F(KavoHome, AStartOfSeekwellWritesNothingInTheUsersDataFolder)
{
    // Seekwell is expected in the same folder as the kavo program.
    const QString seekwell = QFileInfo(QStringLiteral(KAVO_PROGRAM)).absolutePath() + QStringLiteral("/Seekwell");
    KavoProcess server(seekwell, {}, environment);
    ASSERT_TRUE(waitUntilServerListens(server));
    testsupport::processEventsUntil([] { return false; }, 1000);
    ASSERT_TRUE(server.signal(SIGTERM));
    EXPECT_EQ(server.finish(), 0);

    // Even an empty folder left there would fail this.
    EXPECT_EQ(entriesBelow(folders.folder("data")), QStringList());
    EXPECT_TRUE(QFileInfo::exists(folders.home(QStringLiteral("Seekwell.log"))));
}
