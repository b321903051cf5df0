/*
 * Pins down the stored form of song records and frame records: their defaults, byte layout,
 * copying, and behaviour on unknown, damaged or cut input. Most song tests use fill to give the
 * fields recognisable values, save the record to bytes, and load those bytes into another object;
 * expectDefaults checks the state of a new or reset record. The expected bytes are built by hand,
 * so a change of order or width in the record fails here even if saving and loading still agree
 * with each other. The last test covers the small exchange types for downloads.
 */
#include "MediaFixtures.h"
#include "RecordBytes.h"

#include "foundation/UltraStream.h"
#include "media/DownloadExchange.h"
#include "media/SongData.h"

#include "support/StreamRecords.h"

#include <gtest/gtest.h>

namespace {

using testing_support::loaded;
using testing_support::saved;

// Each value differs from the field's default, and the id fields all differ from each other, so a
// skipped or swapped field cannot pass unnoticed. The frame and the child items are left alone.
void fill(TMdrSongData &song)
{
    song.Id = 7;
    // As a signed 32-bit value these bits read -294967296; loading must turn them back into
    // 4000000000.
    song.SongLength = 4000000000u; // above the Int32 range: stored as its bits
    song.SongName = QStringLiteral("月亮代表我的心");
    song.ReleaseDate = QStringLiteral("1977");
    song.Genres = QStringLiteral("Pop");
    song.ArtistName = QStringLiteral("邓丽君");
    song.AlbumName = QStringLiteral("Album");
    song.CoverId = 11;
    song.TrackIndex = 3;
    song.ResArtistId = 21;
    song.ResAlbumId = 22;
    song.ResSongId = 23;
    song.ArtistId = 31;
    song.AlbumId = 32;
    song.SongId = 33;
    song.SongType = mafFLAC;
    song.Rate = 9;
    song.MediaType = mctCustom;
}

// Not every default is zero: TrackIndex starts at -1, Rate at 6, and MediaType at mctAudio
// although ordinal 0 is mctCustom.
void expectDefaults(const TMdrSongData &song)
{
    EXPECT_EQ(song.Id, 0);
    EXPECT_EQ(song.SongLength, 0u);
    EXPECT_TRUE(song.SongName.isEmpty());
    EXPECT_TRUE(song.ReleaseDate.isEmpty());
    EXPECT_TRUE(song.Genres.isEmpty());
    EXPECT_TRUE(song.ArtistName.isEmpty());
    EXPECT_TRUE(song.AlbumName.isEmpty());
    EXPECT_EQ(song.CoverId, 0);
    EXPECT_EQ(song.TrackIndex, -1);
    EXPECT_EQ(song.ResArtistId + song.ResAlbumId + song.ResSongId, 0);
    EXPECT_EQ(song.ArtistId + song.AlbumId + song.SongId, 0);
    EXPECT_EQ(song.SongType, mafMP3);
    EXPECT_EQ(song.Rate, 6);
    EXPECT_EQ(song.MediaType, mctAudio);
}

} // namespace

TEST(SongData, TypeOrdinalsAreTheStoredOnes)
{
    // Records hold these numbers, so a type inserted in the middle of the enum would change the
    // meaning of files already saved.
    EXPECT_EQ(int(mafMP3), 0);
    EXPECT_EQ(int(mafMNS), 5);
    EXPECT_EQ(int(mafOgg), 11);
    EXPECT_EQ(int(mafMPE), 25);
    EXPECT_EQ(int(mafRMVB), 40);
    EXPECT_EQ(int(mafCUE), 42);
    EXPECT_EQ(int(mafMPC), 49);
    EXPECT_EQ(MdrSongTypeCount, 50);
    EXPECT_EQ(MdrSongTypeFromOrdinal(49), mafMPC);
    // 50 is one past the last ordinal and falls back to mafMP3. With a second argument, that value
    // is the fallback instead, as the -1 case shows.
    EXPECT_EQ(MdrSongTypeFromOrdinal(50), mafMP3);
    EXPECT_EQ(MdrSongTypeFromOrdinal(-1, mafWMA), mafWMA);
}

TEST(SongData, FreshRecordHasDefaultsAndFrame)
{
    TMdrSongData song;
    expectDefaults(song);
    ASSERT_NE(song.Frame(), nullptr);
    EXPECT_EQ(song.Frame()->BitRate, 64);
    EXPECT_EQ(song.Frame()->SampleRate, 44100);
    EXPECT_TRUE(song.Frame()->Stereo);
    // The frame is linked to its song through Owner from the start, without any call by the user
    // of the record.
    EXPECT_EQ(song.Frame()->Owner(), &song);
}

TEST(SongData, AssignKeepsIdCoverRateAndFrame)
{
    TMdrSongData source;
    fill(source);
    source.Frame()->BitRate = 320;
    TMdrSongData dest;
    // The target gets its own Id, CoverId and Rate, different from both the source and the
    // defaults, so the checks can tell "kept" from "copied" and from "reset".
    dest.Id = 100;
    dest.CoverId = 200;
    dest.Rate = 1;
    source.AssignTo(dest);
    EXPECT_EQ(dest.Id, 100);
    EXPECT_EQ(dest.CoverId, 200);
    EXPECT_EQ(dest.Rate, 1);
    // The source's frame was set to 320, so 64 here shows that AssignTo does not reach into the
    // frame.
    EXPECT_EQ(dest.Frame()->BitRate, 64);
    EXPECT_EQ(dest.SongLength, source.SongLength);
    EXPECT_EQ(dest.SongName, source.SongName);
    EXPECT_EQ(dest.ArtistName, source.ArtistName);
    EXPECT_EQ(dest.AlbumName, source.AlbumName);
    EXPECT_EQ(dest.ReleaseDate, source.ReleaseDate);
    EXPECT_EQ(dest.Genres, source.Genres);
    EXPECT_EQ(dest.TrackIndex, 3);
    EXPECT_EQ(dest.ResSongId, 23);
    EXPECT_EQ(dest.SongId, 33);
    EXPECT_EQ(dest.SongType, mafFLAC);
    EXPECT_EQ(dest.MediaType, mctCustom);
}

TEST(SongData, RecordBytesFollowTheLayout)
{
    TMdrSongData song;
    fill(song);
    // The record starts with its version, 1, followed by the fields in this fixed order and last
    // by the item part, which is present even without children.
    const QByteArray expected = RecordBytes()
                                    .i32(1)
                                    .i32(7)
                                    .i32(qint32(4000000000u))
                                    .str(QStringLiteral("月亮代表我的心"))
                                    .str(QStringLiteral("1977"))
                                    .str(QStringLiteral("Pop"))
                                    .str(QStringLiteral("邓丽君"))
                                    .str(QStringLiteral("Album"))
                                    .i32(11).i32(3)
                                    .i32(21).i32(22).i32(23)
                                    .i32(31).i32(32).i32(33)
                                    .i32(43) // mafFLAC
                                    .i32(9)
                                    .i32(0) // mctCustom
                                    .emptyItem()
                                    .bytes();
    // Compared as hex, so that a mismatch prints readable digits instead of raw bytes.
    EXPECT_EQ(saved(song).toHex(), expected.toHex());
}

TEST(SongData, RoundTripThroughAnObjectFile)
{
    TUltraItemObject library;
    auto *song = new TMdrSongData(&library);
    fill(*song);
    song->Frame()->BitRate = 320;
    library.Add(song);
    // The second record directly follows the first in the stream. Its name reads back correctly
    // only if loading the first one consumed exactly its own bytes.
    auto *second = new TMdrSongData(&library);
    second->SongName = QStringLiteral("second");
    library.Add(second);

    TUltraItemObject back;
    ASSERT_TRUE(loaded(back, saved(library)));
    ASSERT_EQ(back.Count(), 2);
    auto *read = back.ItemAs<TMdrSongData>(0);
    // ItemAs gives a pointer that may be null, so it is checked before the field comparisons use
    // it.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Id, 7);
    EXPECT_EQ(read->SongLength, 4000000000u);
    EXPECT_EQ(read->SongName, song->SongName);
    EXPECT_EQ(read->ReleaseDate, song->ReleaseDate);
    EXPECT_EQ(read->Genres, song->Genres);
    EXPECT_EQ(read->ArtistName, song->ArtistName);
    EXPECT_EQ(read->AlbumName, song->AlbumName);
    EXPECT_EQ(read->CoverId, 11);
    EXPECT_EQ(read->TrackIndex, 3);
    EXPECT_EQ(read->ResArtistId, 21);
    EXPECT_EQ(read->ResAlbumId, 22);
    EXPECT_EQ(read->ResSongId, 23);
    EXPECT_EQ(read->ArtistId, 31);
    EXPECT_EQ(read->AlbumId, 32);
    EXPECT_EQ(read->SongId, 33);
    EXPECT_EQ(read->SongType, mafFLAC);
    EXPECT_EQ(read->Rate, 9);
    EXPECT_EQ(read->MediaType, mctCustom);
    // The frame is no part of the record.
    EXPECT_EQ(read->Frame()->BitRate, 64);
    EXPECT_EQ(back.ItemAs<TMdrSongData>(1)->SongName, QStringLiteral("second"));
}

TEST(SongData, UnknownVersionsReadDefaultsAndKeepTheChildren)
{
    // A record of a version this reader does not know carries no fields it
    // can read: the record keeps its defaults and the item part still loads.
    for (qint32 version : {0, 2, -1}) {
        SCOPED_TRACE(version);
        TMdrSongData child;
        child.SongName = QStringLiteral("child");
        // The bytes go straight from the version to the item part, with no fields between them.
        // The item part announces one child, gives its class name and then holds the child's own
        // complete record, which has the known version.
        const QByteArray bytes = RecordBytes()
                                     .i32(version)
                                     .itemHead(0, 1, 1)
                                     .str(QStringLiteral("TMdrSongData"))
                                     .raw(saved(child))
                                     .moduleTail()
                                     .bytes();
        TMdrSongData song;
        // The fields are filled first to show that loading really sets them back to defaults; a
        // new record would pass even if loading left them alone.
        fill(song);
        ASSERT_TRUE(loaded(song, bytes));
        expectDefaults(song);
        ASSERT_EQ(song.Count(), 1);
        EXPECT_EQ(song.ItemAs<TMdrSongData>(0)->SongName, QStringLiteral("child"));
    }
}

TEST(SongData, OutOfRangeOrdinalsReadAsDefaults)
{
    TMdrSongData song;
    fill(song);
    QByteArray bytes = saved(song);
    // SongType and MediaType sit before Rate/MediaType at the record's end.
    const qsizetype itemPart = RecordBytes().emptyItem().bytes().size();
    const qsizetype mediaTypeAt = bytes.size() - itemPart - 4;
    // The fixed end of the record is SongType, Rate, MediaType, four bytes each, then the item
    // part. SongType therefore starts 8 bytes before MediaType, with Rate between them.
    const qsizetype songTypeAt = mediaTypeAt - 8;
    bytes.replace(songTypeAt, 4, RecordBytes().i32(77).bytes());
    bytes.replace(mediaTypeAt, 4, RecordBytes().i32(9).bytes());
    TMdrSongData back;
    ASSERT_TRUE(loaded(back, bytes));
    // 77 is beyond the last song type and 9 is no media type, so both become the defaults. For
    // MediaType that is mctAudio, not the value with ordinal 0.
    EXPECT_EQ(back.SongType, mafMP3);
    EXPECT_EQ(back.MediaType, mctAudio);
    // Rate lies between the two patched fields; its unchanged 9 shows that the patches hit the
    // right places and that a bad neighbour does not spoil it.
    EXPECT_EQ(back.Rate, 9);
}

TEST(SongData, TruncatedRecordNeverCrashes)
{
    TMdrSongData song;
    fill(song);
    const QByteArray bytes = saved(song);
    // A step of 3 against fields of 4 bytes puts the cuts at changing places, inside fields as
    // well as between them, starting with an empty buffer. What LoadFromStream reports is left
    // open; required is only that it returns and adds no child, as the saved song had none.
    for (qsizetype n = 0; n < bytes.size(); n += 3) {
        TMdrSongData back;
        TUltraStream stream;
        ASSERT_TRUE(stream.OpenReadBuffer(bytes.left(n)));
        back.LoadFromStream(stream);
        EXPECT_EQ(back.Count(), 0);
    }
}

TEST(SongFrameData, RoundTripAndLayout)
{
    TMdrSongFrameData frame;
    frame.BitRate = 192;
    frame.SampleRate = 48000;
    frame.Stereo = false;
    const QByteArray bytes = saved(frame);
    // A frame record is the version, two 32-bit numbers and the boolean. Unlike a song record it
    // has no item part at the end.
    EXPECT_EQ(bytes.toHex(), RecordBytes().i32(1).i32(192).i32(48000).boolean(false).bytes().toHex());
    TMdrSongFrameData back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_EQ(back.BitRate, 192);
    EXPECT_EQ(back.SampleRate, 48000);
    EXPECT_FALSE(back.Stereo);

    // Here AssignTo copies all three fields; the values differ from the 64, 44100 and stereo that
    // a new frame holds.
    TMdrSongFrameData copy;
    back.AssignTo(copy);
    EXPECT_EQ(copy.BitRate, 192);
    EXPECT_EQ(copy.SampleRate, 48000);
    EXPECT_FALSE(copy.Stereo);
}

TEST(DownloadExchange, DefaultsAndReset)
{
    TMdrCheckExistSongsData check;
    EXPECT_FALSE(check.InPlaylist || check.InDownloading || check.InDownloaded);
    // The index fields rest at -1, and Reset must bring them back there along with the flags.
    EXPECT_EQ(check.PlaylistIndex, -1);
    check.InDownloaded = true;
    check.DownloadedIndex = 4;
    check.Reset();
    EXPECT_FALSE(check.InDownloaded);
    EXPECT_EQ(check.DownloadedIndex, -1);
    EXPECT_EQ(check.DownloadingIndex, -1);

    TMdrDownloadedSongData song;
    song.Title = QStringLiteral("t");
    song.Urls << QStringLiteral("http://127.0.0.1/a.mp3");
    song.ResetFields();
    EXPECT_TRUE(song.Title.isEmpty());
    EXPECT_TRUE(song.Urls.isEmpty());

    // These ordinals are fixed by number, so reordering one of the enums fails here.
    EXPECT_EQ(int(adstSWF), 3);
    EXPECT_EQ(int(katPlay), 1);
    EXPECT_EQ(int(pirmKeyArtistSong), 2);
    EXPECT_EQ(int(cumHighQuality), 3);
    TMdrAutoDownloadSongFormats formats{adstMP3, adstWMA};
    // Each member of the set takes one bit: the two formats give 1 + 2 = 3, so they hold the
    // ordinals 0 and 1.
    EXPECT_EQ(formats.Bits(), 3u);
    EXPECT_TRUE(formats.Contains(adstWMA));
    EXPECT_FALSE(formats.Contains(adstRM));
}
