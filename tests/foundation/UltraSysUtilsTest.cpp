/*
 * Checks the static helpers of TUltraSysUtils against known answers: texts and numbers, path and
 * file names, the file system, pointers kept in a QVariant and trimming from several threads. Most
 * tests walk a table and print the row's input on failure, so a new case is usually one more row.
 * The tests share no state. The file system test works inside its own temporary folder, which goes
 * away with the QTemporaryDir object.
 */
#include "foundation/UltraSysUtils.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(UltraSysUtils, ChineseCharacters)
{
    const struct {
        const char *text;
        // Zero turns into QChar(0) in the comparison, so "none" is a null character, not an empty
        // text.
        char initial; // 0: none
        bool hanzi;
    } cases[] = {
        {"啊", 'A', true}, {"爸爸", 'B', true}, {"周杰伦", 'Z', true}, {"晴天", 'Q', true},
        {"学", 'X', true}, {"雪", 'X', true},   {"选", 'X', true},    {"压", 'Y', true},
        {"座", 'Z', true}, {"abc", 0, false},   {"", 0, false},       {"、", 0, false},
        {"亍", 0, true}, // level-2 characters are not ordered by pinyin
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(TUltraSysUtils::GetPinyinInitial(text), QChar(c.initial)) << c.text;
        EXPECT_EQ(TUltraSysUtils::BeginsWithHanzi(text), c.hanzi) << c.text;
    }
}

TEST(UltraSysUtils, NumbersAndDurations)
{
    // The sign is not counted in the eight digits: -42 gives a minus and 00000042. Longer numbers
    // keep all their digits.
    EXPECT_EQ(TUltraSysUtils::IntToZeroPadded(-42), QStringLiteral("-00000042"));
    EXPECT_EQ(TUltraSysUtils::IntToZeroPadded(123456789), QStringLiteral("123456789"));
    EXPECT_EQ(TUltraSysUtils::IntToZeroPadded(0), QStringLiteral("00000000"));

    const struct {
        bool zeroHours;
        // Unit 0 takes the value as milliseconds, so 65000 is 65 seconds, 01:05. Unit 1 takes it
        // as frames to be divided by fps: 250 / 25 gives 10 seconds. Unit 2 gives an empty text.
        int unit;
        int fps;
        qint64 value;
        const char *expected;
    } durations[] = {
        {false, 0, 0, 0, ""},          {false, 0, 0, 999, "00:01"},
        {false, 0, 0, 65000, "01:05"}, {true, 0, 0, 65000, "00:01:05"},
        {false, 0, 0, 3725000, "01:02:05"}, {false, 0, 0, 36000000, "10:00:00"},
        {false, 0, 0, 2500, "00:02"},  // halves round to even
        {false, 0, 0, 3500, "00:04"},
        {false, 1, 0, 36, "00:02"},    // 18 frames a second by default
        {false, 1, 25, 250, "00:10"},  {false, 2, 0, 5000, ""},
        {false, 0, 0, -5, ""},
    };
    for (const auto &d : durations)
        EXPECT_EQ(TUltraSysUtils::DurationToText(d.zeroHours, d.unit, d.fps, d.value),
                  QString::fromUtf8(d.expected))
            << d.value;
}

TEST(UltraSysUtils, OneFolderNamePerPart)
{
    const struct
    {
        // Separators and control characters turn into blanks, and what is then only dots and
        // blanks becomes empty. So no name can step up a folder, while "..a" stays a legal name.
        const char *name;
        const char *expected;
    } cases[] = {
        {"Moon", "Moon"}, {"..", ""},      {".", ""},        {"...", ""},  {" . ", ""},     {"", ""},
        {"a/b", "a b"},   {"a\\b", "a b"}, {"../x", ".. x"}, {"\x7f", ""}, {"a\tb", "a b"}, {"..a", "..a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraSysUtils::PathComponent(QString::fromUtf8(c.name)).toStdString(), std::string(c.expected))
            << c.name;
}

TEST(UltraSysUtils, PathsAndTokens)
{
    EXPECT_EQ(TUltraSysUtils::AddBackslash(QStringLiteral("/music")), QStringLiteral("/music/"));
    EXPECT_EQ(TUltraSysUtils::AddBackslash(QStringLiteral("/music/")), QStringLiteral("/music/"));
    // An empty path stays empty; adding the slash would turn it into the root folder.
    EXPECT_EQ(TUltraSysUtils::AddBackslash(QString()), QString());

    const struct {
        const char *path;
        // Drive, server and share are not folders: //server/share/Rock/x gives Rock. Relative
        // paths and bare roots give an empty text.
        const char *top;
    } tops[] = {
        {"C:\\Music\\Pop\\a.mp3", "Music"}, {"/home/me/a.mp3", "home"}, {"//server/share/Rock/x", "Rock"},
        {"C:\\", ""}, {"relative/a.mp3", ""}, {"/", ""},
    };
    for (const auto &t : tops)
        EXPECT_EQ(TUltraSysUtils::ExtractTopFolder(QString::fromUtf8(t.path)), QString::fromUtf8(t.top)) << t.path;

    QString text = QStringLiteral("a@@@@b@@@@@@@@c");
    // The token and its separator are cut from the caller's text, so repeated calls walk through
    // it.
    EXPECT_EQ(TUltraSysUtils::FetchToken(u"@@@@", text), QStringLiteral("a"));
    EXPECT_EQ(text, QStringLiteral("b@@@@@@@@c"));
    QStringList list;
    // Eight signs are two separators with an empty part between them. That part is dropped,
    // leaving b and c, and the text is used up.
    EXPECT_TRUE(TUltraSysUtils::SplitToList(u"@@@@", text, &list));
    EXPECT_EQ(list, (QStringList{"b", "c"}));
    EXPECT_TRUE(text.isEmpty());
    text = QStringLiteral("x");
    // An empty separator is refused with the text untouched, which the FetchToken call below
    // relies on.
    EXPECT_FALSE(TUltraSysUtils::SplitToList(u"", text, &list));
    EXPECT_EQ(text, QStringLiteral("x"));
    EXPECT_EQ(TUltraSysUtils::FetchToken(u",", text), QStringLiteral("x"));
    EXPECT_TRUE(text.isEmpty());

    EXPECT_EQ(TUltraSysUtils::CleanFileName(u"a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("a b c d e f g h i j"));
    EXPECT_EQ(TUltraSysUtils::CleanFolderPath(u"C:\\My*Music\\a?b"), QStringLiteral("C:/My Music/a b"));
}

TEST(UltraSysUtils, FilesAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f.bin");
    ASSERT_TRUE(testing_support::writeFile(file, QByteArray(1234, 'x')));
    EXPECT_EQ(TUltraSysUtils::GetFileSize(file), 1234);
    EXPECT_TRUE(TUltraSysUtils::IsFileReadable(file));
    EXPECT_EQ(TUltraSysUtils::GetFileSize(dir.filePath("none")), 0);
    EXPECT_FALSE(TUltraSysUtils::IsFileReadable(dir.filePath("none")));
    EXPECT_FALSE(TUltraSysUtils::IsFileReadable(dir.path()));

    EXPECT_TRUE(TUltraSysUtils::ForceFolderPath(dir.filePath("a\\b\\c")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    // Below a file nothing can be created, but its folder exists.
    EXPECT_TRUE(TUltraSysUtils::ForceFolderPath(file + QStringLiteral("/sub")));
    // A true result therefore does not prove that the requested path itself exists.
    EXPECT_FALSE(QFileInfo(file + QStringLiteral("/sub")).exists());
    EXPECT_FALSE(TUltraSysUtils::ForceFolderPath(u""));

    int object = 7;
    QVariant v;
    TUltraSysUtils::ObjectToVariant(&object, v);
    // The variant carries the address, not a copy, so the object has to outlive it.
    EXPECT_EQ(TUltraSysUtils::VariantToObject(v), &object);
}

TEST(UltraSysUtils, WorkingSetTrimmedByManyThreadsAtOnce)
{
    // Each search trims when it ends; searches end on threads of their own,
    // often together, and the first trims of a process must not race.
    constexpr int Threads = 16;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&] {
            ++ready;
            // Spinning until all 16 threads have counted themselves lets the trims start nearly
            // together; otherwise early threads could finish before later ones start.
            while (ready.load() < Threads) {
            }
            TUltraSysUtils::TrimWorkingSet();
        });
    // The threads use ready by reference, so they must end before it goes out of scope.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(ready.load(), Threads);
}
