// The library window's commands on the offscreen window over the real songs
// manager: prompts answered here, the library saved and loaded again.
#include "LibraryViewFixture.h"
#include "libraryui/LocalManagerWnd.h"

#include "FileDialogs.h"
#include "ScopedEnvironment.h"
#include "ScopedHandler.h"
#include "controls/GlobalResource.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraScrollButtonsBar.h"
#include "foundation/MakerServer.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/MyHabits.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/ArtistsBrowserActionBars.h"
#include "libraryui/MediaShowPainters.h"
#include "libraryui/WebLinks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Fixture that drives the window through its named actions while a repeating timer answers the
// modal dialogs those actions open. A test fills answers, triggers an action and then reads asked,
// nowPlaying and the library. The prompts are answered within the trigger, so the results can be
// read on the next line.
class LocalManagerCommandsTest : public LibraryViewTest
{
protected:
    // Builds on the base fixture's library, then adds the window, the now-playing recorders and
    // the answering timer. The recorders are set on the songs manager of this moment; reload()
    // replaces that manager and does not set them again, so nowPlaying records nothing of what is
    // added afterwards.
    void SetUp() override
    {
        LibraryViewTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the window would be built over a library that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        openWindow();
        // Stands in for the program's now-playing list. The returned value is the new entry's
        // index: the first song gives 1 - 1 = 0, the next 1. A "<clear>" entry counts as well, so
        // a song added right after a clear gets 1.
        songs->OnAddSongItemToNowPlayings = [this](TMdrSongsManager *, TMdrSongItem *song, int) {
            nowPlaying.append(song->Title());
            return int(nowPlaying.size()) - 1;
        };
        // The marker goes into the same list as the titles, so a test can see whether the clearing
        // came before the songs.
        songs->OnClearNowPlayings = [this](TMdrSongsManager *) { nowPlaying.append("<clear>"); };
        // A modal dialog runs an event loop of its own while the action that opened it waits. The
        // timer still fires in that loop, which is how a prompt gets its answer without a second
        // thread.
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [this] { answerModal(); });
        answering.start();
    }

    // Also runs after a SetUp that returned early: stopping an idle timer and resetting a null
    // window do nothing. The window goes before the base class takes down the library it shows.
    void TearDown() override
    {
        answering.stop();
        window.reset();
        LibraryViewTest::TearDown();
    }

    // Needs the songs manager in place. Called by SetUp and again by reload(), each time for a new
    // window object.
    void openWindow()
    {
        window = makeLibraryWindow();
        // Shown, so that the views have their size and take clicks.
        window->show();
        // Delivers the pending show and resize events first, so that the view is fitted to the
        // size the window really got.
        QCoreApplication::processEvents();
        window->FitCurrentView();
    }

    // The library written and read again by a new songs manager.
    void reload()
    {
        // The order matters: the window goes before the manager it works on, the manager saves
        // before it is destroyed, and only then is the library read back. Item pointers taken
        // earlier belong to the old library, so tests look their songs, genres and playlists up
        // again by title afterwards.
        window.reset();
        songs->SaveNow(false);
        songs.reset();
        openLibrary();
        openWindow();
    }

    // Answers for the next prompts, in order: "yes", "no", "cancel",
    // "=text" typed into an input box and confirmed, or "file=path" chosen
    // in a file or folder dialog. Each prompt's text
    // (and an input box's first value after "|") is kept in asked.
    void answerModal()
    {
        // The timer also ticks while no prompt is open, and a dialog can be active before it is
        // visible. Both cases return before an answer is taken, so the queue stays in step with
        // the prompts.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // With no answer left, the substitute matches neither "yes", "file=" nor "=", so each
        // branch below declines. An unplanned prompt therefore closes instead of blocking the run,
        // and its text still lands in asked, where a comparison can find it.
        const QString answer = answers.isEmpty() ? QStringLiteral("unexpected") : answers.takeFirst();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            asked.append(box->text());
            // Buttons are found by role, so captions do not matter. Whatever is not "yes" looks
            // for the No button, "cancel" included.
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == (answer == "yes" ? QMessageBox::YesRole : QMessageBox::NoRole)) {
                    button->click();
                    return;
                }
            // Reached when the box has no button of the wanted role. A plain message with just an
            // OK button ends here, which is why tests may write "ok" as its answer: the word
            // itself has no meaning, it only uses up one place in the queue.
            box->reject();
            return;
        }
        // A file dialog is a QDialog too and may hold a line edit of its own, so it has to be
        // recognised before the input box branch below.
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            asked.append(files->windowTitle());
            // Read before the choice is made, as choosing may move the dialog to another folder.
            openedIn.append(files->directory().absolutePath());
            if (answer.startsWith("file=")) {
                // Dropping five characters removes "file=": "file=/tmp/a" chooses "/tmp/a".
                testsupport::chooseInFileDialog(files, answer.mid(5));
            } else {
                files->reject();
            }
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        auto *edit = modal->findChild<QLineEdit *>();
        if (!dialog)
            return;
        // The texts of the labels are joined without a separator, then "|" and the edit's first
        // value follow, as in "Please input new song name:|Two". A dialog without an edit ends in
        // a bare "|".
        QString prompt;
        for (QLabel *label : modal->findChildren<QLabel *>())
            prompt += label->text();
        asked.append(prompt + "|" + (edit ? edit->text() : QString()));
        // "=" alone confirms an empty text, which is different from "cancel": the first accepts
        // the dialog with nothing typed, the second rejects it.
        if (edit && answer.startsWith('=')) {
            edit->setText(answer.mid(1));
            dialog->accept();
        } else {
            dialog->reject();
        }
    }

    // Asked of the window on each call, so the result is right after reload() too. A pointer kept
    // across a reload would belong to the destroyed window.
    TMdrMediaBrowserPlusShow *list() const { return window->ListView(); }

    // Web actions reading a settings file whose [Lyrics] ring site is
    // ringHost (empty: none, as shipped), with no maker's server.
    std::unique_ptr<TMdrMediaFunctionEx> webActions(const QByteArray &ringHost)
    {
        // Each call writes the same file under the test's root anew, so the last caller's ring
        // host is the one on disk. The caller sets its handlers on the result and then moves it
        // into the songs manager.
        auto web = std::make_unique<TMdrMediaFunctionEx>();
        const QString settings = root + "Settings.ini";
        QFile file(settings);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nWebServerUrl=\r\n[Lyrics]\r\nRingHost=" + ringHost + "\r\nPartnerId=77\r\n");
        // Closing flushes the text to disk; LoadSettings reads the file by its path and could
        // otherwise find it incomplete.
        file.close();
        web->LoadSettings(settings);
        return web;
    }

    // The first titled song row of the list view's current view, scrolled
    // into view and placed: its title and its rectangle as shown.
    struct TShownRow
    {
        QString Title;
        // In the widget's own coordinates, with the scroll offsets already taken off, so mouse
        // events can use it as it is.
        TUltraRect Rect;
    };
    // Walks the groups and, within each, its song rows, and stops at the first song that has a
    // title. Without one it returns an empty TShownRow, so callers check the title before using
    // the rectangle.
    TShownRow firstSongRow()
    {
        TMdrMediaBrowserPlusShow *view = list();
        for (int g = 0; g < view->GetChildCount(0, -1, -1); ++g)
            for (int i = 0; i < view->GetChildCount(0, -1, g); ++i)
                if (TMdrSongItem *song = view->GetShowPlus()->GetSongItem(1, g, i); song && !song->Title().isEmpty()) {
                    // Scrolling comes before reading the rectangle and the offsets, as it changes
                    // the offsets subtracted below.
                    view->ScrollToItem(1, g, i, 1);
                    QImage placed;
                    // The picture itself is thrown away; drawing it is what places the rows.
                    view->renderTo(placed);
                    TUltraRect rect;
                    view->GetItemRect(1, g, i, rect);
                    // Turns content coordinates into widget coordinates: a row whose top is 540 in
                    // a view scrolled down by 500 is at 40 on the widget.
                    return {song->Title(), rect.Translated(-view->HorzOffset(), -view->VertOffset())};
                }
        return {};
    }

    // The middle of a row cell (TMdrMediaSongShowEx::rcPlay ...) of a row
    // the painter lays out.
    static QPoint cellMiddle(TMdrMediaSongShowEx &painter, const TUltraRect &row, int cell)
    {
        // Moves the painter's own row layout to the given row, so the painter passed in is
        // changed. The cells are read straight afterwards, before another row can take the layout
        // over.
        painter.RowLayout.SetBounds(row);
        const TUltraRect at = painter.RowLayout.GetCellRect(cell);
        return QPoint((at.Left + at.Right) / 2, (at.Top + at.Bottom) / 2);
    }

    void trigger(const char *name)
    {
        // An unknown name fails the test, but ASSERT leaves only this helper: the calling test
        // goes on with its next line.
        QAction *action = window->Action(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    // A click on a row of the list view, with Ctrl when asked.
    void click(int level, int parentIndex, int index, bool ctrl = false)
    {
        // Level 0 with parentIndex -1 addresses a group's own row by its index; level 1 addresses
        // the song row index inside group parentIndex.
        clickRow(list(), level, parentIndex, index, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }

    // The artists browser scrolled to the artist's block, every item it
    // shows placed.
    TMdrArtistsBrowser *browserAt(TMdrArtistItem *artist)
    {
        // The layout is computed before the artist's top is asked for, since that position depends
        // on it. The artist has to be in the current library, as it is found by its index there.
        TMdrArtistsBrowser *browser = window->ArtistsBrowser();
        browser->RecalcLayout();
        browser->ScrollTo(browser->GetArtistsTop(library()->GetArtists()->IndexOf(artist)));
        QImage placed;
        browser->renderTo(placed);
        return browser;
    }

    // The middle of the song's row in the browser, or of the album's body
    // (beside its cover, below its title) when song is null.
    QPoint browserPointOf(TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song)
    {
        // Returns a null point when the item is not among those shown, which the callers test with
        // isNull(). It scrolls the browser, so a point from an earlier call may no longer lie on
        // its item.
        TMdrArtistsBrowser *browser = browserAt(artist);
        QPoint found;
        // The visitor goes on while it returns true. It returns found.isNull(), so the walk ends
        // at the first match.
        browser->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
            if (song && item.Song == song)
                found = QPoint((item.SongRect.Left + item.SongRect.Right) / 2,
                               (item.SongRect.Top + item.SongRect.Bottom) / 2);
            else if (!song && item.Album == album && !item.Song)
                found = QPoint(item.AlbumLayout->DetailRight - 10, item.AlbumLayout->Picture.Bottom - 5);
            return found.isNull();
        });
        return found;
    }

    // The row of a song in group g of the current view.
    int rowTitled(int g, const QString &title)
    {
        // The result is a position in the view's present order, or -1 when the title is absent.
        // Rows move after a deletion, so tests look a row up immediately before they click it.
        for (int i = 0; i < list()->GetChildCount(0, -1, g); ++i)
            if (TMdrSongItem *song = list()->GetShowPlus()->GetSongItem(1, g, i); song && song->Title() == title)
                return i;
        return -1;
    }

    // Sorted, so that two snapshots compare equal whatever order the library keeps. Equal titles
    // stay in as separate entries, which makes the comparison count songs and not just names.
    QStringList songTitles() const
    {
        QStringList titles;
        for (int i = 0; i < library()->GetSongs()->GetSongCount(); ++i)
            titles << library()->GetSongs()->GetSong(i)->Title();
        titles.sort();
        return titles;
    }

    // Takes the list by value, so the caller's copy keeps its order.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // In the library's own order; used to compare the lists before and after a command.
    QStringList playlistTitles() const
    {
        QStringList titles;
        TMdrAllPlaylistsLinks *all = library()->GetPlaylists();
        for (int i = 0; i < all->Count(); ++i)
            titles << all->GetPlaylist(i)->GetCatalogTitle();
        return titles;
    }

    // Reads the first playlist of that title, in playlist order. An entry without a song gives an
    // empty string, so it still counts in size().
    QStringList playlistSongs(const QString &name) const
    {
        TMdrAllPlaylistsLinks *all = library()->GetPlaylists();
        for (int i = 0; i < all->Count(); ++i)
            if (all->GetPlaylist(i)->GetCatalogTitle() == name) {
                QStringList titles;
                for (TMdrSongItem *song : TMdrSongsManager::SongsOf(all->GetPlaylist(i)))
                    titles << (song ? song->Title() : QString());
                return titles;
            }
        // A marker instead of an empty list, so that a playlist that was not made cannot pass for
        // one that is there but empty.
        return {"<none>"};
    }

    // Null until openWindow() has run, and so still null in TearDown when SetUp gave up early.
    std::unique_ptr<TfmLocalManager> window;
    QTimer answering;
    // Taken from the front, one for each prompt. Assigning a new list drops whatever an earlier
    // step left unused.
    QStringList answers;
    // Grows until a test clears it, so an index into it counts the prompts since the last clear().
    QStringList asked;
    // The folders the file dialogs opened in.
    QStringList openedIn;
    // Titles in the order they were added, with "<clear>" wherever the list was emptied.
    QStringList nowPlaying;
};

// Deleting one row shifts the ones below it, so going by row numbers in the order of the clicks
// would hit the wrong songs. Rows 7, 2 and 5 are picked to show that precisely those titles go,
// whatever the order of selection.
TEST_F(LocalManagerCommandsTest, RowsCtrlSelectedOutOfOrderDeleteExactlyTheirSongs)
{
    window->SetShowType(lstCombineAlbums);
    const int tens = combinedIndex("Tens");
    ASSERT_GE(tens, 0);
    window->SelectGroupItem(tens);
    // Clicked bottom-up and interleaved: 7, 2, 5.
    click(1, tens, rowTitled(tens, "Song 7"));
    // The plain click before this one starts a new selection; Ctrl adds to it. Three clicks
    // therefore give a count of 3.
    click(1, tens, rowTitled(tens, "Song 2"), true);
    click(1, tens, rowTitled(tens, "Song 5"), true);
    ASSERT_EQ(window->SelectionCount(), 3);
    const QStringList before = songTitles();

    answers = {"yes"};
    trigger("actDelSong");
    EXPECT_EQ(asked, QStringList{"Are you sure delete these songs?"});
    // One entry is removed for each title from the full snapshot, so a song too many or too few
    // makes the lists differ.
    QStringList expected = before;
    for (const QString gone : {"Song 2", "Song 5", "Song 7"})
        expected.removeOne(gone);
    EXPECT_EQ(songTitles(), expected);
    // Nothing else is shown selected: a second Delete, Yes removes nothing.
    EXPECT_EQ(window->SelectionCount(), 0);
    // The answer is again "yes", so a selection left over on the rows that moved up would cost
    // further songs and show in the titles.
    answers = {"yes"};
    trigger("actDelSong");
    EXPECT_EQ(songTitles(), expected);

    // The same list after a save and a load shows that the deletion reached the saved library and
    // not just the one in memory.
    reload();
    EXPECT_EQ(songTitles(), expected);
}

// Goes through the delete question for one song, a group row, an empty selection and the second
// delete action. asked is cleared between the steps, so each comparison sees the prompts of its
// own step.
TEST_F(LocalManagerCommandsTest, DeleteAsksByTheSelectionAndNoKeepsTheSongs)
{
    window->SetShowType(lstCombineAlbums);
    const int first = combinedIndex("First");
    window->SelectGroupItem(first);
    const QStringList before = songTitles();

    // One song: its title in the question; No keeps it.
    click(1, first, rowTitled(first, "One"));
    answers = {"no"};
    trigger("actDelSong");
    EXPECT_EQ(asked, QStringList{"Are you sure delete song: \"One\"?"});
    EXPECT_EQ(songTitles(), before);

    // A group row alone: no song in focus, no question.
    asked.clear();
    click(0, -1, first);
    // No answer is queued. If a question did come up, the timer would decline it and asked would
    // no longer be empty.
    trigger("actDelSong");
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(songTitles(), before);

    // Nothing selected: the many-songs question, and Yes deletes nothing.
    list()->SelectItem(-1, -1, -1);
    ASSERT_EQ(window->SelectionCount(), 0);
    answers = {"yes"};
    trigger("actDelSong");
    EXPECT_EQ(asked, QStringList{"Are you sure delete these songs?"});
    EXPECT_EQ(songTitles(), before);

    // One song, Yes.
    asked.clear();
    click(1, first, rowTitled(first, "Two"));
    answers = {"yes"};
    // A different action from the one used above, yet it asks the same question before it deletes.
    trigger("actDeleteNow");
    EXPECT_EQ(asked, QStringList{"Are you sure delete song: \"Two\"?"});
    QStringList expected = before;
    expected.removeOne("Two");
    EXPECT_EQ(songTitles(), expected);
}

// The same out-of-order selection as for library songs, here on favourites, where a delete takes
// the entry off the list and leaves the song in the library.
TEST_F(LocalManagerCommandsTest, FavouritesSelectedOutOfOrderLeaveTheListOnce)
{
    for (const QString title : {"Song 1", "Song 2", "Song 3", "Song 4"})
        songs->AddToMyFavoriteSongs(songTitled(title));
    window->SetShowType(lstMyHabits);
    TMdrMyFavoriteSongsItem *favourites = library()->GetMyHabits()->MyFavoriteSongs();
    ASSERT_EQ(favourites->Count(), 4);
    click(1, 0, rowTitled(0, "Song 4"));
    click(1, 0, rowTitled(0, "Song 1"), true);
    click(1, 0, rowTitled(0, "Song 3"), true);
    // Preparing the popup is what sets which entries are visible, so the two visibility checks
    // have to come after it.
    QMenu *menu = window->PrepareListPopup();
    EXPECT_EQ(menu, window->ListBrowserMenu());
    EXPECT_TRUE(window->Action("actDeleteMyFavoriteSongs")->isVisible());
    EXPECT_FALSE(window->Action("actDelSong")->isVisible());

    answers = {"yes"};
    trigger("actDeleteMyFavoriteSongs");
    EXPECT_EQ(asked, QStringList{"Are you sure delete these songs?"});
    // Of four favourites, 4, 1 and 3 were selected, so 4 - 3 = 1 remains, and the next line checks
    // that it is "Song 2".
    ASSERT_EQ(favourites->Count(), 1);
    EXPECT_EQ(list()->GetShowPlus()->GetSongItem(1, 0, 0), songTitled("Song 2"));
    // The entry left is not shown selected: a second Delete keeps it.
    EXPECT_EQ(window->SelectionCount(), 0);
    answers = {"yes"};
    trigger("actDeleteMyFavoriteSongs");
    EXPECT_EQ(favourites->Count(), 1);
    // The songs stay in the library.
    EXPECT_NE(songTitled("Song 1"), nullptr);
    EXPECT_NE(songTitled("Song 4"), nullptr);
}

// Deletes a genre that has been saved already, so the next save has to remove it from the stored
// library too.
TEST_F(LocalManagerCommandsTest, ADeletedGenreStaysDeletedAfterASave)
{
    // Puts the genre on disk first. Without this save a deletion that was never written would pass
    // as well, since there would be nothing stored to come back.
    songs->SaveNow(false);
    window->SetShowType(lstGenres);
    TMdrAllGenresLinks *genres = library()->GetGenres();
    ASSERT_GE(genres->GetGenreCount(), 1);
    // Just the first genre, whichever that is: the title it is checked by is read from it below.
    const int rock = 0;
    // Copied before the deletion, because the question and the check after the reload both need
    // the name once the genre is gone.
    const QString title = genres->GetGenre(rock)->GetCatalogTitle();
    const int count = genres->GetGenreCount();
    window->SelectGroupItem(rock);
    // The delete command acts on the current group, so the selection has to have arrived there
    // first.
    ASSERT_EQ(window->CurrentGroupIndex(), rock);

    answers = {"yes"};
    trigger("actDeleteCatalogItem");
    EXPECT_EQ(asked, QStringList{"Are you sure to delete genre: \"" + title + "\"?"});
    EXPECT_EQ(genres->GetGenreCount(), count - 1);

    reload();
    EXPECT_EQ(library()->GetGenres()->GetGenreCount(), count - 1);
    // The count alone could match by chance, so the remaining genres are also compared by name.
    for (int g = 0; g < library()->GetGenres()->GetGenreCount(); ++g)
        EXPECT_NE(library()->GetGenres()->GetGenre(g)->GetCatalogTitle(), title);
}

// Typed names go in without an extension, and ".mp3" is kept from the old file. Each step checks
// the disk and the library's path together, as the two have to change together or not at all.
TEST_F(LocalManagerCommandsTest, EditFileNameRenamesTheFileOnDiskAndRefusesBadNames)
{
    window->SetShowType(lstFolders);
    const int pop = folderIndex("Pop");
    ASSERT_GE(pop, 0);
    window->SelectGroupItem(pop);
    click(1, pop, rowTitled(pop, "One"));
    // The entry's caption depends on the view and is set here: "Edit File Name" among folders,
    // "Rename Track Title" in the albums view, as the next test shows.
    window->PrepareListPopup();
    EXPECT_EQ(window->Action("actRenameBrowserItem")->text(), "Edit File Name");
    const QString folder = root + "Music/Pop/";

    // Refused: a separator, an existing file's name, an empty name; each
    // time the user is told why.
    const std::pair<QString, QString> refusals[] = {
        {"sub/x", "\"sub/x\" is no file name: it may not be empty, \".\" or \"..\", nor hold \"/\" or \"\\\"."},
        {"two", "The folder holds a file named \"two.mp3\" already."},
        {"", "\"\" is no file name: it may not be empty, \".\" or \"..\", nor hold \"/\" or \"\\\"."},
    };
    // Each refused name takes two answers: the first is typed into the input box, the second
    // closes the message that explains the refusal. "two" is refused because it stands for
    // "two.mp3", which the folder already holds.
    for (const auto &[refused, why] : refusals) {
        asked.clear();
        answers = {"=" + refused, "ok"};
        trigger("actRenameBrowserItem");
        EXPECT_TRUE(QFile::exists(folder + "one.mp3")) << refused.toStdString();
        EXPECT_EQ(songTitled("One")->GetFileItem()->LocalPath(), folder + "one.mp3");
        // Compares the whole list, so a further prompt would fail here too. The box offers "one",
        // the current name without its extension.
        EXPECT_EQ(asked, QStringList({"Please input new file name|one", why}));
    }
    // A file gone from the disk behind the library's back.
    ASSERT_TRUE(QFile::rename(folder + "one.mp3", folder + "moved.mp3"));
    asked.clear();
    answers = {"=uno", "ok"};
    trigger("actRenameBrowserItem");
    // value(1) gives an empty string when there was no second prompt, so a missing message fails
    // the comparison instead of reading past the end.
    EXPECT_EQ(asked.value(1), "The file is not on the disk any more: " + folder + "one.mp3");
    // Puts the file back under the name the library still holds; the steps below start from there.
    ASSERT_TRUE(QFile::rename(folder + "moved.mp3", folder + "one.mp3"));
    asked.clear();
    // Cancel changes nothing.
    answers = {"cancel"};
    trigger("actRenameBrowserItem");
    EXPECT_TRUE(QFile::exists(folder + "one.mp3"));

    answers = {"=first song"};
    trigger("actRenameBrowserItem");
    // The old name must be gone as well as the new one present, since a copy would also leave
    // "first song.mp3" in the folder.
    EXPECT_FALSE(QFile::exists(folder + "one.mp3"));
    EXPECT_TRUE(QFile::exists(folder + "first song.mp3"));
    EXPECT_EQ(songTitled("One")->GetFileItem()->LocalPath(), folder + "first song.mp3");

    reload();
    ASSERT_NE(songTitled("One"), nullptr);
    EXPECT_EQ(songTitled("One")->GetFileItem()->LocalPath(), folder + "first song.mp3");
    // A scan finds the same file, not a new one.
    const int files = library()->GetFiles()->GetFileCount();
    // Scans the same folder again. Had the library kept the old path, the renamed file would be
    // counted as a new one and the number of files would grow.
    songs->ImportFolder(root + "Music");
    // Waits for the import to finish; the count is only meaningful after that.
    ASSERT_TRUE(settle());
    EXPECT_EQ(library()->GetFiles()->GetFileCount(), files);
}

// Renames a song title and an artist through the same kind of input box, then checks both again
// after a reload.
TEST_F(LocalManagerCommandsTest, RenamesOfTitlesAndArtists)
{
    // Outside the Folders view the browser item's rename is the title's.
    window->SetShowType(lstCombineAlbums);
    const int first = combinedIndex("First");
    window->SelectGroupItem(first);
    click(1, first, rowTitled(first, "Two"));
    window->PrepareListPopup();
    EXPECT_EQ(window->Action("actRenameBrowserItem")->text(), "Rename Track Title");
    answers = {"=Second Song"};
    trigger("actRenameBrowserItem");
    EXPECT_EQ(asked.value(0), "Please input new song name:|Two");
    EXPECT_NE(songTitled("Second Song"), nullptr);

    // The artist in the artists view: "Ann" to "ANN" changes nothing.
    window->SetShowType(lstArtists);
    TMdrArtistItem *ann = artistNamed("Ann");
    ASSERT_NE(ann, nullptr);
    // In the artists view the group index is the artist's position in the library's artist list.
    window->SelectGroupItem(library()->GetArtists()->IndexOf(ann));
    ASSERT_EQ(window->ArtistsBrowser()->SelectedArtist(), ann);
    answers = {"=ANN"};
    trigger("actRenameArtist");
    // asked is not cleared in this test: entry 0 is the title prompt, entry 1 the first artist
    // prompt.
    EXPECT_EQ(asked.value(1), "Please input new artist name:|Ann");
    EXPECT_EQ(ann->ArtistName(), "Ann");
    answers = {"=Anna"};
    trigger("actRenameArtist");
    // Read through the song and not through ann, so the check holds whichever artist item the song
    // belongs to after the rename.
    EXPECT_EQ(songTitled("One")->GetArtistItem()->ArtistName(), "Anna");

    reload();
    ASSERT_NE(songTitled("Second Song"), nullptr);
    EXPECT_EQ(songTitled("One")->GetArtistItem()->ArtistName(), "Anna");
}

// Checks that a rating from the menu reaches the selected songs and survives a save. Three stars
// are stored as 6.
TEST_F(LocalManagerCommandsTest, StarThreeRatesEachSelectedSongSix)
{
    window->SetShowType(lstCombineAlbums);
    const int tens = combinedIndex("Tens");
    window->SelectGroupItem(tens);
    click(1, tens, rowTitled(tens, "Song 1"));
    click(1, tens, rowTitled(tens, "Song 4"), true);
    click(1, tens, rowTitled(tens, "Song 8"), true);
    // Reads the selection back before the menu is used, so a wrong selection is reported here and
    // not as a wrong rating later.
    QStringList picked;
    for (int i = 0; i < window->SelectionCount(); ++i)
        picked << window->SelectedSongAt(i)->Title();
    ASSERT_EQ(picked, (QStringList{"Song 1", "Song 4", "Song 8"}));
    // New songs start at 6: the picked ones start at 0 here.
    for (const QString &title : picked)
        songs->SetSongRating(songTitled(title), 0);
    // Stores the zeros, so a 6 found after the reload can only come from the menu command.
    songs->SaveNow(false);
    // An unselected song, kept for comparison after the command.
    const qint32 other = songTitled("Song 2")->Rate;
    // The entry is found by its text, so its place in the menu does not matter; the assertion
    // below catches a missing one before it is used.
    QAction *star3 = nullptr;
    for (QAction *entry : window->RatingMenu()->actions())
        if (entry->text() == "Star 3")
            star3 = entry;
    ASSERT_NE(star3, nullptr);
    star3->trigger();
    for (const QString title : {"Song 1", "Song 4", "Song 8"})
        EXPECT_EQ(songTitled(title)->Rate, 6) << title.toStdString();
    EXPECT_EQ(songTitled("Song 2")->Rate, other);

    reload();
    for (const QString title : {"Song 1", "Song 4", "Song 8"})
        EXPECT_EQ(songTitled(title)->Rate, 6) << title.toStdString();
}

// The command tries the selected songs first. When that prompt yields no name, it asks a second
// time for the whole group, with the group's name as the default.
TEST_F(LocalManagerCommandsTest, SaveAsNewPlaylistTakesTheSelectionElseTheGroup)
{
    window->SetShowType(lstCombineAlbums);
    const int tens = combinedIndex("Tens");
    window->SelectGroupItem(tens);
    click(1, tens, rowTitled(tens, "Song 6"));
    click(1, tens, rowTitled(tens, "Song 3"), true);
    // Read before the command runs, because making a playlist may change which untitled name comes
    // next.
    const QString untitled = songs->GetUntitledPlaylistName();
    answers = {"=Picked"};
    trigger("actSaveSongsAsNewPlaylist");
    // Sorted on purpose: the test asks which songs were taken and says nothing about their order.
    EXPECT_EQ(sorted(playlistSongs("Picked")), (QStringList{"Song 3", "Song 6"}));
    // No default name: the next untitled one is offered.
    EXPECT_EQ(asked.value(0), "Input new playlist title|" + untitled);

    // An empty name falls back to the group, whose name is the default.
    asked.clear();
    // Two prompts in one run: "=" confirms an empty name for the selection, "=Whole" then names
    // the playlist made from the group.
    answers = {"=", "=Whole"};
    trigger("actSaveSongsAsNewPlaylist");
    EXPECT_EQ(asked.value(1), "Input new playlist title|Tens");
    // Ten songs is the whole album, against the two that are selected.
    EXPECT_EQ(playlistSongs("Whole").size(), 10);

    // Cancel, then Cancel again in the fallback: nothing made.
    const QStringList made = playlistTitles();
    // One "cancel" for each of the two prompts, since the first one only leads on to the second.
    answers = {"cancel", "cancel"};
    trigger("actSaveSongsAsNewPlaylist");
    EXPECT_EQ(playlistTitles(), made);

    // A single group row: straight to the group.
    asked.clear();
    click(0, -1, tens);
    answers = {"=Group"};
    trigger("actSaveSongsAsNewPlaylist");
    // A single prompt shows that the step for selected songs was left out altogether.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(playlistSongs("Group").size(), 10);

    reload();
    EXPECT_EQ(sorted(playlistSongs("Picked")), (QStringList{"Song 3", "Song 6"}));
    EXPECT_EQ(playlistSongs("Group").size(), 10);
}

// In the artists view the chosen artist lives in the browser, while the list view behind it can
// still hold a group of another view. The catalog commands have to take the browser's artist.
TEST_F(LocalManagerCommandsTest, ArtistsViewCatalogCommandsActOnTheBrowsersArtist)
{
    // The list view remembers a group of another view.
    window->SetShowType(lstFolders);
    window->SelectGroupItem(folderIndex("Ten"));
    // Makes sure that the list really holds a group; otherwise a command that took the wrong one
    // would go unnoticed.
    ASSERT_GE(list()->CurrentGroupIndex(), 0);

    window->SetShowType(lstArtists);
    const int ann = library()->GetArtists()->IndexOf(songTitled("One")->GetArtistItem());
    window->SelectGroupItem(ann);
    // The window has to report the browser's artist here, not the folder left in the list.
    ASSERT_EQ(window->CurrentGroupIndex(), ann);

    answers = {"=Ann's"};
    trigger("actSaveCatalogItemAsNewPlaylist");
    EXPECT_EQ(asked.value(0), "Input new playlist title|Ann");
    QStringList annSongs = playlistSongs("Ann's");
    annSongs.sort();
    EXPECT_EQ(annSongs, (QStringList{"One", "Two"}));

    // Play with no selected song plays the artist, the list cleared first.
    ASSERT_EQ(window->SelectionCount(), 0);
    trigger("actPlaySongs");
    // Fatal, because first() on an empty list is undefined.
    ASSERT_FALSE(nowPlaying.isEmpty());
    EXPECT_EQ(nowPlaying.first(), "<clear>");
    // Skips the "<clear>" entry at index 0, leaving the titles that followed it.
    QStringList played = nowPlaying.mid(1);
    played.sort();
    EXPECT_EQ(played, (QStringList{"One", "Two"}));
}

// A table of views and rows with the popup each must give. Shown and Hidden name only the entries
// worth checking, not the full menu.
TEST_F(LocalManagerCommandsTest, MenuRulesFollowTheViewAndTheSelection)
{
    struct Case
    {
        TMdrMediaGroupType Type;
        // True clicks the first song of group 0, false clicks the row of group 0 itself. The
        // search view gets neither, see the loop.
        bool SongRow;
        // The object name of the expected menu, which tells the song popup and the catalog popup
        // apart.
        const char *Menu;
        QStringList Shown;
        QStringList Hidden;
    };
    const auto visible = [this](const QString &name) { return window->Action(name)->isVisible(); };
    const Case cases[] = {
        {lstFolders,
         true,
         "pmListBrowser",
         {"actPlaySongListsSelectedItems", "actRenameBrowserItem", "actDelSong", "actLocSong"},
         {"actDeleteMyFavoriteSongs", "actPlayTopHitsArtistItem", "actCreateMySong"}},
        {lstFolders,
         false,
         "pmListCatalog",
         {"actLocateFolder", "actRenameCatalogItem", "actDeleteCatalogItem"},
         {"actPlaySearchAll", "actSearchByKey"}},
        {lstCombineAlbums,
         false,
         "pmListCatalog",
         {"actRenameCatalogItem", "actPlayListCatalog"},
         {"actLocateFolder", "actPlaySearchAll"}},
        {lstGenres, false, "pmListCatalog", {"actDeleteCatalogItem"}, {"actRenameCatalogItem", "actLocateFolder"}},
        {lstPlaylists, false, "pmListCatalog", {"actRenameCatalogItem"}, {"actLocateFolder"}},
        {lstSearch, false, "pmListCatalog", {"actPlaySearchAll"}, {"actPlayListCatalog", "actRenameCatalogItem"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Menu) + " in view " + std::to_string(c.Type));
        window->SetShowType(c.Type);
        // The search view is tested with no group selected and no row clicked, so it does not
        // depend on any search result.
        if (c.Type != lstSearch)
            window->SelectGroupItem(0);
        if (c.SongRow)
            click(1, 0, 0);
        else if (c.Type != lstSearch)
            click(0, -1, 0);
        // Has to come before the visibility checks: the same actions are shown or hidden anew for
        // each view and row.
        QMenu *menu = window->PrepareListPopup();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), c.Menu);
        for (const QString &name : c.Shown)
            EXPECT_TRUE(visible(name)) << name.toStdString();
        for (const QString &name : c.Hidden)
            EXPECT_FALSE(visible(name)) << name.toStdString();
    }
    // Read after the loop. The playlists case is the last in which this entry is visible; the
    // search case that follows hides it.
    EXPECT_EQ(window->Action("actRenameCatalogItem")->text(), "Rename Playlist");
    // The artists view has no list popup.
    window->SetShowType(lstArtists);
    EXPECT_EQ(window->PrepareListPopup(), nullptr);
    // Without a program's properties window the command is off.
    window->ApplySongMenuRules();
    // This test sets no SongPropertiesFormFactory, and the command depends on one. The next test
    // sets it and finds the command enabled.
    EXPECT_FALSE(window->Action("actShowSongProperties")->isEnabled());
}

TEST_F(LocalManagerCommandsTest, PropertiesOpenThroughTheProgramsWindow)
{
    // The program's window as the face manager sees it: it records what it
    // was asked to show and whether the library's threads were paused.
    struct RecordingForm : QObject, TMdrSongPropertiesForm
    {
        // Filled by the factory below before the form is handed over; both pointers refer to
        // objects that the test and its fixture own.
        QList<QStringList> *Shown = nullptr;
        TMdrSongsManager *Songs = nullptr;
        // Collects the titles between ClearSongs() and ShowProperties(), for the case of several
        // songs.
        QStringList Added;
        bool PausedWhileShown = false;
        void ClearSongs() override { Added.clear(); }
        void AddSong(TMdrSongItem *song) override { Added << song->Title(); }
        void ShowProperties(TMdrSongItem *song) override
        {
            // Sampled at the moment of showing, because the pause is over again once the command
            // has returned.
            PausedWhileShown = Songs->AllThreadPaused();
            // A song means a request for that one alone; null means the songs passed to AddSong()
            // beforehand.
            Shown->append(song ? QStringList{song->Title()} : Added);
        }
    };
    QList<QStringList> shown;
    int made = 0;
    RecordingForm *form = nullptr;
    // Declared after the locals its lambda refers to, so it is destroyed before them.
    testsupport::ScopedHandler onSongPropertiesFormFactory(songs->FaceMan()->SongPropertiesFormFactory,
                                                           [&](TMdrWindowsFaceManager *) {
                                                               // Counts in the outer made. The form declared on the
                                                               // next line has the same name and hides the counter
                                                               // for the rest of the lambda.
                                                               ++made;
                                                               auto made = std::make_unique<RecordingForm>();
                                                               made->Shown = &shown;
                                                               made->Songs = songs.get();
                                                               // A plain pointer for the checks at the end;
                                                               // ownership passes on with the returned unique_ptr.
                                                               form = made.get();
                                                               return std::unique_ptr<QObject>(std::move(made));
                                                           });
    window->SetShowType(lstCombineAlbums);
    const int first = combinedIndex("First");
    window->SelectGroupItem(first);
    click(1, first, rowTitled(first, "Two"));
    window->PrepareListPopup();
    // With a factory set, preparing the popup enables the command, and an action has to be enabled
    // to be triggered.
    ASSERT_TRUE(window->Action("actShowSongProperties")->isEnabled());
    trigger("actShowSongProperties");
    click(1, first, rowTitled(first, "One"), true);
    trigger("actShowSongProperties");
    // The first entry came from a direct song, the second from the collected list.
    EXPECT_EQ(shown, (QList<QStringList>{{"Two"}, {"Two", "One"}}));
    EXPECT_EQ(made, 1);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->PausedWhileShown);
    // The threads run again after the window.
    EXPECT_FALSE(songs->AllThreadPaused());
}

TEST_F(LocalManagerCommandsTest, BrowserPopupsShowTheirMenusAndADoubleClickOnASongPlaysIt)
{
    window->SetShowType(lstArtists);
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    TMdrSongItem *one = songTitled("One");
    browser->SelectItems(one->GetArtistItem(), one->GetAlbumItem(), one);
    ASSERT_EQ(browser->FocusedSong(), one);
    // Hides the menu after looking, so an open popup cannot stand in the way of the next one.
    const auto shows = [](QMenu *menu) {
        const bool shown = menu->isVisible();
        menu->hide();
        return shown;
    };
    // The three popup events are raised directly, without a right click, so this checks what the
    // window attached to them and not the browser's mouse handling.
    browser->OnArtistTitlePopup(browser);
    EXPECT_TRUE(shows(window->ArtistsMenu()));
    browser->OnAlbumPopup(browser);
    EXPECT_TRUE(shows(window->AlbumsMenu()));
    browser->OnSongPopup(browser);
    EXPECT_TRUE(shows(window->SongMenu()));
    // A local song offers no download entries.
    EXPECT_FALSE(window->Action("actDownloadSong")->isVisible());

    // A double click where the hit test found the song plays it alone.
    QPoint onSong;
    // Returning true passes on to the next item, false ends the walk once the song is found.
    browser->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
        if (item.Song != one)
            return true;
        onSong = QPoint((item.SongRect.Left + item.SongRect.Right) / 2, (item.SongRect.Top + item.SongRect.Bottom) / 2);
        return false;
    });
    ASSERT_FALSE(onSong.isNull());
    TMdrArtistItem *artist = nullptr;
    TMdrAlbumItem *album = nullptr;
    TMdrSongItem *song = nullptr;
    // The hit test also stores the part it found, which HitPart() returns. The double-click event
    // gets only the browser, so the hit has to be in place before it is raised.
    browser->HitTest(onSong, &artist, &album, &song);
    ASSERT_EQ(browser->HitPart(), TMdrArtistsBrowser::hpSong);
    int played = -1;
    testsupport::ScopedHandler onAfterAddToNowPlayings(songs->OnAfterAddToNowPlayings,
                                                       [&played](TMdrSongsManager *, int index) { played = index; });
    browser->OnDblClick(browser);
    EXPECT_EQ(nowPlaying, QStringList{"One"});
    // The index the recorder returned: the song is the only entry, so 1 - 1 = 0. A cleared list
    // would have put "<clear>" first and given 1.
    EXPECT_EQ(played, 0);
}

// What the views' double clicks and row buttons ask of the program: the
// songs added to the now-playing list, the lyric searches and the ring
// pages, each by its song's title.
struct RowCommands
{
    QStringList lyrics;
    QStringList rings;
    // The indexes passed to OnAfterAddToNowPlayings, which are those the fixture's recorder
    // returned, not titles.
    QList<int> played;
};

// A double click on a song and each row button as the mouse makes them, in
// every view, bound by the window alone.
TEST_F(LocalManagerCommandsTest, DoubleClicksAndRowButtonsOfEveryViewDoTheirCommands)
{
    // The address is loopback and the page request ends in OnOpenUrl below, so no site is
    // contacted.
    auto web = webActions("http://127.0.0.1:9");
    // Hides the fixture's asked for the rest of this test; the name means the row commands here,
    // not the prompts.
    RowCommands asked;
    // The search text is made of an artist and a title. With no artist it starts with a blank, so
    // it is trimmed before it is compared.
    web->OnLyricSearch = [&asked](TMdrMediaFunctionEx *, const QString &text) { asked.lyrics << text.trimmed(); };
    web->OnOpenUrl = [&asked](TMdrMediaFunctionEx *self, const QString &, const QString &kind) {
        // Other kinds of page are ignored here, so rings holds ring requests alone.
        if (kind == "Ring")
            asked.rings << self->Title;
    };
    // The songs manager owns the web actions from here on; the handlers have to be set before this
    // line, as web is empty after it.
    songs->MediaFuncEx = std::move(web);
    testsupport::ScopedHandler onAfterAddToNowPlayings(
        songs->OnAfterAddToNowPlayings, [&asked](TMdrSongsManager *, int index) { asked.played << index; });
    // A right click can leave a popup open, and an open popup would take the clicks meant for the
    // view.
    const auto hideMenus = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(top))
                top->hide();
    };

    // Presses and releases as the mouse makes them; a double click is a
    // click, the second press and its release.
    const auto click = [](QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        // The move comes first so that the row and its button are hovered, as they are when a real
        // pointer arrives there.
        mouse(widget, QEvent::MouseMove, at, Qt::NoButton);
        clickAt(widget, at, Qt::NoModifier, button);
    };
    const auto doubleClick = [&click](QWidget *widget, QPoint at) {
        click(widget, at);
        mouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    };
    // Points are passed as functions and worked out anew for each click, so a layout that changed
    // in between is taken into account.
    const auto expectCommands = [&](QWidget *widget, const QString &title,
                                    const std::function<QPoint(int cell)> &cellPoint, const std::function<QPoint()> &rowPoint) {
        // Emptied for each view, so that the indexes start at 0 again.
        nowPlaying.clear();
        asked = {};
        doubleClick(widget, rowPoint());
        // One entry for the whole sequence: the click that a double click starts with must not
        // play the song by itself.
        EXPECT_EQ(nowPlaying, QStringList{title}) << "the double click plays the song";
        EXPECT_EQ(asked.played, QList<int>{0});
        // Either button releases a play button.
        for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton})
            click(widget, cellPoint(TMdrMediaSongShowEx::rcPlay), button);
        hideMenus();
        EXPECT_EQ(nowPlaying, (QStringList{title, title, title}));
        // The double click gave 0, then the right and the left click on the play button gave 1 and
        // 2.
        EXPECT_EQ(asked.played, (QList<int>{0, 1, 2}));
        click(widget, cellPoint(TMdrMediaSongShowEx::rcLyric));
        EXPECT_EQ(asked.lyrics, QStringList{title});
        click(widget, cellPoint(TMdrMediaSongShowEx::rcRing));
        EXPECT_EQ(asked.rings, QStringList{title});
        EXPECT_EQ(nowPlaying.size(), 3) << "lyric and ring add nothing";
    };

    for (TMdrMediaGroupType type : {lstCombineAlbums, lstFolders, lstGenres, lstPlaylists}) {
        SCOPED_TRACE(int(type));
        window->SetShowType(type);
        // Scrolls to the row and places it, so the rectangle stays valid for the clicks that
        // follow in this view.
        const TShownRow row = firstSongRow();
        ASSERT_FALSE(row.Title.isEmpty()) << "a song row";
        TMdrMediaSongShowEx &painter = *list()->GetShowPlus()->SongShow();
        expectCommands(
            list(), row.Title, [&](int cell) { return cellMiddle(painter, row.Rect, cell); },
            [&] { return QPoint(row.Rect.Left + 12, row.Rect.Top + 4); });
    }

    SCOPED_TRACE("artists");
    window->SetShowType(lstArtists);
    TMdrSongItem *one = songTitled("One");
    // Called before the song's rectangle is read below, because this is what scrolls to the song
    // and places it.
    const QPoint onSong = browserPointOf(one->GetArtistItem(), one->GetAlbumItem(), one);
    ASSERT_FALSE(onSong.isNull());
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    const QRect songRow = one->BrowserRect();
    // The browser has a painter of its own; the cells must be worked out with that one and not
    // with the list view's.
    TMdrMediaSongShowEx &painter = *browser->SongPainter();
    const TUltraRect browserRow =
        TUltraRect::InclusiveFromSize(songRow.left(), songRow.top(), songRow.width() + 1, songRow.height() + 1);
    expectCommands(
        browser, "One", [&](int cell) { return cellMiddle(painter, browserRow, cell); },
        [&] { return QPoint(songRow.left() + 12, onSong.y()); });
}

TEST_F(LocalManagerCommandsTest, TheArtistsActionOpensTheArtistMenu)
{
    window->SetShowType(lstArtists);
    TMdrArtistItem *cee = artistNamed("Cee");
    TMdrArtistsBrowser *browser = browserAt(cee);
    TMdrArtistBlockLayout layout;
    // Visits the shown items to the end and keeps a copy of the layout, since the item is only
    // passed in for the visit. The entry without an album is the artist's own.
    browser->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
        if (item.Artist == cee && !item.Album)
            layout = *item.ArtistLayout;
        return true;
    });
    // Hovering the title band places the bar on it.
    mouse(browser, QEvent::MouseMove, QPoint(layout.ActionCell.Left, layout.Title.Top + 30), Qt::NoButton);
    TUltraScrollButtonsBar *bar = browser->ActionBars()->ArtistBar();
    TUltraScrollButtonItem *button = bar->ButtonAt(0);
    // Without an area the bar was not placed by the hover, and the point below would mean nothing.
    ASSERT_TRUE(button && button->HasArea());
    // The button's rectangle is relative to the bar, so the bar's position is added: a button from
    // 5 to 25 on a bar at 300 is at 305 to 325 in the browser.
    const TUltraRect area = button->BoundsRect().Translated(bar->Left, bar->Top);
    ASSERT_GT(area.InclusiveWidth(), 10);
    const QPoint at((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);

    clickAt(browser, at);
    // The press chose the artist; the menu opens once it is over.
    EXPECT_EQ(browser->SelectedArtist(), cee);
    // The menu does not open inside the click, so events are processed until it shows or the time
    // is up.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->ArtistsMenu()->isVisible(); }, 10000));
    EXPECT_TRUE(window->ArtistsMenu()->actions().contains(window->Action("actPlayArtist")));
    EXPECT_TRUE(window->ArtistsMenu()->actions().contains(window->Action("actDelArtist")));
    window->ArtistsMenu()->hide();
    // Its entries act on that artist.
    trigger("actAddArtistToPL");
    // Compares the number of entries with the artist's number of songs. A "<clear>" would make it
    // one more, so this also shows that adding keeps what was there.
    EXPECT_EQ(nowPlaying.size(), TMdrSongsManager::SongsOf(cee).size());
}

// The folder dialog opens in the user's music folder, and the next import
// in the folder it took.
TEST_F(LocalManagerCommandsTest, ImportFolderTakesTheChosenFoldersSongsAndCancelTakesNone)
{
    // Made after the library was opened and in a folder of their own, so the songs are unknown
    // until the import. The second file lies a level deeper and checks that subfolders are taken
    // in.
    mp3("Later/a.mp3", "Eve", "Late", "Late One");
    mp3("Later/deeper/b.mp3", "Eve", "Late", "Late Two");
    // Home and configuration folder both point below the test's root, so the dialog opens in a
    // music folder the test has made and not in that of the user running it.
    testsupport::ScopedEnvironment environment;
    environment.set("HOME", root + "home");
    environment.set("XDG_CONFIG_HOME", root + "home/.config");
    const QString music = root + "home/Music";
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_TRUE(window->FunctionsMenu()->actions().contains(window->Action("actImportDirectory")));
    EXPECT_TRUE(window->FunctionsMenu()->actions().contains(window->Action("ActImportFiles")));
    answers = {"cancel"};
    trigger("actImportDirectory");
    // Waits even after the cancel, so an import started by mistake would have finished before its
    // song is looked for.
    ASSERT_TRUE(settle());
    EXPECT_EQ(songTitled("Late One"), nullptr);
    answers = {"file=" + root + "Later"};
    trigger("actImportDirectory");
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked.size(), 2);
    ASSERT_NE(songTitled("Late One"), nullptr);
    ASSERT_NE(songTitled("Late Two"), nullptr);
    answers = {"cancel"};
    trigger("ActImportFiles");
    // The second dialog still opens in the music folder, because a cancelled one leaves the
    // starting folder alone. The third opens in Later, the folder that the second took, although
    // it belongs to another command.
    EXPECT_EQ(openedIn, (QStringList{music, music, root + "Later"}));
    reload();
    EXPECT_NE(songTitled("Late Two"), nullptr);
}

// The command works on the album selected in the browser, and the cover is kept as the chosen
// file's path, which must still be there after a reload.
TEST_F(LocalManagerCommandsTest, SelectCoverPictureSetsTheSelectedAlbumsCoverAndKeepsIt)
{
    window->SetShowType(lstArtists);
    TMdrSongItem *three = songTitled("Song 3");
    // Selects the album along with the song; the cover command needs both the artist and the album
    // to be chosen.
    window->ArtistsBrowser()->SelectItems(three->GetArtistItem(), three->GetAlbumItem(), three);
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    const QString picture = root + "pictures/red.png";
    QDir().mkpath(root + "pictures");
    ASSERT_TRUE(red.save(picture));
    EXPECT_TRUE(window->AlbumsMenu()->actions().contains(window->Action("actChangeAlbumPic")));
    answers = {"cancel"};
    trigger("actChangeAlbumPic");
    // Also proves that the album had no cover name before, so the value found later comes from the
    // chosen file.
    EXPECT_TRUE(albumNamed("Tens")->CoverFileName().isEmpty());
    answers = {"file=" + picture};
    trigger("actChangeAlbumPic");
    EXPECT_EQ(albumNamed("Tens")->CoverFileName(), picture);
    // The change has to be marked as well as made.
    EXPECT_TRUE(songs->DataModified());
    reload();
    EXPECT_EQ(albumNamed("Tens")->CoverFileName(), picture);
}

// The command replaces the file behind a song, but only for one that counts as online. Local,
// cancelled and accepted runs are compared by the song's file id.
TEST_F(LocalManagerCommandsTest, ImportLocalSongFileGivesAnOnlineSongTheChosenFile)
{
    window->SetShowType(lstArtists);
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    TMdrSongItem *one = songTitled("One");
    const qint32 oldFile = one->FileId();
    // A local song: nothing is asked.
    browser->SelectItems(one->GetArtistItem(), one->GetAlbumItem(), one);
    trigger("actImportLocalSongToSongItem");
    EXPECT_TRUE(asked.isEmpty());

    // From here the command treats the song as online and opens its dialog; the run above, with
    // the song still local, asked nothing.
    one->SongSource = 1;
    const QString chosen = mp3("Fetched/one.mp3", "Ann", "First", "One");
    // One answer for each of the two runs: the cancelled one must leave the file id as it was.
    answers = {"cancel", "file=" + chosen};
    trigger("actImportLocalSongToSongItem");
    EXPECT_EQ(one->FileId(), oldFile);
    trigger("actImportLocalSongToSongItem");
    EXPECT_EQ(asked.size(), 2);
    // The chosen file must now be in the library's file list, and it is looked up by its path to
    // get the id that the song should carry.
    const TMdrFileItem *file = library()->GetFiles()->GetFile(library()->GetFiles()->IndexOfFileName(chosen));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(one->FileId(), file->FileId);
    EXPECT_TRUE(one->OnlineData()->Downloaded);
}

TEST_F(LocalManagerCommandsTest, RingOpensTheRingPageForTheFocusedSongOnly)
{
    // A ring address of loopback; the page goes to the event, not opened.
    auto web = webActions("http://127.0.0.1:9");
    QStringList urls;
    QStringList texts;
    QStringList kinds;
    web->OnSongAction = [&texts](TMdrMediaFunctionEx *, const QString &text) { texts << text; };
    web->OnOpenUrl = [&](TMdrMediaFunctionEx *, const QString &url, const QString &kind) {
        urls << url;
        kinds << kind;
    };
    // A value left from an earlier use. It must not end up in the ring address, so the address is
    // expected with an empty artist.
    web->Artist = "Stale";
    // Kept for the last checks, as web gives up its ownership on the next line.
    TMdrMediaFunctionEx *links = web.get();
    songs->MediaFuncEx = std::move(web);
    int notConfigured = 0;
    testsupport::ScopedHandler onSiteNotConfigured(
        window->OnSiteNotConfigured, [&notConfigured](TfmLocalManager *, const QString &) { ++notConfigured; });
    window->SetShowType(lstArtists);
    TMdrSongItem *two = songTitled("Two");
    window->ArtistsBrowser()->SelectItems(two->GetArtistItem(), two->GetAlbumItem(), two);
    EXPECT_TRUE(window->SongMenu()->actions().contains(window->Action("actSearchSongRing")));
    trigger("actSearchSongRing");
    EXPECT_EQ(kinds, QStringList{"Ring"});
    // Fatal, because the next check reads the first entry.
    ASSERT_EQ(urls.size(), 1);
    // The cleared artist, a blank, the title.
    EXPECT_EQ(urls.at(0), "http://127.0.0.1:9/TnSend/P3001.htm?uid=77&mn=%20Two&a=&b=&c=&d=&e=&f=");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.at(0).trimmed(), "Two");
    EXPECT_TRUE(links->Artist.isEmpty());
    EXPECT_EQ(notConfigured, 0) << "a configured site says nothing";
}

// Without a ring site (the shipped settings) Ring tells the user so, as the
// play centre's Ring does: through the host that hosts the window, else in
// a balloon; from a row's button and from the song menu alike.
TEST_F(LocalManagerCommandsTest, RingWithoutARingSiteSaysSo)
{
    // With a maker's server set there would be a page to open instead of a message, so the test
    // needs it to be empty.
    ASSERT_TRUE(GetMakerServerUrl(QStringLiteral("/musics/")).isEmpty()) << "no page to fall back on";
    auto web = webActions("");
    QStringList opened;
    web->OnOpenUrl = [&opened](TMdrMediaFunctionEx *, const QString &url, const QString &) { opened << url; };
    songs->MediaFuncEx = std::move(web);
    // Noted before the resource is created, so that only one made by this test is freed at its
    // end.
    const bool madeResource = !GlobalResource();
    QStringList balloons;
    CreateGlobalResource()->OnShowTrayBalloon = [&balloons](const QString &, const QString &text, int, int) {
        balloons << text;
    };
    // The balloon handler writes to a local list, so it has to be taken off even when an assertion
    // leaves the test early. The guard is declared after that list and so runs before the list is
    // destroyed.
    const auto releaseResource = qScopeGuard([madeResource] {
        GlobalResource()->OnShowTrayBalloon = nullptr;
        if (madeResource)
            FreeGlobalResource();
    });

    // An assertion in here returns from the lambda alone. The case then fails again at the message
    // it expects.
    const auto rowButton = [this] {
        window->SetShowType(lstCombineAlbums);
        const TShownRow row = firstSongRow();
        ASSERT_FALSE(row.Title.isEmpty());
        const QPoint ring = cellMiddle(*list()->GetShowPlus()->SongShow(), row.Rect, TMdrMediaSongShowEx::rcRing);
        mouse(list(), QEvent::MouseMove, ring, Qt::NoButton);
        clickAt(list(), ring);
    };
    const auto songMenu = [this] {
        window->SetShowType(lstArtists);
        TMdrSongItem *two = songTitled("Two");
        window->ArtistsBrowser()->SelectItems(two->GetArtistItem(), two->GetAlbumItem(), two);
        trigger("actSearchSongRing");
    };
    const QString said = QStringLiteral("No web site is configured for \"Ring\".");
    // Two ways to ask for the ring, each with and without a host's handler. Since what is said
    // must not depend on the way, both share one expectation.
    const struct
    {
        const char *what;
        std::function<void()> ring;
        bool hosted;
    } cases[] = {
        {"row button, hosted", rowButton, true},
        {"song menu, hosted", songMenu, true},
        {"row button, alone", rowButton, false},
        {"song menu, alone", songMenu, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList told;
        using Told = decltype(window->OnSiteNotConfigured);
        // An empty handler stands for a window without a host, which makes it use the balloon.
        // Both sides of the choice are written as Told, since a lambda and an empty function have
        // no common type by themselves.
        testsupport::ScopedHandler onSiteNotConfigured(
            window->OnSiteNotConfigured,
            c.hosted ? Told([&told](TfmLocalManager *, const QString &command) { told << command; }) : Told());
        balloons.clear();
        c.ring();
        if (c.hosted) {
            // The host receives just the command's caption; the full sentence is the window's own
            // and goes into the balloon.
            EXPECT_EQ(told, QStringList{"Ring"}) << "the host says it with the command's caption";
            EXPECT_TRUE(balloons.isEmpty());
        } else {
            EXPECT_EQ(balloons, QStringList{said});
        }
    }
    EXPECT_TRUE(opened.isEmpty()) << "no page opened";
    window->OnSiteNotConfigured = nullptr;
}

// Where a view held an item when it left the library.
enum class LeaveHold { Focused, Hovered, Pressed, Selected };

// Used only for the trace that names a failing case. The last return is for a value outside the
// enum.
const char *holdName(LeaveHold hold)
{
    switch (hold) {
    case LeaveHold::Focused: return "focused";
    case LeaveHold::Hovered: return "hovered";
    case LeaveHold::Pressed: return "pressed";
    case LeaveHold::Selected: return "selected";
    }
    return "";
}

// The program's properties window: it reads the songs it is given.
struct LeaveTestPropertiesForm : QObject, TMdrSongPropertiesForm
{
    QStringList *Shown = nullptr;
    // Nothing is cleared on purpose: Shown collects each title read during the test, so one from a
    // departed song cannot be lost before it is checked.
    void ClearSongs() override {}
    void AddSong(TMdrSongItem *song) override { Shown->append(song->Title()); }
    void ShowProperties(TMdrSongItem *song) override
    {
        // For several songs the argument is null and the titles have already come in through
        // AddSong().
        if (song)
            Shown->append(song->Title());
    }
};

// Three kinds of item, each removed while the browser holds it in four ways, make twelve cases.
// After each removal the test plays the input that would use a stale pointer and checks that the
// browser has let go of the item.
TEST_F(LocalManagerCommandsTest, ItemsThatLeaveTheLibraryLeaveTheArtistsBrowserFirst)
{
    QStringList shown;
    testsupport::ScopedHandler onSongPropertiesFormFactory(songs->FaceMan()->SongPropertiesFormFactory,
                                                           [&](TMdrWindowsFaceManager *) {
                                                               auto form = std::make_unique<LeaveTestPropertiesForm>();
                                                               form->Shown = &shown;
                                                               return std::unique_ptr<QObject>(std::move(form));
                                                           });
    window->SetShowType(lstArtists);
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    QWidget *view = browser;

    // Each case a song of its own, under an artist and an album of its own.
    struct Case
    {
        // What is deleted: the song itself, or the album or artist it is the only song of.
        const char *Gone;
        LeaveHold Hold;
    };
    const Case cases[] = {
        {"song", LeaveHold::Focused},   {"song", LeaveHold::Hovered},   {"song", LeaveHold::Pressed},
        {"song", LeaveHold::Selected},  {"album", LeaveHold::Focused},  {"album", LeaveHold::Hovered},
        {"album", LeaveHold::Pressed},  {"album", LeaveHold::Selected}, {"artist", LeaveHold::Focused},
        {"artist", LeaveHold::Hovered}, {"artist", LeaveHold::Pressed}, {"artist", LeaveHold::Selected},
    };
    // One title for each case, taken by the same index, so a new case needs a new title here as
    // well.
    const QStringList titles = {"Song 0", "Song 1", "Song 2", "Song 3", "Song 4", "Song 5",
                                "Song 6", "Song 7", "Song 8", "Song 9", "Lame",   "Lossless"};
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const Case &test = cases[n];
        SCOPED_TRACE(std::string(test.Gone) + " " + holdName(test.Hold));
        const QString title = titles.at(n);
        // Gives the song an artist and an album that hold nothing else, so deleting either takes
        // this song and leaves those of the later cases.
        songs->MoveSongToArtistAlbum(songTitled(title), QString("Case %1").arg(n), QString("Case %1").arg(n));
        // Looked up again after the move, so that album and artist are read from the song as it
        // now stands.
        TMdrSongItem *song = songTitled(title);
        ASSERT_NE(song, nullptr);
        TMdrAlbumItem *album = song->GetAlbumItem();
        TMdrArtistItem *artist = song->GetArtistItem();
        const QPoint at = browserPointOf(artist, album, song);
        ASSERT_FALSE(at.isNull());

        switch (test.Hold) {
        case LeaveHold::Focused: clickAt(view, at); break;
        case LeaveHold::Hovered: mouse(view, QEvent::MouseMove, at, Qt::NoButton); break;
        case LeaveHold::Pressed: mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton); break;
        case LeaveHold::Selected: {
            // In the selection beside a song that holds the focus.
            clickAt(view, at, Qt::ControlModifier);
            // The second Ctrl click moves the focus to "Two" and keeps the first song in the
            // selection, so the item that leaves is selected but not focused.
            TMdrSongItem *two = songTitled("Two");
            clickAt(view, browserPointOf(two->GetArtistItem(), two->GetAlbumItem(), two), Qt::ControlModifier);
            ASSERT_EQ(window->SelectionCount(), 2);
            break;
        }
        }

        // It leaves: through the menu's Delete when it is the focused song,
        // else through the songs manager.
        const QString gone = test.Gone;
        // The menu command deletes the focused song, so it fits this one case. In the others the
        // focus is elsewhere or not set, and the manager is called directly.
        if (gone == "song" && test.Hold == LeaveHold::Focused) {
            answers = {"yes"};
            trigger("actDelSong");
        } else if (gone == "song") {
            songs->DeleteSong(song, false);
        } else if (gone == "album") {
            songs->DeleteAlbum(album, false);
        } else {
            songs->DeleteArtist(artist);
        }
        // Holds for album and artist too: their songs leave with them. From here on song, album
        // and artist serve only as addresses to compare and must not be read.
        ASSERT_EQ(songTitled(title), nullptr);

        // The press ends, the hovered row takes a release, and the keys and
        // clicks that use the focus follow: Shift+Enter, Ctrl and a right
        // click on another album's body (the song menu), Del.
        mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        trigger("actShowSongProperties");
        TMdrAlbumItem *first = albumNamed("First");
        const QPoint body = browserPointOf(first->GetArtistItem(), first, nullptr);
        clickAt(view, body, Qt::ControlModifier, Qt::RightButton);
        window->SongMenu()->hide();
        // If the command finds another song in focus and asks about it, the answer keeps that song
        // for the later cases.
        answers = {"no"};
        trigger("actDelSong");
        // Painting goes through the items once more, so an item still held somewhere would be used
        // here.
        QImage painted;
        browser->renderTo(painted);

        EXPECT_FALSE(shown.contains(title));
        EXPECT_NE(browser->FocusedSong(), song);
        EXPECT_EQ(browser->PressedSong(), nullptr);
        // With just the song deleted, its album is not part of what left, so this check is for the
        // other two kinds.
        if (gone != "song") {
            EXPECT_NE(browser->SelectedAlbum(), album);
        }
        if (gone == "artist") {
            EXPECT_NE(browser->SelectedArtist(), artist);
        }
        for (int i = 0; i < window->SelectionCount(); ++i)
            EXPECT_NE(window->SelectedSongAt(i), nullptr);
        // A plain click on nothing clears the selection for the next case.
        clickAt(view, QPoint(browser->width() / 2, 1));
        // An answer that no prompt took would otherwise meet the first prompt of the next case.
        answers.clear();
        asked.clear();
    }
}

// The list view's counterpart: favourites, songs and folders are removed while their row is
// focused, hovered, pressed or selected. The view must then hold no row at all, so that a
// following Delete has nothing to act on.
TEST_F(LocalManagerCommandsTest, ItemsThatLeaveTheLibraryLeaveTheListViewsFirst)
{
    // Six entries, because four cases take one each and at least one must be left afterwards for
    // the Delete that follows.
    for (const QString title : {"Song 1", "Song 2", "Song 3", "Song 4", "Song 5", "Song 6"})
        songs->AddToMyFavoriteSongs(songTitled(title));
    TMdrMyFavoriteSongsItem *favourites = library()->GetMyHabits()->MyFavoriteSongs();
    // A favourite leaves in the my-habits view, a song in the albums view,
    // a folder in the folders view (the folder of the favourites' songs
    // last: its songs leave the lists).
    struct Case
    {
        TMdrMediaGroupType View;
        LeaveHold Hold;
    };
    const Case cases[] = {
        {lstMyHabits, LeaveHold::Focused},      {lstMyHabits, LeaveHold::Hovered},
        {lstMyHabits, LeaveHold::Pressed},      {lstMyHabits, LeaveHold::Selected},
        {lstCombineAlbums, LeaveHold::Focused}, {lstCombineAlbums, LeaveHold::Hovered},
        {lstCombineAlbums, LeaveHold::Pressed}, {lstCombineAlbums, LeaveHold::Selected},
        {lstFolders, LeaveHold::Focused},       {lstFolders, LeaveHold::Hovered},
        {lstFolders, LeaveHold::Pressed},       {lstFolders, LeaveHold::Selected},
    };
    const QStringList folders = {"Pop", "Rock", "Mixed", "Ten"};
    // Moves on only in folder cases, so the four of them use the four folders in the order listed.
    int folderCase = 0;
    for (const Case &test : cases) {
        const bool folder = test.View == lstFolders;
        const bool song = test.View == lstCombineAlbums;
        SCOPED_TRACE(std::string(folder ? "folder " : song ? "song " : "favourite ") + holdName(test.Hold));
        window->SetShowType(test.View);
        // Looked up by name in each case, because the groups move up when one is deleted.
        // Favourites are the first group of their view.
        const int group = folder ? folderIndex(folders.at(folderCase++)) : song ? combinedIndex("Tens") : 0;
        ASSERT_GE(group, 0);
        window->SelectGroupItem(group);
        // The row held: the folder's own row, or the group's first row.
        const int level = folder ? 0 : 1;
        // A folder is addressed as a group row, so its parent is -1 and its index is the group; a
        // song or favourite is row 0 inside the group.
        const int parent = folder ? -1 : group;
        const int index = folder ? group : 0;
        // Scrolled first, since the offsets used for the point below change with it.
        list()->ScrollToItem(level, parent, index, 1);
        TUltraRect rect;
        list()->GetItemRect(level, parent, index, rect);
        // Content position less the scroll offset gives the widget position: a row from 0 to 400
        // with its top at 540, scrolled down by 500, is clicked at (200, 44).
        const QPoint at((rect.Left + rect.Right) / 2 - list()->HorzOffset(), rect.Top + 4 - list()->VertOffset());
        switch (test.Hold) {
        case LeaveHold::Focused: clickAt(list(), at); break;
        case LeaveHold::Hovered: mouse(list(), QEvent::MouseMove, at, Qt::NoButton); break;
        case LeaveHold::Pressed: mouse(list(), QEvent::MouseButtonPress, at, Qt::LeftButton); break;
        case LeaveHold::Selected:
            clickAt(list(), at);
            // A second row joins the selection, so one selected row would still be there after the
            // first has left. A folder case keeps its single row.
            if (!folder)
                click(1, group, 1, true);
            break;
        }
        if (folder) {
            songs->DeleteFolder(library()->GetDirectories()->GetDirectory(group));
        } else if (song) {
            songs->DeleteSong(list()->GetShowPlus()->GetSongItem(1, group, 0), false);
        } else {
            // Ensures that an entry remains after this removal; with an empty list the later count
            // could not show a wrong deletion.
            ASSERT_GT(favourites->Count(), 1);
            songs->RemoveFromMyFavoriteSongs(static_cast<TMdrMyFavoriteSongItem *>(favourites->Items(0)));
        }

        // Nothing is shown selected, hot or current any more...
        EXPECT_EQ(window->SelectionCount(), 0);
        EXPECT_EQ(list()->CurrentGroupIndex(), -1);
        EXPECT_TRUE(list()->Selection()->HotItem()->ItemData()->IsEmpty());
        // In the pressed case the button is still down at this point, so the view has to forget
        // the press on its own. The release comes only on the next line.
        EXPECT_FALSE(list()->MouseIsDown());
        mouse(list(), QEvent::MouseButtonRelease, at, Qt::LeftButton);
        // ... so the next Delete finds nothing to remove.
        const int favouritesLeft = favourites->Count();
        const QStringList songsLeft = songTitles();
        // More than enough agreement for two commands: whatever is asked is confirmed, so a row
        // still held would really be deleted and show in the lists.
        answers = {"yes", "yes", "yes"};
        trigger(test.View == lstMyHabits ? "actDeleteMyFavoriteSongs" : "actDeleteCatalogItem");
        trigger("actDelSong");
        EXPECT_EQ(songTitles(), songsLeft);
        EXPECT_EQ(favourites->Count(), favouritesLeft);
        // Drops the answers that were not needed, so they cannot confirm a prompt in the next
        // case.
        answers.clear();
        asked.clear();
    }
}

} // namespace
