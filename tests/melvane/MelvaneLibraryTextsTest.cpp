// Melvane's library window speaks the library's own texts: the rating
// submenu, the rename prompts and the header over an album's songs read as
// they do in kavo, in the program's language.

#include "MelvaneHome.h"

#include "library/AlbumItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "melvane/VaneMain.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using melvane::TfmMelvane;
using melvane_test::inActiveLanguage;
using melvane_test::MelvaneHome;

// The expected strings come from inActiveLanguage, which asks the running program for its
// language, so they are built after start(); with no UltraGlobalRes it would fall back to English.
TEST(MelvaneLibraryTexts, RatingMenuRenamePromptAndSongHeaderHaveTheirTexts)
{
    MelvaneHome home;
    const QStringList files = melvane_test::makeTaggedSongs(home, 2);
    // The list is also empty when tagging a copy fails, so that case skips the test too.
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    TMdrSongsManager *songs = window->Loader()->SongsManager();
    // importSongs waits for the library count to equal files.size(), which works because the
    // library of a fresh home starts empty.
    ASSERT_TRUE(melvane_test::importSongs(songs, files));
    TfmLocalManager *library = window->Loader()->LocalManager();
    ASSERT_NE(library, nullptr);

    // Every song's rating submenu offers the six ratings.
    auto *rating = library->findChild<QMenu *>(QStringLiteral("siBrowserRating"));
    ASSERT_NE(rating, nullptr);
    QStringList ratings;
    for (QAction *entry : rating->actions())
        ratings << entry->text();
    // Comparing the whole list fixes the order, from five stars down to none, and the count: one
    // entry more or less fails.
    EXPECT_EQ(ratings, (QStringList{inActiveLanguage("Star 5", "五星 等级"), inActiveLanguage("Star 4", "四星 等级"),
                                    inActiveLanguage("Star 3", "三星 等级"), inActiveLanguage("Star 2", "二星 等级"),
                                    inActiveLanguage("Star 1", "一星 等级"), inActiveLanguage("None", "未划分等级")}));

    // The artists view: the header strip over each album's songs.
    window->resize(1020, 740);
    library->ViewAction(lstArtists)->trigger();
    TMdrArtistsBrowser *browser = library->ArtistsBrowser();
    QStringList painted;
    // The hook collects the texts the browser paints. grab() renders at once, so the list is
    // filled when it returns. The hook is then cleared because the lambda refers to a local of
    // this test.
    browser->OnTextOut = [&painted](const TUltraRect &, const QString &text) { painted << text; };
    browser->grab();
    browser->OnTextOut = nullptr;
    // Asks for containment, not equality, as other texts may be painted too.
    EXPECT_TRUE(painted.contains(inActiveLanguage("Title", "歌曲名"))) << painted.join('|').toStdString();
    EXPECT_TRUE(painted.contains(inActiveLanguage("Time", "时长"))) << painted.join('|').toStdString();

    // Renaming the artist asks with its label; Cancel changes nothing.
    library->SelectGroupItem(0);
    ASSERT_NE(browser->SelectedArtist(), nullptr);
    QString prompt;
    QString offered;
    // Armed before the action is triggered: the checks after the trigger read prompt and offered
    // straight away, so the dialog must be answered while trigger() runs.
    melvane_test::answerModal(window, [&](QWidget *modal) {
        auto *label = modal->findChild<QLabel *>();
        auto *edit = modal->findChild<QLineEdit *>();
        // False makes answerModal try again at its next tick.
        if (!label || !edit)
            return false;
        prompt = label->text();
        offered = edit->text();
        // Takes the first push button that is not the default one as Cancel, so no translated
        // caption is needed. Both texts are read before the click ends the dialog.
        for (QPushButton *button : modal->findChildren<QPushButton *>())
            if (!button->isDefault()) {
                button->click();
                return true;
            }
        return false;
    });
    library->Action(QStringLiteral("actRenameArtist"))->trigger();
    // Had no dialog come up, prompt would still be empty and this would fail.
    EXPECT_EQ(prompt, inActiveLanguage("Please input new artist name:", "请输入新的歌手名称："));
    EXPECT_EQ(offered, QStringLiteral("Ann"));
    EXPECT_EQ(songs->MediaManager()->GetArtists()->GetArtist(0)->ArtistName(), QStringLiteral("Ann"));
}

TEST(MelvaneLibraryWindow, AnAlbumChosenFromTheLetterBarIsScrolledIntoView)
{
    MelvaneHome home;
    const QString tone = home.folder("tones") + QStringLiteral("/tone.mp3");
    if (!fixtures::encodeTone(tone, 1, 44100, 1, {"-c:a", "libmp3lame", "-b:a", "64k"}))
        GTEST_SKIP() << "ffmpeg missing";
    // One song per album: groups of one height.
    QStringList files;
    // The album number is padded to two digits, "Album 01" to "Album 24", so text order is number
    // order; unpadded, "Album 10" would sort before "Album 2".
    for (int i = 1; i <= 24; ++i) {
        const QString file = home.folder("user/Music") + QStringLiteral("/a%1.mp3").arg(i);
        ASSERT_TRUE(fixtures::taggedMp3(tone, file, QStringLiteral("Ann"),
                                        QStringLiteral("Album %1").arg(i, 2, 10, QChar('0')),
                                        QStringLiteral("Song %1").arg(i)));
        files << file;
    }
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    TMdrSongsManager *songs = window->Loader()->SongsManager();
    ASSERT_TRUE(melvane_test::importSongs(songs, files));
    TfmLocalManager *library = window->Loader()->LocalManager();
    library->RelayoutView();
    TMdrMediaBrowserPlusShow *list = library->ListView();
    ASSERT_EQ(list->VertOffset(), 0);

    // 'A' is 65, so this asks for button 1, the letter both the artist and the albums begin with.
    library->SeekButton('A' - 64)->click();
    // The list is a copy of the action pointers, so it can still be used once the menu is hidden.
    const QList<QAction *> items = library->QuickSeekMenu()->actions();
    library->QuickSeekMenu()->hide();
    ASSERT_GE(items.size(), 24);
    items.last()->trigger();
    const int g = list->CurrentGroupIndex();
    // The index goes into GetItemRect next, so a missing current group must stop the test here.
    ASSERT_GE(g, 0);
    TUltraRect rect;
    list->GetItemRect(0, -1, g, rect);
    EXPECT_GT(list->VertOffset(), 0);
    // Top and the offset are measured on the same scale: with an offset of 2000 and a height of
    // 600, the group's top must lie from 2000 to 2599.
    EXPECT_GE(rect.Top, list->VertOffset());
    EXPECT_LT(rect.Top, list->VertOffset() + list->height());
    EXPECT_EQ(list->ScrollBar()->value(), list->VertOffset());
}
