/*
 * Exercises the formats core from file name to handler to song detail: SetFileName picks a
 * handler, ReadDetail and ReadFrameInfo fill the detail, and WriteDetail stores it back. Files are
 * made by ffmpeg or from raw bytes, and mutagen and ffprobe serve as independent judges of tags,
 * lengths and bit rates. Playlists take a separate path, since their handler needs its own
 * SetFileName before it reads or saves. Further tests cover logged failures, handler lifetime,
 * extension lists, name cleaning and reading after a change on disk.
 */
#include "media/FormatsCore.h"

#include "media/BassFormat.h"
#include "media/MediaPlayerFormat.h"
#include "media/PlaylistFormat.h"
#include "media/WMA.h"

#include "MediaFixtures.h"
#include "platform/CodePage.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Tags a file with mutagen (mp3 and aac: ID3v2; flac: Vorbis comments; wma:
// ASF attributes), adding a comment and a track number, and gives the names
// mutagen then reads: title, artist, album, genre, date, comment, track.
QJsonObject tagFile(const QString &path, const QString &kind, const QJsonObject &v = {})
{
    // The lists of frame ids and attribute names below are matched to this one by index, so all of
    // them must keep the same order: ids[1] "TPE1" and keys[1] "Author" both belong to "artist".
    const QStringList names{"title", "artist", "album", "genre", "date"};
    QJsonObject out;
    if (kind == "mp3" || kind == "aac") {
        const QStringList ids{"TIT2", "TPE1", "TALB", "TCON", "TDRC"};
        // Without values nothing is written and the file is only read, which lets a test call the
        // function a second time to see what a save left behind.
        if (!v.isEmpty()) {
            QJsonArray frames{QJsonObject{{"id", "COMM"}, {"text", "keep me"}},
                              QJsonObject{{"id", "TRCK"}, {"text", "4"}}};
            for (int i = 0; i < ids.size(); ++i)
                frames.append(QJsonObject{{"id", ids[i]}, {"text", v[names[i]]}});
            fixtures::mutagen("id3-write", path, {{"frames", frames}});
        }
        const QJsonObject frames = fixtures::mutagen("id3-read", path)["frames"].toObject();
        for (int i = 0; i < ids.size(); ++i)
            out[names[i]] = frames[ids[i]];
        // mutagen keys a comment frame by its description and language, here an empty description
        // and "eng".
        out["comment"] = frames["COMM::eng"];
        out["track"] = frames["TRCK"];
    } else if (kind == "flac") {
        // This branch writes no comment and returns none, so callers must check for the "comment"
        // key before they compare it. Vorbis comments can repeat a name, hence the arrays, of
        // which the first value is taken.
        if (!v.isEmpty()) {
            QJsonObject tags{{"tracknumber", QJsonArray{"4"}}};
            for (const QString &n : names)
                tags[n] = QJsonArray{v[n]};
            fixtures::mutagen("flac-write", path, {{"tags", tags}});
        }
        const QJsonObject tags = fixtures::mutagen("flac-read", path)["tags"].toObject();
        for (const QString &n : names)
            out[n] = tags[n.toUpper()].toArray().first();
        out["track"] = tags["TRACKNUMBER"].toArray().first();
    } else if (kind == "wma") {
        const QStringList keys{"Title", "Author", "WM/AlbumTitle", "WM/Genre", "WM/Year"};
        if (!v.isEmpty()) {
            QJsonObject set{{"Description", "keep me"}, {"WM/TrackNumber", "4"}};
            for (int i = 0; i < keys.size(); ++i)
                set[keys[i]] = v[names[i]];
            fixtures::mutagen("asf-write", path, set);
        }
        const QJsonObject tags = fixtures::mutagen("asf-read", path)["tags"].toObject();
        for (int i = 0; i < keys.size(); ++i)
            out[names[i]] = tags[keys[i]].toArray().first();
        out["comment"] = tags["Description"].toArray().first();
        out["track"] = tags["WM/TrackNumber"].toArray().first();
    }
    // An unknown kind falls through every branch and gives an empty object, which callers catch by
    // asserting that the result is not empty.
    return out;
}

// Collects what the root logger writes while alive.
class LogCapture
{
public:
    // The old logger is kept before the body replaces it. The sink holds a reference to m_stream,
    // which is declared first and so exists by the time the sink is made.
    LogCapture() : m_old(spdlog::default_logger())
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        // Level and message stand side by side, so one search for "error Cannot read ..." checks
        // both the severity and the text.
        sink->set_pattern("%l %v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    }
    // Putting the old logger back takes the capturing one out of use while m_stream still exists,
    // as members are destroyed only after this body has run.
    ~LogCapture() { spdlog::set_default_logger(m_old); }
    std::string text() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::logger> m_old;
};

} // namespace

// Files of every kind the handlers know, made by ffmpeg: the core picks the
// handler by the extension and gives length and frame data.
TEST(FormatsCore, DispatchesEveryKindToItsHandler)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QStringList ffmpeg; // empty: the bytes below
        QByteArray bytes;
        // With nullptr the test stops after checking that there is no handler, so the type given
        // in such a row is not compared.
        const char *handler; // nullptr: no handler
        TMdrSongType type;
        // When false, the length is expected to stay 0 even if the file holds two seconds of
        // sound, as a.wav does.
        bool readsLength;
        int bitRate;        // kbit/s, 0 to skip
        int sampleRate;     // 0 to skip
        bool stereo;
        bool video;
    };
    const QByteArray cue = "FILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    // The upper-case a.MP3 shows that the case of the extension does not matter. a.asf holds only
    // sound yet counts as video, so that answer does not depend on a picture stream being there.
    // Rows with raw bytes need no valid content, as the handler is chosen by the name.
    const std::vector<Case> cases = {
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, {}, "TMdrBassFormat", mafMP3, true, 128, 44100, true, false},
        {"a.MP3", {"-c:a", "libmp3lame", "-b:a", "64k", "-ac", "1", "-f", "mp3"}, {}, "TMdrBassFormat", mafMP3, true, 64, 44100, false, false},
        {"a.flac", {"-c:a", "flac"}, {}, "TMdrBassFormat", mafFLAC, true, 0, 44100, true, false},
        {"a.aac", {"-c:a", "aac", "-b:a", "128k"}, {}, "TMdrBassFormat", mafAAC, true, 128, 44100, true, false},
        {"a.ac3", {"-c:a", "ac3"}, {}, "TMdrBassFormat", mafAC3, false, 0, 0, true, false},
        {"a.wv", {"-c:a", "wavpack"}, {}, "TMdrBassFormat", mafWV, false, 0, 0, true, false},
        {"a.wma", {"-c:a", "wmav2", "-b:a", "128k"}, {}, "TMdrMediaPlayerFormat", mafWMA, true, 128, 44100, true, false},
        {"a.asf", {"-c:a", "wmav2", "-b:a", "64k", "-ac", "1"}, {}, "TMdrMediaPlayerFormat", mafASF, true, 64, 44100, false, true},
        {"a.wmv", {"video", "-c:v", "wmv2", "-c:a", "wmav2", "-b:a", "96k"}, {}, "TMdrMediaPlayerFormat", mafWMV, true, 96, 44100, true, true},
        {"a.wav", {"-c:a", "pcm_s16le"}, {}, "TMdrMediaPlayerFormat", mafWAV, false, 0, 0, true, false},
        {"a.mpg", {"-c:a", "mp2", "-f", "mpeg"}, {}, "TMdrMediaPlayerFormat", mafMPG, false, 0, 0, true, true},
        {"a.cue", {}, cue, "TMdrMediaPlayerFormat", mafCUE, false, 0, 0, true, false},
        {"a.mns", {}, "x", "TMdrMediaPlayerFormat", mafMNS, false, 0, 0, true, false},
        {"a.midi", {}, "MThd", "TMdrBassFormat", mafMIDI, false, 0, 0, true, false},
        {"a.m3u", {}, "#EXTM3U\n", "TMdrPlaylistFormat", mafM3U, false, 0, 0, true, false},
        {"a.pls", {}, "[playlist]\n", "TMdrPlaylistFormat", mafPLS, false, 0, 0, true, false},
        {"a.wpl", {}, "<smil/>", "TMdrPlaylistFormat", mafWPL, false, 0, 0, true, false},
        {"a.ogg", {}, "OggS", nullptr, mafOgg, false, 0, 0, true, false},
        {"a.ra", {}, ".ra", nullptr, mafRA, false, 0, 0, true, false},
        {"a.swf", {}, "FWS", nullptr, mafSWF, false, 0, 0, true, false},
        {"a.xyz", {}, "x", nullptr, mafMP3, false, 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        if (!c.ffmpeg.isEmpty()) {
            QStringList args = c.ffmpeg;
            // "video" is a mark for this test and no ffmpeg argument; mid(1) drops it before the
            // codec options are appended to the two inputs.
            if (args.first() == "video") {
                // A tone and a small picture stream.
                args = QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                   "-f", "lavfi", "-i", "color=size=64x48:rate=10:duration=2",
                                   "-ar", "44100", "-ac", "2"}
                       + args.mid(1) + QStringList{path};
                ASSERT_TRUE(fixtures::run("ffmpeg", args));
            } else {
                // The channel count is taken from the codec options so that the row states it
                // once: "-ac", "1" gives 1, and a row without "-ac" gives 2.
                const int channels = args.contains("-ac") ? args[args.indexOf("-ac") + 1].toInt() : 2;
                ASSERT_TRUE(fixtures::encodeTone(path, 2, 44100, channels, args));
            }
        } else {
            ASSERT_TRUE(writeFile(path, c.bytes));
        }

        TMdrFormatsCore core;
        core.SetFileName(path);
        // Without a handler there is nothing to read into, so ReadDetail must fail rather than
        // report an empty success.
        if (!c.handler) {
            EXPECT_EQ(core.Item(), nullptr);
            EXPECT_FALSE(core.ReadDetail());
            continue;
        }
        ASSERT_NE(core.Item(), nullptr);
        EXPECT_STREQ(core.Item()->ClassName(), c.handler);
        EXPECT_EQ(core.Item()->SongType, c.type);
        EXPECT_EQ(core.Item()->IsVideoFile(), c.video);
        // The core creates a playlist handler but does not pass it the name, so FileName is still
        // empty here. The checks on song detail below do not apply to it.
        if (core.Playlist()) {
            EXPECT_TRUE(core.FileName().isEmpty());
            continue;
        }
        EXPECT_TRUE(core.Item()->FormatValided);
        EXPECT_EQ(core.FileName(), path);
        // Both calls succeed for every remaining row, even for a.midi with its four bytes. For
        // kinds whose length or frame data is not read, success means only that nothing went
        // wrong, and the fields keep their defaults.
        EXPECT_TRUE(core.ReadDetail());
        EXPECT_TRUE(core.Item()->ReadFrameInfo());
        const TMdrSongData &d = *core.Detail();
        EXPECT_TRUE(d.SongName.isEmpty() && d.ArtistName.isEmpty()); // untagged files
        if (c.readsLength) {
            // ffprobe gives seconds and SongLength is in milliseconds, so a two-second tone comes
            // to about 2000. The 250 ms of slack allow for estimates and encoder padding.
            const double probed = fixtures::ffprobeFormat(path)["duration"].toString().toDouble();
            EXPECT_NEAR(d.SongLength, probed * 1000, 250);
        } else {
            EXPECT_EQ(d.SongLength, 0u);
        }
        if (c.bitRate) {
            // Five percent either way: a nominal 128 accepts 121.6 to 134.4.
            EXPECT_NEAR(d.Frame()->BitRate, c.bitRate, c.bitRate * 0.05);
        }
        if (c.sampleRate) {
            EXPECT_EQ(d.Frame()->SampleRate, c.sampleRate);
        }
        // This is checked for every row, so true is also the expected default where no frame data
        // is read, as for a.cue.
        EXPECT_EQ(d.Frame()->Stereo, c.stereo);
    }
}

// Each file makes a full round trip: mutagen writes the tags, the core reads and rewrites them,
// and mutagen reads the result. A mistake made alike in the core's reader and writer would pass a
// test that used the core alone, but not this one.
TEST(FormatsCore, ReadsAndWritesNamesAgreeingWithMutagen)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        const char *kind;
        QStringList codec;
    };
    const Case cases[] = {
        {"t.mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "96k"}},
        {"t.flac", "flac", {"-c:a", "flac"}},
        {"t.aac", "aac", {"-c:a", "aac", "-b:a", "96k"}},
        {"t.wma", "wma", {"-c:a", "wmav2", "-b:a", "96k"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(fixtures::encodeTone(path, 1, 44100, 2, c.codec));
        // The result holds what mutagen reads back, not what was passed in, so the comparisons
        // below are between two readers of the same file.
        const QJsonObject written = tagFile(path, c.kind,
                                            {{"title", QStringLiteral("晴天")}, {"artist", "Jay Chou"},
                                             {"album", QStringLiteral("叶惠美")}, {"genre", "Pop"},
                                             {"date", "2003"}});
        ASSERT_FALSE(written.isEmpty());

        TMdrFormatsCore core;
        core.SetFileName(path);
        ASSERT_NE(core.Item(), nullptr);
        ASSERT_TRUE(core.ReadDetail());
        // A reference into the core's own detail: the assignments below change what WriteDetail
        // saves, with no further call to hand them over.
        TMdrSongData &d = *core.Detail();
        EXPECT_EQ(d.SongName, written["title"].toString());
        EXPECT_EQ(d.ArtistName, written["artist"].toString());
        EXPECT_EQ(d.AlbumName, written["album"].toString());
        EXPECT_EQ(d.Genres, written["genre"].toString());
        EXPECT_EQ(d.ReleaseDate, written["date"].toString());

        // All five names get values that differ from the old ones, so a field the save skipped
        // would show its old text.
        d.SongName = QStringLiteral("七里香");
        d.ArtistName = "Someone Else";
        d.AlbumName = "Album 2";
        d.Genres = "Rock";
        d.ReleaseDate = "2004";
        ASSERT_TRUE(core.WriteDetail());

        // Read back by mutagen as it was written, in every format.
        const QJsonObject back = tagFile(path, c.kind);
        EXPECT_EQ(back["title"].toString(), QStringLiteral("七里香"));
        EXPECT_EQ(back["artist"].toString(), "Someone Else");
        EXPECT_EQ(back["album"].toString(), "Album 2");
        EXPECT_EQ(back["genre"].toString(), "Rock");
        EXPECT_EQ(back["date"].toString(), "2004");
        // What the save does not set stays in the file.
        EXPECT_EQ(back["track"].toString(), "4");
        // The FLAC helper adds no comment, so there is none to look for in that file.
        if (written.contains("comment")) {
            EXPECT_EQ(back["comment"].toString(), "keep me");
        }

        // A new core has no detail in memory, so the title it reports must come from the saved
        // file.
        TMdrFormatsCore again;
        again.SetFileName(path);
        ASSERT_TRUE(again.ReadDetail());
        EXPECT_EQ(again.Detail()->SongName, QStringLiteral("七里香"));
    }
}

TEST(FormatsCore, FailuresAreLoggedWithTheirTexts)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool write;
        const char *text;
    };
    // The 200 bytes are no valid header in any of these formats, but the handler is still found
    // because the extension decides. A row without text, bad.ape, makes no claim about the result
    // or the log and only checks that the file is left alone.
    const Case cases[] = {
        {"bad.flac", QByteArray(200, 'x'), false, "Cannot read FLAC info from file: "},
        {"bad.wma", QByteArray(200, 'x'), false, "Cannot read WMA info from file: "},
        {"bad.wma", QByteArray(200, 'x'), true, "Cannot save WMA to file: "},
        {"bad.flac", QByteArray(200, 'x'), true, "Cannot save FLAC to file: "},
        {"bad.ape", QByteArray(200, 'x'), false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        // A new capture for each row keeps a message logged for one file from satisfying the
        // search of the next.
        LogCapture log;
        TMdrFormatsCore core;
        core.SetFileName(path);
        ASSERT_NE(core.Item(), nullptr);
        const bool ok = c.write ? core.WriteDetail() : core.ReadDetail();
        if (c.text) {
            EXPECT_FALSE(ok);
            // The full path must follow the text directly, so a message about another file or one
            // without a name does not count.
            EXPECT_NE(log.text().find(std::string("error ") + c.text + path.toStdString()), std::string::npos)
                << log.text();
        }
        // This holds for the writing rows too: a save that cannot make sense of the file must
        // leave its bytes as they were.
        EXPECT_EQ(readFile(path), c.bytes);
    }
    LogCapture log;
    TMdrFormatsCore core;
    // bad.ape is still there from the last row of the loop. Here the frame data is asked for
    // without reading the tags first, and that call must report the failure itself.
    core.SetFileName(dir.filePath("bad.ape"));
    EXPECT_FALSE(core.Item()->ReadFrameInfo());
    EXPECT_NE(log.text().find("error Cannot read frame from APE file: "), std::string::npos);
}

TEST(FormatsCore, HandlerLifetimeAndMissingFiles)
{
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("a.mp3");
    ASSERT_TRUE(fixtures::encodeTone(mp3, 0.5, 44100, 2, {"-c:a", "libmp3lame"}));
    TMdrFormatsCore core;
    core.SetFileName(mp3);
    TMdrFormatObject *first = core.Item();
    ASSERT_NE(first, nullptr);
    // A mark kept only in memory. If the core built a new handler or detail for the same name,
    // this text would be gone.
    core.Detail()->SongName = "kept";
    core.SetFileName(mp3); // same name: same handler, same detail
    EXPECT_EQ(core.Item(), first);
    EXPECT_EQ(core.Detail()->SongName, "kept");

    // Frame data asked for as another type than the tags were read as
    // reads the file again, as that type.
    ASSERT_TRUE(core.ReadDetail());
    // Only the type changes, not the file: the MP3 has no FLAC header, so the call fails. Setting
    // the type back makes it succeed again, which shows that the failure left nothing behind that
    // blocks a later read.
    core.Item()->SongType = mafFLAC;
    EXPECT_FALSE(core.Item()->ReadFrameInfo());
    core.Item()->SongType = mafMP3;
    EXPECT_TRUE(core.Item()->ReadFrameInfo());

    // A name without a file drops the earlier handler instead of keeping it, so Item and Detail
    // must be tested for null after each SetFileName. ReadDetail and WriteDetail then return
    // false.
    core.SetFileName(dir.filePath("missing.mp3"));
    EXPECT_EQ(core.Item(), nullptr);
    EXPECT_EQ(core.Detail(), nullptr);
    EXPECT_FALSE(core.ReadDetail());
    EXPECT_FALSE(core.WriteDetail());

    // An ASF file under an MP3 name is told apart by its first bytes.
    const QString wma = dir.filePath("b.wma");
    ASSERT_TRUE(fixtures::encodeTone(wma, 0.5, 44100, 2, {"-c:a", "wmav2"}));
    const QString disguised = dir.filePath("b.mp3");
    ASSERT_TRUE(QFile::copy(wma, disguised));
    // Starts as a value that neither call below gives, so a type left unset would be noticed.
    TMdrSongType type = mafOgg;
    EXPECT_TRUE(TMdrFormatsCore::IsAsfFile(disguised, type));
    EXPECT_EQ(type, mafWMA);
    // The type is set for a negative answer as well: it held mafWMA before this call and must hold
    // mafMP3 after it.
    EXPECT_FALSE(TMdrFormatsCore::IsAsfFile(mp3, type));
    EXPECT_EQ(type, mafMP3);
    // A missing file counts as not ASF.
    EXPECT_FALSE(TMdrFormatsCore::IsAsfFile(dir.filePath("none"), type));
}

TEST(FormatsCore, FilterAndScanLists)
{
    TMdrFormatsCore core;
    const QString filter = core.Filter();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("所有支持的音频文件类型 ( *.MP3;*.WMA;")));
    // The filter is a flat list of description and pattern pairs divided by bars. Four groups give
    // 8 pieces, with descriptions at even indexes and patterns at odd ones, so pairs[6] and
    // pairs[7] belong to the same group.
    const QStringList pairs = filter.split('|');
    ASSERT_EQ(pairs.size(), 8);
    EXPECT_EQ(pairs[2], QStringLiteral("MP3 文件类型 ( *.MP3;*.FLAC;*.AAC;*.AC3;*.WV;*.ALAC;*.MPC; ) "));
    EXPECT_EQ(pairs[4], QStringLiteral("播放列表文件类型 ( *.m3u;*.pls;*.wpl;*.rmp; ) "));
    EXPECT_TRUE(pairs[6].startsWith(QStringLiteral("Media Player 文件类型 ( *.WMA;*.APE;*.CUE;")));
    EXPECT_TRUE(pairs[7].contains("*.MP2;*.MP3;*.AVI;")); // the MPE row carries .MP3
    // Each pattern has exactly one star, so counting stars counts extensions. Adding or removing
    // an extension changes this number.
    EXPECT_EQ(TMdrFormatsCore::AllExts().count('*'), 50);
    EXPECT_TRUE(TMdrFormatsCore::AllExts().contains("*.OGG;*.WAV;"));

    // The scan list is narrower than the list of all extensions: OGG and WAV are in that one but
    // not here. The comparison is exact, so order and letter case matter, down to the lower-case
    // m3u.
    EXPECT_EQ(TMdrFormatsCore::ScanFileExts(),
              "*.MP3;*.FLAC;*.AAC;*.AC3;*.WV;*.ALAC;*.MPC;*.WMA;*.APE;*.CUE;*.m3u;");
    // The dot is optional and case is ignored.
    for (const char *yes : {"MP3", ".mp3", ".Cue", "m3u", ".M3U"})
        EXPECT_TRUE(TMdrFormatsCore::IsScanFileExt(yes)) << yes;
    // A file without extension is no scan file.
    for (const char *no : {".OGG", ".wav", ""})
        EXPECT_FALSE(TMdrFormatsCore::IsScanFileExt(no)) << no;
}

TEST(FormatsCore, CleansNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    ASSERT_TRUE(fixtures::encodeTone(path, 0.3, 44100, 2, {"-c:a", "libmp3lame"}));
    // Each name tests another kind of cleaning. "&amp;" is decoded to "&", which turns into a
    // blank; the run of blanks shrinks to one and the ends are trimmed, giving "Rock Roll". "%20"
    // becomes a blank, and the control character before the X is dropped.
    ASSERT_FALSE(tagFile(path, "mp3", {{"title", "  Rock &amp; Roll\t "}, {"artist", "A%20B"},
                                       {"album", "\x01X"}, {"genre", ""}, {"date", ""}})
                     .isEmpty());
    TMdrFormatsCore core;
    core.SetFileName(path);
    ASSERT_TRUE(core.ReadDetail());
    // Separators such as "&" become blanks, as everywhere song names are
    // normalised.
    EXPECT_EQ(core.Detail()->SongName, "Rock Roll");
    EXPECT_EQ(core.Detail()->ArtistName, "A B");
    EXPECT_EQ(core.Detail()->AlbumName, "X");
}

TEST(PlaylistFormat, ReadsAndSavesThroughTheCore)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("songs");
    const QString m3u = dir.filePath("list.m3u");
    // The title is stored in the ANSI code page, the lines end in CR LF and the first path uses a
    // backslash. The #EXTINF line gives length and title to the path after it, "# comment" yields
    // no entry, and the second path comes without any #EXTINF, so two items result.
    ASSERT_TRUE(writeFile(m3u, "#EXTM3U\r\n#EXTINF:243," + platform::toAnsi(QStringLiteral("歌手 - 歌"))
                                   + "\r\nsongs\\a.mp3\r\n# comment\r\n/abs/b.mp3\r\n"));
    TMdrFormatsCore core;
    core.SetFileName(m3u);
    TMdrPlaylistFormat *list = core.Playlist();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->ReadPlaylist()); // its name is not set yet
    list->SetFileName(m3u);
    ASSERT_TRUE(list->ReadPlaylist());
    ASSERT_EQ(list->GetItemCount(), 2);
    // A relative path is resolved against the playlist's folder, with the backslash turned into a
    // slash. An absolute one, like the second item, stays as it is.
    EXPECT_EQ(list->GetItem(0)->FileName, dir.filePath("songs/a.mp3"));
    EXPECT_EQ(list->GetItem(0)->Title, QStringLiteral("歌手 - 歌"));
    EXPECT_EQ(list->GetItem(0)->Length, 243);
    EXPECT_EQ(list->GetItem(1)->FileName, "/abs/b.mp3");
    // An index equal to the count gives nullptr, so a caller can test the result instead of the
    // range.
    EXPECT_EQ(list->GetItem(2), nullptr);

    // Until its name is set, the playlist handler has an empty name, so the
    // same name again makes a new handler.
    TMdrFormatsCore fresh;
    fresh.SetFileName(m3u);
    ASSERT_NE(fresh.Playlist(), nullptr);
    // The added item is the mark here: if the first handler were kept, the count below would be 1.
    fresh.Playlist()->AddItem("x", "", 0);
    fresh.SetFileName(m3u);
    ASSERT_NE(fresh.Playlist(), nullptr);
    EXPECT_EQ(fresh.Playlist()->GetItemCount(), 0);

    const QString pls = dir.filePath("list.pls");
    ASSERT_TRUE(writeFile(pls, "[playlist]\nNumberOfEntries=0\n"));
    // Used without the core, so the type and the name have to be set by hand. The items are added
    // after the name and written by SavePls.
    TMdrPlaylistFormat out;
    out.SongType = mafPLS;
    out.SetFileName(pls);
    out.AddItem(dir.filePath("songs/a.mp3"), QStringLiteral("甲"), 243);
    out.AddItem("/abs/b.mp3", "B", 0);
    ASSERT_TRUE(out.SavePls());
    // In a folder below the playlist's: stored with its folder; the file
    // keeps its own line ends.
    EXPECT_TRUE(readFile(pls).contains("File1=" + dir.filePath("songs/a.mp3").toUtf8() + "\n"));
    // A second object starts empty, so its two items can only come from the file.
    TMdrPlaylistFormat in;
    in.SongType = mafPLS;
    in.SetFileName(pls);
    ASSERT_TRUE(in.ReadPlaylist());
    ASSERT_EQ(in.GetItemCount(), 2);
    EXPECT_EQ(in.GetItem(0)->FileName, dir.filePath("songs/a.mp3"));
    EXPECT_EQ(in.GetItem(0)->Title, QStringLiteral("甲"));
    EXPECT_EQ(in.GetItem(0)->Length, 243);
    EXPECT_EQ(in.GetItem(1)->FileName, "/abs/b.mp3");

    // A failed save keeps the old file.
    const QByteArray before = readFile(pls);
    // The 2000 added items need far more than the 500 bytes allowed below, so the write is sure to
    // fail part of the way.
    for (int i = 0; i < 2000; ++i)
        out.AddItem(QString("/x/%1.mp3").arg(i), "t", i);
    {
        // The limit lasts only to the end of this block, so it cannot affect the later writes of
        // the test.
        testing_support::FileSizeLimit limit(500);
        EXPECT_FALSE(out.SavePls());
    }
    EXPECT_EQ(readFile(pls), before);

    const QString wpl = dir.filePath("list.wpl");
    ASSERT_TRUE(writeFile(wpl, "<smil/>"));
    // The core is used again and swaps its M3U handler for a new one. A WPL file gets a playlist
    // handler, but reading this one, which lists no entries, returns false.
    core.SetFileName(wpl);
    ASSERT_NE(core.Playlist(), nullptr);
    core.Playlist()->SetFileName(wpl);
    EXPECT_FALSE(core.Playlist()->ReadPlaylist());
    // With no name set there is no file to write to, so the save fails.
    TMdrPlaylistFormat unnamed;
    EXPECT_FALSE(unnamed.SavePls());
}

// Monkey's Audio: names from the APE tag, the length and frame data from the
// header; a save changes the five names and keeps the other items.
TEST(FormatsCore, ApeFilesThroughTheirTagAndHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ape");
    // Two frames of 73728 x 4 blocks and 44100 final samples: 14.375... s.
    const QByteArray audio = fixtures::monkeyHeader(16, 2, 44100, 73728 * 4, 2, 44100) + fixtures::pattern(20000, 1);
    ASSERT_TRUE(writeFile(path, audio));
    // The tag is written by mutagen into the file that already holds header and data. "Comment" is
    // the item the core has no field for here, so it shows whether a save keeps what it does not
    // know.
    fixtures::mutagen("ape-write", path,
                      {{"items", QJsonObject{{"Title", QStringLiteral("晴天")}, {"Artist", "Jay"},
                                             {"Album", "A"}, {"Genre", "Pop"}, {"Year", "2003"},
                                             {"Comment", "keep me"}}}});
    // mutagen's own reading of the header supplies the expected length and sample rate, so the
    // values do not have to be worked out by hand.
    const QJsonObject info = fixtures::mutagen("monkey-info", path);
    ASSERT_FALSE(info.isEmpty());

    TMdrFormatsCore core;
    core.SetFileName(path);
    ASSERT_NE(core.Item(), nullptr);
    EXPECT_STREQ(core.Item()->ClassName(), "TMdrMediaPlayerFormat");
    ASSERT_TRUE(core.ReadDetail());
    ASSERT_TRUE(core.Item()->ReadFrameInfo());
    TMdrSongData &d = *core.Detail();
    EXPECT_EQ(d.SongName, QStringLiteral("晴天"));
    EXPECT_EQ(d.ArtistName, "Jay");
    EXPECT_EQ(d.AlbumName, "A");
    EXPECT_EQ(d.Genres, "Pop");
    EXPECT_EQ(d.ReleaseDate, "2003");
    EXPECT_NEAR(d.SongLength, info["length"].toDouble() * 1000, 1);
    EXPECT_EQ(d.Frame()->SampleRate, info["sample_rate"].toInt());
    EXPECT_TRUE(d.Frame()->Stereo);
    const double seconds = info["length"].toDouble();
    // The rate is the size of the whole file, tag included, in bits over the playing time, cut
    // down to whole kbit/s and not rounded. The size must be taken before the save below, which
    // can change it.
    EXPECT_EQ(d.Frame()->BitRate, int(QFile(path).size() * 8 / seconds / 1000));

    d.SongName = "New";
    d.Genres = "Rock";
    ASSERT_TRUE(core.WriteDetail());
    const QJsonObject back = fixtures::mutagen("ape-read", path);
    // Title and genre were changed, while the artist is written again with the value read before.
    // All of them, and the comment, must be right in the same tag.
    EXPECT_EQ(back["Title"].toString(), "New");
    EXPECT_EQ(back["Genre"].toString(), "Rock");
    EXPECT_EQ(back["Artist"].toString(), "Jay");
    EXPECT_EQ(back["Comment"].toString(), "keep me");
    // The tag work must not touch header or data: the file still begins with the very bytes
    // written at the start.
    EXPECT_EQ(fixtures::readFile(path).left(audio.size()), audio);
}

// What the tag readers got right reaches the caller: letters the ANSI code
// page lacks, a GBK title cut by another writer, and the bit rate of a
// constant-rate MP3 whose first frame is a LAME info frame.
TEST(FormatsCore, NamesAndBitRatesAsTheFileHoldsThem)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        int id3Version; // 0: an ID3v1 tag only
        int encoding;   // of the ID3v2 text frames
        QString title, artist, album;
    };
    const QString cutTitle = QString::fromUtf8("一二三四五六七八九十百千万亿");
    // In ID3v2, encoding 1 is UTF-16 with a byte order mark and 3 is UTF-8. UTF-8 came with
    // version 2.4, which is why 3 is paired with 1 and 4 with 3. The expected title of cut.mp3 has
    // only whole characters: "a" and 14 Chinese ones.
    const Case cases[] = {
        {"utf16.mp3", 3, 1, QString::fromUtf8("Grüße aus Ærøskøbing"), QString::fromUtf8("Łódź"),
         QString::fromUtf8("Smørrebrød")},
        {"utf8.mp3", 4, 3, QString::fromUtf8("Ærøskøbing"), QString::fromUtf8("Grüße"),
         QString::fromUtf8("Ελληνικά Café")},
        {"cut.mp3", 0, 0, "a" + cutTitle, "Plain", "Album"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        QStringList codec{"-c:a", "libmp3lame", "-b:a", "128k"};
        // ffmpeg would otherwise write an ID3v2 tag of its own, and the ID3v1 tag appended below
        // would not be the only one.
        if (!c.id3Version)
            codec << "-id3v2_version" << "0";
        ASSERT_TRUE(fixtures::encodeTone(path, 1.5, 44100, 2, codec));
        if (c.id3Version) {
            QJsonArray frames;
            for (const auto &[id, text] : {std::pair{"TIT2", c.title}, {"TPE1", c.artist}, {"TALB", c.album}})
                frames.append(QJsonObject{{"id", id}, {"text", text}, {"encoding", c.encoding}});
            fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", c.id3Version}});
            const QJsonObject back = fixtures::mutagen("id3-read", path);
            // Checks the fixture first, so that a failure further down points to the core and not
            // to a tag that was never written.
            ASSERT_EQ(back["frames"].toObject()["TIT2"].toString(), c.title);
        } else {
            // No ID3v2 tag; an ID3v1 title of 30 bytes that ends in the first
            // byte of a double-byte character.
            QByteArray tag(128, '\0');
            tag.replace(0, 3, "TAG");
            // The 14 characters take 28 bytes, so left(29) adds the first byte of the fifteenth.
            // With the "a" in front this fills the 30-byte field exactly, and no zero byte marks
            // its end.
            const QByteArray title = "a" + platform::toAnsi(cutTitle + QString::fromUtf8("兆")).left(29);
            ASSERT_EQ(title.size(), 30);
            // Title, artist and album are fields of 30 bytes at offsets 3, 33 and 63; the zero
            // bytes already there fill up the shorter texts.
            tag.replace(3, 30, title);
            tag.replace(33, 5, "Plain");
            tag.replace(63, 5, "Album");
            QFile file(path);
            // An ID3v1 tag is the last 128 bytes of a file, so it has to be appended. The file
            // object closes at the end of this block, which puts the bytes on disk before mutagen
            // opens the file.
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(tag), 128);
        }
        const QJsonObject info = fixtures::mutagen("mp3-info", path);
        ASSERT_FALSE(info.isEmpty());

        TMdrFormatsCore core;
        core.SetFileName(path);
        ASSERT_NE(core.Item(), nullptr);
        ASSERT_TRUE(core.ReadDetail());
        ASSERT_TRUE(core.Item()->ReadFrameInfo());
        const TMdrSongData &d = *core.Detail();
        EXPECT_EQ(d.SongName, c.title);
        EXPECT_EQ(d.ArtistName, c.artist);
        EXPECT_EQ(d.AlbumName, c.album);
        // Checked against mutagen and then against the rate asked of the encoder, so agreement on
        // a wrong number would still fail.
        EXPECT_EQ(d.Frame()->BitRate, std::lround(info["bitrate"].toDouble() / 1000));
        EXPECT_EQ(d.Frame()->BitRate, 128);
    }
}

// A ReadTags/ReadFrameInfo pair reads the file once; a write, or a second
// read of the tags, reads the file as it is now.
TEST(FormatsCore, ReadsAfterAChangeSeeTheChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.flac");
    ASSERT_TRUE(fixtures::encodeTone(path, 1, 44100, 2, {"-c:a", "flac"}));
    ASSERT_FALSE(tagFile(path, "flac", {{"title", "One"}, {"artist", "A"}, {"album", "B"},
                                        {"genre", "Pop"}, {"date", "2001"}})
                     .isEmpty());
    TMdrFormatsCore core;
    core.SetFileName(path);
    ASSERT_NE(core.Item(), nullptr);
    ASSERT_TRUE(core.ReadDetail());
    EXPECT_EQ(core.Detail()->SongName, "One");

    core.Detail()->SongName = "Two";
    ASSERT_TRUE(core.WriteDetail());
    // The frame data is read between the save and the next read of the tags on purpose: whatever
    // this call loads must not bring the old title back.
    ASSERT_TRUE(core.Item()->ReadFrameInfo());
    ASSERT_TRUE(core.ReadDetail());
    EXPECT_EQ(core.Detail()->SongName, "Two");

    // The file changes without the core being told. Only the title is set and the artist "A"
    // stays, so the next read has to show one new name and one old one.
    fixtures::mutagen("flac-write", path, {{"tags", QJsonObject{{"title", QJsonArray{"Three"}}}}});
    ASSERT_TRUE(core.ReadDetail());
    EXPECT_EQ(core.Detail()->SongName, "Three");
    EXPECT_EQ(core.Detail()->ArtistName, "A");
}
