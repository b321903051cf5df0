// Songs checked in the chart browser reach the real kavo of this build,
// started in folders of the test: whether it runs or not, they land in its
// now-playing list. What kavo starts is ended by its PID.

#include "hitwallax/widgets/AddDownTasksWnd.h"

#include "ChartHome.h"
#include "ChartRecords.h"
#include "ProcessStatus.h"

#include "controls/UltraStringTree.h"
#include "foundation/KavoEndpoint.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/KeywordHandOff.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/LocalMessaging.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>

using namespace chart_records;

namespace {

// Sets a variable of this process for a test's time; kavo started by the
// hand-off inherits it.
class EnvFor
{
public:
    // A null value removes the variable, while an empty but non-null one sets it to empty. The old
    // state is read in the initialisers, before the body changes it.
    EnvFor(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_was(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // qgetenv gives an empty array both for an unset variable and for an empty one, so m_was
    // decides whether to put the old value back or unset the name again.
    ~EnvFor()
    {
        if (m_was)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers here pass string
    // literals.
    const char *m_name;
    QByteArray m_old;
    bool m_was;
};

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The check for
    // pid > 0 matters because kill treats 0 and negative numbers as process groups. A child that
    // has ended but was not yet reaped still counts as alive.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class KavoHandOff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"data", "config"})
            QDir().mkpath(m_folders.filePath(QLatin1String(name)));
        // No target-folder page before the first keyword: nobody would answer it.
        ASSERT_TRUE(ChartHome::write(m_home.path(QStringLiteral("kavo.ini")),
                                     "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                                     "[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"));
        // Three rows under one list. The last string of each row is the keyword the tests expect,
        // and the row order Love, Rain, Wind is what makes "Wind Sky" the first one handed over.
        ASSERT_TRUE(ChartHome::write(
            m_home.path(QStringLiteral("BatchDownEngines.dat")),
            cache({{QStringLiteral("SongHall"),
                    {{QStringLiteral("Top"),
                      QStringLiteral("u"),
                      QStringLiteral("p"),
                      {{QStringLiteral("Love"), QStringLiteral("Bird"), QStringLiteral("Love Bird")},
                       {QStringLiteral("Rain"), QStringLiteral("Cloud"), QStringLiteral("Rain Cloud")},
                       {QStringLiteral("Wind"), QStringLiteral("Sky"), QStringLiteral("Wind Sky")}}}}}})));
    }
    // Runs while the fixture's members still exist, so the runtime folder can still be used to
    // find processes, also after an ASSERT has ended the test early.
    void TearDown() override
    {
        // kavo and the Seekwell it started, found by this test's runtime folder.
        for (const qint64 pid : testsupport::processesWithEnvironment(
                 "XDG_RUNTIME_DIR=" + QFile::encodeName(m_home.home().runtimeFolder())))
            ::kill(pid_t(pid), SIGKILL);
    }

    std::unique_ptr<TfmAddDownTasks> newWindow(const QString &programs)
    {
        auto window = TfmAddDownTasks::CreateAddDownTasks();
        window->SetProgramsFolder(programs);
        // A kavo under the sanitizers on a busy machine starts slowly.
        window->KeywordHandOff().StartTimeoutMs = 120000;
        // The hand-off works on a thread of its own, so the PID is stored under the lock that
        // started() also takes.
        window->KeywordHandOff().OnStarted = [this](qint64 pid) {
            std::lock_guard lock(m_lock);
            m_started.append(pid);
        };
        window->OnAddSong = [](TfmAddDownTasks *Sender) { Sender->HandOffKeyword(); };
        window->show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function's
        // return type does not allow.
        EXPECT_EQ(window->BatchDownMan()->LoadCache(), ulrLoaded);
        window->FullRefresh();
        return window;
    }
    void checkAllAndDownload(TfmAddDownTasks &window)
    {
        for (int i = 0; i < window.treeSongList->RootNodeCount(); ++i)
            window.treeSongList->SetChecked(window.treeSongList->RootNode()->Child(i), true);
        window.actAddSelectedSongs->trigger();
    }
    QList<qint64> started()
    {
        std::lock_guard lock(m_lock);
        return m_started;
    }
    // A started process is not yet a listening one, so this polls until the endpoint shows up, and
    // gives false once the deadline has passed.
    bool waitForEndpoint(int timeoutMs = 120000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 1000))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // Ends kavo saved, as message 13028 asks.
    bool endSaved()
    {
        // True means only that the message was delivered. kavo may still be saving, so callers
        // wait for the process to end before they read the playlist.
        return platform::sendLocalMessage(CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}},
                                          30000)
            .delivered;
    }
    QStringList playlistKeywords()
    {
        TMdrSimplePlaylistManager stored;
        // The marker text makes a playlist that failed to load differ from one that loaded empty,
        // and shows up in the failed comparison.
        if (!stored.LoadPlaylist(m_home.path(QStringLiteral("Playlist.dat")), m_home.path(QStringLiteral("kavo.ini"))))
            return {QStringLiteral("<no playlist>")};
        QStringList keywords;
        for (int i = 0; i < stored.EntryCount(); ++i)
            keywords.append(stored.GetPlayItem(i)->Keyword());
        return keywords;
    }
    QByteArray log() const { return ChartHome::read(m_home.path(QStringLiteral("kavo.log"))); }
    // The keywords in the order kavo took them, from its log.
    QStringList handedOver() const
    {
        // Matches come in file order, and the capture is the text between the quotes: a line
        // ending in Keyword handed over: "Wind Sky" adds Wind Sky.
        QStringList keywords;
        static const QRegularExpression line(QStringLiteral("Keyword handed over: \"([^\"]*)\""));
        for (auto it = line.globalMatch(QString::fromUtf8(log())); it.hasNext();)
            keywords.append(it.next().captured(1));
        return keywords;
    }
    // Until kavo's log shows count keywords handed over.
    bool waitForHandOffs(int count)
    {
        // An idle hand-off does not show that kavo has logged its keywords, so the log is read
        // afresh on each round until the count is reached.
        const QDeadlineTimer deadline(120000);
        while (QString::fromUtf8(log()).count(QStringLiteral("Keyword handed over: ")) < count) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(200);
        }
        return true;
    }

    // The order of the members matters: the folders are built before the variables that point into
    // them, and destruction in reverse restores the variables before the folders are removed.
    ChartHome m_home;
    QTemporaryDir m_folders;
    EnvFor m_data{"XDG_DATA_HOME", QFile::encodeName(m_folders.filePath(QStringLiteral("data")))};
    EnvFor m_config{"XDG_CONFIG_HOME", QFile::encodeName(m_folders.filePath(QStringLiteral("config")))};
    EnvFor m_platform{"QT_QPA_PLATFORM", "offscreen"};
    EnvFor m_sound{"PULSE_SERVER", "unix:/nonexistent/kavo-test/native"};
    // The null array unsets the variable, so kavo inherits no session bus address.
    EnvFor m_bus{"DBUS_SESSION_BUS_ADDRESS", QByteArray()};
    std::mutex m_lock;
    QList<qint64> m_started;
};

const QString KavoFolder = QFileInfo(QStringLiteral(KAVO_PROGRAM)).path();

} // namespace

TEST_F(KavoHandOff, ARunningKavoGetsTheCheckedSongsFromTheLastRowToTheFirst)
{
    // Should an ASSERT leave the test early, the destructor of QProcess kills a kavo that is still
    // running.
    QProcess kavo;
    kavo.setProcessChannelMode(QProcess::ForwardedChannels);
    kavo.start(QStringLiteral(KAVO_PROGRAM), {});
    ASSERT_TRUE(kavo.waitForStarted(30000));
    ASSERT_TRUE(waitForEndpoint()) << log().constData();

    auto window = newWindow(KavoFolder);
    checkAllAndDownload(*window);
    // WaitUntilIdle(0) is polled between rounds of event processing, so this thread's event loop
    // keeps being served while the hand-off works.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->KeywordHandOff().WaitUntilIdle(0); }, 120000));
    // kavo was started by the test itself, so a PID here would mean the hand-off had started a
    // second one.
    EXPECT_TRUE(started().isEmpty());
    // All three must be taken before kavo is told to quit, or the saved playlist could lack some.
    EXPECT_TRUE(waitForHandOffs(3)) << log().constData();
    ASSERT_TRUE(endSaved());
    EXPECT_TRUE(kavo.waitForFinished(120000));
    EXPECT_EQ(kavo.exitCode(), 0);
    // kavo takes them in that order; its list may then move an entry whose
    // search has ended, so the list holds them in any order.
    EXPECT_EQ(handedOver(), (QStringList{"Wind Sky", "Rain Cloud", "Love Bird"})) << log().constData();
    QStringList keywords = playlistKeywords();
    keywords.sort();
    EXPECT_EQ(keywords, (QStringList{"Love Bird", "Rain Cloud", "Wind Sky"})) << log().constData();
    if (kavo.state() != QProcess::NotRunning)
        ::kill(pid_t(kavo.processId()), SIGKILL);
}

TEST_F(KavoHandOff, WithoutKavoItIsStartedOnceAndEverySongLandsThere)
{
    auto window = newWindow(KavoFolder);
    checkAllAndDownload(*window);
    // The limit is twice the StartTimeoutMs set in newWindow, which leaves time for the remaining
    // keywords after a slow start.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->KeywordHandOff().WaitUntilIdle(0); }, 240000));
    ASSERT_EQ(started().size(), 1);
    const qint64 pid = started().first();
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(waitForHandOffs(3)) << log().constData();
    ASSERT_TRUE(endSaved());
    // The hand-off started this kavo, so there is no QProcess to wait on and its end is seen by
    // polling the PID.
    const QDeadlineTimer ending(120000);
    while (alive(pid) && !ending.hasExpired())
        QThread::msleep(100);
    EXPECT_FALSE(alive(pid));
    QStringList keywords = playlistKeywords();
    keywords.sort();
    EXPECT_EQ(keywords, (QStringList{"Love Bird", "Rain Cloud", "Wind Sky"})) << log().constData();
    // Checked again after kavo has ended: its going away must not have caused another start.
    EXPECT_EQ(started().size(), 1);
    if (alive(pid))
        ::kill(pid_t(pid), SIGKILL);
}

TEST_F(KavoHandOff, WithNoKavoInTheProgramsFolderNothingStartsOrFails)
{
    // An empty folder, so there is no program in it to start.
    QTemporaryDir noPrograms;
    auto window = newWindow(noPrograms.path());
    checkAllAndDownload(*window);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->KeywordHandOff().WaitUntilIdle(0); }, 60000));
    EXPECT_TRUE(started().isEmpty());
    EXPECT_FALSE(platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 1000));
    EXPECT_FALSE(QFile::exists(m_home.path(QStringLiteral("Playlist.dat"))));
    // Looks for processes by their environment, so it would also find one that was started without
    // OnStarted being called.
    EXPECT_TRUE(
        testsupport::processesWithEnvironment("XDG_RUNTIME_DIR=" + QFile::encodeName(m_home.home().runtimeFolder()))
            .isEmpty());
}
