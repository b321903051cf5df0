// The play centre over the real engine and play core (null output, songs
// made by ffmpeg): its reactions to the engine's events, the refresh
// throttle, the list across a restart, and the lyric files it shows.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"

#include "FakeFileManager.h"
#include "FileDialogs.h"
#include "LogCapture.h"
#include "PrivateSessionBus.h"
#include "QtApp.h"
#include "ScopedAppHome.h"
#include "ScopedEnvironment.h"
#include "ScopedHandler.h"
#include "TestFiles.h"
#include "controls/UrlCatcher.h"

#include "controls/AskProblemWnd.h"
#include "controls/GlobalResource.h"
#include "controls/MediaCenterResource.h"
#include "controls/MusicShareExportWnd.h"
#include "controls/QuickLocateWnd.h"
#include "controls/SearchSongWnd.h"
#include "controls/UltraPanel.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "library/FileItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/PlaylistView.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "platform/MessageWindow.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QSet>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace nowplayingtest;

namespace {

// The window's outward events as words, with the texts they carry.
class OutwardEvents
{
public:
    // Takes over ten handlers of the centre. Each appends one word to events in the order of
    // firing, and the prompt and state handlers add the text read from the sender at that moment.
    // The handlers keep this object's address, so it has to stay in place while they are
    // installed.
    explicit OutwardEvents(TfmPlayCenter &center)
        : m_center(center)
    {
        // Makes a handler from a name. The pointer itself is captured and not the characters, so
        // the name must outlive the handler; the string literals used below do.
        const auto word = [this](const char *name) {
            return [this, name](TfmPlayCenter *) { events.emplace_back(name); };
        };
        center.OnPlayingInfoChanged = word("info");
        center.OnTitleChanged = word("title");
        center.OnPlaylistCountChanged = word("count");
        center.OnStreamMoved = word("moved");
        center.OnPlayDone = word("done");
        center.OnPlayStopped = word("stopped");
        center.OnPlayModeChanged = word("mode");
        center.OnBeforeShutDown = word("shutdown");
        center.OnPromptText = [this](TfmPlayCenter *sender) {
            events.push_back("prompt " + sender->PromptText.toStdString());
        };
        center.OnPlayStateText = [this](TfmPlayCenter *sender) {
            events.push_back("state " + sender->EventText1.toStdString());
        };
    }

    // Clears the ten handlers, because the fixture's centre lives on after a test's local recorder
    // is gone and would otherwise call into a dead object. Handlers set before the recorder are
    // not put back. An event added in the constructor has to be added to this list as well.
    ~OutwardEvents()
    {
        for (TfmPlayCenter::TNotifyEvent *event :
             {&m_center.OnPlayingInfoChanged, &m_center.OnTitleChanged, &m_center.OnPlaylistCountChanged,
              &m_center.OnStreamMoved, &m_center.OnPlayDone, &m_center.OnPlayStopped, &m_center.OnPlayModeChanged,
              &m_center.OnBeforeShutDown, &m_center.OnPromptText, &m_center.OnPlayStateText})
            *event = nullptr;
    }
    // A copy would have its own event list while the handlers still wrote to the original, and its
    // destructor would clear the handlers the original needs.
    OutwardEvents(const OutwardEvents &) = delete;
    OutwardEvents &operator=(const OutwardEvents &) = delete;

    // Matches the whole string, so a prompt or state event must be given with its full text:
    // "prompt All songs download stopped." is found, "prompt" alone is not.
    bool has(const std::string &event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    int count(const std::string &event) const { return int(std::count(events.begin(), events.end(), event)); }
    void clear() { events.clear(); }

    std::vector<std::string> events;

private:
    // Borrowed: the centre must outlive the recorder, whose destructor still writes to the
    // centre's handler members.
    TfmPlayCenter &m_center;
};

class PlayCenter : public ::testing::Test
{
protected:
    // The order matters: the output is made null before a play core exists, the home is checked
    // before settings are prepared in it, and the centre is built last because it takes the
    // settings.
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(home.isValid());
        prepareSettings(settings, AppPath);
        center = newCenter();
    }

    // Builds a centre on the fixture's settings with a clock that tests move by hand. It does not
    // load the saved playlist; a test of a restart destroys the old centre, calls this again and
    // then calls LoadPlaylist() itself.
    std::unique_ptr<TfmPlayCenter> newCenter()
    {
        auto made = std::make_unique<TfmPlayCenter>(&settings);
        made->Clock = [this] { return now; };
        // Stands in for a real wait: the length is recorded and the clock moved on by it, so a
        // forced refresh passes its interval at once and the test can check how long it would have
        // waited.
        made->WaitEvents = [this](int ms) {
            waits.push_back(ms);
            now += quint32(ms);
        };
        // Comes after Clock and WaitEvents are set, so that refreshes during the initialisation
        // already run on the test's clock.
        made->InitAfterCreate();
        made->ApplySettings();
        return made;
    }

    // Asks the current centre on each call. After a test replaces the centre this is the new
    // engine, and entries or references taken from the old one must no longer be used.
    TMdrSimplePlaylistManager &engine() const { return *center->Playlist(); }

    // Adds to the engine's list alone. The tree model shows the entry after the next refresh that
    // gets through, so tests call ForceRefreshPlaylistTree() before they use rows.
    TMdrSimplePlaylistItem *addLocal(const QString &file, const QString &title)
    {
        return addLocalEntry(engine(), file, title);
    }

    // Builds an online entry without a search: the keyword is added, one result per title is
    // handed to the engine, and the first is made the chosen one. The title is set by hand, as a
    // finished search would have done it; an empty title list leaves it empty.
    TMdrSimplePlaylistItem *addOnline(const QString &keyword, const QStringList &titles)
    {
        TMdrSimplePlaylistItem *entry = engine().AddKeyword(keyword);
        TMdrSongSearchSongLinksGroupItem group;
        addResults(group, titles, keyword);
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_TRUE(engine().AddSongLinksToEngines(entry, &group));
        entry->SongLinkIndex = 0;
        entry->Title = titles.value(0);
        return entry;
    }

    // An online entry that plays song as soon as asked and, only tried,
    // leaves the list when its song ends.
    TMdrSimplePlaylistItem *addTriedEntry(const QString &song)
    {
        // These four engine settings stay changed after the call, so they apply to the rest of the
        // test. Downloads are off, so the entry plays from the file name set below and nothing is
        // fetched for it.
        engine().DownloadMode = pdmNone;
        engine().OnlinePlayAllowed = true;
        engine().CacheSongPlayAllowed = true;
        engine().TryPlayAutoDeleted = true;
        TMdrSimplePlaylistItem *tried = addOnline(QStringLiteral("tried song"), {QStringLiteral("Tried")});
        tried->FileName = song;
        return tried;
    }

    // What a click on a column's header does.
    void clickHeader(int column) const { emit center->treePlaylist->header()->sectionClicked(column); }

    // Play starts asynchronously, so this waits until the engine reports playing and the position
    // has left 0. It returns false when the time runs out; callers assert on the result before
    // they rely on a playing entry.
    bool playAndWait(int index)
    {
        center->PlayIndex(index);
        return waitFor([this] { return engine().Playing() && engine().PlayCore()->GetPosition() > 0; });
    }

    // Declared first and so destroyed last: the folder is still there while the centre below
    // closes and writes its files.
    testing_support::ScopedAppHome home;
    TMdrMediaSettings settings;
    // The tick in milliseconds that the centre reads through Clock. It stands still unless a test
    // or WaitEvents adds to it, so a second refresh in the same test needs a step of at least the
    // 300 ms interval to get through.
    quint32 now = 100000;
    // The lengths passed to WaitEvents, in call order. A forced refresh 100 ms after the last one
    // adds 200.
    std::vector<int> waits;
    // Declared last and so destroyed first, because it holds a pointer to settings and handlers
    // that read now and waits.
    std::unique_ptr<TfmPlayCenter> center;
};

} // namespace

// Checks the state right after creation, before anything plays, and then the parts whose
// visibility depends on the simple-playlist setting or must not depend on it.
TEST_F(PlayCenter, IsBuiltHiddenToolBarAndQuickStripByTheSetting)
{
    EXPECT_EQ(center->objectName(), QStringLiteral("fmPlayCenter"));
    EXPECT_TRUE(center->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(center->treePlaylist->model(), center->PlaylistModel());
    EXPECT_TRUE(center->actPlay->isVisible()) << "the Play action shows after creation";
    EXPECT_FALSE(center->actPause->isVisible());
    EXPECT_FALSE(center->miPause->isVisible());
    EXPECT_EQ(engine().PlayingItem(), nullptr);
    EXPECT_EQ(engine().UntitledArtistName, QStringLiteral("Untitled Artist"));
    EXPECT_EQ(center->tmChangeSearchingState->interval(), 100);
    EXPECT_EQ(center->tmChangeDownloadingState->interval(), 200);

    // The column titles of the English form.
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    QStringList titles;
    // The position in this list is the column number that the rest of the program uses: the sort
    // menus carry 0, 1, 2 and 9 to 15 as tags, which are Title, Length, Artist and then Album to
    // Add Time.
    for (int column = 0; column < model.columnCount(); ++column)
        titles << model.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Title", "Length", "Artist", "Id", "Play", "Send", "Ring", "Copy URL", "Lyric",
                                   "Album", "Size", "Bit", "Keyword", "FileName", "Folder", "Add Time", "Add Id",
                                   "Play Next", "Status"}));
    EXPECT_EQ(center->treePlaylist->columnWidth(TMdrPlaylistTreeModel::pcFolder), 500);

    // The tool bar stays hidden whatever the setting says; the quick-list
    // strip shows only without the simple playlist.
    for (const bool simple : {true, false}) {
        // Set before the second window is constructed, which is built without the fixture's later
        // initialisation calls. The window has to be shown before the checks, since isVisible() is
        // false for a child of a hidden parent.
        settings.GeneralSetting->SimplePlaylistUsed = simple;
        TfmPlayCenter other(&settings);
        other.show();
        EXPECT_FALSE(other.pnlPlayToolbar->isVisible()) << simple;
        EXPECT_EQ(other.pnlQuickPlaylist->isVisible(), !simple) << simple;
        EXPECT_FALSE(other.pnlLyricCenter->isVisible());
    }
}

// A refresh refused by the throttle is not lost: it follows once the
// interval is over, so the list shows the last change asked for (a search
// that ended after the searching animation stopped, say).
TEST_F(PlayCenter, ARefusedRefreshFollowsOnceTheIntervalIsOver)
{
    addLocal(sharedSong(QStringLiteral("a.mp3"), 0.6), QStringLiteral("A"));
    EXPECT_TRUE(center->RefreshPlaylistTree());
    // Still inside the 300 ms interval of the first refresh, so the one asked for below is refused
    // and has to be made up for later.
    now += 100;
    TMdrSimplePlaylistItem *second = addLocal(sharedSong(QStringLiteral("b.mp3"), 0.6), QStringLiteral("B"));
    // Changed after the first refresh. The status text checked at the end shows that the late
    // refresh brings the state as well as the new row.
    second->SetState(pisValidLinksNotFound);
    EXPECT_FALSE(center->RefreshPlaylistTree());
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 1);
    EXPECT_TRUE(center->tmRefreshPending->isActive());
    // What is left of the interval: 300 minus the 100 ms that have passed on the test's clock.
    EXPECT_EQ(center->tmRefreshPending->interval(), 200);
    // The pending timer runs in real time, but the throttle reads the test's clock. Without this
    // step the clock would still stand at 100 ms when the timer fires, and the refresh would be
    // refused again.
    now += 300;
    EXPECT_TRUE(waitFor([&] { return center->PlaylistModel()->rowCount() == 2; }, 5000));
    EXPECT_FALSE(center->tmRefreshPending->isActive());
    const QModelIndex status = center->PlaylistModel()->index(1, TMdrPlaylistTreeModel::pcStatus);
    EXPECT_EQ(status.data().toString(), QStringLiteral("Valid Link not Found!"));
}

// Follows one clock through the cases of the throttle: a refresh refused, a forced one that waits
// for the rest, one made superfluous during its wait, and one with a clock that does not move.
TEST_F(PlayCenter, RefreshesAreThrottledOnTheClock)
{
    OutwardEvents events(*center);
    addLocal(sharedSong(QStringLiteral("a.mp3"), 0.6), QStringLiteral("A"));
    EXPECT_TRUE(center->RefreshPlaylistTree());
    // The tick of the first accepted refresh, from which the later ticks in this test are counted:
    // 300 for the first forced refresh and 600 for the second.
    const quint32 first = now;
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 1);

    // 100 ms later a refresh is refused and changes nothing.
    now += 100;
    addLocal(sharedSong(QStringLiteral("b.mp3"), 0.6), QStringLiteral("B"));
    EXPECT_FALSE(center->RefreshPlaylistTree());
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 1);
    EXPECT_EQ(events.count("count"), 1);

    // A forced one waits out the interval and lands at 300 ms.
    center->ForceRefreshPlaylistTree();
    // 300 minus the 100 ms already passed. WaitEvents moves the clock by these 200, so the refresh
    // lands at first + 300.
    EXPECT_EQ(waits, std::vector<int>{200});
    EXPECT_EQ(center->LastRefreshTick, first + 300);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 2);
    EXPECT_EQ(events.count("count"), 2);

    // A handler that refreshes during the wait (the searching and
    // downloading animations do, every 100-200 ms) has shown the change:
    // the forced refresh waits no more, whatever the handlers do next.
    waits.clear();
    // From here a wait refreshes from inside, as a timer running in the event loop would. The
    // clock is moved before the nested refresh, or that one would be refused too.
    center->WaitEvents = [this](int ms) {
        waits.push_back(ms);
        now += quint32(ms);
        center->RefreshPlaylistTree();
    };
    // Now at first + 350, 50 ms after the last refresh, so 250 are left to wait. The nested
    // refresh then lands at first + 600, and the single entry in waits shows that no second wait
    // follows.
    now += 50;
    addLocal(sharedSong(QStringLiteral("c.mp3"), 0.6), QStringLiteral("C"));
    center->ForceRefreshPlaylistTree();
    EXPECT_EQ(waits, std::vector<int>{250});
    EXPECT_EQ(center->LastRefreshTick, first + 600);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 3);

    // A clock that stands still (no refresh ever allowed) holds it for one
    // wait, then it lands anyway.
    waits.clear();
    // The clock no longer moves, so after the wait the interval is still not over. Since no time
    // has passed since the last refresh the full 300 are asked for, once; a loop that waited for
    // the clock would not end here.
    center->WaitEvents = [this](int ms) { waits.push_back(ms); };
    addLocal(sharedSong(QStringLiteral("d.mp3"), 0.6), QStringLiteral("D"));
    center->ForceRefreshPlaylistTree();
    EXPECT_EQ(waits, std::vector<int>{300});
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 4);
}

// The regions the list's viewport paints.
class PaintRecorder : public QObject
{
public:
    // Watches the target through an event filter and adds up the regions of its paint events. The
    // sum is not reset, so a recorder should be made just before the change whose repaint is to be
    // measured.
    explicit PaintRecorder(QWidget *target) { target->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the widget, so painting happens as usual while it is
        // recorded.
        return false;
    }
};

// Measures with signal spies how much the model announces: on a full refresh, on an animation
// tick, and on a removal. The list is far longer than the window so that rows in view and out of
// view can be told apart.
TEST_F(PlayCenter, RefreshesSignalOnlyTheRowsInViewAndTicksOnlyTheMovingPictures)
{
    // The paths need not exist, since nothing is played here; each call numbers its songs from 0
    // again.
    const auto addLocals = [&](int count) {
        for (int i = 0; i < count; ++i)
            addLocal(QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("Song %1").arg(i));
    };
    addLocals(1);
    // The order of adding fixes the rows: one local song at 0, this entry at 1, 298 songs at 2 to
    // 299, the far one at 300 and the two tail entries at 301 and 302, together 303.
    TMdrSimplePlaylistItem *searching = addOnline(QStringLiteral("near song"), {QStringLiteral("Near")});
    addLocals(298);
    TMdrSimplePlaylistItem *far = addOnline(QStringLiteral("far song"), {QStringLiteral("Far")});
    std::vector<TMdrSimplePlaylistItem *> tail = {addLocal(QStringLiteral("/music/x.mp3"), QStringLiteral("X")),
                                                  addLocal(QStringLiteral("/music/y.mp3"), QStringLiteral("Y"))};
    // Both are needed to count as a running search: the state and CacheDoing. The last part of the
    // test turns off CacheDoing alone and the row is then left out of the animation.
    for (TMdrSimplePlaylistItem *entry : {searching, far}) {
        entry->SetState(pisSearchCacheDoing);
        entry->CacheDoing = true;
    }
    // The size decides how many rows are in view, and with that the range of the data signal
    // checked below.
    center->resize(1000, 700);
    center->show();
    TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    center->ForceRefreshPlaylistTree();
    ASSERT_EQ(model.rowCount(), 303);
    ASSERT_EQ(model.RowOf(searching), 1);
    ASSERT_EQ(model.RowOf(far), 300);

    // The rows came as one insert; one signal covers the rows in view.
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last, so 0 to 302 are the 303 rows in
    // one signal.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 302);
    ASSERT_EQ(changed.size(), 1);
    const auto first = changed[0][0].value<QModelIndex>();
    const auto last = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(first.row(), 0);
    // Loose bounds, because the number of rows that fit depends on the row height of the style and
    // font. They need only lie well apart from 0 and from 302.
    EXPECT_GT(last.row(), 10);
    EXPECT_LT(last.row(), 100) << "rows out of view are asked when they come into it";
    EXPECT_EQ(last.column(), int(TMdrPlaylistTreeModel::ColumnCount) - 1);

    // An animation tick asks only the moving row's picture and status.
    QTreeView &view = *center->treePlaylist;
    // Lets the paints still pending from show() and the refresh run before the recorder is
    // installed; otherwise the recorded region would be the whole list.
    QCoreApplication::processEvents();
    PaintRecorder paints(view.viewport());
    changed.clear();
    searching->ImageDoingIndex = 4;
    // The far entry at row 300 is marked as searching too, but it is out of view. The two signals
    // expected are both for row 1: one for the title cell with the picture, one for the status
    // cell.
    center->RefreshAnimation();
    ASSERT_EQ(changed.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(changed[i][0].value<QModelIndex>(), changed[i][1].value<QModelIndex>()) << "one cell each";
        EXPECT_EQ(changed[i][0].value<QModelIndex>().row(), 1);
    }
    EXPECT_EQ(changed[0][0].value<QModelIndex>().column(), int(TMdrPlaylistTreeModel::pcTitle));
    EXPECT_EQ(changed[1][0].value<QModelIndex>().column(), int(TMdrPlaylistTreeModel::pcStatus));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DecorationRole).value<QImage>(),
              center->ilPlaylist.Image(TMdrPlaylistTreeModel::imSearchingFirst + 4));
    // The view repaints that cell, not the list.
    waitFor([&] { return !paints.painted.isEmpty(); });
    const QRect title = view.visualRect(model.index(1, TMdrPlaylistTreeModel::pcTitle));
    ASSERT_FALSE(paints.painted.isEmpty());
    EXPECT_TRUE(paints.painted.boundingRect().intersects(title));
    // The height is the measure here: one row and two pixels of slack. A repaint of the list would
    // be many rows high.
    EXPECT_LE(paints.painted.boundingRect().height(), title.height() + 2);

    // A row that stopped searching is left alone.
    changed.clear();
    searching->CacheDoing = false;
    center->RefreshAnimation();
    EXPECT_TRUE(changed.isEmpty());

    // Entries removed at the end go as one removal.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The two entries stand next to each other at rows 301 and 302, so the refresh can announce
    // them in a single range and 301 rows stay.
    for (TMdrSimplePlaylistItem *entry : tail)
        ASSERT_TRUE(engine().RemoveEntry(entry));
    center->ForceRefreshPlaylistTree();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 301);
    EXPECT_EQ(removed[0][2].toInt(), 302);
    EXPECT_EQ(model.rowCount(), 301);
}

// Follows one play from start to stop and checks what the window passes on: outward events, the
// switch between the Play and Pause actions, the bold row and the saved files.
TEST_F(PlayCenter, ReactsToTheEnginesEvents)
{
    OutwardEvents events(*center);
    // 0.8 seconds, so that the song ends by itself within the test. The second has 3 seconds,
    // which leaves time to pause, resume and stop it.
    TMdrSimplePlaylistItem *first = addLocal(sharedSong(QStringLiteral("first.mp3"), 0.8), QStringLiteral("First"));
    addLocal(sharedSong(QStringLiteral("second.mp3"), 3.0), QStringLiteral("Second"));
    center->ForceRefreshPlaylistTree();
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();

    // Playing: the playing entry changed, then play started, then the
    // position moves and the length is learnt.
    engine().PlayMode = ppmAllOnce;
    // The play mode set above makes the end of this song lead to the next row, which the wait for
    // playing index 1 relies on.
    ASSERT_TRUE(playAndWait(0));
    ASSERT_TRUE(waitFor([&] { return events.has("moved"); }));
    EXPECT_TRUE(events.has("title"));
    EXPECT_GE(events.count("info"), 2) << "playing changed, and play started";
    EXPECT_FALSE(center->actPlay->isVisible());
    EXPECT_TRUE(center->actPause->isVisible());
    EXPECT_TRUE(center->miStop->isVisible());
    // Real time passes while the song plays, but the test's clock does not. Without this step the
    // throttle could refuse the refresh that makes the row bold.
    now += 1000;
    center->RefreshPlaylistTree();
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold()) << "the playing row is bold";
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).value<QFont>().bold());
    ASSERT_TRUE(waitFor([&] { return first->SongLength > 0; }));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.path(QStringLiteral("Playlist.dat"))); }))
        << "a changed song saves the list";

    // The first song plays to its end; the next one follows.
    events.clear();
    // Both parts are asked for: the index shows that the list moved on, and Playing() that the
    // second song really started.
    ASSERT_TRUE(waitFor([&] { return engine().GetPlayingIndex() == 1 && engine().Playing(); }));
    EXPECT_TRUE(events.has("done"));
    EXPECT_TRUE(events.has("stopped"));

    // Pausing through the action shows Play again; Play resumes.
    center->actPause->trigger();
    // Pause and resume take effect within trigger(), so they are checked without running events.
    // The stop further down is reported through an event that has to be waited for.
    EXPECT_TRUE(engine().Paused());
    EXPECT_TRUE(center->actPlay->isVisible());
    center->actPlay->trigger();
    EXPECT_FALSE(engine().Paused());
    EXPECT_TRUE(center->actPause->isVisible());

    // A stop reports the stopped song.
    events.clear();
    center->actStop->trigger();
    // The events were cleared before the stop, so this cannot be met by the event that the end of
    // the first song left.
    ASSERT_TRUE(waitFor([&] { return events.has("stopped"); }));
    EXPECT_FALSE(engine().Playing());
    EXPECT_TRUE(center->actPlay->isVisible());

    // The engine's store of results is saved when it asks.
    engine().OnLinksEngineSave(&engine());
    // The save is asked for twice, once with no online entry in the list and once with a stored
    // result. The file is looked for after the second.
    addOnline(QStringLiteral("stored song"), {QStringLiteral("Stored")});
    engine().OnLinksEngineSave(&engine());
    EXPECT_TRUE(QFileInfo::exists(home.path(QStringLiteral("Playlist.slnks"))));
}

// Calls the engine's handlers directly, with caches made by the test, so that the notices, their
// throttles and texts can be checked without a download.
TEST_F(PlayCenter, CacheNoticesSpeedAndBalloons)
{
    OutwardEvents events(*center);
    TMdrSimplePlaylistItem *entry = addLocal(sharedSong(QStringLiteral("cached.mp3"), 3.0), QStringLiteral("Cached"));
    ASSERT_TRUE(playAndWait(0));
    // On the stack while the entry points to it; the pointer is set back to null below, before the
    // object goes out of scope.
    TUltraDownloadCacheItem cache;
    entry->DownloadCacheItem = &cache;

    // Buffering with nothing asked for yet reads 0 %; a second notice
    // within 500 ms is dropped.
    now += 1000;
    events.clear();
    engine().OnPlayCacheBuffering(&engine(), &cache);
    EXPECT_EQ(events.events, (std::vector<std::string>{"count", "state Downloadingr: 0.00%, Cached"}));
    // 400 ms after the first notice a tree refresh would be allowed again, yet the event count
    // stays at two: the notice is dropped as a whole, refresh included.
    now += 400;
    engine().OnPlayCacheBuffering(&engine(), &cache);
    EXPECT_EQ(events.events.size(), 2u);
    // 600 ms after the first notice, past the 500, so this one is reported.
    now += 200;
    // Ten bytes read while the test has set no length to read still gives 0.00%.
    cache.BufferingReadedLength = 10;
    engine().OnPlayCacheBuffering(&engine(), &cache);
    EXPECT_EQ(events.events.back(), "state Downloadingr: 0.00%, Cached");

    // A cache of another entry refreshes only.
    TUltraDownloadCacheItem other;
    events.clear();
    now += 1000;
    engine().OnPlayCacheBuffering(&engine(), &other);
    engine().OnPlayCacheStateChanged(&engine(), &other);
    EXPECT_EQ(events.count("info"), 0);
    EXPECT_EQ(events.events.size(), 1u) << "the first refresh runs, the second is throttled";

    // A state other than buffering of the playing entry's cache updates the
    // playing information.
    now += 1000;
    engine().OnPlayCacheStateChanged(&engine(), &cache);
    EXPECT_TRUE(events.has("info"));

    // Download progress refreshes at most every 300 ms.
    events.clear();
    now += 1000;
    engine().OnPlayCacheDownloading(&engine());
    // Three notices at 0, 300 and 301 ms are given and two refreshes are expected from them.
    now += 300;
    engine().OnPlayCacheDownloading(&engine());
    now += 1;
    engine().OnPlayCacheDownloading(&engine());
    EXPECT_EQ(events.count("count"), 2);
    // Undone before the cache leaves its scope, and before the entry is handed to the engine's
    // handlers again below.
    entry->DownloadCacheItem = nullptr;

    // The speed notice reaches the main window's message window, sent.
    platform::MessageWindow mainWindow;
    const platform::MessageId speed = platform::registerMessage(u"RendoPlayer_NotifyDownloadSpeed");
    int received = 0;
    // The count is checked right after each notice without running events, so the handler has to
    // be called within the notice itself; a posted message would not have arrived yet.
    mainWindow.setHandler(speed, [&](const platform::Message &message) {
        EXPECT_EQ(message.wParam, 0);
        EXPECT_EQ(message.lParam, 0);
        ++received;
        return 0;
    });
    engine().OnNotifyDownloadSpeed(&engine());
    EXPECT_EQ(received, 0) << "no receiver set";
    // The receiver is a pair: the window's handle and the message number. As long as the handle is
    // not set the notice goes nowhere, which the check above shows.
    center->MainWindowHandle = mainWindow.handle();
    center->DownloadSpeedMsg = speed;
    engine().OnNotifyDownloadSpeed(&engine());
    EXPECT_EQ(received, 1);

    // A finished download shows a balloon with its title.
    std::vector<std::pair<QString, int>> balloons;
    // The handler sits in the program-wide resource object and not in the fixture, so it is put
    // back as soon as the one notice has been given.
    testsupport::ScopedHandler told(GlobalResource()->OnShowTrayBalloon,
                                    [&](const QString &, const QString &text, int seconds, int icon) {
                                        // Packs two values into one number to compare them
                                        // together: 10 seconds and icon 1 give 10 * 10 + 1 = 101.
                                        balloons.emplace_back(text, seconds * 10 + icon);
                                    });
    engine().OnNotifySongDownloadDone(&engine(), entry);
    told.restore();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].first, QStringLiteral("Song: Cached\r\ndownload done, and save to downloaded folder."));
    EXPECT_EQ(balloons[0].second, 101) << "10 seconds, information icon";

    // The animation timers follow the searches and downloads.
    engine().OnSongSearchStart(&engine());
    // Each start has its own timer and its own end: the search timer stops on OnAllCachesDone, the
    // download timer on OnAllDownloadDone.
    engine().OnSongDownloadStart(&engine());
    EXPECT_TRUE(center->tmChangeSearchingState->isActive());
    EXPECT_TRUE(center->tmChangeDownloadingState->isActive());
    engine().OnAllCachesDone(&engine());
    engine().OnAllDownloadDone(&engine());
    EXPECT_FALSE(center->tmChangeSearchingState->isActive());
    EXPECT_FALSE(center->tmChangeDownloadingState->isActive());
    engine().StopPlaying();
}

// Compares a local and an online row cell by cell, then the tool tips. The values are chosen so
// that rounding limits, absent data and the chosen result each show up in some text.
TEST_F(PlayCenter, CellTextsAndHintsOfEveryColumn)
{
    // Checks the model's signals and indexes in the background for the whole test. In this mode
    // what it finds is logged as a warning and does not end the run.
    QAbstractItemModelTester tester(center->PlaylistModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();

    TMdrSimplePlaylistItem *local = addLocal(QStringLiteral("/music/folder/song.mp3"), QStringLiteral("Local"));
    local->Artist = QStringLiteral("Singer");
    local->Album = QStringLiteral("Record");
    // 3 * 1024 * 1024 bytes, shown as 3.00M.
    local->FileLength = 3145728;
    // The bit rate cell depends on this flag: the local row has it set and shows 128K, while the
    // online row carries the same 128 without it and shows nothing.
    local->SongDataReaded = true;
    local->Bitrate = 128;
    local->SetAddTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));

    // Results of every size and type the hints tell apart.
    TMdrSimplePlaylistItem *online = engine().AddKeyword(QStringLiteral("table song"));
    TMdrSongSearchSongLinksGroupItem group;
    addResults(group, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")},
               QStringLiteral("table song"));
    // Sizes around the change of unit: 1048576 is shown as 1024.00K, one byte more as 1.00M, and
    // 2048 as 2.00K. The middle one, an Ogg song, also shows the empty type label.
    const std::pair<qint32, TMdrSongType> kinds[] = {{1048576, mafWMA}, {1048577, mafOgg}, {2048, mafRM}};
    for (int i = 0; i < 3; ++i) {
        group.GetItem(i)->LinkItem()->SongFileSize = kinds[i].first;
        group.GetItem(i)->LinkItem()->SongType = kinds[i].second;
    }
    ASSERT_TRUE(engine().AddSongLinksToEngines(online, &group));
    // Zero-based, so the second result is the chosen one: the Play Next cell reads "2 of 3" and
    // the second line of the results text carries the mark.
    online->SongLinkIndex = 1;
    online->Title = QStringLiteral("Two");
    online->Artist = QStringLiteral("Artist");
    online->ItemType = spitOnlineFile;
    // For an address the FileName cell shows the last part and the Folder cell the whole address,
    // unlike a local file, where the folder stands alone.
    online->FileName = QStringLiteral("http://127.0.0.1/a/b/tune.mp3");
    online->FileLength = 0;
    online->Bitrate = 128; // not read yet: no bit rate shown
    online->SetState(pisReady);
    center->ForceRefreshPlaylistTree();
    ASSERT_EQ(model.rowCount(), 2);

    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
    // One string per column in column order, from Title to Status. The leading blank in the title
    // is what separates it from a status text, which is empty here. The id is padded to five
    // digits, so 7 would read 00007.
    const QStringList localCells{" Local",
                                 "",
                                 "Singer",
                                 "1",
                                 "",
                                 "",
                                 "",
                                 "Share",
                                 "",
                                 "Record",
                                 "3.00M",
                                 "128K",
                                 "",
                                 "song.mp3",
                                 "/music/folder/",
                                 "2024-03-05 07:08:09",
                                 QStringLiteral("%1").arg(local->ID, 5, 10, QLatin1Char('0')),
                                 "",
                                 ""};
    const QStringList onlineCells{" Two",
                                  "",
                                  "Artist",
                                  "2",
                                  "",
                                  "",
                                  "",
                                  "Share",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "table song",
                                  "tune.mp3",
                                  "http://127.0.0.1/a/b/tune.mp3",
                                  online->AddTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  QStringLiteral("%1").arg(online->ID, 5, 10, QLatin1Char('0')),
                                  "2 of 3",
                                  ""};
    // The loop runs to ColumnCount, so a new column needs a string at its place in both lists, or
    // the index runs past their end.
    for (int column = 0; column < TMdrPlaylistTreeModel::ColumnCount; ++column) {
        EXPECT_EQ(cell(0, column), localCells[column]) << column;
        EXPECT_EQ(cell(1, column), onlineCells[column]) << column;
    }
    EXPECT_NE(local->ID, online->ID);

    // An online entry with a size shows it like a local one; small ones
    // keep two decimals.
    online->FileLength = 3145728;
    // No refresh was made since FileLength changed: for rows it already has, the model reads the
    // entry when a cell is asked for.
    EXPECT_EQ(cell(1, TMdrPlaylistTreeModel::pcSize), QStringLiteral("3.00M"));
    // 1024 bytes are 0.00098 of a megabyte, which two decimals round to 0.00M; the Size column
    // does not change to kilobytes as the results text does.
    local->FileLength = 1024;
    EXPECT_EQ(cell(0, TMdrPlaylistTreeModel::pcSize), QStringLiteral("0.00M"));

    // The results, the chosen one marked; a result of exactly 1 MB still
    // in kilobytes, none labelled for an Ogg song.
    const QString results = model.ResultsText(*online);
    EXPECT_EQ(results, QStringLiteral("    1. [WMA] One Artist 1024.00K ( 1 )  [ http://127.0.0.1/song0.mp3 ]\n"
                                      "    2. [] Two Artist 1.00M ( 1 )  - <<< [ http://127.0.0.1/song1.mp3 ]\n"
                                      "    3. [RM] Three Artist 2.00K ( 1 )  [ http://127.0.0.1/song2.mp3 ]"));
    EXPECT_EQ(model.ResultsText(*local), QString());

    // Returns the variant and not its text, so that a cell without a tool tip can be told from one
    // with an empty tool tip.
    const auto hint = [&](int row, int column) { return model.data(model.index(row, column), Qt::ToolTipRole); };
    EXPECT_EQ(hint(1, TMdrPlaylistTreeModel::pcTitle).toString(),
              QStringLiteral("Two") + TMdrPlaylistTreeModel::ResultsSeparator + results);
    EXPECT_EQ(TMdrPlaylistTreeModel::ResultsSeparator,
              QStringLiteral("\n") + QString(60, QLatin1Char('_')) + QStringLiteral("\n"));
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcTitle).toString(), QStringLiteral("Local"));
    EXPECT_EQ(hint(1, TMdrPlaylistTreeModel::pcPlayNext).toString(),
              QStringLiteral("The song is not I want to listen, click here change play next song,\n") + results);
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcPlayNext).toString(),
              QStringLiteral("The song is not I want to listen, click here change play next song,\n%s"));
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcPlay).toString(), QStringLiteral("Click to play"));
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcSend).toString(),
              QStringLiteral("Click here to send \"Singer Local\" to friends."));
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcRing).toString(),
              QStringLiteral("Click here to Set Song Ring of \"Singer\" sing \"Local\""));
    EXPECT_EQ(hint(0, TMdrPlaylistTreeModel::pcLyric).toString(),
              QStringLiteral("Click here to View Lyric of \"Singer\" sing \"Local\""));
    EXPECT_EQ(hint(1, TMdrPlaylistTreeModel::pcCopyUrl).toString(), QStringLiteral("Share"));
    EXPECT_FALSE(hint(0, TMdrPlaylistTreeModel::pcCopyUrl).isValid()) << "no results, no hint";
    EXPECT_FALSE(hint(0, TMdrPlaylistTreeModel::pcArtist).isValid()) << "the view decides when it is cut";

    // While searching, the title's hint says so below the results, once
    // the search runs.
    online->SetState(pisSearchCacheDoing);
    // With the state set but no search running yet, the separator is already added and nothing
    // follows it.
    EXPECT_EQ(hint(1, TMdrPlaylistTreeModel::pcTitle).toString(),
              QStringLiteral("Two") + TMdrPlaylistTreeModel::ResultsSeparator + results
                  + TMdrPlaylistTreeModel::ResultsSeparator);
    online->CacheDoing = true;
    EXPECT_EQ(hint(1, TMdrPlaylistTreeModel::pcTitle).toString(),
              QStringLiteral("Two") + TMdrPlaylistTreeModel::ResultsSeparator + results
                  + TMdrPlaylistTreeModel::ResultsSeparator + QStringLiteral("Downloading wait 20 seconds"));
    online->CacheDoing = false;
    online->SetState(pisReady);

    // Column 7 is navy and underlined; the lyric icon sits centred.
    EXPECT_EQ(model.data(model.index(0, TMdrPlaylistTreeModel::pcCopyUrl), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::darkBlue));
    EXPECT_TRUE(model.data(model.index(0, TMdrPlaylistTreeModel::pcCopyUrl), Qt::FontRole).value<QFont>().underline());
}

namespace {

// The darkest red channel in the area: text drawn in a light colour stays
// light even where it blends into the row's background.
int darkestRed(const QImage &image, const QRect &area)
{
    // Starts at 255, the lightest value, which is also the answer for an empty area. Both loops
    // include the far edge, because QRect's bottom() and right() are the last pixels inside.
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, image.pixelColor(x, y).red());
    return darkest;
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel may differ by up to 40, which allows for smoothed edges. Navy (0, 0, 128)
    // matches (30, 30, 150), as the differences are 30, 30 and 22.
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40
           && std::abs(a.blue() - b.blue()) <= 40;
}

// The longest run of about one colour along a row of the area.
int longestRunOf(const QImage &image, const QRect &area, const QColor &colour)
{
    // The count starts anew on each pixel line and falls to 0 at a pixel of another colour. For
    // match, match, other, match the result is 2. An underline gives one long run, while the
    // strokes of letters give short ones.
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            run = near(image.pixelColor(x, y), colour) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

} // namespace

// Compares pixels of the painted list with the model's colours and pictures. Playing, missing and
// searching rows are set up together, because the silver title of a missing file is checked while
// another song plays.
TEST_F(PlayCenter, PaintsRowsPicturesAndTheLinkColumn)
{
    // The model's image numbers are positions in this list, so its length has to agree with
    // ImageCount before pictures are compared by number.
    ASSERT_EQ(center->ilPlaylist.Count(), int(TMdrPlaylistTreeModel::ImageCount));
    addLocal(sharedSong(QStringLiteral("painted.mp3"), 3.0), QStringLiteral("Playing"));
    TMdrSimplePlaylistItem *missing =
        addLocal(QStringLiteral("/nowhere/gone.mp3"), QStringLiteral("IIIIIIII llllllll"));
    TMdrSimplePlaylistItem *online = addOnline(QStringLiteral("painted song"), {QStringLiteral("Online")});
    center->resize(1000, 700);
    center->show();
    ASSERT_TRUE(playAndWait(0));
    // Set by hand once row 0 plays, since nothing has tried to play the missing file or to search
    // for the online one. The forced refresh below then brings the states into the view.
    missing->SetState(pisFileNotFound);
    online->SetState(pisSearchCacheDoing);
    online->CacheDoing = true;
    online->ImageDoingIndex = 0;
    center->ForceRefreshPlaylistTree();
    QTreeView &view = *center->treePlaylist;
    // A selected or current row is drawn highlighted, which would hide the row colours measured
    // below.
    view.clearSelection();
    view.setCurrentIndex(QModelIndex());
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    const auto area = [&](int row, int column) { return view.visualRect(model.index(row, column)); };
    // Paints the viewport into an image on each call, so it shows the state at that moment. The
    // fixed format without transparency lets pixel values be compared directly with the colours.
    const auto grab = [&] { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage image = grab();

    // Plain row colours behind empty cells, even and odd rows apart.
    const QRect even = area(0, TMdrPlaylistTreeModel::pcAlbum);
    const QRect odd = area(1, TMdrPlaylistTreeModel::pcAlbum);
    // No entry has an album, so the centre of these cells is plain background. A column outside
    // the viewport would give an empty rectangle and pixels that mean nothing.
    ASSERT_FALSE(even.isEmpty());
    EXPECT_EQ(image.pixelColor(even.center()).rgb(), model.EvenRowColor.rgb());
    EXPECT_EQ(image.pixelColor(odd.center()).rgb(), model.OddRowColor.rgb());

    // The missing file's title in silver while a song plays; none on the
    // playing row.
    const auto text = [&](int row) { return area(row, TMdrPlaylistTreeModel::pcTitle).adjusted(24, 0, 0, 0); };
    // Silver has 192 in its red channel. A darkest value from 180 to 215 means that silver text is
    // there: darker would be normal text, lighter would be background alone. The area skips the
    // first 24 pixels, where the picture is.
    EXPECT_GE(darkestRed(image, text(1)), 180);
    EXPECT_LE(darkestRed(image, text(1)), 215) << "the text is drawn";
    EXPECT_LT(darkestRed(image, text(0)), 100);
    EXPECT_TRUE(model.data(model.index(0, TMdrPlaylistTreeModel::pcTitle), Qt::FontRole).value<QFont>().bold());

    // Column 7 is underlined in navy.
    EXPECT_GE(longestRunOf(image, area(0, TMdrPlaylistTreeModel::pcCopyUrl), QColor(Qt::darkBlue)), 15);

    // The searching entry's picture moves on with its frame.
    const QRect title = area(2, TMdrPlaylistTreeModel::pcTitle);
    const QRect icon(title.left(), title.top(), 24, title.height());
    // The first 24 pixels of the title cell with animation frame 0, kept for comparison with the
    // same place after the frame has moved to 3.
    const QImage before = image.copy(icon);
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole).value<QImage>(),
              center->ilPlaylist.Image(TMdrPlaylistTreeModel::imSearchingFirst));
    online->ImageDoingIndex = 3;
    center->ForceRefreshPlaylistTree();
    image = grab();
    EXPECT_NE(image.copy(icon), before);
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole).value<QImage>(),
              center->ilPlaylist.Image(TMdrPlaylistTreeModel::imSearchingFirst + 3));
    online->CacheDoing = false;
    online->SetState(pisReady);
    // The picture follows the entry's fields at once, without a refresh: as soon as the search is
    // over the row has the empty picture instead of an animation frame.
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole).value<QImage>(),
              center->ilPlaylist.Image(TMdrPlaylistTreeModel::imNothing));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DecorationRole).value<QImage>(), center->ilPlaylist.Image(0));
    EXPECT_EQ(model.data(model.index(2, TMdrPlaylistTreeModel::pcPlayNext), Qt::DecorationRole).value<QImage>(),
              center->ilPlaylist.Image(TMdrPlaylistTreeModel::imPlayNext));
    // The Play Next picture belongs to entries with results; the local row has none, so the cell
    // has no decoration at all.
    EXPECT_FALSE(model.data(model.index(0, TMdrPlaylistTreeModel::pcPlayNext), Qt::DecorationRole).isValid());
    engine().StopPlaying();
}

// A cell hints its full text when the column is too narrow for it, and the mouse cursor tells
// which cells react to a click.
TEST_F(PlayCenter, CutCellsHintTheirTextAndLinksShowAHand)
{
    addLocal(QStringLiteral("/music/a.mp3"), QStringLiteral("Short"))->Artist =
        QStringLiteral("A singer whose name is far too long for a hundred pixels");
    addLocal(QStringLiteral("/music/b.mp3"), QStringLiteral("Other"))->Artist = QStringLiteral("Al");
    center->resize(1000, 700);
    center->show();
    center->ForceRefreshPlaylistTree();
    // The member is declared as a plain tree view; CellHint() belongs to the derived class.
    auto &view = static_cast<TMdrPlaylistView &>(*center->treePlaylist);
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    const QModelIndex cut = model.index(0, TMdrPlaylistTreeModel::pcArtist);
    // Three cases: the long artist is cut and hinted in full, "Al" fits and gives nothing, and the
    // Play cell has a tool tip of its own from the model whether its text fits or not.
    EXPECT_EQ(view.CellHint(cut), model.EntryAt(0)->Artist);
    EXPECT_EQ(view.CellHint(model.index(1, TMdrPlaylistTreeModel::pcArtist)), QString());
    EXPECT_EQ(view.CellHint(model.index(1, TMdrPlaylistTreeModel::pcPlay)), QStringLiteral("Click to play"));
    // Wide enough, the same text hints nothing.
    view.setColumnWidth(TMdrPlaylistTreeModel::pcArtist, 900);
    EXPECT_EQ(view.CellHint(cut), QString());

    // Sends a mouse move without buttons straight to the viewport and reads the cursor it then
    // has. The cell must be in view for its rectangle to be valid, hence the scrollTo() before the
    // first use.
    const auto cursorOver = [&](int row, int column) {
        const QPoint at = view.visualRect(model.index(row, column)).center();
        QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        return view.viewport()->cursor().shape();
    };
    view.scrollTo(model.index(0, TMdrPlaylistTreeModel::pcPlay));
    EXPECT_EQ(cursorOver(0, TMdrPlaylistTreeModel::pcPlay), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver(0, TMdrPlaylistTreeModel::pcAlbum), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(0, TMdrPlaylistTreeModel::pcCopyUrl), Qt::ArrowCursor) << "no results to copy";
}

// Sorts by header clicks while a song plays, and checks that the entries are the same objects in
// another order and that the playing one is followed to its new row.
TEST_F(PlayCenter, SortsByHeaderKeepingTheSameEntriesAndThePlayingOne)
{
    const QString song = sharedSong(QStringLiteral("sorted.mp3"), 3.0);
    TMdrSimplePlaylistItem *beta = addLocal(song, QStringLiteral("Beta"));
    TMdrSimplePlaylistItem *untitled = addLocal(song, QString());
    TMdrSimplePlaylistItem *alpha = addLocal(song, QStringLiteral("alpha"));
    TMdrSimplePlaylistItem *gamma = addLocal(song, QStringLiteral("gamma"));
    // As numbers 64, 128, 320; compared as text 64 would come last. The untitled entry gets no bit
    // rate.
    beta->Bitrate = 128;
    alpha->Bitrate = 320;
    gamma->Bitrate = 64;
    // With case ignored x comes before Y; by character code the capital would come first. The
    // other two albums stay empty.
    beta->Album = QStringLiteral("x");
    alpha->Album = QStringLiteral("Y");
    const quint64 betaUid = beta->Uid();
    const qint32 betaId = beta->ID;
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(0));
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();

    using Order = std::vector<TMdrSimplePlaylistItem *>;
    // Collects the entries themselves and not their titles, so a sort that rebuilt the list from
    // copies would fail.
    const auto order = [&] {
        Order entries;
        for (int i = 0; i < engine().EntryCount(); ++i)
            entries.push_back(engine().GetPlayItem(i));
        return entries;
    };
    // One click per call. The first click on a column sorts ascending and the next on the same
    // column turns the direction, so the calls below come in pairs and their order matters.
    const auto expectSorted = [&](int column, const Order &expected, Qt::SortOrder direction) {
        clickHeader(column);
        EXPECT_EQ(order(), expected) << column;
        EXPECT_EQ(center->treePlaylist->header()->sortIndicatorSection(), column);
        EXPECT_EQ(center->treePlaylist->header()->sortIndicatorOrder(), direction);
        // The same song plays on, bold at its new row.
        EXPECT_TRUE(engine().Playing());
        EXPECT_EQ(engine().PlayingItem(), beta);
        // The row where the playing entry must now be is worked out from the expected order, so
        // each sort also checks the playing index and the bold row.
        const int row = int(std::find(expected.begin(), expected.end(), beta) - expected.begin());
        EXPECT_EQ(engine().GetPlayingIndex(), row);
        EXPECT_TRUE(model.data(model.index(row, TMdrPlaylistTreeModel::pcTitle), Qt::FontRole).value<QFont>().bold());
    };
    // Titles ignore case; the untitled entry's cell is its blank.
    expectSorted(TMdrPlaylistTreeModel::pcTitle, {untitled, alpha, beta, gamma}, Qt::AscendingOrder);
    expectSorted(TMdrPlaylistTreeModel::pcTitle, {gamma, beta, alpha, untitled}, Qt::DescendingOrder);
    // Empty albums go last both ways, keeping their order.
    expectSorted(TMdrPlaylistTreeModel::pcAlbum, {beta, alpha, gamma, untitled}, Qt::AscendingOrder);
    // Gamma stood before the untitled entry after the last title sort and stays there both ways:
    // entries with an empty album keep their order and are not turned round with the rest.
    expectSorted(TMdrPlaylistTreeModel::pcAlbum, {alpha, beta, gamma, untitled}, Qt::DescendingOrder);
    // Bit rates compare as numbers: none first when ascending.
    expectSorted(TMdrPlaylistTreeModel::pcBitrate, {untitled, gamma, beta, alpha}, Qt::AscendingOrder);
    expectSorted(TMdrPlaylistTreeModel::pcBitrate, {alpha, beta, gamma, untitled}, Qt::DescendingOrder);
    EXPECT_EQ(beta->Uid(), betaUid);
    EXPECT_EQ(beta->ID, betaId);
    EXPECT_GT(engine().PlayCore()->GetPosition(), 0);

    // The command columns run their command, found by name, and never sort.
    int lyricRuns = 0;
    testsupport::ScopedHandler searchingLyric(center->OnSearchLyric, [&](TfmPlayCenter *) { ++lyricRuns; });
    const Order before = order();
    clickHeader(TMdrPlaylistTreeModel::pcLyric);
    EXPECT_EQ(lyricRuns, 1);
    // Of the command columns these four are clicked and must leave the order alone. Lyric was
    // clicked above with its handler counted.
    for (const int column : {TMdrPlaylistTreeModel::pcPlayNext, TMdrPlaylistTreeModel::pcSend,
                             TMdrPlaylistTreeModel::pcRing, TMdrPlaylistTreeModel::pcCopyUrl}) {
        clickHeader(column);
        EXPECT_EQ(order(), before) << column;
    }
    // The Play column is asked for directly instead of by a click. It is refused, and the
    // indicator stays on the bit rate, the last column that did sort.
    center->SortPlaylist(TMdrPlaylistTreeModel::pcPlay);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(center->treePlaylist->header()->sortIndicatorSection(), int(TMdrPlaylistTreeModel::pcBitrate));

    // A real click on the title's header sorts through the same adapter.
    center->resize(1000, 700);
    center->show();
    QHeaderView *header = center->treePlaylist->header();
    center->treePlaylist->scrollTo(model.index(0, 0));
    // Twenty pixels into the first section and half way down, away from the border where a press
    // would resize the column.
    const QPoint titleHeader(header->sectionViewportPosition(0) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
    // The last sort was by bit rate, so the title counts as a new column and starts ascending
    // again, which puts the playing entry at row 2.
    EXPECT_EQ(order(), (Order{untitled, alpha, beta, gamma}));
    EXPECT_EQ(header->sortIndicatorSection(), int(TMdrPlaylistTreeModel::pcTitle));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(engine().GetPlayingIndex(), 2);
    engine().StopPlaying();
}

// The two sort menus, one inside the list's menu and one on its own, must offer the same columns,
// and a choice in either acts on the same sort state.
TEST_F(PlayCenter, SortMenusHoldTheTenColumnsInOrderAndSort)
{
    // The menus are filled by the program's resource form.
    ASSERT_NE(GlobalResource(), nullptr);
    // Added before "First", so the list starts in the opposite order and the first title sort has
    // something to change.
    TMdrSimplePlaylistItem *second = addLocal(QStringLiteral("/music/b.mp3"), QStringLiteral("Second"));
    TMdrSimplePlaylistItem *first = addLocal(QStringLiteral("/music/a.mp3"), QStringLiteral("First"));
    second->Artist = QStringLiteral("Alpha");
    first->Artist = QStringLiteral("Zeta");
    center->ForceRefreshPlaylistTree();

    const QStringList expected = {QStringLiteral("Sort [Title] "),   QStringLiteral("Sort [Length] "),
                                  QStringLiteral("Sort [Artist] "),  QStringLiteral("Sort [Album] "),
                                  QStringLiteral("Sort [Size] "),    QStringLiteral("Sort [Bit] "),
                                  QStringLiteral("Sort [Keyword] "), QStringLiteral("Sort [FileName] "),
                                  QStringLiteral("Sort [Folder] "),  QStringLiteral("Sort [Add Time] ")};
    // The numbers behind the captions: columns 3 to 8, with the id and the commands, are not
    // offered for sorting.
    const QList<int> columns = {0, 1, 2, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(center->pmPlaylist->findChild<QMenu *>(QStringLiteral("siOrder")), center->siOrder);
    EXPECT_TRUE(center->pmPlaylist->actions().contains(center->siOrder->menuAction()));
    // The list's menu, with "Order", also comes up over the header.
    center->show();
    emit center->treePlaylist->header()->customContextMenuRequested(QPoint(10, 5));
    EXPECT_TRUE(center->pmPlaylist->isVisible());
    // Closed again by hand, as the popup opened by the signal would otherwise stay up during the
    // rest of the test.
    center->pmPlaylist->hide();
    EXPECT_EQ(center->siOrder->title(), QStringLiteral("Order"));
    for (QMenu *menu : {center->siOrder, center->pmSort}) {
        QStringList captions;
        QList<int> tags;
        for (const QAction *item : menu->actions()) {
            captions << item->text();
            tags << item->data().toInt();
            // Checkable items in an exclusive group show the current column with a mark; the group
            // carries the number 2 in its GroupIndex property.
            EXPECT_TRUE(item->isCheckable());
            ASSERT_NE(item->actionGroup(), nullptr);
            EXPECT_EQ(item->actionGroup()->property("GroupIndex").toInt(), 2);
        }
        EXPECT_EQ(captions, expected) << menu->objectName().toStdString();
        EXPECT_EQ(tags, columns);
    }

    // An item sorts by its column, turning the direction each time.
    center->pmSort->actions()[0]->trigger();
    EXPECT_EQ(engine().GetPlayItem(0), first);
    EXPECT_TRUE(center->pmSort->actions()[0]->isChecked());
    center->siOrder->actions()[2]->trigger();
    EXPECT_EQ(center->treePlaylist->header()->sortIndicatorSection(), int(TMdrPlaylistTreeModel::pcArtist));
    // The menus turn the direction whatever column came before: title ascending, then artist
    // descending, then artist ascending. A header click differs, since a new column starts
    // ascending there.
    EXPECT_EQ(center->treePlaylist->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(engine().GetPlayItem(0), first) << "Zeta before Alpha";
    center->siOrder->actions()[2]->trigger();
    EXPECT_EQ(engine().GetPlayItem(0), second);
}

// Moves single rows and blocks with the Move Up and Move Down commands while the third entry
// plays, and checks order, selection, identity and the playing index.
TEST_F(PlayCenter, MovesTheSameEntriesUpAndDown)
{
    const QString song = sharedSong(QStringLiteral("moved.mp3"), 3.0);
    std::vector<TMdrSimplePlaylistItem *> entries;
    for (const char *title : {"one", "two", "three", "four", "five"})
        entries.push_back(addLocal(song, QString::fromLatin1(title)));
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(2));
    std::vector<quint64> uids;
    for (TMdrSimplePlaylistItem *entry : entries)
        uids.push_back(entry->Uid());
    // The local vector named now hides the fixture's clock of the same name inside this lambda.
    const auto order = [&] {
        std::vector<TMdrSimplePlaylistItem *> now;
        for (int i = 0; i < engine().EntryCount(); ++i)
            now.push_back(engine().GetPlayItem(i));
        return now;
    };
    const auto select = [&](std::initializer_list<int> rows) {
        QItemSelectionModel &selection = *center->treePlaylist->selectionModel();
        selection.clearSelection();
        for (const int row : rows)
            selection.select(center->PlaylistModel()->index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Turns original positions into entries, so an expected order is written as the numbers the
    // entries had at the start: {0, 2, 3, 1, 4} means that the second entry moved behind the
    // fourth.
    const auto at = [&](std::initializer_list<int> indexes) {
        std::vector<TMdrSimplePlaylistItem *> expected;
        for (const int i : indexes)
            expected.push_back(entries[size_t(i)]);
        return expected;
    };

    // The commands are in the list's menu.
    const QMenu *locate = center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miLocate"));
    ASSERT_NE(locate, nullptr);
    // Below the folder and disk items.
    EXPECT_EQ(locate->actions().mid(locate->actions().size() - 2),
              (QList<QAction *>{center->actMoveUp, center->actMoveDown}));
    EXPECT_EQ(center->actMoveUp->text(), QStringLiteral("Move Up"));

    // The first row up changes nothing; the selected rows move as a block.
    select({0});
    center->actMoveUp->trigger();
    EXPECT_EQ(order(), at({0, 1, 2, 3, 4}));
    select({2, 3});
    center->actMoveUp->trigger();
    EXPECT_EQ(order(), at({0, 2, 3, 1, 4}));
    // No new selection is made between the three triggers, so they work only if the selection
    // moves with the rows. The block goes from rows 2 and 3 to 1 and 2, then to 0 and 1, where the
    // third trigger leaves it.
    center->actMoveUp->trigger();
    EXPECT_EQ(order(), at({2, 3, 0, 1, 4}));
    center->actMoveUp->trigger();
    EXPECT_EQ(order(), at({2, 3, 0, 1, 4}));
    // The selection follows the moved rows.
    QList<int> selected;
    for (const QModelIndex &index : center->treePlaylist->selectionModel()->selectedRows())
        selected << index.row();
    // The selection model gives the rows in no promised order, so they are sorted before the
    // comparison.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<int>{0, 1}));
    select({3, 4});
    // Rows 3 and 4 are selected and row 4 is already the last, so the whole block stays, just as
    // the first row does on the way up.
    center->actMoveDown->trigger();
    EXPECT_EQ(order(), at({2, 3, 0, 1, 4})) << "the last row down changes nothing";
    select({0});
    center->actMoveDown->trigger();
    EXPECT_EQ(order(), at({3, 2, 0, 1, 4}));

    // The very same entries, ids kept; the playing one plays on.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i]->Uid(), uids[i]);
    EXPECT_TRUE(engine().Playing());
    EXPECT_EQ(engine().PlayingItem(), entries[2]);
    // The third entry has gone from row 2 to 0 and then, moved down once, to 1; the playing index
    // follows it without the song being started again.
    EXPECT_EQ(engine().GetPlayingIndex(), 1);

    // Showing an entry's row selects only it.
    center->ShowEntryRow(entries[4], true);
    EXPECT_EQ(center->treePlaylist->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 4);
    engine().StopPlaying();
}

namespace {

// A copy of song with a title and an artist in its tags, written by ffmpeg.
QString taggedCopy(const QString &song, const QString &path, const QString &title, const QString &artist)
{
    // The audio is copied and not encoded again, and an existing file at path is overwritten.
    // Returns path on success and an empty string when ffmpeg cannot be started, fails or takes
    // longer than 60 seconds, so callers check for an empty result.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", song, "-c", "copy", "-metadata",
                                            "title=" + title, "-metadata", "artist=" + artist, path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? path : QString();
}

} // namespace

// Sends real drag and drop events to the list's viewport, once between rows and once below the
// last, and checks where the files land and what their tags gave.
TEST_F(PlayCenter, DroppedFilesLandAtTheDropPointInOrder)
{
    const QString song = sharedSong(QStringLiteral("dropped.mp3"), 1.0);
    for (const char *title : {"r0", "r1", "r2", "r3", "r4"})
        addLocal(song, QString::fromLatin1(title));
    center->resize(1000, 700);
    center->show();
    center->ForceRefreshPlaylistTree();
    const QString folder = home.path(QStringLiteral("dropped"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = taggedCopy(song, folder + QStringLiteral("/first.mp3"), "First Tag", "Tag Singer");
    const QString second = taggedCopy(song, folder + QStringLiteral("/second.mp3"), "Second Tag", "Tag Singer");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    // Stays owned by the test; the drag events only point to it, so it has to live until the drop
    // has been handled.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(folder + QStringLiteral("/missing.mp3")),
                   QUrl::fromLocalFile(second)});
    // The upper half of row 3 drops before it.
    const QRect row3 = center->treePlaylist->visualRect(center->PlaylistModel()->index(3, 0));
    // Two pixels below the top edge of row 3, which is the part that means "before this row".
    const QPointF at(row3.center().x(), row3.top() + 2);
    QWidget *target = center->treePlaylist->viewport();
    // A drop is preceded by an enter event that the target accepts, as in a real drag. sendEvent()
    // delivers both within the call, so their acceptance and the new entries can be checked at
    // once.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_EQ(engine().EntryCount(), 7) << "the missing file is skipped";
    QStringList titles;
    for (int i = 0; i < engine().EntryCount(); ++i)
        titles << engine().GetPlayItem(i)->Title;
    // The two files that exist go in before r3 in the order of the addresses, with the titles from
    // their tags and not from their file names.
    EXPECT_EQ(titles, (QStringList{"r0", "r1", "r2", "First Tag", "Second Tag", "r3", "r4"}));
    EXPECT_EQ(engine().GetPlayItem(3)->Artist, QStringLiteral("Tag Singer"));
    EXPECT_EQ(engine().GetPlayItem(3)->FileName, first);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 7);

    // Below the last row they are appended.
    QMimeData more;
    more.setUrls({QUrl::fromLocalFile(second)});
    const QRect last = center->treePlaylist->visualRect(center->PlaylistModel()->index(6, 0));
    const QPointF under(last.center().x(), last.bottom() + 40);
    // -1 stands for a point below the rows, and the drop there appends. The point is 40 pixels
    // under the last row, in the empty part of the viewport.
    EXPECT_EQ(center->DropRow(under.toPoint()), -1);
    QDragEnterEvent again(under.toPoint(), Qt::CopyAction, &more, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &again);
    QDropEvent below(under, Qt::CopyAction, &more, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &below);
    EXPECT_TRUE(below.isAccepted());
    ASSERT_EQ(engine().EntryCount(), 8);
    EXPECT_EQ(engine().GetPlayItem(7)->FileName, second);
}

// Drops a folder instead of files: its music is collected from subfolders too, and the drop point
// in the middle of a row counts as before that row.
TEST_F(PlayCenter, AFolderDroppedBringsItsMusicAndARowsMiddleDropsBeforeIt)
{
    const QString song = sharedSong(QStringLiteral("dropped.mp3"), 1.0);
    for (const char *title : {"r0", "r1", "r2"})
        addLocal(song, QString::fromLatin1(title));
    center->resize(1000, 700);
    center->show();
    center->ForceRefreshPlaylistTree();
    // A folder with music below it, in a subfolder too, and a file that is
    // no music.
    const QString folder = home.path(QStringLiteral("album"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/disc 2")));
    ASSERT_FALSE(taggedCopy(song, folder + QStringLiteral("/one.mp3"), "One", "Folder Singer").isEmpty());
    ASSERT_FALSE(taggedCopy(song, folder + QStringLiteral("/disc 2/two.mp3"), "Two", "Folder Singer").isEmpty());
    // A file that must be left out although it lies in the dropped folder; the count of two songs
    // below would be three with it.
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not music");
    notes.close();

    // The middle of row 1 is on the row: the songs go before it, as above
    // it; its bottom quarter is below it.
    const QRect row1 = center->treePlaylist->visualRect(center->PlaylistModel()->index(1, 0));
    const QPoint middle(row1.center().x(), row1.top() + row1.height() / 2);
    // The three heights of row 1 give the insertion positions 1, 1 and 2: top and middle mean
    // before it, the bottom edge means after it.
    EXPECT_EQ(center->DropRow(QPoint(middle.x(), row1.top())), 1);
    EXPECT_EQ(center->DropRow(middle), 1);
    EXPECT_EQ(center->DropRow(QPoint(middle.x(), row1.bottom())), 2);

    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(folder)});
    QWidget *target = center->treePlaylist->viewport();
    QDragEnterEvent enter(middle, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());

    // The songs "Add Folder" takes from it, at the drop point, the text
    // file left out.
    const QStringList songs = TfmPlayCenter::FolderSongFiles(folder);
    // The order in which the folder's songs are listed is not fixed here. The expectation uses the
    // list the function returns, so the drop has to agree with "Add Folder" and not with a
    // particular order.
    ASSERT_EQ(songs.size(), 2);
    QStringList files;
    for (int i = 0; i < engine().EntryCount(); ++i)
        files << engine().GetPlayItem(i)->FileName;
    // The three entries from the start have the same file, so the new ones are recognised by their
    // place between the first and the second.
    EXPECT_EQ(files, (QStringList{song, songs[0], songs[1], song, song}));
    EXPECT_EQ(engine().GetPlayItem(1)->Artist, QStringLiteral("Folder Singer"));
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 5);
}

// "Add Folder" opens in the user's music folder, not where the program was
// started; "Add Files" then opens in the folder it took.
TEST_F(PlayCenter, AddFolderOpensInTheMusicFolderAndAddFilesWhereItTookSongsFrom)
{
    // The machine's own folders must not decide the result, so the user's home is moved into the
    // test's folder and the working directory to a place that is not the music folder.
    const QString song = sharedSong(QStringLiteral("dropped.mp3"), 1.0);
    testsupport::ScopedEnvironment environment;
    environment.set("HOME", home.path(QStringLiteral("user")));
    // On Linux the location of the music folder may be set in a file under this directory.
    // Pointing it into the test's home leaves the default, Music below HOME.
    environment.set("XDG_CONFIG_HOME", home.path(QStringLiteral("user/.config")));
    const QString music = QDir::cleanPath(home.path(QStringLiteral("user/Music")));
    const QString album = music + QStringLiteral("/Album");
    ASSERT_TRUE(QDir().mkpath(album));
    ASSERT_FALSE(taggedCopy(song, album + QStringLiteral("/one.mp3"), "One", "Folder Singer").isEmpty());
    ASSERT_FALSE(taggedCopy(song, album + QStringLiteral("/two.mp3"), "Two", "Folder Singer").isEmpty());
    const QString working = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back even when an assertion
    // ends the test early.
    const auto back = qScopeGuard([working] { QDir::setCurrent(working); });
    ASSERT_TRUE(QDir::setCurrent(home.path(QString())));

    QString openedIn;
    // Prepared before the command is triggered, because the file dialog runs inside trigger().
    // openedIn receives the folder in which the dialog came up.
    testsupport::answerNextFileDialog(album, &openedIn);
    center->actAddLocalFolderSongs->trigger();
    EXPECT_EQ(openedIn, music);
    ASSERT_EQ(engine().EntryCount(), 2);

    testsupport::answerNextFileDialog(album + QStringLiteral("/two.mp3"), &openedIn);
    center->actAddLocalSongs->trigger();
    EXPECT_EQ(openedIn, album);
    ASSERT_EQ(engine().EntryCount(), 3);
    // The same file was already added with its folder, so the list now holds it twice: a duplicate
    // is appended as an entry of its own.
    EXPECT_EQ(engine().GetPlayItem(2)->Title, QStringLiteral("Two"));
}

TEST_F(PlayCenter, LocalRowsShowTheIconOfTheirFormat)
{
    const QString folder = home.path(QStringLiteral("formats"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList files;
    for (const char *name : {"song.mp3", "song.wma", "song.ogg"}) {
        // One real song per format, named by its extension; a failure to make one ends the test
        // with the file's name.
        files << makeSong(folder, QString::fromLatin1(name), 1.0);
        ASSERT_FALSE(files.last().isEmpty()) << name;
    }
    center->AddFiles(folder, files);
    ASSERT_EQ(engine().EntryCount(), 3);
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    // MP3, Windows Media and Ogg: the first, second and fourth format icons.
    const int expected[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const int image = model.ImageIndex(*engine().GetPlayItem(i), TMdrPlaylistTreeModel::pcTitle);
        // The image number is counted in the playlist's own picture list, where the formats begin
        // at imFormatFirst. The next check compares that picture with the one at the plain format
        // number in the shared list.
        EXPECT_EQ(image, TMdrPlaylistTreeModel::imFormatFirst + expected[i]);
        EXPECT_EQ(center->ilPlaylist.Image(image), MediaCenterResource().ilMediaFormats.Image(expected[i]));
    }
}

// Drags rows within the list, with the data the model itself makes for them, while one of the
// dragged entries plays.
TEST_F(PlayCenter, DraggedRowsMoveToTheDropPointInTheirOrder)
{
    const QString song = sharedSong(QStringLiteral("dragged.mp3"), 3.0);
    std::vector<TMdrSimplePlaylistItem *> entries;
    for (const char *title : {"zero", "one", "two", "three", "four"})
        entries.push_back(addLocal(song, QString::fromLatin1(title)));
    center->resize(1000, 700);
    center->show();
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(2));
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    const auto order = [&] {
        std::vector<TMdrSimplePlaylistItem *> now;
        for (int i = 0; i < engine().EntryCount(); ++i)
            now.push_back(engine().GetPlayItem(i));
        return now;
    };
    // Makes the drag data from the model and sends enter and drop as one move. The caller owns
    // what mimeData() returns, so it is held in a unique_ptr until both events are done.
    const auto dropRows = [&](const QModelIndexList &dragged, const QPointF &at) {
        std::unique_ptr<QMimeData> data(model.mimeData(dragged));
        QWidget *target = center->treePlaylist->viewport();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));

    // Rows 2 and 0 dragged onto the upper half of row 4 go before it, in
    // row order.
    const QRect row4 = center->treePlaylist->visualRect(model.index(4, 0));
    // Given as row 2 then row 0, and with cells of different columns: neither matters. Rows 1 and
    // 3 stay before row 4, and the dragged ones go between in row order, which gives 1, 3, 0, 2,
    // 4.
    EXPECT_TRUE(dropRows({model.index(2, 3), model.index(0, 1)}, QPointF(row4.center().x(), row4.top() + 2)));
    EXPECT_EQ(order(), (std::vector{entries[1], entries[3], entries[0], entries[2], entries[4]}));
    // Below the rows they go to the end.
    const QRect last = center->treePlaylist->visualRect(model.index(4, 0));
    EXPECT_TRUE(dropRows({model.index(0, 0)}, QPointF(last.center().x(), last.bottom() + 40)));
    // Row 0 held the entry first added second; it is taken out and appended, and the others close
    // up.
    EXPECT_EQ(order(), (std::vector{entries[3], entries[0], entries[2], entries[4], entries[1]}));

    EXPECT_TRUE(engine().Playing());
    EXPECT_EQ(engine().PlayingItem(), entries[2]);
    // The playing entry was itself dragged once and then moved up by the second drag, and it ends
    // at row 2 again.
    EXPECT_EQ(engine().GetPlayingIndex(), 2);
    EXPECT_TRUE(model.data(model.index(2, 0), Qt::FontRole).value<QFont>().bold());
    engine().StopPlaying();
}

// Sets each state by hand and reads the texts straight from the model, which needs no refresh for
// a change in an entry it already shows.
TEST_F(PlayCenter, StatusTextsOfTheEntries)
{
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("status song"), {QStringLiteral("Status")});
    entry->Artist = QStringLiteral("Singer");
    // 61400 ms are shown as 01:01: the part below a second is dropped and not rounded.
    entry->SongLength = 61400;
    center->ForceRefreshPlaylistTree();
    const TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    const auto cell = [&](TMdrPlaylistTreeModel::TColumn column) {
        return model.data(model.index(0, column)).toString();
    };
    EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcTitle), QStringLiteral(" Status"));
    EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcLength), QStringLiteral("01:01"));
    EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcArtist), QStringLiteral("Singer"));
    EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcKeyword), QStringLiteral("status song"));

    // Each text appears twice: alone in the Status column, and in front of the title with a blank
    // between. The states with an empty text therefore leave the title as " Status".
    const std::pair<TMdrSimplePlayItemState, const char *> states[] = {
        {pisReady, ""},
        {pisSearchCacheDoing, ""},
        {pisDownloadCacheDoing, ""}, // without a cache download
        {pisConnectFailed, "Connect Failed!"},
        {pisValidLinksNotFound, "Valid Link not Found!"},
        {pisFileNotFound, "File not Found!"},
    };
    for (const auto &[state, text] : states) {
        entry->SetState(state);
        EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcStatus), QString::fromUtf8(text)) << int(state);
        EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcTitle), QString::fromUtf8(text) + QStringLiteral(" Status"));
    }

    // A download that has not started buffering shows nothing yet.
    TUltraDownloadCacheItem cache;
    entry->DownloadCacheItem = &cache;
    entry->SetState(pisDownloadCacheDoing);
    EXPECT_EQ(cell(TMdrPlaylistTreeModel::pcStatus), QString());
    // The cache is a local object, so the entry lets go of it before the test ends.
    entry->DownloadCacheItem = nullptr;

    // Rows a refresh has not reached show nothing.
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid());
}

// The handler gets a keyword and removes the finished downloads recorded for it. The records are
// made here with nothing but that keyword.
TEST_F(PlayCenter, DeletesFinishedDownloadsOfAKeyword)
{
    TMdrLocalDownloadLists lists;
    // The test has written no such file into the new home; Load() still succeeds, and the lists
    // start empty.
    ASSERT_TRUE(lists.Load(home.path(QStringLiteral("LocalDownMan.dat"))));
    TMdrLocalDownloadManager &finished = lists.Manager();
    // Adds one finished download to the catalogue. The keyword sits in the data object behind the
    // task, where keywordAt below reads it back with a cast to the same type.
    const auto record = [&](const QString &keyword) {
        TMdrLocalDownCompleteItem *item = finished.NewCompleteItem();
        auto *data = new TMdrSongDownloadItemExData;
        data->LinkItem().SearchKeyText = keyword;
        item->Task().SetData(data);
        finished.FinishedCatalog()->AddItem(item);
    };
    record(QStringLiteral("Gone Song"));
    record(QStringLiteral("kept song"));
    record(QStringLiteral("GONE song"));
    // A record without keyword. It has to survive both calls: the one with a real keyword and the
    // one with an empty string at the end.
    record(QString());

    // Without the download centre's list nothing happens.
    engine().OnDeleteDownloadedSongs(&engine(), QStringLiteral("gone song"));
    EXPECT_EQ(finished.FinishedCatalog()->Count(), 4);

    center->FinishedDownloads = &finished;
    // Case does not count: "Gone Song" and "GONE song" both go, the other two stay, in their old
    // order.
    engine().OnDeleteDownloadedSongs(&engine(), QStringLiteral("gone song"));
    ASSERT_EQ(finished.FinishedCatalog()->Count(), 2);
    const auto keywordAt = [&](int i) {
        return static_cast<TMdrSongDownloadItemExData *>(finished.FinishedCatalog()->GetItem(i)->Task().Data())
            ->LinkItem()
            .SearchKeyText;
    };
    EXPECT_EQ(keywordAt(0), QStringLiteral("kept song"));
    EXPECT_EQ(keywordAt(1), QString());
    engine().OnDeleteDownloadedSongs(&engine(), QString());
    EXPECT_EQ(finished.FinishedCatalog()->Count(), 2) << "an empty keyword names no song";
}

// When the results of an entry are used up it goes back to the search queue. Its stored file and
// the record of the download are treated differently: the record goes and the file stays.
TEST_F(PlayCenter, AnEntryWithoutResultsLeftIsSearchedAgainAndItsDownloadForgotten)
{
    TMdrLocalDownloadLists lists;
    ASSERT_TRUE(lists.Load(home.path(QStringLiteral("LocalDownMan.dat"))));
    TMdrLocalDownloadManager &finished = lists.Manager();
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("Music"))));
    const QString stored = home.path(QStringLiteral("Music/Stored.mp3"));
    for (const QString &path : {stored, home.path(QStringLiteral("Music/Other.mp3"))}) {
        // The content need not be a song, since just the path and the existence of the file matter
        // here.
        ASSERT_TRUE(testing_support::writeFile(path, "song"));
        TMdrLocalDownCompleteItem *item = finished.NewCompleteItem();
        item->Task().SetTargetPath(path);
        finished.FinishedCatalog()->AddItem(item);
    }
    center->FinishedDownloads = &finished;
    // Queued only: no search starts.
    engine().DownloadMode = pdmNone;

    // No keyword is set, so there is nothing to search by. The handler then leaves the file name
    // and the records as they are.
    TMdrSimplePlaylistItem *nameless = engine().Items()->AddNew();
    nameless->ItemType = spitOnlineFile;
    nameless->FileName = stored;
    engine().OnRecacheSong(&engine(), nameless);
    EXPECT_EQ(nameless->FileName, stored) << "nothing to search for";
    EXPECT_EQ(finished.FinishedCatalog()->Count(), 2);

    TMdrSimplePlaylistItem *entry = engine().AddKeyword(QStringLiteral("Stored Song"));
    entry->FileName = stored;
    // The first record made above. The other file is there to show that the handler removes the
    // record with this path and no other.
    ASSERT_EQ(finished.IndexOfCompletedFile(stored), 0);
    engine().OnRecacheSong(&engine(), entry);
    EXPECT_TRUE(entry->FileName.isEmpty());
    ASSERT_EQ(finished.FinishedCatalog()->Count(), 1);
    EXPECT_EQ(finished.IndexOfCompletedFile(stored), -1);
    EXPECT_TRUE(QFileInfo::exists(stored)) << "the stored song itself stays";
    // Automatic search is on and the entry is in the queue, but with the download mode set to none
    // it stays there and no search starts during the test.
    EXPECT_TRUE(entry->AutoSearchEnabled);
    const auto &queue = engine().SearchQueue();
    EXPECT_NE(std::find(queue.begin(), queue.end(), entry), queue.end());
}

// Goes through the end of all work three times: without the shut-down option, with it but
// cancelled, and with it confirmed.
TEST_F(PlayCenter, AllDoneStopsDownloadsAndShutsDownOnlyWhenAsked)
{
    OutwardEvents events(*center);
    int confirmations = 0;
    int powerOffs = 0;
    bool confirm = false;
    testsupport::ScopedHandler confirming(center->OnConfirmShutDown, [&] {
        ++confirmations;
        return confirm;
    });
    // Replaces the real power-off, so the machine that runs the test stays on. Returning false
    // means that the system refused, which is the case that gets logged.
    testsupport::ScopedHandler poweringOff(center->OnPowerOff, [&] {
        ++powerOffs;
        return false;
    });

    engine().DownloadMode = pdmSearchDownloadAll;
    engine().OnAllDone(&engine());
    EXPECT_EQ(engine().DownloadMode, pdmNone);
    // The first and the last event are checked, since other events may come between the two
    // prompts.
    EXPECT_EQ(events.events.front(), "prompt All songs download stopping...");
    EXPECT_EQ(events.events.back(), "prompt All songs download stopped.");
    EXPECT_FALSE(events.has("shutdown"));
    EXPECT_EQ(confirmations, 0);

    center->actShutDownAfterAllDone->setChecked(true);
    engine().OnAllDone(&engine());
    // The shut-down event comes although the confirmation is refused, so it announces the attempt
    // and not its outcome.
    EXPECT_TRUE(events.has("shutdown"));
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(powerOffs, 0) << "cancelled count-down";

    confirm = true;
    testsupport::LogCapture log;
    engine().OnAllDone(&engine());
    EXPECT_EQ(powerOffs, 1);
    EXPECT_TRUE(log.contains("was not powered off")) << "a refused power-off is logged";
}

// The two commands set the engine's download mode and frame the change with a prompt before and
// one after it.
TEST_F(PlayCenter, StartAndStopAllDownloads)
{
    OutwardEvents events(*center);
    engine().DownloadMode = pdmNone;
    center->actStartAllDownload->trigger();
    EXPECT_EQ(engine().DownloadMode, pdmSearchDownloadAll);
    EXPECT_EQ(events.events.front(), "prompt All songs download starting...");
    EXPECT_EQ(events.events.back(), "prompt All songs download started.");
    center->actStopAllDownload->trigger();
    EXPECT_EQ(engine().DownloadMode, pdmNone);
    EXPECT_EQ(events.events.back(), "prompt All songs download stopped.");
}

// The play mode is shown in three menus and stored in two places, the engine and the settings. A
// click in one menu has to bring the rest into line.
TEST_F(PlayCenter, PlayModeMenusDriveTheEngineAndTheSettings)
{
    OutwardEvents events(*center);
    // The three groups show the mode of the settings.
    EXPECT_EQ(engine().PlayMode, settings.PlaySetting->PlaylistPlayMode);
    for (const auto *items : {&center->miPlayModes, &center->miQuickPlayModes, &center->miPlayOrders})
        for (QAction *item : *items)
            EXPECT_EQ(item->isChecked(), item->data().toInt() == int(engine().PlayMode));

    // Any item of any group sets the mode everywhere and stores it.
    const std::pair<QAction *, TMdrPlaylistPlayMode> clicks[] = {
        {center->miPlayOrders[4], ppmShuffle},
        {center->miQuickPlayModes[0], ppmSingleOnce},
        {center->miPlayModes[1], ppmSingleRepeat},
    };
    // Each click comes from a different menu. Exactly one mode event is expected, so checking the
    // matching items in the other two menus must not count as further choices.
    for (const auto &[item, mode] : clicks) {
        events.clear();
        item->trigger();
        EXPECT_EQ(engine().PlayMode, mode);
        EXPECT_EQ(settings.PlaySetting->PlaylistPlayMode, mode);
        EXPECT_EQ(events.events, std::vector<std::string>{"mode"});
        // The items are addressed by the mode's number, so their order in each group has to be
        // that of the mode's values.
        for (const auto *items : {&center->miPlayModes, &center->miQuickPlayModes, &center->miPlayOrders})
            EXPECT_TRUE((*items)[size_t(mode)]->isChecked());
        // A second settings object reads the options file anew, so this checks what was written
        // and not what is held in memory.
        TMdrMediaSettings stored;
        stored.SetOptionsFileName(settings.OptionsFileName());
        stored.LoadAll();
        EXPECT_EQ(stored.PlaySetting->PlaylistPlayMode, mode) << "saved with the settings";
    }
    EXPECT_EQ(center->PlayModeCaption(ppmSingleRepeat), QStringLiteral("Single Repeat"));
}

// Restarts the window four times on the same files: a plain restart, one with a playing index out
// of range, one with the caches cleared at start, and one to see what that left in the store.
TEST_F(PlayCenter, TheListComesBackAfterARestart)
{
    addLocal(sharedSong(QStringLiteral("local1.mp3"), 0.6), QStringLiteral("Local One"));
    addOnline(QStringLiteral("online one"), {QStringLiteral("Online One"), QStringLiteral("Other")});
    addLocal(sharedSong(QStringLiteral("local2.mp3"), 0.6), QStringLiteral("Local Two"));
    addOnline(QStringLiteral("online two"), {QStringLiteral("Online Two")});
    // An online entry without results, the fifth in the list. It comes back like the others though
    // there is nothing in the store of results for it.
    TMdrSimplePlaylistItem *plain = engine().AddKeyword(QStringLiteral("no results"));
    ASSERT_NE(plain, nullptr);
    engine().SetPlayingIndex(3);
    ASSERT_TRUE(center->SavePlaylist());
    ASSERT_TRUE(center->SaveSongLinks());
    // Destroyed by itself and not by the assignment below: newCenter() would run first there, and
    // two windows would use the same files for a moment.
    center.reset();

    // A new window loads the same list and playing entry.
    center = newCenter();
    center->LoadPlaylist();
    center->RefreshPlaylist();
    ASSERT_EQ(engine().EntryCount(), 5);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 5);
    QStringList titles;
    for (int i = 0; i < engine().EntryCount(); ++i)
        titles << engine().GetPlayItem(i)->Title;
    EXPECT_EQ(titles, (QStringList{"Local One", "Online One", "Local Two", "Online Two", "no results"}));
    EXPECT_EQ(engine().GetPlayingIndex(), 3);
    EXPECT_EQ(engine().GetPlayItem(1)->SongLinkCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(3)->SongLinkCount(), 1);

    // A stored playing index beyond the list leaves no playing entry.
    center.reset();
    {
        // The inner scope ends this object before the next centre is made. With five entries the
        // valid indexes are 0 to 4, so 7 is out of range.
        TUltraRegIniFile ini;
        ini.SetPath(TMdrSimplePlaylistManager::SettingsFileName());
        ASSERT_TRUE(ini.WriteIntegerTo(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), 7));
    }
    center = newCenter();
    center->LoadPlaylist();
    EXPECT_EQ(engine().EntryCount(), 5);
    EXPECT_EQ(engine().PlayingItem(), nullptr);
    EXPECT_EQ(engine().GetPlayingIndex(), -1);

    // With the caches cleared at start, entries without files are searched
    // again first, in list order, without their old results; the caches
    // folder is emptied.
    center.reset();
    const QString leftOver = GetCachesFolder() + QStringLiteral("left-over.tmp");
    ASSERT_TRUE(QDir().mkpath(GetCachesFolder()));
    // Stands for what an interrupted download leaves behind, to show that the folder is emptied on
    // loading.
    ASSERT_TRUE(testing_support::writeFile(leftOver, "partial"));
    settings.DirectPlaySetting->AfterStartupDownloadCachesCleared = true;
    center = newCenter();
    center->LoadPlaylist();
    EXPECT_FALSE(QFileInfo::exists(leftOver));
    ASSERT_EQ(engine().EntryCount(), 5);
    // The two online entries that had results, at rows 1 and 3. They must head the search queue in
    // this order; the size is checked first because two elements are taken from its beginning.
    const std::vector<TMdrSimplePlaylistItem *> expected{engine().GetPlayItem(1), engine().GetPlayItem(3)};
    ASSERT_GE(engine().SearchQueue().size(), 2u);
    EXPECT_EQ(std::vector<TMdrSimplePlaylistItem *>(engine().SearchQueue().begin(), engine().SearchQueue().begin() + 2),
              expected);
    EXPECT_EQ(engine().GetPlayItem(1)->SongLinkCount(), 0);
    EXPECT_EQ(engine().GetPlayItem(3)->SongLinkCount(), 0);
    // The dropped results are gone from the saved store too.
    center.reset();
    // Off again, so that this start clears nothing itself. No results on the entry now means that
    // the file no longer had them.
    settings.DirectPlaySetting->AfterStartupDownloadCachesCleared = false;
    center = newCenter();
    center->LoadPlaylist();
    EXPECT_EQ(engine().GetPlayItem(1)->SongLinkCount(), 0);
}

// Shows three files through the same call: one with time tags, one without, and one while the
// lyric window is not in use. The files are the user's, so their content is compared afterwards.
TEST_F(PlayCenter, LyricFilesAreShownByTheirTagsAndNeverDeleted)
{
    settings.LyricSetting->LyricShowVisible = true;
    center->ApplyLyricPanelVisibility();
    ASSERT_TRUE(center->LyricDisplayOn);
    ASSERT_NE(center->LyricWindow(), nullptr);
    TMdrSimplePlaylistItem *entry = addLocal(sharedSong(QStringLiteral("lyric.mp3"), 0.6), QStringLiteral("Lyric"));

    // A UTF-16 lyric with a byte-order mark is shown and stays.
    const QString utf16 = home.path(QStringLiteral("utf16.lrc"));
    // The length is given because the bytes are no ordinary text; FF FE marks little-endian
    // UTF-16. The text is then appended as raw memory, two bytes for each QChar.
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = QStringLiteral("[00:01.00]第一行\r\n[00:02.00]second\r\n");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(testing_support::writeFile(utf16, bytes));
    entry->LyricFileName = utf16;
    center->ShowItemLyric(entry, true);
    EXPECT_EQ(center->LyricWindow()->LyricFileName(), utf16);
    QStringList shown;
    for (const TLyricLineItem &line : center->LyricWindow()->Lines())
        shown << line.Text;
    EXPECT_TRUE(shown.contains(QStringLiteral("第一行")));
    EXPECT_TRUE(QFileInfo::exists(utf16));
    EXPECT_EQ(entry->LyricFileName, utf16);

    // A file without time tags is not shown and stays on disk; only the
    // entry forgets it.
    const QString plain = home.path(QStringLiteral("plain.lrc"));
    // The ti tag holds a title and not a time, so this file has a tag in brackets and still counts
    // as having no time tags.
    ASSERT_TRUE(testing_support::writeFile(plain, "just words\r\n[ti:Title]\r\n"));
    entry->LyricFileName = plain;
    center->ShowItemLyric(entry, false);
    EXPECT_TRUE(center->LyricWindow()->LyricFileName().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(plain));
    // Compared byte by byte: the file must be neither removed nor rewritten when it is turned
    // down.
    EXPECT_EQ(testing_support::readFile(plain), QByteArray("just words\r\n[ti:Title]\r\n"));
    EXPECT_TRUE(entry->LyricFileName.isEmpty());

    // Without the lyric window in use nothing is shown.
    settings.LyricSetting->LyricShowVisible = false;
    // Applies the changed setting. The entry is then given the valid file again, so an empty lyric
    // window cannot be put down to the file.
    center->ApplyLyricPanelVisibility();
    entry->LyricFileName = utf16;
    center->ShowItemLyric(entry, false);
    EXPECT_TRUE(center->LyricWindow()->LyricFileName().isEmpty());
}

TEST_F(PlayCenter, DoubleClickPlaysTheRowAndClosingOnlyHides)
{
    addLocal(sharedSong(QStringLiteral("first.mp3"), 0.8), QStringLiteral("First"));
    addLocal(sharedSong(QStringLiteral("second.mp3"), 3.0), QStringLiteral("Second"));
    center->show();
    center->ForceRefreshPlaylistTree();
    const QModelIndex second = center->PlaylistModel()->index(1, 0);
    // The signal is emitted directly with the row's index, which stands for a double click on that
    // row.
    emit center->treePlaylist->doubleClicked(second);
    ASSERT_TRUE(waitFor([&] { return engine().Playing(); }));
    EXPECT_EQ(engine().GetPlayingIndex(), 1);

    // While the program runs, closing only hides; the song plays on.
    EXPECT_FALSE(center->close());
    // The close was refused above and the window is merely hidden, so the engine inside it keeps
    // playing until the stop below.
    EXPECT_FALSE(center->isVisible());
    EXPECT_TRUE(engine().Playing());
    engine().StopPlaying();
}

// At the end of the program the lyric window deletes itself on closing. The centre must notice
// this, or its destructor would free the window a second time.
TEST_F(PlayCenter, ALyricWindowThatClosedAsTheProgramEndedIsFreedOnce)
{
    // A QPointer turns null when its object is deleted, so the test can ask whether the window is
    // gone without touching it.
    QPointer<TfmLyricShow> lyrics = center->LyricWindow();
    ASSERT_FALSE(lyrics.isNull());
    UltraGlobalRes()->SetExiting(true);
    lyrics->close();
    // Its own deferred delete comes before the play centre goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The flag belongs to the whole program, so it is taken back at once and does not reach later
    // tests.
    UltraGlobalRes()->SetExiting(false);
    EXPECT_TRUE(lyrics.isNull());
    // The centre's own pointer is empty as well, which is what makes the reset below free nothing
    // twice.
    EXPECT_EQ(center->LyricWindow(), nullptr);
    center.reset();
}

namespace {

// The keywords of the list saved in Playlist.dat, read by an engine of its
// own; empty when the file does not load.
QStringList savedKeywords()
{
    // Uses an engine of its own, so only the file counts and not what the window holds in memory.
    // When the load fails it returns one placeholder word instead of an empty list, so a wait for
    // certain keywords simply goes on.
    TMdrSimplePlaylistManager reader;
    QStringList keywords;
    if (!reader.LoadPlaylist())
        return {QStringLiteral("<unreadable>")};
    for (int i = 0; i < reader.EntryCount(); ++i)
        keywords << reader.GetPlayItem(i)->KeywordForSearch();
    return keywords;
}

} // namespace

TEST_F(PlayCenter, EveryEntryAddedOrRemovedIsSavedSoonButNeverBeforeTheListWasLoaded)
{
    addLocal(sharedSong(QStringLiteral("kept.mp3"), 0.6), QStringLiteral("kept"));
    ASSERT_TRUE(center->SavePlaylist());
    center.reset();
    const QString file = TMdrSimplePlaylistManager::PlaylistFileName();
    // The bytes from before the restart. An unwanted save would be seen as a difference even if
    // the entries were the same.
    const QByteArray stored = testing_support::readFile(file);

    // Before the list is loaded nothing is saved over it.
    center = newCenter();
    engine().AddKeyword(QStringLiteral("too early"));
    // Four times the save delay, so a save that had been planned would have been made by now.
    runEvents(TfmPlayCenter::SavePlaylistDelayMs * 4);
    EXPECT_EQ(testing_support::readFile(file), stored);

    center->LoadPlaylist();
    // The entry is a local song without a keyword of its own; what is searched by is then its
    // title.
    ASSERT_EQ(savedKeywords(), QStringList{"kept"});
    // Keeps the target-folder question away from the calls below, which would otherwise wait for
    // an answer.
    settings.DownloadSetting->DownloadFirst = false;
    settings.DownloadSetting->SelectTargetBeforeDownload = false;
    // A keyword handed over, and a second one right after: saved together,
    // without a save by the caller, as a crash right after would find them.
    center->AddOnlineSong(QStringLiteral("handed over"), false, QString(), pirmKeySongArtist, true, false);
    center->AddOnlineSong(QStringLiteral("and another"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_TRUE(waitFor([] { return savedKeywords() == QStringList{"kept", "handed over", "and another"}; }, 10000));
    // An entry removed stays removed.
    ASSERT_TRUE(engine().RemoveEntry(engine().GetPlayItem(1)));
    // Row 1 was the first keyword handed over. The removal is written by the delayed save as well,
    // since the test does not save here.
    EXPECT_TRUE(waitFor([] { return savedKeywords() == QStringList{"kept", "and another"}; }, 10000));
    // An explicit save waits for nothing and is never overtaken by an
    // earlier one still on its way.
    engine().AddKeyword(QStringLiteral("last"));
    ASSERT_TRUE(center->SavePlaylist());
    // Read directly after the save without running events, so SavePlaylist() has to write before
    // it returns. The second reading, four delays later, shows that no older state is written over
    // it.
    EXPECT_EQ(savedKeywords(), (QStringList{"kept", "and another", "last"}));
    runEvents(TfmPlayCenter::SavePlaylistDelayMs * 4);
    EXPECT_EQ(savedKeywords(), (QStringList{"kept", "and another", "last"}));

    // A list that could not be read whole is never saved over.
    center.reset();
    QByteArray damaged = testing_support::readFile(file);
    // Cuts off half of the file, so the beginning still looks like a list and the end is gone.
    damaged.chop(damaged.size() / 2);
    ASSERT_TRUE(testing_support::writeFile(file, damaged));
    center = newCenter();
    center->LoadPlaylist();
    ASSERT_TRUE(engine().LoadFailed());
    engine().AddKeyword(QStringLiteral("not over a damaged list"));
    runEvents(TfmPlayCenter::SavePlaylistDelayMs * 4);
    EXPECT_EQ(testing_support::readFile(file), damaged);
}

// Hiding the window by the setting and closing it by the user look alike from the outside; just
// the second may change the setting.
TEST_F(PlayCenter, TheLyricWindowSettingChangesOnlyWhenTheUserClosesTheWindow)
{
    // Applied at start: hidden, and the setting as it was.
    settings.LyricSetting->LyricShowVisible = false;
    center->ApplyLyricPanelVisibility();
    ASSERT_NE(center->LyricWindow(), nullptr);
    EXPECT_FALSE(center->LyricWindow()->isVisible());
    EXPECT_FALSE(settings.LyricSetting->LyricShowVisible);
    // Applied twice, as hiding a window that is already hidden must not count as a close by the
    // user either.
    center->ApplyLyricPanelVisibility();
    EXPECT_FALSE(settings.LyricSetting->LyricShowVisible);

    settings.LyricSetting->LyricShowVisible = true;
    center->ApplyLyricPanelVisibility();
    EXPECT_TRUE(center->LyricWindow()->isVisible());
    EXPECT_TRUE(settings.LyricSetting->LyricShowVisible);
    // The user's close of the shown window turns it off.
    center->LyricWindow()->close();
    EXPECT_FALSE(center->LyricWindow()->isVisible());
    EXPECT_FALSE(settings.LyricSetting->LyricShowVisible);
}

// Tries both values, so that a default that happens to agree with one of them cannot pass the
// test.
TEST_F(PlayCenter, TheSearchSettingsReachTheEngine)
{
    for (const bool value : {false, true}) {
        settings.SearchSetting->SearchLinkWhenValidDownloadUsed = value;
        center->ApplySettings();
        EXPECT_EQ(engine().SearchLinkWhenValidDownloadUsed, value);
    }
}

// The target-folder question runs its own event loop, in which the engine's posted work and
// further keywords arrive. The keyword behind the question is not in the list yet, so an empty
// list must not be taken for finished work.
TEST_F(PlayCenter, AllDoneWaitsWhileTheTargetFolderPageIsOpen)
{
    OutwardEvents events(*center);
    settings.DownloadSetting->DownloadFirst = false;
    settings.DownloadSetting->SelectTargetBeforeDownload = true;
    const QString chosen = home.path(QStringLiteral("Chosen/"));
    engine().DownloadMode = pdmSearchDownloadAll;
    int pages = 0;
    // Plays the part of the question: folder is filled in with the answer, and the return value 0
    // lets the download go ahead.
    testsupport::ScopedHandler pageOpened(center->OnSelectTargetFolder, [&](QString &folder) {
        ++pages;
        // The page's own loop: what the engine posted before runs now, an
        // empty list found all done among it, and another keyword comes.
        engine().RequestSearchAndDownload();
        runEvents(300);
        // Comes in while the question is open. It must not open a second one; the counter below
        // would then be 2.
        center->AddOnlineSong(QStringLiteral("meanwhile"), false, QString(), pirmKeySongArtist, true, false);
        folder = chosen;
        return 0;
    });
    // The entry is fetched by the returned index and not by a fixed row, because the keyword added
    // meanwhile is in the same list.
    const int index =
        center->AddOnlineSong(QStringLiteral("behind the page"), false, QString(), pirmKeySongArtist, true, false);
    EXPECT_EQ(pages, 1) << "no second page over the first";
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(index)->Keyword(), QStringLiteral("behind the page"));
    EXPECT_EQ(engine().DownloadMode, pdmSearchDownloadAll);
    EXPECT_FALSE(events.has("prompt All songs download stopped."));
    EXPECT_EQ(engine().SearchQueue().size(), 2u);
    // The paths are cleaned before the comparison, so that the slash at the end of the chosen
    // folder makes no difference.
    EXPECT_EQ(QDir::cleanPath(settings.DownloadSetting->GetDownloadTargetFolder()), QDir::cleanPath(chosen));
    pageOpened.restore();
    engine().DownloadMode = pdmNone;
}

// While a batch object exists, the answer to the first question serves for the keywords that
// follow in it. Batches can be nested, and the outermost one decides when the answer is forgotten.
TEST_F(PlayCenter, ABatchOfKeywordsAsksForTheTargetFolderOnce)
{
    settings.DownloadSetting->DownloadFirst = false;
    settings.DownloadSetting->SelectTargetBeforeDownload = true;
    int pages = 0;
    testsupport::ScopedHandler pageOpened(center->OnSelectTargetFolder, [&](QString &folder) {
        ++pages;
        // The folder carries the number of the question, so the target folder afterwards tells
        // which answer was used: Chosen1 after the first batch.
        folder = home.path(QStringLiteral("Chosen%1/").arg(pages));
        return 0;
    });
    const auto add = [&](const char *keyword) {
        center->AddOnlineSong(QLatin1String(keyword), false, QString(), pirmKeySongArtist, true, false);
    };
    {
        // The batch lasts as long as its scope. The inner one below ends before the third keyword
        // is added, and that keyword still brings no new question, so the end of an inner batch
        // does not end the outer.
        const TMdrKeywordBatch batch(*center);
        add("first of three");
        {
            const TMdrKeywordBatch inner(*center);
            add("second of three");
        }
        add("third of three");
    }
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(engine().EntryCount(), 3);
    EXPECT_EQ(QDir::cleanPath(settings.DownloadSetting->GetDownloadTargetFolder()),
              QDir::cleanPath(home.path(QStringLiteral("Chosen1/"))));
    // Each batch, and each keyword outside one, asks anew.
    {
        const TMdrKeywordBatch batch(*center);
        add("next batch");
        add("next batch too");
    }
    add("alone");
    // One question for the first batch, one for the second and one for the single keyword.
    EXPECT_EQ(pages, 3);
    pageOpened.restore();
    engine().StopSearches();
}

// Looks up the library's songs by the file names of the selected rows. Rows without a song in the
// library are passed over, and songs already in the list are not added again.
TEST_F(PlayCenter, CollectsTheLibrarySongsOfTheSelectedRowsOnceInRowOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TMdrMediaManager library(nullptr, folder.path());
    // Makes a file and a song that refer to each other by id. The file is added before its id is
    // given to the song, and the song before its id is given to the file.
    const auto librarySong = [&](const QString &path, const QString &title) {
        TMdrFileItem *file = library.GetFiles()->NewFile();
        file->SetFileName(path);
        library.GetFiles()->AddFile(file);
        TMdrSongItem *song = library.GetSongs()->NewSong();
        song->SetTitle(title);
        song->SetFileId(file->FileId);
        library.GetSongs()->AddSong(song);
        file->SongId = song->SongId;
        return song;
    };
    TMdrSongItem *first = librarySong(QStringLiteral("/music/first.mp3"), QStringLiteral("First"));
    TMdrSongItem *second = librarySong(QStringLiteral("/music/second.mp3"), QStringLiteral("Second"));
    addLocal(QStringLiteral("/music/second.mp3"), QStringLiteral("Second"));
    addLocal(QStringLiteral("/music/elsewhere.mp3"), QStringLiteral("Not in the library"));
    addLocal(QStringLiteral("/music/first.mp3"), QStringLiteral("First"));
    addLocal(QStringLiteral("/music/second.mp3"), QStringLiteral("Second again"));
    addOnline(QStringLiteral("online song"), {QStringLiteral("Online")});
    center->ForceRefreshPlaylistTree();
    center->treePlaylist->selectAll();

    QList<TMdrSongItem *> songs;
    EXPECT_FALSE(center->CollectSelectedSongItems(&songs)) << "no library in this program";
    center->Library = &library;
    // A null list is answered with false instead of being written to.
    EXPECT_FALSE(center->CollectSelectedSongItems(nullptr));
    ASSERT_TRUE(center->CollectSelectedSongItems(&songs));
    // Rows 0 to 4 give second, nothing, first, second again and nothing, so two songs are left in
    // the order of their first rows.
    EXPECT_EQ(songs, (QList<TMdrSongItem *>{second, first}));
    // The same list is passed again with both songs in it. The return value tells whether
    // something was added, so it is false though the rows do have library songs.
    EXPECT_FALSE(center->CollectSelectedSongItems(&songs)) << "each song once";

    // Only the selected rows count.
    songs.clear();
    center->ShowEntryRow(engine().GetPlayItem(2), false);
    ASSERT_TRUE(center->CollectSelectedSongItems(&songs));
    EXPECT_EQ(songs, QList<TMdrSongItem *>{first});
    center->ShowEntryRow(engine().GetPlayItem(1), false);
    EXPECT_FALSE(center->CollectSelectedSongItems(&songs));
    // The library is a local object and the centre belongs to the fixture, which ends later; the
    // pointer is taken back before the library is gone.
    center->Library = nullptr;
}

namespace {

// Titles in list order, so one comparison covers which entries are there and where they stand.
QStringList titlesOf(const TMdrSimplePlaylistManager &engine)
{
    QStringList titles;
    for (int i = 0; i < engine.EntryCount(); ++i)
        titles << engine.GetPlayItem(i)->Title;
    return titles;
}

// Selects whole rows in the order given and makes the first of them the current one, with NoUpdate
// so that this does not change the selection. An empty list just clears the selection. The rows
// must already be in the model, so a refresh comes before.
void selectRows(QTreeView &tree, const QList<int> &rows)
{
    QItemSelectionModel &selection = *tree.selectionModel();
    selection.clearSelection();
    for (const int row : rows)
        selection.select(tree.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        selection.setCurrentIndex(tree.model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

} // namespace

TEST_F(PlayCenter, DeleteSongAsksByTheSettingAndRemovesTheSelectedEntriesAndTheirSave)
{
    const QString song = sharedSong(QStringLiteral("delete.mp3"), 30.0);
    for (const char *title : {"A", "B", "C", "D", "E"})
        addLocal(song, QLatin1String(title));
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(1));
    ASSERT_TRUE(center->SavePlaylist());

    // The three variables steer the question from outside: how often it came, what it is answered,
    // and whether it may be asked again.
    int asked = 0;
    int answer = mrNo;
    bool askAgain = true;
    testsupport::ScopedHandler asking(center->OnAskQuestion, [&](const QString &question, bool &ask) {
        ++asked;
        EXPECT_EQ(question, QStringLiteral("Are you sure delete songs of playlist?"));
        ask = askAgain;
        return answer;
    });
    settings.GeneralSetting->MsgPromptGroup.DeletePlaylist = true;
    // Given from the last to the first, and with the playing row 1 among them, so the removal has
    // to cope with both.
    selectRows(*center->treePlaylist, {3, 1});
    center->actDeleteSong->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(titlesOf(engine()), (QStringList{"A", "B", "C", "D", "E"})) << "No keeps every entry";
    EXPECT_TRUE(engine().Playing());

    // Yes with "do not ask again": the playing entry stops and both go.
    answer = mrYes;
    askAgain = false;
    // The selection is still the one from before the refusal, so No has left that alone too.
    center->actDeleteSong->trigger();
    EXPECT_EQ(asked, 2);
    // The answer to "ask again" is written to the setting, which is why the next deletion goes
    // through without a question.
    EXPECT_FALSE(settings.GeneralSetting->MsgPromptGroup.DeletePlaylist);
    EXPECT_EQ(titlesOf(engine()), (QStringList{"A", "C", "E"}));
    EXPECT_EQ(engine().PlayingItem(), nullptr);
    EXPECT_FALSE(engine().Playing());
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 3);

    // Without the question now; the file written holds what is left.
    selectRows(*center->treePlaylist, {0});
    center->actDeleteSong->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(titlesOf(engine()), (QStringList{"C", "E"}));
    // The handler sits in a member of the centre and is put back while that centre still exists;
    // the reset follows after it.
    asking.restore();
    center.reset();
    center = newCenter();
    center->LoadPlaylist();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"C", "E"}));
}

// Each of the three commands has its own idea of which entries match. The list holds one group for
// each and a plain local song that must outlast them.
TEST_F(PlayCenter, DeleteCommandsRemoveEveryMatchingEntryLastToFirst)
{
    const QString song = sharedSong(QStringLiteral("delete-many.mp3"), 1.0);
    // Three downloaded songs in a row: a forward walk would skip one.
    for (const char *keyword : {"done one", "done two", "done three"}) {
        TMdrSimplePlaylistItem *entry = addOnline(QLatin1String(keyword), {QLatin1String(keyword)});
        // A result together with the local type is what a downloaded song looks like in the list.
        // The plain song has the same file and no keyword, and it stays.
        entry->ItemType = spitLocalFile;
        entry->FileName = song;
    }
    addLocal(song, QStringLiteral("plain"));
    TMdrSimplePlaylistItem *failed = engine().AddKeyword(QStringLiteral("failed one"));
    failed->AutoSearchEnabled = false;
    failed->AutoSearchRetryCount = 0;
    TMdrSimplePlaylistItem *waiting = engine().AddKeyword(QStringLiteral("waiting"));
    ASSERT_NE(waiting, nullptr);
    center->ForceRefreshPlaylistTree();

    center->actDeleteDownloadedSongsFromList->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"plain", "failed one", "waiting"}));
    center->actDeleteUnDownloadSongs->trigger();
    // The failed entry goes, as it will not be searched any more. The waiting one has no file
    // either, but it is still in the queue, and so it stays for the next command.
    EXPECT_EQ(titlesOf(engine()), (QStringList{"plain", "waiting"}));
    // A reference to the engine's own queue, so the check after the last command sees its current
    // content.
    const auto &queue = engine().SearchQueue();
    EXPECT_EQ(std::count(queue.begin(), queue.end(), failed), 0);

    OutwardEvents events(*center);
    center->actDeletePlaylistOnlineSongs->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"plain"}));
    EXPECT_TRUE(queue.empty()) << "the removed entry left the search queue";
    EXPECT_TRUE(events.has("prompt All Online Songs Delete Done."));
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 1);
}

// Deleting the playing entry goes on with the one that takes its row. Behind the last row there is
// none, and play starts again at the top.
TEST_F(PlayCenter, DeletingThePlayingLastRowPlaysTheFirst)
{
    const QString song = sharedSong(QStringLiteral("delete-playing.mp3"), 30.0);
    for (const char *title : {"first", "second", "last"})
        addLocal(song, QLatin1String(title));
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(2));
    center->actDeletePlayNowSong->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"first", "second"}));
    ASSERT_NE(engine().PlayingItem(), nullptr);
    EXPECT_EQ(engine().PlayingItem()->Title, QStringLiteral("first"));
    EXPECT_TRUE(waitFor([this] { return engine().Playing() && engine().PlayCore()->GetPosition() > 0; }));

    // In the middle the next entry takes the row and plays.
    addLocal(song, QStringLiteral("third"));
    center->ForceRefreshPlaylistTree();
    // Row 1 is now in the middle of the list: after "second" is gone, "third" stands there and
    // plays.
    ASSERT_TRUE(playAndWait(1));
    center->actDeletePlayNowSong->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"first", "third"}));
    EXPECT_EQ(engine().PlayingItem()->Title, QStringLiteral("third"));
}

TEST_F(PlayCenter, DeletePhysicalSendsTheFileToTheTrashAndForgetsIt)
{
    const QString music = home.path(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    // Made in the test's own folder and not taken from the shared songs, because this file is
    // really removed.
    const QString file = makeSong(music, QStringLiteral("Gone.mp3"), 1.0);
    ASSERT_FALSE(file.isEmpty());
    addLocal(file, QStringLiteral("Gone"));
    addLocal(sharedSong(QStringLiteral("kept.mp3"), 1.0), QStringLiteral("Kept"));
    center->ForceRefreshPlaylistTree();
    QStringList sentToTrash;
    // Takes the place of the trash: it notes the name, removes the file and reports whether that
    // worked.
    testsupport::ScopedHandler deleting(center->OnDeleteDownloadedFile, [&](const QString &fileName) {
        sentToTrash << fileName;
        return QFile::remove(fileName);
    });
    selectRows(*center->treePlaylist, {0});
    center->OnConfirm = [](const QString &) { return false; };
    center->actDeleteSongFile->trigger();
    // A refused question leaves both the list and the file; the selection stays as well, since the
    // second trigger needs no new one.
    EXPECT_EQ(engine().EntryCount(), 2);
    EXPECT_TRUE(sentToTrash.isEmpty());

    OutwardEvents events(*center);
    center->OnConfirm = [](const QString &question) {
        EXPECT_EQ(question, QStringLiteral("Are you sure delete selected songs file to recycle bin directly?"));
        return true;
    };
    center->actDeleteSongFile->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"Kept"}));
    EXPECT_EQ(sentToTrash, (QStringList{file}));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(events.has("prompt Gone is deleted to recycle bin."));
}

// The setting disables the action as a whole, shortcut included, and not merely the question
// behind it.
TEST_F(PlayCenter, DeletePhysicalIsOnlyOfferedWhenTheSettingsAllowIt)
{
    addLocal(sharedSong(QStringLiteral("kept-by-setting.mp3"), 1.0), QStringLiteral("Kept"));
    center->ForceRefreshPlaylistTree();
    selectRows(*center->treePlaylist, {0});
    int asked = 0;
    testsupport::ScopedHandler confirming(center->OnConfirm, [&](const QString &) {
        ++asked;
        return false;
    });
    EXPECT_EQ(center->actDeleteSongFile->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    settings.GeneralSetting->DeleteMediaFileUsed = false;
    center->ApplySettings();
    EXPECT_FALSE(center->actDeleteSongFile->isEnabled());
    // A disabled action does nothing when triggered, so the confirmation is not reached and the
    // counter stays at 0.
    center->actDeleteSongFile->trigger();
    EXPECT_EQ(asked, 0);
    settings.GeneralSetting->DeleteMediaFileUsed = true;
    center->ApplySettings();
    EXPECT_TRUE(center->actDeleteSongFile->isEnabled());
    center->actDeleteSongFile->trigger();
    // The question comes once the command is allowed, and its refusal keeps the entry.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(engine().EntryCount(), 1);
}

// Covers the three ways to another result: the menu of the focused row, the command that steps to
// the next one, and the button whose caption counts the results.
TEST_F(PlayCenter, ResultsMenuAndSwitchingChooseTheResultAndStartItsDownload)
{
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("three ways"),
                                              {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // Off at first, so that the change of mode checked below can be put down to the choice of a
    // result.
    engine().DownloadMode = pdmNone;
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(entry, false);

    center->BuildFocusedLinksMenu();
    EXPECT_TRUE(center->miPlayNextLink->menuAction()->isVisible());
    EXPECT_EQ(center->NextLinkEntry, entry);
    const QList<QAction *> items = center->miPlayNextLink->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->text().startsWith(QStringLiteral("[")));
    EXPECT_TRUE(items[0]->text().contains(QStringLiteral("One")));
    // Bold marks the chosen result, which is the first as long as nothing has been switched.
    EXPECT_TRUE(items[0]->font().bold());
    EXPECT_FALSE(items[2]->font().bold());

    items[2]->trigger();
    EXPECT_EQ(entry->SongLinkIndex, 2);
    EXPECT_EQ(engine().DownloadMode, pdmSearchDownloadAll) << "a switch starts the downloads";

    // The column's command on the clicked row: the next result, wrapping.
    center->ShowEntryRow(entry, false);
    // From index 2, the last of three, the next one is 0; the second trigger then goes to 1.
    center->actPlayNextLinkItem->trigger();
    EXPECT_EQ(entry->SongLinkIndex, 0);
    center->ShowEntryRow(entry, false);
    center->actPlayNextLinkItem->trigger();
    EXPECT_EQ(entry->SongLinkIndex, 1);

    // A row without results hides the item.
    TMdrSimplePlaylistItem *none = engine().AddKeyword(QStringLiteral("nothing found"));
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(none, false);
    center->BuildFocusedLinksMenu();
    EXPECT_FALSE(center->miPlayNextLink->menuAction()->isVisible());
    EXPECT_EQ(center->NextLinkEntry, nullptr);

    // Takes a zero-based index and a total. With one result there is nothing to switch to: the
    // caption has no number and the action is off. Index 1 of 3 is shown as the second, in the
    // caption and in the tool tip.
    center->UpdateNextLinkAction(0, 1);
    EXPECT_EQ(center->actPlayPlayingNextLinkItem->text(), QStringLiteral("PlayNext"));
    EXPECT_FALSE(center->actPlayPlayingNextLinkItem->isEnabled());
    center->UpdateNextLinkAction(1, 3);
    EXPECT_EQ(center->actPlayPlayingNextLinkItem->text(), QStringLiteral("PlayNext(2)"));
    EXPECT_EQ(center->actPlayPlayingNextLinkItem->toolTip(),
              QStringLiteral("Play next link, current play: 2, total: 3"));
    EXPECT_TRUE(center->actPlayPlayingNextLinkItem->isEnabled());
}

// A new search with other words turns a downloaded song back into an online entry. What happens to
// its file depends on where it lies: the user's song is kept, a copy in the caches folder is
// removed.
TEST_F(PlayCenter, ReSearchKeepsTheUsersSongAndTheEntryWhereItStands)
{
    TMdrLocalDownloadLists lists;
    ASSERT_TRUE(lists.Load(home.path(QStringLiteral("LocalDownMan.dat"))));
    TMdrLocalDownloadManager &finished = lists.Manager();
    center->FinishedDownloads = &finished;
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("Music"))));
    const QString stored = makeSong(home.path(QStringLiteral("Music")), QStringLiteral("song03.mp3"), 1.0);
    ASSERT_FALSE(stored.isEmpty());
    // Fingerprint of the user's file, compared after the cancelled and after the completed
    // command, so a rewritten file would be noticed as well as a deleted one.
    const QByteArray bytes = sha256Of(stored);
    TMdrLocalDownCompleteItem *item = finished.NewCompleteItem();
    item->Task().SetTargetPath(stored);
    finished.FinishedCatalog()->AddItem(item);
    engine().DownloadMode = pdmNone;

    // The entry gets a neighbour on each side, so a version that removed it and added it at the
    // end would fail the order check.
    TMdrSimplePlaylistItem *before = addLocal(sharedSong(QStringLiteral("before.mp3"), 0.6), QStringLiteral("Before"));
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("old words"), {QStringLiteral("Old")});
    entry->ItemType = spitLocalFile;
    entry->FileName = stored;
    entry->Artist = QStringLiteral("Someone");
    entry->Album = QStringLiteral("Somewhere");
    TMdrSimplePlaylistItem *after = addLocal(sharedSong(QStringLiteral("after.mp3"), 0.6), QStringLiteral("After"));
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(entry, false);

    // Cancelled: nothing changes.
    QString shown;
    // Stands for a cancelled input box. It keeps the keyword offered, which must be the one the
    // entry was found by.
    testsupport::ScopedHandler asking(center->OnInputKeyword, [&](const QString &, QString &keyword) {
        shown = keyword;
        return false;
    });
    center->actReSearchSong->trigger();
    EXPECT_EQ(shown, QStringLiteral("old words"));
    EXPECT_EQ(sha256Of(stored), bytes);
    EXPECT_EQ(entry->Keyword(), QStringLiteral("old words"));

    center->OnInputKeyword = [](const QString &prompt, QString &keyword) {
        EXPECT_EQ(prompt, QStringLiteral("Please make sure keyword of new search"));
        keyword = QStringLiteral("new words");
        return true;
    };
    center->actReSearchSong->trigger();
    // The user's song stays where it is, the same bytes; the entry becomes an
    // online entry in its own row.
    EXPECT_EQ(sha256Of(stored), bytes);
    ASSERT_EQ(engine().EntryCount(), 3);
    EXPECT_EQ(engine().GetPlayItem(0), before);
    EXPECT_EQ(engine().GetPlayItem(1), entry);
    EXPECT_EQ(engine().GetPlayItem(2), after);
    // The fields that came with the old song are emptied, and the title is the new keyword until a
    // result gives another.
    EXPECT_EQ(entry->ItemType, spitOnlineFile);
    EXPECT_TRUE(entry->FileName.isEmpty());
    EXPECT_EQ(entry->Keyword(), QStringLiteral("new words"));
    EXPECT_EQ(entry->Title, QStringLiteral("new words"));
    EXPECT_TRUE(entry->Artist.isEmpty());
    EXPECT_TRUE(entry->Album.isEmpty());
    // The record of the finished download is forgotten although the file stays.
    EXPECT_EQ(finished.IndexOfCompletedFile(stored), -1);
    // Depending on how far the engine has got, the entry is waiting or already being searched. It
    // must be in one of the two lists, and once.
    const auto &queue = engine().SearchQueue();
    const auto &searching = engine().SearchingItems();
    EXPECT_TRUE(std::count(queue.begin(), queue.end(), entry) == 1
                || std::count(searching.begin(), searching.end(), entry) == 1)
        << "searched again";

    // An online entry's copy in the caches folder is the program's own: it
    // goes, as before.
    ASSERT_TRUE(QDir().mkpath(GetCachesFolder()));
    const QString cached = makeSong(GetCachesFolder(), QStringLiteral("cached.mp3"), 1.0);
    ASSERT_FALSE(cached.isEmpty());
    TMdrSimplePlaylistItem *online = addOnline(QStringLiteral("cached words"), {QStringLiteral("Cached")});
    online->FileName = cached;
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(online, false);
    center->actReSearchSong->trigger();
    // The same command and the same answer as before. The difference is that this file lies in the
    // caches folder.
    EXPECT_FALSE(QFileInfo::exists(cached));
    EXPECT_EQ(engine().GetPlayItem(3), online);
    EXPECT_EQ(online->Keyword(), QStringLiteral("new words"));
}

// With several rows selected one input box could not fit them all, so the old keywords are used
// again; with a single row the setting decides whether to ask.
TEST_F(PlayCenter, ReCacheOfSeveralRowsAsksNothingAndStartsTheDownloads)
{
    engine().DownloadMode = pdmNone;
    TMdrSimplePlaylistItem *one = addOnline(QStringLiteral("first keyword"), {QStringLiteral("First")});
    TMdrSimplePlaylistItem *two = addOnline(QStringLiteral("second keyword"), {QStringLiteral("Second")});
    TMdrSimplePlaylistItem *three = addOnline(QStringLiteral("third keyword"), {QStringLiteral("Third")});
    for (TMdrSimplePlaylistItem *entry : {one, two, three})
        entry->Artist = QStringLiteral("Artist");
    center->ForceRefreshPlaylistTree();
    int asked = 0;
    testsupport::ScopedHandler asking(center->OnInputKeyword, [&](const QString &, QString &) {
        ++asked;
        return true;
    });
    selectRows(*center->treePlaylist, {2, 0, 1});
    center->actReCacheSong->trigger();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(engine().DownloadMode, pdmSearchDownloadAll);
    QStringList titles = titlesOf(engine());
    // Sorted before the comparison, because the order of the rows after this command is not what
    // is checked here.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"first keyword", "second keyword", "third keyword"}));
    for (TMdrSimplePlaylistItem *entry : {one, two, three}) {
        EXPECT_TRUE(entry->Artist.isEmpty());
        EXPECT_EQ(entry->SongLinkCount(), 0) << "its old results are gone";
    }

    // One row asks when the setting says so.
    settings.DownloadSetting->InputKeywordWhenReSearchCache = true;
    // One row and the setting on: the two conditions for the question are met together for the
    // first time in this test.
    selectRows(*center->treePlaylist, {1});
    center->actReCacheSong->trigger();
    EXPECT_EQ(asked, 1);
}

TEST_F(PlayCenter, CopyLinkFillsTheClipboardAndShowsTheNoticeBySetting)
{
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("shared song"), {QStringLiteral("Shared")});
    TMdrSimplePlaylistItem *plain = addLocal(sharedSong(QStringLiteral("plain-share.mp3"), 1.0), QStringLiteral("x"));
    center->ForceRefreshPlaylistTree();
    int notices = 0;
    testsupport::ScopedHandler noticing(center->OnShowCopyLinkNotice, [&] { ++notices; });
    // The clipboard is shared by the whole application, so it is emptied to be sure that the check
    // below does not see older text.
    QApplication::clipboard()->clear();
    // A local song has no result and with that no link: the call reports false and leaves the
    // clipboard as it was.
    EXPECT_FALSE(center->CopyEntryLink(plain));
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());

    settings.GeneralSetting->CopyLinkNotifyVisible = true;
    center->ShowEntryRow(entry, false);
    center->actCopyPlayItemLink->trigger();
    const QString text = QApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Artist:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("URL:http://127.0.0.1/song"))) << text.toStdString();
    EXPECT_EQ(notices, 1);
    settings.GeneralSetting->CopyLinkNotifyVisible = false;
    // The command runs again with the notice turned off in the settings; the counter must stay at
    // 1.
    center->actCopyPlayItemLink->trigger();
    EXPECT_EQ(notices, 1);
}

// The playlist's pictures begin with a copy of the shared format icons. The model's image numbers
// rely on this, so the two lists are compared picture by picture.
TEST_F(PlayCenter, TheRowsFormatIconsAreThoseOfTheSharedList)
{
    const TUltraMaskedImageList &shared = MediaCenterResource().ilMediaFormats;
    ASSERT_EQ(shared.Count(), TfmMediaCenterResource::FormatCount);
    ASSERT_GT(center->ilPlaylist.Count(), TfmMediaCenterResource::FormatCount);
    for (int i = 0; i < TfmMediaCenterResource::FormatCount; ++i) {
        SCOPED_TRACE(i);
        // Two empty images would be equal too, so the picture is checked for content before it is
        // compared.
        EXPECT_FALSE(center->ilPlaylist.Image(i).isNull());
        EXPECT_EQ(center->ilPlaylist.Image(i), shared.Image(i));
    }
    // The row pictures that follow start with the lyric button.
    EXPECT_NE(center->ilPlaylist.Image(TfmMediaCenterResource::FormatCount), shared.Image(0));
}

namespace {

// Names of the top level only. A submenu is given by its menu's name, and a separator appears as
// an empty string, as it has no object name.
QStringList objectNames(const QMenu *menu)
{
    QStringList names;
    for (QAction *item : menu->actions())
        names << (item->menu() ? item->menu()->objectName() : item->objectName());
    return names;
}

// A menu as its user meets it: each item by name, "-" for a line, a
// submenu as its name with its items in brackets.
QString menuTree(const QMenu *menu)
{
    // Calls itself for submenus, so the whole tree ends up in one string: a menu with a submenu of
    // two items reads "a - sub[b c]". A submenu without items is written with empty brackets, as
    // miPlayNextLink[] is before a row's results fill it.
    QStringList items;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            items << QStringLiteral("-");
        else if (item->menu())
            items << item->menu()->objectName() + QLatin1Char('[') + menuTree(item->menu()) + QLatin1Char(']');
        else
            items << item->objectName();
    }
    return items.join(QLatin1Char(' '));
}

} // namespace

// Compares whole menus as one string each, so an item that is added, lost, renamed or moved shows
// up as a difference. A change to a menu has to be made here as well.
TEST_F(PlayCenter, MenusHoldTheCommandsInOrder)
{
    // The list's menu whole, in the order of the play centre's commands;
    // beside them "Re Search" and the media library, which no other menu
    // offers.
    const QString modes = QStringLiteral("SingleOnce SingleRepeat AllOnce AllRepeat Shuffle");
    // The play modes stand in several menus under names with different prefixes. With "mi" this
    // gives "miSingleOnce miSingleRepeat" and so on.
    const auto modeItems = [&](const char *prefix) {
        QStringList items;
        for (const QString &mode : modes.split(QLatin1Char(' ')))
            items << QLatin1String(prefix) + mode;
        return items.join(QLatin1Char(' '));
    };
    const QString list =
        QStringLiteral("miPlay[actPlay actPause actStop - actShowNowPlayingItem - actPrev actNext - ") + modeItems("mi")
        + QStringLiteral("] actCopyPlayItemLink - actStartAllDownload actStopAllDownload "
                         "miDownload[actImportZhangMenUrl actAddMelvane actAddInputSong] miPlayNextLink[] "
                         "actReCacheSong actReSearchSong actMoveCacheSongsToTop actMoveCacheSongToBottom - "
                         "miAddSongs[actAddLocalSongs actAddLocalFolderSongs actAddAllDownloaded - actScanComputer] - "
                         "miDelete[actDeleteSong actDeleteRepeatSongs - actDeleteSongFile "
                         "actDeleteDownloadedSongsFromList actDeleteUnDownloadSongs actDeletePlaylistOnlineSongs] - "
                         "miLocate[actQuickLocateSong - actSearchSongInPlaylist actSearchNextInPlaylist - "
                         "actOpenDownloadFolder actLocateDisk - actMoveUp actMoveDown] siOrder[")
        + menuTree(center->siOrder)
        + QStringLiteral("] - actSelectAll actShowFileProperty actClearPlaylist - actShowMediaLibraryWnd "
                         "actShowOptions - actShutDownAfterAllDone");
    // Compared as standard strings, which the test framework prints as readable text when they
    // differ.
    EXPECT_EQ(menuTree(center->pmPlaylist).toStdString(), list.toStdString());
    EXPECT_EQ(menuTree(center->pmWantToDo).toStdString(),
              (QStringLiteral("actPlay miStop miPause actShowNowPlayingItem miPlayControl[actPrev actNext - ")
               + modeItems("miQuick")
               + QStringLiteral("] - actStartAllDownload actStopAllDownload "
                                "miQuickDownload[actImportZhangMenUrl actAddMelvane] actReCacheSong "
                                "actMoveCacheSongsToTop actMoveCacheSongToBottom - "
                                "miQuickAddSongs[actAddLocalSongs actAddLocalFolderSongs actAddAllDownloaded - "
                                "actScanComputer] "
                                "miQuickLocateSongs[actQuickLocateSong - actSearchSongInPlaylist "
                                "actSearchNextInPlaylist] - "
                                "actOpenDownloadFolder actShowMediaLibraryWnd actShowOptions - "
                                "actShutDownAfterAllDone"))
                  .toStdString());
    EXPECT_EQ(menuTree(center->pmPlayMode), modeItems("miPlayOrder_"));
    // Every item has its caption: the second of "Add Songs" too.
    EXPECT_EQ(center->actAddLocalFolderSongs->text(), QStringLiteral("Add Folder"));
    EXPECT_EQ(center->actDeleteSong->text(), QStringLiteral("Delete"));
    EXPECT_EQ(center->actDeleteSong->shortcut(), QKeySequence(QKeySequence::Delete));
}

// Runs against a file manager of its own on a private bus, so no window of the real desktop opens.
// Without the bus program the test is skipped and does not fail.
TEST_F(PlayCenter, LocateShowsTheFileInTheFileManagerAndOpenFolderTheTarget)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    FileManagerOnOwnBus desktop;
    ASSERT_TRUE(desktop.start());
    FakeFileManager &manager = desktop.manager;

    const QString music = home.path(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    const QString song = makeSong(music, QStringLiteral("located song.mp3"), 1.0);
    ASSERT_FALSE(song.isEmpty());
    // A path without a file. It is tried before the real song, so a request for it would stand
    // first in what the file manager received.
    TMdrSimplePlaylistItem *missing = addLocal(music + QStringLiteral("/missing.mp3"), QStringLiteral("missing"));
    TMdrSimplePlaylistItem *entry = addLocal(song, QStringLiteral("located"));
    center->ForceRefreshPlaylistTree();

    // A file that is not there is not shown; the one that is, is selected.
    center->ShowEntryRow(missing, false);
    center->actLocateDisk->trigger();
    center->ShowEntryRow(entry, false);
    center->actLocateDisk->trigger();
    EXPECT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }, 10000));
    // A little more time after the first request, so that a second one still on its way would be
    // seen by the exact comparison.
    runEvents(200);
    // The address is fully encoded: the blank in the file name arrives as %20.
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded)});

    // The target folder opens at once, on this thread.
    const QString target = settings.DownloadSetting->GetDownloadTargetFolder();
    ASSERT_TRUE(QDir().mkpath(target));
    // The desktop's handler of file: addresses.
    UrlCatcher catcher({QStringLiteral("file")});
    center->actOpenDownloadFolder->trigger();
    ASSERT_EQ(catcher.urls.size(), 1);
    // Both paths are resolved to their canonical form, which works for existing folders only;
    // hence the mkpath above.
    EXPECT_EQ(QDir(catcher.urls[0].toLocalFile()).canonicalPath(), QDir(target).canonicalPath());

    center.reset();
}

// Both commands move the selected rows and the search queue together, and both reverse the order
// of the moved rows. The expected lists follow from taking the rows one after another to the same
// end.
TEST_F(PlayCenter, MovingQueuedSongsToEitherEndReversesTheSelectedRows)
{
    engine().DownloadMode = pdmNone;
    for (const char *keyword : {"r0", "r1", "r2", "r3", "r4", "r5", "r6"})
        engine().AddKeyword(QLatin1String(keyword));
    center->ForceRefreshPlaylistTree();
    TMdrSimplePlaylistItem *two = engine().GetPlayItem(2);
    TMdrSimplePlaylistItem *five = engine().GetPlayItem(5);
    const auto &queue = engine().SearchQueue();
    // A reference, so the later checks see the queue as it changes. Nothing leaves it for a
    // search, because the download mode is none.
    ASSERT_EQ(queue.size(), 7u);

    // Rows 2 and 5, selected last first.
    selectRows(*center->treePlaylist, {5, 2});
    center->actMoveCacheSongsToTop->trigger();
    // Row 2 goes to the top first and row 5 after it, so r5 ends above r2. The selection was made
    // the other way round, and that makes no difference.
    EXPECT_EQ(titlesOf(engine()), (QStringList{"r5", "r2", "r0", "r1", "r3", "r4", "r6"}));
    ASSERT_EQ(queue.size(), 7u);
    EXPECT_EQ(queue[0], five) << "searched first as well";
    EXPECT_EQ(queue[1], two);
    EXPECT_EQ(center->PlaylistModel()->EntryAt(0), five) << "the rows follow";

    selectRows(*center->treePlaylist, {0, 1});
    center->actMoveCacheSongToBottom->trigger();
    // On the way down the last selected row goes first: r2 from row 1, then r5 from row 0, which
    // ends behind it.
    EXPECT_EQ(titlesOf(engine()), (QStringList{"r0", "r1", "r3", "r4", "r6", "r2", "r5"}));
    ASSERT_EQ(queue.size(), 7u);
    EXPECT_EQ(queue[5], two);
    EXPECT_EQ(queue[6], five) << "searched last as well";

    // Rows 2 and 5 again, selected first first: the same reversal.
    selectRows(*center->treePlaylist, {2, 5});
    center->actMoveCacheSongToBottom->trigger();
    // Rows 2 and 5 are now r3 and r2. Moved to the end, with the later row first, they stand there
    // as r2, r3.
    EXPECT_EQ(titlesOf(engine()), (QStringList{"r0", "r1", "r4", "r6", "r5", "r2", "r3"}));
    selectRows(*center->treePlaylist, {2, 5});
    center->actMoveCacheSongsToTop->trigger();
    EXPECT_EQ(titlesOf(engine()), (QStringList{"r2", "r4", "r0", "r1", "r6", "r5", "r3"}));
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 7);
}

// These commands pass a song name on to the outside. The entry they mean is found in a fixed
// order: the focused row, else the playing song, else the first row; the commands for the playing
// song skip the focus.
TEST_F(PlayCenter, LyricRingAndSendFireTheSongNameOfTheTargetEntry)
{
    QStringList fired;
    // Makes a handler that writes its kind and the name it was sent. The list is captured by
    // reference and the kind by value, because the handlers outlive this call.
    const auto record = [&](const char *kind) {
        return [&fired, kind](TfmPlayCenter *sender) {
            EXPECT_TRUE(sender->EventText2.isEmpty());
            fired << QLatin1String(kind) + QLatin1Char(' ') + sender->EventText1;
        };
    };
    center->OnSearchLyric = record("lyric");
    center->OnSetSongRing = record("ring");
    center->OnSendSong = record("send");

    // Without rows nothing fires.
    for (QAction *action : {center->actSearchLyric, center->actSetSongRing, center->actSendSong,
                            center->actSearchPlayNowLyric, center->actSetPlayingSongRing, center->actSendPlayingSong})
        action->trigger();
    EXPECT_TRUE(fired.isEmpty());

    const QString song = sharedSong(QStringLiteral("pages.mp3"), 30.0);
    // Blanks at both ends are removed and those inside are reduced to one, so the name sent is
    // "Two Blanks".
    addLocal(song, QStringLiteral("  Two   Blanks  "));
    TMdrSimplePlaylistItem *untitled = addLocal(song, QString());
    TMdrSimplePlaylistItem *searched = addOnline(QStringLiteral("the keyword"), {QStringLiteral("Found Title")});
    center->ForceRefreshPlaylistTree();
    // Clears the current row along with the selection, unlike clearSelection(); with a current row
    // left over the fallback below would not be reached.
    center->treePlaylist->selectionModel()->clear();

    // No focused row, nothing playing: the first row, which is selected.
    center->actSetSongRing->trigger();
    EXPECT_EQ(fired, QStringList{"ring Two Blanks"});
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 0);
    EXPECT_TRUE(center->treePlaylist->selectionModel()->isRowSelected(0, {}));

    // The focused row; a song without title is named by its file.
    fired.clear();
    center->ShowEntryRow(untitled, false);
    center->actSendSong->trigger();
    center->actSearchLyric->trigger();
    EXPECT_EQ(fired, (QStringList{"send pages", "lyric pages"}));

    // The lyric of an online song is searched by its keyword.
    fired.clear();
    center->ShowEntryRow(searched, false);
    center->actSearchLyric->trigger();
    center->actSetSongRing->trigger();
    // The same entry gives two names: the lyric search uses the keyword it was found by, the ring
    // command its title.
    EXPECT_EQ(fired, (QStringList{"lyric the keyword", "ring Found Title"}));

    // The playing song's commands, and the playing song without a focus.
    fired.clear();
    ASSERT_TRUE(playAndWait(1));
    // The focus is put on another entry than the playing one, so the three commands below show
    // that they do not follow it.
    center->ShowEntryRow(searched, false);
    center->actSendPlayingSong->trigger();
    center->actSetPlayingSongRing->trigger();
    center->actSearchPlayNowLyric->trigger();
    EXPECT_EQ(fired, (QStringList{"send pages", "ring pages", "lyric pages"}));
    fired.clear();
    center->treePlaylist->selectionModel()->clear();
    center->actSendSong->trigger();
    // Without a current row the playing song comes before the first row: the answer is "pages"
    // from row 1 and not the song at row 0.
    EXPECT_EQ(fired, QStringList{"send pages"});
}

// The same renewal as for a selected row, but aimed at the song that plays. It is tried with
// nothing playing, then cancelled, then with a new keyword.
TEST_F(PlayCenter, ReCacheOfThePlayingSongAsksAndSearchesItAgain)
{
    const QString song = sharedSong(QStringLiteral("recache-playing.mp3"), 30.0);
    addLocal(song, QStringLiteral("other"));
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("old keyword"), {QStringLiteral("Old")});
    entry->ItemType = spitLocalFile;
    entry->FileName = song;
    entry->Artist = QStringLiteral("Someone");
    center->ForceRefreshPlaylistTree();
    int asked = 0;
    testsupport::ScopedHandler asking(center->OnInputKeyword, [&](const QString &, QString &) {
        ++asked;
        return true;
    });
    center->actReCachePlayingSong->trigger();
    EXPECT_EQ(asked, 0) << "nothing plays";

    ASSERT_TRUE(playAndWait(1));
    // Laid over the first handler, which stays in place beneath it. Scoped objects end in reverse
    // order, so the handlers are put back one after another.
    testsupport::ScopedHandler cancelling(center->OnInputKeyword, [&](const QString &prompt, QString &keyword) {
        ++asked;
        EXPECT_EQ(prompt, QStringLiteral("Please make sure keyword of new search"));
        EXPECT_EQ(keyword, QStringLiteral("old keyword"));
        return false;
    });
    center->actReCachePlayingSong->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(entry->Artist, QStringLiteral("Someone")) << "cancel changes nothing";
    // The result is still there after the cancel, so the old results are dropped after the answer
    // and not before the question.
    EXPECT_EQ(entry->SongLinkCount(), 1);

    testsupport::ScopedHandler renaming(center->OnInputKeyword, [&](const QString &, QString &keyword) {
        ++asked;
        keyword = QStringLiteral("new keyword");
        return true;
    });
    center->actReCachePlayingSong->trigger();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(1), entry);
    EXPECT_EQ(entry->Keyword(), QStringLiteral("new keyword"));
    EXPECT_EQ(entry->Title, QStringLiteral("new keyword"));
    EXPECT_TRUE(entry->Artist.isEmpty());
    // The entry itself stays in its row with its new title; what belonged to the old song is gone.
    EXPECT_EQ(entry->SongLinkCount(), 0) << "its old results are gone";
}

TEST_F(PlayCenter, SelectAllAndShowThePlayingRow)
{
    const QString song = sharedSong(QStringLiteral("select-all.mp3"), 30.0);
    // Sixty rows are more than a window 300 pixels high can show, so row 55 is out of view when
    // the list stands at the top.
    for (int i = 0; i < 60; ++i)
        addLocal(song, QStringLiteral("row %1").arg(i));
    center->ForceRefreshPlaylistTree();
    center->resize(400, 300);
    center->show();
    center->actSelectAll->trigger();
    EXPECT_EQ(center->treePlaylist->selectionModel()->selectedRows().size(), 60);
    EXPECT_EQ(center->actSelectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));

    center->actShowNowPlayingItem->trigger();
    // The command does nothing without a playing song, and so the full selection from before is
    // still there.
    EXPECT_EQ(center->treePlaylist->selectionModel()->selectedRows().size(), 60) << "nothing plays";
    ASSERT_TRUE(playAndWait(55));
    // Back to the top, so that the visible row at the end can only come from the command.
    center->treePlaylist->scrollToTop();
    center->actShowNowPlayingItem->trigger();
    const QModelIndexList rows = center->treePlaylist->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 55);
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 55);
    EXPECT_TRUE(center->treePlaylist->viewport()->rect().intersects(
        center->treePlaylist->visualRect(center->PlaylistModel()->index(55, 0))));
}

// Checks the menus behind the buttons whole, and in the larger menus the neighbours that belong
// together. An empty string in a list is a separator.
TEST_F(PlayCenter, TheButtonMenusHoldTheirCommandsInOrder)
{
    EXPECT_EQ(objectNames(center->pmDeleteSongs),
              (QStringList{"actDeleteSong", "actDeleteRepeatSongs", "", "actDeleteSongFile",
                           "actDeleteDownloadedSongsFromList", "actDeleteUnDownloadSongs",
                           "actDeletePlaylistOnlineSongs", "", "actClearPlaylist"}));
    EXPECT_EQ(objectNames(center->pmLocate),
              (QStringList{"actLocateDisk", "actOpenDownloadFolder", "", "actMoveUp", "actMoveDown"}));
    EXPECT_EQ(objectNames(center->pmSearch),
              (QStringList{"actSearchLyric", "", "actSendPlayingSong", "actSetSongRing", ""}));
    EXPECT_EQ(objectNames(center->pmDownload),
              (QStringList{"actBatchDownloadKeywords", "", "actStopAllDownload", "actStartAllDownload", "",
                           "actDeleteDownloadedSongsFromList", "actDeletePlaylistOnlineSongs", "",
                           "actShutDownAfterAllDone"}));
    EXPECT_EQ(objectNames(center->pmAddSongs), (QStringList{"actAddDownTask", "actManualUpdateBillboards"}));
    EXPECT_FALSE(center->actAddDownTask->isEnabled());
    EXPECT_EQ(objectNames(center->pmMusicShare), (QStringList{"actShareAlbumMusic", "actShareAloneMusic"}));

    const QStringList list = objectNames(center->pmPlaylist);
    // Position of an item in the list's menu by name, -1 when it is not there. Comparisons between
    // neighbours then state the order without repeating the whole menu.
    const auto at = [&](const char *name) { return list.indexOf(QLatin1String(name)); };
    // "Re Search" follows "Re Search & Download".
    EXPECT_EQ(at("actReSearchSong"), at("actReCacheSong") + 1);
    EXPECT_EQ(at("actMoveCacheSongsToTop"), at("actReCacheSong") + 2);
    EXPECT_EQ(at("actMoveCacheSongToBottom"), at("actReCacheSong") + 3);
    EXPECT_LT(at("siOrder"), at("actSelectAll"));
    EXPECT_LT(at("actSelectAll"), at("actClearPlaylist"));
    const QStringList play = objectNames(center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miPlay")));
    EXPECT_EQ(play.mid(0, 6), (QStringList{"actPlay", "actPause", "actStop", "", "actShowNowPlayingItem", ""}));
    const QStringList quick = objectNames(center->pmWantToDo);
    EXPECT_EQ(quick.indexOf(QStringLiteral("actShowNowPlayingItem")), quick.indexOf(QStringLiteral("miPause")) + 1);
    EXPECT_EQ(quick.indexOf(QStringLiteral("actMoveCacheSongsToTop")),
              quick.indexOf(QStringLiteral("actReCacheSong")) + 1);
    EXPECT_LT(at("actStopAllDownload"), at("miDownload"));
    EXPECT_EQ(at("miDownload") + 1, at("miPlayNextLink"));
    EXPECT_LT(at("actMoveCacheSongToBottom"), at("miAddSongs"));
    EXPECT_EQ(at("miAddSongs") + 2, at("miDelete"));
    const QStringList adding = objectNames(center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miAddSongs")));
    EXPECT_EQ(adding, (QStringList{"actAddLocalSongs", "actAddLocalFolderSongs", "actAddAllDownloaded", "",
                                   "actScanComputer"}));
    // The same commands under another menu name: the two menus for adding songs must offer the
    // same items in the same order.
    EXPECT_EQ(objectNames(center->pmWantToDo->findChild<QMenu *>(QStringLiteral("miQuickAddSongs"))), adding);
    EXPECT_EQ(center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miAddSongs"))->title(),
              QStringLiteral("Add Songs"));
    EXPECT_EQ(objectNames(center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miDownload"))),
              (QStringList{"actImportZhangMenUrl", "actAddMelvane", "actAddInputSong"}));
    EXPECT_EQ(objectNames(center->pmWantToDo->findChild<QMenu *>(QStringLiteral("miQuickDownload"))),
              (QStringList{"actImportZhangMenUrl", "actAddMelvane"}));
    EXPECT_EQ(quick.indexOf(QStringLiteral("miQuickDownload")) + 1, quick.indexOf(QStringLiteral("actReCacheSong")));
    // Nothing to import into until the program binds the imports.
    EXPECT_FALSE(center->actAddMelvane->isEnabled());
    EXPECT_FALSE(center->actImportZhangMenUrl->isEnabled());
    EXPECT_EQ(center->actMoveCacheSongsToTop->text(), QStringLiteral("Move to Top of Playlist - Download First"));
    EXPECT_EQ(center->actSendPlayingSong->text(), QStringLiteral("Send"));
    EXPECT_EQ(center->actSetPlayingSongRing->toolTip(), QStringLiteral("Set Ring"));

    // Opening a button's menu fills the results of the focused row.
    TMdrSimplePlaylistItem *entry = addOnline(QStringLiteral("two ways"), {QStringLiteral("A"), QStringLiteral("B")});
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(entry, false);
    // Emits the signal that comes before a menu opens, without opening it. The results submenu has
    // to be ready by then, filled with the two results of the focused row.
    emit center->pmDeleteSongs->aboutToShow();
    EXPECT_EQ(center->NextLinkEntry, entry);
    EXPECT_EQ(center->miPlayNextLink->actions().size(), 2);
}

// Both commands lead to one window. It is hidden in between, so the second command has to bring
// the existing window up again and not make another.
TEST_F(PlayCenter, TheShareCommandsShowTheOneSharingWindow)
{
    center->actShareAloneMusic->trigger();
    TfmMediaShareExport *window = CreateMediaShareExport(center.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->hide();
    center->actShareAlbumMusic->trigger();
    EXPECT_EQ(CreateMediaShareExport(center.get()), window) << "made once";
    EXPECT_TRUE(window->isVisible());
    window->hide();
}

// Works the two search boxes against four titles: "river" is in rows 0 and 2, "red" begins rows 0
// and 3 in different case, and row 1 matches just by its whole text.
TEST_F(PlayCenter, SearchBoxAndQuickLocateFindAndMarkRows)
{
    const QString song = sharedSong(QStringLiteral("search-box.mp3"), 1.0);
    for (const char *title : {"Red River", "Blue Sky", "River Deep", "red rose"})
        addLocal(song, QLatin1String(title))->Artist = QStringLiteral("Band");
    center->ForceRefreshPlaylistTree();
    // The rows are sorted, since the selection model promises no order; the expected lists can
    // then be written from low to high.
    const auto selectedRows = [this] {
        QList<int> rows;
        for (const QModelIndex &index : center->treePlaylist->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    center->actSearchSongInPlaylist->trigger();
    TfmSearchSong *box = CreateSearchSong(center.get());
    EXPECT_TRUE(box->isVisible());
    box->cbTitle->setEditText(QStringLiteral("river"));
    // With no current row the search begins at the top and finds row 0. Each further step goes on
    // from the row found last.
    center->treePlaylist->selectionModel()->clear();
    box->btnSearchNext->click();
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 0);
    center->actSearchNextInPlaylist->trigger();
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 2);
    center->actSearchNextInPlaylist->trigger();
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 0) << "wraps";
    box->btnMarkAll->click();
    EXPECT_EQ(selectedRows(), (QList<int>{0, 2}));

    // Case, whole text and the inverse.
    box->CaseSensitive = true;
    box->cbTitle->setEditText(QStringLiteral("red"));
    box->btnMarkAll->click();
    // With case counted, "red" is found in "red rose" and not in "Red River".
    EXPECT_EQ(selectedRows(), QList<int>{3});
    box->CaseSensitive = false;
    box->MatchWord = true;
    box->cbTitle->setEditText(QStringLiteral("blue sky"));
    box->btnMarkAll->click();
    EXPECT_EQ(selectedRows(), QList<int>{1});
    // The inverse marks the rows that do not match. Row 1 matched as a whole text, so rows 0, 2
    // and 3 are left.
    box->SearchInverse = true;
    box->btnMarkAll->click();
    EXPECT_EQ(selectedRows(), (QList<int>{0, 2, 3}));
    box->hide();

    // The quick-locate box follows the typed first letters.
    center->actQuickLocateSong->trigger();
    TfmQuickLocate *locate = CreateQuickLocate(center.get());
    locate->cbLocate->setEditText(QStringLiteral("re"));
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 0);
    locate->cbLocate->setEditText(QStringLiteral("riv"));
    // The typed letters must stand at the beginning of the title: "riv" leads to "River Deep" at
    // row 2 and passes over "Red River".
    EXPECT_EQ(center->treePlaylist->currentIndex().row(), 2);
    locate->btnMarkAll->click();
    EXPECT_EQ(selectedRows(), QList<int>{2});
    locate->cbLocate->setEditText(QStringLiteral("RE"));
    locate->btnMarkAll->click();
    // Capitals make no difference here, and both titles that begin with these letters are marked.
    EXPECT_EQ(selectedRows(), (QList<int>{0, 3}));
    locate->hide();
}

namespace {

// Answers the real boxes the commands show: Yes in a question, a keyword in
// an input box.
void answerBox(QWidget *modal, const QString &keyword)
{
    // The order of the casts matters: a message box is a dialog too and would be taken by the last
    // branch if that came first.
    if (auto *ask = qobject_cast<TfmAskProblem *>(modal)) {
        ask->btnYes->click();
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::YesRole)
                button->click();
    } else if (auto *input = qobject_cast<QDialog *>(modal)) {
        // The input box is recognised by a line edit named "edit". It is filled in when found, and
        // the dialog is accepted either way.
        if (auto *edit = input->findChild<QLineEdit *>(QStringLiteral("edit")))
            edit->setText(keyword);
        input->accept();
    }
}

} // namespace

// Each command that asks first, asked about the playing online entry, which
// ends while the real box waits and, being only tried, leaves the list: the
// box is answered once the entry is gone and the command goes on without it
// (under the sanitizers: no use of the freed entry).
TEST_F(PlayCenter, CommandsThatAskOutliveTheirEntryLeavingDuringTheQuestion)
{
    // Both settings are turned on so that the commands in the table do ask; a command that did not
    // would leave answered at false.
    settings.GeneralSetting->MsgPromptGroup.DeletePlaylist = true;
    settings.DownloadSetting->InputKeywordWhenReSearchCache = true;
    const QString brief = sharedSong(QStringLiteral("brief.mp3"), 1.0);
    const QString longer = sharedSong(QStringLiteral("longer.mp3"), 60.0);
    ASSERT_FALSE(brief.isEmpty());
    ASSERT_FALSE(longer.isEmpty());
    const struct
    {
        const char *name;
        // A pointer to the member and not the action itself, so the table does not depend on a
        // particular centre; it is applied to the fixture's one when the command is triggered.
        QAction *TfmPlayCenter::*action;
    } cases[] = {
        {"Delete", &TfmPlayCenter::actDeleteSong},
        {"Delete Physical", &TfmPlayCenter::actDeleteSongFile},
        {"Re Search & Download", &TfmPlayCenter::actReCacheSong},
        {"Re Search", &TfmPlayCenter::actReSearchSong},
        {"Research the playing song", &TfmPlayCenter::actReCachePlayingSong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine().StopPlaying();
        // Each case starts from an empty list, since the one before has left the second song in
        // it.
        engine().ClearItems(true);
        TMdrSimplePlaylistItem *tried = addTriedEntry(brief);
        addLocal(longer, QStringLiteral("Next"));
        // The entry is followed by this number and not by its pointer: it is freed while the
        // question is open, and FindItemByUid() then returns null.
        const quint64 uid = tried->Uid();
        center->ForceRefreshPlaylistTree();
        center->ShowEntryRow(tried, false);
        ASSERT_TRUE(playAndWait(0));
        ASSERT_EQ(engine().PlayingItem(), tried);

        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        // trigger() does not return before the box is closed, so the answer has to come from a
        // timer that runs in the box's own event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // The box stays up until the song has ended and its entry gone.
            if (!modal || engine().FindItemByUid(uid))
                return;
            poll.stop();
            answered = true;
            answerBox(modal, QStringLiteral("asked again"));
        });
        poll.start();
        (center.get()->*c.action)->trigger();
        // Stops the timer also when no box came up; the check of answered then reports it.
        poll.stop();
        EXPECT_TRUE(answered);
        EXPECT_EQ(engine().FindItemByUid(uid), nullptr);
        // The second song is still there, so the answer given for the entry that left was not
        // applied to the one that took its row.
        ASSERT_EQ(engine().EntryCount(), 1);
        EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("Next"));
        EXPECT_TRUE(QFileInfo::exists(brief)) << "a file not of the caches folder is never deleted";
    }
    engine().StopPlaying();
}

// Previous in the track-properties dialog asks about the edits first; the
// entry it steps to ends and leaves the list meanwhile: the step is sought
// again after the answer.
TEST_F(PlayCenter, ThePropertiesStepSurvivesItsEntryLeavingDuringTheSaveQuestion)
{
    const QString brief = sharedSong(QStringLiteral("brief.mp3"), 1.0);
    // A song of the test's own, because the properties dialog works on this file; the brief one is
    // shared with other tests.
    const QString longer = makeSong(home.path(QString()), QStringLiteral("kept.mp3"), 60.0);
    ASSERT_FALSE(brief.isEmpty());
    ASSERT_FALSE(longer.isEmpty());
    TMdrSimplePlaylistItem *tried = addTriedEntry(brief);
    TMdrSimplePlaylistItem *kept = addLocal(longer, QStringLiteral("Kept"));
    const quint64 uid = tried->Uid();
    center->ForceRefreshPlaylistTree();
    ASSERT_TRUE(playAndWait(0));
    ASSERT_EQ(engine().PlayingItem(), tried);
    // The dialog opens for the second entry while the first one plays, so a step back leads to the
    // entry that is about to leave.
    center->ShowEntryRow(kept, false);

    QStringList seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<TfmSongProperties *>(modal)) {
            seen << dialog->FileName();
            // The dialog is seen twice. The first time it is edited and a step back is asked for;
            // the second time, after the question, its file is noted and it is closed. While the
            // question is open that is the modal window, and the dialog is not counted.
            if (seen.size() == 1) {
                // An edit, then Prev: the question comes.
                dialog->edSongName->setText(QStringLiteral("Edited"));
                // After this tick: the question's own loop must see it.
                QTimer::singleShot(0, dialog, [dialog] { dialog->btnPrevSong->click(); });
            } else {
                poll.stop();
                dialog->reject();
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal); box && !engine().FindItemByUid(uid)) {
            // Answered with No, so the edit is dropped. This waits until the entry has left, which
            // puts the end of the song inside the question.
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::NoRole)
                    button->click();
        }
    });
    poll.start();
    center->actShowFileProperty->trigger();
    poll.stop();
    EXPECT_EQ(engine().FindItemByUid(uid), nullptr);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], longer);
    EXPECT_EQ(seen[1], longer) << "the only entry left with a file";
    engine().StopPlaying();
}

// A title edited in "File Properties" reaches Playlist.dat soon after Apply,
// without an end of the program: what a kill -9 then leaves has it.
TEST_F(PlayCenter, APropertiesEditReachesThePlaylistFileWithoutAnEnd)
{
    // The list has to count as loaded, since changes made before that are not saved on their own.
    center->LoadPlaylist();
    const QString song = makeSong(home.path(QString()), QStringLiteral("eleven.mp3"), 1.0);
    ASSERT_FALSE(song.isEmpty());
    TMdrSimplePlaylistItem *entry = addLocal(song, QStringLiteral("Title 11"));
    // Puts the old title on the disk first, so that finding the new one later shows that the edit
    // caused a further save.
    ASSERT_TRUE(center->SavePlaylist());
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(entry, false);

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<TfmSongProperties *>(QApplication::activeModalWidget())) {
            poll.stop();
            dialog->edSongName->setText(QStringLiteral("Renamed Eleven"));
            dialog->btnApply->click();
        }
    });
    poll.start();
    center->actShowFileProperty->trigger();
    // The entry in memory has the new title as soon as the command returns; the file follows a
    // little later and is waited for below.
    EXPECT_EQ(entry->Title, QStringLiteral("Renamed Eleven"));
    // Only what is on the disk counts, read by another engine.
    const auto stored = [] {
        // Returns an empty string when the file does not load or does not hold exactly one entry,
        // so the wait goes on until a complete file with the new title is there.
        TMdrSimplePlaylistManager disk;
        return disk.LoadPlaylist() && disk.EntryCount() == 1 ? disk.GetPlayItem(0)->Title : QString();
    };
    EXPECT_TRUE(waitFor([&] { return stored() == QStringLiteral("Renamed Eleven"); }, 5000)) << stored().toStdString();
}
