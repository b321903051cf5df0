#include "platform/BoundedRead.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Reads of a file larger than one piece stop at the limit or at the end,
// and give the bytes in order.
TEST(BoundedRead, StopsAtTheLimitOrTheEnd)
{
    QByteArray content;
    for (int i = 0; i < 150000; ++i)
        content += char('a' + i % 26);
    QTemporaryDir dir;
    QFile file(dir.filePath("f"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    for (const qint64 limit : {qint64(0), qint64(1), qint64(65536), qint64(65537), qint64(149999),
                               qint64(150000), qint64(150001), qint64(16) << 20}) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(platform::readAtMost(file, limit), content.left(limit)) << limit;
        file.close();
    }
}
