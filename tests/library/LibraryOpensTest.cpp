// How often a file added to the library is opened: once, by the read of
// its tags, whoever asked for the add. The program counts every open of
// the process (bench/OpenCounter.c).
#include "SongsManagerFixture.h"
#include "library/FileScanner.h"
#include "library/MediaGroups.h"
#include "platform/MessageWindow.h"

#include "OpenCounter.h"

namespace {

class LibraryOpensTest : public SongsManagerTest
{
protected:
    void TearDown() override
    {
        watchOpensOf(nullptr);
        SongsManagerTest::TearDown();
    }

    const TMdrFileItem *fileEntry(const QString &path) const
    {
        TMdrAllFileLinks *files = library()->GetFiles();
        return files->GetFile(files->IndexOfFileName(path));
    }
};

TEST_F(LibraryOpensTest, AnAddedFileIsOpenedOnceForItsTagsAndItsEntry)
{
    const QString mp3File = mp3("Music/a/song.mp3", "Xavier", "Album A", "Alpha");
    const QString flacFile = flac("Music/b/whole.flac", "Band", "Studio", "Whole");
    for (const QString &path : {mp3File, flacFile}) {
        SCOPED_TRACE(path.toStdString());
        watchOpensOf(QFile::encodeName(path).constData());
        TMdrFileItem *file = songs->AddFile(path, mctAudio, false);
        const long opens = watchedOpenCount();
        watchOpensOf(nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(opens, 1);
        // What the one read gave: the entry's size and type, and the song.
        EXPECT_EQ(file->FileSize, QFileInfo(path).size());
        EXPECT_EQ(file->SongType, path.endsWith(".mp3") ? mafMP3 : mafFLAC);
        ASSERT_NE(library()->GetSongs()->FindSongById(file->SongId), nullptr);
    }
    EXPECT_NE(songTitled("Alpha"), nullptr);
    EXPECT_NE(songTitled("Whole"), nullptr);
    EXPECT_EQ(songTitled("Alpha")->GetArtistItem()->ArtistName(), "Xavier");
}

TEST_F(LibraryOpensTest, AFoundFileIsOpenedOnceFromTheReadToItsEntry)
{
    const QString first = mp3("Music/a/one.mp3", "Xavier", "Album A", "One");
    const QString watched = flac("Music/a/two.flac", "Band", "Studio", "Two");
    watchOpensOf(QFile::encodeName(watched).constData());
    // As the scan thread hands what it found.
    auto batch = std::make_shared<TUltraScanBatch>();
    batch->Files = {first, watched};
    platform::Message message;
    message.id = TUltraScanFrame::NotifyFindFileMessage();
    message.data = batch;
    ASSERT_TRUE(platform::MessageWindow::post(center->MainWnd(), std::move(message)));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return fileEntry(watched) != nullptr; }, 60000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(watchedOpenCount(), 1);
    const TMdrFileItem *file = fileEntry(watched);
    EXPECT_EQ(file->FileSize, QFileInfo(watched).size());
    EXPECT_EQ(file->SongType, mafFLAC);
    EXPECT_NE(songTitled("Two"), nullptr);
}

} // namespace
