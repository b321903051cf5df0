// The quick index of downloaded files over MP3s made by ffmpeg and tagged
// by mutagen.
#include "LibraryTestSupport.h"
#include "library/QuickMediaLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class QuickMediaLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FToneMp3 = sharedTone("tone.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
        if (FToneMp3.isEmpty())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        ASSERT_TRUE(FDir.isValid());
    }

    // A tagged MP3: title, artist, album, genre, year.
    QString mp3(const QString &name, const QStringList &tags)
    {
        const QString path = FDir.path() + "/" + name;
        EXPECT_TRUE(QFile::copy(FToneMp3, path));
        const char *ids[] = {"TIT2", "TPE1", "TALB", "TCON", "TYER"};
        QJsonArray frames;
        for (int i = 0; i < tags.size() && i < 5; ++i)
            if (!tags[i].isEmpty())
                frames.append(QJsonObject{{"id", ids[i]}, {"text", tags[i]}});
        if (!frames.isEmpty())
            fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", 3}});
        return path;
    }

    QString path(const QString &name) const { return FDir.path() + "/" + name; }

    // "id:name" of a catalog's entries, in catalog order.
    template <typename Item, typename Describe> static QStringList list(const Item *catalog, Describe describe)
    {
        QStringList out;
        for (int i = 0; i < catalog->Count(); ++i)
            out << describe(*dynamic_cast<const Item *>(catalog->Items(i)));
        return out;
    }

    // The catalog titles of an entry's sub-list.
    static QStringList sub(const TMdrQuickMediaItem *entry)
    {
        QStringList out;
        for (int i = 0; i < entry->SubItemCount(); ++i)
            out << entry->GetSubItem(i)->CatalogTitle();
        return out;
    }

    TMdrQuickMediaLibrary index;

private:
    QString FToneMp3;
    QTemporaryDir FDir;
};

} // namespace

TEST_F(QuickMediaLibraryTest, CatalogsIdsAndSubLists)
{
    EXPECT_EQ(index.AddFile(mp3("a.mp3", {"Alpha", "Ann", "First", "Pop", "2001"}), "", true, ""), 0);
    // An album of the same name by another artist is the same album entry.
    EXPECT_EQ(index.AddFile(mp3("b.mp3", {"Beta", "Bob", "first", "Rock", "2001"}), "", true, ""), 1);
    EXPECT_EQ(index.AddFile(mp3("c.mp3", {"Gamma", "ann", "Second", "Pop", "1999"}), "", true, ""), 2);
    // A title indexed already: the song is refused and the index answers the
    // song of that title; its other entries stay.
    EXPECT_EQ(index.AddFile(mp3("d.mp3", {"ALPHA", "Cid", "Third", "Jazz", "2010"}), "", true, ""), 0);

    const auto songs = [](const TMdrQuickSongItem &s) {
        return QString("%1:%2|%3:%4|%5:%6|%7:%8|%9:%10")
            .arg(s.SongId).arg(s.Title).arg(s.ArtistId).arg(s.Artist).arg(s.AlbumId).arg(s.Album)
            .arg(s.GenreId).arg(s.Genre).arg(s.YearId).arg(s.Year);
    };
    EXPECT_EQ(list(index.Songs(), songs), QStringList({"0:Alpha|0:Ann|0:First|0:Pop|0:2001",
                                                       "1:Beta|1:Bob|0:first|1:Rock|0:2001",
                                                       "2:Gamma|0:ann|1:Second|0:Pop|1:1999"}));
    EXPECT_EQ(list(index.Artists(), [](const TMdrQuickArtistItem &a) { return QString("%1:%2").arg(a.ArtistId).arg(a.Artist); }),
              QStringList({"0:Ann", "1:Bob", "2:Cid"}));
    // The shared album goes with the artist that added it last.
    EXPECT_EQ(list(index.Albums(), [](const TMdrQuickAlbumItem &a) {
                  return QString("%1:%2@%3").arg(a.AlbumId).arg(a.Album).arg(a.ArtistId);
              }),
              QStringList({"0:First@1", "1:Second@0", "2:Third@2"}));
    EXPECT_EQ(list(index.Genres(), [](const TMdrQuickGenreItem &g) { return QString("%1:%2").arg(g.GenreId).arg(g.Genre); }),
              QStringList({"2:Jazz", "0:Pop", "1:Rock"}));
    EXPECT_EQ(list(index.Years(), [](const TMdrQuickYearItem &y) { return QString("%1:%2").arg(y.YearId).arg(y.Year); }),
              QStringList({"1:1999", "0:2001", "2:2010"}));

    // Sub-lists: an artist's albums, and the songs of an album, genre, year.
    const struct {
        const TMdrQuickMediaItem *entry;
        QStringList items;
    } subLists[] = {
        {index.Artists()->GetArtist(0), {"Second"}},
        {index.Artists()->GetArtist(1), {"First"}},
        {index.Artists()->GetArtist(2), {"Third"}},
        {index.Albums()->GetAlbum(0), {"Alpha", "Beta"}},
        {index.Albums()->GetAlbum(1), {"Gamma"}},
        {index.Albums()->GetAlbum(2), {}},
        {index.Genres()->GetGenre(1), {"Alpha", "Gamma"}},
        {index.Genres()->GetGenre(0), {}},
        {index.Years()->GetYear(1), {"Alpha", "Beta"}},
        {index.Years()->GetYear(0), {"Gamma"}},
        {index.Songs()->GetSong(0), {}},
        {index.Artists(), {}},
    };
    for (const auto &c : subLists) {
        ASSERT_NE(c.entry, nullptr);
        EXPECT_EQ(sub(c.entry), c.items) << c.entry->CatalogTitle().toStdString();
    }
    EXPECT_EQ(index.Artists()->GetArtist(1)->IndexOfAlbumId(0), 0);
    EXPECT_EQ(index.Artists()->GetArtist(1)->IndexOfAlbumId(1), -1);
    EXPECT_EQ(index.Artists()->GetArtist(1)->IndexOfAlbumId(-1), -1);
    EXPECT_EQ(index.Albums()->GetAlbum(0)->GetSubItem(2), nullptr);

    // Lookups by name ignore case; file names are compared as paths.
    EXPECT_EQ(index.Artists()->IndexOfArtist("BOB"), 1);
    EXPECT_EQ(index.Albums()->IndexOfAlbum("second"), 1);
    EXPECT_EQ(index.Genres()->IndexOfGenre("jazz"), 0);
    EXPECT_EQ(index.Years()->IndexOfYear("2010"), 2);
    EXPECT_EQ(index.Years()->IndexOfYear("1888"), -1);
    EXPECT_EQ(index.Songs()->IndexOfFileName(path("c.mp3")), 2);
    EXPECT_EQ(index.Songs()->IndexOfFileName(path("C.MP3")), -1);
    EXPECT_EQ(index.Songs()->IndexOfFileName(""), -1);

    // The song entry: length from the tags, the file's size.
    const TMdrQuickSongItem *beta = index.Songs()->GetSong(1);
    EXPECT_EQ(beta->FileName, path("b.mp3"));
    EXPECT_EQ(beta->FileSize, QFileInfo(path("b.mp3")).size());
    EXPECT_NEAR(double(beta->SongLength), 1000.0, 100.0);
    EXPECT_EQ(beta->Lib(), &index);
    EXPECT_EQ(index.Albums()->Lib(), &index);
}

TEST_F(QuickMediaLibraryTest, GivenNamesAndWhatIsRefused)
{
    const QString file = mp3("given.mp3", {"Tag Title", "Tag Artist", "Tag Album"});
    EXPECT_EQ(index.AddFile(file, "Search Title", true, "Search Artist"), 0);
    EXPECT_EQ(index.AddFile(file, "Other Title", true, ""), -1); // indexed already
    const TMdrQuickSongItem *song = index.Songs()->GetSong(0);
    EXPECT_EQ(song->Title, "Search Title");
    EXPECT_EQ(song->Artist, "Search Artist");
    EXPECT_EQ(song->Album, "Tag Album");
    EXPECT_EQ(index.Artists()->IndexOfArtist("Tag Artist"), -1);

    // A file without tags shares the entries of the empty names.
    EXPECT_EQ(index.AddFile(mp3("bare.mp3", {}), "Bare", false, ""), 0);
    EXPECT_EQ(index.Songs()->Count(), 2);
    EXPECT_EQ(index.Artists()->IndexOfArtist(""), 0);
    EXPECT_EQ(index.Songs()->GetSong(0)->Title, "Bare");
    // Without rebuild the sub-lists stay as they were.
    EXPECT_EQ(sub(index.Albums()->GetAlbum(index.Albums()->IndexOfAlbum(""))), QStringList());
    index.RebuildSubLists();
    EXPECT_EQ(sub(index.Albums()->GetAlbum(index.Albums()->IndexOfAlbum(""))), QStringList({"Bare"}));

    // Files that are missing or that no format reads add nothing.
    ASSERT_TRUE(fixtures::writeFile(path("notes.txt"), "not music"));
    ASSERT_TRUE(fixtures::writeFile(path("song.xyz"), fixtures::pattern(4000, 7)));
    for (const QString &name : {path("missing.mp3"), path("notes.txt"), path("song.xyz"), path("")})
        EXPECT_EQ(index.AddFile(name, "Anything", true, "Anyone"), -1) << name.toStdString();
    EXPECT_EQ(index.Songs()->Count(), 2);
    EXPECT_EQ(index.Artists()->IndexOfArtist("Anyone"), -1);
}

TEST_F(QuickMediaLibraryTest, TheFiveCatalogs)
{
    ASSERT_EQ(index.GetMediaItemCount(), 5);
    const TMdrQuickMediaItem *catalogs[] = {index.Songs(), index.Artists(), index.Albums(), index.Genres(),
                                            index.Years()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(index.GetMediaItem(i), catalogs[i]);
        EXPECT_EQ(catalogs[i]->HasChild, i == 1);
    }
    EXPECT_EQ(index.GetMediaItem(5), nullptr);
    EXPECT_EQ(index.GetMediaItem(-1), nullptr);
    // A stored title wins over the entry's own name.
    TMdrQuickArtistItem *artist = index.Artists()->NewArtist();
    artist->Artist = "Name";
    EXPECT_EQ(artist->CatalogTitle(), "Name");
    artist->SetCatalogTitle("Shown");
    EXPECT_EQ(artist->CatalogTitle(), "Shown");
    EXPECT_EQ(artist->Lib(), &index);
    delete artist;
}
