// Damaged store files: the file of a group that cannot be read whole is
// moved aside whole, the group starts empty and is written anew, the others
// are saved as usual, and nothing crashes.
#include "LibraryTestSupport.h"

#include <QFile>

#include <map>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// SetUp builds a library with something in each of the nine groups, saves it and keeps the bytes
// of every file as the reference. A test then writes those files back with one of them altered,
// loads them through a new manager, and checks what was reported, what was kept and what the next
// save writes. The order of the helpers matters: the check for a file set aside needs the damaged
// name to be free, so it has to run before a save creates that file again. Byte comparisons rest
// on saving being repeatable, which the first test checks by itself.
constexpr TMdrMediaManager::TGroup kAllGroups[] = {
    TMdrMediaManager::mgSongs,       TMdrMediaManager::mgFiles,     TMdrMediaManager::mgAlbums,
    TMdrMediaManager::mgCombineAlbums, TMdrMediaManager::mgArtists, TMdrMediaManager::mgDirectories,
    TMdrMediaManager::mgMyHabits,    TMdrMediaManager::mgGenres,    TMdrMediaManager::mgPlaylists,
};

} // namespace

// Takes its reference bytes from a real save, so the tests need no stored sample files. The
// inherited manager is gone once SetUp ends; the tests work through managers they make themselves.
class LibraryDamageTest : public LibraryTest
{
protected:
    // The base SetUp has to come first, because the add helpers and the manager are used right
    // after it.
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Something in every group.
        TMdrArtistItem *artist = addArtist("周杰伦");
        TMdrAlbumItem *album = addAlbum("叶惠美", artist);
        TMdrDirectoryItem *where = addFolder("/music/周杰伦");
        std::vector<TMdrSongItem *> songs;
        // The songs are shared out by index below: 0 goes to the combined album and the playlist,
        // 1 to the genre, 2 to the playlist and the favourites.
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
        // The id is set before AddFavorite, which refuses an entry whose song is unknown or whose
        // file has a favourite already.
        favorite->SongItem()->SetSongId(songs[2]->SongId);
        favorites->AddFavorite(favorite);
        // A fatal failure in SetUp keeps the test body from running, so no test works with missing
        // reference bytes.
        ASSERT_TRUE(manager->SaveAllGroups(false));
        for (TMdrMediaManager::TGroup group : kAllGroups)
            original[group] = readFile(libraryFile(group));
        // Released here so that the tests read the files from disk through another manager, which
        // can then also become the global one.
        manager.reset();
    }

    // Writes damaged bytes for one group and loads the library.
    std::unique_ptr<TMdrMediaManager> loadWithDamage(TMdrMediaManager::TGroup damaged,
                                                     const QByteArray &bytes)
    {
        // Every file is written on each call, so nothing that an earlier load or save in the same
        // test left behind takes part in this one.
        for (TMdrMediaManager::TGroup group : kAllGroups)
            EXPECT_TRUE(writeFile(libraryFile(group), group == damaged ? bytes : original[group]));
        auto library = newManager();
        library->LoadAllGroups();
        return library;
    }

    // folder() is joined without a separator, so it has to end in one.
    QString libraryFile(TMdrMediaManager::TGroup group) const
    {
        return folder() + "Librarys/" + TMdrMediaManager::GroupFileName(group);
    }

    // The damaged file was moved aside as it was, once; its group is empty.
    // Returns the name it was kept as, and removes it, so that the next
    // load of the same test sets aside anew.
    QString expectSetAside(TMdrMediaManager &library, TMdrMediaManager::TGroup damaged, const QByteArray &bytes)
    {
        // False in spite of the damage: once the file is out of the way the group counts as loaded
        // and empty, and can be saved again.
        EXPECT_FALSE(library.GroupLoadFailed(damaged));
        EXPECT_FALSE(QFile::exists(libraryFile(damaged)));
        const QList<TMdrMediaManager::TSetAsideFile> &aside = library.SetAsideFiles();
        EXPECT_EQ(aside.size(), 1);
        // EXPECT_EQ does not stop the function, so this return keeps aside[0] from being read in
        // an empty list. Callers take the empty name as the sign of failure.
        if (aside.size() != 1)
            return {};
        EXPECT_EQ(aside[0].Group, damaged);
        EXPECT_EQ(aside[0].FileName, libraryFile(damaged));
        const QString kept = aside[0].SetAsideName;
        // completeBaseName drops the last suffix, so AllSongLinks.dat has to be kept under a name
        // that begins with "AllSongLinks.damaged-". What follows the dash is left open.
        EXPECT_TRUE(
            QFileInfo(kept).fileName().startsWith(QFileInfo(libraryFile(damaged)).completeBaseName() + ".damaged-"))
            << kept.toStdString();
        EXPECT_EQ(readFile(kept), bytes);
        QFile::remove(kept);
        return kept;
    }

    // After the set-aside: the damaged group is written anew and empty, the
    // others are written again (they were removed before the save).
    void expectSaveRewritesTheGroup(TMdrMediaManager &library, TMdrMediaManager::TGroup damaged,
                                    const QByteArray &bytes, bool othersUnchanged)
    {
        // Has to come before the save, which creates the damaged group's file again under the name
        // that is expected to be free here.
        expectSetAside(library, damaged, bytes);
        for (TMdrMediaManager::TGroup group : kAllGroups)
            if (group != damaged) {
                EXPECT_FALSE(library.GroupLoadFailed(group));
                // Without this the checks after the save would pass on the files written before
                // the load, even if the save had skipped them.
                QFile::remove(libraryFile(group));
            }
        // SetUp saved with false and this saves with true; the comparison below expects the same
        // bytes from both.
        EXPECT_TRUE(library.SaveAllGroups(true));
        for (TMdrMediaManager::TGroup group : kAllGroups) {
            EXPECT_TRUE(QFile::exists(libraryFile(group))) << TMdrMediaManager::GroupFileName(group).toStdString();
            // Equal bytes show that loading beside an emptied group cost the others nothing: an
            // album whose songs are gone still writes its references as they were.
            if (group != damaged && othersUnchanged) {
                EXPECT_EQ(readFile(libraryFile(group)), original[group])
                    << TMdrMediaManager::GroupFileName(group).toStdString();
            }
        }
        // Written anew: it loads whole, with nothing in it.
        auto again = newManager();
        again->LoadAllGroups();
        EXPECT_TRUE(again->SetAsideFiles().isEmpty());
        EXPECT_EQ(groupCount(*again, damaged), 0);
    }

    // For the habits the favourites are counted, because SetUp put its entry there and the habit
    // lists themselves exist even in an empty group. The -1 matches no expected count, so a group
    // missing from the switch fails the check.
    static int groupCount(TMdrMediaManager &library, TMdrMediaManager::TGroup group)
    {
        switch (group) {
        case TMdrMediaManager::mgSongs: return library.GetSongs()->Count();
        case TMdrMediaManager::mgFiles: return library.GetFiles()->Count();
        case TMdrMediaManager::mgAlbums: return library.GetAlbums()->Count();
        case TMdrMediaManager::mgCombineAlbums: return library.GetCombineAlbums()->Count();
        case TMdrMediaManager::mgArtists: return library.GetArtists()->Count();
        case TMdrMediaManager::mgDirectories: return library.GetDirectories()->Count();
        case TMdrMediaManager::mgMyHabits: return library.GetMyHabits()->MyFavoriteSongs()->Count();
        case TMdrMediaManager::mgGenres: return library.GetGenres()->Count();
        case TMdrMediaManager::mgPlaylists: return library.GetPlaylists()->Count();
        default: return -1;
        }
    }

    // The files as SetUp saved them, by group. Tests alter copies, since later rounds need these
    // bytes unchanged.
    std::map<TMdrMediaManager::TGroup, QByteArray> original;
};

TEST_F(LibraryDamageTest, AWholeLibraryLoadsAndSavesToTheSameBytes)
{
    // mgGroupCount equals none of kAllGroups, so the empty array is not written anywhere and each
    // file gets its own bytes.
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
        // The last occurrence lies as deep in the file as the name goes, so what stands before it
        // may have been read when the load fails, and the group must still come out empty. The
        // assertion keeps a -1 from being used as an index.
        const qsizetype at = bytes.lastIndexOf(c.className);
        ASSERT_GE(at, 0);
        // One character is overwritten, so TMdrSongItem becomes TMdrSongIteX: the length stays and
        // no later byte moves.
        bytes[at + c.className.size() - 1] = 'X'; // a class no program registered
        int told = 0;
        for (TMdrMediaManager::TGroup group : kAllGroups)
            EXPECT_TRUE(writeFile(libraryFile(group), group == c.group ? bytes : original[group]));
        auto library = newManager();
        // The handler has to be in place before the load. That is why the files are written here
        // and not by loadWithDamage, whose library comes back loaded.
        library->OnGroupFileSetAside = [&](TMdrMediaManager *, const TMdrMediaManager::TSetAsideFile &file) {
            ++told;
            EXPECT_EQ(file.Group, c.group);
        };
        library->LoadAllGroups();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(groupCount(*library, c.group), 0);
        expectSaveRewritesTheGroup(*library, c.group, bytes, true);
    }

    // The first count of a group: the children of its base record.
    for (TMdrMediaManager::TGroup group : {TMdrMediaManager::mgFiles, TMdrMediaManager::mgGenres}) {
        SCOPED_TRACE(TMdrMediaManager::GroupFileName(group).toStdString());
        QByteArray bytes = original[group];
        // The count stands at 4 + 8 + 12 = 24 in the files group and at 4 + 12 = 16 in the genres.
        // A change to the fields in front of it has to be followed here.
        const qsizetype countAt = group == TMdrMediaManager::mgFiles ? 4 + 8 + 12 : 4 + 12;
        // Read with the lowest byte first this is 2147483647, far more children than the file can
        // hold. Four bytes replace four, so the length of the file does not give the damage away.
        bytes.replace(countAt, 4, QByteArray::fromHex("ffffff7f"));
        auto library = loadWithDamage(group, bytes);
        expectSaveRewritesTheGroup(*library, group, bytes, true);
    }
}

TEST_F(LibraryDamageTest, FilesCutAtEveryOffset)
{
    for (TMdrMediaManager::TGroup group : kAllGroups) {
        const QByteArray whole = original[group];
        SCOPED_TRACE(TMdrMediaManager::GroupFileName(group).toStdString());
        // True while the other files on disk are known to be the original ones. A round that saves
        // has removed and rewritten them, so it clears this and the next round writes all files
        // anew. They must be whole, because expectSetAside accepts just one file set aside.
        bool othersWritten = false;
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            const QByteArray bytes = whole.left(cut);
            // Saving flushes every file to disk: a save after cuts at the
            // start, the end and a few offsets between; the other cuts load
            // the damaged group alone (and the songs its references ask for).
            const bool save =
                cut < 2 || cut > whole.size() - 3 || cut % std::max<qsizetype>(whole.size() / 5, 1) == 0;
            // For a file of 1000 bytes, save is true at the cuts 0, 1, 998 and 999 and at the
            // multiples of 200. The lower bound of 1 keeps the divisor from being 0 when a file
            // has fewer than five bytes.
            if (save || !othersWritten) {
                auto library = loadWithDamage(group, bytes);
                othersWritten = !save;
                if (save)
                    expectSaveRewritesTheGroup(*library, group, bytes, true);
                else
                    ASSERT_FALSE(expectSetAside(*library, group, bytes).isEmpty()) << "cut at " << cut;
                continue;
            }
            ASSERT_TRUE(writeFile(libraryFile(group), bytes));
            auto library = newManager();
            // With this set LoadAllGroups loads no group, so it is GetGroup below that reads the
            // damaged file.
            library->LoadWhenUsed = true;
            library->LoadAllGroups();
            library->GetGroup(group);
            ASSERT_FALSE(expectSetAside(*library, group, bytes).isEmpty()) << "cut at " << cut;
        }
        // Bytes after a whole record are no record of ours either.
        const QByteArray longer = whole + QByteArray(3, '\0');
        // The record itself is intact here, so the load has to notice that it ended before the
        // file did.
        auto library = loadWithDamage(group, longer);
        expectSetAside(*library, group, longer);
    }
}

TEST_F(LibraryDamageTest, ASecondDamagedFileIsKeptBesideTheFirst)
{
    const QByteArray bytes = original[TMdrMediaManager::mgSongs].chopped(1);
    QStringList kept;
    for (int i = 0; i < 2; ++i) {
        // expectSetAside is not used in this loop: it removes the kept file, and then the second
        // round would have no name to collide with.
        auto library = loadWithDamage(TMdrMediaManager::mgSongs, bytes);
        ASSERT_EQ(library->SetAsideFiles().size(), 1);
        kept << library->SetAsideFiles()[0].SetAsideName;
    }
    EXPECT_NE(kept[0], kept[1]);
    for (const QString &name : kept)
        EXPECT_EQ(readFile(name), bytes) << name.toStdString();
}
