// The song getter over files made by ffmpeg and tagged by mutagen.
#include "LibraryTestSupport.h"
#include "library/LibraryTexts.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/SongGetter.h"
#include "media/SongData.h"

#include <QFile>
#include <QJsonArray>

#include <sys/stat.h>

namespace {

// Runs a song getter over small MP3 and FLAC files and checks the names, track, genre and ids it
// ends up with. Two tones are encoded once for the suite; the tests copy them into a temporary
// folder of their own and tag the copies, so the shared tones stay as they were. SetUp binds the
// getter to a media center before it is given a file. One getter then reads file after file within
// a test, so what an earlier SetFileName left behind is still there for the next, and some checks
// rest on that.
class SongGetterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FToneMp3 = sharedTone("tone.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
        FToneFlac = sharedTone("tone.flac", 1, {"-c:a", "flac"});
        // SetUp looks at the MP3 tone alone, so a missing FLAC tone empties that name too and the
        // whole suite is skipped.
        if (FToneFlac.isEmpty())
            FToneMp3.clear();
    }

    void SetUp() override
    {
        // A skip in SetUp keeps googletest from running the test body, so no test meets the center
        // that was not made.
        if (FToneMp3.isEmpty())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        ASSERT_TRUE(FDir.isValid());
        center = std::make_unique<TMdrMediaCenter>(nullptr, FDir.path() + "/program");
        getter.SetMediaCenter(center.get());
    }

    // An MP3 of the tone named name, with these ID3v2 frames (id, text).
    QString mp3(const QString &name, const QList<std::pair<QString, QString>> &frames)
    {
        const QString path = FDir.path() + "/" + name;
        // QFile::copy does not write over an existing file, so a name used before has to go first.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(FToneMp3, path));
        QJsonArray list;
        for (const auto &[id, text] : frames)
            list.append(QJsonObject{{"id", id}, {"text", text}});
        // Without frames the copy stays as it was encoded, which is the case of a file with no
        // tags.
        if (!list.isEmpty())
            fixtures::mutagen("id3-write", path, {{"frames", list}, {"version", 3}});
        return path;
    }

    QString flac(const QString &name, const QJsonObject &tags)
    {
        const QString path = FDir.path() + "/" + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(FToneFlac, path));
        // The copy takes over the permissions of the tone, and the tag writer has to write into
        // it.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        fixtures::mutagen("flac-write", path, {{"clear", true}, {"tags", tags}});
        return path;
    }

    // Declared before the getter, so it is destroyed after the getter that holds its pointer.
    std::unique_ptr<TMdrMediaCenter> center;
    TMdrSongGetter getter;

private:
    static inline QString FToneMp3;
    static inline QString FToneFlac;
    QTemporaryDir FDir;
};

} // namespace

TEST_F(SongGetterTest, NamesFromTagsAndFileName)
{
    const QString untitledAlbum = MdrLibraryText("UntitledAlbum");
    const QString untitledArtist = MdrLibraryText("UntitledArtist");
    struct Case {
        const char *what;
        QString file;
        bool fileNameDetected;
        QString song, artist, album;
        qint32 track;
    };
    // One file serves two cases, so only FileNameDetected differs between them: off gives track
    // -1, on gives 7. The number stays in the song name either way, as "07 Bar".
    const QString bar = mp3("07 - Bar.mp3", {{"TPE1", "Foo"}});
    const Case cases[] = {
        {"artist only, name of the file", bar, false, "07 Bar", "Foo", untitledAlbum, -1},
        {"track from the name", bar, true, "07 Bar", "Foo", untitledAlbum, 7},
        {"track in the middle",
         mp3("Artist - 12 - Song.mp3", {{"TIT2", "Song"}, {"TPE1", "A"}, {"TALB", "B"}}), true,
         "Song", "A", "B", 12},
        {"names normalised", mp3("x.mp3", {{"TIT2", "Back (in) Black"}, {"TPE1", "AC/DC"}, {"TALB", "  Live  "}}),
         false, "Back in Black", "AC DC", "Live", -1},
        {"no tags at all", mp3("Only Name.mp3", {}), true, "Only Name", untitledArtist, untitledAlbum, -1},
        {"Chinese tags", mp3("c.mp3", {{"TIT2", "晴天"}, {"TPE1", "周杰伦"}, {"TALB", "叶惠美"}}), false,
         "晴天", "周杰伦", "叶惠美", -1},
        {"FLAC with a NUL in its title",
         flac("f.flac", {{"TITLE", QJsonArray{QString("Ti") + QChar(0) + "tle"}}, {"ARTIST", QJsonArray{"F"}}}),
         false, "Title", "F", untitledAlbum, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        getter.FileNameDetected = c.fileNameDetected;
        getter.SetFileName(c.file);
        EXPECT_EQ(getter.FileName(), c.file);
        getter.FillUntitled();
        const TMdrSongData &data = getter.Data();
        EXPECT_EQ(data.SongName, c.song);
        EXPECT_EQ(data.ArtistName, c.artist);
        EXPECT_EQ(data.AlbumName, c.album);
        EXPECT_EQ(data.TrackIndex, c.track);
        EXPECT_GT(data.SongLength, 800u);
        EXPECT_TRUE(data.Genres.isEmpty());
    }
    // The getter still holds the file of the last case, so the FLAC row has to stay at the end of
    // the table.
    EXPECT_EQ(getter.Data().SongType, mafFLAC);
}

TEST_F(SongGetterTest, TheGenreOfTheTagsIsTheSongsByItsName)
{
    struct Case
    {
        const char *what;
        QString genre; // TCON, none when empty
        QString read;
    };
    // A number alone is looked up, so "(17)" reads as Rock. Where a name follows the number, the
    // name is taken, so "(9)Metal" reads as Metal. Without the frame the genre is empty, not an
    // untitled text.
    const Case cases[] = {
        {"text", "Rock", "Rock"},
        {"a number of the genre table", "(17)", "Rock"},
        {"a number and its name", "(9)Metal", "Metal"},
        {"none", "", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<std::pair<QString, QString>> frames{{"TIT2", "T"}, {"TYER", "2004"}};
        if (!c.genre.isEmpty())
            frames.append({"TCON", c.genre});
        getter.SetFileName(mp3(QString("g%1.mp3").arg(n++), frames));
        EXPECT_EQ(getter.Data().SongName, "T");
        EXPECT_EQ(getter.Data().ReleaseDate, "2004");
        EXPECT_EQ(getter.Data().Genres, c.read);
    }
}

TEST_F(SongGetterTest, UnreadableAndUnknownFiles)
{
    getter.SetFileName(mp3("k.mp3", {{"TIT2", "Kept"}}));
    // A file that cannot be read keeps what was read before.
    getter.SetFileName(center->WorkPath() + "/missing.mp3");
    // After a failed read the name is empty while the data is still that of the file before, so
    // FileName() tells whether the last read worked, and Data() does not.
    EXPECT_TRUE(getter.FileName().isEmpty());
    EXPECT_EQ(getter.Data().SongName, "Kept");

    // A file of no known type resets the record; the untitled texts fill it.
    const QString text = center->WorkPath() + "/notes.txt";
    // The file and the FIFO below are made in this folder, so it has to exist first; mkpath also
    // succeeds when it does.
    QDir().mkpath(center->WorkPath());
    ASSERT_TRUE(fixtures::writeFile(text, "words"));
    getter.SetFileName(text);
    EXPECT_EQ(getter.FileName(), text);
    EXPECT_TRUE(getter.Data().SongName.isEmpty());
    getter.FillUntitled();
    EXPECT_EQ(getter.Data().SongName, "notes");

    // With the size a listing gave, the same: what is read, what is not,
    // and a FIFO never opened.
    const QString kept = mp3("s.mp3", {{"TIT2", "Sized"}});
    // The size is deliberately not the real one: getting 12345 back below shows that the getter
    // took the number it was handed.
    getter.SetFileName(kept, 12345);
    EXPECT_EQ(getter.FileName(), kept);
    EXPECT_EQ(getter.Data().SongName, "Sized");
    EXPECT_EQ(getter.FileSize(), 12345);
    getter.SetFileName(center->WorkPath() + "/missing.mp3", 100);
    EXPECT_TRUE(getter.FileName().isEmpty());
    const QString fifo = center->WorkPath() + "/pipe.mp3";
    // Opening a FIFO for reading blocks until something writes to it, so a getter that opened this
    // one would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    getter.SetFileName(fifo, 0);
    EXPECT_TRUE(getter.FileName().isEmpty());
    getter.SetFileName(text, 5);
    EXPECT_EQ(getter.FileName(), text);
}

TEST_F(SongGetterTest, ArtistsAndAlbumsFoundOrMade)
{
    TMdrLocalManager *local = center->LocalMan();
    TMdrMediaManager *library = local->MediaManager();
    // The order matters: the lookup takes the artist and album ids from the getter's record, so
    // EnsureArtistAndAlbum comes before it, and AddSongEntry needs the file entry and the
    // looked-up id.
    const auto add = [&](const QString &file) {
        getter.SetFileName(file);
        getter.FillUntitled();
        const int artist = getter.EnsureArtistAndAlbum(-1, -1);
        TMdrFileItem *entry = local->AddFileEntry(file);
        const qint32 hint = local->FindSongIdInAlbum(getter.Data().SongName, getter.Data().ArtistId,
                                                     getter.Data().AlbumId);
        TMdrSongItem *song =
            local->AddSongEntry(entry, getter.ArtistItem, hint, getter.Data(), getter.AlbumItem);
        return std::pair{artist, song};
    };
    const QString path1 = mp3("1.mp3", {{"TIT2", "One"}, {"TPE1", "Foo"}, {"TALB", "Best"}, {"TYER", "2001"}});
    const auto [first, one] = add(path1);
    EXPECT_GE(first, 0);
    EXPECT_TRUE(getter.ArtistAdded);
    ASSERT_NE(one, nullptr);
    // Artists that differ only in case are one.
    const auto [second, two] = add(mp3("2.mp3", {{"TIT2", "Two"}, {"TPE1", "FOO"}, {"TALB", "best"}}));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(getter.ArtistAdded);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(library->GetArtists()->GetArtistCount(), 1);
    EXPECT_EQ(library->GetAlbums()->GetAlbumCount(), 1);
    EXPECT_EQ(two->AlbumId(), one->AlbumId());
    TMdrAlbumItem *album = library->GetAlbums()->FindAlbumById(one->AlbumId());
    EXPECT_EQ(album->GetSongCount(), 2);
    // The second file has no year, and joining the album must not wipe the 2001 that the first one
    // gave it.
    EXPECT_EQ(album->ReleaseDate.year(), 2001);
    // Scanned songs sit in the untitled genre list.
    EXPECT_EQ(library->GetGenres()->FindGenreByName(MdrLibraryText("UntitledGenreTitle"))->GetSongCount(), 2);

    // The same file again is the same song.
    EXPECT_EQ(add(path1).second, one);
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 2);
}
