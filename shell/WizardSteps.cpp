/*
 * Holds the wizard's order of steps apart from its widgets. RunWizardSteps asks a callback to show
 * each page, keeps the answers and lets NextWizardStep pick the following step until Apply is
 * reached. PlayPanelBackgroundFile stands apart and builds the path of a background picture.
 */
#include "shell/WizardSteps.h"

#include "foundation/UltraSysUtils.h"
#include "platform/Paths.h"

// Result 0 is next, 1 is previous, and other values count as finish, which leads to End or, from
// End itself, to Apply.
TMdrWizardStep NextWizardStep(TMdrWizardStep Step, int Result, bool SetPageShown)
{
    using S = TMdrWizardStep;
    const bool next = Result == 0;
    const bool prev = Result == 1;
    switch (Step) {
    case S::First: return next ? S::MelvaneSet : S::End;
    case S::MelvaneSet: return next ? S::DownloadPath : prev ? S::First : S::End;
    case S::DownloadPath:
        // A set page that was passed over would be passed over again and send the user forward, so
        // going back skips it.
        if (prev)
            return SetPageShown ? S::MelvaneSet : S::First;
        return next ? S::DownloadMode : S::End;
    case S::DownloadMode: return next ? S::End : prev ? S::DownloadPath : S::End;
    case S::End: return prev ? S::DownloadMode : S::Apply;
    case S::Apply: break;
    }
    return S::Apply;
}

TMdrWizardChoices RunWizardSteps(const std::function<TMdrWizardAnswer(TMdrWizardStep)> &ShowPage)
{
    TMdrWizardChoices choices;
    TMdrWizardStep step = TMdrWizardStep::First;
    while (step != TMdrWizardStep::Apply) {
        if (step == TMdrWizardStep::MelvaneSet)
            choices.SetPageShown = false;
        // Records visits in order, so a page seen twice is listed twice.
        choices.Shown.push_back(step);
        const TMdrWizardAnswer answer = ShowPage(step);
        if (step == TMdrWizardStep::MelvaneSet)
            choices.SetPageShown = answer.SetPageShown;
        // Answers count only when left by "Next". A folder accepted once stays chosen if the user
        // returns and then finishes.
        if (answer.Result == 0) {
            switch (step) {
            case TMdrWizardStep::MelvaneSet: choices.DownloadSet = answer.DownloadSet; break;
            case TMdrWizardStep::DownloadPath: choices.TargetFolder = answer.TargetFolder; break;
            case TMdrWizardStep::DownloadMode: choices.SearchType = answer.SearchType; break;
            default: break;
            }
        }
        step = NextWizardStep(step, answer.Result, choices.SetPageShown);
    }
    return choices;
}

QString PlayPanelBackgroundFile(const QString &Folder, const QString &BkgndName)
{
    // The name comes from a set file, maybe off the web: one file name,
    // never a way out of Folder.
    const QString suffix = QStringLiteral(".jpg");
    QString name = TUltraSysUtils::PathComponent(BkgndName);
    if (!name.isEmpty())
        name = TUltraSysUtils::PathComponent(
            platform::fitFileName(name, platform::fileNameLimit(Folder), suffix));
    if (name.isEmpty())
        name = QStringLiteral("ReadyMelvanePlayPanelBkgnd") + suffix;
    QString folder = Folder;
    // "/a" and "/a/" both give "/a/b.jpg"; an empty folder gives just the name, not a path at the
    // root.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + name;
}
