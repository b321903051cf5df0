// The download centre as a window: the texts of its rows, a sort stored in
// the shown order, its painting, the task-list panel, and the commands on
// finished songs.

#include "shell/DownloadCenterWnd.h"

#include "FakeFileManager.h"
#include "PrivateSessionBus.h"
#include "controls/UrlCatcher.h"

#include "controls/MediaCenterResource.h"
#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "media/SongLinkItems.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "LoopbackHttpServer.h"
#include "ShellTestHome.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using shell_test::ShellHome;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Runs the event loop until the condition holds or the time is up. Network and D-Bus replies
// arrive through that loop, so merely sleeping would never let them in. The condition is asked
// once more at the end, so it should have no side effects, and a result that comes in with the
// last round still counts.
bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A centre with its lists loaded and its questions answered by the test. Helpers add finished
// songs, read their titles from the view, the catalogue or the saved file, and imitate selection
// and header clicks. Comparing the three sources shows at which stage a change was lost.
class DownloadWindow : public ::testing::Test
{
protected:
    DownloadWindow()
    {
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);
        centre = std::make_unique<TfmDownloadCenter>();
        centre->ApplyDownloadSettings();
        centre->LoadLists();
        // Takes the place of a question to the user: the text is noted and the test's current
        // answer is returned. The answer is read when the question comes, so a test can change it
        // between two commands.
        centre->OnConfirm = [this](const QString &text) {
            questions << text;
            return answer;
        };
    }

    // Looks the catalogue up through the centre each time, so it must not be called once a test
    // has reset the centre.
    TMdrLocalDownItemObject &finished() const { return *centre->LocalDownloads().FinishedCatalog(); }

    // A finished song at the end of the list, its file made when asked.
    TMdrLocalDownItemObject *addFinished(const QString &title, const QDateTime &added, bool withFile = true,
                                         bool withData = true)
    {
        const QString file = music + u'/' + title + QStringLiteral(".mp3");
        // Leaving out the file makes an entry whose path leads nowhere. Otherwise the file's
        // content is its own title, which lets a test recognise the file after it has been moved.
        if (withFile) {
            EXPECT_TRUE(writeFile(file, title.toUtf8()));
        }
        // The new entry is filled in first and joins the finished catalogue at the end of this
        // helper. The view is not refreshed here, so a test calls RefreshDownloadedView after
        // adding its songs.
        TMdrLocalDownCompleteItem *entry = centre->LocalDownloads().NewCompleteItem();
        TUltraMultiDownloadItem &task = entry->Task();
        task.SetTargetPath(file);
        task.Title = title;
        task.AddTime = added;
        // Without song data the task still has a path, a title and a time, but the columns of the
        // finished list stay blank.
        if (withData) {
            auto *data = new TMdrSongDownloadItemExData;
            data->Task = &task;
            data->LinkItem().SongTitle = title;
            data->LinkItem().ArtistTitle = QStringLiteral("Artist of ") + title;
            data->LinkItem().AlbumTitle = QStringLiteral("Album of ") + title;
            data->LinkItem().SearchKeyText = title.toLower();
            data->Keyword = title.toLower();
            task.SetData(data);
        }
        finished().AddItem(entry);
        return entry;
    }

    // Reads the titles as displayed, walking the tree from the top. They come from the cells, so a
    // row without song data gives an empty string.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (TUltraTreeNode *node = centre->treeDownloaded->GetFirst(); node;
             node = centre->treeDownloaded->GetNext(node))
            titles << centre->treeDownloaded->Text(node, TfmDownloadCenter::fcTitle);
        return titles;
    }

    // Reads the task titles in the catalogue's own order, whatever the tree is showing.
    static QStringList storedTitles(const TMdrLocalDownItemObject &catalog)
    {
        QStringList titles;
        for (int i = 0; i < catalog.Count(); ++i)
            titles << catalog.GetItem(i)->Task().Title;
        return titles;
    }

    // Loads the file into separate lists, so changes still waiting in the centre's memory are not
    // seen. A test uses it to check that a command has saved.
    static QStringList savedTitles()
    {
        TMdrLocalDownloadLists saved;
        EXPECT_TRUE(saved.Load(TfmDownloadCenter::LocalDownManFile()));
        return storedTitles(*saved.Manager().FinishedCatalog());
    }

    // Sets selection and focus separately, as commands may look at either. NoUpdate moves the
    // current row without changing what is selected; a negative focused leaves the current row
    // where it was.
    void select(const QList<int> &rows, int focused)
    {
        TUltraStringTree *tree = centre->treeDownloaded;
        tree->clearSelection();
        for (const int row : rows)
            tree->selectionModel()->select(tree->IndexOf(tree->RootNode()->Child(row)),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (focused >= 0)
            tree->selectionModel()->setCurrentIndex(tree->IndexOf(tree->RootNode()->Child(focused)),
                                                    QItemSelectionModel::NoUpdate);
    }

    // Clicks the middle of a column title, away from the edges where a press would start resizing.
    // The position comes from the header's layout, so the window has to be shown and large enough
    // for the column to be in view.
    void clickHeader(TUltraStringTree *tree, int column)
    {
        QHeaderView *header = tree->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Declared first because music asks it for a folder, and therefore destroyed last, after the
    // centre that uses its files.
    ShellHome home;
    const QString music = home.folder(QStringLiteral("Music"));
    std::unique_ptr<TfmDownloadCenter> centre;
    // Grows through the whole test and is not cleared between commands, so later checks look at
    // the size or at the last text.
    QStringList questions;
    bool answer = true;
};

} // namespace

TEST_F(DownloadWindow, FinishedRowsShowTheSongAndRowsWithoutSongDataShowNothing)
{
    addFinished(QStringLiteral("River"), QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
    // The same time and a real file, but no song data: the missing data is the one thing that can
    // blank this row.
    addFinished(QStringLiteral("Bare"), QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)), true, false);
    centre->RefreshDownloadedView();
    ASSERT_EQ(centre->treeDownloaded->RootNodeCount(), 2);
    EXPECT_EQ(centre->lblCount->text(), QStringLiteral("2"));

    // Expected texts in column order, since the index is used as the column number below. Month,
    // day and hour have no leading zero, while minutes and seconds do: 7:08:09.
    const QStringList river = {QStringLiteral("River"),          QStringLiteral("Artist of River"),
                               QStringLiteral("Album of River"), QStringLiteral("Audio"),
                               QStringLiteral("river"),          music,
                               QStringLiteral("River.mp3"),      QStringLiteral("2026-3-5 7:08:09")};
    TUltraTreeNode *first = centre->treeDownloaded->GetFirst();
    TUltraTreeNode *second = centre->treeDownloaded->GetNext(first);
    for (int column = 0; column < river.size(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(centre->treeDownloaded->Text(first, column), river[column]);
        // Every column is empty, even folder, file name and time, which could be taken from the
        // task itself.
        EXPECT_EQ(centre->treeDownloaded->Text(second, column), QString());
    }
    EXPECT_EQ(centre->treeDownloaded->ColumnTitles(), QStringList({"Title", "Artist", "Album", "Media Type", "Keyword",
                                                                   "Folder", "Filename", "Downloaded Time"}));
    EXPECT_EQ(centre->treeDownloading->ColumnTitles(),
              QStringList({"Song Title", "Progress", "File Size", "Download Speed", "Thread", "Status", "Remain Time",
                           "Media Type", "Keyword", "Filename", "Folder"}));

    // Titles follow the language.
    UltraGlobalRes()->SetActiveLanguage(1);
    EXPECT_EQ(centre->treeDownloaded->ColumnTitle(TfmDownloadCenter::fcTitle), QStringLiteral("标题"));
    EXPECT_EQ(centre->treeDownloading->ColumnTitle(TfmDownloadCenter::tcStatus), QStringLiteral("状态"));
    // The language is set on the object that UltraGlobalRes() hands out, not on the window, so it
    // is put back here. This also shows that the titles change in both directions.
    UltraGlobalRes()->SetActiveLanguage(0);
    EXPECT_EQ(centre->treeDownloaded->ColumnTitle(TfmDownloadCenter::fcTitle), QStringLiteral("Title"));
}

TEST_F(DownloadWindow, FinishedTitlesShowTheFormatIconOfTheSharedList)
{
    addFinished(QStringLiteral("River"), QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
    const QString wma = music + QStringLiteral("/Tune.wma");
    ASSERT_TRUE(writeFile(wma, QByteArray(2048, 'x')));
    // The -1 is the position and puts the entry at the end. The format is passed in as mafWMA, so
    // the 2048 filler bytes need not be real audio.
    centre->AddDownloadedFile(wma, mafWMA, true, -1, 2048, QString(), QString(), QStringLiteral("Tune"));
    centre->RefreshDownloadedView();
    TUltraStringTree *tree = centre->treeDownloaded;
    // Compares addresses: the tree has to use the shared list itself, not a copy of it.
    EXPECT_EQ(tree->Images(), &MediaCenterResource().ilMediaFormats);
    ASSERT_TRUE(tree->OnGetImageIndex);
    QMap<QString, int> icons;
    for (TUltraTreeNode *node = tree->GetFirst(); node; node = tree->GetNext(node)) {
        // Both start at -1, meaning no icon. The callback writes to its last argument where a
        // column has one and must leave the artist's value as it was.
        int title = -1;
        int artist = -1;
        tree->OnGetImageIndex(tree, node, TfmDownloadCenter::fcTitle, title);
        tree->OnGetImageIndex(tree, node, TfmDownloadCenter::fcArtist, artist);
        // Keyed by file name, so the check does not depend on the order of the rows.
        icons.insert(tree->Text(node, TfmDownloadCenter::fcFileName), title);
        EXPECT_EQ(artist, -1);
    }
    EXPECT_EQ(icons, (QMap<QString, int>{{QStringLiteral("River.mp3"), 0}, {QStringLiteral("Tune.wma"), 1}}));
}

TEST_F(DownloadWindow, TaskRowsShowProgressSizeSpeedAndTimeLeft)
{
    TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
    task->SetTargetPath(music + QStringLiteral("/Song.mp3"));
    task->Title = QStringLiteral("Song");
    task->AddUrl(QStringLiteral("http://127.0.0.1:1/a.mp3"));
    task->AddUrl(QStringLiteral("http://127.0.0.1:2/a.mp3"));
    // One of three megabytes is done, giving 33.33%. The 2097152 bytes left are the base of the
    // remaining times expected below.
    task->TargetFileSize = 3 * 1048576;
    task->DownloadedSize = 1048576;
    auto *data = new TMdrSongDownloadItemExData;
    data->Task = task;
    data->LinkItem().SearchKeyText = QStringLiteral("song key");
    task->SetData(data);
    // A task with neither size nor song data, for the checks on empty columns after the table.
    TUltraMultiDownloadItem *bare = centre->TaskList().AddItem();
    bare->SetTargetPath(music + QStringLiteral("/Bare.mp3"));
    bare->Title = QStringLiteral("Bare");
    // The tasks were added straight to the task list, so the window is told to count them again;
    // that brings up the panel and fills its rows.
    centre->RecountTasks();
    EXPECT_FALSE(centre->pnlDownloading->isHidden());

    using C = TfmDownloadCenter;
    // State and column are passed to TaskText, and the speed is set on the task, so no download
    // has to run to reach a given state.
    struct Row
    {
        TUltraMultiDownloadState state;
        float speed;
        int column;
        const char *text;
    };
    // The unit changes at 1048576: one byte less is still shown as 1024.00KB/s. Time left is the
    // missing bytes divided by the speed, rounded: 2097152 / 1000 is 2097 seconds, or 00:34:57,
    // and 2097152 / 100 is 20971.52, shown as 05:49:32. A speed of zero gives no time, as there is
    // nothing to divide by.
    const Row rows[] = {
        {mldsDownloading, 0, C::tcTitle, "Song"},
        {mldsDownloading, 0, C::tcProgress, "33.33%"},
        {mldsDownloading, 0, C::tcFileSize, "3.00M"},
        {mldsDownloading, 0, C::tcThread, "2"},
        {mldsDownloading, 1048576, C::tcSpeed, "1.00MB/s"},
        {mldsDownloading, 1572864, C::tcSpeed, "1.50MB/s"},
        {mldsDownloading, 1048575, C::tcSpeed, "1024.00KB/s"},
        {mldsDownloading, 512000, C::tcSpeed, "500.00KB/s"},
        {mldsDownloadPause, 512000, C::tcSpeed, ""},
        {mldsDownloading, 1048576, C::tcRemainTime, "00:00:02"},
        {mldsDownloading, 1000, C::tcRemainTime, "00:34:57"},
        {mldsDownloading, 100, C::tcRemainTime, "05:49:32"},
        {mldsDownloading, 0, C::tcRemainTime, ""},
        {mldsRequiring, 1000, C::tcRemainTime, ""},
        {mldsReady, 0, C::tcStatus, "Ready"},
        {mldsWaiting, 0, C::tcStatus, ""},
        {mldsRequiring, 0, C::tcStatus, "Requiring"},
        {mldsDownloading, 0, C::tcStatus, "Downloading"},
        {mldsDownloadPause, 0, C::tcStatus, "Pause"},
        {mldsDownloadBreak, 0, C::tcStatus, "Break"},
        {mldsDownloadDone, 0, C::tcStatus, "Done"},
        {mldsDownloadFailed, 0, C::tcStatus, "Failed"},
        {mldsStopping, 0, C::tcStatus, ""},
        {mldsDownloading, 0, C::tcMediaType, "Audio"},
        {mldsDownloading, 0, C::tcKeyword, "song key"},
        {mldsDownloading, 0, C::tcFileName, "Song.mp3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "state " << row.state << " speed " << row.speed << " column " << row.column);
        task->CurrentSpeed = row.speed;
        EXPECT_EQ(centre->TaskText(task, row.column, row.state), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(centre->TaskText(task, C::tcFolder, mldsReady), music);

    // Without a size there is no progress; without song data no media type
    // or keyword.
    EXPECT_EQ(centre->TaskText(bare, C::tcProgress, mldsDownloading), QString());
    // The size column still shows a figure for an unknown size, unlike progress, which stays empty
    // because it would need that size as divisor.
    EXPECT_EQ(centre->TaskText(bare, C::tcFileSize, mldsDownloading), QStringLiteral("0.00M"));
    EXPECT_EQ(centre->TaskText(bare, C::tcMediaType, mldsDownloading), QString());
    EXPECT_EQ(centre->TaskText(bare, C::tcKeyword, mldsDownloading), QString());
    EXPECT_EQ(centre->TaskText(bare, C::tcTitle, mldsDownloading), QStringLiteral("Bare"));

    // The list shows each task's own state.
    TUltraTreeNode *first = centre->treeDownloading->GetFirst();
    // The task was never started, so the tree says Ready although the table above asked for its
    // text in many other states.
    EXPECT_EQ(centre->treeDownloading->Text(first, C::tcStatus), QStringLiteral("Ready"));
    EXPECT_EQ(centre->treeDownloading->Text(first, C::tcProgress), QStringLiteral("33.33%"));
}

TEST_F(DownloadWindow, AHeaderSortIsTheOrderSavedAndLoaded)
{
    // Dates whose texts sort otherwise than their times.
    addFinished(QStringLiteral("b"), QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0)));
    // As text, "2026-12-1" comes before "2026-2-1", and "10:00" before "9:00", which would give b,
    // a, C. By time the order is C, a, b, so the two ways of sorting cannot be confused.
    addFinished(QStringLiteral("C"), QDateTime(QDate(2026, 2, 1), QTime(9, 0, 0)));
    addFinished(QStringLiteral("a"), QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0)));
    centre->RefreshDownloadedView();
    centre->resize(900, 500);
    centre->show();
    // The clicks below need real column positions, so the test waits until the window is on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre.get()));

    clickHeader(centre->treeDownloaded, TfmDownloadCenter::fcTitle);
    // Letter case is ignored; by character code the capital C would come first.
    EXPECT_EQ(shownTitles(), QStringList({"a", "b", "C"}));
    // The sort rearranges the catalogue itself and not just the view, which is why saving
    // afterwards keeps the order.
    EXPECT_EQ(storedTitles(finished()), QStringList({"a", "b", "C"}));
    ASSERT_TRUE(centre->SaveLists());
    EXPECT_EQ(savedTitles(), QStringList({"a", "b", "C"}));

    clickHeader(centre->treeDownloaded, TfmDownloadCenter::fcTitle);
    // A second click on the same column turns the order round, while the click on another column
    // below starts in ascending order again.
    EXPECT_EQ(shownTitles(), QStringList({"C", "b", "a"}));

    clickHeader(centre->treeDownloaded, TfmDownloadCenter::fcDownloadedTime);
    EXPECT_EQ(shownTitles(), QStringList({"C", "a", "b"})) << "by the time, not by its text";
    ASSERT_TRUE(centre->SaveLists());
    EXPECT_EQ(savedTitles(), QStringList({"C", "a", "b"}));

    centre.reset();
    TfmDownloadCenter again;
    again.LoadLists();
    QStringList shown;
    // The tree is walked by hand because shownTitles() reads the fixture's centre, which has been
    // reset.
    for (TUltraTreeNode *node = again.treeDownloaded->GetFirst(); node; node = again.treeDownloaded->GetNext(node))
        shown << again.treeDownloaded->Text(node, TfmDownloadCenter::fcTitle);
    EXPECT_EQ(shown, QStringList({"C", "a", "b"}));
}

TEST_F(DownloadWindow, TheDownloadedRootIsGreyAndTheFocusedNodeBold)
{
    centre->resize(900, 500);
    centre->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre.get()));
    TUltraStringTree *catalog = centre->treeCatalog;
    // Fatal, because the nodes taken next are used without a null check.
    ASSERT_EQ(catalog->RootNodeCount(), 2);
    TUltraTreeNode *downloaded = catalog->GetFirst();
    TUltraTreeNode *library = catalog->GetNext(downloaded);
    EXPECT_EQ(catalog->Text(downloaded, 0), QStringLiteral("All Musics - [ Downloaded ]"));
    EXPECT_EQ(catalog->Text(library, 0), QStringLiteral("My Musics"));
    EXPECT_EQ(library->ChildCount(), 0);
    EXPECT_EQ(catalog->FocusedNode(), downloaded);

    // Dark pixels of a row: its text.
    const auto ink = [&](TUltraTreeNode *node) {
        // Takes a fresh picture on each call, so the count reflects the painting at that moment.
        // The grey ground, 208, lies well above the limit of 100 and is not counted.
        const QImage picture = catalog->viewport()->grab().toImage();
        const QRect row = catalog->CellRect(node, 0);
        int dark = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                dark += qGray(picture.pixel(x, y)) < 100;
        return dark;
    };
    const QImage picture = catalog->viewport()->grab().toImage();
    const QRect row = catalog->CellRect(downloaded, 0);
    ASSERT_FALSE(row.isEmpty());
    // Samples close to the right edge, clear of the text, at mid height and again near the top, to
    // show that the grey fills the cell and does not just lie behind the words.
    EXPECT_EQ(QColor(picture.pixel(row.right() - 2, row.center().y())), QColor(208, 208, 208));
    EXPECT_EQ(QColor(picture.pixel(row.right() - 2, row.top() + 1)), QColor(208, 208, 208));
    // Bold text covers more pixels. Each row is compared with itself before and after the focus
    // moves, since the two captions differ in length and cannot be compared with each other.
    const int downloadedBold = ink(downloaded);
    const int libraryPlain = ink(library);

    // Moving the current index takes the bold from one node to the other and also switches the
    // list to the media library, whose count is 0.
    catalog->setCurrentIndex(catalog->IndexOf(library));
    QApplication::processEvents();
    EXPECT_LT(ink(downloaded), downloadedBold) << "no longer bold";
    EXPECT_GT(ink(library), libraryPlain) << "bold now";
    const QImage after = catalog->viewport()->grab().toImage();
    EXPECT_EQ(QColor(after.pixel(row.right() - 2, row.center().y())), QColor(208, 208, 208))
        << "grey also when not focused";
    EXPECT_EQ(centre->lblCount->text(), QStringLiteral("0")) << "the media library lists nothing";
}

TEST_F(DownloadWindow, ASavedTaskListShowsThePanelAndNoneHidesIt)
{
    EXPECT_TRUE(centre->pnlDownloading->isHidden());
    // A list built apart from any centre and written to the file that a centre reads at loading.
    TUltraMultiDownloadMan tasks;
    TUltraMultiDownloadItem *task = tasks.AddItem();
    task->SetTargetPath(music + QStringLiteral("/Later.mp3"));
    task->Title = QStringLiteral("Later");
    ASSERT_TRUE(tasks.SaveToFile(TfmDownloadCenter::DownloadingItemsFile()));
    centre.reset();

    TfmDownloadCenter again;
    again.LoadLists();
    // LoadLists alone has to show the panel and fill the tree; nothing here calls RecountTasks.
    EXPECT_FALSE(again.pnlDownloading->isHidden());
    ASSERT_EQ(again.treeDownloading->RootNodeCount(), 1);
    EXPECT_EQ(again.treeDownloading->Text(again.treeDownloading->GetFirst(), TfmDownloadCenter::tcTitle),
              QStringLiteral("Later"));
}

TEST_F(DownloadWindow, DeleteFromListKeepsTheFiles)
{
    addFinished(QStringLiteral("one"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("two"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("three"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();

    // The rows on both sides of "two" are chosen, so a loop that removes by index without allowing
    // for the shift would take the wrong song.
    select({0, 2}, 0);
    answer = false;
    centre->actDeleteDownloadedFromList->trigger();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure delete downloading songs selected?")});
    EXPECT_EQ(storedTitles(finished()), QStringList({"one", "two", "three"}));

    answer = true;
    // The rows are not selected again: a refused question leaves the selection standing, and this
    // second run works on the same two songs.
    centre->actDeleteDownloadedFromList->trigger();
    EXPECT_EQ(storedTitles(finished()), QStringList{QStringLiteral("two")});
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("two")});
    // No SaveLists is called in this test, so the command must have written the file itself.
    EXPECT_EQ(savedTitles(), QStringList{QStringLiteral("two")});
    EXPECT_TRUE(QFileInfo::exists(music + QStringLiteral("/one.mp3")));
    EXPECT_TRUE(QFileInfo::exists(music + QStringLiteral("/three.mp3")));
}

TEST_F(DownloadWindow, DeleteToTrashMovesTheFilesToTheTrash)
{
    addFinished(QStringLiteral("keep"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("gone"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();
    select({1}, 1);

    // No still saves the list.
    QFile::remove(TfmDownloadCenter::LocalDownManFile());
    answer = false;
    centre->actDeleteDownloadedItemToRecycleBin->trigger();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure delete directly downloaded songs to System Trash?")});
    EXPECT_EQ(savedTitles(), QStringList({"keep", "gone"}));

    answer = true;
    centre->actDeleteDownloadedItemToRecycleBin->trigger();
    const QString file = music + QStringLiteral("/gone.mp3");
    EXPECT_FALSE(QFileInfo::exists(file));
    // The trash lies in the data folder of the test's home, in the freedesktop layout: the file
    // goes under files, and a .trashinfo under info records where it came from.
    const QString trash = home.folder(QStringLiteral("data")) + QStringLiteral("/Trash");
    // addFinished wrote the title as the content, so this shows the right file was moved whole.
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/gone.mp3")), QByteArray("gone"));
    EXPECT_TRUE(readFile(trash + QStringLiteral("/info/gone.mp3.trashinfo")).contains(("Path=" + file).toUtf8()));
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("keep")});
    EXPECT_EQ(savedTitles(), QStringList{QStringLiteral("keep")});
    EXPECT_TRUE(QFileInfo::exists(music + QStringLiteral("/keep.mp3")));
}

TEST_F(DownloadWindow, LocateShowsTheFileInTheFileManager)
{
    // The test needs a session bus of its own; without the daemon it is skipped and not counted as
    // failed.
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    FileManagerOnOwnBus desktop;
    ASSERT_TRUE(desktop.start());
    FakeFileManager &manager = desktop.manager;

    addFinished(QStringLiteral("first"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("second"), QDateTime::currentDateTime());
    // The entry exists but its file does not, which is the case tried first.
    addFinished(QStringLiteral("missing"), QDateTime::currentDateTime(), false);
    centre->RefreshDownloadedView();

    // A file that is not there is not shown.
    select({2}, 2);
    // Nothing is checked right after this call. If it did send a request, that would show up as an
    // extra entry in the final comparison.
    centre->actLocateDownloadedDisk->trigger();
    select({1}, 1);
    centre->actLocateDownloadedDisk->trigger();
    // The request travels over the bus, so the test keeps events running until it arrives. One
    // more round follows, to let in a request that should not be there.
    EXPECT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(manager.shown,
              QStringList{QUrl::fromLocalFile(music + QStringLiteral("/second.mp3")).toString(QUrl::FullyEncoded)});
}

TEST_F(DownloadWindow, OpenFolderWithoutARowOpensTheDownloadFolder)
{
    // What the desktop is asked to open.
    UrlCatcher desktop({QStringLiteral("file")});
    // The list has no rows, so there is no song whose folder could be used, and the command falls
    // back on the download folder.
    centre->actOpenTargetFolder->trigger();
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(music)});
}

TEST_F(DownloadWindow, DeleteDownloadedFileDropsTheEntryAndTrashesOnlyAReadableFile)
{
    addFinished(QStringLiteral("Readable"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("Other"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();
    const QString readable = music + QStringLiteral("/Readable.mp3");

    // Another letter case is another file.
    EXPECT_FALSE(centre->DeleteDownloadedFile(music + QStringLiteral("/readable.mp3")));
    // The path differs from the stored one in a single letter's case, and that is enough for the
    // entry to stay.
    EXPECT_EQ(storedTitles(finished()), QStringList({"Readable", "Other"}));

    // The answer is false here as well, although the entry goes and the file is moved to the
    // trash. That is why the test checks the lists and the disk and does not rely on the return
    // value.
    EXPECT_FALSE(centre->DeleteDownloadedFile(readable));
    EXPECT_EQ(storedTitles(finished()), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(savedTitles(), QStringList{QStringLiteral("Other")});
    EXPECT_FALSE(QFileInfo::exists(readable));
    EXPECT_TRUE(QFileInfo::exists(home.folder(QStringLiteral("data")) + QStringLiteral("/Trash/files/Readable.mp3")));

    // A folder where the file should be cannot be opened for reading: the
    // entry goes, the folder stays.
    const QString other = music + QStringLiteral("/Other.mp3");
    ASSERT_TRUE(QFile::remove(other));
    // A folder takes the place of the song under the same path, so something exists there but
    // cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_FALSE(centre->DeleteDownloadedFile(other));
    EXPECT_EQ(finished().Count(), 0);
    EXPECT_TRUE(QFileInfo(other).isDir());
}

TEST_F(DownloadWindow, AddDownloadedFileRecordsAFileOnce)
{
    addFinished(QStringLiteral("old"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();
    const QString fresh = music + QStringLiteral("/fresh.mp3");
    const QString last = music + QStringLiteral("/last.mp3");
    ASSERT_TRUE(writeFile(fresh, "f"));
    ASSERT_TRUE(writeFile(last, "l"));

    // One call per row: the path, the position asked for, the result expected and the titles
    // afterwards.
    struct Case
    {
        QString path;
        int position;
        int result;
        QStringList titles;
    };
    // The rows build on one another. A missing file adds nothing and gives -1; a new file is added
    // and gives -1 too. A file already listed gives its index and stays where it is, even when
    // another position is asked for: the last row asks for 2 and gets 0.
    const Case cases[] = {
        {music + QStringLiteral("/none.mp3"), 0, -1, {"old"}},
        {fresh, 0, -1, {"Fresh", "old"}},
        {last, -1, -1, {"Fresh", "old", "Last"}},
        {music + QStringLiteral("/old.mp3"), 0, 1, {"Fresh", "old", "Last"}},
        {fresh, 2, 0, {"Fresh", "old", "Last"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString title = QFileInfo(c.path).baseName();
        // The title passed differs from the file name by its capital, so "Fresh" shows that the
        // argument is used. "old" stays in small letters, as an entry already there keeps its
        // title.
        const QString capital = title.left(1).toUpper() + title.mid(1);
        EXPECT_EQ(centre->AddDownloadedFile(c.path, mafFLAC, true, c.position, 1234, QStringLiteral("Album"),
                                            QStringLiteral("Artist"), capital),
                  c.result);
        EXPECT_EQ(storedTitles(finished()), c.titles);
        EXPECT_EQ(shownTitles(), c.titles) << "the list is filled again";
    }
    const TUltraMultiDownloadItem &task = finished().GetItem(0)->Task();
    EXPECT_EQ(task.TargetPath(), fresh);
    // The size is the one passed in; the file itself holds a single byte.
    EXPECT_EQ(task.TargetFileSize, 1234);
    const auto *data = static_cast<const TMdrSongDownloadItemExData *>(task.Data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->LinkItem().SongTitle, QStringLiteral("Fresh"));
    EXPECT_EQ(data->LinkItem().ArtistTitle, QStringLiteral("Artist"));
    EXPECT_EQ(data->LinkItem().AlbumTitle, QStringLiteral("Album"));
    EXPECT_EQ(data->LinkItem().SongType, mafFLAC);
    EXPECT_EQ(data->LinkItem().SongFileSize, 1234);
    // A file recorded this way did not come from a search, so both places for the keyword stay
    // empty.
    EXPECT_TRUE(data->Keyword.isEmpty());
    EXPECT_TRUE(data->LinkItem().SearchKeyText.isEmpty());
}

TEST_F(DownloadWindow, TheFinishedListDragsUnderItsOwnTypeAndReservesTheRest)
{
    addFinished(QStringLiteral("one"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("two"), QDateTime::currentDateTime());
    addFinished(QStringLiteral("three"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();
    // Selected from the bottom up, so the order checked below has to come from the list and not
    // from the selection.
    select({2, 0}, 2);
    const QList<TMdrLocalDownItemObject *> selected = centre->SelectedDownloaded();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0]->Task().Title, QStringLiteral("one")) << "in list order";
    EXPECT_EQ(selected[1]->Task().Title, QStringLiteral("three"));
    EXPECT_TRUE(centre->treeDownloaded->dragEnabled());
    EXPECT_FALSE(TfmDownloadCenter::DragMimeType().isEmpty());

    // Two rows are selected, and still the call answers false and leaves the list empty.
    QList<TMdrLocalDownItemObject *> songs;
    EXPECT_FALSE(centre->CollectSelectedSongs(songs));
    EXPECT_TRUE(songs.isEmpty());
    EXPECT_EQ(centre->PlayDownloadedTask(&selected[0]->Task()), -1) << "no play centre";
}

TEST_F(DownloadWindow, SwitchesBetweenFinishedAndDeletedAndHidesTheCatalogue)
{
    addFinished(QStringLiteral("kept"), QDateTime::currentDateTime());
    centre->RefreshDownloadedView();
    centre->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre.get()));
    // At the start the finished songs are shown while this action, not actSwitchToDownloaded, is
    // the checked one.
    EXPECT_TRUE(centre->actSwitchToDownloading->isChecked());
    EXPECT_EQ(centre->ShownCatalog(), &finished());

    centre->actSwitchToTrash->trigger();
    EXPECT_TRUE(centre->actSwitchToTrash->isChecked());
    EXPECT_FALSE(centre->actSwitchToDownloading->isChecked());
    // Compared by address: the view has to point at the catalogue object itself. The tree is then
    // empty, as nothing has been deleted in this test.
    EXPECT_EQ(centre->ShownCatalog(), centre->LocalDownloads().DeletedCatalog());
    EXPECT_EQ(centre->treeDownloaded->RootNodeCount(), 0);
    centre->actSwitchToDownloaded->trigger();
    EXPECT_EQ(centre->ShownCatalog(), &finished());
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("kept")});

    // isVisible() is true only when the parents are shown too, which is why the window was put on
    // screen first.
    EXPECT_TRUE(centre->treeCatalog->isVisible());
    centre->actShowCatalog->trigger();
    EXPECT_FALSE(centre->treeCatalog->isVisible());
    // The field follows the action, so the choice and what is seen must agree after each trigger.
    EXPECT_FALSE(centre->ShowCatalog);
    centre->actShowCatalog->trigger();
    EXPECT_TRUE(centre->treeCatalog->isVisible());
    EXPECT_TRUE(centre->ShowCatalog);
}

TEST_F(DownloadWindow, TaskCommandsStartPauseAndDeleteAfterTheQuestion)
{
    LoopbackHttpServer mirror;
    ASSERT_TRUE(mirror.start());
    // Slow: the tasks stay active while the test looks at them.
    mirror.setReply("/slow.mp3", LoopbackHttpServer::file(QByteArray(4 * 1024 * 1024, 's'), 40000));
    // Pointers to tasks held by the task list. They must not be used once a task is deleted, so
    // the checks after that go through the list and the tree.
    QList<TUltraMultiDownloadItem *> added;
    for (const QString &title : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
        task->SetTargetPath(music + u'/' + title + QStringLiteral(".mp3"));
        task->Title = title;
        // All three tasks load the same slow address but write to different files.
        task->AddUrl(mirror.url(QStringLiteral("/slow.mp3")));
        added << task;
    }
    centre->RecountTasks();
    centre->resize(900, 600);
    centre->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre.get()));
    TUltraStringTree *tasks = centre->treeDownloading;
    EXPECT_GE(centre->pnlDownloading->height(), 100) << "the panel has room";
    // Makes the row current and sends the signal directly, without a mouse. The node is looked up
    // on each call because rows move up when a task is deleted.
    const auto doubleClick = [&](int row) {
        TUltraTreeNode *node = tasks->RootNode()->Child(row);
        tasks->setCurrentIndex(tasks->IndexOf(node));
        emit tasks->doubleClicked(tasks->IndexOf(node));
    };
    // The states between asking the server and the end of the transfer. They decide what a double
    // click does: start a task at rest, or offer to delete an active one.
    const auto active = [](const TUltraMultiDownloadItem *task) {
        const TUltraMultiDownloadState state = task->DownloadState();
        return state == mldsRequiring || state == mldsDownloading;
    };

    // A task at rest starts on a double click, pauses, and starts again.
    doubleClick(0);
    EXPECT_TRUE(questions.isEmpty());
    // Starting is asynchronous, so the test waits for the state. If it never comes, the message
    // gives the state reached and the last error.
    ASSERT_TRUE(waitUntil([&] { return added[0]->DownloadState() == mldsDownloading; }))
        << "state " << added[0]->DownloadState() << " " << added[0]->LastError.toStdString();
    // Works on the row that doubleClick made current. The task must be at rest as soon as the
    // command returns, since the next line does not wait.
    centre->actPauseDownloadingSong->trigger();
    EXPECT_FALSE(active(added[0]));
    doubleClick(0);
    ASSERT_TRUE(waitUntil([&] { return active(added[0]); }));

    // On an active task a double click deletes it, after the question.
    answer = false;
    doubleClick(0);
    // Starting and pausing asked nothing, so this is the first question. It names the song, unlike
    // the one for several songs further down.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Are you sure delete directly downloading song: \"A\"?"));
    EXPECT_EQ(centre->TaskList().JobCount(), 3);
    answer = true;
    doubleClick(0);
    EXPECT_EQ(centre->TaskList().JobCount(), 2);
    EXPECT_EQ(tasks->RootNodeCount(), 2);
    EXPECT_EQ(tasks->Text(tasks->GetFirst(), TfmDownloadCenter::tcTitle), QStringLiteral("B"));
    // The partly loaded file has to go together with its task, or it would be left in the music
    // folder with nothing pointing to it.
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/A.mp3.swsdown")));
    // A second centre reads the file while the first is still running, so the deletion must
    // already have been written.
    TfmDownloadCenter reread;
    reread.LoadLists();
    EXPECT_EQ(reread.TaskList().JobCount(), 2) << "the task list was saved";

    // Two selected: the question for many, and both go. Del on the list
    // asks it.
    tasks->selectAll();
    centre->activateWindow();
    // Key presses reach the list only in an active window, so this is waited for before the focus
    // is set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(centre.get()));
    tasks->setFocus();
    answer = false;
    // Remembered because earlier questions are still in the list; one more shows that the key
    // asked exactly once.
    const qsizetype asked = questions.size();
    QTest::keyClick(tasks, Qt::Key_Delete);
    EXPECT_EQ(questions.size(), asked + 1) << "Del is the short cut";
    EXPECT_EQ(centre->TaskList().JobCount(), 2);
    answer = true;
    // Both rows are still selected after the refusal, so the same command can now delete them
    // together.
    centre->actDeleteDownloadingSong->trigger();
    EXPECT_EQ(questions.last(),
              QStringLiteral("Are you sure delete directly downloading songs selected to system recycle bin?"));
    EXPECT_EQ(centre->TaskList().JobCount(), 0);
    // The panel disappears with the last task, the reverse of what adding tasks and counting them
    // did.
    EXPECT_TRUE(centre->pnlDownloading->isHidden());
}
