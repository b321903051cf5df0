// Melvane's main window in this process: its placement, the tray and
// minimise rules, the exit question, the song-space texts and the guarded
// end that saves the library whatever fails before it.

#include "MelvaneHome.h"

#include "controls/GlobalResource.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/ScanComputerWnd.h"
#include "libraryui/ScanInfoWnd.h"
#include "libraryui/ScanWizardWnd.h"
#include "melvane/MediaPlayerOptions.h"
#include "melvane/VaneMain.h"
#include "melvane/tageditor/SongProperties.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using melvane::TfmMelvane;
using melvane_test::MelvaneHome;

namespace {

struct Balloons
{
    explicit Balloons(TfmGlobalResource *resource)
    {
        resource->OnShowTrayBalloon = [this](const QString &title, const QString &text, int, int) {
            titles << title;
            texts << text;
        };
    }
    QStringList titles;
    QStringList texts;
};

} // namespace

TEST(MelvaneWindow, WithoutSavedStateItComesUpCentredAndCannotShrinkBelowItsMinimum)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("TfmMelvane"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1020, 740));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint off = TUltraWindowPlace::FrameOf(*window).center() - screen.center();
    // The frame the window system gives may differ a little from the one
    // allowed for before the first showing.
    EXPECT_LE(std::abs(off.x()), 2);
    EXPECT_LE(std::abs(off.y()), 20);
    // Its own icon.
    EXPECT_EQ(
        window->windowIcon().pixmap(QSize(48, 48), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
        QImage(GetResourceFile(QStringLiteral("Images/Melvane.png")))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(750, 550));
    // The library window lies in the panel, the menu behind a button.
    ASSERT_NE(window->Loader(), nullptr);
    EXPECT_EQ(window->Loader()->LibraryWindow()->parentWidget(), window->fpModule);
    EXPECT_EQ(window->btnMenu->menu(), window->mmMain);
    EXPECT_EQ(window->mmMain->actions().first(), window->actShowOptions);
    EXPECT_EQ(window->mmMain->actions().last(), window->actQuit);
    EXPECT_EQ(window->lbMediaSongCount->text(), QStringLiteral("0 songs"));
    EXPECT_TRUE(window->lbMediaSongsSpace->isHidden());
    EXPECT_EQ(window->font().pixelSize(), 12);
    // Melvane plays nothing: a play command adds no entry anywhere.
    TMdrSongsManager *songs = window->Loader()->SongsManager();
    ASSERT_TRUE(songs->OnAddSongItemToNowPlayings);
    EXPECT_EQ(songs->OnAddSongItemToNowPlayings(songs, nullptr, 0), -1);

    window->resize(900, 600);
    home.finish();
    // The placement of the end is read back at the next start.
    platform::IniFile ini(home.iniFile());
    EXPECT_EQ(ini.value(u"MainFormState", u"Width"), QStringLiteral("900"));
    EXPECT_EQ(ini.value(u"MainFormState", u"Height"), QStringLiteral("600"));
    TfmMelvane *again = home.start();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size(), QSize(900, 600));
    home.finish();

    // A place kept above and left of the screen comes back inside it,
    // title bar and all.
    ASSERT_TRUE(ini.writeInteger(u"MainFormState", u"Left", -500));
    ASSERT_TRUE(ini.writeInteger(u"MainFormState", u"Top", -300));
    TfmMelvane *inside = home.start();
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->size(), QSize(900, 600));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(TUltraWindowPlace::FrameOf(*inside)))
        << inside->x() << "," << inside->y() << " in " << area.width() << "x" << area.height();
}

// Every window Melvane opens carries its icon, as the main window does: the
// scan's dialogs and its popup, the song editor, the options and a message
// box; and so does any other top-level window up while it runs.
TEST(MelvaneWindow, EveryTopLevelWindowCarriesTheProgramsIcon)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    const auto iconImage = [](const QWidget &w) {
        return w.windowIcon().pixmap(QSize(48, 48), 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    };
    const QImage own = QImage(GetResourceFile(QStringLiteral("Images/Melvane.png")))
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(own.isNull());

    TfmScanWizard wizard;
    TfmScanComputer scan;
    TfmScanInfo popup;
    melvane::TfmSongProperties editor(nullptr, home.iniFile());
    melvane::TfmOptions options;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Melvane"), QStringLiteral("text"));
    const std::pair<const char *, QWidget *> windows[] = {
        {"main window", window}, {"scan wizard", &wizard}, {"scan dialog", &scan}, {"scan popup", &popup},
        {"song editor", &editor}, {"options", &options}, {"message box", &box},
    };
    for (const auto &[what, w] : windows) {
        w->show();
        EXPECT_EQ(iconImage(*w), own) << what;
    }
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            EXPECT_EQ(iconImage(*w), own) << w->metaObject()->className();
        }
    }
    for (const auto &[what, w] : windows)
        if (w != window)
            w->hide();
    home.finish();
}

// The test screen is a desktop's, 1600 x 1000; at twice the scale it is
// 800 x 500 and smaller than the window's size and minimum. The main window
// and its options open whole inside it, title bar, status bar and buttons on
// the screen.
TEST(MelvaneWindow, TheWindowAndItsOptionsFitTheScreenAtBothScales)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->windowHandle()->isExposed(); }));
    QApplication::processEvents();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto onScreen = [&area](const QWidget &shown) {
        const QRect frame = shown.frameGeometry();
        return area.contains(frame) ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure()
                                          << shown.objectName().toStdString() << " " << frame.x() << "," << frame.y()
                                          << " " << frame.width() << "x" << frame.height() << " in " << area.width()
                                          << "x" << area.height();
    };
    EXPECT_TRUE(onScreen(*window));
    const QRect addSongs(window->btnAddSongs->mapToGlobal(QPoint(0, 0)), window->btnAddSongs->size());
    EXPECT_TRUE(window->btnAddSongs->isVisible());
    EXPECT_TRUE(area.contains(addSongs)) << addSongs.y() << "+" << addSongs.height();
    if (qgetenv("QT_SCALE_FACTOR").isEmpty()) {
        EXPECT_EQ(window->size(), QSize(TfmMelvane::DefaultWidth, TfmMelvane::DefaultHeight))
            << "a size that fits is kept";
    }

    bool seen = false;
    window->OnOptionsCreated = [&](melvane::TfmOptions *dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] {
            seen = true;
            EXPECT_TRUE(onScreen(*dialog));
            EXPECT_TRUE(area.contains(QRect(dialog->btnOk->mapToGlobal(QPoint(0, 0)), dialog->btnOk->size())));
            dialog->reject();
        });
    };
    window->actShowOptions->trigger();
    window->OnOptionsCreated = nullptr;
    EXPECT_TRUE(seen);
}

TEST(MelvaneWindow, ClosingHidesItInTheTrayWithItsBalloonAndTheProgramGoesOn)
{
    MelvaneHome home(true);
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    Balloons balloons(GlobalResource());
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->ShutDownDone());
    EXPECT_FALSE(IsExiting());
    ASSERT_FALSE(balloons.titles.isEmpty());
    EXPECT_EQ(balloons.titles.first(), melvane_test::inActiveLanguage("Sonvia", "Sonvia 提示您！"));
    // It names the exit entry the program has: the menu behind the
    // program's button holds it.
    const QString entry = melvane_test::inActiveLanguage("[Melvane>Exit to System]", "[Melvane>退出(E)]");
    EXPECT_TRUE(balloons.texts.first().contains(entry)) << balloons.texts.first().toStdString();
    EXPECT_EQ(window->btnMenu->text() + '>' + window->actQuit->iconText(), entry.mid(1, entry.size() - 2));
    EXPECT_TRUE(window->btnMenu->menu()->actions().contains(window->actQuit));
    EXPECT_FALSE(window->actShowMainWindow->isChecked());
    EXPECT_EQ(window->actShowMainWindow->text(),
              melvane_test::inActiveLanguage("Show Sonvia Window", "显示 Sonvia 主窗口"));

    // A second start's request brings it back.
    window->ShowFromOtherInstance();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->actShowMainWindow->isChecked());
    EXPECT_EQ(window->actShowMainWindow->text(),
              melvane_test::inActiveLanguage("Hide Sonvia Window", "隐藏 Sonvia 主窗口"));
}

TEST(MelvaneWindow, WithoutANotificationAreaClosingMinimisesAndNeverHidesTheOnlyWindow)
{
    MelvaneHome home(false);
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(GlobalResource()->MainTray()->Enabled());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(window->ShutDownDone());
}

TEST(MelvaneWindow, TheSilentSwitchStartsInTheTrayWithTheLibraryLoadedButHidden)
{
    MelvaneHome home(true);
    Balloons *balloons = nullptr;
    TfmMelvane *window = home.start({QStringLiteral("Melvane"), QStringLiteral("-s")});
    ASSERT_NE(window, nullptr);
    balloons = new Balloons(GlobalResource());
    EXPECT_TRUE(window->StartedHidden());
    EXPECT_FALSE(window->isVisible());
    QWidget *library = window->Loader()->LibraryWindow();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->parentWidget(), window->fpModule);
    EXPECT_TRUE(library->isHidden());
    // No balloon until the window was restored once.
    window->close();
    EXPECT_TRUE(balloons->titles.size() <= 1);
    window->ShowFromOtherInstance();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->StartedHidden());
    EXPECT_FALSE(library->isHidden());
    delete balloons;
}

TEST(MelvaneWindow, TheSilentSwitchWithoutANotificationAreaStartsMinimised)
{
    MelvaneHome home(false);
    TfmMelvane *window = home.start({QStringLiteral("Melvane"), QStringLiteral("-s")});
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

TEST(MelvaneWindow, ExitToSystemAsksAndNoKeepsItRunning)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram);
    EXPECT_EQ(window->actQuit->text(), QStringLiteral("Exit to System"));
    const QString asked = melvane_test::quitQuestionAnsweredNo(window, window->actQuit);
    EXPECT_EQ(asked, QStringLiteral("Do you really want to exit?"));
    EXPECT_FALSE(window->ShutDownDone());
    EXPECT_FALSE(IsExiting());
    EXPECT_TRUE(MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram);

    melvane_test::answerModal(window, [](QWidget *modal) { return melvane_test::pressNamed(modal, "btnYes"); });
    window->actQuit->trigger();
    EXPECT_TRUE(window->ShutDownDone());
    EXPECT_TRUE(QFile::exists(AppPath + "Librarys/MediaLinksSetting.dat"));
}

TEST(MelvaneWindow, ExitToSystemWithThePromptOffEndsUnasked)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = false;
    window->actQuit->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window->ShutDownDone());
    EXPECT_TRUE(IsExiting());
}

TEST(MelvaneWindow, AGigabyteIsStillShownInMegabytesAndOneByteMoreInGigabytes)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->SongSpaceText(1073741824), QStringLiteral("1024.00M in all"));
    EXPECT_EQ(window->SongSpaceText(1073741825), QStringLiteral("1.00G in all"));
    EXPECT_EQ(window->SongSpaceText(0), QStringLiteral("0.00M in all"));
}

// An end whose last save of a changed library fails too ends the program
// with 1, and what was saved before stays.
TEST(MelvaneWindow, AnEndThatCannotSaveTheLibraryEndsWithOne)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    const QString counters = AppPath + "Librarys/MediaLinksSetting.dat";
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("none");
    };
    const QByteArray before = bytesOf(counters);
    // A folder where the save writes its first file: nothing can be written
    // there, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(counters + ".saving"));
    window->Loader()->SongsManager()->SetDataModified(true);
    QTimer::singleShot(0, window, [window] { window->ShutDownOnce(); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_TRUE(window->ShutDownDone());
    EXPECT_EQ(bytesOf(counters), before);
    QDir(counters + ".saving").removeRecursively();
}

TEST(MelvaneWindow, FailingStepsOfTheEndStillLeaveTheSettingsAndTheLibrarySaved)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    LocalSettings->PlaySet->Shuffled = true;
    QStringList ran;
    window->OnShutDownStep = [&](const char *step) {
        ran << QString::fromLatin1(step);
        // Every step before the library fails.
        if (ran.size() == 1 || QLatin1String(step) == QLatin1String("tray")
            || QLatin1String(step) == QLatin1String("window") || QLatin1String(step) == QLatin1String("skin"))
            throw std::runtime_error("broken");
    };
    window->ShutDownOnce();
    EXPECT_TRUE(window->ShutDownDone());
    EXPECT_TRUE(ran.contains(QStringLiteral("library"))) << ran.join(u',').toStdString();
    EXPECT_TRUE(ran.contains(QStringLiteral("resource form")));
    EXPECT_TRUE(QFile::exists(AppPath + "Librarys/MediaLinksSetting.dat"));
    EXPECT_EQ(platform::IniFile(home.iniFile()).value(u"Playback", u"PlayShuffled"), QStringLiteral("1"));
    // Once only.
    ran.clear();
    window->ShutDownOnce();
    EXPECT_TRUE(ran.isEmpty());
}

TEST(MelvaneWindow, ALogoutsCommitRequestSavesWithoutEndingAndTheSessionsEndEndsInOrder)
{
    MelvaneHome home(true);
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    window->resize(900, 600);
    LocalSettings->PlaySet->Shuffled = true;

    // The commit request, which the session may yet cancel: everything is
    // saved and the program goes on as it was, its icon in the tray.
    window->SaveForSession();
    EXPECT_FALSE(window->ShutDownDone());
    EXPECT_FALSE(IsExiting());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(GlobalMainTray()->TrayIcon()->isVisible());
    platform::IniFile ini(home.iniFile());
    EXPECT_EQ(ini.value(u"MainFormState", u"Width"), QStringLiteral("900"));
    EXPECT_EQ(ini.value(u"Playback", u"PlayShuffled"), QStringLiteral("1"));
    // Closing the window still only hides it.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->ShutDownDone());

    // The session's end, as the session manager's last word reaches the
    // application: the ordered end, and the quit goes no further.
    QEvent quit(QEvent::Quit);
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit));
    EXPECT_TRUE(window->ShutDownDone());
    EXPECT_TRUE(IsExiting());
}

// The count is told when a song's file leaves the library, which comes
// before the song itself leaves.
TEST(MelvaneWindow, TheSongCountFollowsEachDelete)
{
    MelvaneHome home;
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    const QStringList files = melvane_test::makeTaggedSongs(home, 3);
    ASSERT_EQ(files.size(), 3) << "ffmpeg and mutagen make the songs";
    TMdrSongsManager *songs = window->Loader()->SongsManager();
    ASSERT_TRUE(melvane_test::importSongs(songs, files));
    const auto countText = [](int count) {
        return melvane_test::inActiveLanguage("%1 songs", "共 %1 首").arg(count);
    };
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->lbMediaSongCount->text() == countText(3); },
                                                30000))
        << window->lbMediaSongCount->text().toStdString();
    for (int left : {2, 1, 0}) {
        songs->DeleteSong(songs->MediaManager()->GetSongs()->GetSong(0), false);
        ASSERT_EQ(melvane_test::librarySongCount(songs), left);
        EXPECT_EQ(window->lbMediaSongCount->text(), countText(left)) << "at once, not at the next delete";
    }
    home.finish();
}
