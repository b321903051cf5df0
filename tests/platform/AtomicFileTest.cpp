/*
 * Checks that files are written and copied whole or not at all, and that two files are compared by
 * content. Each test works in a temporary folder of its own. Failures are forced with a file-size
 * limit or a bad path; afterwards the test reads the old content back and, where a write was cut
 * short, lists the folder for leftovers.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestFiles.h"

#include <gtest/gtest.h>


using namespace platform;

using testing_support::FileSizeLimit;
using testing_support::readFile;

TEST(AtomicFile, WritesAndCreatesFolders)
{
    QTemporaryDir dir;
    // Neither a nor a/b exists yet, so the first write has to create both; the second replaces an
    // existing file.
    const QString path = dir.filePath("a/b/c.dat");
    ASSERT_TRUE(writeFileAtomically(path, "hello"));
    EXPECT_EQ(readFile(path), QByteArray("hello"));
    ASSERT_TRUE(writeFileAtomically(path, "x"));
    EXPECT_EQ(readFile(path), QByteArray("x"));
    EXPECT_EQ(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"c.dat"});
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dat");
    ASSERT_TRUE(writeFileAtomically(path, "old content"));
    {
        // The limit lasts only for this block. The old file is written before it, and 5000 bytes
        // against a limit of 1000 cannot be completed.
        FileSizeLimit limit(1000);
        EXPECT_FALSE(writeFileAtomically(path, QByteArray(5000, 'n')));
    }
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.dat"});

    // A folder where the file should be cannot be replaced.
    QDir(dir.path()).mkdir("folder");
    EXPECT_FALSE(writeFileAtomically(dir.filePath("folder"), "x"));
    EXPECT_FALSE(writeFileAtomically(QString(), "x"));
}

TEST(AtomicFile, CopiesWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QByteArray song(200000, 's');
    const QString source = dir.filePath("source.mp3");
    ASSERT_TRUE(writeFileAtomically(source, song));
    const QString target = dir.filePath("into/new/target.mp3");
    ASSERT_TRUE(copyFileAtomically(source, target));
    EXPECT_EQ(readFile(target), song);

    // A copy cut short by the file-size limit keeps the old target whole and
    // leaves no temporary file behind.
    ASSERT_TRUE(writeFileAtomically(target, "old song"));
    {
        // Half the song's 200000 bytes, so the copy fails partway through and not at its start.
        FileSizeLimit limit(100000);
        EXPECT_FALSE(copyFileAtomically(source, target));
    }
    EXPECT_EQ(readFile(target), QByteArray("old song"));
    EXPECT_EQ(QDir(dir.filePath("into/new")).entryList(QDir::Files), QStringList{"target.mp3"});

    // With no source to read, the existing target must not be emptied or removed.
    EXPECT_FALSE(copyFileAtomically(dir.filePath("missing.mp3"), target));
    EXPECT_EQ(readFile(target), QByteArray("old song"));
    EXPECT_FALSE(copyFileAtomically(source, QString()));

    // A file copied onto itself stays as it was.
    ASSERT_TRUE(copyFileAtomically(source, source));
    EXPECT_EQ(readFile(source), song);
}

TEST(AtomicFile, SameContentComparesEveryByte)
{
    QTemporaryDir dir;
    const QByteArray song(200000, 's');
    QByteArray lastByteOther = song;
    // Only the very last byte differs and the lengths are equal, so a comparison that stops early
    // would call the files the same.
    lastByteOther[lastByteOther.size() - 1] = 't';
    const struct
    {
        const char *what;
        QByteArray other;
        bool same;
    } cases[] = {
        {"the same bytes", song, true},
        {"one byte other, past the first block", lastByteOther, false},
        {"a head of it", song.left(70000), false},
        {"longer", song + 's', false},
    };
    const QString a = dir.filePath("a.mp3");
    ASSERT_TRUE(testing_support::writeFile(a, song));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString b = dir.filePath("b.mp3");
        ASSERT_TRUE(testing_support::writeFile(b, c.other));
        // Asked in both orders, because one file may be the beginning of the other: with 70000 of
        // 200000 bytes, the shorter one runs out first on either side.
        EXPECT_EQ(sameFileContent(a, b), c.same);
        EXPECT_EQ(sameFileContent(b, a), c.same);
    }
    EXPECT_TRUE(sameFileContent(a, a));
    EXPECT_FALSE(sameFileContent(a, dir.filePath("missing.mp3")));
    // A file that cannot be read equals nothing, not even the same path, so a shortcut for equal
    // paths must not skip the reading.
    EXPECT_FALSE(sameFileContent(dir.filePath("missing.mp3"), dir.filePath("missing.mp3")));
}
