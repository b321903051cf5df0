// Keywords handed to kavo: as command lines to the running kavo in the order
// they were added, or by starting kavo once with an argument list when none
// answers; every keyword arrives normalised as one keyword.

#include "hitwallax/KeywordHandOff.h"

#include "ChartHome.h"
#include "KavoStandIn.h"

#include "foundation/UltraCommandLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Waits for the worker while this thread serves the stand-in's endpoint.
bool waitIdle(TMdrKeywordHandOff &handOff, int timeoutMs = 60000)
{
    return testsupport::processEventsUntil([&] { return handOff.WaitUntilIdle(0); }, timeoutMs);
}

// A stand-in "kavo" program: a script that appends its arguments, one a
// line, and a line "--" to a file beside it.
QString writeRecordingProgram(const QString &folder)
{
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/kavo");
    QFile out(program);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write("#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/started.txt\"; done\n"
              "echo -- >> \"$(dirname \"$0\")/started.txt\"\n");
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

QStringList startedLines(const QString &folder)
{
    QFile in(folder + QStringLiteral("/started.txt"));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(ChartKeywordHandOff, RunningKavoGetsEachKeywordInOrderAsOneCommandLine)
{
    ChartHome home;
    KavoStandIn kavo;
    ASSERT_TRUE(kavo.listen());
    QTemporaryDir programs;
    TMdrKeywordHandOff handOff(programs.path());
    handOff.Add(QStringLiteral("Third Song Artist"));
    handOff.Add(QStringLiteral("Second Song"));
    handOff.Add(QStringLiteral("First"));
    ASSERT_TRUE(waitIdle(handOff));

    ASSERT_EQ(kavo.messages().size(), 3u);
    for (const platform::LocalMessage &message : kavo.messages()) {
        EXPECT_EQ(message.code, 1234568u);
        ASSERT_FALSE(message.data.isEmpty());
        EXPECT_EQ(message.data.back(), '\0');
        EXPECT_EQ(message.data.count('\0'), 1);
    }
    EXPECT_EQ(kavo.messages()[0].data, QByteArray("-SearchKey@@@@Third Song Artist", 32));
    EXPECT_EQ(kavo.texts(),
              (QStringList{QStringLiteral("-SearchKey@@@@Third Song Artist"),
                           QStringLiteral("-SearchKey@@@@Second Song"), QStringLiteral("-SearchKey@@@@First")}));
}

TEST(ChartKeywordHandOff, KeywordsFromPagesArriveAsOneNormalisedKeywordEach)
{
    ChartHome home;
    KavoStandIn kavo;
    ASSERT_TRUE(kavo.listen());
    QTemporaryDir programs;
    TMdrKeywordHandOff handOff(programs.path());
    const QStringList keywords = {
        QStringLiteral("\"Quoted\" 'Song'"),
        QStringLiteral("  many   blanks\tand\ttabs  "),
        QStringLiteral("-s hidden"),
        QStringLiteral("song@@@@-x.melv@@@@-kavo://ZMSD/?evil"),
        QStringLiteral("open -x.melv now"),
        QStringLiteral("晴天 周杰伦"),
        QStringLiteral("line\nbreak\x01"
                       "bell"),
        QStringLiteral("  --  "),
    };
    for (const QString &keyword : keywords)
        handOff.Add(keyword);
    ASSERT_TRUE(waitIdle(handOff));

    // The blank-only one was skipped.
    const QStringList expected = {
        QStringLiteral("Quoted Song"),     QStringLiteral("many blanks and tabs"),
        QStringLiteral("s hidden"),        QStringLiteral("song x.melv kavo ZMSD evil"),
        QStringLiteral("open x.melv now"), QStringLiteral("晴天 周杰伦"),
        QStringLiteral("line break bell"),
    };
    ASSERT_EQ(kavo.texts().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QString text = kavo.texts()[i];
        // kavo reads the text as its command line: one "SearchKey" switch
        // with the keyword as its one value.
        TUltraCommandLine commandLine;
        commandLine.ParseText(text);
        ASSERT_EQ(commandLine.Count(), 1) << text.toStdString();
        EXPECT_EQ(commandLine.Param(0)->Name, QStringLiteral("SearchKey"));
        EXPECT_EQ(commandLine.Param(0)->Values, QStringList{expected[i]}) << text.toStdString();
    }
}

TEST(ChartKeywordHandOff, WithoutKavoItIsStartedOnceWithAnArgumentListAndTheRestFollowOnceItAnswers)
{
    ChartHome home;
    QTemporaryDir root;
    // Blanks in the folder, and a program of the folder's first word beside it.
    const QString folder = root.path() + QStringLiteral("/My Programs/chart browser");
    ASSERT_FALSE(writeRecordingProgram(folder).isEmpty());
    ASSERT_FALSE(writeRecordingProgram(root.path() + QStringLiteral("/My")).isEmpty());

    KavoStandIn kavo;
    TMdrKeywordHandOff handOff(folder);
    std::atomic<int> starts{0};
    handOff.OnStarted = [&](qint64) { ++starts; };
    handOff.Add(QStringLiteral("-s first \"song\""));
    handOff.Add(QStringLiteral("second song"));
    handOff.Add(QStringLiteral("third song"));
    // The started program answers once it ran.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return startedLines(folder).contains("--"); }, 30000));
    ASSERT_TRUE(kavo.listen());
    ASSERT_TRUE(waitIdle(handOff));

    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(startedLines(folder), (QStringList{"-SearchKey", "s first song", "--"}));
    EXPECT_TRUE(startedLines(root.path() + QStringLiteral("/My")).isEmpty());
    EXPECT_EQ(kavo.texts(),
              (QStringList{QStringLiteral("-SearchKey@@@@second song"), QStringLiteral("-SearchKey@@@@third song")}));
}

TEST(ChartKeywordHandOff, ABusyKavoGetsNoSecondInstanceBesideIt)
{
    ChartHome home;
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/bin");
    ASSERT_FALSE(writeRecordingProgram(folder).isEmpty());
    KavoStandIn kavo;
    ASSERT_TRUE(kavo.listen());
    TMdrKeywordHandOff handOff(folder);
    handOff.AnswerTimeoutMs = 500;
    std::atomic<int> starts{0};
    handOff.OnStarted = [&](qint64) { ++starts; };
    handOff.Add(QStringLiteral("busy"));
    // This thread serves the stand-in's endpoint: blocked here, it never answers.
    ASSERT_TRUE(handOff.WaitUntilIdle(60000));
    EXPECT_EQ(starts.load(), 0);
    EXPECT_TRUE(startedLines(folder).isEmpty());
}

TEST(ChartKeywordHandOff, AStartedKavoThatNeverAnswersGetsNoSecondStart)
{
    ChartHome home;
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/bin");
    ASSERT_FALSE(writeRecordingProgram(folder).isEmpty());
    TMdrKeywordHandOff handOff(folder);
    handOff.StartTimeoutMs = 1500;
    std::atomic<int> starts{0};
    handOff.OnStarted = [&](qint64) { ++starts; };
    for (const char *keyword : {"one", "two", "three"})
        handOff.Add(QString::fromLatin1(keyword));
    ASSERT_TRUE(waitIdle(handOff));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return startedLines(folder).contains("--"); }, 30000));

    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(startedLines(folder), (QStringList{"-SearchKey", "one", "--"}));

    // A later hand-off, with nothing queued in between, may start it again.
    handOff.Add(QStringLiteral("four"));
    ASSERT_TRUE(waitIdle(handOff));
    EXPECT_EQ(starts.load(), 2);
}

TEST(ChartKeywordHandOff, WithoutKavoBesideItNothingStartsAndNothingFails)
{
    ChartHome home;
    QTemporaryDir programs;
    // A "kavo" that is no program is not started either.
    ChartHome::write(programs.filePath(QStringLiteral("kavo")), "not a program");
    QFile::setPermissions(programs.filePath(QStringLiteral("kavo")), QFile::ReadOwner | QFile::WriteOwner);
    TMdrKeywordHandOff handOff(programs.path());
    std::atomic<int> starts{0};
    handOff.OnStarted = [&](qint64) { ++starts; };
    handOff.Add(QStringLiteral("one"));
    handOff.Add(QStringLiteral("two"));
    ASSERT_TRUE(waitIdle(handOff));
    EXPECT_EQ(starts.load(), 0);
    EXPECT_EQ(ChartHome::read(programs.filePath(QStringLiteral("kavo"))), QByteArray("not a program"));

    // A kavo that comes later gets what is added then.
    KavoStandIn kavo;
    ASSERT_TRUE(kavo.listen());
    handOff.Add(QStringLiteral("three"));
    ASSERT_TRUE(waitIdle(handOff));
    EXPECT_EQ(kavo.texts(), QStringList{QStringLiteral("-SearchKey@@@@three")});
}

namespace {

// A kavo that listens but does not answer: its endpoint runs on a thread of
// its own and holds every message until released.
class SilentKavo : public QThread
{
public:
    SilentKavo()
    {
        start();
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    ~SilentKavo() override
    {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
        quit();
        wait();
    }
    bool listening() const { return m_listening; }
    bool waitForMessage(int timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_arrived > 0; });
    }

protected:
    void run() override
    {
        platform::LocalEndpoint endpoint;
        endpoint.OnMessage = [this](const platform::LocalMessage &) {
            std::unique_lock lock(m_lock);
            ++m_arrived;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            return platform::LocalReply{1, {}};
        };
        {
            std::lock_guard lock(m_lock);
            m_listening = endpoint.listen(CommandForwarding::EndpointName());
            m_ready = true;
        }
        m_changed.notify_all();
        exec();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_listening = false;
    int m_arrived = 0;
    bool m_released = false;
};

} // namespace

// The chart window goes while kavo holds a keyword without answering: the
// send is dropped at once instead of waiting out its answer time.
TEST(ChartKeywordHandOff, EndingWhileAKavoHoldsAKeywordUnansweredReturnsAtOnce)
{
    ChartHome home;
    SilentKavo kavo;
    ASSERT_TRUE(kavo.listening());
    QTemporaryDir programs;
    auto handOff = std::make_unique<TMdrKeywordHandOff>(programs.path());
    std::atomic<int> starts{0};
    handOff->OnStarted = [&](qint64) { ++starts; };
    handOff->Add(QStringLiteral("held"));
    handOff->Add(QStringLiteral("never sent"));
    ASSERT_TRUE(kavo.waitForMessage(60000));
    QElapsedTimer clock;
    clock.start();
    handOff.reset();
    // The answer time is 10 s: a free that waited for it would take that.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(starts.load(), 0);
}
