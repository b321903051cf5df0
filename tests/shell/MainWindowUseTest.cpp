// What a new user meets in kavo's main window, offscreen over the real play
// centre and the null output: the start on the now-playing list with its
// ready text when no chart list is configured, the seek bar and its time,
// the caption after the playing song is gone, the play order and search type
// after the options, the commands whose site is not configured, and the
// keyword box and the song line after a switch of language.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SearchBox.h"
#include "playback/PlayCore.h"
#include "shell/BillboardView.h"
#include "shell/CatalogModel.h"

#include "MainWindowFixture.h"
#include "QtApp.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using nowplayingtest::waitFor;

namespace {

class MainWindowUse : public shell_test::MainWindowFixture
{
protected:
    // A local song of seconds at row index of the list.
    TMdrSimplePlaylistItem *addSong(const char *name, double seconds, const QString &title)
    {
        const QString file = nowplayingtest::sharedSong(QLatin1String(name), seconds);
        EXPECT_FALSE(file.isEmpty());
        window->PlayCenter()->AddLocalFile(file, -1);
        TMdrSimplePlaylistItem *entry = engine().GetPlayItem(engine().EntryCount() - 1);
        entry->Title = title;
        return entry;
    }

    bool playAndWait(int index)
    {
        window->PlayCenter()->PlayIndex(index);
        return waitFor([this] { return engine().Playing() && engine().PlayCore()->GetPosition() > 0; });
    }

    // The point of the seek bar at fraction of its groove, where a user
    // clicks for it.
    QPoint seekBarPoint(double fraction) const
    {
        QSlider *bar = window->tbSongPos;
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, bar);
        const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
        const int span = groove.width() - handle.width();
        return {groove.x() + handle.width() / 2 + int(span * fraction), groove.center().y()};
    }
};

} // namespace

TEST_F(MainWindowUse, WithoutAChartListTheStartOpensOnTheListWithItsReadyText)
{
    addSong("first.mp3", 5, QStringLiteral("First Song"));
    ASSERT_TRUE(window->PlayCenter()->SavePlaylist());
    restartWindow();
    window->show();
    window->RunStartup();
    EXPECT_FALSE(window->BillboardViewer()->HasCharts()) << "none ships";
    EXPECT_EQ(window->CurrentModule(), 1);
    EXPECT_EQ(window->CurrentModuleForm(), window->PlayCenter());
    EXPECT_EQ(window->CatalogModel()->NodeData(window->treeCatalog->currentIndex()).Index, TMdrCatalogModel::crPlay);
    EXPECT_EQ(window->lbSongTitle->text(), QStringLiteral("Click play: First Song"));
    // The charts page, chosen, says why it is empty.
    window->SelectModule(0);
    QLabel *line = window->BillboardViewer()->lbNoCharts;
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("No chart list is configured")));
}

TEST_F(MainWindowUse, AClickOnTheSeekBarGoesToThePointAndTheTimeShowsIt)
{
    addSong("seek.mp3", 20, QStringLiteral("Seek Song"));
    window->show();
    window->resize(900, 600);
    ASSERT_TRUE(playAndWait(0));
    ASSERT_TRUE(waitFor([this] { return window->lbSongTime->text().endsWith(QStringLiteral("|00:20")); }));

    // Two clicks at 80 %: both land at 80 %, not one page step each.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(window->tbSongPos, Qt::LeftButton, {}, seekBarPoint(0.8));
        EXPECT_NEAR(window->tbSongPos->value(), 80, 2) << click;
        EXPECT_NEAR(engine().PlayCore()->GetPosition(), 16000, 1500) << click;
    }
    EXPECT_TRUE(window->lbSongTime->text().startsWith(QStringLiteral("00:1")))
        << window->lbSongTime->text().toStdString();

    // Paused, a seek shows where it went at once.
    window->PlayCenter()->actPause->trigger();
    ASSERT_TRUE(engine().Paused());
    QTest::mouseClick(window->tbSongPos, Qt::LeftButton, {}, seekBarPoint(0.25));
    EXPECT_NEAR(engine().PlayCore()->GetPosition(), 5000, 1500);
    EXPECT_TRUE(window->lbSongTime->text() == QStringLiteral("00:05|00:20")
                || window->lbSongTime->text() == QStringLiteral("00:04|00:20")
                || window->lbSongTime->text() == QStringLiteral("00:06|00:20"))
        << window->lbSongTime->text().toStdString();

    // The start of a song reads 00:00, never an empty elapsed time.
    EXPECT_EQ(TfmZa3DerIrav::PlayTimeText(0, 20000), QStringLiteral("00:00|00:20"));
    EXPECT_EQ(TfmZa3DerIrav::PlayTimeText(400, 20000), QStringLiteral("00:00|00:20"));
    EXPECT_EQ(TfmZa3DerIrav::PlayTimeText(61000, 200000), QStringLiteral("01:01|03:20"));
}

TEST_F(MainWindowUse, TheCaptionForgetsThePlayingSongOnceItIsDeleted)
{
    MediaSettings->GeneralSetting->MsgPromptGroup.DeletePlaylist = false;
    addSong("sunshine.mp3", 20, QStringLiteral("sunshine"));
    addSong("other.mp3", 20, QStringLiteral("other"));
    window->show();
    ASSERT_TRUE(playAndWait(0));
    EXPECT_TRUE(waitFor([this] { return window->windowTitle().startsWith(QStringLiteral("sunshine - ")); }));
    window->PlayCenter()->ShowEntryRow(engine().GetPlayItem(0), false);
    window->PlayCenter()->actDeleteSong->trigger();
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(window->windowTitle(), window->Title());
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("sunshine")));
}

TEST_F(MainWindowUse, ThePlayOrderAndTheSearchTypeFollowTheSettings)
{
    EXPECT_EQ(window->btnPlayOrder->text(),
              window->PlayCenter()->PlayModeCaption(engine().PlayMode) + QStringLiteral(" >> "));
    window->PlayCenter()->miPlayOrders[int(ppmShuffle)]->trigger();
    EXPECT_EQ(window->btnPlayOrder->text(), QStringLiteral("Shuffle >> "));

    // What the options saved reaches the button when they are applied.
    ASSERT_EQ(window->btnSetSearchMimeType->text(), QStringLiteral("All"));
    MediaSettings->SearchSetting->UserSearchMimeType = usmtWMA;
    window->ApplySettings();
    EXPECT_EQ(window->btnSetSearchMimeType->text(), QStringLiteral("WMA"));
    EXPECT_TRUE(window->actSetSearchMime_Wma->isChecked());
    EXPECT_EQ(engine().SearchMimeType, usmtWMA);
}

TEST_F(MainWindowUse, CommandsWithoutAConfiguredSiteSaySo)
{
    addSong("share.mp3", 20, QStringLiteral("Local Song"));
    window->show();
    ASSERT_TRUE(playAndWait(0));
    const struct
    {
        std::function<void()> run;
        QString prompt;
    } cases[] = {
        {[this] { QTest::mouseClick(window->btnSendSong, Qt::LeftButton); },
         QStringLiteral("No web site is configured for \"Send\".")},
        {[this] { QTest::mouseClick(window->btnPlayRing, Qt::LeftButton); },
         QStringLiteral("No web site is configured for \"Ring\".")},
        {[this] { window->actGotoAdvise->trigger(); }, QStringLiteral("No web site is configured for \"Advice\".")},
        {[this] { window->actVisitOnlineHelp->trigger(); },
         QStringLiteral("No web site is configured for \"Online Help\".")},
        {[this] { window->PlayCenter()->actSearchPlayNowLyric->trigger(); },
         QStringLiteral("No web site is configured for \"Lyric\".")},
        {[this] {
             window->PlayCenter()->ShowEntryRow(engine().GetPlayItem(0), false);
             window->PlayCenter()->actCopyPlayItemLink->trigger();
         },
         QStringLiteral("This song has no download link to share: only songs found on the web have one.")},
    };
    for (const auto &c : cases) {
        window->lbPrompt->clear();
        c.run();
        EXPECT_EQ(window->lbPrompt->text(), c.prompt);
    }
    EXPECT_EQ(window->WebSongWindow(), nullptr) << "no page opened";
}

TEST_F(MainWindowUse, TheKeywordBoxShowsThePromptOfTheLanguageSwitchedToAndKeepsATypedKeyword)
{
    QAction *chinese = shell_test::languageAction(*window, true);
    QAction *english = shell_test::languageAction(*window, false);
    ASSERT_NE(chinese, nullptr);
    TMdrSearchBox *box = window->PlayCenter()->cbSearch;
    ASSERT_EQ(box->currentText(), QStringLiteral("Please input song name or artist name"));
    chinese->trigger();
    EXPECT_EQ(box->currentText(), QStringLiteral("请输入歌手或歌曲名称"));
    EXPECT_EQ(window->cbSearch->currentText(), QStringLiteral("请输入歌手或歌曲名称"));
    EXPECT_TRUE(box->GetSearchText().isEmpty()) << "still the prompt, not a keyword";

    window->cbSearch->setEditText(QStringLiteral("moon river"));
    english->trigger();
    EXPECT_EQ(box->currentText(), QStringLiteral("moon river"));
    EXPECT_EQ(window->cbSearch->currentText(), QStringLiteral("moon river"));
}

// A switch of language while a song plays shows the song line again at
// once, as the caption does; without a song it shows the ready text in the
// language switched to.
TEST_F(MainWindowUse, ALanguageSwitchShowsThePlayingSongAgainAtOnce)
{
    TMdrSimplePlaylistItem *entry = addSong("switch.mp3", 20, QStringLiteral("Sunny Day"));
    entry->Artist = QStringLiteral("Jay");
    window->show();
    QAction *chinese = shell_test::languageAction(*window, true);
    QAction *english = shell_test::languageAction(*window, false);
    ASSERT_NE(chinese, nullptr);
    ASSERT_NE(english, nullptr);

    chinese->trigger();
    EXPECT_TRUE(window->lbSongTitle->text().endsWith(QStringLiteral("Sunny Day")))
        << window->lbSongTitle->text().toStdString();
    EXPECT_NE(window->lbSongTitle->text(), QStringLiteral("Click play: Sunny Day")) << "the ready text in Chinese";
    english->trigger();
    EXPECT_EQ(window->lbSongTitle->text(), QStringLiteral("Click play: Sunny Day"));

    ASSERT_TRUE(playAndWait(0));
    ASSERT_EQ(window->lbSongTitle->text(), QStringLiteral("Sunny Day - Jay"));
    for (QAction *language : {chinese, english}) {
        language->trigger();
        EXPECT_EQ(window->lbSongTitle->text(), QStringLiteral("Sunny Day - Jay"));
        EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Sunny Day - Jay")));
    }
}
