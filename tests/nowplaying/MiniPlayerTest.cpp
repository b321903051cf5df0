// The mini bar offscreen over the real play centre and its engine playing
// ffmpeg MP3s tagged by mutagen through the null output: its texts, the
// lyric panel, closing, drops and the transport buttons; and the bar on a
// virtual X server with a window manager, under the server's pointer.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"

#include "ScopedAppHome.h"
#include "ScopedHandler.h"
#include "TestFiles.h"
#include "TrayDesktop.h"
#include "WindowTexts.h"

#include "controls/UltraFormMagnet.h"
#include "controls/UltraTransButton.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "playback/PlayCore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace nowplayingtest;

namespace {

// An MP3 of seconds with ID3v2.3 title and artist written by mutagen.
QString miniBarSong(const QString &folder, const QString &name, const QString &title, const QString &artist,
                    double seconds)
{
    return taggedMp3Song(folder, name, seconds, {{QStringLiteral("TIT2"), title}, {QStringLiteral("TPE1"), artist}});
}

// Pixels of the rendered bar that are neither the lyric's black ground nor
// grey: the lyric's coloured lines.
int colouredPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++count;
        }
    return count;
}

class MiniPlayer : public QuietPlayCenterTest
{
protected:
    void SetUp() override
    {
        QuietPlayCenterTest::SetUp();
        if (HasFatalFailure())
            return;
        bar = std::make_unique<TfmMiniPlayCenter>();
        bar->AttachPlayCenter(center.get());
        center->MiniPlayer = bar.get();
        bar->OnHideMiniBar = [this](TfmMiniPlayCenter *) { ++hides; };
    }

    void TearDown() override
    {
        if (center)
            center->Playlist()->StopPlaying();
        bar.reset();
        QuietPlayCenterTest::TearDown();
    }

    TMdrSimplePlaylistManager &engine() const { return *center->Playlist(); }

    TMdrSimplePlaylistItem *addSong(const QString &name, const QString &title, const QString &artist,
                                    double seconds = 6)
    {
        const QString path = miniBarSong(songs.path(), name, title, artist, seconds);
        EXPECT_FALSE(path.isEmpty());
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->ItemType = spitLocalFile;
        entry->FileName = path;
        entry->Title = title;
        entry->Artist = artist;
        return entry;
    }

    bool playAndWait(int index)
    {
        center->PlayIndex(index);
        return waitFor([this] { return engine().Playing() && engine().PlayCore()->GetPosition() > 0; });
    }

    std::unique_ptr<TfmMiniPlayCenter> bar;
    int hides = 0;
};

} // namespace

TEST_F(MiniPlayer, IsAFramelessBarAtTheTopRightThatShowsTheReadyTextOfTheFirstEntry)
{
    addSong(QStringLiteral("first.mp3"), QStringLiteral("First Song"), QStringLiteral("Ann"));
    addSong(QStringLiteral("second.mp3"), QStringLiteral("Second Song"), QStringLiteral("Bob"));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(bar->testAttribute(Qt::WA_ShowWithoutActivating));
    // Hiding it with the main window in the tray must not end the program.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(bar->size(), QSize(TfmMiniPlayCenter::BarWidth, TfmMiniPlayCenter::BarHeight));
    EXPECT_EQ(bar->y(), 0);
    EXPECT_EQ(bar->x(), QApplication::primaryScreen()->geometry().width() - bar->width() - 100);
    EXPECT_TRUE(bar->FirstShowed);
    // It docks to the main window and the screen's edges when dragged.
    auto *magnet = bar->findChild<TUltraFormMagnet *>();
    ASSERT_NE(magnet, nullptr);
    EXPECT_TRUE(magnet->Active());
    EXPECT_TRUE(magnet->MainFormMagnet());
    EXPECT_TRUE(magnet->FormGlue());

    bar->ShowBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->lbSongTitle->text(), QStringLiteral("Click play: First Song"));
    EXPECT_TRUE(bar->pnlSongInfo->isVisibleTo(bar.get()));
    EXPECT_FALSE(bar->pnlLyric->isVisibleTo(bar.get()));
    EXPECT_TRUE(bar->tmAlwayTop->isActive());
}

TEST_F(MiniPlayer, ShowsTitleArtistAndThePositionWhilePlaying)
{
    addSong(QStringLiteral("play.mp3"), QStringLiteral("Playing Song"), QStringLiteral("Cleo"));
    bar->ShowBar();
    ASSERT_TRUE(playAndWait(0));
    EXPECT_TRUE(waitFor([this] { return bar->lbSongTitle->text() == QStringLiteral("Playing Song - Cleo"); }));
    EXPECT_TRUE(waitFor([this] { return bar->lbSongTime->text().contains(QLatin1Char(':')); }))
        << bar->lbSongTime->text().toStdString();
    EXPECT_TRUE(bar->pbLyric->toolTip().startsWith(QStringLiteral("Playing Song - Cleo - ")));
}

TEST_F(MiniPlayer, TheLyricPanelOnlyWithTheSettingPlaybackAndALyricFile)
{
    TMdrSimplePlaylistItem *entry =
        addSong(QStringLiteral("lyric.mp3"), QStringLiteral("Lyric Song"), QStringLiteral("Dee"), 20);
    const QString lrc = home.path(QStringLiteral("Lyric Song.lrc"));
    ASSERT_TRUE(testing_support::writeFile(
        lrc, "[00:00.00]WWWWWWWW MMMMMMMM WWWWWWWW\r\n[00:01.00]MMMMMMMM WWWWWWWW MMMMMMMM\r\n"
             "[00:30.00]end\r\n"));
    entry->LyricFileName = lrc;
    bar->ShowBar();

    // Not playing: the song information.
    settings.LyricSetting->LyricInMiniBarVisible = true;
    bar->UpdateLyricPanel();
    EXPECT_EQ(bar->PanelType(), TfmMiniPlayCenter::pbptSongInfo);

    // Playing, but the setting off: still the song information.
    settings.LyricSetting->LyricInMiniBarVisible = false;
    ASSERT_TRUE(playAndWait(0));
    bar->UpdateLyricPanel();
    EXPECT_EQ(bar->PanelType(), TfmMiniPlayCenter::pbptSongInfo);
    EXPECT_TRUE(bar->pnlSongInfo->isVisibleTo(bar.get()));

    // All three: the lyric scrolls sideways in the bar.
    bar->actShowLyric->trigger();
    EXPECT_TRUE(settings.LyricSetting->LyricInMiniBarVisible);
    center->ShowItemLyric(entry, true);
    EXPECT_EQ(bar->PanelType(), TfmMiniPlayCenter::pbptLyric);
    EXPECT_TRUE(bar->pnlLyric->isVisibleTo(bar.get()));
    EXPECT_EQ(center->LyricWindow()->TargetPaintBox(), bar->pbLyric);
    EXPECT_EQ(center->LyricWindow()->Direction(), TfmLyricShow::lddHorizontal);
    EXPECT_GT(colouredPixels(bar->pbLyric->grab().toImage()), 20);

    // The bar's menu offers the lyric window's own commands once it exists.
    const QList<QAction *> items = bar->pmMiniPlayer->actions();
    const qsizetype at = items.indexOf(bar->actShowLyric);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at + 1], bar->miLyricShow->menuAction());
    EXPECT_EQ(bar->miLyricShow->title(), QStringLiteral("Lyric Show"));
    emit bar->pmMiniPlayer->aboutToShow();
    EXPECT_TRUE(bar->miLyricShow->menuAction()->isEnabled());
    QList<QAction *> lyricItems;
    for (QAction *item : bar->miLyricShow->actions())
        if (!item->isSeparator())
            lyricItems << item;
    TfmLyricShow *lyric = center->LyricWindow();
    EXPECT_EQ(lyricItems, (QList<QAction *>{lyric->actSmartAddLyric, lyric->actReSearchLyric, lyric->actAddLocalLyric}));

    // A lyric file that is gone: back to the song information.
    center->RestoreLyricWindowTarget();
    QFile::remove(lrc);
    bar->UpdateLyricPanel();
    EXPECT_EQ(bar->PanelType(), TfmMiniPlayCenter::pbptSongInfo);
}

TEST_F(MiniPlayer, ClosingHidesFiresOnHideMiniBarOnceAndClearsFirstShowed)
{
    bar->ShowBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->close() || !bar->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(bar->FirstShowed);
    EXPECT_FALSE(bar->tmAlwayTop->isActive());
    // Not shown again until it is asked for.
    bar->ShowBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
}

TEST_F(MiniPlayer, DroppedFilesJoinTheNowPlayingList)
{
    const QString a =
        miniBarSong(songs.path(), QStringLiteral("drop a.mp3"), QStringLiteral("Drop A"), QStringLiteral("Eve"), 2);
    const QString b =
        miniBarSong(songs.path(), QStringLiteral("drop b.mp3"), QStringLiteral("Drop B"), QStringLiteral("Fay"), 2);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    bar->ShowBar();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(songs.filePath("none.mp3"))});
    const QPoint at(bar->width() / 2, bar->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &drop);
    EXPECT_EQ(drop.dropAction(), Qt::LinkAction);
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("Drop A"));
    EXPECT_EQ(engine().GetPlayItem(1)->Title, QStringLiteral("Drop B"));
    EXPECT_EQ(engine().GetPlayItem(1)->Artist, QStringLiteral("Fay"));
}

TEST_F(MiniPlayer, ItsButtonsDriveThePlayCentresEngine)
{
    addSong(QStringLiteral("one.mp3"), QStringLiteral("One"), QStringLiteral("Gil"), 20);
    addSong(QStringLiteral("two.mp3"), QStringLiteral("Two"), QStringLiteral("Hal"), 20);
    bar->ShowBar();
    EXPECT_EQ(bar->btnPlay->Action(), center->actPlay);
    EXPECT_EQ(bar->btnNext->Action(), center->actNext);

    bar->btnPlay->Action()->trigger();
    ASSERT_TRUE(waitFor([this] { return engine().Playing() && engine().PlayCore()->GetPosition() > 0; }));
    EXPECT_EQ(engine().PlayingItem(), engine().GetPlayItem(0));

    bar->btnNext->Action()->trigger();
    EXPECT_TRUE(waitFor([this] { return engine().PlayingItem() == engine().GetPlayItem(1); }));
    EXPECT_TRUE(waitFor([this] { return bar->lbSongTitle->text() == QStringLiteral("Two - Hal"); }));

    bar->btnPause->Action()->trigger();
    EXPECT_TRUE(waitFor([this] { return engine().Paused(); }));

    // The double click on the title asks for the main window back.
    int restores = 0;
    testsupport::ScopedHandler onRestore(bar->OnRestore, [&restores](TfmMiniPlayCenter *) { ++restores; });
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar->lbSongTitle, &twice);
    EXPECT_EQ(restores, 1);
}

TEST_F(MiniPlayer, SendAndRingNameThePlayingSongNotTheLastOneAsked)
{
    addSong(QStringLiteral("one.mp3"), QStringLiteral("One"), QStringLiteral("Gil"), 20);
    addSong(QStringLiteral("two.mp3"), QStringLiteral("Two"), QStringLiteral("Hal"), 20);
    QStringList sent;
    QStringList rung;
    testsupport::ScopedHandler onSendSong(center->OnSendSong,
                                          [&sent](TfmPlayCenter *sender) { sent << sender->EventText1; });
    testsupport::ScopedHandler onSetSongRing(center->OnSetSongRing,
                                             [&rung](TfmPlayCenter *sender) { rung << sender->EventText1; });
    bar->ShowBar();
    ASSERT_TRUE(playAndWait(0));
    bar->btnSendSong->click();
    bar->btnNext->Action()->trigger();
    ASSERT_TRUE(waitFor([this] { return engine().PlayingItem() == engine().GetPlayItem(1); }));
    // The list's focused row is another song: the bar acts on the playing one.
    center->ShowEntryRow(engine().GetPlayItem(0), false);
    bar->btnSendSong->click();
    bar->btnRing->click();
    EXPECT_EQ(sent, (QStringList{"One", "Two"}));
    EXPECT_EQ(rung, (QStringList{"Two"}));

    // Nothing plays: nothing to send.
    engine().StopPlaying();
    bar->btnSendSong->click();
    EXPECT_EQ(sent.size(), 2);
}

// At 1x, and again at 2x (QT_SCALE_FACTOR=2): every part of the bar whole,
// inside the bar, the round buttons' pictures the buttons' size, and no pixel
// of their pictures' colour key.
TEST_F(MiniPlayer, EveryPartShowsWholeAtBothScales)
{
    addSong(QStringLiteral("long.mp3"), QStringLiteral("Tone 09 4 with a title far longer than the bar"),
            QStringLiteral("Someone"), 20);
    bar->ShowBar();
    ASSERT_TRUE(playAndWait(0));
    ASSERT_TRUE(waitFor([this] { return !bar->lbSongTime->text().isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(bar->size(), QSize(TfmMiniPlayCenter::BarWidth, TfmMiniPlayCenter::BarHeight));
    EXPECT_TRUE(testing_support::ReadsWhole(*bar, testing_support::UiLanguage::English));
    for (QWidget *part : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (part->isVisible()) {
            EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->objectName().toStdString();
        }
    }
    const qreal ratio = bar->devicePixelRatioF();
    for (TUltraTransButton *button : {bar->btnPrev, bar->btnPlay, bar->btnPause, bar->btnNext}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage frame = button->Frame(tbsNormal);
        ASSERT_FALSE(frame.isNull());
        // The whole round picture fits the button, top to bottom.
        EXPECT_LE(frame.height() / frame.devicePixelRatio(), button->height());
        EXPECT_LE(frame.width() / frame.devicePixelRatio(), button->width());
        EXPECT_EQ(frame.devicePixelRatio(), ratio) << "drawn sharp for the screen";
    }
    // The title gives way, the rest stays whole: the time and the captions.
    EXPECT_TRUE(static_cast<QLabel *>(bar->lbSongTitle)->text().startsWith(QStringLiteral("Tone 09 4")));
    EXPECT_FALSE(bar->btnSwitchAlpha->toolTip().isEmpty());
    EXPECT_FALSE(bar->btnRestore->toolTip().isEmpty());
    EXPECT_EQ(bar->btnRestore->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(testing_support::NoColourKey(bar->grab().toImage()));
}

// Without a window system that moves windows (offscreen here), the bar
// follows the pointer itself, once it went a few pixels.
TEST_F(MiniPlayer, ATitleClickPlaysAndOnlyADragPastAFewPixelsMovesTheBar)
{
    addSong(QStringLiteral("first.mp3"), QStringLiteral("First Song"), QStringLiteral("Ann"));
    int clicks = 0;
    testsupport::ScopedHandler onClickPlay(bar->OnClickPlay, [&clicks](TfmMiniPlayCenter *) { ++clicks; });
    bar->FirstShowed = true;
    bar->ShowBar();
    QLabel *title = bar->lbSongTitle;
    const QPoint at = title->rect().center();
    const QPoint global = title->mapToGlobal(at);
    const auto send = [title, at, global](QEvent::Type type, QPoint moved, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at + moved), QPointF(global + moved),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(title, &event);
    };
    const QPoint before = bar->pos();

    send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
    send(QEvent::MouseMove, {2, 2}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {2, 2}, Qt::NoButton);
    EXPECT_EQ(clicks, 1) << "a press that hardly moved is a click";
    EXPECT_EQ(bar->pos(), before);

    send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
    send(QEvent::MouseMove, {-100, 100}, Qt::LeftButton);
    send(QEvent::MouseMove, {-200, 200}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {-200, 200}, Qt::NoButton);
    EXPECT_EQ(bar->pos(), before + QPoint(-200, 200));
    EXPECT_EQ(clicks, 1) << "the release that ends a drag is no click";
}

// ---------------------------------------------------------------- under a window manager

namespace {

// Set in the environment of this program started again on the test's own
// desktop, where it runs the bar's side.
constexpr char DesktopSideFlag[] = "KAVO_MINI_BAR_DESKTOP_SIDE";

// Runs the event loop for ms, so the X server's events reach the bar.
void settleFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

// A window manager takes the pointer as soon as a move starts: a press on
// the title that started one lost its release and the double click. The
// pointer here is the X server's own, through XTEST.
TEST_F(MiniPlayer, OnADesktopTheTitleTakesClicksAndADragMovesTheBar)
{
    if (!qEnvironmentVariableIsSet(DesktopSideFlag))
        GTEST_SKIP() << "the bar's side of MiniPlayerOnADesktop, run there on its X server";
    testsupport::XSession x(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(x.hasWindowManager());
    addSong(QStringLiteral("first.mp3"), QStringLiteral("First Song"), QStringLiteral("Ann"));
    int clicks = 0;
    int restores = 0;
    testsupport::ScopedHandler onClickPlay(bar->OnClickPlay, [&clicks](TfmMiniPlayCenter *) { ++clicks; });
    testsupport::ScopedHandler onRestore(bar->OnRestore, [&restores](TfmMiniPlayCenter *) { ++restores; });
    bar->FirstShowed = true;
    bar->ShowBar();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    settleFor(300);
    const auto titlePoint = [this] { return bar->lbSongTitle->mapToGlobal(bar->lbSongTitle->rect().center()); };
    const int apart = QApplication::doubleClickInterval() + 200;

    x.movePointer(titlePoint());
    x.pressLeft();
    x.releaseLeft();
    EXPECT_TRUE(waitFor([&] { return clicks == 1; }, 5000)) << "a click on the title plays";
    EXPECT_EQ(restores, 0);
    settleFor(apart);

    x.doubleClick(titlePoint());
    EXPECT_TRUE(waitFor([&] { return restores == 1; }, 5000)) << "a double click shows the main window";
    settleFor(apart);

    // Down and to the left, away from the screen's edges where the bar docks,
    // in steps of 8 pixels: the window manager moves the bar along from the
    // step that started the move.
    const QPoint before = bar->pos();
    const int clicksBefore = clicks;
    const QPoint start = titlePoint();
    x.movePointer(start);
    x.pressLeft();
    constexpr int Steps = 20;
    constexpr int Step = 8;
    for (int step = 1; step <= Steps; ++step) {
        x.movePointer(start + QPoint(-Step * step, Step * step));
        settleFor(20);
    }
    x.releaseLeft();
    const auto movedBy = [&] { return bar->pos() - before; };
    EXPECT_TRUE(waitFor(
        [&] {
            const QPoint moved = movedBy();
            return moved.x() <= -(Steps - 1) * Step && moved.x() >= -Steps * Step && moved.y() == -moved.x();
        },
        5000))
        << "the bar went from " << before.x() << "," << before.y() << " to " << bar->x() << "," << bar->y();
    settleFor(200);
    const QRect onScreen = x.screenGeometry(quint32(bar->winId()));
    EXPECT_EQ(onScreen.topLeft(), bar->pos()) << "the X server's place of the bar";
    EXPECT_EQ(clicks, clicksBefore) << "the release that ends a drag is no click";
}

// The bar on an X server of the test's with a window manager, driven by the
// server's pointer: this program started again there, running the test above.
TEST(MiniPlayerOnADesktop, TitleClicksPlayAndRestoreAndADragMovesTheBar)
{
    if (qEnvironmentVariableIsSet(DesktopSideFlag))
        GTEST_SKIP() << "the desktop's own run";
    const testsupport::DesktopSideRun run = testsupport::runOnOwnDesktop(
        QStringLiteral("MiniPlayer.OnADesktopTheTitleTakesClicksAndADragMovesTheBar"), DesktopSideFlag, false);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}
