// Melvane started in this process over a home whose music folder holds
// songs of two artists and three albums: the program menu's rescan, through
// the scan wizard, finds them, the window counts them, the artists view shows them, and the end
// saves them for the next start.

#include "MelvaneHome.h"

#include "foundation/LocalSettings.h"
#include "library/AlbumItems.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SavedLibrary.h"
#include "library/SongManager.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/ScanWizardWnd.h"
#include "media/MediaFixtures.h"
#include "melvane/VaneMain.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using melvane::TfmMelvane;
using melvane_test::MelvaneHome;

namespace {

} // namespace

// The order matters here: the songs, the user-dirs file and the ini keys are written before the
// start, the mount table is replaced before the rescan is triggered, and the saved library is read
// only after the program has ended.
TEST(MelvaneScan, TheMenusRescanShowsTheHomesMusicByArtistAndAlbumAndTheEndSavesIt)
{
    MelvaneHome home;
    const QString tone = home.folder("tones") + "/tone.mp3";
    if (!fixtures::encodeTone(tone, 1, 44100, 1, {"-c:a", "libmp3lame", "-b:a", "64k"}))
        GTEST_SKIP() << "ffmpeg missing";
    const QString music = home.folder("user/Music");
    QByteArray cover;
    {
        // The inner block ends the buffer before the cover's bytes are used; the buffer writes
        // straight into that byte array.
        QBuffer buffer(&cover);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(&buffer, "PNG");
    }
    // Only this song carries a picture. The folders are named after the tags, so Ann gets two
    // albums and Bob one, which is what the expected map at the end spells out.
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Ann/First/one.mp3", "Ann", "First", "One", cover));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Ann/First/two.mp3", "Ann", "First", "Two"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Ann/Later/three.mp3", "Ann", "Later", "Three"));
    ASSERT_TRUE(fixtures::taggedMp3(tone, music + "/Bob/Second/four.mp3", "Bob", "Second", "Four"));
    ASSERT_TRUE(fixtures::writeFile(home.folder("user/.config") + "/user-dirs.dirs",
                                    QString("XDG_MUSIC_DIR=\"%1\"\n").arg(music).toUtf8()));
    // The music folders only; the tones are smaller than a song by default.
    platform::IniFile ini(home.iniFile());
    ASSERT_TRUE(ini.setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    ASSERT_TRUE(ini.setValue(u"Scan Local Computer", u"FileSizeFilterUsed", u"0"));

    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    TfmLocalManLoader *loader = window->Loader();
    ASSERT_NE(loader, nullptr);
    TMdrLocalManager *local = loader->MediaCenter()->LocalMan();
    // The home lies on one fixed disk, whatever this machine mounts.
    TUltraScanFrame *frame = local->ScanFrame();
    // One line in the form of Linux's mountinfo: device 8:1 mounted read-write as ext4 at the
    // home's user folder, which also contains the music folder.
    frame->Volumes.MountInfo = QString("1 0 8:1 / %1 rw - ext4 /dev/x1 rw\n").arg(home.folder("user"));
    frame->Volumes.SysPath = home.folder("nosys");

    // The menu entry opens the library window's scan wizard; its Continue
    // starts the scan and closes it.
    bool wizardShown = false;
    // The wizard is modal and trigger() returns only after it has closed, so the answer has to
    // come from a timer started beforehand that fires inside the dialog's own event loop.
    QTimer answering;
    answering.setInterval(20);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto *wizard = qobject_cast<TfmScanWizard *>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible())
            return;
        // Stopped before the click, so that no further tick can press Continue again while the
        // click is still being handled.
        answering.stop();
        wizardShown = true;
        wizard->btnContinue->click();
    });
    answering.start();
    window->actRescanMyComptuer->trigger();
    // If no wizard came up the timer is still running, and it could otherwise press a late one
    // during the waits below.
    answering.stop();
    EXPECT_TRUE(wizardShown);
    TMdrSongsManager *songs = loader->SongsManager();
    TMdrMediaManager *library = songs->MediaManager();
    // The count alone is not enough: all three must hold at once, the scan over, no file pending
    // and four songs in the library.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            return !local->Scanning.load() && songs->PendingFiles() == 0 && library->GetSongs()->GetSongCount() == 4;
        },
        90000))
        << library->GetSongs()->GetSongCount();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return window->lbMediaSongCount->text() == melvane_test::inActiveLanguage("4 songs", "共 4 首"); }, 30000))
        << window->lbMediaSongCount->text().toStdString();

    // The artists view: both artists, each with its albums, found where
    // their titles are painted.
    TfmLocalManager *libraryWindow = loader->LocalManager();
    libraryWindow->SetShowType(lstArtists);
    TMdrArtistsBrowser *artists = libraryWindow->ArtistsBrowser();
    ASSERT_FALSE(artists->isHidden());
    artists->RecalcLayout();
    std::map<QString, std::set<QString>> shown;
    std::set<const void *> artistTitles, albumTitles;
    // Page by page through the whole view.
    for (int top = 0; top < std::max(artists->ContentHeight(), 1); top += std::max(artists->height() / 2, 20)) {
        artists->ScrollTo(top);
        artists->CalcShownRange();
        artists->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
            TMdrArtistItem *artist = nullptr;
            TMdrAlbumItem *album = nullptr;
            TMdrSongItem *song = nullptr;
            if (item.Artist && !item.Album && item.ArtistLayout) {
                const TUltraRect &title = item.ArtistLayout->Title;
                const QPoint centre((title.Left + title.Right) / 2, (title.Top + title.Bottom) / 2);
                // A title whose centre is off the view cannot be hit, so the item is left out on
                // this page, before it is recorded; an overlapping page can still bring it in.
                if (!artists->rect().contains(centre))
                    return true;
                artists->HitTest(centre, &artist, &album, &song);
                if (artist == item.Artist && artists->HitPart() == TMdrArtistsBrowser::hpArtistTitle)
                    artistTitles.insert(artist);
                // The bare index creates the artist's entry with an empty set, so an artist
                // without albums would still show up in the comparison.
                shown[item.Artist->ArtistName()];
            } else if (item.Album && !item.Song && item.AlbumLayout) {
                const TUltraRect &title = item.AlbumLayout->Title;
                const QPoint centre((title.Left + title.Right) / 2, (title.Top + title.Bottom) / 2);
                if (!artists->rect().contains(centre))
                    return true;
                artists->HitTest(centre, &artist, &album, &song);
                if (album == item.Album && artists->HitPart() == TMdrArtistsBrowser::hpAlbumTitle)
                    albumTitles.insert(album);
                shown[item.Artist->ArtistName()].insert(item.Album->AlbumName());
            }
            return true;
        });
    }
    const std::map<QString, std::set<QString>> expected{{"Ann", {"First", "Later"}}, {"Bob", {"Second"}}};
    EXPECT_EQ(shown, expected);
    // The sets hold item pointers, so a title hit on several pages counts once, while two separate
    // items with the same name would count twice and fail here.
    EXPECT_EQ(artistTitles.size(), 2u);
    EXPECT_EQ(albumTitles.size(), 3u);

    window->ShutDownOnce();
    EXPECT_TRUE(window->ShutDownDone());
    home.finish();

    // A fresh library over the same folder finds what was saved.
    SavedLibrary fresh(AppPath);
    TMdrMediaManager *saved = fresh.library();
    EXPECT_EQ(saved->GetSongs()->GetSongCount(), 4);
    EXPECT_EQ(saved->GetArtists()->GetArtistCount(), 2);
    // The library read back lies inside the test's own home, not in a folder of the user running
    // the test.
    EXPECT_TRUE(AppPath.startsWith(home.folder("home")));
}
