/*
 * Drives TfmMelvane, the window that shows a set and hands its albums and songs on. The fixture
 * first prepares settings, a download folder and a golden file. LoadFile then fills the
 * thumbnails, counts and tree, ExecuteFile does so in a modal window, and DownloadAll saves the
 * albums and reports albums, searches and the panel picture through callbacks. The download test
 * closes the circle by letting TMyMelvaneManager load the saved folders. Other tests cover the
 * window as a child of a host, refused files and the static name helpers.
 */
#include "MelvaneRecords.h"

#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/widgets/MelvaneWnd.h"
#include "controls/UltraStringTree.h"
#include "foundation/LocalSettings.h"
#include "support/ScopedAppHome.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace melvane_records;

namespace {

// Settings in a home of their own, the download folder a temporary one.
class MelvaneWindow : public ::testing::Test
{
protected:
    // InitGlobalSettings() must come before the first use of MediaSettings. The members are
    // constructed before SetUp, so the separate home is already in place by then. If the file
    // cannot be written, the ASSERT keeps the test body from running.
    void SetUp() override
    {
        InitGlobalSettings();
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(downloads.path() + u'/');
        setFile = files.filePath(QStringLiteral("Golden.melv"));
        ASSERT_TRUE(testing_support::writeFile(setFile, goldenSet()));
    }
    // This runs after the windows local to a test are gone but before the fixture's members are
    // destroyed, so the settings are freed while their home still exists.
    void TearDown() override { FreeGlobalSettings(); }

    // A second set whose album has no cover, behind the golden one.
    QString twoSetFile()
    {
        TMdrMelvaneModule set;
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a QString.
        EXPECT_TRUE(set.LoadFromFile(setFile));
        TMdrMelvaneItem *second = set.Items()->NewItem();
        second->VaneCenter()->VaneName = QStringLiteral("第二");
        TMdrMelvaneAlbumDataItem *album = second->VaneCenter()->Catalogs()->ResetWithNewAlbum();
        album->AlbumTitle = QStringLiteral("无封面");
        // Three songs here and two in the golden set make the count of 5 that the window must
        // show. They have only a name, and the album has no author, so the download test sees the
        // fallbacks for both.
        for (const char *name : {"一", "二", "三"})
            album->SongItems()->NewSong()->SongName = QString::fromUtf8(name);
        const QString path = files.filePath(QStringLiteral("Two.melv"));
        EXPECT_TRUE(set.SaveToFile(path));
        return path;
    }

    // Declared first, the home is constructed before the temporary folders and destroyed after
    // them.
    testing_support::ScopedAppHome home;
    QTemporaryDir downloads;
    QTemporaryDir files;
    QString setFile;
};

// Presses button of the modal window once it shows.
void pressWhenShown(const char *button, bool *shown)
{
    // A modal window blocks its caller, so the press must be scheduled before ExecuteFile is
    // called; the timer then fires inside the window's own event loop. It sets itself again every
    // 50 ms until a TfmMelvane is the active modal window. The flag behind shown must live until
    // then.
    QTimer::singleShot(50, [button, shown] {
        auto *form = qobject_cast<TfmMelvane *>(QApplication::activeModalWidget());
        if (!form) {
            pressWhenShown(button, shown);
            return;
        }
        *shown = true;
        // The button is found by its object name, so renaming it in the window breaks this lookup.
        form->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
}

// Counts exact matches only. Points outside the image are skipped, as a cell may reach past the
// grabbed area.
int countPixels(const QImage &image, const QRect &rect, QRgb colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour)
                ++count;
    return count;
}

} // namespace

TEST_F(MelvaneWindow, ShowsTheSetAsThumbnailsCountsAndTree)
{
    TfmMelvane form;
    ASSERT_TRUE(form.LoadFile(twoSetFile()));
    // The window is not shown yet, so isVisible() would be false for every child. isHidden() tells
    // whether the panel itself was hidden.
    EXPECT_TRUE(form.pnlFunc->isHidden());
    form.show();
    // Cell positions and the grabbed picture below need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.edVaneTitle->text(), QStringLiteral("周杰伦"));
    EXPECT_EQ(form.lbAlbumCount->text(), QStringLiteral("2"));
    EXPECT_EQ(form.lbSongCount->text(), QStringLiteral("5"));
    EXPECT_TRUE(form.imgPlayPanelBkgnd->isHidden());
    // The picture stays available although the widget for it is hidden.
    EXPECT_EQ(form.PlayPanelPicture().size(), QSize(3, 1));

    // Thumbnails: the golden cover stretched to 100 x 100, captioned; the
    // second set has neither caption nor picture.
    ASSERT_EQ(form.Thumbnails()->rowCount(), 2);
    EXPECT_EQ(form.Thumbnails()->item(0)->text(), QStringLiteral("叶惠美"));
    EXPECT_TRUE(form.Thumbnails()->item(1)->text().isEmpty());
    EXPECT_TRUE(form.Thumbnails()->item(1)->icon().isNull());
    const QImage icon = form.Thumbnails()->item(0)->icon().pixmap(100, 100).toImage();
    ASSERT_EQ(icon.size(), QSize(100, 100));
    // Stretched from 2 x 2 to 100 x 100, each cover pixel fills a quarter of 50 x 50. Point (80,
    // 20) lies in the top right one, kCoverPixels[1], and (80, 80) in the bottom right one, whose
    // alpha is 0.
    EXPECT_EQ(icon.pixel(80, 20), 0xFF00FF00u) << "the opaque green corner";
    EXPECT_EQ(qAlpha(icon.pixel(80, 80)), 0) << "the clear corner";
    // On screen: the green quarter of the first thumbnail, inside its cell.
    const QImage shot = form.tlAlbums->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect first = form.tlAlbums->visualRect(form.Thumbnails()->index(0, 0));
    const QRect second = form.tlAlbums->visualRect(form.Thumbnails()->index(1, 0));
    // The smooth stretch leaves the pure colour in the corner quarter of it.
    EXPECT_GT(countPixels(shot, first, 0xFF00FF00), 20 * 20) << "green in the first cell";
    EXPECT_EQ(countPixels(shot, second, 0xFF00FF00), 0) << "nothing in the second";

    // The tree: one row a set, its songs below, titled in the window's texts.
    TUltraStringTree *tree = form.treeAlbumList;
    EXPECT_EQ(tree->ColumnTitles(),
              QStringList({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Keyword")}));
    ASSERT_EQ(tree->RootNodeCount(), 2);
    TUltraTreeNode *golden = tree->RootNode()->Child(0);
    EXPECT_EQ(tree->Text(golden, 0), QStringLiteral("Album:叶惠美"));
    EXPECT_TRUE(tree->Text(golden, 1).isEmpty());
    ASSERT_EQ(golden->ChildCount(), 2);
    EXPECT_EQ(tree->Text(golden->Child(0), 0), QStringLiteral("晴天"));
    EXPECT_EQ(tree->Text(golden->Child(0), 1), QStringLiteral("周杰伦"));
    EXPECT_EQ(tree->Text(golden->Child(0), 2), QStringLiteral("晴天 周杰伦"));
    EXPECT_EQ(tree->RootNode()->Child(1)->ChildCount(), 3);

    // A click on a song row selects the thumbnail of its set.
    tree->expandAll();
    QApplication::processEvents();
    TUltraTreeNode *song = tree->RootNode()->Child(1)->Child(2);
    const QRect cell = tree->CellRect(song, 0);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(tree->FocusedNode(), song);
    EXPECT_EQ(form.tlAlbums->currentIndex().row(), 1);
    EXPECT_TRUE(form.tlAlbums->selectionModel()->isSelected(form.Thumbnails()->index(1, 0)));

    // A click on a thumbnail focuses, selects and expands its set's row.
    tree->collapseAll();
    QTest::mouseClick(form.tlAlbums->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(tree->FocusedNode(), golden);
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(golden)));
    EXPECT_TRUE(tree->selectionModel()->isSelected(tree->IndexOf(golden)));
}

TEST_F(MelvaneWindow, AHostShowsItAsAChildWithoutButtons)
{
    QWidget host;
    // The host owns the form through the parent link, so the test does not delete it.
    auto *form = new TfmMelvane(&host);
    // Qt::Widget removes any window type the form may have, which lets the layout place it inside
    // the host instead of on the desktop.
    form->setWindowFlags(Qt::Widget);
    auto *layout = new QVBoxLayout(&host);
    layout->addWidget(form);
    ASSERT_TRUE(form->LoadFile(setFile));
    host.resize(520, 420);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FALSE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    // With the host on screen isVisible() does tell the parts apart: the button panel stays away
    // while the tree shows.
    EXPECT_FALSE(form->pnlFunc->isVisible());
    EXPECT_TRUE(form->treeAlbumList->isVisible());
    EXPECT_EQ(form->treeAlbumList->RootNodeCount(), 1);
    // A failed load does not keep the previous set; the tree must be empty afterwards.
    EXPECT_FALSE(form->LoadFile(files.filePath(QStringLiteral("missing.melv"))));
    EXPECT_EQ(form->treeAlbumList->RootNodeCount(), 0);
}

TEST_F(MelvaneWindow, ExecuteFileAnswersByTheButtonPressed)
{
    TfmMelvane form;
    bool shown = false;
    // Scheduled before the call below, which returns only once a button has closed the window.
    pressWhenShown("btnOk", &shown);
    EXPECT_TRUE(form.ExecuteFile(setFile));
    EXPECT_TRUE(shown);
    // The window is closed again by now, so isHidden() is asked: modal use must have turned the
    // button panel on.
    EXPECT_FALSE(form.pnlFunc->isHidden());
    EXPECT_EQ(form.size(), QSize(500, 400));

    shown = false;
    // The same window runs a second time, so a result left over from the first run would show
    // here.
    pressWhenShown("btnCancel", &shown);
    EXPECT_FALSE(form.ExecuteFile(setFile));
    EXPECT_TRUE(shown);

    // Neither a missing nor a hostile file shows the window.
    EXPECT_FALSE(form.ExecuteFile(files.filePath(QStringLiteral("missing.melv"))));
    // A missing file is refused without an error text, while a file with wrong content sets one.
    EXPECT_TRUE(form.LoadError().isEmpty());
    const QString hostile = files.filePath(QStringLiteral("hostile.melv"));
    QByteArray bytes = goldenSet();
    // Both names are replaced in their encoded form, since they differ in length and str() must
    // write the new one whole. The records stay as they were, but the song list now announces
    // children of an album class.
    bytes.replace(RecordBytes().str(QStringLiteral("TMdrMelvaneSongDataItem")).bytes(),
                  RecordBytes().str(QStringLiteral("TMdrMelvaneAlbumDataItem")).bytes());
    ASSERT_TRUE(testing_support::writeFile(hostile, bytes));
    EXPECT_FALSE(form.ExecuteFile(hostile));
    EXPECT_EQ(form.LoadError(), QStringLiteral("error: Invalid Melvane file format!"));
    EXPECT_FALSE(form.isVisible());
    // The golden set was loaded before, so empty thumbnails and a count of 0 show that the refused
    // file left nothing of it behind.
    EXPECT_EQ(form.Thumbnails()->rowCount(), 0);
    EXPECT_EQ(form.lbAlbumCount->text(), QStringLiteral("0"));
    EXPECT_FALSE(form.LoadFile(hostile));
}

namespace {

// The arguments of one OnExternalSearch call, kept so that order and values can be checked after
// the download.
struct Search
{
    QString key, subFolder;
    bool downloadNow, silent;
    TMdrKeywordActionType action;
    TMdrPlayItemRenameMode rename;
};

} // namespace

TEST_F(MelvaneWindow, DownloadAllSavesTheAlbumsAndHandsTheSongsOn)
{
    TfmMelvane form;
    ASSERT_TRUE(form.LoadFile(twoSetFile()));
    QStringList albums;
    // The author is noted next to the title because DownloadAll fills in a missing one before it
    // hands the album on.
    form.OnAddAlbum = [&](TMdrMelvaneAlbumDataItem *album) { albums << album->AlbumTitle + u'|' + album->AuthorTitle; };
    QList<Search> searches;
    form.OnExternalSearch = [&](void *sender, const QString &key, const QString &sub, bool now,
                                TMdrKeywordActionType action, bool silent, TMdrPlayItemRenameMode rename) {
        EXPECT_EQ(sender, &form);
        searches.append({key, sub, now, silent, action, rename});
        return 0;
    };
    int panels = 0;
    form.OnUpdatePlayPanelBkgnd = [&](TfmMelvane *sender, const QString &name, const QImage &picture, int left,
                                      int right) {
        EXPECT_EQ(sender, &form);
        EXPECT_EQ(name, QStringLiteral("周杰伦精选"));
        EXPECT_EQ(picture.size(), QSize(3, 1));
        EXPECT_EQ(left, 130);
        EXPECT_EQ(right, 210);
        ++panels;
        return true;
    };
    ASSERT_TRUE(form.DownloadAll());

    // Last set first; the second set's album had no author: the module's name.
    EXPECT_EQ(albums, QStringList({QStringLiteral("无封面|周杰伦精选"), QStringLiteral("叶惠美|周杰伦")}));
    const QStringList keys = [&] {
        QStringList k;
        for (const Search &s : searches)
            k << s.key + u'@' + s.subFolder;
        return k;
    }();
    // The songs of an album also come last first. The golden set's second song has no keyword, so
    // its key is joined from name and artist, while the first uses its keyword. The sub-folder is
    // the module name, a space and the album title.
    EXPECT_EQ(keys,
              QStringList({QStringLiteral("三@周杰伦精选 无封面"), QStringLiteral("二@周杰伦精选 无封面"),
                           QStringLiteral("一@周杰伦精选 无封面"), QStringLiteral("东风破+周杰伦@周杰伦精选 叶惠美"),
                           QStringLiteral("晴天 周杰伦@周杰伦精选 叶惠美")}));
    for (const Search &s : searches) {
        EXPECT_FALSE(s.downloadNow);
        EXPECT_FALSE(s.silent);
        EXPECT_EQ(s.action, katSearch);
        EXPECT_EQ(s.rename, pirmKeySongArtist);
    }
    // The panel picture belongs to the module, so it is handed on once, not once for each of the
    // two albums.
    EXPECT_EQ(panels, 1);

    // The loader finds the saved albums again.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("周杰伦精选 叶惠美"), QStringLiteral("周杰伦精选 无封面")}));
    TMyMelvaneManager manager;
    int done = 0;
    // Completion is reported through this callback, so the loop below must keep processing events
    // until it has run. The deadline of 60 seconds stops a load that never ends from hanging the
    // test.
    manager.OnLoadDone = [&](TMyMelvaneManager *) { ++done; };
    manager.StartLoad(downloads.path());
    QDeadlineTimer deadline(60000);
    while (done == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(manager.AlbumItems()->Count(), 2);
    const TMdrMelvaneAlbumDataItem *found =
        manager.AlbumItems()->GetItem(0)->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum();
    EXPECT_EQ(found->AlbumTitle, QStringLiteral("叶惠美"));
    EXPECT_EQ(found->SongItems()->Count(), 2);
    // The opaque green pixel at the top right has gone through saving and loading unchanged.
    EXPECT_EQ(found->CoverPhoto.pixel(1, 0), kCoverPixels[1]);

    // With the setting off, no play-panel picture is handed on.
    MediaSettings->DownloadSetting->AutoUsePlayPlayPanelBkgndOfMelvane = false;
    // The second run meets folders that already exist and must still succeed. The panel count
    // stays at 1.
    ASSERT_TRUE(form.DownloadAll());
    EXPECT_EQ(panels, 1);
}

TEST_F(MelvaneWindow, KeywordsAndFolderNames)
{
    TMdrMelvaneSongDataItem song;
    // A null song is allowed and gives an empty keyword.
    EXPECT_TRUE(TfmMelvane::GetSearchKeyword(nullptr).isEmpty());
    song.SongName = QStringLiteral("晴天");
    EXPECT_EQ(TfmMelvane::GetSearchKeyword(&song), QStringLiteral("晴天"));
    song.ArtistName = QStringLiteral("周杰伦");
    // Name and artist are joined with a plus only when there is an artist. A keyword of the song's
    // own, set next, takes the place of both.
    EXPECT_EQ(TfmMelvane::GetSearchKeyword(&song), QStringLiteral("晴天+周杰伦"));
    song.Keyword = QStringLiteral("given");
    EXPECT_EQ(TfmMelvane::GetSearchKeyword(&song), QStringLiteral("given"));

    // Module name and title are joined with a space when both exist, and the result is cleaned
    // like a file name, so "A:B" becomes "A B". A result of only dots and spaces comes back empty,
    // which DownloadAll takes as having no folder to save to.
    EXPECT_EQ(TfmMelvane::AlbumFolderName(QStringLiteral("Module"), QStringLiteral("Title")),
              QStringLiteral("Module Title"));
    EXPECT_EQ(TfmMelvane::AlbumFolderName({}, QStringLiteral("A:B")), QStringLiteral("A B"));
    EXPECT_EQ(TfmMelvane::AlbumFolderName(QStringLiteral("M"), {}), QStringLiteral("M"));
    EXPECT_TRUE(TfmMelvane::AlbumFolderName({}, {}).isEmpty());
    EXPECT_TRUE(TfmMelvane::AlbumFolderName(QStringLiteral(".."), {}).isEmpty());
    EXPECT_TRUE(TfmMelvane::AlbumFolderName({}, QStringLiteral(".. / ..")).isEmpty());
}

TEST_F(MelvaneWindow, AnAlbumWithoutFolderNameIsStillHandedOn)
{
    // Neither module name nor title: nothing saved, the events still fire.
    TMdrMelvaneModule set;
    TMdrMelvaneAlbumDataItem *album = set.NewAlbum();
    // The title is cleared explicitly and no module name is set, so both parts of the folder name
    // are missing.
    album->AlbumTitle.clear();
    album->SongItems()->NewSong()->Keyword = QStringLiteral("k");
    const QString path = files.filePath(QStringLiteral("Nameless.melv"));
    ASSERT_TRUE(set.SaveToFile(path));

    TfmMelvane form;
    ASSERT_TRUE(form.LoadFile(path));
    int added = 0;
    QStringList subFolders;
    form.OnAddAlbum = [&](TMdrMelvaneAlbumDataItem *) { ++added; };
    form.OnExternalSearch = [&](void *, const QString &, const QString &sub, bool, TMdrKeywordActionType, bool,
                                TMdrPlayItemRenameMode) {
        subFolders << sub;
        return 0;
    };
    EXPECT_TRUE(form.DownloadAll());
    EXPECT_EQ(added, 1);
    // One search was made, and its sub-folder is an empty text.
    EXPECT_EQ(subFolders, QStringList(QString()));
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // A window that never read a file: its empty set item, nothing saved.
    TfmMelvane fresh;
    // The copied callback still refers to the same counter, so added would grow if the new window
    // handed on an album.
    fresh.OnAddAlbum = form.OnAddAlbum;
    EXPECT_TRUE(fresh.DownloadAll());
    EXPECT_EQ(added, 1);
    // Before this call there was a set item to go through, even without an album, and DownloadAll
    // answered true. With the set cleared it answers false.
    fresh.ClearSet();
    EXPECT_FALSE(fresh.DownloadAll());
}
