/*
 * Tests opening, sizes and positioned reads against real files in a temporary folder. A reader and
 * a writer hold the same file open, so the size noted at opening can be told from the size now.
 */
#include "platform/RandomAccessFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::RandomAccessFile;

// Reading opens regular files only, and finding that a pipe is none does
// not wait for a writer.
TEST(RandomAccessFile, ReadingOpensRegularFilesOnly)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    RandomAccessFile file;
    EXPECT_FALSE(file.open(dir.filePath("fifo"), RandomAccessFile::ReadOnly));
    EXPECT_FALSE(file.open(dir.path(), RandomAccessFile::ReadOnly));
    EXPECT_FALSE(file.open(dir.filePath("missing"), RandomAccessFile::ReadOnly));
    // One object went through the three failed attempts and must still count as closed.
    EXPECT_FALSE(file.isOpen());
}

TEST(RandomAccessFile, SizeAtOpenStaysWhileTheFileGrows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a");
    RandomAccessFile writer;
    ASSERT_TRUE(writer.open(path, RandomAccessFile::ReadWrite));
    ASSERT_TRUE(writer.writeAt(0, "abcdef", 6));
    RandomAccessFile reader;
    ASSERT_TRUE(reader.open(path, RandomAccessFile::ReadOnly));
    ASSERT_TRUE(writer.writeAt(6, "ghij", 4));
    EXPECT_EQ(reader.sizeAtOpen(), 6);
    EXPECT_EQ(reader.size(), 10);
    char buffer[16] = {};
    // 16 bytes are asked for at offset 4 of 10, so 6 come back. They include the four written
    // after opening: sizeAtOpen() does not limit reading.
    EXPECT_EQ(reader.readAt(4, buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "efghij");
    reader.close();
    EXPECT_EQ(reader.sizeAtOpen(), 0);
}
