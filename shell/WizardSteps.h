#pragma once

#include <QString>

#include <functional>
#include <vector>

// The first-use wizard's order of pages, apart from the pages themselves:
// which page follows an answer, and what the pages' answers collect.
enum class TMdrWizardStep { First, MelvaneSet, DownloadPath, DownloadMode, End, Apply };

// What a page answered: 0 Next, 1 Prev, 2 Finish; anything else (a page
// closed or failing) counts as Finish.
struct TMdrWizardAnswer
{
    int Result = 2;
    QString TargetFolder;      // the path page's folder
    int SearchType = -1;       // the mode page's choice
    bool DownloadSet = false;  // the set page's download choice
    bool SetPageShown = false; // the set page had something to show
};

// What one run collected; SearchType 5 is "no choice".
struct TMdrWizardChoices
{
    static constexpr int NoSearchType = 5;
    QString TargetFolder;
    int SearchType = NoSearchType;
    bool DownloadSet = false;
    bool SetPageShown = false;
    std::vector<TMdrWizardStep> Shown;
};

// The step after Step answered Result. "Finish" leads to the End page from
// every page; "Prev" on the path page skips a set page that was not shown.
TMdrWizardStep NextWizardStep(TMdrWizardStep Step, int Result, bool SetPageShown);

// Shows pages through ShowPage from First until Apply and collects their
// answers; a page's values count only when it answered Next.
TMdrWizardChoices RunWizardSteps(const std::function<TMdrWizardAnswer(TMdrWizardStep)> &ShowPage);

// The picture of a set's play-panel background inside Folder: the set's
// name made one file name, or a fixed name when none remains.
QString PlayPanelBackgroundFile(const QString &Folder, const QString &BkgndName);
