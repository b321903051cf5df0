// Library songs handed to the real now-playing engine, the way the songs
// manager hands over a collection: last song first.
#include "NowPlayingFixtures.h"
#include "ScopedAppHome.h"

#include "foundation/MediaSettings.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "nowplaying/NowPlayingHandOff.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nowplayingtest;

namespace {

// Each test gets a fresh library, holding one artist and one album, and a fresh engine. The
// hand-off under test sits between them, so a test adds songs on the library side and reads the
// outcome from the engine's entries.
class NowPlayingHandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because it sets up the application object and the null output before any
        // library or engine object exists.
        ensureNullAudio();
        ASSERT_TRUE(FDir.isValid());
        library = std::make_unique<TMdrMediaManager>(nullptr, FDir.path());
        artist = library->NewArtist();
        artist->SetArtistName("Band");
        library->GetArtists()->AddArtist(artist);
        album = library->GetAlbums()->NewAlbum();
        album->SetAlbumName("Record");
        album->SetArtistId(artist->ArtistId);
        library->GetAlbums()->AddAlbum(album);
        engine = std::make_unique<TMdrSimplePlaylistManager>();
        handOff = std::make_unique<TMdrNowPlayingHandOff>(engine.get());
        handOff->SetSettings(&settings);
    }

    // A song of the album; its file a copy of an ffmpeg-made song, or a
    // path that names no file.
    TMdrSongItem *song(const QString &title, bool withFile = true)
    {
        // The title doubles as the file name, so songs with a file need distinct titles within a
        // test: QFile::copy refuses to overwrite and the expectation below would fail.
        const QString path = FDir.path() + "/" + title + ".mp3";
        if (withFile) {
            const QString made = sharedSong("tone.mp3", 0.5);
            EXPECT_FALSE(made.isEmpty());
            EXPECT_TRUE(QFile::copy(made, path));
        }
        TMdrFileItem *file = library->GetFiles()->NewFile();
        file->SetFileName(path);
        library->GetFiles()->AddFile(file);
        TMdrSongItem *item = library->GetSongs()->NewSong();
        item->SetTitle(title);
        item->SetFileId(file->FileId);
        item->SetArtistId(artist->ArtistId);
        item->SetAlbumId(album->AlbumId);
        item->SongType = mafMP3;
        // Milliseconds, matching the 0.5 second tone; the order test expects the same 500 on the
        // playlist entry.
        item->SongLength = 500;
        library->GetSongs()->AddSong(item);
        return item;
    }

    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < engine->EntryCount(); ++i)
            out << engine->GetPlayItem(i)->Title;
        return out;
    }

    // Hands songs over last first: the first without a position, each later
    // one at the index the one before got. Answers the last index answered.
    int handOver(const QList<TMdrSongItem *> &songs)
    {
        // Inserting at the index just answered pushes the earlier song down, which restores the
        // album order. With X and Y listed and mode 1, Three lands at 2, then Two at 2, then One
        // at 2, giving X, Y, One, Two, Three and the answer 2.
        int at = -1;
        for (qsizetype i = songs.size() - 1; i >= 0; --i) {
            const int index = handOff->AddSong(songs[i], at);
            // A refused song answers -1; keeping the old index lets the next song still join the
            // block.
            if (index >= 0)
                at = index;
        }
        return at;
    }

    // The engine's caches live in the program folder.
    testing_support::ScopedAppHome home;
    std::unique_ptr<TMdrMediaManager> library;
    TMdrArtistItem *artist = nullptr;
    TMdrAlbumItem *album = nullptr;
    TMdrMediaSettings settings;
    std::unique_ptr<TMdrSimplePlaylistManager> engine;
    // Declared after the engine and the settings it points to, so it is destroyed before them.
    std::unique_ptr<TMdrNowPlayingHandOff> handOff;

private:
    QTemporaryDir FDir;
};

} // namespace

TEST_F(NowPlayingHandOffTest, AlbumKeepsItsOrderInEveryMode)
{
    const QList<TMdrSongItem *> songs = {song("One"), song("Two"), song("Three")};
    struct Case {
        int mode;
        bool playing;
        QStringList order;
    };
    // Mode 0 puts the block at the front when idle and behind the playing entry otherwise; mode 1
    // appends either way; mode 2 appends when idle but goes in before the playing entry.
    const Case cases[] = {
        {0, false, {"One", "Two", "Three", "X", "Y"}},
        {0, true, {"X", "Y", "One", "Two", "Three"}},
        {1, false, {"X", "Y", "One", "Two", "Three"}},
        {1, true, {"X", "Y", "One", "Two", "Three"}},
        {2, false, {"X", "Y", "One", "Two", "Three"}},
        {2, true, {"X", "One", "Two", "Three", "Y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.playing ? ", Y playing" : ""));
        // Clearing must also forget the playing entry: the idle case of mode 2 follows one where Y
        // played, and expects the songs at the end.
        handOff->Clear();
        for (const char *title : {"X", "Y"})
            engine->Items()->AddNew()->Title = title;
        if (c.playing)
            engine->SetPlayingIndex(1);
        // Changed after SetSettings, so the hand-off has to follow the current value of the
        // settings it was given.
        settings.DownloadSetting->PlayCompleteMode = c.mode;
        EXPECT_EQ(handOff->PlayCompleteMode(), c.mode);

        const int first = handOver(songs);
        EXPECT_EQ(titles(), c.order);
        EXPECT_EQ(first, c.order.indexOf("One"));
        // The playing index must move with its entry: in mode 2, Y starts at 1 and ends at 4.
        if (c.playing) {
            EXPECT_EQ(engine->GetPlayItem(engine->GetPlayingIndex())->Title, "Y");
        }
    }

    // The entry carries the song as the library knows it.
    const TMdrSimplePlaylistItem *entry = engine->GetPlayItem(titles().indexOf("Two"));
    // The list still holds the last case's entries; the assertion stops the test before a null
    // entry is dereferenced.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ItemType, spitLocalFile);
    EXPECT_EQ(entry->Artist, "Band");
    EXPECT_EQ(entry->Album, "Record");
    EXPECT_EQ(entry->SongType, mafMP3);
    EXPECT_EQ(entry->SongLength, 500u);
    EXPECT_EQ(entry->FileName, songs[1]->GetFileName());
    EXPECT_EQ(entry->FileLength, QFileInfo(songs[1]->GetFileName()).size());
    // QFileInfo reports size 0 for a missing file, so the equality above could hold with no file
    // at all.
    EXPECT_GT(entry->FileLength, 0);
}

TEST_F(NowPlayingHandOffTest, OnlySongsWithAReadableFileAreHanded)
{
    TMdrSongItem *missing = song("Missing", false);
    // Unlike the missing song, whose file item names a path with nothing there, this one has no
    // file item at all.
    TMdrSongItem *fileless = library->GetSongs()->NewSong();
    fileless->SetTitle("No File");
    library->GetSongs()->AddSong(fileless);
    TMdrSongItem *present = song("Present");

    EXPECT_EQ(handOff->AddSong(nullptr, -1), -1);
    EXPECT_EQ(handOff->AddSong(missing, -1), -1);
    EXPECT_EQ(handOff->AddSong(fileless, -1), -1);
    EXPECT_EQ(engine->EntryCount(), 0);
    // In a collection the songs that cannot play are left out.
    EXPECT_EQ(handOver({present, missing, fileless}), 0);
    EXPECT_EQ(titles(), QStringList({"Present"}));

    // The library given to the hand-off is where files are looked up.
    QTemporaryDir otherFolder;
    // This library holds no files, so the song's file id finds nothing there, although its file
    // exists on disk.
    TMdrMediaManager other(nullptr, otherFolder.path());
    TMdrNowPlayingHandOff elsewhere(engine.get(), &other);
    EXPECT_EQ(elsewhere.AddSong(present, -1), -1);
    TMdrNowPlayingHandOff here(engine.get(), library.get());
    // Position 5 lies past the single entry, so the song goes to the end, index 1. Handing over
    // the same song again adds a second entry.
    EXPECT_EQ(here.AddSong(present, 5), 1);
    EXPECT_EQ(titles(), QStringList({"Present", "Present"}));

    handOff->Clear();
    EXPECT_EQ(engine->EntryCount(), 0);
    TMdrNowPlayingHandOff noEngine(nullptr, library.get());
    EXPECT_EQ(noEngine.AddSong(present, -1), -1);
}
