// Damaged store files: the group that cannot be read whole keeps its file
// untouched, the others are saved as usual, and nothing crashes.
#include "LibraryTestSupport.h"

#include <QFile>

#include <map>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

constexpr TMdrMediaManager::TGroup kAllGroups[] = {
    TMdrMediaManager::mgSongs,       TMdrMediaManager::mgFiles,     TMdrMediaManager::mgAlbums,
    TMdrMediaManager::mgCombineAlbums, TMdrMediaManager::mgArtists, TMdrMediaManager::mgDirectories,
    TMdrMediaManager::mgMyHabits,    TMdrMediaManager::mgGenres,    TMdrMediaManager::mgPlaylists,
};

} // namespace

class LibraryDamageTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Something in every group.
        TMdrArtistItem *artist = addArtist("周杰伦");
        TMdrAlbumItem *album = addAlbum("叶惠美", artist);
        TMdrDirectoryItem *where = addFolder("/music/周杰伦");
        std::vector<TMdrSongItem *> songs;
        for (const char *title : {"晴天", "以父之名", "东风破"})
            songs.push_back(addSong(
                QString::fromUtf8(title), album,
                addFile(QString("/music/周杰伦/%1.mp3").arg(QString::fromUtf8(title)), where)));
        TMdrCombineAlbumItem *combined = manager->NewCombineAlbum();
        combined->SetAlbumName("精选");
        manager->GetCombineAlbums()->AddCombineAlbum(combined);
        addReference(combined, *manager, songs[0]);
        TMdrGenreItems *genre = manager->GetGenres()->NewGenre();
        genre->SetCatalogTitle("Pop");
        manager->GetGenres()->AddGenre(genre);
        addReference(genre, *manager, songs[1]);
        TMdrPlaylistItems *playlist = manager->NewPlaylist();
        playlist->SetCatalogTitle("路上");
        manager->GetPlaylists()->AddPlaylist(playlist);
        playlist->AddSongs({songs[0], songs[2]});
        TMdrMyFavoriteSongsItem *favorites = manager->GetMyHabits()->MyFavoriteSongs();
        TMdrMyFavoriteSongItem *favorite = favorites->NewFavoriteItem();
        favorite->SongItem()->SetSongId(songs[2]->SongId);
        favorites->AddFavorite(favorite);
        ASSERT_TRUE(manager->SaveAllGroups(false));
        for (TMdrMediaManager::TGroup group : kAllGroups)
            original[group] = readFile(libraryFile(group));
        manager.reset();
    }

    // Writes damaged bytes for one group and loads the library.
    std::unique_ptr<TMdrMediaManager> loadWithDamage(TMdrMediaManager::TGroup damaged,
                                                     const QByteArray &bytes)
    {
        for (TMdrMediaManager::TGroup group : kAllGroups)
            EXPECT_TRUE(writeFile(libraryFile(group), group == damaged ? bytes : original[group]));
        auto library = newManager();
        library->LoadAllGroups();
        return library;
    }

    // Loads one group of a library that loads its groups when used.
    static void useGroup(TMdrMediaManager &library, TMdrMediaManager::TGroup group)
    {
        switch (group) {
        case TMdrMediaManager::mgSongs: library.GetSongs(); break;
        case TMdrMediaManager::mgFiles: library.GetFiles(); break;
        case TMdrMediaManager::mgAlbums: library.GetAlbums(); break;
        case TMdrMediaManager::mgCombineAlbums: library.GetCombineAlbums(); break;
        case TMdrMediaManager::mgArtists: library.GetArtists(); break;
        case TMdrMediaManager::mgDirectories: library.GetDirectories(); break;
        case TMdrMediaManager::mgMyHabits: library.GetMyHabits(); break;
        case TMdrMediaManager::mgGenres: library.GetGenres(); break;
        case TMdrMediaManager::mgPlaylists: library.GetPlaylists(); break;
        default: break;
        }
    }

    QString libraryFile(TMdrMediaManager::TGroup group) const
    {
        return folder() + "Librarys/" + TMdrMediaManager::GroupFileName(group);
    }

    // The damaged group fails and keeps its file; the others are written
    // again (they were removed before the save).
    void expectSaveKeepsTheDamagedFile(TMdrMediaManager &library, TMdrMediaManager::TGroup damaged,
                                       const QByteArray &bytes, bool othersUnchanged)
    {
        EXPECT_TRUE(library.GroupLoadFailed(damaged));
        for (TMdrMediaManager::TGroup group : kAllGroups)
            if (group != damaged) {
                EXPECT_FALSE(library.GroupLoadFailed(group));
                QFile::remove(libraryFile(group));
            }
        EXPECT_TRUE(library.SaveAllGroups(true));
        EXPECT_EQ(readFile(libraryFile(damaged)), bytes);
        for (TMdrMediaManager::TGroup group : kAllGroups)
            if (group != damaged) {
                EXPECT_TRUE(QFile::exists(libraryFile(group)))
                    << TMdrMediaManager::GroupFileName(group).toStdString();
                if (othersUnchanged) {
                    EXPECT_EQ(readFile(libraryFile(group)), original[group])
                        << TMdrMediaManager::GroupFileName(group).toStdString();
                }
            }
    }

    std::map<TMdrMediaManager::TGroup, QByteArray> original;
};

TEST_F(LibraryDamageTest, AWholeLibraryLoadsAndSavesToTheSameBytes)
{
    auto library = loadWithDamage(TMdrMediaManager::mgGroupCount, QByteArray());
    for (TMdrMediaManager::TGroup group : kAllGroups) {
        EXPECT_FALSE(library->GroupLoadFailed(group));
        QFile::remove(libraryFile(group));
    }
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 3);
    ASSERT_TRUE(library->SaveAllGroups(false));
    for (TMdrMediaManager::TGroup group : kAllGroups)
        EXPECT_EQ(readFile(libraryFile(group)), original[group])
            << TMdrMediaManager::GroupFileName(group).toStdString();
}

TEST_F(LibraryDamageTest, UnknownClassesAndCountBombs)
{
    const struct {
        TMdrMediaManager::TGroup group;
        QByteArray className;
    } unknown[] = {
        {TMdrMediaManager::mgSongs, "TMdrSongItem"},
        {TMdrMediaManager::mgAlbums, "TMdrRefSongItem"},
        {TMdrMediaManager::mgDirectories, "TMdrRefFileItem"},
        {TMdrMediaManager::mgMyHabits, "TMdrMyFavoriteSongItem"},
        {TMdrMediaManager::mgPlaylists, "TMdrPlaylistItem"},
    };
    for (const auto &c : unknown) {
        SCOPED_TRACE(c.className.toStdString());
        QByteArray bytes = original[c.group];
        const qsizetype at = bytes.lastIndexOf(c.className);
        ASSERT_GE(at, 0);
        bytes[at + c.className.size() - 1] = 'X'; // a class no program registered
        auto library = loadWithDamage(c.group, bytes);
        expectSaveKeepsTheDamagedFile(*library, c.group, bytes, c.group != TMdrMediaManager::mgSongs);
    }

    // The first count of a group: the children of its base record.
    for (TMdrMediaManager::TGroup group : {TMdrMediaManager::mgFiles, TMdrMediaManager::mgGenres}) {
        SCOPED_TRACE(TMdrMediaManager::GroupFileName(group).toStdString());
        QByteArray bytes = original[group];
        const qsizetype countAt = group == TMdrMediaManager::mgFiles ? 4 + 8 + 12 : 4 + 12;
        bytes.replace(countAt, 4, QByteArray::fromHex("ffffff7f"));
        auto library = loadWithDamage(group, bytes);
        expectSaveKeepsTheDamagedFile(*library, group, bytes, true);
    }
}

TEST_F(LibraryDamageTest, FilesCutAtEveryOffset)
{
    for (TMdrMediaManager::TGroup group : kAllGroups) {
        const QByteArray whole = original[group];
        SCOPED_TRACE(TMdrMediaManager::GroupFileName(group).toStdString());
        bool othersWritten = false;
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            const QByteArray bytes = whole.left(cut);
            // Saving flushes every file to disk: a save after cuts at the
            // start, the end and a few offsets between; the other cuts load
            // the damaged group alone (and the songs its references ask for).
            const bool save =
                cut < 2 || cut > whole.size() - 3 || cut % std::max<qsizetype>(whole.size() / 5, 1) == 0;
            if (save || !othersWritten) {
                auto library = loadWithDamage(group, bytes);
                othersWritten = !save;
                ASSERT_TRUE(library->GroupLoadFailed(group)) << "cut at " << cut;
                if (save)
                    expectSaveKeepsTheDamagedFile(*library, group, bytes, group != TMdrMediaManager::mgSongs);
                continue;
            }
            ASSERT_TRUE(writeFile(libraryFile(group), bytes));
            auto library = newManager();
            library->LoadWhenUsed = true;
            library->LoadAllGroups();
            useGroup(*library, group);
            ASSERT_TRUE(library->GroupLoadFailed(group)) << "cut at " << cut;
        }
        // Bytes after a whole record are no record of ours either.
        auto library = loadWithDamage(group, whole + QByteArray(3, '\0'));
        EXPECT_TRUE(library->GroupLoadFailed(group));
    }
}
