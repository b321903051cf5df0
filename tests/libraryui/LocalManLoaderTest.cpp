/*
 * Runs a loader that owns a media library, its songs manager, the library window and the list
 * view, in folders of its own. The tests follow its life: construction connects the parts,
 * StartLoad gives the view its media manager, and ShutDown saves the settings. A second loader
 * over the same folder shows what was saved. The last test imports real files and follows the
 * selection from the view to the list of songs for a drop.
 */
#include "libraryui/LocalManLoader.h"
#include "controls/UltraListShowSelection.h"
#include "foundation/AppPaths.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "library/SongsManagerFixture.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowResources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(LocalManLoaderTest, OwnsTheLibraryAndShowsItsCombinedAlbums)
{
    // Declared before the loader, so the folder still exists when the loader is destroyed.
    QTemporaryDir program;
    const QString folder = program.path() + "/";
    TfmLocalManLoader loader(nullptr, folder);
    TMdrSongsManager &songs = *loader.SongsManager();
    EXPECT_EQ(songs.WorkPath, folder);
    EXPECT_EQ(songs.MediaCenter(), loader.MediaCenter());
    EXPECT_EQ(loader.MediaCenter()->LocalMan()->MediaManager()->ProgramPath(), folder);

    // The songs manager holds the skin resource and points it at its
    // image folder.
    auto *res = dynamic_cast<TMdrMediaShowResource *>(songs.Res.get());
    ASSERT_NE(res, nullptr);
    QDir().mkpath(folder + "skin");
    // The image must be in place before the path is set, because the flag is expected to be loaded
    // right after that call.
    ASSERT_TRUE(QFile::copy(KAVO_SOURCE_DIR "/data/Images/MP3Flag.png", folder + "skin/MP3Flag.png"));
    songs.SetImageWorkPath(folder + "skin/");
    EXPECT_EQ(res->WorkPath(), folder + "skin/");
    EXPECT_FALSE(res->Common()->MP3Flag.IsEmpty());

    ASSERT_NE(loader.LibraryWindow(), nullptr);
    TMdrMediaBrowserPlusShow *view = loader.View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ShowMode(), TMdrMediaBrowserPlusShow::smCombineAlbums);
    EXPECT_EQ(view->Resource(), res);

    loader.StartLoad();
    EXPECT_EQ(view->MediaManager(), songs.MediaManager());
    EXPECT_TRUE(loader.MediaCenter()->LocalMan()->NotifyFileChanges());
    EXPECT_EQ(view->GetChildCount(0, -1, -1), 0);
    loader.ShutDown();
    // A second shutdown must do no harm, since the call may be repeated.
    loader.ShutDown();
    // The shut-down saved the library's set.
    EXPECT_TRUE(QFile::exists(folder + "Librarys/MediaLinksSetting.dat"));
}

TEST(LocalManLoaderTest, TheWindowKeepsItsSearchHistoryInTheProgramsSettingsFile)
{
    InitAppPaths();
    QTemporaryDir program;
    const QString folder = program.path() + "/";
    {
        // The inner block closes the file, so its content is written out before the loader reads
        // it.
        QFile ini(folder + AppIniName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[LocalSearchHistories]\nCount=1\nItem0=kept\n");
    }
    {
        // This loader is shut down and destroyed before the next one opens the same folder, so the
        // entry can reach it only through the settings file.
        TfmLocalManLoader loader(nullptr, folder);
        ASSERT_NE(loader.LocalManager(), nullptr);
        EXPECT_EQ(loader.LocalManager()->SearchHistory(), QStringList{"kept"});
        loader.LocalManager()->AddSearchHistory("added");
        loader.ShutDown();
    }
    TfmLocalManLoader again(nullptr, folder);
    EXPECT_EQ(again.LocalManager()->SearchHistory(), (QStringList{"kept", "added"}));
    again.ShutDown();
}

} // namespace

namespace {

// A loader over a library its own songs manager imported.
class LocalManLoaderSongsTest : public SongsManagerTest
{};

TEST_F(LocalManLoaderSongsTest, SelectedRowsGiveTheirSongsOnceToADropTarget)
{
    mp3("Music/a.mp3", "Ann", "First", "One");
    mp3("Music/b.mp3", "Ann", "First", "Two");
    TfmLocalManLoader loader(nullptr, root + "loader/");
    loader.StartLoad();
    loader.SongsManager()->ImportFolder(root + "Music");
    // Both conditions are needed: the queue of files may be empty while the import is still at
    // work.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return loader.SongsManager()->PendingFiles() == 0 && !loader.SongsManager()->ImportRunning(); }, 60000));
    TMdrMediaBrowserPlusShow *view = loader.View();
    view->SetBounds(0, 0, 600, 400);
    // The imported songs are laid out before the view's groups and rows are counted.
    loader.RelayoutView();
    ASSERT_EQ(view->GetChildCount(0, -1, -1), 1);
    ASSERT_EQ(view->GetChildCount(0, -1, 0), 2);

    // The drag's source names the loader; another object does not.
    EXPECT_EQ(TfmLocalManLoader::OfView(view), &loader);
    EXPECT_EQ(TfmLocalManLoader::OfView(loader.LibraryWindow()), nullptr);

    QList<TMdrSongItem *> songs;
    EXPECT_FALSE(loader.CollectSelectedSongs(&songs)) << "nothing selected";
    view->SelectItem(1, 0, 0);
    // SelectItem alone selects one row, so the second is added to the selection by its address:
    // level 1, group 0, row 1.
    TUltraListShowSelectedItemObject *second = view->Selection()->NewItem();
    second->ItemData()->SetAddress(1, 0, 1);
    view->Selection()->Add(second);
    EXPECT_TRUE(loader.CollectSelectedSongs(&songs));
    ASSERT_EQ(songs.size(), 2);
    EXPECT_NE(songs[0], songs[1]);
    // The result says whether a song was added. Both are already in the list, so the call gives
    // false and the size stays at 2.
    EXPECT_FALSE(loader.CollectSelectedSongs(&songs)) << "each song once";
    EXPECT_EQ(songs.size(), 2);
    EXPECT_FALSE(loader.CollectSelectedSongs(nullptr));

    // A selected group is no song.
    view->SelectItem(0, -1, 0);
    // A fresh list is used because the filled one would also give false for songs it already
    // holds.
    QList<TMdrSongItem *> none;
    EXPECT_FALSE(loader.CollectSelectedSongs(&none));
}

} // namespace
