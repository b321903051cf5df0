/*
 * These tests run the lyric selector dialog by itself through Execute and then behind
 * TLyricQuickGetter, which searches a local test site. Execute returns once the dialog is
 * answered, so a test sets up a WhenShown object first and lets its timer act from inside the
 * running dialog. The getter tests start a search, wait for its recorded events and compare the
 * saved file with the site's lyrics. They share the one dialog that LyricSelector() returns, so a
 * value left in it by one test would reach the next.
 */
#include "LyricTestSupport.h"

#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricSelectorWnd.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace lyrictest;

namespace {

// Calls action each time dialog appears, with the number of its appearance
// (0 first), while the object lives.
class WhenShown
{
public:
    WhenShown(QDialog *dialog, std::function<void(int)> action) : m_action(std::move(action))
    {
        // The dialog is polled, so a stay shorter than 20 ms can go unseen, and a new appearance
        // counts only if some tick found the dialog hidden in between.
        m_timer.setInterval(20);
        // The lambda keeps the bare dialog pointer, so the dialog has to outlive this object. The
        // connection ends with m_timer, which is the sender.
        QObject::connect(&m_timer, &QTimer::timeout, [this, dialog] {
            const bool visible = dialog->isVisible();
            // The count is raised before the action runs, so count() is already 1 inside the first
            // action, while the dialog is still open. Waiting for the dialog to be answered
            // therefore needs a second condition.
            if (visible && !m_visible)
                m_action(m_count++);
            m_visible = visible;
        });
        m_timer.start();
    }
    int count() const { return m_count; }

private:
    std::function<void(int)> m_action;
    QTimer m_timer;
    bool m_visible = false;
    int m_count = 0;
};

// The hyphen in the file name separates title from artist: First-Singer.lrc is listed as First and
// Singer. Third.lrc has no hyphen, and its row is expected to have both columns empty.
void addLinks(TLyricUrlItem &links)
{
    for (const char *link : {"http://h.example/First-Singer.lrc", "http://h.example/Second-Band.lrc",
                             "http://h.example/Third.lrc"})
        links.AddLink(QString::fromLatin1(link), QString());
}

// Joins the two columns of each top-level row with a bar, so one list comparison covers texts,
// order and number of rows. A row with two empty columns becomes a lone bar.
QStringList rowTexts(const TUltraStringTree *tree)
{
    QStringList rows;
    for (int i = 0; i < tree->RootNodeCount(); ++i) {
        TUltraTreeNode *node = tree->RootNode()->Child(i);
        rows << tree->Text(node, 0) + QLatin1Char('|') + tree->Text(node, 1);
    }
    return rows;
}

// Rows count from 0, and the row must exist, because the child is used without a check.
void focusRow(TUltraStringTree *tree, int row)
{
    tree->setCurrentIndex(tree->IndexOf(tree->RootNode()->Child(row)));
}

} // namespace

// Nothing clicks a button here, so Execute can return true only through the countdown. Row 2 is
// focused because a dialog that ignored the focus and took the first row would then fail the test.
TEST(LyricSelector, CountdownTakesTheFocusedRow)
{
    TfmLyricSelector dialog;
    dialog.CountDownMs = 1500;
    TLyricUrlItem links;
    addLinks(links);
    QString countdown;
    QStringList rows;
    WhenShown shown(&dialog, [&](int) {
        rows = rowTexts(dialog.treeLyrics);
        focusRow(dialog.treeLyrics, 2);
        // After 700 of the 1500 ms, a little under 800 ms are left. Depending on rounding that
        // reads as 0 or 1 second, and the pattern below accepts both.
        QTimer::singleShot(700, &dialog, [&] { countdown = dialog.lbCountDown->text(); });
    });
    ASSERT_TRUE(dialog.Execute(links));
    EXPECT_EQ(dialog.ChosenIndex(), 2);
    EXPECT_EQ(rows, (QStringList{"First|Singer", "Second|Band", "|"}));
    EXPECT_EQ(dialog.treeLyrics->ColumnTitles(), (QStringList{"Title", "Artist"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(Auto download focus lyric after [01] seconds\\)$"))
                    .match(countdown)
                    .hasMatch())
        << countdown.toStdString();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.tmAutoHide.isActive());
}

// One dialog serves the four cases in turn, so the two refusals also show that a choice made
// earlier is not reported again.
TEST(LyricSelector, ButtonsDecide)
{
    const struct
    {
        const char *name;
        std::function<void(TfmLyricSelector &)> act;
        bool chosen;
        // Compared only when chosen is true; the -1 of the refusing cases is a filler.
        int index;
    } cases[] = {
        {"download", [](TfmLyricSelector &d) { d.btnDownload->click(); }, true, 1},
        {"double click", [](TfmLyricSelector &d) {
             // The signal is emitted directly instead of sending mouse events, so the test does
             // not depend on where the row is drawn.
             emit d.treeLyrics->doubleClicked(d.treeLyrics->IndexOf(d.treeLyrics->RootNode()->Child(1)));
         }, true, 1},
        {"cancel", [](TfmLyricSelector &d) { d.btnCancel->click(); }, false, -1},
        {"closed", [](TfmLyricSelector &d) { d.close(); }, false, -1},
    };
    TfmLyricSelector dialog;
    TLyricUrlItem links;
    addLinks(links);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case: an object that lived on would run its old action at the next
        // appearance as well.
        WhenShown shown(&dialog, [&](int) {
            focusRow(dialog.treeLyrics, 1);
            c.act(dialog);
        });
        EXPECT_EQ(dialog.Execute(links), c.chosen);
        if (c.chosen) {
            EXPECT_EQ(dialog.ChosenIndex(), c.index);
        }
        EXPECT_FALSE(dialog.Executing());
    }
}

// The language dispatcher is shared by the whole program, so the test puts the former language
// back before it checks anything. The last two checks expect English texts, so English has to be
// active when the test starts.
TEST(LyricSelector, TextsFollowTheLanguage)
{
    TfmLyricSelector dialog;
    TUltraLangDispatcher &languages = UltraGlobalRes()->LangDispatcher;
    const int before = languages.ActiveLanguage();
    // Language numbers are one higher than the index in the list of names, so a name at index 0 is
    // language 1. A missing name gives -1 + 1 = 0.
    languages.SetActiveLanguage(languages.LanguageNames().indexOf(QStringLiteral("Chinese")) + 1);
    // The column titles come through the resource form.
    const QStringList chinese = dialog.treeLyrics->ColumnTitles();
    const QString caption = dialog.windowTitle();
    languages.SetActiveLanguage(before);
    EXPECT_EQ(chinese, (QStringList{QStringLiteral("标题"), QStringLiteral("歌手")}));
    EXPECT_EQ(caption, QStringLiteral("下载歌词"));
    EXPECT_EQ(dialog.treeLyrics->ColumnTitles(), (QStringList{"Title", "Artist"}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Download Lyric"));
}

// One click has to reach three places: the playlist manager's settings, the player's settings and
// the options file. The first is checked directly, the other two through a second settings object
// that reads the file again.
TEST(LyricSelector, CheckBoxWritesTheLyricsSetting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString options = dir.filePath(QStringLiteral("kavo.ini"));
    TMdrMediaSettings settings;
    settings.SetOptionsFileName(options);
    // The file is saved with the value off, so a value of true found there later must come from
    // the click.
    settings.LyricSetting->DefaultLyricAutoSelect = false;
    ASSERT_TRUE(settings.SaveAll());
    TMdrSimplePlaylistManager man;
    man.LyricGetSettings()->DefaultLyricAutoSelect = false;

    TfmLyricSelector dialog;
    dialog.PlayerSettings = &settings;
    dialog.Playlist = &man;
    TLyricUrlItem links;
    addLinks(links);
    // Starts as true so that the check for false also fails if the action did not run.
    bool checkedAtFirst = true;
    WhenShown shown(&dialog, [&](int) {
        checkedAtFirst = dialog.cbAutoDownNextTime->isChecked();
        dialog.cbAutoDownNextTime->click();
        dialog.btnCancel->click();
    });
    // The dialog is cancelled, yet the setting must be kept: the check box does not depend on the
    // answer.
    EXPECT_FALSE(dialog.Execute(links));
    EXPECT_FALSE(checkedAtFirst);
    EXPECT_TRUE(man.LyricGetSettings()->DefaultLyricAutoSelect);

    TMdrMediaSettings reread;
    reread.SetOptionsFileName(options);
    // Set to false before loading, so that true can come only from the file and not from a
    // default.
    reread.LyricSetting->DefaultLyricAutoSelect = false;
    reread.LoadAll();
    EXPECT_TRUE(reread.LyricSetting->DefaultLyricAutoSelect);
    EXPECT_TRUE(testing_support::readFile(options).contains("[Lyrics]"));
}

namespace {

class LyricChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.started());
        ASSERT_TRUE(dir.isValid());
        // The dialog outlives each test, and CancelledOrTimedOut shortens its countdown to 1000
        // ms. Without this reset a later test could run out of time before its action.
        LyricSelector()->CountDownMs = TfmLyricSelector::DefaultCountDownMs;
    }

    // Forced means that the dialog must show and automatic choice is off; otherwise automatic
    // choice is on. A test that wants the dialog without forcing it has to switch automatic choice
    // off afterwards.
    std::unique_ptr<TLyricQuickGetter> newGetter(const QString &song, bool forced)
    {
        auto getter = std::make_unique<TLyricQuickGetter>();
        getter->MusicFileName = musicFile(dir, song);
        getter->LyricDownloadFolder = dir.filePath(QStringLiteral("Lyrics"));
        getter->SetSearchUrl(site.searchTemplate());
        getter->Settings()->DefaultLyricAutoSelect = !forced;
        getter->DialogVisibleForced = forced;
        return getter;
    }

    // The constructor cannot make a test fail, so SetUp checks started() before anything else
    // relies on the site.
    LyricSite site;
    QTemporaryDir dir;
};

} // namespace

// The site's standard page holds six links, but three rows are expected: the getter has to drop
// the plain page, the link with a query and the mail address. Row 2 is Third.lrc, which the saved
// file confirms.
TEST_F(LyricChooser, ForcedSearchShowsTheLinksAndDownloadsTheChosenOne)
{
    auto getter = newGetter(QStringLiteral("Chosen.mp3"), true);
    GetterEvents events(*getter);
    TfmLyricSelector *dialog = LyricSelector();
    QStringList rows;
    WhenShown shown(dialog, [&](int) {
        rows = rowTexts(dialog->treeLyrics);
        focusRow(dialog->treeLyrics, 2);
        dialog->btnDownload->click();
    });
    ASSERT_TRUE(getter->Search(QStringLiteral("chosen")));
    ASSERT_TRUE(waitFor([&] { return events.events.size() >= 2; }));
    EXPECT_EQ(events.events, (std::vector<std::string>{"find", "done"}));
    EXPECT_EQ(rows, (QStringList{"First|Singer", "Second|Band", "|"}));
    EXPECT_EQ(testing_support::readFile(getter->LyricFileName()), LyricSite::ThirdLyric);
}

TEST_F(LyricChooser, CancelledOrTimedOut)
{
    // Without automatic choice the dialog asks; cancelling it finds nothing.
    auto getter = newGetter(QStringLiteral("Asked.mp3"), false);
    // newGetter switched automatic choice on because the search is not forced; with it on, the
    // search would pick a link without asking.
    getter->Settings()->DefaultLyricAutoSelect = false;
    GetterEvents events(*getter);
    TfmLyricSelector *dialog = LyricSelector();
    {
        // The braces end this object before the second search; otherwise it would cancel that
        // dialog too.
        WhenShown shown(dialog, [&](int) { dialog->btnCancel->click(); });
        ASSERT_TRUE(getter->Search(QStringLiteral("asked")));
        ASSERT_TRUE(waitFor([&] { return !events.events.empty(); }));
        EXPECT_EQ(events.events, std::vector<std::string>{"notfound"});
        EXPECT_TRUE(site.fetches().isEmpty());
    }
    // Left alone, the dialog takes the focused link when its time is up.
    events.events.clear();
    // No row is focused by the test this time, so the dialog's own initial focus, the first row,
    // decides the result.
    dialog->CountDownMs = 1000;
    ASSERT_TRUE(getter->Search(QStringLiteral("asked")));
    ASSERT_TRUE(waitFor([&] { return events.events.size() >= 2; }));
    EXPECT_EQ(events.events, (std::vector<std::string>{"find", "done"}));
    EXPECT_EQ(testing_support::readFile(getter->LyricFileName()), LyricSite::FirstLyric);
}

TEST_F(LyricChooser, StoppingWhileTheDialogWaitsEndsTheSearch)
{
    // The next song starts while the user still chooses: the search ends at
    // once, and whatever the dialog answers later is dropped.
    auto getter = newGetter(QStringLiteral("Stopped.mp3"), true);
    GetterEvents events(*getter);
    TfmLyricSelector *dialog = LyricSelector();
    bool stoppedInTime = false;
    {
        WhenShown shown(dialog, [&](int) {
            getter->StopSearch();
            // Read inside the action, because the search must have ended by the time StopSearch
            // returns, not when the dialog closes.
            stoppedInTime = !getter->Searching();
            dialog->btnDownload->click();
        });
        ASSERT_TRUE(getter->Search(QStringLiteral("stopped")));
        // Both conditions are needed: the count is already 1 while the action runs, and
        // Executing() is also false before the dialog has opened.
        ASSERT_TRUE(waitFor([&] { return shown.count() == 1 && !dialog->Executing(); }));
    }
    // Gives a late event or download 300 ms to turn up; checking at once would prove little.
    nowplayingtest::runEvents(300);
    EXPECT_TRUE(stoppedInTime);
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(site.fetches().isEmpty());

    // A getter freed while its links are shown takes nothing with it.
    {
        WhenShown shown(dialog, [&](int) {
            getter.reset();
            dialog->btnDownload->click();
        });
        ASSERT_TRUE(getter->Search(QStringLiteral("stopped")));
        ASSERT_TRUE(waitFor([&] { return shown.count() == 1 && !dialog->Executing(); }));
    }
    nowplayingtest::runEvents(300);
    EXPECT_EQ(getter, nullptr);
    EXPECT_TRUE(site.fetches().isEmpty());
}

// Both searches use the same dialog, so the second must wait until the first is answered.
// Appearance 0 takes row 0 and appearance 1 takes row 1. Which search is asked first is left open,
// so the checks accept either order but demand two different lyrics.
TEST_F(LyricChooser, TwoSearchesAskInTurn)
{
    auto first = newGetter(QStringLiteral("One.mp3"), true);
    auto second = newGetter(QStringLiteral("Two.mp3"), true);
    GetterEvents firstEvents(*first);
    GetterEvents secondEvents(*second);
    TfmLyricSelector *dialog = LyricSelector();
    WhenShown shown(dialog, [&](int appearance) {
        // The second search waits while the dialog asks about the first.
        QTimer::singleShot(300, dialog, [dialog, appearance] {
            // The appearance number is captured by value, because this runs 300 ms later, when the
            // outer action has long returned.
            focusRow(dialog->treeLyrics, appearance);
            dialog->btnDownload->click();
        });
    });
    ASSERT_TRUE(first->Search(QStringLiteral("one")));
    ASSERT_TRUE(second->Search(QStringLiteral("two")));
    ASSERT_TRUE(waitFor([&] { return firstEvents.events.size() >= 2 && secondEvents.events.size() >= 2; }));
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(firstEvents.events, (std::vector<std::string>{"find", "done"}));
    EXPECT_EQ(secondEvents.events, (std::vector<std::string>{"find", "done"}));
    const QByteArray one = testing_support::readFile(first->LyricFileName());
    const QByteArray two = testing_support::readFile(second->LyricFileName());
    EXPECT_NE(one, two);
    EXPECT_TRUE(one == LyricSite::FirstLyric || one == LyricSite::SecondLyric);
    EXPECT_TRUE(two == LyricSite::FirstLyric || two == LyricSite::SecondLyric);
}
