/*
 * Checks the library window TfmLocalManager from the outside: its view switching, letter bar,
 * insert notices with their popup, search box, search history and view pictures. The fixture puts
 * a window over the songs manager that its base class provides, and most tests then trigger
 * actions or call the window's tick methods and read back the list, the artists browser or the
 * labels. Time is a replaceable Clock function, so a test moves a local variable forward instead
 * of waiting. Work that crosses threads or is posted reaches the window only when the test runs
 * the event queue, so those tests handle events before they check. The picture tests at the end
 * build windows without the fixture, over a data folder of their own.
 */
#include "libraryui/LocalManagerWnd.h"
#include "LibraryViewFixture.h"
#include "ScopedHandler.h"

#include "controls/GlobalResource.h"
#include "controls/UltraColumnMenu.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraListShowSelection.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "library/AlbumItems.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaItemObject.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongSearchModule.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/ScanInfoWnd.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <thread>

namespace {

// The library window over the songs manager of the list view's library.
class LocalManagerWndTest : public LibraryViewTest
{
protected:
    void SetUp() override
    {
        LibraryViewTest::SetUp();
        // A skip or a fatal failure in the base's SetUp ends only that function, so it is asked
        // for here. Without the check a window would be built over a library that was never set
        // up.
        if (IsSkipped() || HasFatalFailure())
            return;
        window = makeLibraryWindow();
    }

    void TearDown() override
    {
        // The window works over the songs manager, so it has to go before the base takes its
        // objects down. After an early return from SetUp the pointer is null and reset does
        // nothing.
        window.reset();
        LibraryViewTest::TearDown();
    }

    TMdrMediaBrowserPlusShow *list() const { return window->ListView(); }

    // Rows of every group of the current view.
    int rowCount() const
    {
        // The last argument chooses what is counted: -1 gives the number of groups, a group's
        // index gives the rows in it. Two groups of 2 and 3 rows make 5.
        int rows = 0;
        for (int g = 0; g < list()->GetChildCount(0, -1, -1); ++g)
            rows += list()->GetChildCount(0, -1, g);
        return rows;
    }

    // Bottom is the last pixel inside the rectangle, hence the + 1: Top 10 and Bottom 35 are 26
    // pixels. An entry without a rectangle comes out as 0, with Bottom one above Top.
    static int heightOf(const TUltraRect &rect) { return rect.Bottom - rect.Top + 1; }

    // A group's band is level 0 with parent -1, a row is level 1 with its group as parent. The
    // coordinates are those of the content, not of the visible part, so scrolling does not change
    // them.
    TUltraRect listRect(int level, int parentIndex, int index) const
    {
        TUltraRect rect;
        list()->GetItemRect(level, parentIndex, index, rect);
        return rect;
    }

    std::unique_ptr<TfmLocalManager> window;
};

TEST_F(LocalManagerWndTest, OpensInCombinedAlbumsWithTheFirstGroupSelected)
{
    // Nothing has been triggered yet, so these are the values the window starts with. The type is
    // held by the window and by the songs manager, and both have to agree.
    EXPECT_EQ(window->ShowType(), lstCombineAlbums);
    EXPECT_EQ(songs->LocalShowType, lstCombineAlbums);
    EXPECT_EQ(list()->ShowMode(), TMdrMediaBrowserPlusShow::smCombineAlbums);
    EXPECT_EQ(list()->CurrentGroupIndex(), 0);
    EXPECT_TRUE(window->ViewAction(lstCombineAlbums)->isChecked());
    EXPECT_EQ(window->SeekTitle()->text(), "Select Album:");
    EXPECT_EQ(list()->MediaManager(), library());
    EXPECT_GT(list()->GetChildCount(0, -1, -1), 0);
}

TEST_F(LocalManagerWndTest, EachViewActionShowsItsListType)
{
    struct Case
    {
        TMdrMediaGroupType Type;
        quint8 Mode;
        const char *Title;
        // -1 leaves the count unchecked, here and in Rows.
        int Groups;
        int Rows;
    };
    const Case cases[] = {
        {lstCombineAlbums, TMdrMediaBrowserPlusShow::smCombineAlbums,
         "Select Album:", library()->GetCombineAlbums()->GetCombineAlbumCount(), 15},
        {lstFolders, TMdrMediaBrowserPlusShow::smFolders, "Select Folder:", 4, 16},
        {lstGenres, TMdrMediaBrowserPlusShow::smGenres, "Select Genres:", library()->GetGenres()->GetGenreCount(), -1},
        {lstPlaylists, TMdrMediaBrowserPlusShow::smPlaylists, "Select Playlist:", 1, 3},
        {lstMyHabits, TMdrMediaBrowserPlusShow::smMyHabits, "Select MyHabits:", -1, -1},
        {lstSearch, TMdrMediaBrowserPlusShow::smSearch, "Select Search:", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        window->ViewAction(c.Type)->trigger();
        EXPECT_EQ(window->ShowType(), c.Type);
        EXPECT_EQ(songs->LocalShowType, c.Type);
        EXPECT_EQ(list()->ShowMode(), c.Mode);
        EXPECT_TRUE(window->ViewAction(c.Type)->isChecked());
        // Group types run from 0 to GroupTypeCount - 1, so the index can be cast to a type.
        // Together with the check above this proves that exactly one view action is checked.
        for (int other = 0; other < TfmLocalManager::GroupTypeCount; ++other)
            if (other != c.Type) {
                EXPECT_FALSE(window->ViewAction(TMdrMediaGroupType(other))->isChecked());
            }
        EXPECT_EQ(window->SeekTitle()->text(), c.Title);
        if (c.Groups >= 0) {
            EXPECT_EQ(list()->GetChildCount(0, -1, -1), c.Groups);
        }
        if (c.Rows >= 0) {
            EXPECT_EQ(rowCount(), c.Rows);
        }
    }
    // The artists view shows its browser in place of the list.
    EXPECT_TRUE(window->ViewAction(lstArtists)->isVisible());
    // The artists view is not in the table because the list's mode and counts say nothing while
    // the list is hidden. SetShowType is called directly, so this path is covered without the
    // action.
    window->SetShowType(lstArtists);
    EXPECT_EQ(window->ShowType(), lstArtists);
    EXPECT_FALSE(window->ArtistsBrowser()->isHidden());
    EXPECT_TRUE(list()->isHidden());
    EXPECT_EQ(window->GetGroupRootTitle(lstMyHabits), "Listening History");
    EXPECT_EQ(window->GetGroupRootTitle(lstSearch), "Search Results");
    // The types are 0 to 6, so 7 is the first number past them, and its title is empty.
    EXPECT_EQ(window->GetGroupRootTitle(7), "");
}

TEST_F(LocalManagerWndTest, TheCatalogListMenuSwitchesViewsAndHabitsLists)
{
    QMenu *menu = window->CatalogListMenu();
    const QList<QAction *> items = menu->actions();
    // Fatal, because the menu's entries are indexed by group type from here on.
    ASSERT_EQ(items.size(), TfmLocalManager::GroupTypeCount);
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type) {
        EXPECT_EQ(items[type]->text(), window->GetGroupRootTitle(type));
        EXPECT_TRUE(items[type]->isVisible()) << type;
    }
    items[lstFolders]->trigger();
    EXPECT_EQ(window->ShowType(), lstFolders);
    EXPECT_EQ(list()->ShowMode(), TMdrMediaBrowserPlusShow::smFolders);
    EXPECT_EQ(list()->CurrentGroupIndex(), 0);

    // The habits item holds one entry per list, each selecting its list.
    QMenu *habits = items[lstMyHabits]->menu();
    ASSERT_NE(habits, nullptr);
    TUltraLinkObject *lists = library()->GetMyHabits();
    ASSERT_EQ(habits->actions().size(), lists->Count());
    // The third habits entry is chosen below, so there must be at least three lists.
    ASSERT_GE(lists->Count(), 3);
    for (int i = 0; i < lists->Count(); ++i)
        EXPECT_EQ(habits->actions()[i]->text(),
                  dynamic_cast<TMdrMediaCatalogObject *>(lists->Items(i))->GetCatalogTitle());
    // "My Habits" opens at the first list, then at the one last chosen here.
    window->ViewAction(lstMyHabits)->trigger();
    // The first visit has no earlier choice to return to and lands on group 0. Choosing entry 2
    // and going by way of the folders must then bring back 2, so the window keeps the habits group
    // apart from the other view's current group.
    EXPECT_EQ(list()->CurrentGroupIndex(), 0);
    habits->actions()[2]->trigger();
    EXPECT_EQ(window->ShowType(), lstMyHabits);
    EXPECT_EQ(list()->ShowMode(), TMdrMediaBrowserPlusShow::smMyHabits);
    EXPECT_EQ(list()->CurrentGroupIndex(), 2);
    window->ViewAction(lstFolders)->trigger();
    window->ViewAction(lstMyHabits)->trigger();
    EXPECT_EQ(window->ShowType(), lstMyHabits);
    EXPECT_EQ(list()->CurrentGroupIndex(), 2);
}

TEST_F(LocalManagerWndTest, LongSwitchesHoldTheThreadsAndResumeOnlyTheirOwnHold)
{
    window->ViewAction(lstGenres)->trigger();
    // What can be seen from here is the state once trigger has returned: a switch that held the
    // threads must have let them go by then.
    EXPECT_FALSE(songs->AllThreadPaused());
    window->ViewAction(lstFolders)->trigger();
    EXPECT_EQ(window->ShowType(), lstFolders);
    EXPECT_FALSE(songs->AllThreadPaused()) << "resumed after the switch";

    // A hold made by someone else stays.
    songs->PauseAllThreads();
    window->ViewAction(lstCombineAlbums)->trigger();
    EXPECT_EQ(window->ShowType(), lstCombineAlbums);
    // The switch found the threads already held, so the hold is not its own to release. If it
    // resumed regardless, it would restart threads that another caller still needs stopped.
    EXPECT_TRUE(songs->AllThreadPaused());
    // Ends the test's own hold; the loop below expects the threads to be running after its
    // switches.
    songs->ResumeAllThreads();

    // Each habit list's action shows the my-habits view.
    for (QAction *action : {window->actShowMyFavoriteSongs, window->actShowRecentlyPlayedSongs,
                            window->actShowTopHitsSongs, window->actShowTopHitsArtists}) {
        // Leaving the habits view before the action makes the check mean something: without this,
        // the second action would pass on the view the first one left behind.
        window->SetShowType(lstGenres);
        action->trigger();
        EXPECT_EQ(window->ShowType(), lstMyHabits) << action->objectName().toStdString();
        EXPECT_EQ(list()->ShowMode(), TMdrMediaBrowserPlusShow::smMyHabits);
        EXPECT_FALSE(songs->AllThreadPaused());
    }
}

TEST_F(LocalManagerWndTest, ExplorerStepsFromSearchResultsToCombinedAlbums)
{
    // The action steps to the next group type and wraps at the end. Search is the last type, so
    // the first step goes to the combined albums, type 0, and the following ones to folders,
    // artists and genres, types 1 to 3.
    window->ViewAction(lstSearch)->trigger();
    window->actExplorer->trigger();
    EXPECT_EQ(window->ShowType(), lstCombineAlbums);
    EXPECT_TRUE(window->ViewAction(lstCombineAlbums)->isChecked());
    window->actExplorer->trigger();
    EXPECT_EQ(window->ShowType(), lstFolders);
    window->actExplorer->trigger();
    EXPECT_EQ(window->ShowType(), lstArtists);
    window->actExplorer->trigger();
    EXPECT_EQ(window->ShowType(), lstGenres);
}

TEST_F(LocalManagerWndTest, SelectingAGroupScrollsToItAndNegativeDoesNothing)
{
    window->SetShowType(lstFolders);
    const int ten = folderIndex("Ten");
    // Fatal, since with -1 the first selection below would be the same call as the one that must
    // do nothing.
    ASSERT_GE(ten, 0);
    window->SelectGroupItem(ten);
    EXPECT_EQ(list()->CurrentGroupIndex(), ten);
    window->SelectGroupItem(-1);
    EXPECT_EQ(list()->CurrentGroupIndex(), ten);
    // An index past the last group is ignored like a negative one: the folders view has 4 groups,
    // so 99 leaves the selection on "Ten".
    window->SelectGroupItem(99);
    EXPECT_EQ(list()->CurrentGroupIndex(), ten);
}

TEST_F(LocalManagerWndTest, ShiftClickTakesTheRangeFromTheLastClickedSongInEachView)
{
    // Shown, so that the views have their size and take clicks.
    window->show();
    // The songs a command acts on, as the window collects them.
    const auto collected = [&] {
        // The list starts empty on each call, so the titles are the current selection in the order
        // the window hands it over.
        QList<TMdrSongItem *> chosen;
        window->CollectSelectedSongs(&chosen);
        QStringList titles;
        for (TMdrSongItem *song : chosen)
            titles << song->Title();
        return titles;
    };
    // Finds a row by its song's title and answers -1 when there is none. GetSongItem gives null
    // for a row whose song is gone, so the song is tested before its title is read.
    const auto rowIn = [&](int g, const QString &title) {
        for (int i = 0; i < list()->GetChildCount(0, -1, g); ++i)
            if (TMdrSongItem *song = list()->GetShowPlus()->GetSongItem(1, g, i); song && song->Title() == title)
                return i;
        return -1;
    };
    struct Case
    {
        TMdrMediaGroupType Type;
        // Called in the loop after the case's view has been shown, not while the table is being
        // built.
        std::function<int()> Group;
        const char *From;
        const char *To;
    };
    // Playlist "Mix" is Song 0, an entry whose song is gone, Song 2.
    const Case cases[] = {
        {lstCombineAlbums, [&] { return combinedIndex("Tens"); }, "Song 2", "Song 6"},
        {lstFolders, [&] { return folderIndex("Ten"); }, "Song 7", "Song 3"},
        {lstPlaylists, [] { return 0; }, "Song 0", "Song 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Type));
        window->ViewAction(c.Type)->trigger();
        const int g = c.Group();
        ASSERT_GE(g, 0);
        window->SelectGroupItem(g);
        const int from = rowIn(g, c.From);
        const int to = rowIn(g, c.To);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        // The plain click sets the anchor, and the Shift+click selects from there to its own row.
        // In the other order there would be no range to check.
        clickRow(list(), 1, g, from);
        clickRow(list(), 1, g, to, Qt::ShiftModifier);
        // Every row between, both ends included, from the first click on.
        EXPECT_EQ(window->SelectionCount(), std::abs(to - from) + 1);
        QStringList expected;
        // Walks in the direction of the clicks and stops one past the second row. From row 7 to
        // row 3 it takes 7, 6, 5, 4, 3 and ends at 2, so the window must hand the songs over in
        // click order and not from top to bottom.
        for (int i = from; i != to + (to > from ? 1 : -1); i += to > from ? 1 : -1)
            if (TMdrSongItem *song = list()->GetShowPlus()->GetSongItem(1, g, i))
                expected << song->Title();
        EXPECT_EQ(collected(), expected);
        EXPECT_EQ(expected.first(), c.From);
        EXPECT_EQ(expected.last(), c.To);
    }

    // The artists view: from a song of one artist to a song of the next.
    window->ViewAction(lstArtists)->trigger();
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    // Gives the browser a fixed pointer position far outside itself, so that the place of the real
    // pointer cannot change the result.
    browser->CursorPos = [] { return QPoint(-1000, -1000); };
    TMdrSongItem *first = songTitled("Two");
    TMdrSongItem *last = songTitled("Song 1");
    const int artist = library()->GetArtists()->IndexOf(first->GetArtistItem());
    window->SelectGroupItem(artist);
    // Renders the browser before a press reads the song's BrowserRect. The same is done again
    // after ScrollTo, since scrolling moves the songs within the widget.
    browser->grab();
    const auto press = [&](TMdrSongItem *song, Qt::KeyboardModifiers modifiers) {
        clickAt(browser, QRectF(song->BrowserRect()).center(), modifiers);
    };
    press(first, Qt::NoModifier);
    // Brings the second song's artist into view, so that the Shift+press hits a point inside the
    // widget.
    browser->ScrollTo(browser->GetArtistsTop(library()->GetArtists()->IndexOf(last->GetArtistItem())));
    browser->grab();
    press(last, Qt::ShiftModifier);
    // The songs in the browser's order (artists, albums, songs), from the
    // first press to the Shift+press.
    QStringList between;
    bool inside = false;
    for (int i = 0; i < library()->GetArtists()->GetArtistCount(); ++i) {
        TMdrArtistItem *each = library()->GetArtists()->GetArtist(i);
        for (int j = 0; j < each->GetAlbumCount(); ++j)
            for (int k = 0; k < each->GetAlbum(j)->GetSongCount(); ++k) {
                TMdrSongItem *song = each->GetAlbum(j)->GetSong(k);
                // Turns true at the first pressed song and stays true for the rest of the walk.
                inside = inside || song == first;
                // The list is tested before the song is added, so the last song still goes in and
                // what follows it stays out. The test goes by title, so a song within the range
                // that shared the title "Song 1" would end it early.
                if (inside && !between.contains(last->Title()))
                    between << song->Title();
            }
    }
    // first() and last() need an entry, so an empty list has to stop the test here.
    ASSERT_FALSE(between.isEmpty());
    EXPECT_EQ(between.first(), "Two");
    EXPECT_EQ(between.last(), "Song 1");
    EXPECT_EQ(collected(), between);
}

TEST_F(LocalManagerWndTest, ChoosingAGroupFromTheLetterBarScrollsTheViewToIt)
{
    // The number is padded to two digits, giving "Q01" to "Q40". Forty groups are more than the
    // view can show at once, so that choosing among them has to scroll.
    for (int i = 1; i <= 40; ++i)
        ASSERT_GE(songs->CreatePlaylist(QString("Q%1").arg(i, 2, 10, QChar('0'))), 0);
    window->show();
    window->ViewAction(lstPlaylists)->trigger();
    ASSERT_EQ(list()->VertOffset(), 0);
    // Button 0 is for digits and the letters follow in order, so a capital's button is its
    // character code less 64: "Q" is 81 and has button 17.
    window->SeekButton('Q' - 64)->click();
    const QList<QAction *> items = window->QuickSeekMenu()->actions();
    ASSERT_EQ(items.size(), 40);
    // The actions outlive the hiding of the menu, so they can be triggered below without a popup
    // on screen.
    window->QuickSeekMenu()->hide();
    // The last, a middle and the first entry, so the view has to move down once and then up twice.
    for (QAction *item : {items.last(), items.at(20), items.first()}) {
        SCOPED_TRACE(item->text().toStdString());
        item->trigger();
        const int g = list()->CurrentGroupIndex();
        ASSERT_GE(g, 0);
        // Compared by title, because an entry's place in the menu need not be the group's index:
        // playlist "Mix" is among the groups but not under "Q".
        EXPECT_EQ(library()->GetPlaylists()->GetPlaylist(g)->GetCatalogTitle(), item->text());
        // The group in view, and the scroll bar where the view is.
        const TUltraRect rect = listRect(0, -1, g);
        EXPECT_GE(rect.Top, list()->VertOffset());
        EXPECT_LT(rect.Top, list()->VertOffset() + list()->height());
        ASSERT_NE(list()->ScrollBar(), nullptr);
        EXPECT_EQ(list()->ScrollBar()->value(), list()->VertOffset());
    }

    // The artists view: the artist's block at the top, as far as the view
    // goes.
    window->ViewAction(lstArtists)->trigger();
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    const int count = library()->GetArtists()->GetArtistCount();
    ASSERT_GT(count, 1);
    TMdrArtistItem *lastArtist = library()->GetArtists()->GetArtist(count - 1);
    // The letter comes from the artist's own name, so the test does not depend on which artist
    // sorts last.
    const QChar letter = TfmLocalManager::InitialOf(lastArtist->ArtistName());
    window->SeekButton(TfmLocalManager::ButtonOfInitial(letter))->click();
    window->QuickSeekMenu()->hide();
    QAction *entry = nullptr;
    for (QAction *item : window->QuickSeekMenu()->actions())
        if (item->text() == lastArtist->ArtistName())
            entry = item;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    const int top = browser->GetArtistsTop(count - 1);
    // The view can scroll no further than the content's height less its own, and not below 0 when
    // the content is shorter. With a block top of 900, content of 1000 and a view of 300 the
    // offset is 700, not 900.
    EXPECT_EQ(browser->VertOffset(), qMin(top, qMax(0, browser->ContentHeight() - browser->height())));
    // Without this a view that never moved could pass, if the content happened to fit.
    EXPECT_GT(browser->VertOffset(), 0);
    EXPECT_EQ(browser->ScrollBar()->value(), browser->VertOffset());
    EXPECT_EQ(browser->SelectedArtist(), lastArtist);
}

// A group whose band shows only in part is brought to the view's top; one
// shown whole stays where it is.
TEST_F(LocalManagerWndTest, ALetterBarChoiceScrollsToAGroupShownOnlyInPart)
{
    // Forty groups leave room to place "Q20" at the bottom, the middle and the top edge of the
    // view.
    for (int i = 1; i <= 40; ++i)
        ASSERT_GE(songs->CreatePlaylist(QString("Q%1").arg(i, 2, 10, QChar('0'))), 0);
    window->show();
    window->ViewAction(lstPlaylists)->trigger();
    window->SeekButton('Q' - 64)->click();
    window->QuickSeekMenu()->hide();
    QAction *chosen = nullptr;
    for (QAction *item : window->QuickSeekMenu()->actions())
        if (item->text() == "Q20")
            chosen = item;
    ASSERT_NE(chosen, nullptr);
    // The group is looked up by title, since the playlists hold "Mix" as well and the number in a
    // title is not an index.
    int g = -1;
    for (int i = 0; i < library()->GetPlaylists()->Count(); ++i)
        if (library()->GetPlaylists()->GetPlaylist(i)->GetCatalogTitle() == "Q20")
            g = i;
    ASSERT_GE(g, 0);
    // Read once before the cases: the band is in content coordinates and stays valid while the
    // offset changes.
    const TUltraRect band = listRect(0, -1, g);
    const int height = list()->height();
    // A band taller than the view could never be shown whole, and the cases below would have no
    // meaning.
    ASSERT_LT(heightOf(band), height);
    const struct
    {
        const char *name;
        int offset; // where the view stands before the choice
        // The view shows the pixels from offset to offset + height - 1. With a height of 300 and a
        // band from 500 to 599, offset 300 ends on pixel 599 and shows the band whole, so nothing
        // moves. Offset 299 ends on 598 and cuts the last pixel off, so the view goes to 500.
        bool moves;
    } cases[] = {
        {"7 px of its top at the bottom", band.Top - height + 7, true},
        {"all but its last pixel at the bottom", band.Bottom - height, true},
        {"its lower part at the top", band.Top + 5, true},
        {"whole at the bottom", band.Bottom - height + 1, false},
        {"whole in the middle", band.Top - height / 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        list()->SetVertOffset(c.offset);
        // An offset that was limited to the scroll range would test a different position from the
        // one the case names, so it is fatal.
        ASSERT_EQ(list()->VertOffset(), c.offset);
        // After the first case the same group is already current. Choosing it again must still
        // scroll, so the move may not depend on the selection changing.
        chosen->trigger();
        EXPECT_EQ(list()->CurrentGroupIndex(), g);
        EXPECT_EQ(list()->VertOffset(), c.moves ? band.Top : c.offset);
        EXPECT_GE(band.Top, list()->VertOffset());
        EXPECT_LT(band.Bottom, list()->VertOffset() + height) << "shown whole";
        EXPECT_EQ(list()->ScrollBar()->value(), list()->VertOffset());
    }
}

TEST_F(LocalManagerWndTest, InitialsLightTheirQuickSeekButtons)
{
    EXPECT_EQ(TfmLocalManager::InitialOf("7x"), QChar('7'));
    EXPECT_EQ(TfmLocalManager::ButtonOfInitial(TfmLocalManager::InitialOf("7x")), 0);
    // A sign goes by where it sorts against the letters, which have codes 65 to 90: "(" is 40 and
    // falls to button 0 with the digits, "[" is 91 and falls to button 26 with "Z".
    EXPECT_EQ(TfmLocalManager::ButtonOfInitial(TfmLocalManager::InitialOf("(x")), 0);
    EXPECT_EQ(TfmLocalManager::ButtonOfInitial(TfmLocalManager::InitialOf("[x")), 26);
    // Case is folded before the button is chosen. The code of a small "a" is 97, above "Z", and
    // taken as it is would land on 26 instead of 1.
    EXPECT_EQ(TfmLocalManager::ButtonOfInitial(TfmLocalManager::InitialOf("abc")), 1);
    // A letter that is no GB2312 Chinese character sorts above "Z".
    EXPECT_EQ(TfmLocalManager::ButtonOfInitial(TfmLocalManager::InitialOf(QString::fromUtf8("é"))), 26);
    // Chinese titles go by their pinyin initial.
    EXPECT_EQ(TfmLocalManager::InitialOf(QString::fromUtf8("爱情")), QChar('A'));
    EXPECT_EQ(TfmLocalManager::InitialOf(QString::fromUtf8("周杰伦")), QChar('Z'));
    // A title without characters has the null character as its initial, so a caller can tell it
    // from a real letter.
    EXPECT_TRUE(TfmLocalManager::InitialOf("").isNull());

    // Combined albums First, Formats, Tens (and possibly an untitled one).
    window->SetShowType(lstCombineAlbums);
    EXPECT_TRUE(window->SeekButton('F' - 64)->isEnabled());
    EXPECT_TRUE(window->SeekButton('F' - 64)->font().bold());
    EXPECT_TRUE(window->SeekButton('T' - 64)->isEnabled());
    // A letter without a group loses both the enabled state and the bold type, so the two are
    // checked together.
    EXPECT_FALSE(window->SeekButton('Q' - 64)->isEnabled());
    EXPECT_FALSE(window->SeekButton('Q' - 64)->font().bold());
    EXPECT_EQ(window->SeekButton(0)->text(), "0-9");
    EXPECT_EQ(window->SeekButton(26)->text(), "Z");
    // Playlist "Mix" alone.
    window->SetShowType(lstPlaylists);
    // The letters follow the view: the switch must light "M" for the playlist and also put out
    // "F", which was lit by the combined albums.
    EXPECT_TRUE(window->SeekButton('M' - 64)->isEnabled());
    EXPECT_FALSE(window->SeekButton('F' - 64)->isEnabled());
}

TEST_F(LocalManagerWndTest, QuickSeekMenuListsTheLetterInColumnsAndSelectsTheGroup)
{
    for (int i = 1; i <= 45; ++i)
        ASSERT_GE(songs->CreatePlaylist(QString("Q%1").arg(i, 2, 10, QChar('0'))), 0);
    songs->CreatePlaylist("7 Days");
    songs->CreatePlaylist("(Live)");
    window->SetShowType(lstPlaylists);
    EXPECT_TRUE(window->SeekButton('Q' - 64)->isEnabled());
    EXPECT_TRUE(window->SeekButton(0)->isEnabled());

    // Clicked, the letter's 45 playlists show in columns of 20, 21 and 4
    // entries, the menu's top on the bar's bottom and its bottom on screen.
    window->show();
    QCoreApplication::processEvents();
    // The number of entries in a column depends on the room below the bar, so the layout checked
    // next holds only where 20 fit. Fatal, because on a smaller screen the figures below would
    // mislead.
    ASSERT_EQ(window->QuickSeekColumnLength(window->SeekButton(0)->mapToGlobal(QPoint(0, 18)).y()), 20);
    window->SeekButton('Q' - 64)->click();
    TUltraColumnMenu *menu = window->QuickSeekMenu();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->EntryCount(), 45);
    EXPECT_EQ(menu->ColumnCount(), 3);
    // Starts with one open column. An entry further right than the one before it opens the next
    // column, which must begin at the height of the first entry; the others are counted into the
    // open one.
    QList<int> columns{0};
    for (int i = 0; i < menu->EntryCount(); ++i) {
        if (i > 0 && menu->EntryRect(i).left() > menu->EntryRect(i - 1).left()) {
            EXPECT_EQ(menu->EntryRect(i).top(), menu->EntryRect(0).top());
            columns.append(0);
        }
        ++columns.last();
    }
    EXPECT_EQ(columns, (QList<int>{20, 21, 4}));
    const QWidget *bar = window->SeekButton(0)->parentWidget();
    EXPECT_EQ(menu->geometry().top(), bar->mapToGlobal(QPoint(0, bar->height())).y());
    EXPECT_LE(menu->geometry().bottom(), menu->screen()->geometry().bottom());
    // The second column is the longest, and its last entry has index 20 + 21 - 1 = 40. The menu
    // ends below that entry's bottom pixel, hence the + 1, with the same margin that lies above
    // entry 0.
    EXPECT_EQ(menu->height(), menu->EntryRect(20 + 21 - 1).bottom() + 1 + menu->EntryRect(0).top());
    EXPECT_GE(menu->width(), menu->EntryRect(44).right());
    // An entry clicked selects its playlist and closes the menu.
    const int before = list()->CurrentGroupIndex();
    // Entries are counted from 0, so entry 25 is the 26th, "Q26".
    const QPoint entry = menu->EntryRect(25).center();
    // The release alone is sent, without a press before it: the menu chooses the entry on release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(entry), QPointF(menu->mapToGlobal(entry)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &release);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_NE(list()->CurrentGroupIndex(), before);
    EXPECT_EQ(library()->GetPlaylists()->GetPlaylist(list()->CurrentGroupIndex())->GetCatalogTitle(), "Q26");

    // "7 Days" and "(Live)" under "0-9".
    ASSERT_EQ(window->FillQuickSeekMenu('0', 20), 2);
    QStringList titles;
    for (QAction *item : window->QuickSeekMenu()->actions())
        titles.append(item->text());
    // Sorted because the check is about which titles are listed, not about their order in the
    // menu.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"(Live)", "7 Days"}));
    // Choosing an entry selects its group.
    window->QuickSeekMenu()->actions().first()->trigger();
    EXPECT_GE(list()->CurrentGroupIndex(), 0);
    // '0' stands for the whole "0-9" button, so "(Live)" matches it as well as "7 Days", whichever
    // comes first in the menu.
    EXPECT_TRUE(TfmLocalManager::InitialMatches(
        TfmLocalManager::InitialOf(window->QuickSeekMenu()->actions().first()->text()), '0'));

    // Asked from the top edge of the screen. The result is kept between 10 and 20 entries, so a
    // tall screen does not make the columns longer than 20.
    const int length = window->QuickSeekColumnLength(0);
    EXPECT_GE(length, 10);
    EXPECT_LE(length, 20);
    // Clicking a letter fills the menu with its groups.
    window->SeekButton('M' - 64)->click();
    ASSERT_EQ(window->QuickSeekMenu()->actions().size(), 1);
    EXPECT_EQ(window->QuickSeekMenu()->actions().first()->text(), "Mix");
    window->QuickSeekMenu()->hide();

    // A cursor resting on a letter clicks it once; leaving the bar arms the
    // watch again.
    window->SetShowType(lstCombineAlbums);
    QToolButton *tee = window->SeekButton('T' - 64);
    const QPoint onTee = tee->mapToGlobal(tee->rect().center());
    // The second argument says whether the window is active. With false the tick does nothing, and
    // the menu still holds "Mix" from the click before.
    window->QuickSeekHoverTick(onTee, false);
    EXPECT_EQ(window->QuickSeekMenu()->actions().first()->text(), "Mix") << "inactive: nothing";
    window->QuickSeekHoverTick(onTee, true);
    ASSERT_EQ(window->QuickSeekMenu()->actions().size(), 1);
    EXPECT_EQ(window->QuickSeekMenu()->actions().first()->text(), "Tens");
    window->QuickSeekMenu()->hide();
    // Emptied so that a second click on the same letter would show as a refilled menu.
    window->QuickSeekMenu()->Clear();
    window->QuickSeekHoverTick(onTee, true);
    EXPECT_TRUE(window->QuickSeekMenu()->actions().isEmpty()) << "one click per rest";
    // A point inside the window but off the bar. This tick forgets the letter last clicked, so
    // coming back to "T" counts as a new rest.
    window->QuickSeekHoverTick(window->mapToGlobal(QPoint(5, 300)), true);
    window->QuickSeekHoverTick(onTee, true);
    EXPECT_EQ(window->QuickSeekMenu()->actions().size(), 1);
    window->QuickSeekMenu()->hide();
}

TEST_F(LocalManagerWndTest, InsertNoticesAreThrottledAndASongDeletedMeanwhileShowsNothing)
{
    // The window reads the time through this variable, so adding to it is how the test lets time
    // pass. The ScopedHandler puts the window's own clock back when the test ends.
    qint64 clock = 100000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    int refreshes = 0;
    testsupport::ScopedHandler refreshing(window->OnBrowserRefresh, [&](TfmLocalManager *) { ++refreshes; });
    // Notices are posted and change nothing until the queue is run. Several rounds are made
    // because handling one event may post another.
    const auto handled = [] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };

    window->Prompt()->resize(3000, 20);
    // Two notices one second apart: one prompt, one refresh.
    EXPECT_EQ(songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1), -1);
    // One second is less than the notice interval, so the second notice is dropped where it is
    // made. The prompt below therefore still ends in "one.mp3", and the refresh is counted once.
    clock += 1000;
    EXPECT_EQ(songs->OnInsertLocalFile(songs.get(), songTitled("Two"), -1), -1);
    handled();
    EXPECT_TRUE(window->Prompt()->text().startsWith("Scanning file: "));
    EXPECT_TRUE(window->Prompt()->text().endsWith("one.mp3"));
    EXPECT_EQ(window->Prompt()->toolTip(), window->Prompt()->text());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(window->SongCount()->text(), QString::number(library()->GetSongs()->Count()));

    // Past the interval a notice posts again; the song is deleted before the
    // message is handled.
    clock += 4000;
    window->Prompt()->clear();
    // The notice is given while the song exists and handled after DeleteSong, so the handler may
    // not count on the song still being in the library. Neither the prompt nor the view may react
    // to it.
    TMdrSongItem *two = songTitled("Two");
    songs->OnInsertLocalFile(songs.get(), two, -1);
    songs->DeleteSong(two, true);
    ASSERT_EQ(songTitled("Two"), nullptr);
    // The count before the queue is run, so that the check catches any refresh made for the
    // deleted song.
    const int before = refreshes;
    handled();
    EXPECT_EQ(window->Prompt()->text(), "");
    EXPECT_EQ(refreshes, before);
}

TEST_F(LocalManagerWndTest, ARealImportShowsItsFirstFileInThePopupUntilTheImportEnds)
{
    qint64 clock = 200000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    window->show();
    // Another active window, so that a popup which took the focus would be noticed in the handler
    // below.
    QWidget focused;
    focused.show();
    focused.activateWindow();
    QApplication::setActiveWindow(&focused);
    // What the popup shows at each refresh of the view.
    QStringList shown;
    testsupport::ScopedHandler refreshing(window->OnBrowserRefresh, [&](TfmLocalManager *) {
        TfmScanInfo *popup = window->ScanInfo();
        // Records what a user would see at that moment: the popup's title and file, or "none" when
        // it is closed. The order of the records then tells the order of events.
        shown << (popup && popup->isVisible() ? popup->TitleLabel()->text() + " | " + popup->FileLabel()->text()
                                              : QStringLiteral("none"));
        if (popup) {
            EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
            EXPECT_EQ(QApplication::activeWindow(), &focused) << "the popup takes no focus";
        }
    });
    int notices = 0;
    // The window's own handler is copied before it is replaced, so that the counting one can pass
    // the notice on. Copied afterwards, it would be the counting handler and call itself.
    const auto notice = songs->OnInsertLocalFile;
    testsupport::ScopedHandler inserting(songs->OnInsertLocalFile,
                                         [&](TMdrSongsManager *sender, TMdrSongItem *song, int flag) {
                                             ++notices;
                                             return notice(sender, song, flag);
                                         });
    mp3("Import/alpha.mp3", "Ann", "Imported", "Alpha");
    mp3("Import/beta.mp3", "Ann", "Imported", "Beta");

    // Both files arrive within the notice interval: one post, one update;
    // the end of the import closes the popup.
    songs->ImportFolder(root + "Import");
    // Waits for the import itself to end as well as for the two refreshes, so that no late file
    // can change the counts checked below.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return shown.size() == 2 && songs->PendingFiles() == 0 && !songs->ImportRunning(); }, 60000));
    // The clock stands still, so both notices fall into one interval: 2 notices, but one refresh
    // for a file and one for the end of the import.
    EXPECT_EQ(notices, 2);
    ASSERT_EQ(shown.size(), 2) << shown.join(", ").toStdString();
    // Either file may be the first to arrive, so both are accepted.
    EXPECT_TRUE(shown[0] == "Alpha | alpha.mp3" || shown[0] == "Beta | beta.mp3") << shown[0].toStdString();
    EXPECT_EQ(shown[1], "none");
    EXPECT_EQ(window->ScanInfo(), nullptr);
    EXPECT_EQ(window->Prompt()->text(), "");
    EXPECT_EQ(window->SongCount()->text(), QString::number(library()->GetSongs()->Count()));
    ASSERT_NE(songTitled("Alpha"), nullptr);
    ASSERT_NE(songTitled("Beta"), nullptr);
}

TEST_F(LocalManagerWndTest, ThePopupClosesFiveSecondsAfterItWasLastShown)
{
    qint64 clock = 300000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    const auto handled = [] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    handled();
    // The window forgets the popup before the object is freed. QPointer turns null when the object
    // is really gone, so the two steps can be checked apart.
    QPointer<TfmScanInfo> popup = window->ScanInfo();
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->TitleLabel()->text(), "One");
    EXPECT_EQ(popup->FileLabel()->text(), "one.mp3");

    // A second notice past the interval feeds the same popup.
    clock += TfmLocalManager::InsertFileInterval;
    songs->OnInsertLocalFile(songs.get(), songTitled("Two"), -1);
    handled();
    EXPECT_EQ(window->ScanInfo(), popup.data());
    EXPECT_EQ(popup->TitleLabel()->text(), "Two");

    // Five seconds after it was last shown it stays; a moment later the
    // watch closes and forgets it, and it frees itself.
    clock += TfmLocalManager::ScanInfoHideDelay;
    // The clock now stands exactly ScanInfoHideDelay after the second notice, and the popup stays.
    // Since the first notice more time than that has passed, so a popup that did not restart its
    // delay on the second one would close here.
    window->ScanInfoAutoHideTick();
    EXPECT_EQ(window->ScanInfo(), popup.data());
    clock += 1;
    window->ScanInfoAutoHideTick();
    EXPECT_EQ(window->ScanInfo(), nullptr);
    // The deletion is left to the event loop, so the pointer is still to be waited for after
    // ScanInfo has become null.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return popup.isNull(); }, 10000)) << "freed on close";

    // The next notice makes a new one; the loader's shut-down closes it.
    clock += TfmLocalManager::InsertFileInterval;
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    handled();
    popup = window->ScanInfo();
    ASSERT_FALSE(popup.isNull());
    // Closes at once, without regard to the delay, as the clock has not moved since the popup was
    // shown.
    window->CloseScanInfo();
    EXPECT_EQ(window->ScanInfo(), nullptr);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return popup.isNull(); }, 10000));
}

TEST_F(LocalManagerWndTest, TheInsertPromptShortensTheFolderAndKeepsTheFileName)
{
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    // Wide enough for all of it: the folder and the name.
    window->Prompt()->resize(3000, 20);
    // The label has to get its width before the notice is given, because the text is fitted to it
    // when the notice is handled.
    window->Clock = [] { return qint64(900000); };
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    const QString path = songTitled("One")->GetFileItem()->LocalPath();
    EXPECT_EQ(window->Prompt()->text(), "Scanning file: " + QDir::toNativeSeparators(path));
    // Narrow: the folder gives way, the name stays whole.
    window->Prompt()->resize(120, 20);
    // Far beyond the 900000 of the notice before, so this one is not held back by the interval and
    // the text is made anew for the narrow label.
    window->Clock = [] { return qint64(2000000); };
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    const QString text = window->Prompt()->text();
    EXPECT_TRUE(text.endsWith("/one.mp3")) << text.toStdString();
    EXPECT_TRUE(text.contains("...")) << text.toStdString();
    EXPECT_LT(text.size(), ("Scanning file: " + path).size());
}

// The balloon is titled with the program's display name, as every balloon
// of the program ("Rendo Player" in kavo), not with the program's file name.
TEST_F(LocalManagerWndTest, ScanDoneClearsThePromptAndAsksForTheBalloon)
{
    // Remembered before CreateGlobalResource is called below, since afterwards there is no telling
    // whether the resource was there already. It is freed at the end only if this test made it.
    const bool madeResource = !GlobalResource();
    SetProgramDisplayName("Rendo Player");
    // Clears the name on the early return of a failed ASSERT as well, so that it does not reach
    // the next test.
    const auto forget = qScopeGuard([] { SetProgramDisplayName(QString()); });
    QStringList balloons;
    testsupport::ScopedHandler told(CreateGlobalResource()->OnShowTrayBalloon,
                                    [&](const QString &title, const QString &text, int timeout, int icon) {
                                        EXPECT_EQ(title, "Rendo Player");
                                        balloons << text;
                                        EXPECT_EQ(timeout, 10);
                                        EXPECT_EQ(icon, 1);
                                    });
    int refreshes = 0;
    testsupport::ScopedHandler refreshing(window->OnBrowserRefresh, [&](TfmLocalManager *) { ++refreshes; });
    songs->OnInsertLocalFile(songs.get(), songTitled("One"), -1);
    // The prompt's text shows that the insert notice has been handled. Only then is there a popup
    // that the end of the scan can close.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !window->Prompt()->text().isEmpty(); }, 10000));
    ASSERT_NE(window->ScanInfo(), nullptr);

    // The scan thread's notice reaches the window through its queue.
    std::thread scan([&] { center->LocalMan()->OnScanDone(center->LocalMan()); });
    // The notice has been given once the thread is joined, but its effect still waits in the queue
    // of the test's thread, which the next line runs.
    scan.join();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !balloons.isEmpty(); }, 10000));
    EXPECT_EQ(balloons, QStringList{"Scan all musics done.\r\nYou can enjoy musics now!"});
    EXPECT_EQ(window->Prompt()->text(), "");
    EXPECT_EQ(window->ScanInfo(), nullptr) << "the popup closes with the scan";
    // One refresh came from the insert notice and one from the end of the scan.
    EXPECT_EQ(refreshes, 2);
    // Must come before the resource is freed. Left to the end of the test, the ScopedHandler would
    // put the old handler back into an object that is gone.
    told.restore();
    if (madeResource)
        FreeGlobalResource();
}

TEST_F(LocalManagerWndTest, TypingSearchesASecondAfterTheLastKeyAndEnterOnlyStoresTheText)
{
    qint64 clock = 50000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    TMdrSongSearcher *searcher = songs->LocalSongSearcher();
    window->SearchBox()->setEditText("Son");
    window->SearchKeyPressed('N');
    // The keys are struck at 50000 and 50600. The tick at 51500 comes 1500 ms after the first but
    // 900 ms after the second, so nothing may start yet; the one at 51600 completes the second and
    // searches.
    clock += 600;
    window->SearchBox()->setEditText("Song");
    window->SearchKeyPressed('G');
    clock += 900;
    window->AutoSearchTick();
    EXPECT_EQ(searcher->CurrentText(), "") << "900 ms after the last key";
    EXPECT_NE(window->ShowType(), lstSearch);
    clock += 100;
    window->AutoSearchTick();
    EXPECT_EQ(searcher->CurrentText(), "Song");
    EXPECT_EQ(window->ShowType(), lstSearch);
    // The search has to finish before the box is used again, so that its end does not fall into
    // the checks on Enter.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));

    // Enter stores the text once and starts nothing; the same text in other
    // case adds nothing.
    window->SearchBox()->setEditText("abc");
    window->SearchKeyPressed(Qt::Key_Return);
    window->SearchKeyPressed(Qt::Key_Return);
    window->SearchBox()->setEditText("ABC");
    window->SearchKeyPressed(Qt::Key_Return);
    EXPECT_EQ(window->SearchHistory(), QStringList{"abc"});
    // Long past the delay, so a search that Enter had left pending would start on the next tick.
    clock += 5000;
    window->AutoSearchTick();
    EXPECT_EQ(searcher->CurrentText(), "Song");
}

TEST_F(LocalManagerWndTest, KeysInTheSearchBoxSearchStoreAndRunTheOnlineSearch)
{
    qint64 clock = 70000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    TMdrSongSearcher *searcher = songs->LocalSongSearcher();
    int onlineSearches = 0;
    QObject::connect(window->actOnlineSearch, &QAction::triggered, [&] { ++onlineSearches; });
    QLineEdit *edit = window->SearchBox()->lineEdit();
    // Sends the press and the release to the box's line edit, as a keyboard does. The edit inserts
    // the text carried by the press, so keys that type must pass it along.
    const auto press = [&](int key, const QString &text = QString()) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(edit, &up);
    };

    // Typed keys reach the box and search a second after the last.
    press(Qt::Key_O, "o");
    // "o" is struck at 70000, "n" and "e" at 70500. The tick at 71499 is 999 ms after the last key
    // and does nothing, the one at 71500 searches.
    clock += 500;
    press(Qt::Key_N, "n");
    press(Qt::Key_E, "e");
    EXPECT_EQ(window->SearchBox()->currentText(), "one");
    clock += 999;
    window->AutoSearchTick();
    EXPECT_EQ(searcher->CurrentText(), "");
    clock += 1;
    window->AutoSearchTick();
    EXPECT_EQ(searcher->CurrentText(), "one");
    EXPECT_EQ(window->ShowType(), lstSearch);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));

    // Enter stores the text and runs the online search, twice; the history
    // takes it once and the box itself inserts nothing.
    press(Qt::Key_Return, "\r");
    press(Qt::Key_Enter, "\r");
    EXPECT_EQ(window->SearchHistory(), QStringList{"one"});
    EXPECT_EQ(onlineSearches, 2);
    // Two Enters leave one entry in the box. An editable combo box that also inserted its text on
    // Enter would hold a second one.
    EXPECT_EQ(window->SearchBox()->count(), 1);

    // Leaving the box stores its text as well.
    window->SearchBox()->setEditText("Two");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    EXPECT_EQ(window->SearchHistory(), (QStringList{"one", "Two"}));

    // Choosing an entry searches it at once.
    window->SearchBox()->setCurrentIndex(1);
    // Setting the index from code does not send activated, which Qt keeps for a choice by the
    // user, so the test sends it itself.
    emit window->SearchBox()->activated(1);
    EXPECT_EQ(searcher->CurrentText(), "Two");
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));
}

TEST_F(LocalManagerWndTest, TheSettingsFileKeepsTheHistoryFromOneWindowToTheNext)
{
    // The window gets this path in its constructor and loads the history from it, without a call
    // to LoadSearchHistory.
    const QString ini = root + "program/kept.ini";
    ASSERT_TRUE(fixtures::writeFile(ini, "[LocalSearchHistories]\nCount=2\nItem0=first\nItem1=second\n"));
    {
        TfmLocalManager first(nullptr, ini);
        EXPECT_EQ(first.SearchHistory(), (QStringList{"first", "second"}));
        first.AddSearchHistory("third");
        // Equal to "first" apart from case, so it is not added and the entry keeps its old
        // spelling.
        first.AddSearchHistory("FIRST");
    }
    // The block's end has destroyed the first window, so what the second one shows can only have
    // come through the file.
    TfmLocalManager next(nullptr, ini);
    EXPECT_EQ(next.SearchHistory(), (QStringList{"first", "second", "third"}));
    // A window without a settings file starts empty.
    TfmLocalManager none;
    EXPECT_TRUE(none.SearchHistory().isEmpty());
}

TEST_F(LocalManagerWndTest, OnlineSearchShowsOnlyInChineseGB)
{
    // The dispatcher is shared by the whole program, so it is made, and freed at the end, only
    // when none exists.
    const bool madeResource = !GlobalLangDispatcher();
    if (madeResource)
        CreateUltraGlobalRes();
    TUltraLangDispatcher *languages = GlobalLangDispatcher();
    ASSERT_NE(languages, nullptr);
    // "English" is the first section and becomes language 1, "chinesegb" the second and becomes
    // language 2.
    ASSERT_TRUE(languages->LoadFromText("[English]\nx=1\n[chinesegb]\nx=2\n"));
    languages->SetActiveLanguage(1);
    {
        // Both windows live in this inner block, so they are gone before the dispatcher they
        // follow may be freed.
        TfmLocalManager shown;
        EXPECT_FALSE(shown.actOnlineSearch->isVisible());
        languages->SetActiveLanguage(2);
        EXPECT_TRUE(shown.actOnlineSearch->isVisible());
        // Built while language 2 is active. The window before it had to react to the change; this
        // one has to find the right state when it is made.
        TfmLocalManager made;
        EXPECT_TRUE(made.actOnlineSearch->isVisible());
        languages->SetActiveLanguage(1);
        EXPECT_FALSE(shown.actOnlineSearch->isVisible());
    }
    if (madeResource)
        FreeUltraGlobalRes();
}

TEST_F(LocalManagerWndTest, ScannedFoldersShowTwoSecondsApartFromTheScanThread)
{
    qint64 clock = 30000;
    testsupport::ScopedHandler timed(window->Clock, [&] { return clock; });
    TUltraScanFrame *frame = center->LocalMan()->ScanFrame();
    // The threads below call this handler directly, so it has to be set before they start.
    ASSERT_TRUE(frame->OnFolder);
    const auto enter = [&](const QString &folder) {
        // The handler runs on a thread of its own, and the label changes when the test's thread
        // sends the posted events. The join comes first, so that the post is in the queue by then.
        std::thread scan([&] { frame->OnFolder(frame, folder); });
        scan.join();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    };
    enter("/music/a");
    EXPECT_EQ(window->Prompt()->text(), "Scanning path: /music/a");
    EXPECT_EQ(window->Prompt()->toolTip(), window->Prompt()->text());
    // Counted from the last folder shown: "/music/a" at 30000, "/music/b" dropped at 31999,
    // "/music/c" shown at 32000. The dropped one does not start a new interval, or "/music/c"
    // would come 1 ms after it and be dropped too.
    clock += 1999;
    enter("/music/b");
    EXPECT_EQ(window->Prompt()->text(), "Scanning path: /music/a") << "within two seconds";
    clock += 1;
    enter("/music/c");
    EXPECT_EQ(window->Prompt()->text(), "Scanning path: /music/c");
    // The scan clears its status with an empty folder, at once.
    enter(QString());
    EXPECT_EQ(window->Prompt()->text(), "");
}

TEST_F(LocalManagerWndTest, AFinishedSearchLaysTheResultsOutByItself)
{
    window->SetShowType(lstSearch);
    ASSERT_EQ(list()->GetChildCount(0, -1, -1), 0);
    // The height without results is the measure for the check after the search. The child counts
    // alone would not show that the content's height was worked out again.
    const int emptyHeight = list()->ContentHeight();
    window->SearchBox()->setEditText("Song");
    window->SearchLocalSongs();
    TMdrSongSearcher *searcher = songs->LocalSongSearcher();
    // Running the events while waiting also gives the window its notice that the search has ended.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));
    ASSERT_GT(searcher->GetCatalogCount(), 0);
    // Nobody but the window asked for a layout.
    EXPECT_EQ(list()->GetChildCount(0, -1, -1), searcher->GetCatalogCount());
    EXPECT_GT(list()->ContentHeight(), emptyHeight);
    // Which letters light depends on the result groups' titles, so one lit button is enough.
    bool lit = false;
    for (int n = 0; n < TfmLocalManager::QuickSeekButtonCount; ++n)
        lit = lit || window->SeekButton(n)->isEnabled();
    EXPECT_TRUE(lit) << "the result groups light their letters";
}

TEST_F(LocalManagerWndTest, SearchHistoryLoadsTheEntriesThatExist)
{
    const QString ini = root + "kavo.ini";
    ASSERT_TRUE(fixtures::writeFile(ini, "[LocalSearchHistories]\nCount=3\nItem0=first\nItem2=third\n"));
    // Count is 3 but Item1 is absent. The missing entry is passed over and the next one moves up,
    // so the history has two entries and no empty one.
    window->LoadSearchHistory(ini);
    EXPECT_EQ(window->SearchHistory(), (QStringList{"first", "third"}));
    window->AddSearchHistory("fourth");
    const QString saved = root + "saved.ini";
    window->SaveSearchHistory(saved);
    // Made without a settings file, so it starts empty and shows exactly what the saved file
    // holds.
    TfmLocalManager again;
    again.LoadSearchHistory(saved);
    EXPECT_EQ(again.SearchHistory(), (QStringList{"first", "third", "fourth"}));
}

TEST_F(LocalManagerWndTest, WheelOutsideTheViewAndSongsAlreadyCollectedAnswerFalse)
{
    window->show();
    QCursor::setPos(window->mapToGlobal(QPoint(-200, -200)));
    const int offset = list()->VertOffset();
    // Not every platform lets a program move the pointer, so the check runs only if the pointer
    // really is outside the list.
    if (!list()->rect().contains(list()->mapFromGlobal(QCursor::pos()))) {
        // 120 units are one notch of a wheel, and the negative sign turns it down. False tells the
        // caller that the wheel was not used here.
        EXPECT_FALSE(window->HandleMouseWheel(-120));
        EXPECT_EQ(list()->VertOffset(), offset);
    }

    window->SetShowType(lstFolders);
    const int ten = folderIndex("Ten");
    list()->SelectItem(1, ten, 0);
    QList<TMdrSongItem *> collected;
    EXPECT_TRUE(window->CollectSelectedSongs(&collected));
    ASSERT_EQ(collected.size(), 1);
    // The answer tells whether songs were added, not whether any are selected: the one selected
    // song is already in the list, so the second call is false. A null list is accepted and gives
    // false too.
    EXPECT_FALSE(window->CollectSelectedSongs(&collected)) << "nothing new";
    EXPECT_FALSE(window->CollectSelectedSongs(nullptr));
}

TEST_F(LocalManagerWndTest, MyHabitsListsShowTheirEntriesAndADeletedArtistKeepsAnEmptySlot)
{
    TMdrAllMyHabitsLinks *habits = library()->GetMyHabits();
    songs->AddToMyFavoriteSongs(songTitled("One"));
    songs->AddToMyFavoriteSongs(songTitled("Two"));
    auto *hit = new TMdrTopHitsSongItem(habits->TopHitsSongs());
    // The entry refers to its song by id, and the library resolves it when the view asks for the
    // song.
    hit->SongItem()->SetSongId(songTitled("Song 3")->SongId);
    hit->HitCount = 9;
    habits->TopHitsSongs()->Add(hit);
    TMdrArtistItem *ann = songTitled("One")->GetArtistItem();
    TMdrArtistItem *cee = songTitled("Song 0")->GetArtistItem();
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(cee, nullptr);
    // Hit counts 30, 20, 10 keep the artist that is gone in the middle
    // whichever way the list orders them.
    const qint32 goneId = qint32(library()->MaxArtistId) + 500;
    int hits = 30;
    for (qint32 id : {ann->ArtistId, goneId, cee->ArtistId}) {
        auto *artistHit = new TMdrTopHitsArtistItem(habits->TopHitsArtists());
        artistHit->ArtistId = id;
        artistHit->HitCount = hits;
        hits -= 10;
        habits->TopHitsArtists()->Add(artistHit);
    }
    // Confirms the position before the layout is checked, since row 1 is taken to be the missing
    // artist below.
    ASSERT_EQ(static_cast<TMdrTopHitsArtistItem *>(habits->TopHitsArtists()->GetHabitItem(1))->ArtistId, goneId);

    window->ViewAction(lstMyHabits)->trigger();
    ASSERT_EQ(list()->GetChildCount(0, -1, -1), TMdrAllMyHabitsLinks::ListCount);
    TMdrMediaShowPlusObject *habitsShow = list()->GetShowPlus();
    // Favourites: the two songs in their order.
    ASSERT_EQ(list()->GetChildCount(0, -1, 0), 2);
    EXPECT_EQ(habitsShow->GetSongItem(1, 0, 0), songTitled("One"));
    EXPECT_EQ(habitsShow->GetSongItem(1, 0, 1), songTitled("Two"));
    // Top songs.
    ASSERT_EQ(list()->GetChildCount(0, -1, 2), 1);
    EXPECT_EQ(habitsShow->GetSongItem(1, 2, 0), songTitled("Song 3"));
    // Top artists: the entry of an artist the library does not hold has
    // no rectangle, and the one below keeps its place.
    ASSERT_EQ(list()->GetChildCount(0, -1, 3), 3);
    const TUltraRect first = listRect(1, 3, 0);
    const TUltraRect gone = listRect(1, 3, 1);
    const TUltraRect third = listRect(1, 3, 2);
    EXPECT_GT(first.Bottom, first.Top);
    // The missing artist's rectangle has no height, yet its place of 26 pixels stays reserved: the
    // third row starts 52 below the first, not 26.
    EXPECT_EQ(heightOf(gone), 0);
    EXPECT_EQ(third.Top - first.Top, 2 * 26);
    // Each list is drawn without fault, titles included.
    QImage image;
    // Drawing goes over the entry without an artist as well, which a row painter that expected an
    // artist would not survive.
    list()->renderTo(image);
    EXPECT_FALSE(image.isNull());
}

TEST_F(LocalManagerWndTest, SearchResultsAreAlbumGroupsSixPixelsTallerThanAlbums)
{
    TMdrSongSearcher *searcher = songs->LocalSongSearcher();
    searcher->SearchText("Song");
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));
    ASSERT_EQ(searcher->GetCatalogCount(), 1);

    window->ViewAction(lstSearch)->trigger();
    ASSERT_EQ(list()->GetChildCount(0, -1, -1), 1);
    EXPECT_EQ(list()->GetChildCount(0, -1, 0), 10);
    EXPECT_EQ(list()->GetShowPlus()->GetSongItem(1, 0, 0)->Title().left(5), "Song ");
    // Measured before the mode is changed, because the new layout replaces this one.
    const int searchHeight = heightOf(listRect(0, -1, 0));

    list()->SetShowMode(TMdrMediaBrowserPlusShow::smAlbums);
    list()->RecalcLayout();
    const int tens = albumIndex("Tens");
    ASSERT_GE(tens, 0);
    EXPECT_EQ(searchHeight, heightOf(listRect(0, -1, tens)) + 6);
    // The ten song rows take 10 * 26 = 260 pixels, and with the fixed parts the band is 502 high.
    // An album's band with the same ten songs is 496.
    EXPECT_EQ(searchHeight, 50 + 141 + 25 + 10 * 26 + 20 + 6);
}

} // namespace

namespace {

// While alive the shipped data are a folder of the test's own and the
// program folder an empty one.
class ViewPicturesHome
{
public:
    // The old values are saved first, then the variables are set and the paths worked out again.
    // InitAppPaths reads the environment, so paths kept from before would still lead to the real
    // folders without ClearAppPaths.
    ViewPicturesHome()
    {
        FSavedData = qgetenv("KAVO_DATA_DIR");
        FSavedHome = qgetenv("KAVO_HOME");
        qputenv("KAVO_DATA_DIR", QFile::encodeName(FData.path()));
        qputenv("KAVO_HOME", QFile::encodeName(FHome.path()));
        ClearAppPaths();
        InitAppPaths();
    }
    ~ViewPicturesHome()
    {
        for (const auto &[name, saved] : {std::pair{"KAVO_DATA_DIR", FSavedData}, {"KAVO_HOME", FSavedHome}}) {
            // A null value means the variable was not set, which differs from one set to an empty
            // text. It is removed again instead of being left behind empty.
            if (saved.isNull())
                qunsetenv(name);
            else
                qputenv(name, saved);
        }
        // Drops the paths worked out from the temporary folders, which are deleted right after
        // this body, when the members go.
        ClearAppPaths();
    }
    QString data(const QString &name) const { return FData.filePath(name); }

private:
    QTemporaryDir FData;
    QTemporaryDir FHome;
    QByteArray FSavedData;
    QByteArray FSavedHome;
};

// The macro is a string literal, so the compiler joins it with the text after it into one path.
const QString SourcePictures = QStringLiteral(KAVO_SOURCE_DIR "/data/Images/ImageLists/");

// The picture of a group type's file as the image lists read it.
QImage pictureOfView(const char *name)
{
    // A new list for one picture: the file just added must get index 0. Another answer means that
    // it was not added, and the null image makes the caller's ASSERT fail.
    TUltraMaskedImageList list(16, 16);
    if (TUltraGraphicUtils::AddImageFileToImageList(list, SourcePictures + "ilCatalog_" + name + ".bmp") != 0)
        return QImage();
    return list.Image(0);
}

// Indexed by group type, so the order must be that of TMdrMediaGroupType.
constexpr const char *ViewNames[TfmLocalManager::GroupTypeCount] = {"CombineAlbums", "Folders",  "Artists", "Genres",
                                                                    "Playlists",     "MyHabits", "Search"};

TEST(LocalManagerImages, AMissingPictureLeavesOnlyItsViewWithout)
{
    // Comes before the window, so that the window finds this data folder when it loads its
    // pictures. Being declared first it is also destroyed last, after the window.
    ViewPicturesHome shipped;
    ASSERT_TRUE(QDir().mkpath(shipped.data("Images/ImageLists")));
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type) {
        const QString name = QStringLiteral("ilCatalog_%1.bmp").arg(ViewNames[type]);
        if (type != lstFolders) {
            ASSERT_TRUE(QFile::copy(SourcePictures + name, shipped.data("Images/ImageLists/" + name)));
        }
    }
    TfmLocalManager window;
    // Seven views less the missing one. The lists hold 6 pictures but are asked by slot, so a
    // picture's position in the list must not be taken for its view: from the gap on, the two
    // differ by one.
    EXPECT_EQ(window.ilBrowser.List().Count(), 6);
    EXPECT_EQ(window.ilCatalog.List().Count(), 6);
    // The catalogue's list starts with the folders' picture: it stays empty.
    EXPECT_EQ(TfmLocalManager::CatalogSlotOf(lstFolders), 0);
    EXPECT_TRUE(window.ilCatalog.Image(0).isNull());
    EXPECT_TRUE(window.ilBrowser.Image(lstFolders).isNull());
    EXPECT_TRUE(window.ViewAction(lstFolders)->icon().isNull());
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type) {
        if (type == lstFolders)
            continue;
        const QImage expected = pictureOfView(ViewNames[type]);
        ASSERT_FALSE(expected.isNull());
        // The browser's list is asked by group type, the catalogue's by CatalogSlotOf, which
        // orders the views differently: the folders are type 1 but slot 0.
        EXPECT_EQ(window.ilBrowser.Image(type), expected) << ViewNames[type];
        EXPECT_EQ(window.ilCatalog.Image(TfmLocalManager::CatalogSlotOf(TMdrMediaGroupType(type))), expected)
            << ViewNames[type];
        EXPECT_FALSE(window.ViewAction(TMdrMediaGroupType(type))->icon().isNull()) << ViewNames[type];
    }
    // The pictures differ, so one handed to the wrong view would show.
    EXPECT_NE(pictureOfView("CombineAlbums"), pictureOfView("Artists"));
    EXPECT_NE(pictureOfView("Genres"), pictureOfView("Playlists"));
}

TEST(LocalManagerImages, NoImagesFolderLeavesBothListsEmpty)
{
    ViewPicturesHome shipped;
    TfmLocalManager window;
    EXPECT_EQ(window.ilBrowser.List().Count(), 0);
    EXPECT_EQ(window.ilCatalog.List().Count(), 0);
    // The slots exist without pictures, so asking for one gives a null image and not an index out
    // of range.
    EXPECT_EQ(window.ilCatalog.SlotCount(), TfmLocalManager::GroupTypeCount);
    for (int slot = 0; slot < TfmLocalManager::GroupTypeCount; ++slot)
        EXPECT_TRUE(window.ilCatalog.Image(slot).isNull());
}

} // namespace

TEST_F(LocalManagerWndTest, ArtistsViewScrollsToAnArtistCollectsItsSelectionAndTakesTheWheel)
{
    window->show();
    window->ViewAction(lstArtists)->trigger();
    ASSERT_EQ(window->ShowType(), lstArtists);
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    ASSERT_TRUE(browser->isVisible());
    // The browser fills the same parent as the list, so the switch leaves no strip of the other
    // view.
    EXPECT_EQ(browser->size(), list()->parentWidget()->size());
    EXPECT_GT(browser->ContentHeight(), browser->height());

    // An artist far enough down to scroll to.
    TMdrAllArtistLinks *artists = library()->GetArtists();
    const int last = artists->GetArtistCount() - 1;
    // Artist 1 must not be the last one: its block has to have more below it, so that it can be
    // scrolled right to the top.
    ASSERT_GT(last, 1);
    window->SelectGroupItem(1);
    // The artist's top is reached exactly here, with no limit from the content's end, so the first
    // artist drawn is the one selected.
    EXPECT_EQ(browser->VertOffset(), browser->GetArtistsTop(1));
    EXPECT_EQ(browser->StartIndex(), 1);
    EXPECT_EQ(browser->SelectedArtist(), artists->GetArtist(1));
    // One past the last artist, which is ignored: the selection stays on artist 1.
    window->SelectGroupItem(last + 1);
    EXPECT_EQ(browser->SelectedArtist(), artists->GetArtist(1));

    // The browser's selection is the songs manager's list.
    window->SelectGroupItem(artists->IndexOfArtist("Cee", aitNone));
    QImage image;
    // Drawing comes first because the click below takes its point from the song's BrowserRect.
    browser->renderTo(image);
    const QPoint row = songTitled("Song 4")->BrowserRect().center();
    // The button is part of the held buttons on the press and no longer on the release, as in a
    // real click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(row), QPointF(browser->mapToGlobal(row)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(row), QPointF(browser->mapToGlobal(row)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser, &release);
    // The click in the browser must arrive in the manager's list, as CollectSelectedSongs takes
    // the artists view's selection from there.
    ASSERT_EQ(songs->SelectedSongs()->Count(), 1);
    QList<TMdrSongItem *> collected;
    EXPECT_TRUE(window->CollectSelectedSongs(&collected));
    EXPECT_EQ(collected, QList<TMdrSongItem *>({songTitled("Song 4")}));

    // The wheel scrolls the browser when the cursor is over it.
    window->SelectGroupItem(0);
    QCursor::setPos(browser->mapToGlobal(browser->rect().center()));
    // As with the list, the pointer may not have moved, so its real position decides whether the
    // wheel is checked.
    if (browser->rect().contains(browser->mapFromGlobal(QCursor::pos()))) {
        EXPECT_TRUE(window->HandleMouseWheel(-120));
        // One notch down from offset 0 moves the browser by 64 pixels.
        EXPECT_EQ(browser->VertOffset(), 64);
    }
    // The list view takes the bar back.
    window->ViewAction(lstFolders)->trigger();
    EXPECT_TRUE(browser->isHidden());
    EXPECT_TRUE(list()->isVisible());
}
