// The main window's part in the first-use wizard: its pages in order, what
// they chose applied, and a set's picture as the play panel's background.
#include "shell/DownMain.h"

#include "artistsets/widgets/MelvaneWnd.h"
#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "controls/UltraPanel.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"
#include "shell/ImportCommands.h"
#include "shell/WizardPages.h"
#include "shell/WizardSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSpinBox>

#include <spdlog/spdlog.h>

// Saves the set's picture to a file, points the play panel settings at it, then brings the visible
// background and the background editor into line with them.
bool TfmZa3DerIrav::SetPlayPanelBackgroundFromSet(const QString &BkgndName, const QImage &Bitmap, int FixLeft,
                                                  int FixRight)
{
    // Without a picture or settings there is nothing to store, and neither the disk nor the
    // settings are touched.
    if (Bitmap.isNull() || !MediaSettings)
        return false;
    const QString folder = AppPath + QStringLiteral("MelvaneBkgnd/");
    const QString file = PlayPanelBackgroundFile(folder, BkgndName);
    // The settings change only after the file is written, so they never name a picture that failed
    // to save.
    if (!QDir().mkpath(folder) || !Bitmap.save(file)) {
        spdlog::warn("Cannot save the set's background {}", file.toStdString());
        return false;
    }
    TMdrBackgroundSettings *settings = MediaSettings->BackgroundSetting;
    settings->PlayPanel_BkgndPicFileName = file;
    settings->PlayPanel_FixAreaLeft = FixLeft;
    settings->PlayPanel_FixAreaRight = FixRight;
    // A group alone has no file open: the catalogue writes it.
    MediaSettings->SaveAll();
    // The order matters: the stored settings are applied first, then the panel's present size is
    // given, and the picture is loaded last with both in place.
    if (TfmBackgroundCenter *background = CreateBackgroundCenter()) {
        background->ApplyBackgroundSetting();
        background->SetPanelRect(pnlBackground->rect());
        background->LoadBackground();
    }
    // The editor holds its own copy of the margins. It gets the new ones too, so that it does not
    // go on showing those of the previous picture.
    if (TfmBkgndDIY *editor = CreateBkgndDIY()) {
        editor->edPlayPanel_FixAreaLeft->setValue(FixLeft);
        editor->edPlayPanel_FixAreaRight->setValue(FixRight);
        editor->AddHistoryItem(file);
    }
    return false;
}

// The pages of the wizard are made when their step is first reached and kept for a later run,
// except the set page, which ApplyWizard drops.
TfmFirstWizard *TfmZa3DerIrav::FirstWizard()
{
    if (!FFirstWizard)
        FFirstWizard = std::make_unique<TfmFirstWizard>();
    return FFirstWizard.get();
}

// A new set window is bound to the import commands as it is made. Since ApplyWizard resets the
// pointer, this happens again for the next run.
TfmMelvaneWizard *TfmZa3DerIrav::MelvaneWizard()
{
    if (!FMelvaneWizard) {
        FMelvaneWizard = std::make_unique<TfmMelvaneWizard>();
        Imports().BindSetWindow(*FMelvaneWizard->Melvane);
    }
    return FMelvaneWizard.get();
}

// ShowAsWizardPage is called once, right after creation and before the first Execute.
TfmDownloadPathWizard *TfmZa3DerIrav::DownloadPathWizard()
{
    if (!FDownloadPathWizard) {
        FDownloadPathWizard = std::make_unique<TfmDownloadPathWizard>(MediaSettings);
        FDownloadPathWizard->ShowAsWizardPage();
    }
    return FDownloadPathWizard.get();
}

TfmDownloadModeWizard *TfmZa3DerIrav::DownloadModeWizard()
{
    if (!FDownloadModeWizard)
        FDownloadModeWizard = std::make_unique<TfmDownloadModeWizard>();
    return FDownloadModeWizard.get();
}

TfmEndWizard *TfmZa3DerIrav::EndWizard()
{
    if (!FEndWizard)
        FEndWizard = std::make_unique<TfmEndWizard>();
    return FEndWizard.get();
}

// Runs the steps and gathers the answers first; nothing chosen on the pages is stored until
// ApplyWizard gets them all together.
void TfmZa3DerIrav::RunWizard()
{
    WizardRan = true;
    // The navigator lists the set's step only while there is a set to offer.
    CreateWizardNavigator()->SetItemShown(wniiDownloadMelvane,
                                          QFileInfo::exists(TMdrImportCommands::PresetMelvaneFile()));
    using S = TMdrWizardStep;
    // RunWizardSteps decides which step comes next. This function only shows the page of the step
    // it is given and fills in the fields of the answer that belong to that page.
    const TMdrWizardChoices choices = RunWizardSteps([this](S step) {
        TMdrWizardAnswer answer;
        switch (step) {
        case S::First: answer.Result = FirstWizard()->Execute(); break;
        case S::MelvaneSet:
            // Execute also reports through SetPageShown whether the page came up at all. If it did
            // not, the navigator loses that step as well.
            answer.Result = MelvaneWizard()->Execute(TMdrImportCommands::PresetMelvaneFile(), answer.SetPageShown);
            answer.DownloadSet = FMelvaneWizard->VaneDownloaded();
            if (!answer.SetPageShown)
                CreateWizardNavigator()->SetItemShown(wniiDownloadMelvane, false);
            break;
        case S::DownloadPath:
            // An exception from the page is logged and answered as PageFinish, so it does not
            // escape through the step loop.
            try {
                answer.Result = DownloadPathWizard()->Execute();
            } catch (const std::exception &error) {
                spdlog::error("Target folder page: {}", error.what());
                answer.Result = TfmWizardPage::PageFinish;
            }
            answer.TargetFolder = FDownloadPathWizard->TargetFolder();
            break;
        case S::DownloadMode:
            answer.Result = DownloadModeWizard()->Execute();
            answer.SearchType = FDownloadModeWizard->SearchMode();
            break;
        case S::End: answer.Result = EndWizard()->Execute(); break;
        // No page belongs to this step: the choices are applied after the loop has returned.
        case S::Apply: break;
        }
        return answer;
    });
    ApplyWizard(choices);
}

void TfmZa3DerIrav::ApplyWizard(const TMdrWizardChoices &Choices)
{
    // Collects both settings below into one save and one ApplySettings call. It can only become
    // true when MediaSettings exists, so the block that tests it needs no null check.
    bool changed = false;
    if (MediaSettings && !Choices.TargetFolder.isEmpty()) {
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(Choices.TargetFolder);
        changed = true;
    }
    // NoSearchType marks a mode that was not chosen, and the stored one then stays.
    if (MediaSettings && Choices.SearchType != TMdrWizardChoices::NoSearchType) {
        MediaSettings->SearchSetting->UserSearchMimeType = TMdrUserSearchSongMimeType(Choices.SearchType);
        RefreshSearchMimeType();
        changed = true;
    }
    if (changed) {
        MediaSettings->SaveAll();
        ApplySettings();
    }
    if (Choices.DownloadSet && FMelvaneWizard) {
        // The batch object lives to the end of this block, so it spans both the adding of the
        // keywords and the search that follows.
        const TMdrKeywordBatch batch(*PlayCenter());
        if (FMelvaneWizard->Melvane->DownloadAll())
            Imports().SearchAndDownload();
    }
    // Reached on every run, whether or not the set was taken.
    TMdrImportCommands::RetirePresetMelvane();
    // The set window goes with its page; a later run makes a new one.
    FMelvaneWizard.reset();
}
