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
#include "melvane/VaneMain.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using melvane::TfmMelvane;
using melvane_test::inActiveLanguage;
using melvane_test::MelvaneHome;

TEST(MelvaneLibraryTexts, RatingMenuRenamePromptAndSongHeaderHaveTheirTexts)
{
    MelvaneHome home;
    const QStringList files = melvane_test::makeTaggedSongs(home, 2);
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    TfmMelvane *window = home.start();
    ASSERT_NE(window, nullptr);
    TMdrSongsManager *songs = window->Loader()->SongsManager();
    ASSERT_TRUE(melvane_test::importSongs(songs, files));
    TfmLocalManager *library = window->Loader()->LocalManager();
    ASSERT_NE(library, nullptr);

    // Every song's rating submenu offers the six ratings.
    auto *rating = library->findChild<QMenu *>(QStringLiteral("siBrowserRating"));
    ASSERT_NE(rating, nullptr);
    QStringList ratings;
    for (QAction *entry : rating->actions())
        ratings << entry->text();
    EXPECT_EQ(ratings, (QStringList{inActiveLanguage("Star 5", "五星 等级"), inActiveLanguage("Star 4", "四星 等级"),
                                    inActiveLanguage("Star 3", "三星 等级"), inActiveLanguage("Star 2", "二星 等级"),
                                    inActiveLanguage("Star 1", "一星 等级"), inActiveLanguage("None", "未划分等级")}));

    // The artists view: the header strip over each album's songs.
    window->resize(1020, 740);
    library->ViewAction(lstArtists)->trigger();
    TMdrArtistsBrowser *browser = library->ArtistsBrowser();
    QStringList painted;
    browser->OnTextOut = [&painted](const TUltraRect &, const QString &text) { painted << text; };
    browser->grab();
    browser->OnTextOut = nullptr;
    EXPECT_TRUE(painted.contains(inActiveLanguage("Title", "歌曲名"))) << painted.join('|').toStdString();
    EXPECT_TRUE(painted.contains(inActiveLanguage("Time", "时长"))) << painted.join('|').toStdString();

    // Renaming the artist asks with its label; Cancel changes nothing.
    library->SelectGroupItem(0);
    ASSERT_NE(browser->SelectedArtist(), nullptr);
    QString prompt;
    QString offered;
    melvane_test::answerModal(window, [&](QWidget *modal) {
        auto *label = modal->findChild<QLabel *>();
        auto *edit = modal->findChild<QLineEdit *>();
        if (!label || !edit)
            return false;
        prompt = label->text();
        offered = edit->text();
        for (QPushButton *button : modal->findChildren<QPushButton *>())
            if (!button->isDefault()) {
                button->click();
                return true;
            }
        return false;
    });
    library->Action(QStringLiteral("actRenameArtist"))->trigger();
    EXPECT_EQ(prompt, inActiveLanguage("Please input new artist name:", "请输入新的歌手名称："));
    EXPECT_EQ(offered, QStringLiteral("Ann"));
    EXPECT_EQ(songs->MediaManager()->GetArtists()->GetArtist(0)->ArtistName(), QStringLiteral("Ann"));
}
