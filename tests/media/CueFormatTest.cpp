/*
 * Writes cue sheets to a temporary folder, has TMdrCueFormat parse them through SetFileName and
 * compares titles, target file and track list with a table. The time conversion is checked apart
 * from the files, since the start and end times in the table rest on it: 75 frames to the second,
 * given in whole milliseconds. The last test covers when a sheet is read at all: on a new name,
 * and only from an ordinary file of bounded size.
 */
#include "MediaFixtures.h"
#include "RecordBytes.h"

#include "media/CueFormat.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

using fixtures::crlf;
using fixtures::gbk;

struct Track {
    int number;
    const char *type;
    QString title;
    QString performer;
    // Milliseconds, taken from INDEX 01: with INDEX 00 at 03:10:00 and INDEX 01 at 03:12:00 it is
    // 192000, not 190000.
    quint32 start;
    // Milliseconds at which the next track of the same FILE begins, counted from its INDEX 00 if
    // it has one: 190000 in that example. It stays 0 when nothing later in the same file ends the
    // track, as for the last one.
    quint32 end;
    // The FILE in force at the track's INDEX 01. In the case of the appended gap, TRACK 02 stands
    // under one.wav but its INDEX 01 follows FILE two.wav, so two.wav is expected.
    QString file;
};

struct Sheet {
    const char *name;
    QByteArray bytes; // as stored on disk
    QString title;
    QString performer;
    // The first FILE of the sheet; later ones show only in the tracks.
    QString target;
    std::vector<Track> tracks;
};

} // namespace

TEST(CueFormat, IndexTimes)
{
    // (3 * 60 + 25) * 75 + 40 = 15415 frames, and 15415 * 1000 / 75 = 205533.3, cut to 205533.
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"03:25:40"), 205533u);
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"00:00:00"), 0u);
    // 74 * 1000 / 75 = 986.7, so the fraction is dropped, not rounded.
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"00:00:74"), 986u);
    // Fields count from the right, so a fourth one is hours and a lone one, as in the next line,
    // is frames.
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"1:00:00:00"), 3600000u);
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"75"), 1000u);
    // An unreadable field counts as 0 but keeps its place: 180 s and 40 frames (533 ms).
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"03:xx:40"), 180533u);
    // An empty field ends the text instead. The 40 expected here is 3 * 1000 / 75, not the last
    // field.
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"03::40"), 40u); // "03" alone, as frames
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u""), 0u);
    // The true value, about 6 * 10^12 ms, doesn't fit 32 bits; it is held at the largest quint32
    // and must not wrap.
    EXPECT_EQ(TMdrCueFormat::IndexTimeToMs(u"99999999:00:00"), 4294967295u);
}

TEST(CueFormat, SheetTable)
{
    const QString chineseTitle = QStringLiteral("十年");
    const QString chinesePerformer = QStringLiteral("陈奕迅");
    // Only the path is handed over, so the encoding must be told from the bytes: GBK without a
    // mark, UTF-8 with one. In "missing fields", a TRACK without a readable number still adds a
    // track, numbered 0 and of type AUDIO. An index number that can't be read counts as a start,
    // so INDEX zz 00:10:00 starts track 5 and ends the track before it at 10000.
    const std::vector<Sheet> sheets = {
        {"two tracks with a pregap",
         "FILE \"a.wav\" WAVE\n"
         "TRACK 01 AUDIO\n"
         "INDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\n"
         "INDEX 00 03:10:00\n"
         "INDEX 01 03:12:00\n",
         {}, {}, "a.wav",
         {{1, "AUDIO", {}, {}, 0, 190000, "a.wav"}, {2, "AUDIO", {}, {}, 192000, 0, "a.wav"}}},

        {"header, titles and performers, CRLF",
         crlf("REM GENRE Pop\n"
              "PERFORMER \"The Band\"\n"
              "TITLE \"Live  at Home\"\n"
              "FILE \"live.flac\" WAVE\n"
              "  TRACK 01 AUDIO\n"
              "    TITLE \"Intro\"\n"
              "    PERFORMER \"Singer A\"\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE Second\n"
              "    INDEX 01 01:00:00\n"
              "  TRACK 03 AUDIO\n"
              "    INDEX 01 02:30:37\n"),
         "Live  at Home", "The Band", "live.flac",
         {{1, "AUDIO", "Intro", "Singer A", 0, 60000, "live.flac"},
          {2, "AUDIO", "Second", {}, 60000, 150493, "live.flac"},
          {3, "AUDIO", {}, {}, 150493, 0, "live.flac"}}},

        {"GBK text",
         "PERFORMER \"" + gbk(chinesePerformer) + "\"\r\n"
         "FILE \"" + gbk(chinesePerformer) + ".ape\" WAVE\r\n"
         "TRACK 01 AUDIO\r\n"
         "TITLE \"" + gbk(chineseTitle) + "\"\r\n"
         "INDEX 01 00:00:00\r\n",
         {}, chinesePerformer, chinesePerformer + ".ape",
         {{1, "AUDIO", chineseTitle, {}, 0, 0, chinesePerformer + ".ape"}}},

        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBFTITLE \"" + chineseTitle.toUtf8() + "\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         chineseTitle, {}, {},
         {{1, "AUDIO", {}, {}, 0, 0, {}}}},

        {"blank lines do not end the sheet",
         "FILE \"a.wav\" WAVE\n\n"
         "TRACK 01 AUDIO\n"
         "INDEX 01 00:00:00\n"
         "\n   \n\t\n"
         "TRACK 02 AUDIO\n"
         "INDEX 01 01:00:00\n",
         {}, {}, "a.wav",
         {{1, "AUDIO", {}, {}, 0, 60000, "a.wav"}, {2, "AUDIO", {}, {}, 60000, 0, "a.wav"}}},

        {"missing fields",
         "TITLE\n"
         "TRACK\n"
         "INDEX\n"
         "TRACK xx\n"
         "INDEX 01\n"
         "TRACK 05 MODE1/2352\n"
         "INDEX zz 00:10:00\n",
         {}, {}, {},
         {{0, "AUDIO", {}, {}, 0, 0, {}},
          {0, "AUDIO", {}, {}, 0, 10000, {}},
          {5, "MODE1/2352", {}, {}, 10000, 0, {}}}},

        {"several files",
         "FILE \"cd1.wav\" WAVE\n"
         "TRACK 01 AUDIO\n"
         "INDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\n"
         "INDEX 01 04:00:00\n"
         "FILE \"cd2.wav\" WAVE\n"
         "TRACK 03 AUDIO\n"
         "INDEX 00 00:00:00\n"
         "INDEX 01 00:02:00\n"
         "TRACK 04 AUDIO\n"
         "INDEX 01 03:00:00\n",
         {}, {}, "cd1.wav",
         {{1, "AUDIO", {}, {}, 0, 240000, "cd1.wav"},
          {2, "AUDIO", {}, {}, 240000, 0, "cd1.wav"},
          {3, "AUDIO", {}, {}, 2000, 180000, "cd2.wav"},
          {4, "AUDIO", {}, {}, 180000, 0, "cd2.wav"}}},

        {"gap appended to the previous file",
         "FILE \"one.wav\" WAVE\n"
         "TRACK 01 AUDIO\n"
         "INDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\n"
         "INDEX 00 03:58:00\n"
         "FILE \"two.wav\" WAVE\n"
         "INDEX 01 00:00:00\n",
         {}, {}, "one.wav",
         {{1, "AUDIO", {}, {}, 0, 238000, "one.wav"}, {2, "AUDIO", {}, {}, 0, 0, "two.wav"}}},

        {"unclosed quote and extra blanks",
         "TITLE   \"no end\n"
         "TRACK   07    AUDIO\n"
         "INDEX   01   00:01:00\n",
         "no end", {}, {},
         {{7, "AUDIO", {}, {}, 1000, 0, {}}}},

        {"CR line ends",
         "TITLE x\rTRACK 01 AUDIO\rINDEX 01 00:00:00\rTRACK 02 AUDIO\rINDEX 01 00:01:00\r",
         "x", {}, {},
         {{1, "AUDIO", {}, {}, 0, 1000, {}}, {2, "AUDIO", {}, {}, 1000, 0, {}}}},

        {"no tracks", "TITLE \"Only a title\"\nFILE x.wav WAVE\n", "Only a title", {}, "x.wav", {}},
        {"empty file", "", {}, {}, {}, {}},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        const QString path = dir.filePath(QStringLiteral("sheet%1.cue").arg(n++));
        ASSERT_TRUE(testing_support::writeFile(path, sheet.bytes));
        TMdrCueFormat cue;
        cue.SetFileName(path);
        // A {} in the table is a null QString, which Qt compares equal to an empty one.
        EXPECT_EQ(cue.Title, sheet.title);
        EXPECT_EQ(cue.Performer, sheet.performer);
        EXPECT_EQ(cue.TargetFileName, sheet.target);
        // Fatal on a mismatch, because the loop indexes sheet.tracks by the parsed count.
        ASSERT_EQ(cue.Tracks()->Count(), int(sheet.tracks.size()));
        for (int i = 0; i < cue.Tracks()->Count(); ++i) {
            SCOPED_TRACE(i);
            const TMdrCueTrackItem *t = cue.Tracks()->GetItem(i);
            ASSERT_NE(t, nullptr);
            const Track &want = sheet.tracks[size_t(i)];
            EXPECT_EQ(t->TrackNumber, want.number);
            EXPECT_EQ(t->TrackType, QString::fromLatin1(want.type));
            EXPECT_EQ(t->Title, want.title);
            EXPECT_EQ(t->Performer, want.performer);
            EXPECT_EQ(t->TrackStart, want.start);
            EXPECT_EQ(t->TrackEnd, want.end);
            EXPECT_EQ(t->TrackFileName, want.file);
        }
    }
}

TEST(CueFormat, FileNameSetterParsesOnlyOnChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cue"));
    ASSERT_TRUE(testing_support::writeFile(path, "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    TMdrCueFormat cue;
    cue.SetFileName(path);
    ASSERT_EQ(cue.Tracks()->Count(), 1);
    // The file now holds two tracks, so a second parse would show as a count of 2.
    ASSERT_TRUE(testing_support::writeFile(path, "TRACK 01 AUDIO\nTRACK 02 AUDIO\n"));
    cue.SetFileName(path); // same name: not read again
    EXPECT_EQ(cue.Tracks()->Count(), 1);

    // A name that can't be read still drops the tracks of the sheet before, and GetItem then gives
    // null for index 0.
    cue.SetFileName(dir.filePath(QStringLiteral("missing.cue")));
    EXPECT_EQ(cue.Tracks()->Count(), 0);
    EXPECT_TRUE(cue.Title.isEmpty());
    EXPECT_EQ(cue.Tracks()->GetItem(0), nullptr);

    cue.SetFileName(dir.path()); // a folder is no sheet
    EXPECT_EQ(cue.Tracks()->Count(), 0);

    // A named pipe with nobody writing would block a reader: not read.
    const QString fifo = dir.filePath(QStringLiteral("pipe.cue"));
    // Opening such a pipe waits for a writer, so a parser that opens it before checking the kind
    // of file hangs this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    cue.SetFileName(fifo);
    EXPECT_EQ(cue.Tracks()->Count(), 0);

    // Larger than any sheet: not read.
    const QString big = dir.filePath(QStringLiteral("big.cue"));
    QByteArray bytes = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // This makes the file 33 bytes too large. It starts with a valid track, so a count of 0 shows
    // that it was refused whole, not cut at the limit and parsed.
    bytes += QByteArray(TMdrCueFormat::MaxSheetBytes, ' ');
    ASSERT_TRUE(testing_support::writeFile(big, bytes));
    cue.SetFileName(big);
    EXPECT_EQ(cue.Tracks()->Count(), 0);
}
