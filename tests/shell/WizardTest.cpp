// The first-use wizard's order of pages driven by scripted answers, and a
// set's picture made the play panel's background.
#include "MainWindowFixture.h"

#include "artistsets/MelvaneItems.h"
#include "artistsets/widgets/MelvaneWnd.h"
#include "controls/BackgroundCenter.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"
#include "shell/DownMain.h"
#include "shell/WizardPages.h"
#include "shell/WizardSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace {

using S = TMdrWizardStep;

// Sets the result code alone; the other fields keep their defaults until a test fills them in. In
// the scripts below, 0 goes on, 1 goes back and 2 finishes.
TMdrWizardAnswer answer(int result)
{
    TMdrWizardAnswer made;
    made.Result = result;
    return made;
}

// Plays the answers in order and fails on a page shown after they ran out.
TMdrWizardChoices run(std::deque<TMdrWizardAnswer> answers)
{
    // The callback stands in for the pages: the step sequence asks it for an answer wherever a
    // real run would show a page. It takes answers off this function's own copy of the deque, so
    // the caller's list is untouched. Answers left over raise no failure here; the tests notice a
    // run that ended early by comparing Shown.
    return RunWizardSteps([&](S) {
        if (answers.empty()) {
            ADD_FAILURE() << "a page more than scripted";
            // Reading the front of an empty deque is undefined, so a made-up Finish is returned
            // instead. It leads to the end page and from there out of the sequence, so a wrong
            // script fails and does not loop.
            return answer(2);
        }
        TMdrWizardAnswer next = answers.front();
        answers.pop_front();
        return next;
    });
}

TEST(WizardSteps, FinishOnTheFirstPageShowsTheEndPageAndChoosesNothing)
{
    // The 2 jumps from the first page to the end page, and the 0 there ends the run. No page that
    // sets a folder, a search type or the set choice was visited, so those keep their starting
    // values.
    const TMdrWizardChoices choices = run({answer(2), answer(0)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::End}));
    EXPECT_TRUE(choices.TargetFolder.isEmpty());
    EXPECT_EQ(choices.SearchType, TMdrWizardChoices::NoSearchType);
    EXPECT_FALSE(choices.DownloadSet);
}

TEST(WizardSteps, NextThroughEveryPageCollectsEachPagesChoice)
{
    TMdrWizardAnswer set = answer(0);
    // Says that the set page really appeared, as opposed to having had nothing to show. The choice
    // to download is a separate flag, which the next test leaves unset.
    set.SetPageShown = true;
    set.DownloadSet = true;
    TMdrWizardAnswer path = answer(0);
    path.TargetFolder = QStringLiteral("/music/");
    TMdrWizardAnswer mode = answer(0);
    mode.SearchType = 1;
    const TMdrWizardChoices choices = run({answer(0), set, path, mode, answer(0)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::MelvaneSet, S::DownloadPath, S::DownloadMode, S::End}));
    EXPECT_EQ(choices.TargetFolder, QStringLiteral("/music/"));
    EXPECT_EQ(choices.SearchType, 1);
    EXPECT_TRUE(choices.DownloadSet);
}

TEST(WizardSteps, NextOnTheSetPageWithoutItsChoiceDownloadsNoSet)
{
    TMdrWizardAnswer set = answer(0);
    set.SetPageShown = true;
    // The 2 on the path page skips the mode page and goes straight to the end page, where the
    // second 2 closes the run.
    const TMdrWizardChoices choices = run({answer(0), set, answer(2), answer(2)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::MelvaneSet, S::DownloadPath, S::End}));
    EXPECT_FALSE(choices.DownloadSet);
}

TEST(WizardSteps, PrevOnThePathPageSkipsASetPageThatHadNothingToShow)
{
    TMdrWizardAnswer path = answer(0);
    path.TargetFolder = QStringLiteral("/songs/");
    TMdrWizardAnswer shownSet = answer(0);
    // The plain answer(0) given for the set page earlier in the script leaves this flag at its
    // default, which stands for a set page with nothing to show. The flag decides where Prev on
    // the path page leads.
    shownSet.SetPageShown = true;
    // Nothing to show, then back from the path page to the first page;
    // then the set page shows and Prev on the path page returns to it.
    const TMdrWizardChoices choices =
        run({answer(0), answer(0), path, answer(1), answer(1), answer(0), shownSet, answer(1), answer(2), answer(2)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::MelvaneSet, S::DownloadPath, S::DownloadMode, S::DownloadPath,
                                             S::First, S::MelvaneSet, S::DownloadPath, S::MelvaneSet, S::End}));
    // The folder chosen on the way is still applied after "Finish".
    EXPECT_EQ(choices.TargetFolder, QStringLiteral("/songs/"));
}

TEST(WizardSteps, PrevOnTheEndPageReturnsToTheModePageAndAClosedPageFinishes)
{
    TMdrWizardAnswer mode = answer(0);
    mode.SearchType = 0;
    // Traced: 2 on the first page gives End, 1 there gives DownloadMode, 0 there gives End again,
    // and the -1 of a closed page ends the run just as 2 would.
    const TMdrWizardChoices choices = run({answer(2), answer(1), mode, answer(-1)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::End, S::DownloadMode, S::End}));
    EXPECT_EQ(choices.SearchType, 0) << "MP3 over High Quality stores all music";
    // Called directly, without a script: 7 is no known answer, yet it leads to the end page, so an
    // unexpected result cannot leave the sequence stuck or skip the end page.
    EXPECT_EQ(NextWizardStep(S::DownloadPath, 7, true), S::End) << "a failing page counts as Finish";
    EXPECT_EQ(NextWizardStep(S::End, 2, false), S::Apply);
}

TEST(WizardSteps, ASetsBackgroundNameStaysOneFileInsideItsFolder)
{
    const QString folder = QStringLiteral("/app/MelvaneBkgnd/");
    const QString fixed = folder + QStringLiteral("ReadyMelvanePlayPanelBkgnd.jpg");
    EXPECT_EQ(PlayPanelBackgroundFile(folder, QStringLiteral("Walker")), folder + QStringLiteral("Walker.jpg"));
    EXPECT_EQ(PlayPanelBackgroundFile(folder, QString()), fixed);
    EXPECT_EQ(PlayPanelBackgroundFile(folder, QStringLiteral("..")), fixed);
    // These names contain a path. The exact file name they turn into is left open; what counts is
    // that the file lies directly in the folder, ends in .jpg and is not the fixed fallback name.
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("/etc/x")}) {
        const QString file = PlayPanelBackgroundFile(folder, name);
        // absolutePath() gives the directory without a closing slash, so one is added before
        // comparing. A result such as a/b.jpg below the folder would show up here as a deeper
        // directory.
        EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', folder) << name.toStdString();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".jpg")));
        EXPECT_NE(file, fixed);
    }
}

// Adds nothing to the fixture; it gives the background test a suite name of its own.
class SetBackground : public shell_test::MainWindowFixture
{};

TEST_F(SetBackground, ASetsPictureIsSavedInItsFolderAndNamedByTheSettings)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 40));
    const QString folder = AppPath + QStringLiteral("MelvaneBkgnd/");
    TMdrBackgroundSettings *settings = MediaSettings->BackgroundSetting;
    const QString before = settings->PlayPanel_BkgndPicFileName;

    EXPECT_FALSE(window->SetPlayPanelBackgroundFromSet(QStringLiteral("Walker"), QImage(), 1, 2));
    EXPECT_EQ(settings->PlayPanel_BkgndPicFileName, before) << "an empty picture changes nothing";
    // Has to be checked before the loop below, because the first real picture creates the folder.
    EXPECT_FALSE(QFileInfo::exists(folder));

    const QString outside = AppPath + QStringLiteral("x.jpg");
    // A case without an expected name has its folder checked but not its file name. Walker must
    // stay last, since the checks after the loop expect the settings to name Walker.jpg.
    const struct
    {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("../x"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral(".."), QStringLiteral("ReadyMelvanePlayPanelBkgnd.jpg")},
        {QString(), QStringLiteral("ReadyMelvanePlayPanelBkgnd.jpg")},
        {QStringLiteral("Walker"), QStringLiteral("Walker.jpg")},
    };
    // Raised before each call, so the five cases use 11 to 15 on the left and 111 to 115 on the
    // right. A value left over from the previous case would therefore not match. After the loop it
    // still holds 15, which the reread settings are compared with.
    int fix = 10;
    for (const auto &item : cases) {
        ++fix;
        // The call gives false here as well as for the empty picture, so the result does not tell
        // the two apart. The settings and the saved file are what show that the picture was taken.
        EXPECT_FALSE(window->SetPlayPanelBackgroundFromSet(item.name, picture, fix, fix + 100));
        const QString file = settings->PlayPanel_BkgndPicFileName;
        EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', folder) << item.name.toStdString();
        if (!item.expected.isEmpty()) {
            EXPECT_EQ(QFileInfo(file).fileName(), item.expected);
        }
        QImage saved;
        EXPECT_TRUE(saved.load(file)) << file.toStdString();
        // Compares the size and not the pixels, since JPEG compression does not keep colours
        // exactly.
        EXPECT_EQ(saved.size(), picture.size());
        EXPECT_EQ(settings->PlayPanel_FixAreaLeft, fix);
        EXPECT_EQ(settings->PlayPanel_FixAreaRight, fix + 100);
    }
    // This is where "../x" would land if it were simply appended to the folder.
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("b.jpg")));
    EXPECT_EQ(settings->PlayPanel_BkgndPicFileName, folder + QStringLiteral("Walker.jpg"));

    // The keys reach the options file: a fresh catalogue reads them back.
    TMdrMediaSettings reread;
    // The file name must be set before LoadAll, so that the values come from the file the window's
    // settings use and not from memory shared with them.
    reread.SetOptionsFileName(MediaSettings->OptionsFileName());
    reread.LoadAll();
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_BkgndPicFileName, folder + QStringLiteral("Walker.jpg"));
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaLeft, fix);
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaRight, fix + 100);
}

class WizardPages : public shell_test::MainWindowFixture
{
protected:
    // Presses button (or closes the page when none is named) of the next
    // page of type Page that shows.
    template <class Page> void answerPage(const char *button, std::function<void(Page *)> before = {})
    {
        // The handler outlives this call: tests set it up first and then call Execute, which shows
        // the page. That is why button and before are captured by value, and why button should be
        // a string literal or something else that lives as long. Returning false leaves a page of
        // another type, or one not yet visible, unanswered.
        answerModal([button, before](QWidget *shown) {
            auto *page = qobject_cast<Page *>(shown);
            if (!page || !page->isVisible())
                return false;
            // Runs while the page is still open, so it can check visible widgets and change
            // choices before the button ends the page.
            if (before)
                before(page);
            if (!button)
                page->close();
            else
                page->template findChild<QAbstractButton *>(QLatin1String(button))->click();
            return true;
        });
    }

    // Answers the pages as they show with steps, in their order; stepsTaken
    // counts the steps taken.
    void answerSteps(std::vector<std::function<bool(QWidget *)>> steps)
    {
        // The counter is a member so that the test can read it after the wizard has returned. It
        // starts again from zero here, as one fixture object may answer several runs.
        stepsTaken = 0;
        // The steps arrive by value and are moved into the handler, so a test's own vector keeps
        // its size for the later comparison with stepsTaken.
        answerModal([this, steps = std::move(steps)](QWidget *shown) {
            // The order of the conditions matters: the bounds check guards the index, and the step
            // runs last because it presses a button. A step that returns false met a page of
            // another type; the count stays, and the same step is tried on what shows next.
            if (shown && shown->isVisible() && stepsTaken < steps.size() && steps[stepsTaken](shown))
                ++stepsTaken;
            return stepsTaken >= steps.size();
        });
    }

    // Saves a set with one album and two songs where the wizard looks for its preset. Other tests
    // rely on these contents: the album title gives the folder "Walker Hills", and the two
    // keywords become two entries in the engine.
    QString writePreset()
    {
        TMdrMelvaneModule set;
        set.ModuleName = QStringLiteral("Walker");
        set.ArtistName = QStringLiteral("Walker");
        TMdrMelvaneAlbumDataItem *hills = set.NewAlbum();
        hills->AlbumTitle = QStringLiteral("Hills");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("hill song");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("high hill song");
        const QString preset = GetProgramFile(QStringLiteral("Preset.melv"));
        EXPECT_TRUE(set.SaveToFile(preset));
        return preset;
    }

    std::size_t stepsTaken = 0;
};

template <class Page> std::function<bool(QWidget *)> press(const char *button, std::function<void(Page *)> before = {})
{
    // Makes one step for answerSteps, which has already checked that the page is visible. False
    // for another page type keeps the step waiting for its own page.
    return [button, before](QWidget *shown) {
        auto *page = qobject_cast<Page *>(shown);
        if (!page)
            return false;
        if (before)
            before(page);
        // The template keyword is needed because the type of page depends on the parameter Page;
        // without it the angle bracket would be read as a comparison.
        page->template findChild<QAbstractButton *>(QLatin1String(button))->click();
        return true;
    };
}

TEST_F(WizardPages, EachButtonGivesItsAnswerAndTheCloseBoxFinishes)
{
    TfmFirstWizard first;
    EXPECT_EQ(first.windowTitle(), QStringLiteral("First Use Wizard"));
    EXPECT_EQ(first.size(), QSize(TfmWizardPage::ClientWidth, TfmWizardPage::ClientHeight));
    // The answer is arranged before Execute, because Execute does not return until the page has
    // been answered.
    answerPage<TfmFirstWizard>("btnNext");
    EXPECT_EQ(first.Execute(), TfmWizardPage::PageNext);
    answerPage<TfmFirstWizard>("btnNo");
    EXPECT_EQ(first.Execute(), TfmWizardPage::PageFinish);
    answerPage<TfmFirstWizard>(nullptr);
    EXPECT_EQ(first.Execute(), TfmWizardPage::PageFinish);

    TfmDownloadModeWizard mode;
    EXPECT_EQ(mode.btnMP3->text(), QStringLiteral("MP3\nHigh Quality"));
    answerPage<TfmDownloadModeWizard>("btnNext", [](TfmDownloadModeWizard *page) {
        EXPECT_TRUE(page->btnMP3->isChecked());
        page->btnWMA->click();
        EXPECT_FALSE(page->btnMP3->isChecked()) << "the two choices exclude each other";
    });
    EXPECT_EQ(mode.Execute(), TfmWizardPage::PageNext);
    EXPECT_EQ(mode.SearchMode(), usmtWMA);
    // The same page object is shown again and its choice is left alone, so the WMA picked in the
    // previous showing would still be reported below if Execute did not reset it.
    answerPage<TfmDownloadModeWizard>("btnPrev");
    EXPECT_EQ(mode.Execute(), TfmWizardPage::PagePrev);
    EXPECT_EQ(mode.SearchMode(), usmtAllMusic) << "each showing starts on MP3, which stores all music";
    answerPage<TfmDownloadModeWizard>("btnFinish");
    EXPECT_EQ(mode.Execute(), TfmWizardPage::PageFinish);
    answerPage<TfmDownloadModeWizard>(nullptr);
    EXPECT_EQ(mode.Execute(), TfmWizardPage::PageFinish);

    TfmEndWizard end;
    answerPage<TfmEndWizard>("btnPrev");
    EXPECT_EQ(end.Execute(), TfmWizardPage::PagePrev);
    answerPage<TfmEndWizard>("btnFinish");
    EXPECT_EQ(end.Execute(), TfmWizardPage::PageFinish);
    answerPage<TfmEndWizard>(nullptr);
    EXPECT_EQ(end.Execute(), TfmWizardPage::PageFinish);
}

TEST_F(WizardPages, TheSetPageShowsThePresetAndAnswersItsDownloadChoice)
{
    TfmMelvaneWizard page;
    // Starts as true so that the false expected below must have been written by Execute. No answer
    // is arranged for this call, since no page is meant to appear.
    bool shown = true;
    EXPECT_EQ(page.Execute(home.path(QStringLiteral("missing.melv")), shown), TfmWizardPage::PageNext);
    EXPECT_FALSE(shown) << "nothing to show: Next at once";

    const QString preset = writePreset();
    answerPage<TfmMelvaneWizard>("btnNext", [](TfmMelvaneWizard *shownPage) {
        EXPECT_TRUE(shownPage->btnDownload->isChecked());
        EXPECT_TRUE(shownPage->Melvane->isVisible()) << "the set window is hosted in the page";
        shownPage->btnNo->click();
    });
    EXPECT_EQ(page.Execute(preset, shown), TfmWizardPage::PageNext);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(page.VaneDownloaded());
    // The set stays loaded in the page after it has closed, so it can still be read here.
    EXPECT_EQ(page.Melvane->MelvaneModule()->ModuleName, QStringLiteral("Walker"));

    answerPage<TfmMelvaneWizard>("btnPrev");
    EXPECT_EQ(page.Execute(preset, shown), TfmWizardPage::PagePrev);
    EXPECT_TRUE(page.VaneDownloaded()) << "each showing starts on Download";
    answerPage<TfmMelvaneWizard>("btnFinish");
    EXPECT_EQ(page.Execute(preset, shown), TfmWizardPage::PageFinish);
    answerPage<TfmMelvaneWizard>(nullptr);
    EXPECT_EQ(page.Execute(preset, shown), TfmWizardPage::PageFinish);
}

TEST_F(WizardPages, StepByStepAppliesFolderFormatAndPresetSet)
{
    EXPECT_TRUE(window->actRunWizard->isEnabled());
    EXPECT_TRUE(window->pmTrayIcon->actions().contains(window->actRunWizard));
    EXPECT_TRUE(window->mmMain->actions().contains(window->actRunWizard));

    const QString preset = writePreset();
    // The closing slash lets the path be joined directly with "Walker Hills/Hills.melv" below.
    const QString chosen = home.folder(QStringLiteral("Chosen")) + u'/';
    std::vector<std::function<bool(QWidget *)>> steps{
        press<TfmFirstWizard>("btnNext"),
        press<TfmMelvaneWizard>("btnNext"),
        press<TfmDownloadPathWizard>("btnNext",
                                     [&](TfmDownloadPathWizard *page) {
                                         EXPECT_TRUE(page->btnPrev->isVisible());
                                         EXPECT_TRUE(page->fpNav->isVisible());
                                         page->edTargetFolder->setText(chosen);
                                     }),
        press<TfmDownloadModeWizard>("btnNext", [](TfmDownloadModeWizard *page) { page->btnWMA->click(); }),
        press<TfmEndWizard>("btnFinish"),
    };
    answerSteps(steps);
    // Goes through the menu action, so its connection to the wizard is tested too. The call comes
    // back once the last page has been answered.
    window->actRunWizard->trigger();
    EXPECT_EQ(stepsTaken, steps.size()) << "every page was answered";
    EXPECT_TRUE(window->WizardRan);

    // Reads the options file into a fresh object, which shows that the wizard's choices were saved
    // and not just set in memory.
    TMdrMediaSettings reread;
    reread.SetOptionsFileName(MediaSettings->OptionsFileName());
    reread.LoadAll();
    EXPECT_EQ(reread.SearchSetting->UserSearchMimeType, usmtWMA);
    EXPECT_EQ(reread.DownloadSetting->GetDownloadTargetFolder(),
              MediaSettings->DownloadSetting->GetDownloadTargetFolder());
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral("Walker Hills/Hills.melv")))
        << "the preset set is downloaded into the chosen folder";
    // The entries may arrive after the wizard has returned, so this waits up to 30 seconds for the
    // two songs of the preset. It must come before StopSearches.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 30000));
    EXPECT_FALSE(QFileInfo::exists(preset));
    EXPECT_TRUE(QFileInfo::exists(GetProgramFile(QStringLiteral("ReadyMelvane.melv"))));
    engine().StopSearches();
}

TEST_F(WizardPages, WithoutASetTheNavigatorSkipsItsStepAndTheGuideNamesThePagesButtons)
{
    // A preset left in the program folder would bring up the set page, which the steps below have
    // no answer for, so the test stops here if there is one.
    ASSERT_FALSE(QFileInfo::exists(GetProgramFile(QStringLiteral("Preset.melv"))));
    QStringList listed;
    // Lists the navigator's labels at the moment it is called, which has to be while a page is
    // open. isHidden() is true for a label that was itself hidden, whereas isVisible() would also
    // depend on the windows around it.
    const auto shownSteps = [&listed] {
        listed.clear();
        for (QLabel *label : CreateWizardNavigator()->Labels)
            if (!label->isHidden())
                listed << label->text();
    };
    std::vector<std::function<bool(QWidget *)>> steps{
        press<TfmFirstWizard>("btnNext",
                              [&](TfmFirstWizard *page) {
                                  shownSteps();
                                  // The guide speaks of the buttons the page has.
                                  for (QAbstractButton *button : page->findChildren<QPushButton *>()) {
                                      // Buttons that the page hides need no mention in the guide,
                                      // which writes a button as its caption in angle brackets.
                                      if (button->isVisible()) {
                                          EXPECT_TRUE(page->lbGuide->text().contains(u'<' + button->text() + u'>'))
                                              << button->text().toStdString();
                                      }
                                  }
                                  EXPECT_FALSE(page->lbGuide->text().contains(QStringLiteral("<Finish>")));
                              }),
        press<TfmDownloadPathWizard>("btnFinish"),
        press<TfmEndWizard>("btnFinish"),
    };
    answerSteps(steps);
    window->RunWizard();
    EXPECT_EQ(stepsTaken, steps.size());
    EXPECT_EQ(listed, (QStringList{"Intro", "Folder", "Format", "Begin"}))
        << "neither the set step without a set nor the billboard step, which has no page";
}

TEST_F(WizardPages, FinishOnTheFirstPageChangesNoSettingButRetiresThePreset)
{
    const QString preset = writePreset();
    // Sets a known value first, so that a format chosen by mistake, such as WMA, would show in the
    // comparison after the run.
    MediaSettings->SearchSetting->UserSearchMimeType = usmtAllMusic;
    const QString folder = MediaSettings->DownloadSetting->GetDownloadTargetFolder();
    // btnNo on the first page counts as Finish, so the end page follows at once and the set,
    // folder and format pages need no step.
    std::vector<std::function<bool(QWidget *)>> steps{press<TfmFirstWizard>("btnNo"), press<TfmEndWizard>("btnFinish")};
    answerSteps(steps);
    window->RunWizard();
    EXPECT_EQ(stepsTaken, steps.size());
    EXPECT_EQ(MediaSettings->SearchSetting->UserSearchMimeType, usmtAllMusic);
    EXPECT_EQ(MediaSettings->DownloadSetting->GetDownloadTargetFolder(), folder);
    EXPECT_EQ(engine().EntryCount(), 0);
    // The preset goes even though its set was not downloaded, as the engine's zero entries show.
    EXPECT_FALSE(QFileInfo::exists(preset));
}

} // namespace
