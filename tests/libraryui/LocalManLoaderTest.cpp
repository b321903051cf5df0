#include "libraryui/LocalManLoader.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowResources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(LocalManLoaderTest, OwnsTheLibraryAndShowsItsCombinedAlbums)
{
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
    loader.ShutDown();
    // The shut-down saved the library's set.
    EXPECT_TRUE(QFile::exists(folder + "Librarys/MediaLinksSetting.dat"));
}

} // namespace
