/*
 * Starts a probe program as real processes and checks how a second start behaves while a first one
 * holds the lock. The fixture points the probes' runtime, home and data folders into one temporary
 * folder, so the probes of a test meet each other and no other process of the user. They report by
 * printing lines such as READY, HANDED-OFF or COMMAND and by exit code. The tests wait for a line
 * before the next start, as the order of starts decides which process is first.
 */
#include "platform/LocalRuntime.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One run of the probe program, with its output lines.
class Probe
{
public:
    // Does not wait for the program to come up; a failed start shows later as a waitForLine that
    // returns false. Error output goes straight to the test's own, so only standard output lands
    // in the lines.
    Probe(const QProcessEnvironment &env, const QStringList &args)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KAVO_INSTANCE_PROBE), args);
    }
    // A test that stops at a failed ASSERT can leave probes running, so they are killed here,
    // before the fixture removes the folder they use.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until a line starting with text came; the lines so far stay.
    bool waitForLine(const QString &text, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
            // The search covers lines from earlier calls too, so a text that already came matches
            // at once, and order has to be checked through lines().
            for (const QString &line : m_lines)
                if (line.startsWith(text))
                    return true;
            if (deadline.hasExpired())
                return false;
            // Waits of 50 ms let the deadline be checked again. A program that has ended is given
            // up only when no full line is left to read.
            if (!m_process.waitForReadyRead(50) && m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return false;
        }
    }
    // Gives the exit code, -1 when the wait failed, as on a timeout, or -2 when the program
    // crashed or was killed.
    int finish(int timeoutMs = 20000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QStringList &lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_env.insert(QStringLiteral("KAVO_HOME"), m_dir.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // Only the runtime folder is made beforehand, open to its owner alone as the XDG rules
        // ask; home and data do not exist yet.
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The timeout travels in the environment, so each start can have its own limit for waiting on
    // the first instance.
    std::unique_ptr<Probe> start(const QStringList &args, int reShowTimeoutMs = 10000)
    {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("KAVO_RESHOW_TIMEOUT_MS"), QString::number(reShowTimeoutMs));
        return std::make_unique<Probe>(env, QStringList { QStringLiteral("kavo"), QStringLiteral("TfmZa3DerIrav") } + args);
    }

    QString runtimeFile(const QString &suffix) const
    {
        return m_dir.filePath(QStringLiteral("run/kavo/")) + suffix;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

} // namespace

TEST_F(SingleInstance, SecondStartReShowsTheFirstAndHandsItsCommandLineOver)
{
    auto first = start({});
    ASSERT_TRUE(first->waitForLine(QStringLiteral("READY")));
    EXPECT_TRUE(first->lines().contains(QStringLiteral("FIRST locked")));

    auto second = start({ QStringLiteral("-SearchKey"), QStringLiteral("周杰伦 晴天"), QStringLiteral("a@b \"c\"") });
    EXPECT_EQ(second->finish(), 0);
    // With this as its only line, the second start cannot have printed FIRST locked.
    EXPECT_EQ(second->lines(), QStringList { QStringLiteral("HANDED-OFF") });
    ASSERT_TRUE(first->waitForLine(QStringLiteral("COMMAND")));
    const QStringList lines = first->lines();
    const qsizetype reshown = lines.indexOf(QStringLiteral("RESHOWN"));
    ASSERT_GE(reshown, 0);
    // The arguments arrive joined by @@@@, with spaces, quotes, a lone @ and non-ASCII text
    // unchanged. value() gives an empty string past the end, so a missing line fails here without
    // a crash.
    EXPECT_EQ(lines.value(reshown + 1), QStringLiteral("COMMAND -SearchKey@@@@周杰伦 晴天@@@@a@b \"c\""));

    // A third start ends the first through the same hand-off.
    auto third = start({ QStringLiteral("quit") });
    EXPECT_EQ(third->finish(), 0);
    EXPECT_EQ(first->finish(), 0);
}

TEST_F(SingleInstance, AKilledFirstInstanceLeavesNothingThatBlocksANewStart)
{
    auto first = start({});
    ASSERT_TRUE(first->waitForLine(QStringLiteral("READY")));
    first->kill();
    // Its lock file and socket are still there.
    EXPECT_TRUE(QFile::exists(runtimeFile(QStringLiteral("kavo.lock"))));
    EXPECT_TRUE(QFile::exists(runtimeFile(QStringLiteral("TfmZa3DerIrav.sock"))));

    // The leftovers must not pass for a living instance: this start has to take the lock and also
    // accept the hand-off that follows.
    auto next = start({});
    ASSERT_TRUE(next->waitForLine(QStringLiteral("READY")));
    EXPECT_TRUE(next->lines().contains(QStringLiteral("FIRST locked")));
    auto handOff = start({ QStringLiteral("quit") });
    EXPECT_EQ(handOff->finish(), 0);
    EXPECT_EQ(handOff->lines(), QStringList { QStringLiteral("HANDED-OFF") });
    EXPECT_EQ(next->finish(), 0);
}

TEST_F(SingleInstance, AFirstInstanceThatNeverAnswersEndsTheSecondStart)
{
    auto mute = start({ QStringLiteral("--mute") });
    ASSERT_TRUE(mute->waitForLine(QStringLiteral("READY")));

    QElapsedTimer clock;
    clock.start();
    auto second = start({ QStringLiteral("-SearchKey"), QStringLiteral("x") }, 800);
    EXPECT_EQ(second->finish(), 5);
    // The clock also counts the process start, so only the lower bound can be checked exactly.
    EXPECT_GE(clock.elapsed(), 800);
    // It never runs as a start of its own: the lock stays with the mute one.
    EXPECT_TRUE(second->lines().contains(QStringLiteral("NOT-ANSWERING")));
    EXPECT_TRUE(second->lines().filter(QStringLiteral("FIRST")).isEmpty());
}

TEST_F(SingleInstance, TheSecondStartWaitsForAFirstThatIsStillStartingOrEnding)
{
    // Still starting: its window opens 1.5 s after it took the lock.
    {
        auto late = start({ QStringLiteral("--late"), QStringLiteral("1500") });
        // FIRST comes with the lock and READY later, so the second start falls into the gap of 1.5
        // s, which its default timeout of 10 s outlasts.
        ASSERT_TRUE(late->waitForLine(QStringLiteral("FIRST")));
        auto second = start({ QStringLiteral("quit") });
        EXPECT_EQ(second->finish(), 0);
        EXPECT_EQ(second->lines(), QStringList { QStringLiteral("HANDED-OFF") });
        EXPECT_EQ(late->finish(), 0);
    }
    // Ending: the holder goes away while the second start waits, which then
    // takes the lock itself.
    {
        auto mute = start({ QStringLiteral("--mute") });
        ASSERT_TRUE(mute->waitForLine(QStringLiteral("READY")));
        auto second = start({}, 8000);
        // Gives the second start time to run into the mute holder; 700 ms is well inside its 8 s,
        // so the kill comes while it still waits.
        QThread::msleep(700);
        mute->kill();
        ASSERT_TRUE(second->waitForLine(QStringLiteral("READY")));
        EXPECT_TRUE(second->lines().contains(QStringLiteral("FIRST locked")));
    }
}
