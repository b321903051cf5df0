// The real kavo on a desktop without a tray: what it has to tell the user
// reaches the desktop's notification service (a stand-in on a bus of the
// test's own), songs it does not play and an end that could not save alike.

#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include "KavoProgram.h"
#include "PrivateSessionBus.h"
#include "QtApp.h"
#include "SilentBus.h"
#include "TrayDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;
using testsupport::NotificationService;

namespace {

class KavoNotices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        if (testsupport::PrivateSessionBus::program().isEmpty())
            GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
        ASSERT_TRUE(bus.start());
        service = std::make_unique<NotificationService>(bus.address());
        ASSERT_TRUE(service->isRunning());
    }

    std::unique_ptr<KavoProcess> start(const QString &busAddress = QString())
    {
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress.isEmpty() ? bus.address() : busAddress);
        return std::make_unique<KavoProcess>(QStringLiteral(KAVO_PROGRAM), QStringList(), env, errorFile());
    }
    // What kavo wrote to its error output.
    QString errorFile() const { return folders.folder("data") + QStringLiteral("/stderr.txt"); }
    QString errors() const
    {
        QFile file(errorFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
    QByteArray read(const QString &name) const
    {
        QFile file(folders.home(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeOptions(const QByteArray &play)
    {
        QFile options(folders.home(QStringLiteral("kavo.ini")));
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write("[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                      "DownloadCacheAfterStartup=0\r\n[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\n"
                      + play);
    }
    // A now-playing list of files moved away since.
    void writeGoneList()
    {
        TMdrSimplePlaylistManager list;
        for (const QString &title : titles) {
            TMdrSimplePlaylistItem *entry = list.Items()->AddNew();
            entry->ItemType = spitLocalFile;
            entry->FileName = folders.folder("data") + QStringLiteral("/moved/") + title + QStringLiteral(".mp3");
            entry->Title = title;
        }
        ASSERT_TRUE(list.SavePlaylist(folders.home(QStringLiteral("Playlist.dat")),
                                      folders.folder("data") + QStringLiteral("/made.ini")));
    }
    // The notices' bodies, one a line.
    QString bodies() const
    {
        QStringList all;
        for (const NotificationService::Notice &notice : service->notices())
            all << notice.body;
        return all.join(u'\n');
    }

    const QStringList titles{QStringLiteral("First Gone"), QStringLiteral("Second Gone"), QStringLiteral("Third Gone")};
    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
    testsupport::PrivateSessionBus bus;
    std::unique_ptr<NotificationService> service;
};

} // namespace

// Played at start, a list of files moved away since: one notice tells of
// them all, on the desktop and on the error output, then play stops; nothing
// was shown in a tray, as there is none.
TEST_F(KavoNotices, SongsNotPlayedAreToldThroughTheNotificationServiceWhenThereIsNoTray)
{
    writeGoneList();
    writeOptions("PlayAfterStartup=1\r\n");
    auto kavo = start();
    ASSERT_TRUE(waitUntilListening(*kavo));
    EXPECT_TRUE(service->waitForNotices(1, 120000)) << bodies().toStdString();
    // The list went round once: no further notice comes.
    QThread::msleep(3000);
    const QList<NotificationService::Notice> notices = service->notices();
    ASSERT_EQ(notices.size(), 1) << bodies().toStdString();
    EXPECT_EQ(notices[0].body, QStringLiteral("3 songs are not played:\n"
                                              "First Gone: its file is gone or cannot be read\n"
                                              "Second Gone: its file is gone or cannot be read\n"
                                              "Third Gone: its file is gone or cannot be read"));
    EXPECT_FALSE(notices[0].appName.isEmpty());
    EXPECT_EQ(errors().count(notices[0].body), 1) << errors().toStdString();
    EXPECT_EQ(read(QStringLiteral("kavo.log")).count("Not played, the file is gone"), titles.size());
    ASSERT_TRUE(kavo->signal(SIGTERM));
    EXPECT_EQ(kavo->finish(), 0);
    EXPECT_TRUE(read(QStringLiteral("kavo.log")).contains("Ended saved"));
}

// The now-playing list cannot be written at the end (a folder took its
// name): the end says so, promises no retry, and the exit code says it too.
// With room the same end is saved and ends with 0.
TEST_F(KavoNotices, AnEndThatCannotSaveTheListsSaysSoAndEndsWithOne)
{
    writeOptions("PlayAfterStartup=0\r\n");
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "with room" : "the list cannot be written");
        const int noticesBefore = int(service->notices().size());
        QFile::remove(folders.home(QStringLiteral("kavo.log")));
        auto kavo = start();
        ASSERT_TRUE(waitUntilListening(*kavo));
        const QString list = folders.home(QStringLiteral("Playlist.dat"));
        if (!room) {
            QFile::remove(list);
            ASSERT_TRUE(QDir().mkpath(list + QStringLiteral("/in the way")));
        }
        ASSERT_TRUE(kavo->signal(SIGTERM));
        EXPECT_EQ(kavo->finish(), room ? 0 : 1);
        const QByteArray log = read(QStringLiteral("kavo.log"));
        EXPECT_EQ(log.contains("Ended saved"), room) << log.constData();
        EXPECT_EQ(log.contains("Ended, the lists not saved"), !room) << log.constData();
        const QList<NotificationService::Notice> notices = service->notices().mid(noticesBefore);
        if (room) {
            EXPECT_TRUE(notices.isEmpty()) << bodies().toStdString();
            continue;
        }
        ASSERT_EQ(notices.size(), 1) << bodies().toStdString();
        EXPECT_TRUE(notices[0].body.contains(QStringLiteral("could not be saved at the end")))
            << notices[0].body.toStdString();
        EXPECT_FALSE(notices[0].body.contains(QStringLiteral("tried again")));
        QDir(list).removeRecursively();
    }
}

// The end's notice finds the session bus hung: its daemon stopped after kavo
// came up, or a socket that takes the connection and never answers from the
// start. kavo still ends within seconds of the signal, as an end that could
// not save ends; the notice waits no longer than its second.
TEST_F(KavoNotices, AnEndWhoseNoticeFindsTheBusHungEndsWithinSeconds)
{
    writeOptions("PlayAfterStartup=0\r\n");
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "the bus daemon stopped" : "a socket that never answers");
        QFile::remove(folders.home(QStringLiteral("kavo.log")));
        testsupport::SilentBus silent;
        auto kavo = start(stopped ? QString() : silent.address());
        ASSERT_TRUE(waitUntilListening(*kavo));
        const QString list = folders.home(QStringLiteral("Playlist.dat"));
        QFile::remove(list);
        ASSERT_TRUE(QDir().mkpath(list + QStringLiteral("/in the way")));
        if (stopped)
            bus.pause();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(kavo->signal(SIGTERM));
        const int code = kavo->finish(90000);
        const qint64 tookMs = clock.elapsed();
        bus.resume();
        EXPECT_EQ(code, 1);
        EXPECT_LT(tookMs, 15000) << "the end took " << tookMs << " ms";
        const QByteArray log = read(QStringLiteral("kavo.log"));
        EXPECT_TRUE(log.contains("Ended, the lists not saved")) << log.constData();
        QDir(list).removeRecursively();
    }
}

// Songs not played are told while the session bus hangs (a socket that takes
// the connection and never answers): kavo's window goes on answering, so a
// second start's hand-over arrives and that start ends at once.
TEST_F(KavoNotices, NoticesToABusThatHangsLeaveTheWindowAnswering)
{
    writeGoneList();
    writeOptions("PlayAfterStartup=1\r\n");
    testsupport::SilentBus silent;
    auto kavo = start(silent.address());
    ASSERT_TRUE(waitUntilListening(*kavo));
    const QDeadlineTimer told(60000);
    while (read(QStringLiteral("kavo.log")).count("Not played, the file is gone") < titles.size() && !told.hasExpired())
        QThread::msleep(100);
    ASSERT_EQ(read(QStringLiteral("kavo.log")).count("Not played, the file is gone"), titles.size());
    QElapsedTimer clock;
    clock.start();
    auto second = start(silent.address());
    EXPECT_EQ(second->finish(90000), 0);
    EXPECT_LT(clock.elapsed(), 15000) << "the second start took " << clock.elapsed() << " ms";
    ASSERT_TRUE(kavo->signal(SIGTERM));
    EXPECT_EQ(kavo->finish(), 0);
}
