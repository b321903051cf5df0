/*
 * Checks how TAPE reads, rewrites and removes APE tags and how TMonkey reads Monkey's Audio
 * headers. Small builders put tags and headers together byte by byte, so a test can compare whole
 * files and not just fields. The usual path is to write audio bytes plus a tag, read it, change
 * fields, save, and look at the result through the classes, the raw bytes and, where installed,
 * mutagen as an independent reader. The fixture for interrupted saves first records what an
 * undisturbed save gives, and its tests compare against that record.
 */
#include "media/APE.h"
#include "media/Monkey.h"

#include "MediaFixtures.h"
#include "support/ForkedChild.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace media;
using namespace fixtures;

namespace {

// An ID3v1 tag is a fixed block of 128 bytes at the very end of a file, starting with TAG. The
// text put in is 9 bytes long, like the range it replaces, so the block keeps its length;
// otherwise it would no longer start 128 bytes before the end.
QByteArray id3v1Tag()
{
    QByteArray t(128, '\0');
    t.replace(0, 9, "TAGv1 tag");
    return t;
}

// The size field counts the value alone, not the key or the zero byte that ends the key:
// item("Title", "H") stores size 1 and takes 4 + 4 + 5 + 1 + 1 = 15 bytes. A value that is to end
// in a zero byte must bring it along. Flags of 2 mark a binary item.
QByteArray item(const QByteArray &key, const QByteArray &value, quint32 flags = 0)
{
    return le32(value.size()) + le32(flags) + key + '\0' + value;
}

// Items, and a footer (and a header when withHeader) of the given version.
QByteArray apeTag(const QList<QByteArray> &items, quint32 version, bool withHeader = false)
{
    QByteArray body;
    for (const QByteArray &i : items)
        body += i;
    // Header and footer differ only in their flags. The size field covers the items and the
    // 32-byte footer but not the header, so a 15-byte body gives 47 either way. Bit 31 says that
    // the tag has a header; bit 29, set only in 0xA0000000, says that this block is the header.
    auto frame = [&](quint32 flags) {
        return QByteArray("APETAGEX") + le32(version) + le32(body.size() + 32) + le32(items.size())
               + le32(flags) + QByteArray(8, '\0');
    };
    return (withHeader ? frame(0xA0000000u) : QByteArray()) + body + frame(withHeader ? 0x80000000u : 0);
}

// The count stands 16 bytes into the footer, behind the 8-byte signature, the version and the
// size. A header, if there is one, keeps the true count. The tag is taken by value, so the
// caller's array stays as it was.
QByteArray withCount(QByteArray tag, quint32 count)
{
    return tag.replace(tag.size() - 32 + 16, 4, le32(count));
}

} // namespace

TEST(APE, ReadsAndKeepsWhatMutagenWrote)
{
    if (!haveMutagen())
        GTEST_SKIP() << "python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("song.ape");
    const QByteArray audio = pattern(3000, 3);
    ASSERT_TRUE(writeFile(path, audio));
    mutagen("ape-write", path,
            {{"items", QJsonObject{{"Title", QString::fromUtf8("标题")}, {"Artist", "Artist"},
                                   {"Album", "Album"}, {"Track", "3/12"}, {"Year", "1999"},
                                   {"Genre", "Rock"}, {"Comment", "Comment"},
                                   {"Copyright", "Label"}, {"REPLAYGAIN_TRACK_GAIN", "-3 dB"}}},
             {"binary", QJsonObject{{"Cover Art (Front)", QString::fromLatin1(pattern(500, 4).toHex())}}}});
    // The usual layout: the APE tag in front of an ID3v1 tag.
    {
        // The file object lives in a block of its own so that it is flushed and closed before
        // mutagen opens the path; the ID3v1 bytes could otherwise still be in its buffer.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(id3v1Tag());
    }
    const QJsonObject before = mutagen("ape-read", path);
    // Nine texts and the cover. Were an item missing here, the comparison of kept items further
    // down could match one absent value with another.
    ASSERT_EQ(before.size(), 10);

    TAPE tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_TRUE(tag.Exists);
    EXPECT_EQ(tag.Version, 2000);
    EXPECT_EQ(tag.Title, before["Title"].toString());
    EXPECT_EQ(tag.Artist, before["Artist"].toString());
    EXPECT_EQ(tag.Album, before["Album"].toString());
    // The field takes the number in front of the slash, while the item's full text "3/12" has to
    // survive the saves below.
    EXPECT_EQ(tag.Track, 3);
    EXPECT_EQ(tag.Year, before["Year"].toString());
    EXPECT_EQ(tag.Genre, before["Genre"].toString());
    EXPECT_EQ(tag.Comment, before["Comment"].toString());
    EXPECT_EQ(tag.Copyright, before["Copyright"].toString());

    tag.SetTitle(QString::fromUtf8("새 제목"));
    // Emptying a field that was read from the file removes its item on saving.
    tag.Comment.clear();
    ASSERT_TRUE(tag.SaveToFile(path));
    const qint64 sizeAfterOne = readFile(path).size();
    // The second save goes through the same object without another read, so what the first save
    // left in the object must still fit the file.
    tag.SetArtist("Other");
    ASSERT_TRUE(tag.SaveToFile(path));

    const QJsonObject after = mutagen("ape-read", path);
    EXPECT_EQ(after["Title"].toString(), QString::fromUtf8("새 제목"));
    EXPECT_EQ(after["Artist"].toString(), "Other");
    EXPECT_FALSE(after.contains("Comment"));
    for (const char *kept : {"Album", "Track", "Year", "Genre", "Copyright", "REPLAYGAIN_TRACK_GAIN",
                             "Cover Art (Front)"})
        EXPECT_EQ(after.value(kept), before.value(kept)) << kept;
    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.startsWith(audio));
    EXPECT_TRUE(file.endsWith(id3v1Tag()));
    // "Other" and its zero byte replaced "Artist": one tag, of the same size.
    EXPECT_EQ(file.size(), sizeAfterOne);

    // Only the APE tag in the middle goes; the ID3v1 tag moves up to follow the audio directly.
    ASSERT_TRUE(tag.RemoveFromFile(path));
    EXPECT_EQ(readFile(path), audio + id3v1Tag());
}

TEST(APE, HandMadeTags)
{
    // The version picks the text encoding: GBK for 1000, UTF-8 for 2000. A title stops at 250
    // characters, so 300 bytes give 250. E4 B8 lacks the third byte of its sequence and is dropped
    // without a replacement character. The count 0x7F claims 127 items where there is one, so
    // reading has to stop where the items end. Track is 0 when there is no such item.
    struct Case {
        const char *name;
        QByteArray tag;
        QString title;
        int track;
    } cases[] = {
        {"upper-case key", apeTag({item("TITLE", "Upper")}, 1000), "Upper", 0},
        {"lower-case key", apeTag({item("title", "lower"), item("track", "12")}, 1000), "lower", 12},
        {"later item wins", apeTag({item("Title", "one"), item("Title", "two")}, 1000), "two", 0},
        {"300-byte value", apeTag({item("Title", QByteArray(300, 'v'))}, 1000), QString(250, u'v'), 0},
        {"UTF-8 in version 2000", apeTag({item("Title", "Caf\xC3\xA9")}, 2000), QString::fromUtf8("Café"), 0},
        {"cut-off UTF-8 sequence", apeTag({item("Title", "ab\xE4\xB8")}, 2000), "ab", 0},
        {"GBK in version 1000", apeTag({item("Title", "\xD6\xD0\xCE\xC4")}, 1000), QString::fromUtf8("中文"), 0},
        {"with a header", apeTag({item("Title", "H")}, 2000, true), "H", 0},
        {"count beyond the items", withCount(apeTag({item("Title", "C")}, 2000), 0x7F), "C", 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ape");
    const QByteArray audio = pattern(2000, 9);
    for (const Case &c : cases) {
        for (bool withId3v1 : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (withId3v1 ? " + ID3v1" : ""));
            const QByteArray tail = withId3v1 ? id3v1Tag() : QByteArray();
            // The footer ends either at the end of the file or 128 bytes before it, and the reader
            // has to find it in both places.
            ASSERT_TRUE(writeFile(path, audio + c.tag + tail));
            TAPE tag;
            ASSERT_TRUE(tag.ReadFromFile(path));
            EXPECT_TRUE(tag.Exists);
            EXPECT_EQ(tag.Title, c.title);
            EXPECT_EQ(tag.Track, c.track);
            // Removing takes a header with it and keeps the ID3v1 tag.
            ASSERT_TRUE(tag.RemoveFromFile(path));
            EXPECT_EQ(readFile(path), audio + tail);
        }
    }
}

TEST(APE, FreshTagsAndNoTags)
{
    if (!haveMutagen())
        GTEST_SKIP() << "python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ape");
    const QByteArray audio = pattern(1000, 5);
    ASSERT_TRUE(writeFile(path, audio));
    TAPE tag;
    // A file without a tag is no error: reading succeeds with Exists false, and removing a tag
    // that is not there succeeds too.
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_FALSE(tag.Exists);
    EXPECT_TRUE(tag.RemoveFromFile(path));

    // The spaces around the title must be gone from the saved bytes compared below.
    tag.SetTitle("  Title ");
    tag.SetArtist("Artist");
    tag.Track = 4;
    ASSERT_TRUE(tag.SaveToFile(path));
    // In the expected items, a length one above the text takes in the literal's own closing zero:
    // QByteArray("Title", 6) is five letters and a zero byte, and the item's size field then says
    // 6.
    const QByteArray file = readFile(path);
    // The classic layout: version 1000, no header, values closed by a zero byte.
    EXPECT_EQ(file.mid(audio.size()), apeTag({item("Title", QByteArray("Title", 6)),
                                               item("Artist", QByteArray("Artist", 7)),
                                               item("Track", QByteArray("4", 2))}, 1000));
    const QJsonObject m = mutagen("ape-read", path);
    EXPECT_EQ(m["Title"].toString(), "Title");
    EXPECT_EQ(m["Artist"].toString(), "Artist");

    // A text outside ASCII makes the tag UTF-8 (version 2000), as every
    // other program reads APE texts.
    TAPE utf8;
    // This object has read nothing and sets only the album, yet the title saved earlier stays in
    // the file. An empty field that was never read leaves its item alone, unlike one that was read
    // and then cleared.
    utf8.SetAlbum(QString::fromUtf8("专辑"));
    ASSERT_TRUE(utf8.SaveToFile(path));
    TAPE back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Version, 2000);
    EXPECT_EQ(back.Album, QString::fromUtf8("专辑"));
    EXPECT_EQ(back.Title, "Title");
    const QJsonObject m2 = mutagen("ape-read", path);
    EXPECT_EQ(m2["Album"].toString(), QString::fromUtf8("专辑"));
    EXPECT_EQ(m2["Title"].toString(), "Title");

    EXPECT_FALSE(tag.ReadFromFile(dir.filePath("missing.ape")));
    // Eight bytes cannot hold a 32-byte footer. Such a file fails to read, whereas the longer file
    // without a tag above reads as untagged.
    ASSERT_TRUE(writeFile(dir.filePath("tiny.ape"), "APETAGEX"));
    EXPECT_FALSE(tag.ReadFromFile(dir.filePath("tiny.ape")));
}

// An older tag of version 1000 whose kept texts are GBK, given a new text
// outside ASCII: the whole tag becomes UTF-8, so the kept texts read the
// same here and in mutagen; binary items and the ID3v1 tag behind stay.
TEST(APE, KeptAnsiTextsBecomeUtf8WithANewText)
{
    if (!haveMutagen())
        GTEST_SKIP() << "python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("old.ape");
    const QByteArray audio = pattern(2000, 7);
    const QByteArray cover = pattern(300, 8);
    ASSERT_TRUE(writeFile(path, audio
                                    + apeTag({item("Artist", gbk(QString::fromUtf8("歌手")) + '\0'),
                                              item("Year", QByteArray("1998", 5)), item("Cover Art (Front)", cover, 2)},
                                             1000)
                                    + id3v1Tag()));
    TAPE tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_EQ(tag.Artist, QString::fromUtf8("歌手"));
    // The version in the footer holds for the whole tag. A UTF-8 title beside an artist left in
    // GBK would make one of the two unreadable, so saving has to convert the artist as well.
    tag.SetTitle(QString::fromUtf8("Café Müller 月亮代表我的心"));
    ASSERT_TRUE(tag.SaveToFile(path));

    const QJsonObject m = mutagen("ape-read", path);
    EXPECT_EQ(m["Title"].toString(), QString::fromUtf8("Café Müller 月亮代表我的心"));
    EXPECT_EQ(m["Artist"].toString(), QString::fromUtf8("歌手"));
    EXPECT_EQ(m["Year"].toString(), "1998");
    // The cover is no text, so the conversion must pass it by; a changed length would show that it
    // was re-encoded.
    EXPECT_EQ(m["Cover Art (Front)"].toObject()["len"].toInt(), cover.size());
    TAPE back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Version, 2000);
    EXPECT_EQ(back.Artist, QString::fromUtf8("歌手"));
    EXPECT_EQ(back.Title, QString::fromUtf8("Café Müller 月亮代表我的心"));
    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.startsWith(audio));
    EXPECT_EQ(file.right(128), id3v1Tag());
}

// A tag rewrite cut short: the APE writer in a child process killed at
// spread points of its write, and on a full file system. The file reads
// back whole, with the old tag or the new one, its audio bytes unchanged.
class APEWriteCutShort : public ::testing::Test
{
protected:
    // The order matters: the old tag and the audio digest are taken from the untouched file, then
    // one undisturbed edit supplies the new bytes and the new tag, and at last the original is put
    // back for the test. A failed assertion or a skip in here keeps the test body from running.
    void SetUp() override
    {
        if (!haveMutagen())
            GTEST_SKIP() << "python3-mutagen missing";
        ASSERT_TRUE(dir.isValid());
        // A cover of two MiB in the tag: the rewrite takes a while.
        original = audio
                   + apeTag({item("Title", QByteArray("Old title", 10)), item("Artist", QByteArray("Artist", 7)),
                             item("Cover Art (Front)", pattern(2 * 1024 * 1024, 12), 2)},
                            2000, true)
                   + id3v1Tag();
        ASSERT_TRUE(writeFile(path, original));
        oldTag = mutagen("ape-read", path);
        ASSERT_EQ(oldTag["Title"].toString(), "Old title");
        audioDigest = mutagen("audio-digest", path);
        ASSERT_FALSE(audioDigest.isEmpty());

        // What a save that ends well gives.
        ASSERT_TRUE(edit(path));
        rewritten = readFile(path);
        newTag = mutagen("ape-read", path);
        ASSERT_EQ(newTag["Title"].toString(), "A new title");
        // If the edit changed nothing, the check for old or new content would hold for an
        // untouched file and prove nothing about the rewrite.
        ASSERT_NE(rewritten, original);
        ASSERT_TRUE(writeFile(path, original));
    }

    // The one edit behind every save in these tests, in the parent and in forked children alike.
    // Since it makes the same change to the same original, its result can be compared byte for
    // byte with the recorded one.
    static bool edit(const QString &file)
    {
        TAPE tag;
        if (!tag.ReadFromFile(file))
            return false;
        tag.SetTitle("A new title");
        return tag.SaveToFile(file);
    }

    // The file as the save left it: whole, with one of the two tags.
    void expectOldOrNewFile(const QString &file)
    {
        const QByteArray now = readFile(file);
        EXPECT_TRUE(now == original || now == rewritten) << "a file of " << now.size() << " bytes";
        const QJsonObject tag = mutagen("ape-read", file);
        EXPECT_TRUE(tag == oldTag || tag == newTag) << "the tag mutagen reads is neither";
        EXPECT_EQ(mutagen("audio-digest", file), audioDigest);
    }

    // Members are initialised in the order they are declared, and path is built from dir, so dir
    // has to stay in front of it.
    QTemporaryDir dir;
    const QString path = dir.filePath("song.ape");
    const QByteArray audio = monkeyHeader(16, 2, 44100, 73728, 4, 1000) + pattern(1024 * 1024, 11);
    QByteArray original, rewritten;
    QJsonObject oldTag, newTag, audioDigest;
};

TEST_F(APEWriteCutShort, KilledAtAnyPointOfTheRewriteTheFileKeepsTheOldTagOrTheNew)
{
    // The audio is the same in both files, so the tag starts at its length. The tag size worked
    // out here still includes the 128 bytes of the ID3v1 tag, which begins at size - 128.
    const qint64 tagAt = audio.size();
    const qint64 size = rewritten.size();
    const qint64 tagSize = size - tagAt;
    // Kill points by the bytes the writer wrote into a file: before the
    // first one, in the audio, at the tag's start, across the tag and its
    // cover, before the ID3v1 tag and at the last byte.
    const qint64 points[] = {0,          1,          4096,          tagAt / 2,         tagAt - 1,  tagAt + 10,
                             tagAt + 300, tagAt + tagSize / 4, tagAt + tagSize / 2, size - 200, size - 128,
                             size - 1};
    for (const qint64 point : points) {
        SCOPED_TRACE(testing::Message() << "killed at byte " << point << " of " << size);
        // Each round starts from the original again, because an earlier round may have ended with
        // the new tag in place.
        ASSERT_TRUE(writeFile(path, original));
        // An exit code means that the child ended by itself: 2 if the limit could not be set, 1 if
        // the edit failed, 0 if it went through. None of these is the kill that the next assertion
        // asks for.
        const int status = testsupport::runForked([&] {
            if (!testsupport::killAtFileSize(rlim_t(point)))
                return 2;
            return edit(path) ? 0 : 1;
        });
        ASSERT_TRUE(testsupport::killedOutright(status)) << "wait status " << status;
        expectOldOrNewFile(path);
        // What the killed writer left beside the file is its own.
        for (const QString &left : folderEntries(dir.path()))
            if (left != QLatin1String("song.ape"))
                QFile::remove(dir.filePath(left));
    }
    // Not killed, the save completes.
    ASSERT_TRUE(writeFile(path, original));
    // The same edit in a child without the limit ends normally, so the deaths above come from the
    // limit and not from forking. The folder check after it relies on the loop having cleared away
    // what killed writers left.
    ASSERT_EQ(testsupport::runForked([&] { return edit(path) ? 0 : 1; }), 0);
    EXPECT_EQ(readFile(path), rewritten);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"song.ape"});
}

TEST_F(APEWriteCutShort, OnAFullDiskTheSaveFailsAndLeavesTheFileAsItWas)
{
    // Writes that fail past a size, as a full disk's do.
    {
        // The original is a little over 3 MiB, about 1 MiB of audio and 2 MiB of cover, so half of
        // it lies beyond the audio, inside the tag. The block ends the limit's life before larger
        // files are written below.
        FileSizeLimit limit(original.size() / 2);
        EXPECT_FALSE(edit(path));
    }
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"song.ape"});

    // A real full file system: a small tmpfs of the child's own, filled up
    // but for 64 KiB. The child copies what the save left out of it.
    const QString mounted = dir.filePath("full");
    const QString after = dir.filePath("after.ape");
    ASSERT_TRUE(QDir().mkpath(mounted));
    // The child can report only through its exit code, so each outcome has its own. The wanted
    // one, a failed save, is 0.
    enum { SaveFailed = 0, SaveSucceeded = 1, NoTmpfs = 2, Leftovers = 3, CopyFailed = 4 };
    const int status = testsupport::runForked([&] {
        if (!testsupport::mountPrivateTmpfs(mounted, 8 * 1024 * 1024))
            return int(NoTmpfs);
        const QString song = mounted + QStringLiteral("/song.ape");
        // The song goes in before the filler, as it would not fit afterwards. The 64 KiB left over
        // are far too little for a second copy of the file.
        if (!writeFile(song, original) || !testsupport::fillFileSystem(mounted, 64 * 1024))
            return int(NoTmpfs);
        const bool saved = edit(song);
        if (folderEntries(mounted) != QStringList{"filler", "song.ape"})
            return int(Leftovers);
        // The mount belongs to the child and is out of the parent's reach, so the song is copied
        // to the outer folder for the checks.
        if (!QFile::copy(song, after))
            return int(CopyFailed);
        return int(saved ? SaveSucceeded : SaveFailed);
    });
    // WEXITSTATUS means something only for a child that exited normally, so this has to be asked
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    if (WEXITSTATUS(status) == NoTmpfs)
        GTEST_SKIP() << "no tmpfs of a mount namespace of the test's own here";
    EXPECT_EQ(WEXITSTATUS(status), int(SaveFailed));
    EXPECT_EQ(readFile(after), original);
    expectOldOrNewFile(after);
}

namespace {

// The old layout in 40 bytes, ending with the peak level and the number of seek elements. Both are
// written whatever the flags say, which lets the test see whether the reader heeds the flags.
QByteArray oldMonkeyHeader(quint16 version, quint16 flags, quint16 channels, quint32 rate,
                           quint32 frames, quint32 finalSamples)
{
    return QByteArray("MAC ") + le16(version) + le16(2000) + le16(flags) + le16(channels) + le32(rate)
           + le32(44) + le32(0) + le32(frames) + le32(finalSamples) + le32(12345) + le32(7);
}

} // namespace

TEST(Monkey, BothHeaderLayoutsAgreeWithMutagen)
{
    // The length is (frames - 1) x samples per frame + samples of the last frame. Old headers do
    // not store the frame size, it follows from the version: 73728 x 4 for 3970, 73728 for 3930
    // and 9216 for 3700. The first case gives 2 x 294912 + 1000 = 590824 samples, about 13.4
    // seconds at 44100. Flag 8 means 24 bits, flag 1 means 8 bits, neither means 16.
    struct Case {
        const char *name;
        QByteArray header;
        int channels, sampleRate, bits;
        double seconds;
    } cases[] = {
        {"old, 24 bits", oldMonkeyHeader(3970, 8 | 4 | 16, 2, 44100, 3, 1000), 2, 44100, 24,
         (2.0 * 73728 * 4 + 1000) / 44100},
        {"old, 8 bits", oldMonkeyHeader(3930, 1, 1, 22050, 2, 50), 1, 22050, 8,
         (73728.0 + 50) / 22050},
        {"old, 16 bits", oldMonkeyHeader(3700, 0, 2, 48000, 10, 9216), 2, 48000, 16,
         10.0 * 9216 / 48000},
        {"descriptor layout", fixtures::monkeyHeader(16, 2, 44100, 73728 * 4, 2, 44100), 2, 44100, 16,
         (73728.0 * 4 + 44100) / 44100},
        {"descriptor layout, 24 bits", fixtures::monkeyHeader(24, 6, 96000, 73728 * 4, 1, 96000), 6, 96000,
         24, 1.0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ape");
    for (const Case &c : cases) {
        for (bool tagged : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (tagged ? " behind ID3v2" : ""));
            // The explicit length 10 is needed because the literal contains zero bytes, at which
            // the array would otherwise end. The last byte gives 10 bytes of tag content, so the
            // Monkey's Audio header starts at byte 20.
            const QByteArray id3 = tagged ? QByteArray("ID3\3\0\0\0\0\0\x0A", 10) + QByteArray(10, '\0')
                                          : QByteArray();
            ASSERT_TRUE(writeFile(path, id3 + c.header + pattern(4000, 2) + apeTag({item("Title", "T")}, 2000)));
            TMonkey monkey;
            ASSERT_TRUE(monkey.ReadFromFile(path));
            EXPECT_TRUE(monkey.IsValid());
            EXPECT_EQ(monkey.Channels, c.channels);
            EXPECT_EQ(monkey.SampleRate, quint32(c.sampleRate));
            EXPECT_EQ(monkey.GetBits(), c.bits);
            EXPECT_NEAR(monkey.GetDuration(), c.seconds, 1e-9);
            EXPECT_EQ(monkey.APEtag().Title, "T");
            EXPECT_EQ(monkey.ID3v2().Exists, tagged);
            // Flag 4 announces the peak level and flag 16 the seek elements. With 8 | 4 | 16 they
            // read as 12345 and 7; with flags 1 or 0 they must be 0 although the bytes are there.
            if (c.header.startsWith("MAC ") && monkey.Version < 3980) {
                EXPECT_EQ(monkey.PeakLevel, (monkey.Flags & 4) ? 12345u : 0u);
                EXPECT_EQ(monkey.SeekElements, (monkey.Flags & 16) ? 7u : 0u);
            }
            // Only this cross-check depends on mutagen; the expectations above hold without it.
            if (haveMutagen() && !tagged) {
                const QJsonObject m = mutagen("monkey-info", path);
                EXPECT_EQ(m["channels"].toInt(), c.channels);
                EXPECT_EQ(m["sample_rate"].toInt(), c.sampleRate);
                if (monkey.Version >= 3980) { // mutagen takes old files' bits from the WAV header
                    EXPECT_EQ(m["bits_per_sample"].toInt(), c.bits);
                }
                EXPECT_NEAR(m["length"].toDouble(), c.seconds, 1e-6);
            }
        }
    }
}

TEST(Monkey, NotMonkeyOrTooShort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ape");
    ASSERT_TRUE(writeFile(path, QByteArray("RIFF") + QByteArray(100, '\1')));
    // One object serves all the reads below, so values left over from an earlier file would show
    // up in the checks.
    TMonkey monkey;
    ASSERT_TRUE(monkey.ReadFromFile(path));
    EXPECT_FALSE(monkey.IsValid());
    EXPECT_EQ(monkey.GetBits(), 0);
    EXPECT_EQ(monkey.GetDuration(), 0);

    // The signature is right, but 30 of 40 bytes end in the middle of the last frame's sample
    // count. A cut header makes the read fail, while a foreign file reads and is merely not valid.
    ASSERT_TRUE(writeFile(path, oldMonkeyHeader(3970, 8, 2, 44100, 3, 1000).left(30)));
    EXPECT_FALSE(monkey.ReadFromFile(path));
    EXPECT_FALSE(monkey.IsValid());
    // A descriptor that points past the end of the file.
    QByteArray broken = fixtures::monkeyHeader(16, 2, 44100, 4096, 2, 10);
    // Bytes 8 to 11 hold a length that leads to the next part of the header. The value is 16 below
    // 2^31, so adding even a small offset in signed 32-bit arithmetic would overflow.
    broken.replace(8, 4, le32(0x7FFFFFF0));
    ASSERT_TRUE(writeFile(path, broken));
    EXPECT_FALSE(monkey.ReadFromFile(path));
    EXPECT_EQ(monkey.SampleRate, 0u);

    // More frames than the file has bytes, and counts whose sample count
    // does not fit 64 bits: no Monkey's Audio file of ours.
    for (const auto &[blocks, frames] : {std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}, {73728u, 5000u}}) {
        // The first pair comes to about 1.8e19 samples, above the signed 64-bit limit of about
        // 9.2e18. The second gives 4999 x 73728 + 10 = 368566282, which fits, so there only the
        // comparison of the frame count with the file size can reject it.
        SCOPED_TRACE(frames);
        ASSERT_TRUE(writeFile(path, fixtures::monkeyHeader(16, 2, 44100, blocks, frames, 10) + pattern(4000, 2)));
        ASSERT_TRUE(monkey.ReadFromFile(path));
        EXPECT_FALSE(monkey.IsValid());
        EXPECT_EQ(monkey.GetSamples(), 0);
        EXPECT_EQ(monkey.GetDuration(), 0);
    }
}
