#include "server/SeekwellLog.h"

#include "ScopedFileSizeLimit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The server's log written to a file of a temporary folder while alive; the
// logger in place before comes back with End().
class LogFile
{
public:
    LogFile()
        : m_old(TSeekwellLog::Logger())
        , m_fileName(m_dir.filePath(QStringLiteral("Seekwell.log")))
    {
        m_opened = m_dir.isValid() && TSeekwellLog::OpenFile(m_fileName);
    }
    ~LogFile() { End(); }

    bool Opened() const { return m_opened; }
    const QString &FileName() const { return m_fileName; }
    // The lines in the file so far.
    QStringList Lines() const
    {
        QFile file(m_fileName);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    }
    // Writes every line out and puts the logger before back.
    void End()
    {
        if (!m_old)
            return;
        TSeekwellLog::WriteOut();
        TSeekwellLog::SetLogger(std::exchange(m_old, nullptr));
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<spdlog::logger> m_old;
    QString m_fileName;
    bool m_opened = false;
};

TEST(SeekwellLogTest, ABatchWritesItsLinesTogetherEachWithItsOwnTime)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());

    // One thread logs a batch while another logs line by line.
    std::thread batched([] {
        const TSeekwellLogBatch batch;
        for (int i = 0; i < 50; ++i)
            TSeekwellLog::Value("batch line", i);
    });
    std::thread single([] {
        for (int i = 0; i < 50; ++i)
            TSeekwellLog::Value("single line", i);
    });
    batched.join();
    single.join();
    // What a recorder kept is logged again as it was.
    std::vector<std::string> texts;
    {
        const TSeekwellLogRecorder recorder;
        TSeekwellLog::Msg("recorded 广告");
        TSeekwellLog::Value("recorded value", 2);
        texts = recorder.Texts();
    }
    TSeekwellLog::Msg(texts);
    TSeekwellLog::Error(QStringLiteral("an error"));
    log.End();

    const QStringList lines = log.Lines();
    const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+\\] "
                                                  "(info|error) (.+)$"));
    QStringList logged;
    int firstBatchLine = -1, lastBatchLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = shape.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        logged.append(m.captured(2));
        if (m.captured(2).startsWith(QLatin1String("batch line"))) {
            if (firstBatchLine < 0)
                firstBatchLine = i;
            lastBatchLine = i;
        }
    }
    // The batch's lines stand together and in order.
    ASSERT_GE(firstBatchLine, 0);
    EXPECT_EQ(lastBatchLine - firstBatchLine, 49);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(logged.value(firstBatchLine + i), QStringLiteral("batch line = %1").arg(i));
        EXPECT_EQ(logged.count(QStringLiteral("single line = %1").arg(i)), 1);
    }
    EXPECT_EQ(logged.count(QStringLiteral("recorded 广告")), 2);
    EXPECT_EQ(logged.count(QStringLiteral("recorded value = 2")), 2);
    EXPECT_EQ(logged.count(QStringLiteral("an error")), 1);
    EXPECT_EQ(lines.size(), 105);
}

TEST(SeekwellLogTest, LinesFromManyThreadsReachTheFileWholeInTheirOrderAndWithoutAFlush)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());

    // Written out by the log itself, in a second or so, with no end of the log.
    TSeekwellLog::Msg("first line");
    QElapsedTimer waited;
    waited.start();
    while (!log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("first line")) && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(waited.elapsed(), 10000);

    // Far more than the log holds back at a time, some in batches.
    constexpr int Threads = 8, Lines = 4000;
    std::vector<std::thread> loggers;
    for (int t = 0; t < Threads; ++t)
        loggers.emplace_back([t] {
            for (int i = 0; i < Lines; i += 4) {
                const TSeekwellLogBatch batch;
                for (int j = i; j < i + 4; ++j)
                    TSeekwellLog::Msg(QStringLiteral("thread %1 line %2 %3").arg(t).arg(j).arg(QString(40, u'x')));
            }
        });
    for (std::thread &logger : loggers)
        logger.join();
    // Logged after every other line, by a thread that logged none of them.
    TSeekwellLog::Msg("last line");
    log.End();

    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 2 + Threads * Lines);
    EXPECT_TRUE(lines.last().endsWith(QLatin1String(" info last line"))) << lines.last().toStdString();
    const QRegularExpression shape(QStringLiteral(" info thread (\\d+) line (\\d+) x{40}$"));
    std::vector<int> next(Threads, 0);
    for (const QString &line : lines.mid(1, Threads * Lines)) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int thread = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), next[size_t(thread)]) << line.toStdString();
        ++next[size_t(thread)];
    }
}

TEST(SeekwellLogTest, ALineLoggedAfterAnotherThreadToldItComesAfterThatThreadsLine)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());

    // Two threads take turns, each logging once the other has logged: long
    // lines, so that the log is written out many times meanwhile.
    constexpr int Turns = 2000;
    std::mutex lock;
    std::condition_variable turned;
    int turn = 0;
    const auto player = [&](int me) {
        for (;;) {
            std::unique_lock wait(lock);
            turned.wait(wait, [&] { return turn >= Turns || turn % 2 == me; });
            if (turn >= Turns)
                return;
            TSeekwellLog::Msg(QStringLiteral("turn %1 %2").arg(turn).arg(QString(1000, u'y')));
            ++turn;
            turned.notify_all();
        }
    };
    std::thread first(player, 0), second(player, 1);
    first.join();
    second.join();
    log.End();

    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), Turns);
    const QRegularExpression shape(QStringLiteral(" info turn (\\d+) y{1000}$"));
    for (int i = 0; i < Turns; ++i) {
        const QRegularExpressionMatch m = shape.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << i;
        ASSERT_EQ(m.captured(1).toInt(), i);
    }
}

// A full disk under the log: the lines it cannot take are dropped, whether
// the writer thread, a batch or a flush writes them, and counted; the first
// write that succeeds again says how many went, once.
TEST(SeekwellLogTest, LinesAFullDiskRefusesAreDroppedAndCountedOnceItTakesLinesAgain)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());
    TSeekwellLog::Msg("before the disk filled");
    TSeekwellLog::Logger()->flush();
    const QStringList before = log.Lines();
    ASSERT_EQ(before.size(), 1);

    constexpr int Single = 30, Batches = 10;
    {
        // The file cannot grow: every write fails as on a full disk.
        const testing_support::ScopedFileSizeLimit full(rlim_t(QFileInfo(log.FileName()).size()));
        ASSERT_TRUE(full.active());
        for (int i = 0; i < Single; ++i)
            TSeekwellLog::Msg(QStringLiteral("lost line %1 %2").arg(i).arg(QString(200, u'x')));
        // The writer thread's round comes while the disk is full.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < Batches; ++i) {
            const TSeekwellLogBatch batch;
            TSeekwellLog::Msg(QStringLiteral("lost batch line %1").arg(i));
            TSeekwellLog::Error(QStringLiteral("lost error %1").arg(i)); // written at once
        }
        TSeekwellLog::Logger()->flush();
        EXPECT_EQ(log.Lines(), before);
    }

    TSeekwellLog::Msg("after the disk had room again");
    TSeekwellLog::Logger()->flush();
    TSeekwellLog::Msg("and one more");
    log.End();
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], before[0]);
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(" warning %1 lines of this log could not be written and were dropped").arg(Single + 2 * Batches)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" info after the disk had room again")));
    EXPECT_TRUE(lines[3].endsWith(QLatin1String(" info and one more")));
}

// A disk that takes part of a write, with lines of several threads in it:
// the piece it took is cut off again, and the lines count as dropped.
TEST(SeekwellLogTest, APartOfAWriteTheDiskTookIsCutOffAgain)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());
    TSeekwellLog::Msg("before the disk filled");
    TSeekwellLog::Logger()->flush();
    const QStringList before = log.Lines();
    ASSERT_EQ(before.size(), 1);
    const qint64 size = QFileInfo(log.FileName()).size();

    constexpr int Threads = 4, Lines = 10;
    {
        // Room for a part of a line, whatever a write holds.
        const testing_support::ScopedFileSizeLimit full(rlim_t(size + 60));
        ASSERT_TRUE(full.active());
        std::vector<std::thread> loggers;
        for (int t = 0; t < Threads; ++t)
            loggers.emplace_back([t] {
                for (int i = 0; i < Lines; ++i)
                    TSeekwellLog::Msg(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(80, u'z')));
            });
        for (std::thread &logger : loggers)
            logger.join();
        TSeekwellLog::Logger()->flush();
        EXPECT_EQ(QFileInfo(log.FileName()).size(), size);
        EXPECT_EQ(log.Lines(), before);
    }

    TSeekwellLog::Msg("after the disk had room again");
    log.End();
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], before[0]);
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(" warning %1 lines of this log could not be written and were dropped").arg(Threads * Lines)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" info after the disk had room again")));
}

// Two threads taking turns with short lines: a round of the writer holds
// many pieces of each, which reach the file in their order.
TEST(SeekwellLogTest, ShortLinesOfTwoThreadsTakingTurnsKeepTheirOrder)
{
    LogFile log;
    ASSERT_TRUE(log.Opened());

    constexpr int Turns = 6000;
    std::mutex lock;
    std::condition_variable turned;
    int turn = 0;
    const auto player = [&](int me) {
        for (;;) {
            std::unique_lock wait(lock);
            turned.wait(wait, [&] { return turn >= Turns || turn % 2 == me; });
            if (turn >= Turns)
                return;
            TSeekwellLog::Value("turn", turn);
            ++turn;
            turned.notify_all();
        }
    };
    std::thread first(player, 0), second(player, 1);
    first.join();
    second.join();
    log.End();

    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), Turns);
    for (int i = 0; i < Turns; ++i)
        ASSERT_TRUE(lines[i].endsWith(QStringLiteral(" info turn = %1").arg(i))) << lines[i].toStdString();
}

} // namespace
