// The first-use wizard's order of pages driven by scripted answers, and a
// set's picture made the play panel's background.
#include "MainWindowFixture.h"

#include "controls/BackgroundCenter.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "shell/DownMain.h"
#include "shell/WizardSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <deque>

namespace {

using S = TMdrWizardStep;

TMdrWizardAnswer answer(int result)
{
    TMdrWizardAnswer made;
    made.Result = result;
    return made;
}

// Plays the answers in order and fails on a page shown after they ran out.
TMdrWizardChoices run(std::deque<TMdrWizardAnswer> answers)
{
    return RunWizardSteps([&](S) {
        if (answers.empty()) {
            ADD_FAILURE() << "a page more than scripted";
            return answer(2);
        }
        TMdrWizardAnswer next = answers.front();
        answers.pop_front();
        return next;
    });
}

TEST(WizardSteps, FinishOnTheFirstPageShowsTheEndPageAndChoosesNothing)
{
    const TMdrWizardChoices choices = run({answer(2), answer(0)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::End}));
    EXPECT_TRUE(choices.TargetFolder.isEmpty());
    EXPECT_EQ(choices.SearchType, TMdrWizardChoices::NoSearchType);
    EXPECT_FALSE(choices.DownloadSet);
}

TEST(WizardSteps, NextThroughEveryPageCollectsEachPagesChoice)
{
    TMdrWizardAnswer set = answer(0);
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
    const TMdrWizardChoices choices = run({answer(0), set, answer(2), answer(2)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::MelvaneSet, S::DownloadPath, S::End}));
    EXPECT_FALSE(choices.DownloadSet);
}

TEST(WizardSteps, PrevOnThePathPageSkipsASetPageThatHadNothingToShow)
{
    TMdrWizardAnswer path = answer(0);
    path.TargetFolder = QStringLiteral("/songs/");
    TMdrWizardAnswer shownSet = answer(0);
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
    const TMdrWizardChoices choices = run({answer(2), answer(1), mode, answer(-1)});
    EXPECT_EQ(choices.Shown, (std::vector<S>{S::First, S::End, S::DownloadMode, S::End}));
    EXPECT_EQ(choices.SearchType, 0) << "MP3 over High Quality stores all music";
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
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("/etc/x")}) {
        const QString file = PlayPanelBackgroundFile(folder, name);
        EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', folder) << name.toStdString();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".jpg")));
        EXPECT_NE(file, fixed);
    }
}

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
    EXPECT_FALSE(QFileInfo::exists(folder));

    const QString outside = AppPath + QStringLiteral("x.jpg");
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
    int fix = 10;
    for (const auto &item : cases) {
        ++fix;
        EXPECT_FALSE(window->SetPlayPanelBackgroundFromSet(item.name, picture, fix, fix + 100));
        const QString file = settings->PlayPanel_BkgndPicFileName;
        EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', folder) << item.name.toStdString();
        if (!item.expected.isEmpty()) {
            EXPECT_EQ(QFileInfo(file).fileName(), item.expected);
        }
        QImage saved;
        EXPECT_TRUE(saved.load(file)) << file.toStdString();
        EXPECT_EQ(saved.size(), picture.size());
        EXPECT_EQ(settings->PlayPanel_FixAreaLeft, fix);
        EXPECT_EQ(settings->PlayPanel_FixAreaRight, fix + 100);
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("b.jpg")));
    EXPECT_EQ(settings->PlayPanel_BkgndPicFileName, folder + QStringLiteral("Walker.jpg"));

    // The keys reach the options file: a fresh catalogue reads them back.
    TMdrMediaSettings reread;
    reread.SetOptionsFileName(MediaSettings->OptionsFileName());
    reread.LoadAll();
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_BkgndPicFileName, folder + QStringLiteral("Walker.jpg"));
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaLeft, fix);
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaRight, fix + 100);
}

} // namespace
