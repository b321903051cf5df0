#include "ChartHome.h"
#include "ChartSite.h"
#include "ProgramEnvironment.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The HitwallAX program of this build, started offscreen with the test's
// program folder.
class HitwallAXProcess
{
public:
    explicit HitwallAXProcess(const TemporaryHome &home)
    {
        m_process.setProcessEnvironment(testsupport::programEnvironment(home, m_user.path()));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.setProgram(QStringLiteral(KAVO_HITWALLAX));
    }
    ~HitwallAXProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool start() { return m_process.start(), m_process.waitForStarted(30000); }
    // Waits for a line of the program's reports.
    bool waitForLine(const QByteArray &line, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(line)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // Ends the program by its process id, as a session would.
    bool end()
    {
        const qint64 pid = m_process.processId();
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return false;
        return m_process.waitForFinished(60000);
    }
    QProcess &process() { return m_process; }
    const QByteArray &output() const { return m_output; }

private:
    QTemporaryDir m_user;
    QProcess m_process;
    QByteArray m_output;
};

TEST(HitwallAXProgram, FetchesTheListsOnceAndShowsThemFromTheCacheWithinTwoDays)
{
    ChartSite site;
    ASSERT_TRUE(site.start());
    ChartHome home;
    // Whichever language the program picks, its engine files name the site.
    const QString chosen = home.enginesFolder();
    site.writeEngineFiles(home);
    for (const QString &language : {QStringLiteral("Languages/English/"), QStringLiteral("Languages/ChineseGB/")}) {
        QDir().mkpath(home.path(language + QStringLiteral("Engines")));
        for (const QString &name : {QStringLiteral("BatchDownEngineParams.ini"), QStringLiteral("ChartList.ini"),
                                    QStringLiteral("Specials.ini")}) {
            const QString target = home.path(language + QStringLiteral("Engines/") + name);
            if (target != chosen + name) {
                ASSERT_TRUE(ChartHome::write(target, ChartHome::read(chosen + name)));
            }
        }
    }
    const QString cache = home.path(QStringLiteral("BatchDownEngines.dat"));
    const QString dates = home.path(QStringLiteral("HitwallAX.ini"));

    {
        HitwallAXProcess first(home.home());
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitForLine("HitwallAX: lists refreshed", 180000)) << first.output().toStdString();
        EXPECT_TRUE(QFileInfo(cache).isFile());
        EXPECT_TRUE(QFileInfo(dates).isFile());
        EXPECT_EQ(site.requestsFor("/hall/top"), 1);
        EXPECT_EQ(site.requestsFor("/cellar/deep"), 1);
        EXPECT_TRUE(first.end());
        EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.process().exitCode(), 0);
    }
    const QByteArray cached = ChartHome::read(cache);
    EXPECT_FALSE(cached.isEmpty());
    site.server().clearRequests();

    {
        HitwallAXProcess second(home.home());
        ASSERT_TRUE(second.start());
        ASSERT_TRUE(second.waitForLine("HitwallAX: lists loaded from the cache", 180000))
            << second.output().toStdString();
        EXPECT_FALSE(second.output().contains("lists refreshed"));
        EXPECT_TRUE(second.end());
        EXPECT_EQ(second.process().exitCode(), 0);
    }
    EXPECT_EQ(site.server().requestCount(), 0);
    EXPECT_EQ(ChartHome::read(cache), cached);
}

} // namespace
