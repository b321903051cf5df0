// A set file handed to kavo (on its command line or by another start)
// shown in the set window and, on "Download", saved into the download
// folder with its songs queued in the now-playing list.
#include "MainWindowFixture.h"

#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/MelvaneWnd.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "shell/CommandDispatcher.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ArtistSetImport : public shell_test::MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        downloads = home.folder(QStringLiteral("Downloads")) + u'/';
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(downloads);
    }

    // Two albums of one artist: "Hills" with two songs, "Rivers" with one
    // song that has no keyword of its own.
    QString writeSet()
    {
        TMdrMelvaneModule set;
        set.ModuleName = QStringLiteral("Walker");
        set.ArtistName = QStringLiteral("Walker");
        TMdrMelvaneAlbumDataItem *hills = set.NewAlbum();
        hills->AlbumTitle = QStringLiteral("Hills");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("hill song");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("high hill song");
        TMdrMelvaneAlbumDataItem *rivers = set.NewAlbum();
        rivers->AlbumTitle = QStringLiteral("Rivers");
        TMdrMelvaneSongDataItem *river = rivers->SongItems()->NewSong();
        river->SongName = QStringLiteral("river");
        river->ArtistName = QStringLiteral("walker");
        const QString path = home.folder(QStringLiteral("sets")) + QStringLiteral("/Album.melv");
        EXPECT_TRUE(set.SaveToFile(path));
        return path;
    }

    // Presses button of the set window once it shows; counts the windows.
    void answerWith(const char *button)
    {
        answerModal([this, button](QWidget *shownWidget) {
            auto *form = qobject_cast<TfmMelvane *>(shownWidget);
            if (!form)
                return false;
            ++shown;
            form->findChild<QPushButton *>(QString::fromLatin1(button))->click();
            return true;
        });
    }

    QString downloads;
    int shown = 0;
};

} // namespace

TEST_F(ArtistSetImport, DownloadQueuesTheSongsWithTheirAlbumsSubFolders)
{
    const QString path = writeSet();
    answerWith("btnOk");
    // As a second start hands it over: run after the message being handled.
    window->Commands().Dispatcher().HandleForwardedArgument(path);
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 3; }, 30000));
    EXPECT_EQ(shown, 1);

    EXPECT_EQ(sortedEntries(),
              QStringList({QStringLiteral("high hill song@Walker Hills"), QStringLiteral("hill song@Walker Hills"),
                           QStringLiteral("river walker@Walker Rivers")}));
    // The albums lie in the download folder, each in its sub-folder.
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Hills/Hills.melv")));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Hills/Hills.ini")));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Rivers/Rivers.melv")));
    // The download centre shows its catalogue: the albums join the loader's
    // list of sets.
    TMyMelvaneManager *manager = window->MelvaneManager();
    ASSERT_NE(manager, nullptr);
    QStringList added;
    for (int i = 0; i < manager->AlbumItems()->Count(); ++i) {
        const TMdrActiveMelvaneAlbumItem *set = manager->AlbumItems()->GetItem(i);
        if (set->FileName.isEmpty())
            added << set->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum()->AlbumTitle;
    }
    added.sort();
    EXPECT_EQ(added, QStringList({QStringLiteral("Hills"), QStringLiteral("Rivers")}));
    engine().StopSearches();
}

TEST_F(ArtistSetImport, CancelMissingAndHostileFilesQueueNothing)
{
    const QString path = writeSet();
    answerWith("btnCancel");
    EXPECT_FALSE(window->ImportMelvaneFile(path));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(engine().EntryCount(), 0);
    EXPECT_TRUE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    EXPECT_FALSE(window->ImportMelvaneFile(home.folder(QStringLiteral("sets")) + QStringLiteral("/missing.melv")));
    const QString hostile = home.folder(QStringLiteral("sets")) + QStringLiteral("/hostile.melv");
    const QByteArray bytes = testing_support::readFile(path);
    ASSERT_TRUE(testing_support::writeFile(hostile, bytes.left(bytes.size() / 2)));
    EXPECT_FALSE(window->ImportMelvaneFile(hostile));
    EXPECT_EQ(shown, 1) << "no window for a file that could not be read";
    EXPECT_EQ(engine().EntryCount(), 0);
}
