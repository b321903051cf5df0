/*
 * Compares FileBytes with an in-memory copy of the same file, region by region, and checks which
 * paths it opens. The file sizes are built from the head and tail constants, so regions fall
 * inside those parts, across their edges and past the end.
 */
#include "media/FileBytes.h"

#include "MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using media::FileBytes;

// Whatever was read ahead, every region reads as the file holds it.
TEST(FileBytes, RegionsReadAsTheFileHoldsThem)
{
    QTemporaryDir dir;
    constexpr qint64 Head = FileBytes::HeadBytes;
    constexpr qint64 Tail = FileBytes::TailBytes;
    // The sizes leave a gap of 50000 bytes between head and tail, none at all, or make a small
    // file. At 3000 bytes, size - 3586 is -586, so that region must come back empty.
    for (const qint64 size : {Head + Tail + 50000, Head + Tail, qint64(3000)}) {
        SCOPED_TRACE(size);
        const QByteArray content = fixtures::pattern(int(size), int(size % 97));
        const QString path = dir.filePath(QString::number(size));
        ASSERT_TRUE(fixtures::writeFile(path, content));
        const struct {
            qint64 offset, count;
        } regions[] = {
            {0, 10}, {size - 128, 128}, {10, Head + 100}, {Head - 4, 8}, {size / 2, 3458},
            {size - Tail - 10, 20}, {size - 32, 32}, {size - 3586, 3458}, {size - 5, 100},
            {size, 10}, {size + 10, 10}, {-1, 10}, {5, 0}, {0, size + 1},
        };
        FileBytes file;
        ASSERT_TRUE(file.open(path));
        EXPECT_EQ(file.size(), size);
        EXPECT_EQ(file.path(), path);
        for (int pass = 0; pass < 2; ++pass) { // the second from what was kept
            for (const auto &r : regions) {
                // A negative offset needs this test, as mid(-1, 10) would return the first 9
                // bytes. A count past the end is cut: 100 bytes from size - 5 give 5.
                const QByteArray expected = r.offset < 0 || r.offset >= size
                                                ? QByteArray()
                                                : content.mid(r.offset, r.count);
                EXPECT_EQ(file.read(r.offset, r.count), expected) << r.offset << " " << r.count;
            }
        }
    }
}

TEST(FileBytes, OnlyRegularFilesOpen)
{
    QTemporaryDir dir;
    FileBytes file;
    EXPECT_FALSE(file.open(dir.path()));
    EXPECT_FALSE(file.open(dir.filePath("missing")));
    EXPECT_FALSE(file.open(QString()));
    // After the failed opens a read gives nothing.
    EXPECT_TRUE(file.read(0, 10).isEmpty());
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("empty"), QByteArray()));
    ASSERT_TRUE(file.open(dir.filePath("empty")));
    EXPECT_EQ(file.size(), 0);
    EXPECT_TRUE(file.read(0, 10).isEmpty());
}
