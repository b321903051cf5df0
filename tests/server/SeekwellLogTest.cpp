#include "server/SeekwellLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SeekwellLogTest, ABatchWritesItsLinesTogetherEachWithItsOwnTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto old = TSeekwellLog::Logger();
    const QString fileName = dir.filePath(QStringLiteral("Seekwell.log"));
    ASSERT_TRUE(TSeekwellLog::OpenFile(fileName));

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
    TSeekwellLog::WriteOut();
    TSeekwellLog::SetLogger(old);

    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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

} // namespace
