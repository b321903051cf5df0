/*
 * Checks the parsing of version texts into four numbers, the titles built from them, and the
 * search for a version block in a file or in the running program. The blocks are written into
 * temporary files between other bytes; the last test compares the program's own block with the
 * version given by the build.
 */
#include "foundation/UltraVersion.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::writeFile;

// A file holding a version block among other bytes, as an executable does.
QByteArray fileWithVersion(const QByteArray &fileVersion)
{
    // The start marker occurs here once without a block behind it, so the search must go on to the
    // real one. The text holds zero bytes, which is why its length is passed on explicitly, less
    // the final terminator.
    static const char head[] = "\x7f" "ELF junk\0\x01KAVO-VERSION-INFO\x02\0more";
    return QByteArray(head, sizeof head - 1)
           + "\x01KAVO-VERSION-INFO\x02" "FileVersion=" + fileVersion + "\nProductName=kavo\n\x03" + "tail";
}

TEST(UltraVersionTest, VersionTextsGiveFourNumbers)
{
    struct Case
    {
        const char *text;
        int numbers[4];
    };
    const Case cases[] = {
        {"2.1.0.300", {2, 1, 0, 300}},
        {"2, 1, 0, 300", {2, 1, 0, 300}},
        {"1.0 beta", {1, 0, -1, -1}},
        {"3.4", {3, 4, -1, -1}},
        {"7", {7, -1, -1, -1}},
        {"", {-1, -1, -1, -1}},
        {"1..2.3", {1, -1, 2, 3}},
    };
    for (const Case &c : cases) {
        // Filled with 9, a value no case expects, so an entry the parser leaves untouched shows
        // up. Missing or empty parts become -1: "1..2.3" gives 1, -1, 2, 3.
        int numbers[4] = {9, 9, 9, 9};
        TUltraVersion::ParseVersionText(QString::fromLatin1(c.text), numbers);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(numbers[i], c.numbers[i]) << c.text << " part " << i;
    }
}

TEST(UltraVersionTest, TitlesFollowTheOptions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kavo");
    ASSERT_TRUE(writeFile(path, fileWithVersion("2.1.0.300")));
    TUltraVersion version;
    version.ProgramName = "kavo";
    version.SetFileName(path);
    EXPECT_EQ(version.FileName(), path);
    EXPECT_EQ(version.Title(), "kavo v2.1 Build 300");
    EXPECT_EQ(version.VersionTitle(), "2.1 Build 300");
    // Adds the third number, so "2.1" becomes "2.1.0"; with no options the build number goes as
    // well.
    version.Options |= TUltraVersion::voSubVersionIndex;
    EXPECT_EQ(version.Title(), "kavo v2.1.0 Build 300");
    version.Options = 0;
    EXPECT_EQ(version.Title(), "kavo v2.1");
    EXPECT_EQ(version.BuildNumber(), 300);

    // A file that cannot be read leaves the version as it was.
    version.SetFileName(dir.filePath("missing"));
    EXPECT_EQ(version.MainVersion(), 2);

    // A file without a version block gives four -1.
    ASSERT_TRUE(writeFile(dir.filePath("plain"), "no version here \x01KAVO-VERSION-INFO\x02 but no end"));
    version.SetFileName(dir.filePath("plain"));
    EXPECT_EQ(version.MainVersion(), -1);
    EXPECT_EQ(version.SubVersion(), -1);
    EXPECT_EQ(version.SubVersionIndex(), -1);
    EXPECT_EQ(version.BuildNumber(), -1);
}

TEST(UltraVersionTest, TheRunningProgramCarriesTheBuildsVersion)
{
    // Built without a file name, it reads the block of the running program.
    TUltraFileVersion own;
    ASSERT_TRUE(own.HasVersion());
    EXPECT_EQ(own.GetVersionKeyValue(4), KAVO_TEST_FILE_VERSION);
    EXPECT_EQ(own.GetVersionKeyValue(10), KAVO_TEST_FILE_VERSION);
    EXPECT_EQ(own.GetVersionKeyValue(9), "kavo");
    EXPECT_TRUE(own.GetVersionKeyValue(1).isEmpty());
    EXPECT_TRUE(own.GetVersionKeyValue(0).isEmpty());
    EXPECT_TRUE(own.GetVersionKeyValue(13).isEmpty());

    // The same block is found in the executable file itself.
    TUltraFileVersion fromFile(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(fromFile.Items(), own.Items());

    TUltraVersion version;
    int expected[4];
    TUltraVersion::ParseVersionText(KAVO_TEST_FILE_VERSION, expected);
    EXPECT_EQ(version.MainVersion(), expected[0]);
    EXPECT_EQ(version.SubVersion(), expected[1]);
    EXPECT_EQ(version.SubVersionIndex(), expected[2]);
    EXPECT_EQ(version.BuildNumber(), expected[3]);
    // The build's version must have all four parts; a missing last one would be -1 and would spoil
    // the title expected below.
    EXPECT_GE(expected[3], 0);
    EXPECT_EQ(version.VersionTitle(), QString("%1.%2 Build %3").arg(expected[0]).arg(expected[1]).arg(expected[3]));

    TUltraFileVersion none(QStringLiteral("/nonexistent/file"));
    EXPECT_FALSE(none.HasVersion());
}

} // namespace
