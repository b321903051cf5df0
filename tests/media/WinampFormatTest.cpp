/*
 * Checks how the MP3-only handler reads and writes tags and frame values, and which handler the
 * formats core picks for a file under either program. The handler tests encode a tone without
 * tags, let mutagen tag it, run the handler and compare its result with what mutagen and ffprobe
 * read. A handler's Detail() is the meeting point: reads fill it and writes take the new texts
 * from it. The program choice is static state shared by the tests, so a test that changes it has
 * to put it back. Tests skip themselves when the tools they need are missing.
 */
#include "media/WinampFormat.h"

#include "media/FormatsCore.h"

#include "MediaFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// The program choice of the formats core for one test, put back after it.
class MelvaneFormats
{
public:
    // The choice holds for the whole process from here on, not just for formats cores made in this
    // scope.
    MelvaneFormats() { TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Melvane); }
    // Sets Kavo rather than a remembered value, so the class fits only where Kavo was the choice
    // before; the test using it checks that first.
    ~MelvaneFormats() { TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Kavo); }
    // A copy would put the program back when it is destroyed, while the first object still counts
    // on Melvane.
    MelvaneFormats(const MelvaneFormats &) = delete;
    MelvaneFormats &operator=(const MelvaneFormats &) = delete;
};

QJsonObject textFrame(const char *id, const QString &text)
{
    return QJsonObject{{"id", id}, {"text", text}};
}

// Every kind of frame a tagged file carries besides the five names.
QJsonArray otherFrames()
{
    // The picture travels as hex because the frames go to mutagen as JSON, which cannot hold raw
    // bytes.
    return QJsonArray{QJsonObject{{"id", "COMM"}, {"text", "a comment"}}, textFrame("TRCK", "7/12"),
                      QJsonObject{{"id", "USLT"}, {"text", "line one\nline two"}},
                      QJsonObject{{"id", "TXXX"}, {"desc", "MOOD"}, {"text", "calm"}},
                      QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(fixtures::pattern(3000, 5).toHex())}}};
}

QJsonArray nameFrames(const QString &title, const QString &artist, const QString &album, const QString &genre,
                      const QString &year)
{
    // The year is given as TDRC for ID3v2.3 as well as ID3v2.4, and the tests ask for it under
    // that key after reading.
    return QJsonArray{textFrame("TIT2", title), textFrame("TPE1", artist), textFrame("TALB", album),
                      textFrame("TCON", genre), textFrame("TDRC", year)};
}

QJsonObject framesOf(const QString &path)
{
    // The keys are mutagen's, which can be longer than the frame id, such as "APIC:" for the
    // picture. An answer without frames gives an empty object.
    return fixtures::mutagen("id3-read", path)["frames"].toObject();
}

} // namespace

// MP3s of every channel mode, constant and variable bit rate, with an ID3v2
// tag, an ID3v1 tag, both or none: the handler reads what mutagen and
// ffprobe read.
TEST(WinampFormat, ReadsWhatMutagenAndFfprobeRead)
{
    if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    // V2Rich is V2 with the frames of otherFrames() added; None leaves the file as encoded.
    enum Tags { V2, V1, Both, None, V2Rich };
    struct Case
    {
        const char *name;
        int channels;
        int rate;
        QStringList codec;
        int mode; // the channel mode mutagen reads of the first frame
        Tags tags;
    };
    // The check of the bit rate below recognises a constant rate by a codec list that begins with
    // these items, so further options must be appended, not put in front.
    const QStringList cbr{"-c:a", "libmp3lame", "-b:a", "128k"};
    const QStringList vbr{"-c:a", "libmp3lame", "-q:a", "4"};
    // Mode 0 is stereo, 1 joint stereo and 3 mono. The joint-vbr case keeps the leading info
    // frame, so 0 is expected although joint stereo was asked for.
    const Case cases[] = {
        {"mono-cbr.mp3", 1, 44100, cbr, 3, V2},
        {"stereo-cbr.mp3", 2, 44100, cbr + QStringList{"-joint_stereo", "0"}, 0, V1},
        // Without the Info frame, whose header says stereo, the first frame
        // read is one of joint stereo.
        {"joint-cbr.mp3", 2, 48000, cbr + QStringList{"-joint_stereo", "1", "-write_xing", "0"}, 1, Both},
        {"joint-vbr.mp3", 2, 44100, vbr + QStringList{"-joint_stereo", "1"}, 0, None},
        {"mono-vbr.mp3", 1, 32000, vbr, 3, V2Rich},
        {"stereo-vbr.mp3", 2, 22050, vbr + QStringList{"-joint_stereo", "0"}, 0, Both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        // An ID3v2 version of 0 keeps ffmpeg from writing its own tag, without which the V1 and
        // None cases would carry an ID3v2 tag.
        ASSERT_TRUE(fixtures::encodeTone(path, 3, c.rate, c.channels, c.codec + QStringList{"-id3v2_version", "0"}));
        if (c.tags == V2 || c.tags == Both || c.tags == V2Rich) {
            // The artist and album differ from those of the ID3v1 tag, so a file with both tags
            // shows which one the handler took.
            QJsonArray frames =
                nameFrames(QStringLiteral("Title %1").arg(c.name), "Artist V2", "Album V2", "Trip-Hop", "2001");
            if (c.tags == V2Rich)
                for (const QJsonValue &frame : otherFrames())
                    frames.append(frame);
            fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", 3}});
        }
        if (c.tags == V1 || c.tags == Both)
            fixtures::mutagen("id3v1-write", path,
                              {{"title", "Title V1"},
                               {"artist", "Artist V1"},
                               {"album", "Album V1"},
                               {"year", "1999"},
                               {"genre", "Rock"}});
        const QJsonObject info = fixtures::mutagen("mp3-info", path);
        // Makes sure the encoder gave the wanted mode before the handler is judged by it.
        ASSERT_EQ(info["mode"].toInt(), c.mode);
        const QJsonObject stream = fixtures::ffprobeAudioStream(path);
        const QJsonObject format = fixtures::ffprobeFormat(path);

        TMdrWinampFormat handler;
        handler.SongType = mafMP3;
        handler.SetFileName(path);
        ASSERT_EQ(handler.FileName(), path);
        // A reference to the handler's own data: what is set here is what the reads have to
        // replace.
        TMdrSongData &d = *handler.Detail();
        d.SongName = "before";
        // Set to the opposite of the expected value, true for mono, so a read that leaves it alone
        // fails.
        d.Frame()->Stereo = c.mode == 3; // the read has to turn it
        ASSERT_TRUE(handler.ReadTags());
        ASSERT_TRUE(handler.ReadFrameInfo());

        if (c.tags == V1) {
            // The reader names the ID3v1 fields by ID3v2 frame ids, hence TIT2 for the title.
            const QJsonObject v1 = fixtures::mutagen("id3v1-read", path);
            EXPECT_EQ(d.SongName, v1["TIT2"].toString());
            EXPECT_EQ(d.ArtistName, v1["TPE1"].toString());
            EXPECT_EQ(d.AlbumName, v1["TALB"].toString());
            EXPECT_EQ(d.ReleaseDate, v1["TDRC"].toString());
            EXPECT_EQ(d.Genres, "Rock"); // the name of genre number 17
            EXPECT_EQ(v1["TCON"].toString(), "Rock");
        } else if (c.tags == None) {
            // An untagged file is no failure: ReadTags() answers true and leaves the name as it
            // was.
            EXPECT_EQ(d.SongName, "before");
        } else {
            // The case with both tags comes here too, so the ID3v2 texts have to win over the
            // ID3v1 ones.
            const QJsonObject v2 = framesOf(path);
            EXPECT_EQ(d.SongName, v2["TIT2"].toString());
            EXPECT_EQ(d.ArtistName, v2["TPE1"].toString());
            EXPECT_EQ(d.AlbumName, v2["TALB"].toString());
            EXPECT_EQ(d.Genres, v2["TCON"].toString());
            EXPECT_EQ(d.ReleaseDate, v2["TDRC"].toString());
        }
        const double seconds = format["duration"].toString().toDouble();
        // SongLength is in milliseconds. The tolerance grows with the length: for 3 seconds it is
        // 0.06 + 0.03 = 0.09 seconds.
        EXPECT_NEAR(d.SongLength / 1000.0, seconds, 0.06 + seconds * 0.01);
        EXPECT_EQ(d.Frame()->SampleRate, stream["sample_rate"].toString().toInt());
        EXPECT_EQ(d.Frame()->Stereo, c.mode != 3);
        if (c.codec.mid(0, cbr.size()) == cbr) {
            // A constant rate must match to the kbit/s after rounding; a variable one is an
            // average, so the other branch allows a difference of 4.
            EXPECT_EQ(d.Frame()->BitRate, std::lround(info["bitrate"].toDouble() / 1000));
        } else {
            EXPECT_NEAR(d.Frame()->BitRate, info["bitrate"].toDouble() / 1000, 4);
        }
    }
}

// A write reads both tags first: the five names change, the ID3v1 genre
// number follows the genre, and every other frame stays as it was.
TEST(WinampFormat, WriteChangesTheFiveNamesAndKeepsEveryOtherFrame)
{
    if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        const QString path = dir.filePath(QStringLiteral("rich%1.mp3").arg(version));
        ASSERT_TRUE(
            fixtures::encodeTone(path, 2, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"}));
        QJsonArray frames = nameFrames("Old Title", "Old Artist", "Old Album", "Jazz", "1987");
        for (const QJsonValue &frame : otherFrames())
            frames.append(frame);
        fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", version}});
        fixtures::mutagen("id3v1-write", path,
                          {{"title", "Old Title"},
                           {"artist", "Old Artist"},
                           {"album", "Old Album"},
                           {"year", "1987"},
                           {"genre", "Jazz"},
                           {"comment", "v1 note"},
                           {"track", "7"}});
        // Taken once, ahead of both genre rounds. The second round writes over the result of the
        // first and is still compared with the original frames.
        const QJsonObject before = framesOf(path);
        // The loop over the old frames can check the picture only if it was there to begin with.
        ASSERT_TRUE(before.contains("APIC:"));

        // ID3v1 stores the genre as a number from a fixed list. Blues is number 0, which must not
        // be taken for "no genre"; a name outside the list gets 255, the value for none.
        for (const auto &[genre, number] :
             {std::pair{QStringLiteral("Blues"), 0}, {QStringLiteral("Chiptune Noir"), 255}}) {
            SCOPED_TRACE(genre.toStdString());
            TMdrWinampFormat handler;
            handler.SongType = mafMP3;
            handler.SetFileName(path);
            // The new texts go in without a ReadTags() before them, so frames that survive were
            // fetched by WriteTags() itself.
            TMdrSongData &d = *handler.Detail();
            d.SongName = "New Title";
            d.ArtistName = "New Artist";
            d.AlbumName = "New Album";
            d.Genres = genre;
            d.ReleaseDate = "2024";
            ASSERT_TRUE(handler.WriteTags());

            const QJsonObject after = framesOf(path);
            EXPECT_EQ(after["TIT2"].toString(), "New Title");
            EXPECT_EQ(after["TPE1"].toString(), "New Artist");
            EXPECT_EQ(after["TALB"].toString(), "New Album");
            EXPECT_EQ(after["TCON"].toString(), genre);
            EXPECT_EQ(after["TDRC"].toString(), "2024") << QJsonDocument(after).toJson().toStdString();
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (!QStringList{"TIT2", "TPE1", "TALB", "TCON", "TDRC"}.contains(it.key())) {
                    EXPECT_EQ(after[it.key()], it.value()) << it.key().toStdString();
                }
            }
            // The loop goes through the old frames and would miss an added one; the equal count
            // rules that out.
            EXPECT_EQ(after.size(), before.size());

            const QByteArray bytes = fixtures::readFile(path);
            // An ID3v1 tag is the last 128 bytes of the file, from "TAG" to the genre number in
            // byte 127. The cast to quint8 matters where char is signed: 255 would compare as -1.
            const QByteArray v1 = bytes.right(128);
            ASSERT_TRUE(v1.startsWith("TAG"));
            EXPECT_EQ(quint8(v1.at(127)), number);
            const QJsonObject v1read = fixtures::mutagen("id3v1-read", path);
            EXPECT_EQ(v1read["TIT2"].toString(), "New Title");
            EXPECT_EQ(v1read["TDRC"].toString(), "2024");
            // The ID3v2 tag holds "a comment" and "7/12" instead, so these values show that the
            // ID3v1 fields were kept, not filled from the other tag.
            EXPECT_EQ(v1read["COMM"].toString(), "v1 note");
            EXPECT_EQ(v1read["TRCK"].toString(), "7");

            // Read back through the handler: the ID3v2 texts.
            TMdrWinampFormat again;
            again.SongType = mafMP3;
            again.SetFileName(path);
            ASSERT_TRUE(again.ReadTags());
            EXPECT_EQ(again.Detail()->Genres, genre);
            EXPECT_EQ(again.Detail()->SongName, "New Title");
        }
    }
}

// A write that a file-size limit cuts short answers false, logs the file
// and leaves it as it was, with no temporary file beside it.
TEST(WinampFormat, WriteCutShortLeavesTheFileWhole)
{
    if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mp3");
    ASSERT_TRUE(fixtures::encodeTone(path, 2, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"}));
    fixtures::mutagen("id3-write", path, {{"frames", nameFrames("Title", "Artist", "Album", "Pop", "2000")}});
    fixtures::mutagen("id3v1-write", path, {{"title", "Title"}, {"genre", "Pop"}});
    const QByteArray before = fixtures::readFile(path);
    // The list of names taken before the write would differ from the later one if a temporary file
    // stayed behind.
    const QStringList entries = fixtures::folderEntries(dir.path());

    TMdrWinampFormat handler;
    handler.SongType = mafMP3;
    handler.SetFileName(path);
    TMdrSongData &d = *handler.Detail();
    d.SongName = QString(6000, QLatin1Char('t')); // a tag far longer than the old one
    d.ArtistName = "Artist";
    d.Genres = "Rock";
    testsupport::LogCapture log;
    // Starts as true, so the check for false can pass only through the answer of WriteTags().
    bool written = true;
    {
        // The limit is the size of the old file: the audio with its old tag would just fit, the
        // audio with a 6000-letter title does not. The braces lift it before the file is read back
        // and the write is tried again.
        fixtures::FileSizeLimit limit(before.size());
        written = handler.WriteTags();
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(log.contains("error Cannot save MP3 ID3v2 to file: " + path.toStdString()));
    EXPECT_EQ(fixtures::readFile(path), before);
    EXPECT_EQ(fixtures::folderEntries(dir.path()), entries);

    // Without the limit the same write goes through.
    EXPECT_TRUE(handler.WriteTags());
    // The failed write left the new texts in the handler, so the second one stores the title in
    // full length.
    EXPECT_EQ(framesOf(path)["TIT2"].toString().size(), 6000);
}

// Melvane's table: MP3 files of either case through the MP3-only handler,
// no handler for the player kind's other types, Windows Media and
// playlists as in kavo; kavo's table stays as it is.
TEST(FormatsCore, ProgramChoiceSetsTheHandlerTable)
{
    if (!fixtures::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    ASSERT_TRUE(fixtures::encodeTone(dir.filePath("a.mp3"), 0.5, 44100, 2, {"-c:a", "libmp3lame"}));
    // The same bytes under an upper-case ending show that the choice of handler ignores case.
    ASSERT_TRUE(QFile::copy(dir.filePath("a.mp3"), dir.filePath("b.MP3")));
    ASSERT_TRUE(fixtures::encodeTone(dir.filePath("c.flac"), 0.5, 44100, 2, {"-c:a", "flac"}));
    ASSERT_TRUE(fixtures::encodeTone(dir.filePath("d.wma"), 0.5, 44100, 2, {"-c:a", "wmav2"}));
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("e.m3u"), "a.mp3\n"));
    const QStringList files{"a.mp3", "b.MP3", "c.flac", "d.wma", "e.m3u"};

    // Makes a new core per file on each call, so the answer follows the program chosen at that
    // moment. A core without a handler has a null Item(), listed as "none".
    auto handlers = [&] {
        QStringList names;
        for (const QString &file : files) {
            TMdrFormatsCore core;
            core.SetFileName(dir.filePath(file));
            names << (core.Item() ? core.Item()->ClassName() : "none");
        }
        return names;
    };
    // The rest of the test compares with this starting state, so an earlier test must not have
    // left Melvane chosen.
    EXPECT_EQ(TMdrFormatsCore::Program(), TMdrSettingsProgram::Kavo);
    // Both texts are kept to be compared again after the switch to Melvane and back.
    const QString kavoScan = TMdrFormatsCore::ScanFileExts();
    const QString kavoFilter = TMdrFormatsCore().Filter();
    EXPECT_EQ(handlers(), QStringList({"TMdrBassFormat", "TMdrBassFormat", "TMdrBassFormat", "TMdrMediaPlayerFormat",
                                       "TMdrPlaylistFormat"}));
    EXPECT_EQ(kavoScan, "*.MP3;*.FLAC;*.AAC;*.AC3;*.WV;*.ALAC;*.MPC;*.WMA;*.APE;*.CUE;*.m3u;");
    {
        MelvaneFormats melvane;
        EXPECT_EQ(handlers(), QStringList({"TMdrWinampFormat", "TMdrWinampFormat", "none", "TMdrMediaPlayerFormat",
                                           "TMdrPlaylistFormat"}));
        EXPECT_EQ(TMdrFormatsCore::ScanFileExts(), "*.mp3;*.WMA;*.APE;*.CUE;*.m3u;");
        // The upper-case ending counts although the scan list has "*.mp3" in small letters.
        for (const char *yes : {".mp3", ".MP3", ".wma", ".m3u"})
            EXPECT_TRUE(TMdrFormatsCore::IsScanFileExt(yes)) << yes;
        for (const char *no : {".flac", ".aac", ".wv", ".mpc"}) {
            EXPECT_FALSE(TMdrFormatsCore::IsScanFileExt(no)) << no;
            EXPECT_FALSE(TMdrFormatsCore::IsTakenExt(QString::fromLatin1(no))) << no;
        }
        // Taken is wider than scanned: .ogg is accepted here without being in the scan list, and
        // the ending may come without its dot.
        for (const char *yes : {".mp3", "MP3", ".wma", ".ape", ".m3u", ".ogg"})
            EXPECT_TRUE(TMdrFormatsCore::IsTakenExt(QString::fromLatin1(yes))) << yes;
        EXPECT_FALSE(TMdrFormatsCore::IsTakenExt(u".xyz"));
        // The filter alternates between a description and its patterns, so 8 parts are 4 pairs,
        // with descriptions at even places and patterns at odd ones.
        const QStringList pairs = TMdrFormatsCore().Filter().split('|');
        ASSERT_EQ(pairs.size(), 8);
        EXPECT_EQ(pairs[2], QStringLiteral("MP3 文件类型 ( *.MP3; ) "));
        EXPECT_EQ(pairs[3], "*.MP3;");
        EXPECT_EQ(pairs[4], QStringLiteral("播放列表文件类型 ( *.m3u;*.pls;*.wpl;*.rmp; ) "));

        // The MP3-only handler reads the file the core hands it.
        TMdrFormatsCore core;
        core.SetFileName(dir.filePath("b.MP3"));
        ASSERT_TRUE(core.ReadDetail());
        ASSERT_TRUE(core.Item()->ReadFrameInfo());
        // The clip lasts half a second, about 500 ms; 400 leaves room for an estimate that falls a
        // little short.
        EXPECT_GT(core.Detail()->SongLength, 400u);
    }
    // The guard's scope has ended, so the FLAC file, third in the list, has its handler again.
    EXPECT_EQ(handlers()[2], "TMdrBassFormat");
    for (const char *yes : {".mp3", ".flac", ".aac", ".wma", ".m3u", ".ogg"})
        EXPECT_TRUE(TMdrFormatsCore::IsTakenExt(QString::fromLatin1(yes))) << yes;
    EXPECT_EQ(TMdrFormatsCore::ScanFileExts(), kavoScan);
    EXPECT_EQ(TMdrFormatsCore().Filter(), kavoFilter);
}
