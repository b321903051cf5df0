// The download centre under kavo's main window: opened from the play
// centre's menus, playing its finished songs through the play centre, and
// a task from a saved task list downloaded from a loopback mirror until it
// heads the finished list.

#include "shell/DownMain.h"

#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "media/SongLinkItems.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "LoopbackHttpServer.h"
#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ScopedHandler.h"
#include "TestFiles.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <vector>

using testing_support::readFile;

namespace {

// Paints of a widget that cover all of it.
class WholePaintCounter : public QObject
{
public:
    // Watches the widget through an event filter. The widget must outlive the counter, because the
    // destructor takes the filter off again.
    explicit WholePaintCounter(QWidget *widget)
        : FWidget(widget)
    {
        widget->installEventFilter(this);
    }
    ~WholePaintCounter() override { FWidget->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is checked first, so the cast sees paint events only. A paint of a part, such
        // as a single row, has a smaller rectangle and is not counted.
        if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->rect() == FWidget->rect())
            ++count;
        // False passes the event on, so the widget still paints itself.
        return false;
    }

private:
    QWidget *FWidget;
};

// Reads the ini file from disk, which shows that a setting was really written and not just changed
// in memory. The "=" in the prefix keeps a longer key with the same beginning from matching. The
// first matching line counts, whatever its section, and a missing key gives an empty string.
QString savedSetting(const QString &key)
{
    const QByteArray ini = readFile(AppPath + AppIniName);
    const QByteArray prefix = key.toUtf8() + '=';
    for (const QByteArray &line : ini.split('\n'))
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()).trimmed());
    return QString();
}

using DownloadCenterHost = shell_test::MainWindowFixture;

// Songs made by ffmpeg in folder, recorded at the end of the finished list.
void addFinishedSongs(TfmDownloadCenter &centre, const QString &folder, const QStringList &names)
{
    // Makes a real file for each name and records it as a finished task. An ASSERT that fails here
    // ends this helper only, not the test that called it.
    TMdrLocalDownItemObject *finished = centre.LocalDownloads().FinishedCatalog();
    for (const QString &name : names) {
        const QString file = nowplayingtest::makeSong(folder, name, 30);
        ASSERT_FALSE(file.isEmpty());
        TMdrLocalDownCompleteItem *entry = centre.LocalDownloads().NewCompleteItem();
        entry->Task().SetTargetPath(file);
        entry->Task().Title = name;
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = &entry->Task();
        // The song title differs from the task's title on purpose of the checks: a play list entry
        // made from "one.mp3" must be called "Song one.mp3", which shows where its title came
        // from.
        data->LinkItem().SongTitle = QStringLiteral("Song ") + name;
        data->Keyword = name;
        entry->Task().SetData(data);
        finished->AddItem(entry);
    }
    // The entries were added to the catalogue behind the view's back; the refresh gives them the
    // rows that selectRows looks up.
    centre.RefreshDownloadedView();
}

void selectRows(TUltraStringTree *list, const QList<int> &rows)
{
    // Select without Clear adds each row to the selection. Rows are selected in the order given,
    // so a test can pass {2, 0} to show that the result does not follow the order of selecting.
    for (const int row : rows)
        list->selectionModel()->select(list->IndexOf(list->RootNode()->Child(row)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

TEST_F(DownloadCenterHost, MediaLibraryInThePlayCentresMenusShowsHidesAndStoresTheSetting)
{
    TfmPlayCenter *play = window->PlayCenter();
    QAction *media = play->actShowMediaLibraryWnd;
    EXPECT_EQ(media->text(), QStringLiteral("Media Library"));
    // Both menus hold the same action object, so triggering it once stands for either menu.
    EXPECT_TRUE(play->pmPlaylist->actions().contains(media));
    EXPECT_TRUE(play->pmWantToDo->actions().contains(media));
    EXPECT_TRUE(media->isVisible());
    // Starts from a known state: the first trigger must show the window and turn the setting on.
    MediaSettings->DownloadSetting->DownloadShowVisible = false;

    media->trigger();
    EXPECT_TRUE(centre().isVisible());
    EXPECT_TRUE(centre().isWindow());
    EXPECT_EQ(centre().parentWidget(), nullptr) << "a window of its own";
    EXPECT_TRUE(MediaSettings->DownloadSetting->DownloadShowVisible);
    // Read from the file while the program is still running, so the setting is stored by the
    // command itself and not at exit.
    EXPECT_EQ(savedSetting(QStringLiteral("DownloadShowVisible")), QStringLiteral("1"));

    media->trigger();
    EXPECT_FALSE(centre().isVisible());
    EXPECT_FALSE(MediaSettings->DownloadSetting->DownloadShowVisible);
    EXPECT_EQ(savedSetting(QStringLiteral("DownloadShowVisible")), QStringLiteral("0"));

    // The close box hides it and turns the setting over, so the next
    // command shows it again.
    media->trigger();
    ASSERT_TRUE(centre().isVisible());
    centre().close();
    EXPECT_FALSE(centre().isVisible());
    EXPECT_FALSE(MediaSettings->DownloadSetting->DownloadShowVisible);
    media->trigger();
    EXPECT_TRUE(centre().isVisible());
}

TEST_F(DownloadCenterHost, PlaysTheSelectedSongsInListOrderAndTheFirstOfThem)
{
    const QString music = home.folder(QStringLiteral("Music"));
    TMdrLocalDownItemObject *finished = centre().LocalDownloads().FinishedCatalog();
    addFinishedSongs(centre(), music,
                     {QStringLiteral("one.mp3"), QStringLiteral("two.mp3"), QStringLiteral("three.mp3")});
    // Row 2 is selected before row 0, yet one.mp3 must come before three.mp3 below.
    selectRows(centre().treeDownloaded, {2, 0});

    centre().actPlayDownloadSongs->trigger();
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(0)->FileName, music + QStringLiteral("/one.mp3"));
    EXPECT_EQ(engine().GetPlayItem(1)->FileName, music + QStringLiteral("/three.mp3"));
    EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("Song one.mp3"));
    TMdrSimplePlaylistItem *first = engine().GetPlayItem(0);
    // Playback starts some time after the command, so the test waits until the engine plays and
    // the playing item is the first entry.
    EXPECT_TRUE(nowplayingtest::waitFor([&] { return engine().Playing() && engine().PlayingItem() == first; }));
    // A second manager loads the list from disk, independent of the one the engine holds.
    TMdrSimplePlaylistManager reread;
    ASSERT_TRUE(reread.LoadPlaylist());
    EXPECT_EQ(reread.EntryCount(), 2) << "the list was saved";

    // One task handed over alone comes back with its index.
    EXPECT_EQ(centre().PlayDownloadedTask(&finished->GetItem(1)->Task()), 1);
    // Index 1 held three.mp3 before this call; now it leads to the song of the task that was
    // handed over.
    EXPECT_EQ(engine().GetPlayItem(1)->FileName, music + QStringLiteral("/two.mp3"));
}

TEST_F(DownloadCenterHost, SongsDraggedOntoTheNowPlayingListAreAddedInTheListsOrder)
{
    const QString music = home.folder(QStringLiteral("Music"));
    addFinishedSongs(centre(), music, {QStringLiteral("first.mp3"), QStringLiteral("second.mp3")});
    selectRows(centre().treeDownloaded, {1, 0});
    // Item views receive their drag and drop events on the viewport, so the events are sent there.
    QWidget *target = window->PlayCenter()->treePlaylist->viewport();

    // Something else dropped adds nothing.
    QMimeData text;
    // The text names a real song, but it lacks the download centre's own MIME type, and that type
    // is what decides.
    text.setText(QStringLiteral("first.mp3"));
    QDropEvent other(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &other);
    EXPECT_EQ(engine().EntryCount(), 0);

    QMimeData songs;
    // The data carries the name of the centre and no songs. What gets added is the selection in
    // the centre's finished list, so the rows must be selected before the drop.
    songs.setData(TfmDownloadCenter::DragMimeType(), centre().objectName().toUtf8());
    // The events are built by hand and sent directly, with the enter before the drop as in a real
    // drag. The MIME data must live until both have been handled.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &songs, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &songs, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(0)->FileName, music + QStringLiteral("/first.mp3"));
    EXPECT_EQ(engine().GetPlayItem(1)->FileName, music + QStringLiteral("/second.mp3"));
    EXPECT_EQ(engine().GetPlayItem(0)->ItemType, spitLocalFile);
}

TEST_F(DownloadCenterHost, SongsDraggedFromTheDownloadCentreLandAtTheDropPointAndTheListsRowsStay)
{
    const QString music = home.folder(QStringLiteral("Music"));
    addFinishedSongs(centre(), music, {QStringLiteral("first.mp3"), QStringLiteral("second.mp3")});
    TfmPlayCenter *play = window->PlayCenter();
    // The pointers are kept so that the end of the test can show that these very entries are still
    // in the list and were not replaced by copies.
    std::vector<TMdrSimplePlaylistItem *> rows;
    for (const char *title : {"r0", "r1", "r2"}) {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->ItemType = spitLocalFile;
        // These files are never made; the test needs the entries as rows and does not play them.
        entry->FileName = music + QStringLiteral("/") + QLatin1String(title) + QStringLiteral(".mp3");
        entry->Title = QLatin1String(title);
        rows.push_back(entry);
    }
    // The list must be shown and filled from the engine before its rows have a place on the
    // screen; otherwise the rectangle of row 1 below would be empty.
    window->show();
    play->show();
    play->ForceRefreshPlaylistTree();
    // A row of this list selected: the drop must not move it.
    play->ShowEntryRow(rows[2], true);
    selectRows(centre().treeDownloaded, {1, 0});
    ASSERT_EQ(centre().SelectedDownloaded().size(), 2);
    QTreeView *list = play->treePlaylist;
    const QRect row1 = list->visualRect(list->model()->index(1, 0));
    ASSERT_FALSE(row1.isEmpty());
    // Two pixels below the top edge of row 1 lies in its upper part, which means a drop before
    // that row. DropRow confirms this with 1.
    const QPointF at(row1.center().x(), row1.top() + 2);
    ASSERT_EQ(play->DropRow(at.toPoint()), 1);
    // Checks ahead of the drop that the play centre can reach both selected songs, so a failure
    // later lies in the drop itself.
    ASSERT_EQ(play->OnGetDraggedDownloads().size(), 2);

    QMimeData songs;
    songs.setData(TfmDownloadCenter::DragMimeType(), centre().objectName().toUtf8());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &songs, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &songs, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    // Before row 1, in the download list's order; the other rows as they were.
    ASSERT_EQ(engine().EntryCount(), 5);
    // Two songs inserted at 1 take the places 1 and 2. The entry r0 stays at 0, and r1 and r2 move
    // from 1 and 2 to 3 and 4.
    EXPECT_EQ(engine().GetPlayItem(0), rows[0]);
    EXPECT_EQ(engine().GetPlayItem(1)->FileName, music + QStringLiteral("/first.mp3"));
    EXPECT_EQ(engine().GetPlayItem(2)->FileName, music + QStringLiteral("/second.mp3"));
    EXPECT_EQ(engine().GetPlayItem(1)->ItemType, spitLocalFile);
    EXPECT_EQ(engine().GetPlayItem(3), rows[1]);
    EXPECT_EQ(engine().GetPlayItem(4), rows[2]);
    // The view's model must have followed the engine: three old rows and two new ones.
    EXPECT_EQ(list->model()->rowCount(), 5);
}

// The task list of this test, saved before kavo starts.
class DownloadCenterTasks : public shell_test::MainWindowFixture
{
protected:
    // Everything here comes before the base SetUp, which brings up the main window: the saved list
    // must already be on disk by then. The mirror is started first, because the task stores a URL
    // on it.
    void SetUp() override
    {
        ASSERT_TRUE(mirror.start());
        const QString made =
            nowplayingtest::makeSong(home.folder(QStringLiteral("made")), QStringLiteral("tune.mp3"), 20);
        ASSERT_FALSE(made.isEmpty());
        bytes = readFile(made);
        // Slow enough for many progress reports.
        mirror.setReply("/tune.mp3", LoopbackHttpServer::file(bytes, 64000));
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);

        TMdrLocalDownloadLists lists;
        TUltraMultiDownloadMan tasks;
        // Keyword, song title and the other song data reach the file only through this handler, so
        // it is set before SaveToFile is called.
        tasks.OnSaveUserData = [](TUltraComponent *, TUltraStream &stream, TUltraMultiDownloadItem *task) {
            TMdrLocalDownloadLists::SaveTaskData(task, stream);
        };
        TUltraMultiDownloadItem *task = tasks.AddItem();
        task->SetTargetPath(music + QStringLiteral("/tune.mp3"));
        task->Title = QStringLiteral("Tune");
        task->AddUrl(mirror.url(QStringLiteral("/tune.mp3")));
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = task;
        data->Keyword = QStringLiteral("tune");
        data->LinkItem().SearchKeyText = QStringLiteral("tune");
        data->LinkItem().SongTitle = QStringLiteral("Tune");
        data->CatalogName = QStringLiteral("Downloaded");
        task->SetData(data);
        // The result is kept and checked after the clean-up, since a failing ASSERT would return
        // at once and leave the data behind.
        const bool saved = tasks.SaveToFile(AppPath + QStringLiteral("DownloadingItems.dat"));
        delete data;
        // The data has just been deleted, so the task must not keep a pointer to it when the
        // manager is destroyed at the end of this method.
        task->SetData(nullptr);
        ASSERT_TRUE(saved);

        MainWindowFixture::SetUp();
    }

    // The home folder belongs to the base fixture, which is constructed first, so it can be used
    // in this initialiser.
    const QString music = home.folder(QStringLiteral("Music"));
    LoopbackHttpServer mirror;
    QByteArray bytes;
};

TEST_F(DownloadCenterTasks, ASavedTaskShowsItsProgressAndEndsAtTheHeadOfTheFinishedList)
{
    TfmDownloadCenter &c = centre();
    ASSERT_FALSE(c.pnlDownloading->isHidden()) << "the panel shows while there are tasks";
    ASSERT_EQ(c.TaskList().JobCount(), 1);
    TUltraStringTree *tasks = c.treeDownloading;
    ASSERT_EQ(tasks->RootNodeCount(), 1);
    TUltraMultiDownloadItem *task = c.TaskList().Job(0);
    // The task object goes away once its download is finished, so the test keeps the id and asks
    // Find instead of touching the old pointer.
    const quint64 id = task->Id();
    EXPECT_EQ(tasks->Text(tasks->GetFirst(), TfmDownloadCenter::tcStatus), QStringLiteral("Ready"));

    quint32 now = 100000;
    // The centre takes its time from this variable, so the 500 ms between repaints pass only when
    // the test says so, however slow the machine is.
    testsupport::ScopedHandler clock(c.Clock, [&] { return now; });
    int progress = 0;
    // Counts each report and passes it on to the handler that was there before. The capture copies
    // that handler while the lambda is built, before it is replaced; without the forwarding, the
    // list would not be repainted at all.
    testsupport::ScopedHandler counting(c.TaskList().OnItemDownloadProgress,
                                        [&, shown = c.TaskList().OnItemDownloadProgress](TUltraMultiDownloadMan *sender,
                                                                                         TUltraMultiDownloadItem *job,
                                                                                         qint32 bytesNow) {
                                            ++progress;
                                            shown(sender, job, bytesNow);
                                        });
    c.ShowCenter();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    QApplication::processEvents();
    // Installed only after the window is exposed and its pending events are done, so that the
    // first paints of a new window are not counted.
    WholePaintCounter paints(tasks->viewport());

    // The resume command works on the current row, so the task's row is made current first.
    tasks->setCurrentIndex(tasks->IndexOf(tasks->GetFirst()));
    c.actResumeDownloadingSong->trigger();
    // A burst of reports inside 500 ms repaints the list once.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return progress >= 4; }, 60000));
    // An update is painted when events are processed, so pending paints are delivered before they
    // are counted.
    QApplication::processEvents();
    // The clock stood at 100000 for all of the four or more reports, so the first one repainted
    // the list and the later ones fell within the 500 ms.
    EXPECT_EQ(paints.count, 1);
    EXPECT_TRUE(TUltraMultiDownloadItem::Find(id)) << "still downloading";
    const QString shown = tasks->Text(tasks->GetFirst(), TfmDownloadCenter::tcProgress);
    EXPECT_TRUE(shown.endsWith(u'%')) << shown.toStdString();
    // The row must show progress already made, not the value from before the first report.
    EXPECT_NE(shown, QStringLiteral("0.00%"));
    EXPECT_EQ(tasks->Text(tasks->GetFirst(), TfmDownloadCenter::tcStatus), QStringLiteral("Downloading"));

    // Once 500 ms have passed, the next report repaints it again.
    now += 501;
    // Taken after the clock was moved, so the wait below ends with a report that sees the new
    // time.
    const int before = progress;
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return progress > before; }, 60000));
    QApplication::processEvents();
    // 501 ms is just past the limit and allows one more repaint. The clock then stands still
    // again, so further reports add none.
    EXPECT_EQ(paints.count, 2);

    // Done: out of the task list, at the head of the finished list.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return !TUltraMultiDownloadItem::Find(id); }, 120000));
    // With its only task gone, the list is empty and the panel that shows only while there are
    // tasks is hidden again.
    EXPECT_EQ(tasks->RootNodeCount(), 0);
    EXPECT_TRUE(c.pnlDownloading->isHidden());
    // Compares the whole file with what the mirror served, so a download cut short would be
    // noticed.
    EXPECT_EQ(readFile(music + QStringLiteral("/tune.mp3")), bytes);
    TUltraStringTree *finished = c.treeDownloaded;
    ASSERT_GE(finished->RootNodeCount(), 1);
    // The title, file name and keyword were given to the task before the program started, so they
    // have come through the saved list and the download into the finished list.
    EXPECT_EQ(finished->Text(finished->GetFirst(), TfmDownloadCenter::fcTitle), QStringLiteral("Tune"));
    EXPECT_EQ(finished->Text(finished->GetFirst(), TfmDownloadCenter::fcFileName), QStringLiteral("tune.mp3"));
    EXPECT_EQ(finished->Text(finished->GetFirst(), TfmDownloadCenter::fcKeyword), QStringLiteral("tune"));
}
