// kavo's library module in the main window: "Media Library" shows the
// library's combined albums, the menu entry's wizard scans the home into it,
// and what it found is saved when the program ends.
#include "MainWindowFixture.h"

#include "FileDialogs.h"
#include "ImageAssertions.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMaskedImageList.h"
#include "controls/UltraStringTree.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "library/AlbumItems.h"
#include "library/FileScanner.h"
#include "library/ListItems.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SavedLibrary.h"
#include "library/SongItems.h"
#include "library/SongManager.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/ScanWizardWnd.h"
#include "media/MediaFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "platform/IniFile.h"
#include "platform/LocalMessaging.h"
#include "shell/CatalogModel.h"
#include "shell/CommandForwarding.h"
#include "shell/DownMain.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/OptionsDlg.h"
#include "shell/ShellCommands.h"
#include "shell/VisualMusicMan.h"
#include "support/QtApp.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using shell_test::MainWindowFixture;

// Adds what these tests share on top of the main window fixture. The helpers build on one another:
// toneMp3 makes the audio, folderWithOneSong tags a copy of it, showWindowTakingTones lets such
// small files in, and libraryWithFolder imports a folder and waits for the result. A helper that
// fails returns an empty string or null, so a test has to check the result before it goes on.
class LibraryModuleTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The user folders are put into the test's home before the base SetUp runs, so that
        // whatever the base starts already finds them there.
        home.setUserFolders();
        MainWindowFixture::SetUp();
    }

    // A one-second MP3 tone the tests copy and tag; empty without ffmpeg.
    QString toneMp3()
    {
        // The tone is encoded when the file is not there yet, so a second call in one test returns
        // the same path without encoding again. A failed encoding gives a null string, which
        // callers recognise by isEmpty().
        const QString tone = home.folder("tones") + "/tone.mp3";
        if (!QFileInfo::exists(tone)
            && !fixtures::encodeTone(tone, 1, 44100, 1, {"-c:a", "libmp3lame", "-b:a", "64k"}))
            return QString();
        return tone;
    }

    // A folder holding one song, Ann's "One" of the album "First"; empty
    // without ffmpeg or mutagen.
    QString folderWithOneSong()
    {
        const QString tone = toneMp3();
        const QString music = home.folder("import");
        // An empty tone ends the condition early, so taggedMp3 is not tried without a source file.
        // The value returned is the folder to import; the song itself lies below it at
        // First/one.mp3.
        if (tone.isEmpty() || !fixtures::taggedMp3(tone, music + "/First/one.mp3", "Ann", "First", "One"))
            return QString();
        return music;
    }

    // The tones are smaller than the songs the scan takes by default; the
    // window at the size the tests lay the library out in.
    void showWindowTakingTones()
    {
        // The filter has to be off before an import begins, or the tones may be passed over.
        // libraryWithFolder does not turn it off itself, so a test that imports without showing
        // the window has to do so. The placement test expects the size set here, 1000 by 700, in
        // the ini file.
        LocalSettings->LocalSet->FileSizeFilterUsed = false;
        window->resize(1000, 700);
        window->show();
    }

    // The title of the first song that starts after command: taken as it
    // starts, as the one-second tones may move on while the list refreshes.
    QString firstPlayedAfter(const std::function<void()> &command)
    {
        QString first;
        // The handler already installed is kept and called after the title is noted, so the window
        // goes on following the playing song while the test listens.
        const auto shown = engine().OnPlayingChanged;
        engine().OnPlayingChanged = [&first, shown](TMdrSimplePlaylistManager *sender, TMdrSimplePlaylistItem *entry,
                                                    bool playing) {
            // The first title wins: when "One" starts and "Two" follows a second later, the result
            // stays "One". Notices of a stop, or without an entry, are passed on but not noted.
            if (playing && entry && first.isEmpty())
                first = entry->Title;
            if (shown)
                shown(sender, entry, playing);
        };
        // The guard is declared after first and so runs before first is destroyed. The handler
        // holding a reference to that local is therefore gone by the time the local is, on
        // whichever way the function is left.
        const auto restore = qScopeGuard([&, shown] { engine().OnPlayingChanged = shown; });
        // The handler is in place before the command runs, because a song may start inside that
        // very call. If nothing starts within 30 seconds the result is empty, and the caller's
        // comparison with a title fails.
        command();
        testsupport::processEventsUntil([&] { return !first.isEmpty(); }, 30000);
        return first;
    }

    // Until every file the songs manager was handed is applied.
    static bool importsApplied(TMdrSongsManager *songs)
    {
        // Both conditions must hold in the same poll: no file waiting and no import running. The
        // result is false after 60 seconds, which libraryWithFolder turns into null.
        return testsupport::processEventsUntil([&] { return songs->PendingFiles() == 0 && !songs->ImportRunning(); },
                                               60000);
    }

    // The library module shown, its songs manager holding folder's songs.
    TMdrSongsManager *libraryWithFolder(const QString &folder)
    {
        // Selecting module 2 comes first, because VisualMusicManager() is null until the library
        // module has been made.
        window->SelectModule(2);
        TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
        if (!loader)
            return nullptr;
        TMdrSongsManager *songs = loader->SongsManager();
        songs->ImportFolder(folder);
        // Null stands for two failures here, no loader or an import that did not finish in time.
        // Callers that get a pointer may rely on the folder's files having been applied.
        return importsApplied(songs) ? songs : nullptr;
    }

    // The window shown over the library module holding folder's songs.
    TMdrSongsManager *shownLibraryWithFolder(const QString &folder)
    {
        // This order matters: showing the window also switches the size filter off, which must
        // have happened before the import looks at the files.
        showWindowTakingTones();
        return libraryWithFolder(folder);
    }
};

TEST_F(LibraryModuleTest, MediaLibraryShowsItsSevenViewsFromTheStart)
{
    // "Media Library" shows where the settings ask for the library's own view.
    MediaSettings->GeneralSetting->SimplePlaylistUsed = false;
    // The setting is changed before the restart so that the new window starts with it. The
    // catalogue model is fetched afterwards, from the window that is then tested.
    restartWindow();
    showWindowTakingTones();
    // Before anything made the library module.
    ASSERT_EQ(window->VisualMusicManager(), nullptr);
    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex libraryRoot = catalog->RootIndex(TMdrCatalogModel::crLocalMan);
    ASSERT_EQ(catalog->rowCount(libraryRoot), 7);
    EXPECT_TRUE(window->treeCatalog->isExpanded(libraryRoot));
    QStringList titles;
    for (int type = 0; type < 7; ++type) {
        // The row below the root is the view's type number. That is why the loop can pass type as
        // a row, and why lstArtists serves as a row index further down.
        const QModelIndex node = catalog->index(type, 0, libraryRoot);
        titles.append(node.data().toString());
        EXPECT_FALSE(window->treeCatalog->isRowHidden(type, libraryRoot));
        EXPECT_FALSE(window->treeCatalog->visualRect(node).isEmpty()) << type;
        EXPECT_FALSE(node.data(Qt::DecorationRole).value<QPixmap>().isNull()) << type;
    }
    EXPECT_EQ(titles, QStringList({"Albums", "Folders", "Artists", "Genres", "Playlists", "Listening History",
                                   "Search Results"}));

    // Choosing one makes the module, which shows that view; the nodes stay.
    const QModelIndex artists = catalog->index(lstArtists, 0, libraryRoot);
    window->treeCatalog->setCurrentIndex(artists);
    // Setting the current index of a Qt view emits no clicked signal, so the test emits it by
    // hand. The first call moves the selection, the second is what a user's click would add.
    emit window->treeCatalog->clicked(artists);
    ASSERT_NE(window->VisualMusicManager(), nullptr);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->LocalManager()->ShowType(), lstArtists);
    EXPECT_EQ(catalog->rowCount(libraryRoot), 7);
    EXPECT_EQ(window->treeCatalog->currentIndex(), artists);
}

// kavo's own library, empty: each view that shows nothing says how to fill
// it, in the language the program runs in, with links to the menu's "Add
// Songs" and "Scan My Computer for Media Files"; once a song is added the
// song views say nothing more, the playlists view names the command that
// makes a playlist, and the habit lists and the search need no word.
TEST_F(LibraryModuleTest, AnEmptyViewSaysHowToFillTheLibrary)
{
    // The folder is made now but not imported. The library has to stay empty through the language
    // loop, and the song enters it later through the "Add Songs" link.
    const QString music = folderWithOneSong();
    if (music.isEmpty())
        GTEST_SKIP() << "ffmpeg or mutagen missing";
    showWindowTakingTones();
    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    TfmLocalManager *library = module->Loader()->LocalManager();
    TMdrSongsManager *songs = module->Loader()->SongsManager();
    QLabel *hint = library->EmptyViewHint();
    ASSERT_EQ(library->ShowType(), lstCombineAlbums);
    // Events are handled first, so a pending show or layout has taken effect. The hint counts as
    // shown when it is visible and its whole rectangle lies inside the browser panel; one that
    // sticks out at an edge fails too. Visibility also needs the main window shown, which was done
    // above.
    const auto hintShown = [&] {
        QApplication::processEvents();
        return hint->isVisible() && library->MediaBrowserPanel()->rect().contains(hint->geometry());
    };
    // The expected link texts are read from the menu actions after each language switch, so the
    // same checks serve both languages and also prove that the hint and the menu use the same
    // words.
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        UltraGlobalRes()->SetActiveLanguage(language);
        for (TMdrMediaGroupType type : {lstCombineAlbums, lstFolders, lstArtists, lstGenres, lstPlaylists}) {
            library->ViewAction(type)->trigger();
            ASSERT_TRUE(hintShown()) << type;
            EXPECT_TRUE(
                hint->text().contains(QStringLiteral("<a href=\"add\">%1</a>").arg(module->actAddSongs->text())))
                << hint->text().toStdString();
            EXPECT_TRUE(hint->text().contains(module->actRescanMyComptuer->text())) << hint->text().toStdString();
        }
        // After the inner loop this is the hint of the playlists view, the last one triggered. The
        // character must be in it for language 1 and must be absent for language 0, so a text that
        // stays in one language fails in one of the rounds.
        const QString text = hint->text();
        EXPECT_EQ(text.contains(QChar(0x5E93)), language == 1) << text.toStdString(); // "库" of the library
        // The quick-seek bar's title switches with them.
        EXPECT_EQ(library->SeekTitle()->text().contains(QStringLiteral("选择")), language == 1);
    }
    // The language belongs to the global resources and not to this window, so it is set back
    // before the test goes on.
    UltraGlobalRes()->SetActiveLanguage(0);

    // The scan link opens the wizard the menu entry opens.
    bool wizardShown = false;
    // The answer is arranged before the link is activated, as the wizard opens inside that call.
    // The callback returns false for a modal widget that is not the wizard. Rejecting the wizard
    // leaves the library empty, which the later count of exactly one song depends on.
    answerModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<TfmScanWizard *>(modal);
        if (!wizard)
            return false;
        wizardShown = true;
        wizard->reject();
        return true;
    });
    emit hint->linkActivated(QStringLiteral("scan"));
    EXPECT_TRUE(wizardShown);

    // The add link opens "Add Songs": the chosen song fills the library.
    library->ViewAction(lstCombineAlbums)->trigger();
    // The file dialog's answer is also prepared in advance. The link's handler then hands the file
    // to the import, and importsApplied waits until it is in the library.
    testsupport::answerNextFileDialog(music + "/First/one.mp3");
    emit hint->linkActivated(QStringLiteral("add"));
    ASSERT_TRUE(importsApplied(songs));
    ASSERT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 1);
    // The import has filled the songs manager; the refresh brings the library window up to date
    // before its hint is judged again.
    library->RefreshView();
    for (TMdrMediaGroupType type : {lstCombineAlbums, lstFolders, lstArtists}) {
        library->ViewAction(type)->trigger();
        EXPECT_FALSE(hintShown()) << type;
    }
    library->ViewAction(lstPlaylists)->trigger();
    ASSERT_TRUE(hintShown());
    EXPECT_TRUE(hint->text().contains(library->Action(QStringLiteral("actSaveSongsAsNewPlaylist"))->text()));
    for (TMdrMediaGroupType type : {lstMyHabits, lstSearch}) {
        library->ViewAction(type)->trigger();
        EXPECT_FALSE(hintShown()) << type;
    }
    // A playlist made: the playlists view shows it and no hint.
    songs->CreatePlaylist("Evening");
    library->ViewAction(lstPlaylists)->trigger();
    EXPECT_FALSE(hintShown());
}

// Follows a scan from the menu entry to the disk: tagged files, wizard, scan, laid out view,
// painted pixels, catalogue nodes, and finally a second library read from the saved files. The
// later numbers all come from the three files made first: two albums, "First" with two songs and
// "Second" with one.
TEST_F(LibraryModuleTest, MenuEntryScansTheMusicFolderIntoTheShownAlbumsThatStayAfterTheEnd)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("user/Music");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Ann/First/one.mp3", "Ann", "First", "One"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Ann/First/two.mp3", "Ann", "First", "Two"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Bob/Second/three.mp3", "Bob", "Second", "Three"));
    // user-dirs.dirs is the XDG file that names a user's folders. The music folder is given as an
    // absolute path, so it does not depend on what $HOME is while the test runs.
    ASSERT_TRUE(
        fixtures::writeFile(home.folder("config") + "/user-dirs.dirs",
                            QString("XDG_MUSIC_DIR=\"%1\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n").arg(music).toUtf8()));
    // The scan mode goes into the ini file before module 2 is selected, so it is there before this
    // test makes anything of the library.
    ASSERT_TRUE(platform::IniFile(AppPath + AppIniName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    showWindowTakingTones();
    // "Media Library" in the catalogue.
    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(window->CurrentModuleForm(), module);
    TfmLocalManLoader *loader = module->Loader();
    ASSERT_NE(loader, nullptr);
    TMdrMediaBrowserPlusShow *view = loader->View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ShowMode(), TMdrMediaBrowserPlusShow::smCombineAlbums);
    // With -1 as its last argument the call counts the groups, with a group's index the songs in
    // that group. Below, it gives 2 for the two albums, and the counts for groups 0 and 1 add up
    // to 3.
    EXPECT_EQ(view->GetChildCount(0, -1, -1), 0);

    // The home lies on one fixed disk, whatever this machine mounts.
    TUltraScanFrame *frame = loader->MediaCenter()->LocalMan()->ScanFrame();
    // One line in the format of Linux's mountinfo: 8:1 is the device number, %1 the mount point,
    // and after the dash come the file system and its source. It has to be in place before the
    // wizard starts the scan, which would otherwise depend on the disks of the machine.
    frame->Volumes.MountInfo = QString("1 0 8:1 / %1 rw - ext4 /dev/x1 rw\n").arg(home.folder("user"));
    frame->Volumes.SysPath = home.folder("nosys");
    // The entry opens the scan wizard, whose "Start Scan" restarts the
    // whole-computer scan and closes it.
    bool wizardShown = false;
    answerModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<TfmScanWizard *>(modal);
        if (!wizard)
            return false;
        wizardShown = true;
        wizard->btnContinue->click();
        return true;
    });
    module->actRescanMyComptuer->trigger();
    EXPECT_TRUE(wizardShown);
    EXPECT_EQ(loader->MediaCenter()->LocalMan()->ScanMode.load(), lfsmMyComputer);
    // Two waits are needed. Both albums can be in the view while the third song is still on its
    // way, so the first wait does not prove that the scan is over. The second one asks for the end
    // of the scan and for an empty queue of files.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return view->GetChildCount(0, -1, -1) == 2; }, 60000));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            return !loader->MediaCenter()->LocalMan()->Scanning.load() && loader->SongsManager()->PendingFiles() == 0;
        },
        60000));
    // The view lays the found albums out by itself, at most every three
    // seconds: both groups with their rows.
    const int twoAlbums = 2 * (50 + 141 + 25 + 20 + 6) + 26 * 3;
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return view->ContentHeight() == twoAlbums; }, 30000))
        << view->ContentHeight();
    ASSERT_GT(view->width(), 100);
    QImage image;
    view->renderTo(image);
    // The image is brought to a fixed 32-bit format, so the pixel checks compare plain ARGB values
    // whatever format the view painted in.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Two album title bands, one below the other, with their column headers.
    TUltraRect first, second;
    view->GetItemRect(0, -1, 0, first);
    view->GetItemRect(0, -1, 1, second);
    EXPECT_EQ(second.Top, first.Bottom + 1);
    EXPECT_TRUE(testing_support::PixelIs(image, 5, 2, 0xFFEFEFEF));
    // The second band may begin below the rendered part of the view. Its pixel is then left out,
    // while its position was already checked through the rectangles.
    if (second.Top + 2 < image.height()) {
        EXPECT_TRUE(testing_support::PixelIs(image, 5, second.Top + 2, 0xFFEFEFEF));
    }
    EXPECT_EQ(view->GetChildCount(0, -1, 0) + view->GetChildCount(0, -1, 1), 3);

    // Each "Media Library" node switches the library window to its view.
    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex libraryRoot = catalog->RootIndex(TMdrCatalogModel::crLocalMan);
    ASSERT_EQ(catalog->rowCount(libraryRoot), 7);
    EXPECT_EQ(catalog->index(5, 0, libraryRoot).data().toString(), "Listening History");
    EXPECT_FALSE(window->treeCatalog->isRowHidden(lstArtists, libraryRoot));
    // The artists view is left out because it shows its own browser in place of this list; it is
    // tested after the loop. The combined albums, with which the view began, come last, so that
    // click is a real change back and not a repeat of the starting state.
    const std::pair<int, quint8> nodes[] = {
        {lstFolders, TMdrMediaBrowserPlusShow::smFolders},
        {lstGenres, TMdrMediaBrowserPlusShow::smGenres},
        {lstPlaylists, TMdrMediaBrowserPlusShow::smPlaylists},
        {lstMyHabits, TMdrMediaBrowserPlusShow::smMyHabits},
        {lstSearch, TMdrMediaBrowserPlusShow::smSearch},
        {lstCombineAlbums, TMdrMediaBrowserPlusShow::smCombineAlbums},
    };
    // Each node shows its own view's picture, not the one of the same place
    // in the catalogue's list.
    const char *const viewPictures[] = {"CombineAlbums", "Folders",  "Artists", "Genres",
                                        "Playlists",     "MyHabits", "Search"};
    for (int type = 0; type < 7; ++type) {
        TUltraMaskedImageList expected(16, 16);
        // A result of 0 is the index of the first image in the new list, which shows that the
        // reference picture was loaded. Without this check a file that cannot be read would look
        // like a wrong icon.
        ASSERT_EQ(
            TUltraGraphicUtils::AddImageFileToImageList(
                expected, QString(KAVO_SOURCE_DIR "/data/Images/ImageLists/ilCatalog_%1.bmp").arg(viewPictures[type])),
            0);
        const QVariant shown = catalog->index(type, 0, libraryRoot).data(Qt::DecorationRole);
        ASSERT_TRUE(shown.canConvert<QPixmap>()) << viewPictures[type];
        EXPECT_EQ(shown.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32), expected.Image(0))
            << viewPictures[type];
    }
    for (const auto &[type, mode] : nodes) {
        const QModelIndex node = catalog->index(type, 0, libraryRoot);
        window->treeCatalog->setCurrentIndex(node);
        // The signal is emitted by hand, as setCurrentIndex sends no click. Both sides must
        // follow: ShowType of the library window and ShowMode of the list inside it.
        emit window->treeCatalog->clicked(node);
        EXPECT_EQ(loader->LocalManager()->ShowType(), type);
        EXPECT_EQ(view->ShowMode(), mode);
    }
    // The artists node shows the artists browser in place of the list.
    const QModelIndex artistsNode = catalog->index(lstArtists, 0, libraryRoot);
    window->treeCatalog->setCurrentIndex(artistsNode);
    emit window->treeCatalog->clicked(artistsNode);
    EXPECT_EQ(loader->LocalManager()->ShowType(), lstArtists);
    EXPECT_FALSE(loader->LocalManager()->ArtistsBrowser()->isHidden());
    EXPECT_TRUE(view->isHidden());
    EXPECT_GT(loader->LocalManager()->ArtistsBrowser()->ContentHeight(), 0);

    // The save has to be finished when this call returns, because SavedLibrary below reads the
    // files straight away. What it finds cannot come from the running library's memory.
    window->Commands().SaveAndQuit();

    // A fresh library over the same folder finds what was saved.
    SavedLibrary saved(AppPath);
    TMdrMediaManager *library = saved.library();
    EXPECT_EQ(library->GetCombineAlbums()->GetCombineAlbumCount(), 2);
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 3);
}

TEST_F(LibraryModuleTest, ItsPropertiesWindowIsTheTrackPropertiesDialogOverTheNowPlayingList)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString song = home.folder("songs") + "/Library Song.mp3";
    ASSERT_TRUE(fixtures::taggedMp3(tone, song, "Lib Artist", "Lib Album", "Library Song"));
    // The song goes into the now-playing list and is not imported into the library. It becomes
    // entry 0, the one that Next and Apply work on below.
    ASSERT_TRUE(window->PlayCenter()->AddFileList({song}));

    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module->Loader(), nullptr);
    TMdrWindowsFaceManager *faces = module->Loader()->SongsManager()->FaceMan();
    auto *dialog = qobject_cast<TfmSongProperties *>(faces->CreateSongPropertiesForm());
    ASSERT_NE(dialog, nullptr);
    // The second call must return the same dialog, so edits and position are kept in one window.
    // The play centre has another instance of the class, and the two must not be mixed up.
    EXPECT_EQ(faces->CreateSongPropertiesForm(), dialog) << "made once";
    EXPECT_NE(dialog, window->PlayCenter()->SongProperties());

    // Opened for a library song, Next starts at the list's first file and a
    // saved edit renames that entry.
    dialog->LoadFile(song, -1);
    EXPECT_EQ(dialog->edArtistName->currentText(), QStringLiteral("Lib Artist"));
    dialog->btnNextSong->click();
    EXPECT_EQ(dialog->EntryIndex(), 0);
    dialog->edSongName->setText(QStringLiteral("Renamed"));
    dialog->btnApply->click();
    EXPECT_EQ(window->PlayCenter()->Playlist()->GetPlayItem(0)->Title, QStringLiteral("Renamed"));
}

TEST_F(LibraryModuleTest, ItsPropertiesCommandShowsTheChosenLibrarySongInTheTrackPropertiesDialog)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("props");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Solo/solo.mp3", "Sol", "Solo", "Solo Song"));
    // This test does not show the window, so it switches the size filter off itself before the
    // import.
    LocalSettings->LocalSet->FileSizeFilterUsed = false;
    TMdrSongsManager *songs = libraryWithFolder(music);
    ASSERT_NE(songs, nullptr);
    ASSERT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 1);
    TMdrSongItem *song = songs->MediaManager()->GetSongs()->GetSong(0);

    TMdrWindowsFaceManager *faces = songs->FaceMan();
    ASSERT_TRUE(faces->CanShowSongProperties());
    QString shownFile;
    QString shownArtist;
    // ShowSongProperties returns after the dialog is closed, so the checks inside it come from a
    // zero timer that fires in the dialog's own event loop. The texts are copied into locals for
    // the checks that follow, and reject() lets the blocked call return.
    QTimer::singleShot(0, window.get(), [&] {
        auto *dialog = qobject_cast<TfmSongProperties *>(faces->SongPropertiesForm());
        ASSERT_NE(dialog, nullptr);
        shownFile = dialog->edFileName->text();
        shownArtist = dialog->edArtistName->currentText();
        dialog->reject();
    });
    EXPECT_TRUE(faces->ShowSongProperties({song}));
    EXPECT_EQ(QFileInfo(shownFile).fileName(), QStringLiteral("solo.mp3"));
    EXPECT_EQ(shownArtist, QStringLiteral("Sol"));
    // Once the dialog is closed the songs manager must not be left with its threads paused, or
    // later imports and scans would stand still.
    EXPECT_FALSE(songs->AllThreadPaused());
}

TEST_F(LibraryModuleTest, ItsOptionsEntryOpensTheMainWindowsDialog)
{
    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(module->mmMain->actions().isEmpty());
    EXPECT_EQ(module->mmMain->actions().first(), module->actShowOptions);
    bool shown = false;
    // trigger() does not return while the options dialog is open, so the timer looks at it from
    // inside its event loop. Cancel closes the dialog without applying anything and lets the test
    // continue.
    QTimer::singleShot(0, window.get(), [&] {
        TfmOptions *dialog = window->Options();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->isVisible();
        dialog->btnCancel->click();
    });
    module->actShowOptions->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(LibraryModuleTest, PlayAllOfAnAlbumPlaysItsFirstSongInThePlayCentreWithTheOthersAfterIt)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("import");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/one.mp3", "Ann", "First", "One"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/two.mp3", "Ann", "First", "Two"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/three.mp3", "Ann", "First", "Three"));
    // With this setting "play all" empties the now-playing list first. The entry "Old" added below
    // makes that visible: if it were kept, the list would hold four titles and not the album's
    // three.
    LocalSettings->PlaylistSet->PlayAllPlaylistCleared = true;

    TMdrSongsManager *songs = shownLibraryWithFolder(music);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(songs, nullptr);
    TMdrMediaManager *library = songs->MediaManager();
    ASSERT_EQ(library->GetSongs()->GetSongCount(), 3);

    // An entry already in the list goes: the list is cleared first.
    TMdrSimplePlaylistItem *old = engine().NewEntryAt(-1, 0);
    old->Title = "Old";
    old->FileName = tone;
    ASSERT_EQ(engine().EntryCount(), 1);

    TfmLocalManager *libraryWindow = loader->LocalManager();
    libraryWindow->SetShowType(lstArtists);
    TMdrArtistItem *ann = library->GetArtists()->GetArtist(library->GetArtists()->IndexOfArtist("Ann", aitLocalFile));
    ASSERT_NE(ann, nullptr);
    ASSERT_EQ(ann->GetAlbumCount(), 1);
    TMdrAlbumItem *album = ann->GetAlbum(0);
    // The play action takes no argument and works on what the browser has selected. The artist and
    // the album are given and the song is left null, so that the whole album is meant; the two
    // checks after it make sure the selection took hold.
    libraryWindow->ArtistsBrowser()->SelectItems(ann, album, nullptr);
    ASSERT_EQ(libraryWindow->ArtistsBrowser()->SelectedArtist(), ann);
    ASSERT_EQ(libraryWindow->ArtistsBrowser()->SelectedAlbum(), album);
    ASSERT_NE(window->PlayCenter(), nullptr);
    const QString firstPlayed = firstPlayedAfter([&] { libraryWindow->Action("actPlayAlbum")->trigger(); });

    // The expected order is read from the album and not written out, so the test does not depend
    // on the order in which the import took the three files.
    QStringList albumOrder;
    for (TMdrSongItem *song : TMdrSongsManager::SongsOf(album))
        albumOrder << song->Title();
    QStringList entries;
    for (int i = 0; i < engine().EntryCount(); ++i)
        entries << engine().GetPlayItem(i)->Title;
    EXPECT_EQ(entries, albumOrder);
    ASSERT_EQ(entries.size(), 3);
    // The album's first song plays.
    EXPECT_EQ(firstPlayed, albumOrder.first());
}

// Ring of a library song without a ring site (the shipped settings) says so
// in the main window's prompt line, as the play centre's Ring does.
TEST_F(LibraryModuleTest, RingOfALibrarySongWithoutARingSiteSaysSoInThePromptLine)
{
    const QString music = folderWithOneSong();
    if (music.isEmpty())
        GTEST_SKIP() << "ffmpeg or mutagen missing";
    TMdrSongsManager *songs = shownLibraryWithFolder(music);
    ASSERT_NE(songs, nullptr);
    TfmLocalManager *libraryWindow = window->VisualMusicManager()->Loader()->LocalManager();
    libraryWindow->SetShowType(lstArtists);
    TMdrSongItem *one = songs->MediaManager()->GetSongs()->GetSong(0);
    ASSERT_NE(one, nullptr);
    // The Ring command works on the browser's selection, so the song is selected together with the
    // artist and album it belongs to.
    libraryWindow->ArtistsBrowser()->SelectItems(one->GetArtistItem(), one->GetAlbumItem(), one);
    // The line is emptied first, so a text found afterwards comes from the Ring command. It is
    // compared without handling events in between: the message has to be set within trigger().
    window->lbPrompt->clear();
    libraryWindow->Action("actSearchSongRing")->trigger();
    EXPECT_EQ(window->lbPrompt->text(), QStringLiteral("No web site is configured for \"Ring\"."));
}

TEST_F(LibraryModuleTest, ItsMenuOffersTheMainWindowsVisitsAboutAndQuit)
{
    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    // The entries are compared by object name, with a dash for a separator. The order and grouping
    // are thereby fixed, while a change of wording or language does not matter.
    QStringList entries;
    for (QAction *entry : module->mmMain->actions())
        entries << (entry->isSeparator() ? QString("-") : entry->objectName());
    EXPECT_EQ(entries,
              (QStringList{"actShowOptions", "-", "actRescanMyComptuer", "-", "actVisitHomepage", "actVisitOnlineHelp",
                           "actVisitSupport", "actShowTipsOfDay", "-", "actAbout", "-", "actQuit"}));
    // The entries are the main window's own actions: one quit, one about.
    EXPECT_EQ(module->mmMain->actions().last(), window->actQuit);

    // "My Songs" brings the library window back into the panel.
    TfmLocalManLoader *loader = module->Loader();
    ASSERT_NE(loader, nullptr);
    QWidget *library = loader->LibraryWindow();
    ASSERT_NE(library, nullptr);
    // Without a parent the widget is a top-level window of its own, outside the module's panel.
    // This is the state the command has to undo by giving it fpModule as parent again.
    library->setParent(nullptr);
    module->actShowLocalMan->trigger();
    EXPECT_EQ(library->parentWidget(), module->fpModule);
}

TEST_F(LibraryModuleTest, MyPlaylistListsTheLibrarysPlaylistsAndItsCreateNodeMakesOne)
{
    window->SelectModule(2);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    ASSERT_NE(loader, nullptr);
    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex root = catalog->RootIndex(TMdrCatalogModel::crMyPlaylist);
    // Row 0 is the "create" node and the playlists follow it, so row n shows playlist n - 1.
    // Below, the node in row 2 therefore has to select group 1 in the library's view.
    ASSERT_EQ(catalog->rowCount(root), 1);
    EXPECT_EQ(catalog->index(0, 0, root).data().toString(), "Click here Add New");

    // A playlist the library makes shows at once.
    loader->SongsManager()->CreatePlaylist("Morning");
    ASSERT_EQ(catalog->rowCount(root), 2);
    EXPECT_EQ(catalog->index(1, 0, root).data().toString(), "Morning");

    // A name typed into the "create" node makes a playlist.
    EXPECT_TRUE(catalog->setData(catalog->index(0, 0, root), "Road"));
    ASSERT_EQ(catalog->rowCount(root), 3);
    EXPECT_EQ(catalog->index(0, 0, root).data().toString(), "Click here Add New");
    QStringList shown;
    for (int row = 1; row < catalog->rowCount(root); ++row)
        shown << catalog->index(row, 0, root).data().toString();
    // The titles are sorted because the test does not lay down where a new playlist is placed. The
    // same is done with the reloaded ones at the end.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Morning", "Road"}));

    // A playlist's node shows it in the library's playlists view.
    TMdrAllPlaylistsLinks *playlists = loader->SongsManager()->MediaManager()->GetPlaylists();
    const QModelIndex node = catalog->index(2, 0, root);
    window->treeCatalog->setCurrentIndex(node);
    emit window->treeCatalog->clicked(node);
    EXPECT_EQ(loader->LocalManager()->ShowType(), lstPlaylists);
    EXPECT_EQ(loader->LocalManager()->CurrentGroupIndex(), 1);
    EXPECT_EQ(playlists->GetPlaylist(1)->GetCatalogTitle(), node.data().toString());

    window->Commands().SaveAndQuit();
    SavedLibrary fresh(AppPath);
    QStringList saved;
    TMdrAllPlaylistsLinks *reloaded = fresh.library()->GetPlaylists();
    for (int i = 0; i < reloaded->Count(); ++i)
        saved << reloaded->GetPlaylist(i)->GetCatalogTitle();
    saved.sort();
    EXPECT_EQ(saved, (QStringList{"Morning", "Road"}));
}

TEST_F(LibraryModuleTest, WithTheSilentSwitchTheLibraryWindowIsEmbeddedHidden)
{
    engine().StopPlaying();
    // The old window is destroyed before the new one is built. Assigning straight from make_unique
    // would construct the second window while the first was still alive, with both working on the
    // same home.
    window.reset();
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo"), QStringLiteral("-s")});
    // The start-up and tmAddStat timers are stopped, so that their handlers do not run in the
    // middle of the test.
    window->tmStartup->stop();
    window->tmAddStat->stop();
    ASSERT_TRUE(window->SilentStart());
    window->SelectModule(2);
    TfmVisualMusicManager *module = window->VisualMusicManager();
    ASSERT_NE(module, nullptr);
    QWidget *library = module->Loader()->LibraryWindow();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->parentWidget(), module->fpModule);
    EXPECT_TRUE(library->isHidden());
}

TEST_F(LibraryModuleTest, PlayCentreSongsDroppedOnTheCatalogueMakeAndFillPlaylists)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("import");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/one.mp3", "Ann", "First", "One"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/two.mp3", "Ann", "First", "Two"));
    TMdrSongsManager *songs = shownLibraryWithFolder(music);
    ASSERT_NE(songs, nullptr);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    TMdrAllSongLinks *all = songs->MediaManager()->GetSongs();
    ASSERT_EQ(all->GetSongCount(), 2);
    // The order of the library's songs is not assumed: "One" is found by its title, and "Two" is
    // whichever of the two is left.
    TMdrSongItem *one = all->GetSong(0)->Title() == "One" ? all->GetSong(0) : all->GetSong(1);
    TMdrSongItem *two = one == all->GetSong(0) ? all->GetSong(1) : all->GetSong(0);

    // "One" handed to the play centre and selected there.
    const int entry = songs->AddSongToNowPlayings(one);
    ASSERT_GE(entry, 0);
    TfmPlayCenter *centre = window->PlayCenter();
    // The tree is refreshed at once so that the new entry has a row; ShowEntryRow then selects it.
    // The selection matters because a drop takes its songs from what is selected in the source
    // tree.
    centre->ForceRefreshPlaylistTree();
    centre->ShowEntryRow(engine().GetPlayItem(entry), false);
    ASSERT_TRUE(centre->treePlaylist->selectionModel()->hasSelection());

    // Dropped on "create": the node is edited; the name typed makes the
    // playlist with the song.
    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex root = catalog->RootIndex(TMdrCatalogModel::crMyPlaylist);
    const QModelIndex create = catalog->index(0, 0, root);
    // The root shows as its setting lets it.
    window->treeCatalog->setRowHidden(TMdrCatalogModel::crMyPlaylist, QModelIndex(), false);
    window->treeCatalog->expand(root);
    window->treeCatalog->doItemsLayout();
    ASSERT_FALSE(window->treeCatalog->visualRect(create).isEmpty());
    const QPoint onCreate = window->treeCatalog->visualRect(create).center();
    // Other sources are refused.
    EXPECT_FALSE(window->DropSongsOnCatalog(window->treeCatalog, onCreate));
    ASSERT_TRUE(window->DropSongsOnCatalog(centre->treePlaylist, onCreate));
    // The drop does not make the playlist yet. It opens the node's editor, a QLineEdit inside the
    // tree's viewport, and the dropped song has to be kept until the name is entered.
    auto *editor = window->treeCatalog->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Dropped");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    // Qt's item delegate commits the text on Return through a queued call, so events must be
    // handled before the playlist can be counted.
    QCoreApplication::processEvents();
    TMdrAllPlaylistsLinks *playlists = songs->MediaManager()->GetPlaylists();
    ASSERT_EQ(playlists->Count(), 1);
    // Pointers are compared: the playlist has to refer to the library's own song item, not to a
    // second item made from the same file.
    EXPECT_EQ(TMdrSongsManager::SongsOf(playlists->GetPlaylist(0)), QList<TMdrSongItem *>{one});

    // "Two" selected in the library's artists view and dropped on that
    // playlist's node joins it.
    TfmLocalManager *library = loader->LocalManager();
    library->SetShowType(lstArtists);
    library->ArtistsBrowser()->SelectItems(two->GetArtistItem(), two->GetAlbumItem(), two);
    const QModelIndex node = catalog->index(1, 0, root);
    ASSERT_EQ(node.data().toString(), "Dropped");
    window->treeCatalog->expand(root);
    // The playlist added a node, so the layout is done again before its rectangle is asked for.
    window->treeCatalog->doItemsLayout();
    ASSERT_FALSE(window->treeCatalog->visualRect(node).isEmpty());
    ASSERT_TRUE(
        window->DropSongsOnCatalog(library->MediaBrowserPanel(), window->treeCatalog->visualRect(node).center()));
    // The second song is added behind the first. Here the order counts, as the play command and
    // the reloaded playlist below are both checked against "One", "Two".
    EXPECT_EQ(TMdrSongsManager::SongsOf(playlists->GetPlaylist(0)), (QList<TMdrSongItem *>{one, two}));

    // Its Play replaces the now-playing list and plays its first song.
    window->treeCatalog->setCurrentIndex(node);
    const QString firstPlayed = firstPlayedAfter([&] { window->actPlayPlaylistSongs->trigger(); });
    QStringList playing;
    for (int i = 0; i < engine().EntryCount(); ++i)
        playing << engine().GetPlayItem(i)->Title;
    EXPECT_EQ(playing, (QStringList{"One", "Two"}));
    EXPECT_EQ(firstPlayed, "One");
    engine().StopPlaying();

    window->Commands().SaveAndQuit();
    SavedLibrary reloaded(AppPath);
    TMdrAllPlaylistsLinks *saved = reloaded.library()->GetPlaylists();
    ASSERT_EQ(saved->Count(), 1);
    QStringList titles;
    // A playlist may yield a null song, for instance when a reference cannot be resolved after
    // loading. It is listed as an empty title, so the comparison fails with a readable list
    // instead of a crash.
    for (TMdrSongItem *song : TMdrSongsManager::SongsOf(saved->GetPlaylist(0)))
        titles << (song ? song->Title() : QString());
    EXPECT_EQ(titles, (QStringList{"One", "Two"}));
}

TEST_F(LibraryModuleTest, APlaylistNodesMenuAddsFilesPlaysByItsSecondColumnAndDeletes)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("import");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/one.mp3", "Ann", "First", "One"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/First/two.mp3", "Ann", "First", "Two"));
    // In the caches folder: never taken into the library.
    ASSERT_TRUE(fixtures::taggedMp3(tone, GetCachesFolder() + "/cached.mp3", "Ann", "First", "Cached"));
    showWindowTakingTones();
    window->SelectModule(2);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    TMdrSongsManager *songs = loader->SongsManager();
    // One of the two files is imported, so the library knows "One" and not "Two". The steps below
    // need both cases: a known song that is taken over and a new file that is added first.
    songs->ImportFiles({music + "/First/one.mp3"});
    ASSERT_TRUE(importsApplied(songs));
    ASSERT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 1);
    songs->CreatePlaylist("Evening");
    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex root = catalog->RootIndex(TMdrCatalogModel::crMyPlaylist);
    ASSERT_EQ(catalog->rowCount(root), 2);

    // Not on the "create" node nor on a root.
    window->treeCatalog->setCurrentIndex(catalog->index(0, 0, root));
    // The return value says whether the current node has a menu at all. pmCatalogFunc is filled
    // for the current node by this call, so its actions are read after a true result.
    EXPECT_FALSE(window->PrepareCatalogFunc());
    window->treeCatalog->setCurrentIndex(root);
    EXPECT_FALSE(window->PrepareCatalogFunc());
    // On the playlist: its title first, then Play, Add Songs and Delete.
    const QModelIndex node = catalog->index(1, 0, root);
    window->treeCatalog->setCurrentIndex(node);
    ASSERT_TRUE(window->PrepareCatalogFunc());
    const QList<QAction *> items = window->pmCatalogFunc->actions();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items.at(0)->text(), "Playlist: Evening");
    EXPECT_TRUE(items.at(0)->font().bold());
    EXPECT_TRUE(items.contains(window->actPlayPlaylistSongs));
    EXPECT_TRUE(items.contains(window->actAddSongsToMyPlaylist));
    EXPECT_TRUE(items.contains(window->actDeleteMyPlaylist));

    // Add Songs: the dialog's file joins the playlist (the known song is
    // taken, a new file is added to the library); a missing or cached file
    // adds nothing.
    QString dialogTitle;
    answerModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        dialogTitle = dialog->windowTitle();
        testsupport::chooseInFileDialog(dialog, music + "/First/two.mp3");
        return true;
    });
    window->actAddSongsToMyPlaylist->trigger();
    EXPECT_FALSE(dialogTitle.isEmpty());
    TMdrPlaylistItems *evening = songs->MediaManager()->GetPlaylists()->GetPlaylist(0);
    QStringList titles;
    for (TMdrSongItem *song : TMdrSongsManager::SongsOf(evening))
        titles << (song ? song->Title() : QString());
    // "One" is in the library but was not put into the playlist, so the playlist holds "Two" alone
    // while the library grows from one song to two.
    EXPECT_EQ(titles, QStringList{"Two"});
    EXPECT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 2);
    // Of the three files just one.mp3 counts, which gives 1. It is already known, so the library
    // stays at two songs, and the other two change neither the playlist nor the library.
    EXPECT_EQ(window->AddFilesToFocusedPlaylist(
                  {music + "/First/one.mp3", music + "/First/missing.mp3", GetCachesFolder() + "/cached.mp3"}),
              1);
    EXPECT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 2);
    titles.clear();
    for (TMdrSongItem *song : TMdrSongsManager::SongsOf(evening))
        titles << (song ? song->Title() : QString());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"One", "Two"}));

    // A click in column 1 plays the node's playlist.
    window->treeCatalog->setRowHidden(TMdrCatalogModel::crMyPlaylist, QModelIndex(), false);
    window->treeCatalog->expand(root);
    window->treeCatalog->doItemsLayout();
    // Column 1 of row 1 is the play cell of the playlist "Evening". visualRect gives viewport
    // coordinates, which is why the click goes to the viewport and not to the tree.
    const QRect play = window->treeCatalog->visualRect(catalog->index(1, 1, root));
    ASSERT_FALSE(play.isEmpty());
    QTest::mouseClick(window->treeCatalog->viewport(), Qt::LeftButton, Qt::NoModifier, play.center());
    QStringList playing;
    for (int i = 0; i < engine().EntryCount(); ++i)
        playing << engine().GetPlayItem(i)->Title;
    playing.sort();
    EXPECT_EQ(playing, (QStringList{"One", "Two"}));
    engine().StopPlaying();

    // Delete asks first: No keeps it, Yes deletes it and its node.
    window->treeCatalog->setCurrentIndex(catalog->index(1, 0, root));
    bool keptAfterNo = false;
    // No comes first, as the playlist must still be there for Yes to delete. The text is declared
    // inside the loop, so a round in which no box appears leaves it empty and fails the check for
    // the name.
    for (const auto role : {QMessageBox::NoRole, QMessageBox::YesRole}) {
        QString asked;
        answerModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            asked = box->text();
            // The button is found by its role and not by its caption, so the language does not
            // matter. If the box has no such button it is rejected, so that trigger() can return
            // and the test does not hang.
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == role) {
                    button->click();
                    return true;
                }
            box->reject();
            return true;
        });
        window->actDeleteMyPlaylist->trigger();
        EXPECT_TRUE(asked.contains("Evening")) << asked.toStdString();
        if (role == QMessageBox::NoRole)
            keptAfterNo = songs->MediaManager()->GetPlaylists()->Count() == 1;
    }
    EXPECT_TRUE(keptAfterNo);
    EXPECT_EQ(songs->MediaManager()->GetPlaylists()->Count(), 0);
    EXPECT_EQ(catalog->rowCount(root), 1);
}

TEST_F(LibraryModuleTest, FinishedDownloadsDroppedOnAPlaylistNodeJoinItAsLibrarySongs)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("downloads");
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/one.mp3", "Ann", "First", "One"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/two.mp3", "Ann", "First", "Two"));
    showWindowTakingTones();
    window->SelectModule(2);
    TMdrSongsManager *songs = window->VisualMusicManager()->Loader()->SongsManager();
    songs->CreatePlaylist("Fetched");

    TfmDownloadCenter &downloads = centre();
    TMdrLocalDownItemObject *finished = downloads.LocalDownloads().FinishedCatalog();
    for (const QString name : {"one.mp3", "two.mp3"}) {
        TMdrLocalDownCompleteItem *entry = downloads.LocalDownloads().NewCompleteItem();
        entry->Task().SetTargetPath(music + "/" + name);
        // The entry's title is the file name, not the song title in the tag. The "Two" expected at
        // the end can thus come from the tag alone, which shows that the file was read into the
        // library.
        entry->Task().Title = name;
        finished->AddItem(entry);
    }
    // The entries were put straight into the finished catalogue, so the view is refreshed to get
    // its two rows.
    downloads.RefreshDownloadedView();
    TUltraStringTree *list = downloads.treeDownloaded;
    ASSERT_EQ(list->RootNodeCount(), 2);

    TMdrCatalogModel *catalog = window->CatalogModel();
    const QModelIndex root = catalog->RootIndex(TMdrCatalogModel::crMyPlaylist);
    window->treeCatalog->setRowHidden(TMdrCatalogModel::crMyPlaylist, QModelIndex(), false);
    window->treeCatalog->expand(root);
    window->treeCatalog->doItemsLayout();
    const QRect node = window->treeCatalog->visualRect(catalog->index(1, 0, root));
    ASSERT_FALSE(node.isEmpty());
    // Without a selection the drop is refused.
    EXPECT_FALSE(window->DropSongsOnCatalog(list, node.center()));
    // Child(1) is the second row, two.mp3. With one of two rows selected, the result also shows
    // that a drop takes the selected downloads and leaves the others.
    list->selectionModel()->select(list->IndexOf(list->RootNode()->Child(1)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(window->DropSongsOnCatalog(list, node.center()));
    TMdrPlaylistItems *fetched = songs->MediaManager()->GetPlaylists()->GetPlaylist(0);
    const QList<TMdrSongItem *> added = TMdrSongsManager::SongsOf(fetched);
    ASSERT_EQ(added.size(), 1);
    ASSERT_NE(added.at(0), nullptr);
    EXPECT_EQ(added.at(0)->Title(), "Two");
    // The file became a library song.
    EXPECT_EQ(songs->MediaManager()->FindSongByFileName(music + "/two.mp3"), added.at(0));
}

TEST_F(LibraryModuleTest, TheWheelOverTheCatalogueScrollsTheLibraryViewUnderTheCursor)
{
    const QString tone = toneMp3();
    if (tone.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("import");
    // More albums than the view shows at once.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(fixtures::taggedMp3(tone, music + QString("/a%1/one.mp3").arg(i), "Ann", QString("Album %1").arg(i),
                                        "One"));
    TMdrSongsManager *songs = shownLibraryWithFolder(music);
    ASSERT_NE(songs, nullptr);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    TMdrMediaBrowserPlusShow *view = loader->View();
    // The layout is asked for directly, without waiting for the view's own timed one. The next
    // check is a precondition: content no taller than the view could not scroll, and the test
    // would prove nothing.
    loader->RelayoutView();
    QCoreApplication::processEvents();
    ASSERT_GT(view->ContentHeight(), view->height());
    ASSERT_EQ(view->VertOffset(), 0);

    // The wheel event goes to the catalogue's viewport both times, with the same position in it.
    // What differs is where the real mouse cursor stands, and that has to decide which part
    // scrolls. A delta of -120 is one notch downwards.
    const auto turn = [&] {
        QWidget *tree = window->treeCatalog->viewport();
        const QPointF at(tree->width() / 2.0, tree->height() / 2.0);
        QWheelEvent wheel(at, tree->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree, &wheel);
    };
    // The cursor over the catalogue: the view stays.
    QCursor::setPos(window->treeCatalog->viewport()->mapToGlobal(QPoint(5, 5)));
    turn();
    EXPECT_EQ(view->VertOffset(), 0);
    // Over the library's view (the focus still in the catalogue): it scrolls.
    QCursor::setPos(view->mapToGlobal(view->rect().center()));
    // Some platforms ignore a request to move the cursor. The rest is then skipped, as the event
    // would be judged by the old cursor position; the first half has been checked by then.
    if (QCursor::pos() != view->mapToGlobal(view->rect().center()))
        GTEST_SKIP() << "this platform does not move the cursor";
    turn();
    EXPECT_GT(view->VertOffset(), 0);
}

TEST_F(LibraryModuleTest, ALibraryEditThenTheEndMessageIsInTheFilesAndThePlacementIsTheMainWindows)
{
    const QString music = folderWithOneSong();
    if (music.isEmpty())
        GTEST_SKIP() << "ffmpeg or mutagen missing";
    TMdrSongsManager *songs = shownLibraryWithFolder(music);
    ASSERT_NE(songs, nullptr);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    ASSERT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 1);
    // The edit, then the end request as another program sends it.
    songs->RenameSong(songs->MediaManager()->GetSongs()->GetSong(0), "Renamed");
    // The library window gets a size of its own, so the two cannot be confused: had its placement
    // been written, the ini file would hold 640 and 480 where 1000 and 700 are expected.
    loader->LibraryWindow()->resize(640, 480);
    std::atomic<bool> done = false;
    platform::LocalSendResult sent;
    // The request is sent from a second thread because sending waits up to 30 seconds for an
    // answer, and this thread has to handle events to give it. The flag is atomic since both
    // threads use it; the plain result is read after the join.
    std::thread sender([&] {
        sent = platform::sendLocalMessage(CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}},
                                          30000);
        done = true;
    });
    // The answer goes first; the end runs after it, all in one call.
    const bool answered = testsupport::processEventsUntil([&] { return done.load() && IsExiting(); }, 60000);
    // The join stands before the assertion on purpose. A failed ASSERT returns from the test, and
    // destroying a thread that has not been joined would terminate the whole program.
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(sent.delivered);

    SavedLibrary reloaded(AppPath);
    TMdrAllSongLinks *saved = reloaded.library()->GetSongs();
    ASSERT_EQ(saved->GetSongCount(), 1);
    EXPECT_EQ(saved->GetSong(0)->Title(), "Renamed");
    // The one placement written is the main window's size.
    platform::IniFile ini(AppPath + AppIniName);
    EXPECT_EQ(ini.readString(u"MainFormState", u"Width", QString()), "1000");
    EXPECT_EQ(ini.readString(u"MainFormState", u"Height", QString()), "700");
}

TEST_F(LibraryModuleTest, ALogoutsCommitRequestSavesALibraryEditWhileTheProgramGoesOn)
{
    const QString music = folderWithOneSong();
    if (music.isEmpty())
        GTEST_SKIP() << "ffmpeg or mutagen missing";
    showWindowTakingTones();
    window->SelectModule(2);
    TfmLocalManLoader *loader = window->VisualMusicManager()->Loader();
    ASSERT_NE(loader, nullptr);
    TMdrSongsManager *songs = loader->SongsManager();
    // A clock that stands still: after the import's save the library waits
    // for its next timed save, so only the commit request can write the edit.
    songs->SetClock([] { return qint64(0); });
    songs->ImportFolder(music);
    ASSERT_TRUE(importsApplied(songs));
    ASSERT_EQ(songs->MediaManager()->GetSongs()->GetSongCount(), 1);
    songs->RenameSong(songs->MediaManager()->GetSongs()->GetSong(0), "Renamed");
    // A precondition: the edit must still be unsaved here. If a timed save had already written it,
    // the reloaded title would say nothing about the commit request.
    ASSERT_TRUE(songs->DataModified());

    window->SaveForSession();
    // After the save nothing is left to write, yet neither the window nor the program is on its
    // way out. The unchanged loader pointer shows that the library was not taken down and built
    // again.
    EXPECT_FALSE(songs->DataModified());
    EXPECT_FALSE(window->ShutdownDone());
    EXPECT_FALSE(IsExiting());
    EXPECT_EQ(window->VisualMusicManager()->Loader(), loader);
    // The second library is read while the first is still running, so the title it finds has to
    // come from the files the commit request wrote.
    SavedLibrary reloaded(AppPath);
    TMdrAllSongLinks *saved = reloaded.library()->GetSongs();
    ASSERT_EQ(saved->GetSongCount(), 1);
    EXPECT_EQ(saved->GetSong(0)->Title(), "Renamed");
}

} // namespace
