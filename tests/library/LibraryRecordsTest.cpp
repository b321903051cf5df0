// Records of the library files, written by hand from the record layouts:
// each reads into the right fields, and saving gives the current version.
#include "LibraryTestSupport.h"
#include "support/RecordBytes.h"

using testing_support::loaded;
using testing_support::saved;

namespace {

// A song reference as a child record: its class name, the item record,
// then its own part.
RecordBytes &refSong(RecordBytes &r, qint32 id, qint32 songId)
{
    // The item record with the reference's own ID comes first here, before the part that holds the
    // song's id. The playlist and habit entries further down end with their item record instead.
    return r.str("TMdrRefSongItem").emptyItem(id).i32(1).i32(songId);
}

// The optional block of a version 3 song. Nearly every field has a value of its own kind or size,
// so a field read out of turn shows in the checks or in the saved bytes.
RecordBytes &extBlock(RecordBytes &r)
{
    r.i32(1).boolean(true).boolean(false).boolean(true).str("甲").str("b").i32(-3).str("c")
        .str("2001-2-3 4:05:06");
    // The texts are "0" to "11", each its own index, so Texts[11] must read "11".
    for (int i = 0; i < 12; ++i)
        r.str(QString::number(i));
    // The 64-bit number needs more than 32 bits: a reader that took only four bytes would lose its
    // top part and shift all that follows.
    r.i32(1).i32(2).i32(3).i32(4).i64(0x123456789A).i32(5).i32(6);
    return r.boolean(false).boolean(true).boolean(false).boolean(true).i32(7);
}

// The zero date-time is read from an empty text and from its own, and is
// written as "1899-12-30".
constexpr const char *kZeroDate = "1899-12-30";

// Builds both the input and the expected output of the version test. Input leaves zeroDate empty,
// while the expected record passes kZeroDate, the form in which saving writes the same date.
RecordBytes songRecord(qint32 version, bool withExt, qint32 mediaType, const char *zeroDate = "")
{
    RecordBytes r;
    r.i32(version).i32(12).i32(34).i32(5).i32(6).str("晴天").i32(269000).i32(mafFLAC).i32(1).i32(9)
        .str("Pop").i32(1).i32(1000).i32(270000);
    // download state: no version of its own
    r.boolean(true).str("http://a/try.mp3").str("http://a/get.mp3").str("2007-5-3 9:04:05").i32(1)
        .emptyItem();
    r.i32(77).str(zeroDate).str("2008-1-2 3:04:05").str("s1").str("s2");
    r.i32(1).i32(320).i32(48000).boolean(false); // frame data
    // Later versions only insert fields between the frame data and the closing item record: the
    // media type from version 2, the block's flag from version 3. Everything before is the same in
    // all three versions, so expectSongFields can serve them all.
    if (version >= 2)
        r.i32(mediaType);
    if (version >= 3) {
        // Version 3 always has the flag, even when no block follows it.
        r.boolean(withExt);
        if (withExt)
            extBlock(r);
    }
    return r.emptyItem(3);
}

// Holds for a record of any version, as it looks only at fields that all of them have. The numbers
// must stay in step with those in songRecord.
void expectSongFields(const TMdrSongItem &song)
{
    EXPECT_EQ(song.SongId, 12);
    EXPECT_EQ(song.FileId(), 34);
    EXPECT_EQ(song.ArtistId(), 5);
    EXPECT_EQ(song.AlbumId(), 6);
    EXPECT_EQ(song.Title(), QStringLiteral("晴天"));
    EXPECT_EQ(song.SongLength, 269000);
    EXPECT_EQ(song.SongType, mafFLAC);
    EXPECT_EQ(song.SongSource, 1);
    EXPECT_EQ(song.Rate, 9);
    EXPECT_EQ(song.Genres, QStringLiteral("Pop"));
    EXPECT_TRUE(song.IsCueTrack());
    EXPECT_EQ(song.TrackStart, 1000);
    EXPECT_EQ(song.TrackEnd, 270000);
    // Guards the pointer used below. A failed ASSERT leaves only this function, and the calling
    // test goes on.
    ASSERT_NE(song.OnlineDataIfAny(), nullptr);
    EXPECT_TRUE(song.OnlineDataIfAny()->Downloaded);
    EXPECT_EQ(song.OnlineDataIfAny()->DownloadUrl, QStringLiteral("http://a/get.mp3"));
    EXPECT_EQ(song.OnlineDataIfAny()->DownloadTime, QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5)));
    EXPECT_EQ(song.OnlineDataIfAny()->DownloadMode, odsmDownload);
    EXPECT_EQ(song.AddTime, QDateTime(QDate(2008, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(song.FrameData()->BitRate, 320);
    EXPECT_EQ(song.FrameData()->SampleRate, 48000);
    EXPECT_FALSE(song.FrameData()->Stereo);
    EXPECT_EQ(song.ID, 3);
}

} // namespace

TEST_F(LibraryTest, SongRecordsOfEveryVersion)
{
    struct Case {
        qint32 version;
        bool ext;
        TMdrMediaClassifiedType mediaType; // what the reader holds afterwards
    };
    // Version 1 stores no media type, so the reader is left with mctAudio although the test asks
    // songRecord for mctCustom. From version 2 on the stored mctCustom comes through.
    for (const Case c : {Case{1, false, mctAudio}, Case{2, false, mctCustom}, Case{3, false, mctCustom},
                         Case{3, true, mctCustom}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " ext " << c.ext);
        TMdrSongItem song;
        ASSERT_TRUE(loaded(song, songRecord(c.version, c.ext, mctCustom).bytes()));
        expectSongFields(song);
        EXPECT_EQ(song.MediaType, c.mediaType);
        EXPECT_EQ(song.HasExtInfo(), c.ext);
        if (c.ext) {
            const TMdrSongExtInfo *ext = song.GetExtInfo();
            ASSERT_NE(ext, nullptr);
            EXPECT_EQ(ext->Text1, QStringLiteral("甲"));
            EXPECT_EQ(ext->Value1, -3);
            EXPECT_EQ(ext->Texts[11], QStringLiteral("11"));
            EXPECT_EQ(ext->Size, 0x123456789A);
            EXPECT_TRUE(ext->Flags2[3]);
            // The last value of the block: it is 7 only if everything before it was read at its
            // right length.
            EXPECT_EQ(ext->Value4, 7);
        }
        // Saving writes version 3, keeping a block that was read.
        EXPECT_EQ(saved(song), songRecord(3, c.ext, c.mediaType, kZeroDate).bytes());
        // A copy keeps the block too.
        TMdrSongItem copy;
        // Comparing the saved bytes of both songs also covers fields that have no check of their
        // own here.
        copy.Assign(song);
        EXPECT_EQ(saved(copy), saved(song));
    }
}

// The download fields have a fixed place in the record, so a song without that state must still
// fill them, or a reader would take the following fields for them.
TEST_F(LibraryTest, ASongWithoutDownloadStateStoresTheDefaults)
{
    TMdrSongItem song;
    song.SongId = 1;
    song.SetTitle("a");
    RecordBytes expected;
    // In the order of songRecord: version 3, song id 1, no file, artist or album, the title,
    // length 0, MP3, source 0, rate 6, no genre, and three zeros for the cue track.
    expected.i32(3).i32(1).i32(0).i32(0).i32(0).str("a").i32(0).i32(mafMP3).i32(0).i32(6).str("")
        .i32(0).i32(0).i32(0);
    expected.boolean(false).str("").str("").str(kZeroDate).i32(0).emptyItem();
    // New frame data stands at bit rate 64, sample rate 44100 and stereo, and these defaults are
    // stored as they are.
    expected.i32(0).str(kZeroDate).str(kZeroDate).str("").str("").i32(1).i32(64).i32(44100).boolean(true);
    expected.i32(mctAudio).boolean(false).emptyItem();
    EXPECT_EQ(saved(song), expected.bytes());
    // Writing the defaults must not create the state in the song itself.
    EXPECT_EQ(song.OnlineDataIfAny(), nullptr);
}

TEST_F(LibraryTest, FolderWithFileReferences)
{
    RecordBytes r;
    r.i32(1).i32(7).str("音乐").str("/home/u/音乐").i32(1).str("音乐").itemHead(0, 2, 2);
    // The references have IDs 1 and 2 but point to files 3 and 40, so a lookup that confused ID,
    // position and file id would fail below.
    r.str("TMdrRefFileItem").emptyItem(1).i32(1).i32(3).i32(0);
    r.str("TMdrRefFileItem").emptyItem(2).i32(1).i32(40).i32(0);
    r.moduleTail(false);

    TMdrDirectoryItem folder;
    ASSERT_TRUE(loaded(folder, r.bytes()));
    EXPECT_EQ(folder.DirId, 7);
    EXPECT_EQ(folder.DirTitle(), QStringLiteral("音乐"));
    EXPECT_EQ(folder.Directory(), QStringLiteral("/home/u/音乐"));
    EXPECT_EQ(folder.GetCatalogTitle(), QStringLiteral("音乐"));
    ASSERT_EQ(folder.GetFileCount(), 2);
    EXPECT_EQ(folder.FindFileRef(40), folder.Items(1));
    EXPECT_EQ(folder.FindFileRef(41), nullptr);
    // The input is already in the current version, so saving must give back the same bytes, which
    // covers the fields not checked by name.
    EXPECT_EQ(saved(folder), r.bytes());
}

// Each part reads a record, checks its fields and expects the same bytes when saved. The parts
// differ in what precedes the shared title and item head, and in the kind of child.
TEST_F(LibraryTest, AlbumArtistCombinedAlbumGenreAndPlaylist)
{
    RecordBytes album;
    // The release date is text with Chinese date marks and no leading zeros, and must be written
    // back in that form. The 4 in the item head is the album's ID, apart from its AlbumId 6.
    album.i32(1).i32(6).str("叶惠美").i32(5).str("Pop").str("2003年7月31日").i32(99).str("intro")
        .str("cover.bmp").i32(1).str("叶惠美").itemHead(4, 2, 2);
    refSong(album, 1, 12);
    refSong(album, 2, 13);
    album.moduleTail();
    TMdrAlbumItem a;
    ASSERT_TRUE(loaded(a, album.bytes()));
    EXPECT_EQ(a.AlbumId, 6);
    EXPECT_EQ(a.AlbumName(), QStringLiteral("叶惠美"));
    EXPECT_EQ(a.ArtistId(), 5);
    EXPECT_EQ(a.Genres, QStringLiteral("Pop"));
    EXPECT_EQ(a.ReleaseDate, QDate(2003, 7, 31));
    EXPECT_EQ(a.ResAlbumId, 99);
    EXPECT_EQ(a.AlbumIntro, QStringLiteral("intro"));
    EXPECT_EQ(a.CoverFileName(), QStringLiteral("cover.bmp"));
    EXPECT_EQ(a.IndexOfSongId(13), 1);
    EXPECT_EQ(a.ID, 4);
    EXPECT_EQ(saved(a), album.bytes());

    RecordBytes artist;
    artist.i32(1).i32(5).str("周杰伦").i32(aitInternet).i32(1).str("周杰伦").itemHead(0, 1, 1);
    // Built like a song reference, but with the class name of the album reference and an album id,
    // here 6.
    artist.str("TMdrRefAlbumItem").emptyItem(1).i32(1).i32(6);
    artist.moduleTail();
    TMdrArtistItem b;
    ASSERT_TRUE(loaded(b, artist.bytes()));
    EXPECT_EQ(b.ArtistId, 5);
    EXPECT_EQ(b.ArtistName(), QStringLiteral("周杰伦"));
    EXPECT_EQ(b.ArtistType, aitInternet);
    ASSERT_EQ(b.GetAlbumCount(), 1);
    EXPECT_EQ(static_cast<TMdrRefAlbumItem *>(b.Items(0))->AlbumId(), 6);
    EXPECT_EQ(saved(b), artist.bytes());

    RecordBytes combined;
    // The empty text between name and date has no check of its own; only the comparison of the
    // saved bytes covers it.
    combined.i32(1).i32(2).str("Best").str("").str("1999年12月31日").i32(1).str("Best").itemHead(0, 1, 1);
    refSong(combined, 1, 12);
    combined.moduleTail();
    TMdrCombineAlbumItem c;
    ASSERT_TRUE(loaded(c, combined.bytes()));
    EXPECT_EQ(c.AlbumId, 2);
    EXPECT_EQ(c.AlbumName(), QStringLiteral("Best"));
    EXPECT_EQ(c.ReleaseDate, QDate(1999, 12, 31));
    EXPECT_EQ(c.GetSongCount(), 1);
    EXPECT_EQ(saved(c), combined.bytes());

    RecordBytes genre;
    // A genre has no fields of its own before the title part: its name is the catalog title.
    genre.i32(1).i32(1).str("Rock").itemHead(0, 2, 2);
    refSong(genre, 1, 12);
    refSong(genre, 2, 14);
    genre.moduleTail();
    TMdrGenreItems g;
    ASSERT_TRUE(loaded(g, genre.bytes()));
    EXPECT_EQ(g.GetCatalogTitle(), QStringLiteral("Rock"));
    EXPECT_EQ(g.GetSongCount(), 2);
    EXPECT_EQ(saved(g), genre.bytes());

    RecordBytes playlist;
    playlist.i32(1).i32(1).str("路上听").itemHead(0, 1, 1);
    // The song reference, an item record and the song id 12, is nested inside the entry, whose own
    // item record with ID 1 comes last.
    playlist.str("TMdrPlaylistItem").i32(1).emptyItem().i32(1).i32(12).emptyItem(1);
    playlist.moduleTail();
    TMdrPlaylistItems p;
    ASSERT_TRUE(loaded(p, playlist.bytes()));
    EXPECT_EQ(p.GetCatalogTitle(), QStringLiteral("路上听"));
    ASSERT_EQ(p.GetItemCount(), 1);
    EXPECT_EQ(p.GetItem(0)->SongItem()->SongId(), 12);
    EXPECT_EQ(saved(p), playlist.bytes());
}

TEST_F(LibraryTest, HabitListsWithLimitsAndASonglessArtist)
{
    // The title and item head that all four habit lists share; what is special to a list, such as
    // its MaxCount, is written before it.
    const auto listHead = [](RecordBytes &r, const char *title, qint32 count) -> RecordBytes & {
        return r.i32(1).i32(1).str(QString::fromUtf8(title)).itemHead(0, count, count);
    };
    RecordBytes r;
    r.i32(1);
    // favourites: MaxCount, list level
    r.i32(1).i32(50);
    // The titles must be those of the current language: loading replaces the stored ones, and any
    // other text would break the byte comparison at the end.
    listHead(r, "My Favorite", 1);
    r.str("TMdrMyFavoriteSongItem").i32(1).i32(1).emptyItem().i32(1).i32(12).emptyItem(1);
    r.moduleTail(false);
    // recently played
    r.i32(1).i32(30);
    listHead(r, "Recently Played", 1);
    // The play time comes before the nested song reference, and its hour has no leading zero.
    r.str("TMdrRecentlyPlayedSongItem").i32(1).str("2009-6-7 8:09:10").i32(1).emptyItem().i32(1)
        .i32(13).emptyItem(1);
    r.moduleTail(false);
    // top-hits songs: MaxCount 2 with three entries
    r.i32(1).i32(2).i32(18);
    // One entry more than the MaxCount of 2, while the stored RealCount of 18 matches neither
    // number: it is read, not counted.
    listHead(r, "TopHits Songs", 3);
    for (int i = 1; i <= 3; ++i)
        r.str("TMdrTopHitsSongItem").i32(1).i32(10 - i).str("2010年1月2日").i32(1).emptyItem().i32(1)
            .i32(20 + i).emptyItem(i);
    r.moduleTail(false);
    // top-hits artists: no song reference in the entry
    r.i32(1).i32(50).i32(66);
    listHead(r, "TopHits Artist", 1);
    r.str("TMdrTopHitsArtistItem").i32(1).i32(5).i32(42).str("2010年1月2日").str("周杰伦").i32(1)
        .emptyItem(1);
    r.moduleTail();

    TMdrAllMyHabitsLinks habits;
    ASSERT_TRUE(loaded(habits, r.bytes()));
    EXPECT_EQ(habits.MyFavoriteSongs()->MaxCount(), 50);
    EXPECT_EQ(habits.MyFavoriteSongs()->GetFavoriteItem(0)->SongItem()->SongId(), 12);
    EXPECT_EQ(habits.RecentlyPlayedSongs()->MaxCount(), 30);
    const auto *played =
        static_cast<TMdrRecentlyPlayedSongItem *>(habits.RecentlyPlayedSongs()->Items(0));
    EXPECT_EQ(played->LastPlayTime, QDateTime(QDate(2009, 6, 7), QTime(8, 9, 10)));

    TMdrTopHitsSongsItem *top = habits.TopHitsSongs();
    EXPECT_EQ(top->MaxCount(), 2);
    EXPECT_EQ(top->RealCount(), 18);
    EXPECT_EQ(top->Count(), 3);
    // Loading does not trim the list. GetCount and GetHitItem stop at the limit of 2, while Count
    // and GetHabitItem still reach the third entry, whose hit count is 10 - 3 = 7.
    EXPECT_EQ(top->GetCount(), 2);
    EXPECT_NE(top->GetHitItem(1), nullptr);
    EXPECT_EQ(top->GetHitItem(2), nullptr);
    EXPECT_EQ(static_cast<TMdrTopHitsSongItem *>(top->GetHabitItem(2))->HitCount, 7);

    const auto *artist = static_cast<TMdrTopHitsArtistItem *>(habits.TopHitsArtists()->GetHitItem(0));
    ASSERT_NE(artist, nullptr);
    // The entry stores an artist id and title in place of a song, and SongUsed tells the two kinds
    // apart.
    EXPECT_FALSE(artist->SongUsed);
    EXPECT_EQ(artist->ArtistId, 5);
    EXPECT_EQ(artist->HitCount, 42);
    EXPECT_EQ(artist->HitTime, QDate(2010, 1, 2));
    EXPECT_EQ(artist->Title(), QStringLiteral("周杰伦"));
    EXPECT_EQ(habits.TopHitsArtists()->FindByArtistId(5), artist);
    // All entries count, those over the limit and the artist too: 1 + 1 + 3 + 1.
    EXPECT_EQ(habits.GetSongCount(), 6);

    // The third top-hits entry is saved as well, so a load and save loses nothing over the limit.
    EXPECT_EQ(saved(habits), r.bytes());
}

TEST_F(LibraryTest, HabitTitlesComeFromTheCurrentLanguage)
{
    TMdrAllMyHabitsLinks habits;
    // This title is saved with the list, but the loaded list must show the title of the current
    // language.
    habits.MyFavoriteSongs()->SetCatalogTitle(QStringLiteral("我的最爱"));
    TMdrAllMyHabitsLinks back;
    ASSERT_TRUE(loaded(back, saved(habits)));
    EXPECT_EQ(back.MyFavoriteSongs()->GetCatalogTitle(), QStringLiteral("My Favorite"));
    EXPECT_EQ(back.GetList(3)->GetCatalogTitle(), QStringLiteral("TopHits Artist"));
    // The four lists have the indexes 0 to 3; the next one gives null.
    EXPECT_EQ(back.GetList(4), nullptr);
}

TEST_F(LibraryTest, FileGroupsOfBothVersions)
{
    // The list part is the same in both versions, so the two records differ only in what comes
    // before it.
    const auto files = [](RecordBytes &r) -> RecordBytes & {
        r.itemHead(0, 2, 2);
        r.str("TMdrFileItem").i32(1).i32(1).i32(3).str("/m/a.mp3").i32(mafMP3).i32(8).i32(4096).i32(1000)
            .emptyItem(1);
        r.str("TMdrFileItem").i32(1).i32(2).i32(3).str("/m/b.ape").i32(mafAPE).i32(9).i32(8192).i32(2000)
            .emptyItem(2);
        return r.moduleTail(false);
    };
    RecordBytes v2;
    // The total needs 64 bits and is far from the 4096 + 8192 bytes of the two entries, which
    // shows that it is taken as stored and not added up on loading.
    v2.i32(2).i64(123456789012);
    files(v2);
    TMdrAllFileLinks current;
    ASSERT_TRUE(loaded(current, v2.bytes()));
    EXPECT_EQ(current.GetTotalSize(), 123456789012);
    ASSERT_EQ(current.GetFileCount(), 2);
    const TMdrFileItem *b = current.FindFileById(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->FileName(), QStringLiteral("/m/b.ape"));
    EXPECT_EQ(b->DirId, 3);
    EXPECT_EQ(b->SongType, mafAPE);
    EXPECT_EQ(b->SongId, 9);
    EXPECT_EQ(b->FileSize, 8192);
    EXPECT_EQ(b->SongLength, 2000);
    EXPECT_EQ(saved(current), v2.bytes());

    // Version 1 has no total size: it reads as 0 and is written as 0.
    RecordBytes v1;
    v1.i32(1);
    files(v1);
    TMdrAllFileLinks old;
    ASSERT_TRUE(loaded(old, v1.bytes()));
    EXPECT_EQ(old.GetFileCount(), 2);
    EXPECT_EQ(old.FindFileById(1)->FileName(), QStringLiteral("/m/a.mp3"));
    RecordBytes upgraded;
    // The total stays 0 although the entries hold 12288 bytes, since nothing adds it up on the way
    // to the save.
    upgraded.i32(2).i64(0);
    files(upgraded);
    EXPECT_EQ(saved(old), upgraded.bytes());
}

TEST_F(LibraryTest, ARecordNewerThanTheReaderKeepsOnlyTheInheritedPart)
{
    RecordBytes future;
    // Version 2 is above what the album reader knows, so it skips its own fields and takes the
    // next bytes as the title part. The record therefore has none of the album's fields between
    // the version and "Live".
    future.i32(2).i32(1).str("Live").emptyItem(4);
    TMdrAlbumItem album;
    ASSERT_TRUE(loaded(album, future.bytes()));
    EXPECT_EQ(album.AlbumId, 0);
    EXPECT_TRUE(album.AlbumName().isEmpty());
    EXPECT_EQ(album.GetCatalogTitle(), QStringLiteral("Live"));
    EXPECT_EQ(album.ID, 4);

    RecordBytes current;
    // Saved in version 1 with the defaults of a new album, among them 1900-01-01 as release date;
    // the title and ID that were read follow.
    current.i32(1).i32(0).str("").i32(0).str("").str("1900年1月1日").i32(0).str("").str("");
    current.i32(1).str("Live").emptyItem(4);
    EXPECT_EQ(saved(album), current.bytes());

    // A song of version 4 reads none of its own fields either.
    TMdrSongItem song;
    ASSERT_TRUE(loaded(song, RecordBytes().i32(4).emptyItem(2).bytes()));
    EXPECT_EQ(song.SongId, 0);
    EXPECT_EQ(song.ID, 2);
}

TEST_F(LibraryTest, CountersFile)
{
    manager->MaxFileId = 3;
    manager->MaxDirectoryId = 4;
    manager->MaxSongId = 5;
    manager->MaxAlbumId = 6;
    manager->MaxArtistId = 7;
    manager->MaxCombineAlbumId = 8;
    ASSERT_TRUE(manager->SaveMaxIds());
    // The whole file is compared, so the order of keys and the CRLF line ends count too. GenreId
    // was not set above and is still written, as 0.
    EXPECT_EQ(testing_support::readFile(countersFile()),
              QByteArray("[MaxId]\r\nFileId=3\r\nDirectoryId=4\r\nSongId=5\r\nAlbumId=6\r\n"
                         "ArtistId=7\r\nGenreId=0\r\nCombineAlbumId=8\r\n"));

    // Keys in any case; a missing or unreadable value reads as 0.
    ASSERT_TRUE(testing_support::writeFile(
        countersFile(), "[maxid]\r\nfileid=11\r\nSongId=x\r\nAlbumId=13\r\nGenreId=2\r\n"));
    auto other = newManager();
    // A value that the file does not have: loading must put it back to 0, not leave it standing.
    other->MaxArtistId = 99;
    ASSERT_TRUE(other->LoadMaxIds());
    EXPECT_EQ(other->MaxFileId, 11u);
    // "x" is no number, so the counter reads as 0 and the load still succeeds.
    EXPECT_EQ(other->MaxSongId, 0u);
    EXPECT_EQ(other->MaxAlbumId, 13u);
    EXPECT_EQ(other->MaxArtistId, 0u);
    // GenreId is kept in GenreCounter, a name that does not follow the other counters.
    EXPECT_EQ(other->GenreCounter, 2);
}
