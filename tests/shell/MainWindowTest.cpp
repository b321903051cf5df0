// kavo's main window, offscreen: its controls, the catalogue and module
// switching, its placement, its pictures, its languages and its closing.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMaskedImageList.h"
#include "controls/UltraPanel.h"
#include "controls/UltraTransButton.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraFormState.h"
#include "platform/LocalMessaging.h"
#include "shell/CatalogModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/FormPlacement.h"
#include "shell/TargetFolderHistory.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"
#include "web/WebContentGetter.h"
#include "web/WebContentPages.h"

#include "ImageAssertions.h"
#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ShellTestHome.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

using shell_test::ShellHome;

namespace {

// The default argument list holds just the program name, which is a start without options.
std::unique_ptr<TfmZa3DerIrav> makeWindow(const QStringList &arguments = {QStringLiteral("kavo")})
{
    return std::make_unique<TfmZa3DerIrav>(arguments);
}

// The roots the catalogue shows.
std::vector<int> visibleRoots(const TfmZa3DerIrav &window)
{
    std::vector<int> roots;
    // Hiding is a property of the tree view, not of the model, so the view is asked about each
    // root row. With root 2 hidden and the others shown the result is {0, 1, 3}.
    for (int root = 0; root < TMdrCatalogModel::RootNodeCount; ++root)
        if (!window.treeCatalog->isRowHidden(root, QModelIndex()))
            roots.push_back(root);
    return roots;
}

TMdrCatalogModel::TNodeData focusedNode(const TfmZa3DerIrav &window)
{
    // A node is a pair of root and child, where child -1 stands for the root itself: {1, -1} is
    // the second root, {3, 2} the third child of the fourth.
    return window.CatalogModel()->NodeData(window.treeCatalog->currentIndex());
}

// The tests that write a saved placement and those that read one back share this section name with
// the window, so a change of it there has to be made here too.
QString section()
{
    return QStringLiteral("MainFormState");
}

} // namespace

// Checks the window in two stages: as the constructor leaves it, with the start-up timer still
// pending, and then after RunStartup has chosen a module.
TEST(MainWindow, HasItsControlsAndStartsWithItsDownloadCentre)
{
    ShellHome home;
    auto window = makeWindow();
    EXPECT_STREQ(window->metaObject()->className(), "TfmZa3DerIrav") << "other processes look for this class";
    EXPECT_EQ(window->objectName(), QStringLiteral("TfmZa3DerIrav"));

    const char *const names[] = {
        "pnlBackground", "btnPrev", "btnPlay", "btnPause", "btnNext", "lbSongTitle", "lbSongTime", "lbSongBPS",
        "gvPlayingFormat", "tbSongPos", "tbVolume", "btnVolumeLock", "btnSendSong", "btnPlayRing", "btnPlayOrder",
        "pnlPlayToolbar", "cbSearch", "pnlModules", "splCatalog", "treeCatalog", "fpModules", "fpQuickList",
        "pnlTrackInfo", "btnGotoAdvise", "sbMain", "lbPrompt", "lbNotifyDownloadSpeed", "btnSetSearchMimeType",
        "lbPlaylistCount", "fmBillboardViewer", "fmPlayCenter", "fmVisualMusicManager"};
    // The search by object name goes through the whole widget tree, so a control may move to
    // another parent without failing here, but not be renamed.
    for (const char *name : names)
        EXPECT_NE(window->findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(window->pnlBackground->height(), 80);
    EXPECT_EQ(window->pnlPlayToolbar->height(), 25);
    EXPECT_EQ(window->pnlTrackInfo->height(), 28);
    EXPECT_FALSE(window->fpQuickList->isVisible());
    EXPECT_EQ(window->tbSongPos->maximum(), 100);
    EXPECT_EQ(window->tbVolume->value(), MediaSettings->GeneralSetting->PlayVolume);
    EXPECT_GE(window->treeCatalog->width(), TfmZa3DerIrav::CatalogMinimumWidth);
    EXPECT_EQ(window->minimumSize(), QSize(700, 400));

    // The window shows itself (no "s"), with an empty play panel and the
    // charts' page, named after its translated caption.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->lbSongTitle->text().isEmpty());
    EXPECT_TRUE(window->lbPrompt->text().isEmpty());
    // The module number and the page shown are separate: no module is selected yet, still the page
    // of module 0 is already up. Code that needs the visible page must not derive it from
    // CurrentModule.
    EXPECT_EQ(window->CurrentModule(), -1);
    EXPECT_EQ(window->CurrentModuleForm(), window->ModuleForm(0));
    EXPECT_EQ(window->DisplayName(), QStringLiteral("Rendo Player"));
    EXPECT_EQ(ProgramDisplayName(), QStringLiteral("Rendo Player"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Rendo Player v1.0 Build ")));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - VI3 Zudaroz")));
    EXPECT_EQ(window->tmStartup->interval(), 1000);
    EXPECT_TRUE(window->tmStartup->isActive());

    // The download centre is made hidden with its lists, the page lookup is
    // installed and no page is made before one is lent.
    ASSERT_NE(window->DownloadCenter(), nullptr);
    EXPECT_FALSE(window->DownloadCenter()->isVisible());
    EXPECT_NE(window->DownloadCenter()->LocalDownloads().FinishedCatalog(), nullptr);
    EXPECT_EQ(window->DownloadCenter()->MainWindowHandle, window->MessageWindow().handle());
    EXPECT_TRUE(WebContentGetterFactory());
    EXPECT_EQ(window->WebPages()->MadeCount(), 0);
    EXPECT_TRUE(GlobalResource()->BalloonVisible);
    EXPECT_TRUE(MediaSettings->GeneralSetting->CatalogShowed);

    // The play panel is drawn: its buttons show their pictures.
    QApplication::processEvents();
    // The events processed just before let pending layout and paint work finish, so the button's
    // rectangle fits the grabbed picture. The panel's corner pixel is handed over as the colour to
    // compare the button's area with.
    const QImage panel = window->pnlBackground->grab().toImage();
    const QRect play = window->btnPlay->geometry();
    EXPECT_TRUE(testing_support::RegionHasInk(panel, play, panel.pixel(0, 0), 40));
    EXPECT_FALSE(window->btnPlay->Glyph().isNull());
    // The glyph is one strip five button widths wide, so a button 30 pixels wide needs a picture
    // of 150. Resizing the button without its picture breaks this.
    EXPECT_EQ(window->btnPlay->Glyph().width(), 5 * window->btnPlay->width());

    // No chart list is configured: the start-up timer selects the
    // now-playing list and focuses its root.
    window->RunStartup();
    EXPECT_EQ(window->CurrentModule(), 1);
    EXPECT_EQ(focusedNode(*window), (TMdrCatalogModel::TNodeData{1, -1}));
}

TEST(MainWindow, CatalogueRootsFollowTheSettings)
{
    // The two settings act independently: root 2 is shown when SimplePlaylistUsed is false, root 3
    // when CatalogMyPlaylistVisible is true. Roots 0 and 1 stay in every combination.
    const struct {
        bool simplePlaylistUsed;
        bool myPlaylistVisible;
        std::vector<int> roots;
    } cases[] = {
        {true, false, {0, 1}},
        {false, false, {0, 1, 2}},
        {true, true, {0, 1, 3}},
        {false, true, {0, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        // Each case has its own home and window, and the settings are changed before the window is
        // made, so the constructor already finds them.
        ShellHome home;
        MediaSettings->GeneralSetting->SimplePlaylistUsed = c.simplePlaylistUsed;
        MediaSettings->PlaySetting->CatalogMyPlaylistVisible = c.myPlaylistVisible;
        auto window = makeWindow();
        EXPECT_EQ(visibleRoots(*window), c.roots) << c.simplePlaylistUsed << c.myPlaylistVisible;
        const TMdrCatalogModel *model = window->CatalogModel();
        EXPECT_EQ(model->rowCount(), 4) << "the hidden roots are there, only not shown";
        const QStringList titles = {QStringLiteral("Billboards"), QStringLiteral("Download"),
                                    QStringLiteral("Media Library"), QStringLiteral("My Playlist")};
        // Titles and node data are checked for hidden roots as well, because row numbers must
        // equal root numbers whatever the view hides.
        for (int root = 0; root < 4; ++root) {
            EXPECT_EQ(model->data(model->RootIndex(root)).toString(), titles[root]);
            EXPECT_EQ(model->NodeData(model->RootIndex(root)), (TMdrCatalogModel::TNodeData{root, -1}));
            // The library's seven views are there from the start; playlists come with the library.
            EXPECT_EQ(model->ChildCount(root), root == TMdrCatalogModel::crLocalMan ? 7 : 0) << root;
        }
    }
}

TEST(MainWindow, SelectModuleShowsTheModuleOfItsIndex)
{
    ShellHome home;
    auto window = makeWindow();
    // The cases run in order on one window, so each begins where the last one ended. After module
    // 2 the page is 2 while the focus is still on root 1, and module 3 then keeps both. Numbers
    // outside the range, -1 and 7, fall back to page 1 and root 1.
    const struct {
        int module;
        std::optional<int> shown;       // nullopt: the page shown before stays
        std::optional<int> focusedRoot; // nullopt: the focus stays
    } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 2, std::nullopt}, {3, std::nullopt, std::nullopt},
        {-1, 1, 1}, {7, 1, 1}, {0, 0, 0}, {3, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        // Page and focus are noted before the call, since the cases with nullopt expect exactly
        // these to remain.
        QWidget *before = window->CurrentModuleForm();
        const TMdrCatalogModel::TNodeData focusBefore = focusedNode(*window);
        window->SelectModule(c.module);
        // CurrentModule reports the number asked for even when the page shown is another one:
        // after SelectModule(7) it is 7, with page 1 visible.
        EXPECT_EQ(window->CurrentModule(), c.module);
        EXPECT_EQ(window->CurrentModuleForm(), c.shown ? window->ModuleForm(*c.shown) : before) << c.module;
        const TMdrCatalogModel::TNodeData expected =
            c.focusedRoot ? TMdrCatalogModel::TNodeData{*c.focusedRoot, -1} : focusBefore;
        EXPECT_EQ(focusedNode(*window), expected) << c.module;
    }

    // A module window built later takes the place of its page.
    window->SelectModule(1);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("builtLater"));
    QWidget *page = window->ModuleForm(1);
    // A QPointer turns null when its object is destroyed, so the old page's end can be checked
    // without touching freed memory.
    QPointer<QWidget> oldPage(page);
    window->SetModuleForm(1, form);
    EXPECT_EQ(window->ModuleForm(1), form);
    EXPECT_EQ(window->CurrentModuleForm(), form) << "module 1 was the one shown";
    window->SelectModule(0);
    window->SelectModule(1);
    EXPECT_EQ(window->CurrentModuleForm(), form);
    // A widget given to deleteLater is destroyed only when its DeferredDelete event is delivered.
    // No event loop runs here and a plain processEvents would leave such an event waiting, so it
    // is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldPage.isNull());
}

TEST(MainWindow, CatalogueSelectionActsOnTheFocusedNode)
{
    ShellHome home;
    // With these two values all four roots are shown, so each can take the focus in the cases
    // below.
    MediaSettings->GeneralSetting->SimplePlaylistUsed = false;
    MediaSettings->PlaySetting->CatalogMyPlaylistVisible = true;
    auto window = makeWindow();
    TMdrCatalogModel *model = window->CatalogModel();
    // The library's groups and playlists, as their windows will hand them in.
    model->SetChildren(TMdrCatalogModel::crLocalMan, {QStringLiteral("Folders"), QStringLiteral("Artists")});
    // The first child of this root is the node that creates a playlist. Playlists therefore begin
    // at row 1, and the number reported is the row less one.
    model->SetChildren(TMdrCatalogModel::crMyPlaylist,
                       {QStringLiteral("Click here Add New"), QStringLiteral("Road"), QStringLiteral("Night")});
    model->SetChildren(TMdrCatalogModel::crPlay, {QStringLiteral("Now")});

    int chartHomes = 0;
    std::vector<int> groups, playlists;
    std::vector<QString> newPlaylists;
    window->OnChartHome = [&] { ++chartHomes; };
    window->OnLibraryGroupChosen = [&](int group) { groups.push_back(group); };
    window->OnPlaylistChosen = [&](int playlist) { playlists.push_back(playlist); };
    window->OnNewPlaylist = [&](const QString &name) { newPlaylists.push_back(name); };

    // Each case names the module selected beforehand, the node focused and what must follow.
    // Focusing the root of the module already selected is a case of its own: for the charts it
    // asks for their home page, for the downloads it does nothing. In the last case child 2 of
    // root 3 gives playlist 1, and the page shown is that of module 2 although the module number
    // becomes 3.
    const struct {
        const char *what;
        int before;       // CurrentModule before the click
        QModelIndex node; // the focused node
        int after;        // CurrentModule afterwards
        std::optional<int> shown;
        int chartHomes;
        std::vector<int> groups;
        std::vector<int> playlists;
    } cases[] = {
        {"charts from downloads", 1, model->RootIndex(0), 0, 0, 0, {}, {}},
        {"charts again: their home page", 0, model->RootIndex(0), 0, 0, 1, {}, {}},
        {"downloads from charts", 0, model->RootIndex(1), 1, 1, 0, {}, {}},
        {"downloads again: nothing", 1, model->RootIndex(1), 1, 1, 0, {}, {}},
        {"library root", 0, model->RootIndex(2), 2, 2, 0, {}, {}},
        {"my playlist root: nothing shown", 0, model->RootIndex(3), 3, 0, 0, {}, {}},
        {"my playlist root again", 3, model->RootIndex(3), 3, std::nullopt, 0, {}, {}},
        {"a download node", 0, model->ChildIndex(1, 0), 1, 1, 0, {}, {}},
        {"a library group", 0, model->ChildIndex(2, 1), 2, 2, 0, {1}, {}},
        {"a playlist", 1, model->ChildIndex(3, 2), 3, 2, 0, {}, {1}},
    };
    for (const auto &c : cases) {
        window->SelectModule(c.before);
        QWidget *shownBefore = window->CurrentModuleForm();
        // The records are cleared after SelectModule but before the focus moves. Calls made while
        // the case is being prepared do not count, whereas a callback fired by the focus change as
        // well as by ApplyCatalogSelection would show up as one too many.
        chartHomes = 0;
        groups.clear();
        playlists.clear();
        window->treeCatalog->setCurrentIndex(c.node);
        window->ApplyCatalogSelection();
        EXPECT_EQ(window->CurrentModule(), c.after) << c.what;
        EXPECT_EQ(window->CurrentModuleForm(), c.shown ? window->ModuleForm(*c.shown) : shownBefore) << c.what;
        EXPECT_EQ(chartHomes, c.chartHomes) << c.what;
        EXPECT_EQ(groups, c.groups) << c.what;
        EXPECT_EQ(playlists, c.playlists) << c.what;
    }

    // Without a focused node nothing happens.
    window->SelectModule(1);
    // An invalid index takes the current item away from the view, which is how a tree without
    // focus is produced.
    window->treeCatalog->setCurrentIndex(QModelIndex());
    window->ApplyCatalogSelection();
    EXPECT_EQ(window->CurrentModule(), 1);

    // The "create" node opens its editor; what is typed names a new
    // playlist, and the node keeps its own title.
    window->treeCatalog->collapse(model->RootIndex(3));
    // Row 0 is the create node. Its root was collapsed just before, so the check that it is
    // expanded afterwards proves that the selection itself unfolds it.
    const QModelIndex create = model->ChildIndex(3, 0);
    window->treeCatalog->setCurrentIndex(create);
    window->ApplyCatalogSelection();
    EXPECT_TRUE(window->treeCatalog->isExpanded(model->RootIndex(3)));
    // Qt's item views make their editors children of the viewport, so the line edit is looked up
    // there and not among the tree's direct children.
    auto *editor = window->treeCatalog->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "the node is being edited";
    EXPECT_TRUE(editor->isVisible());
    editor->setText(QStringLiteral("Summer"));
    // commitData is a protected slot of the view, so it is invoked by name through the
    // meta-object. It passes the editor's text on to the model as the Enter key would, without
    // relying on keyboard focus.
    QMetaObject::invokeMethod(window->treeCatalog, "commitData", Q_ARG(QWidget *, editor));
    EXPECT_EQ(newPlaylists, std::vector<QString>{QStringLiteral("Summer")});
    // The typed name goes out through OnNewPlaylist only. If the model stored it, the create node
    // would lose its title and could not be told from a playlist.
    EXPECT_EQ(model->data(create).toString(), QStringLiteral("Click here Add New"));
    EXPECT_EQ(model->flags(model->ChildIndex(3, 1)) & Qt::ItemIsEditable, Qt::NoItemFlags)
        << "only the create node is edited";
    // A root refuses an edit even when setData is called directly, past the flags that keep the
    // view from opening an editor.
    EXPECT_FALSE(model->setData(model->RootIndex(0), QStringLiteral("x")));
    // The window, whose end may still commit the open editor, goes before
    // the lists its events fill.
    window.reset();
}

TEST(MainWindow, PlacementDefaultsAndRestore)
{
    {
        // The inner block ends this window and its home before the first case below makes a new
        // home.
        ShellHome home;
        auto window = makeWindow();
        EXPECT_EQ(window->geometry(), QRect(50, 100, 900, 600)) << "no saved state";
        EXPECT_FALSE(window->isMaximized());
    }
    // WindowState is 0 for normal, 1 for minimised and 2 for maximised. In the last case 300 by
    // 200 is below the minimum size of 700 by 400, so the window grows to that while its place, 10
    // and 60, is kept.
    const struct {
        int state, left, top, width, height;
        QRect expected;
        bool maximized;
    } cases[] = {
        {0, 20, 30, 800, 500, QRect(20, 30, 800, 500), false},
        {2, 40, 60, 820, 520, QRect(40, 60, 820, 520), true},
        // A saved minimised state shows the window normal; too small a size
        // grows to the least the window takes. (A place that leaves the title
        // bar above the screen comes down: WindowsAsSeen.)
        {1, 10, 60, 300, 200, QRect(10, 60, 700, 400), false},
    };
    for (const auto &c : cases) {
        ShellHome home;
        // The saved values are written before the window is made, because the placement is
        // restored while it is being constructed. The Saved flag goes with them; the case without
        // any saved state above gets the default rectangle.
        TUltraRegIniFile ini;
        ini.SetPath(AppPath + AppIniName);
        ini.WriteIntegerTo(section(), QStringLiteral("WindowState"), c.state);
        ini.WriteIntegerTo(section(), QStringLiteral("Left"), c.left);
        ini.WriteIntegerTo(section(), QStringLiteral("Top"), c.top);
        ini.WriteIntegerTo(section(), QStringLiteral("Width"), c.width);
        ini.WriteIntegerTo(section(), QStringLiteral("Height"), c.height);
        ini.WriteBoolTo(section(), QStringLiteral("Saved"), true);
        auto window = makeWindow();
        EXPECT_EQ(window->isMaximized(), c.maximized) << c.state;
        // A maximised window's geometry is the area it fills, so the saved rectangle is compared
        // with normalGeometry, the one it returns to.
        EXPECT_EQ(c.maximized ? window->normalGeometry() : window->geometry(), c.expected) << c.state;
    }
}

TEST(MainWindow, PlacementSaves)
{
    ShellHome home;
    auto window = makeWindow();
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The fallback of -1 is none of the values expected below, so a key that was never written
    // fails the check instead of passing by chance.
    auto stored = [&](const char *key) { return ini.ReadIntegerFrom(section(), QLatin1String(key), -1); };

    // Maximised before anything was saved: the state and the size are stored.
    window->showMaximized();
    // Nothing is stored yet, so this save has to supply a size to go with the state. It is the
    // default 900 by 600 at left 50, not the area the maximised window covers.
    ASSERT_TRUE(window->SavePlacement());
    EXPECT_EQ(stored("WindowState"), 2);
    EXPECT_EQ(stored("Width"), 900);
    EXPECT_EQ(stored("Height"), 600);
    EXPECT_EQ(stored("Left"), 50);

    // A normal window stores where it is.
    window->showNormal();
    window->setGeometry(70, 80, 850, 550);
    ASSERT_TRUE(window->SavePlacement());
    EXPECT_EQ(stored("WindowState"), 0);
    EXPECT_EQ(stored("Left"), 70);
    EXPECT_EQ(stored("Top"), 80);
    EXPECT_EQ(stored("Width"), 850);
    EXPECT_EQ(stored("Height"), 550);

    // Maximised while a size is saved: only the state changes.
    window->showMaximized();
    // The 850 by 550 saved a moment ago must survive: storing the maximised size would leave the
    // next start without a normal size to return to.
    ASSERT_TRUE(window->SavePlacement());
    EXPECT_EQ(stored("WindowState"), 2);
    EXPECT_EQ(stored("Width"), 850);
    EXPECT_EQ(stored("Left"), 70);

    // Minimised: the state stays the one saved before.
    window->showNormal();
    window->setGeometry(90, 95, 760, 450);
    // The window was normal just before this, but no save happened in between, so the stored state
    // is still 2 from the maximised save. The size and place do change, to the 760 wide and left
    // 90 set while it was normal.
    window->showMinimized();
    ASSERT_TRUE(window->SavePlacement());
    EXPECT_EQ(stored("WindowState"), 2);
    EXPECT_EQ(stored("Width"), 760);
    EXPECT_EQ(stored("Left"), 90);
}

// Uses the placement class on plain widgets, so that PlacesWindows can be set either way whatever
// platform the test runs on.
TEST(MainWindow, WhereTheCompositorPlacesWindowsOnlyTheSizeIsKept)
{
    ShellHome home;
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    TUltraFormState state;
    state.SetRegIniFile(&ini);
    state.SetSection(section());

    QWidget window;
    TMdrFormPlacement placement(state);
    placement.PlacesWindows = false;
    // A place that is neither the default nor the origin, so a Restore that moved the window would
    // be noticed.
    window.move(5, 6);
    placement.Restore(window);
    EXPECT_EQ(window.size(), QSize(900, 600));
    EXPECT_EQ(window.pos(), QPoint(5, 6)) << "the window is not moved";
    window.setGeometry(300, 310, 640, 480);
    ASSERT_TRUE(placement.Save(window));
    // The widget was moved to 300, 310, yet the keys hold the default 50 and 100. They are
    // present, not the -1 of a missing key, so a later start that may place its windows finds a
    // complete rectangle.
    EXPECT_EQ(ini.ReadIntegerFrom(section(), QStringLiteral("Left"), -1), 50) << "the stored place stays";
    EXPECT_EQ(ini.ReadIntegerFrom(section(), QStringLiteral("Top"), -1), 100);
    EXPECT_EQ(ini.ReadIntegerFrom(section(), QStringLiteral("Width"), -1), 640);
    EXPECT_EQ(ini.ReadIntegerFrom(section(), QStringLiteral("Height"), -1), 480);

    // Where the program places its windows the place is taken and kept.
    TMdrFormPlacement placing(state);
    // Both placements share one state, so this one reads what the first has saved: the default
    // place 50, 100 together with the new size 640 by 480.
    placing.PlacesWindows = true;
    QWidget other;
    placing.Restore(other);
    EXPECT_EQ(other.geometry(), QRect(50, 100, 640, 480));
}

TEST(MainWindow, AMissingCataloguePictureLeavesOnlyItsRootWithout)
{
    // Shipped data with the library's picture missing.
    QTemporaryDir data;
    const QString images = QStringLiteral("Images/ImageLists/Main/");
    QDir().mkpath(data.filePath(images));
    const QStringList files = {QStringLiteral("CatalogTree_Billboards16.bmp"),
                               QStringLiteral("CatalogTree_Playlist16.bmp"),
                               QStringLiteral("CatalogTree_LocalMan16.bmp"),
                               QStringLiteral("CatalogTree_MyPlaylist16.bmp")};
    const QString source = QStringLiteral(KAVO_SOURCE_DIR "/data/") + images;
    // Root 2 is left out; its picture is the one that will be missing. Each copy is asserted,
    // since another missing file would make the checks below fail for the wrong reason.
    for (int root : {0, 1, 3})
        ASSERT_TRUE(QFile::copy(source + files[root], data.filePath(images + files[root])));

    // The data folder is declared before the home and the window, so it is removed only after both
    // are gone.
    ShellHome home(data.path());
    auto window = makeWindow();
    const TMdrCatalogModel *model = window->CatalogModel();
    // Three pictures serve four roots, so a picture's position in the list no longer equals its
    // root number after root 1. Root 3 must still find its own picture, although the list has no
    // index 3.
    EXPECT_EQ(window->ilCatalogList.Count(), 3);
    EXPECT_TRUE(model->RootImage(2).isNull());
    EXPECT_FALSE(model->data(model->RootIndex(2), Qt::DecorationRole).isValid());
    for (int root : {0, 1, 3}) {
        TUltraMaskedImageList expected(16, 16);
        // The expected picture is loaded through the same helper into an empty list, where the
        // first image gets index 0. Both sides thus have the same masking applied before they are
        // compared.
        ASSERT_EQ(TUltraGraphicUtils::AddImageFileToImageList(expected, source + files[root]), 0);
        EXPECT_EQ(model->RootImage(root), expected.Image(0)) << "root " << root << " shows its own picture";
    }
    // The pictures differ from each other, so a shifted one would show.
    EXPECT_NE(model->RootImage(1), model->RootImage(3));
}

TEST(MainWindow, SwitchingTheLanguageTranslatesTheWindow)
{
    ShellHome home;
    auto window = makeWindow();
    const TMdrCatalogModel *model = window->CatalogModel();
    ASSERT_GE(window->miLanguages->actions().size(), 2);
    QAction *chinese = shell_test::languageAction(*window, true);
    QAction *english = shell_test::languageAction(*window, false);
    ASSERT_NE(chinese, nullptr);
    ASSERT_NE(english, nullptr);
    EXPECT_TRUE(english->isChecked());

    // A typed keyword and a prompt are put in before the switch because they are treated
    // differently: the keyword belongs to the user and stays, the prompt is emptied.
    window->cbSearch->setEditText(QStringLiteral("moon river"));
    window->lbPrompt->setText(QStringLiteral("a prompt"));
    chinese->trigger();
    EXPECT_EQ(model->RootTitle(0), QStringLiteral("排行榜"));
    EXPECT_EQ(model->RootTitle(3), QStringLiteral("我的播放列表"));
    EXPECT_EQ(window->actAbout->text(), QStringLiteral("关于"));
    EXPECT_EQ(window->miLanguages->title(), QStringLiteral("语言"));
    EXPECT_EQ(window->cbSearch->currentText(), QStringLiteral("moon river")) << "the keyword stays";
    EXPECT_TRUE(window->lbPrompt->text().isEmpty());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Rendo Player v")));
    // The dispatcher's number for Chinese is 2, whereas the menu item for it carries 1 as its
    // data. The two numberings must not be mixed.
    EXPECT_EQ(UltraGlobalRes()->LangDispatcher.ActiveLanguage(), 2);
    EXPECT_EQ(window->DownloadCenter()->LocalDownloads().FinishedCatalog()->Title, QStringLiteral("已下载"));

    // Switching back shows that the texts are looked up anew each time, including the catalogue
    // title held by the download centre.
    english->trigger();
    EXPECT_EQ(model->RootTitle(0), QStringLiteral("Billboards"));
    EXPECT_EQ(window->actAbout->text(), QStringLiteral("About"));
    EXPECT_EQ(window->DownloadCenter()->LocalDownloads().FinishedCatalog()->Title, QStringLiteral("Downloaded"));
}

TEST(MainWindow, ASilentStartStaysHiddenOnlyWithATray)
{
    ShellHome home;
    // The offscreen desktop has no notification area: the window shows.
    auto window = makeWindow({QStringLiteral("kavo"), QStringLiteral("-s")});
    EXPECT_TRUE(window->SilentStart());
    EXPECT_TRUE(window->isVisible());
    // The first window is ended before the cases make theirs.
    window.reset();
    // The switch is accepted in either case, with or without the dash, and also after a file name.
    // In the fourth case the "s" follows -SearchKey and is taken as its value, so the start is not
    // silent.
    const struct {
        QStringList arguments;
        bool silent;
    } cases[] = {
        {{QStringLiteral("kavo")}, false},
        {{QStringLiteral("kavo"), QStringLiteral("-S")}, true},
        {{QStringLiteral("kavo"), QStringLiteral("s")}, true},
        {{QStringLiteral("kavo"), QStringLiteral("-SearchKey"), QStringLiteral("s")}, false},
        {{QStringLiteral("kavo"), QStringLiteral("song.melv"), QStringLiteral("-s")}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(makeWindow(c.arguments)->SilentStart(), c.silent) << c.arguments.join(u' ').toStdString();
}

TEST(MainWindow, ASecondStartBringsTheWindowBack)
{
    ShellHome home;
    auto window = makeWindow();
    window->hide();
    platform::LocalSendResult sent;
    // The sender waits for a reply that this thread's event loop has to produce. Sent from this
    // thread, the message would block the very loop that answers it, hence the second thread.
    std::thread second([&] {
        sent = platform::sendLocalMessage(QString::fromLatin1(TfmZa3DerIrav::ClassName), {ReShowWindowMessage, {}},
                                          30000);
    });
    // Not an ASSERT: the sender must be joined, and its wait has a limit.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return window->isVisible(); }, 30000));
    // The second thread writes to sent, so the result is read only after the join.
    second.join();
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.reply.result, 1);
}

TEST(MainWindow, TheDeleteMessageRemovesOnlyATaskStillListed)
{
    ShellHome home;
    auto window = makeWindow();
    TfmDownloadCenter *centre = window->DownloadCenter();
    TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
    task->SetTargetPath(home.path(QStringLiteral("song.mp3")));
    // The id is copied while the task exists. Once the message has been handled the task pointer
    // must not be used, and the second post needs only the number.
    const quint64 id = task->Id();
    // Sends the task's id in wParam, not its address, so a message that arrives late can be
    // checked against the list. A true result means only that the message was queued; the removal
    // happens when events are processed.
    const auto post = [&](quint64 taskId) {
        platform::Message message;
        message.id = TfmDownloadCenter::DeleteDownloadingItemMessage();
        message.wParam = qintptr(taskId);
        return platform::MessageWindow::post(centre->MainWindowHandle, message);
    };
    ASSERT_TRUE(post(id));
    // Waits for the count to reach zero, since the handler runs some time after the post.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return centre->TaskList().JobCount() == 0; }));
    EXPECT_TRUE(QFileInfo::exists(TfmDownloadCenter::DownloadingItemsFile()));
    // The same id again names a task that is gone.
    ASSERT_TRUE(post(id));
    // Delivers the second message. The count has to stay at 0, and the handler has to cope with an
    // id it cannot find.
    QApplication::processEvents();
    EXPECT_EQ(centre->TaskList().JobCount(), 0);
}

TEST(MainWindow, ExitToSystemSavesAndEndsTheProgram)
{
    ShellHome home;
    auto window = makeWindow();
    window->setGeometry(60, 70, 880, 580);
    const QString chosen = home.folder(QStringLiteral("chosen"));
    window->DownloadCenter()->FolderHistory().SelectFolder(chosen);
    // Changed in memory only, so finding 33 in the options file later proves that quitting writes
    // the settings.
    MediaSettings->GeneralSetting->PlayVolume = 33;
    shell_test::quitWithoutQuestion(*window);
    EXPECT_TRUE(IsExiting());
    EXPECT_TRUE(window->ShutdownDone());

    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    EXPECT_EQ(ini.ReadIntegerFrom(section(), QStringLiteral("Width"), -1), 880);
    const QString history = QStringLiteral("TargetFolderHistories");
    // Item numbers start at 0: the download folder is item 0 and the chosen one item 1, which
    // makes the count 2 and the selected index 1. Folders are stored with a trailing slash, so one
    // is added to the expected path.
    EXPECT_EQ(ini.ReadIntegerFrom(history, QStringLiteral("FolderItemCount"), -1), 2)
        << "the download folder, then the one chosen";
    EXPECT_EQ(ini.ReadStringFrom(history, QStringLiteral("FolderItem1"), QString()), chosen + u'/');
    EXPECT_EQ(ini.ReadIntegerFrom(history, QStringLiteral("FolderItemIndex"), -1), 1);
    EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("GeneralSetting"), QStringLiteral("PlayVolume"), -1), 33);
    EXPECT_TRUE(QFileInfo::exists(home.path(QStringLiteral("DownloadingItems.dat"))));
    EXPECT_TRUE(QFileInfo::exists(home.path(QStringLiteral("LocalDownMan.dat"))));
    // The mask picks out the read bits for group and others; both must be clear, while the owner's
    // own bits are not examined.
    EXPECT_EQ(QFile(AppPath + AppIniName).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the options file stays the user's alone";
}
