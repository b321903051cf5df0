/*
 * Runs the page that picks a download folder. The constructor builds the widgets, then Execute
 * fills them from the settings, runs the modal loop and returns the page result that Finish left
 * in FResult. Typing, SelectFolder and DriveSelected all meet in edTargetFolder, and TargetFolder
 * hands out what stands there; the folder is not written to the settings here, just the check box
 * is. ShowAsWizardPage has to come before Execute, because the navigator is drawn at the start of
 * the run.
 */
#include "nowplaying/widgets/DownloadPathWizard.h"

#include "controls/UltraWizardHeader.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "nowplaying/widgets/DriveSelectWnd.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmDownloadPathWizard::TfmDownloadPathWizard(TMdrMediaSettings *settings, QWidget *parent)
    : QDialog(parent),
      Translator(QStringLiteral("fmDownloadPathWizard"), GlobalLangDispatcher()),
      FSettings(settings)
{
    setObjectName(QStringLiteral("fmDownloadPathWizard"));
    Translator.AddTexts({
        {"Caption", "Target Folder Wizard", "目标文件夹向导"},
        {"HeaderCaption", "Select download target folder", "选择下载目标文件夹"},
        {"HeaderComment", "Recommend select the drive that free space is large.", "建议选择可用空间大的磁盘。"},
        {"TargetFolder", "Target Folder:", "目标文件夹："},
        {"Select", "Select", "选择"},
        {"ShowNextTime", "Show Next Time", "下次继续显示"},
        {"Prev", "Prev", "上一步"},
        {"Next", "Next", "下一步"},
        {"Finish", "Finish", "完成"},
        {"Prompt_SelectTargetFolder", "Select Target Folder", "选择目标文件夹"},
    });
    whHeader = new TUltraWizardHeader(this);
    whHeader->setObjectName(QStringLiteral("whHeader"));
    fpNav = new QWidget(this);
    fpNav->setObjectName(QStringLiteral("fpNav"));
    fpNav->hide();
    lbTargetFolder = new QLabel(this);
    edTargetFolder = new QLineEdit(this);
    edTargetFolder->setObjectName(QStringLiteral("edTargetFolder"));
    btnSelect = new QPushButton(this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    // Push buttons in a dialog are auto-default, so with the focus here Enter would open the
    // folder dialog. Switched off, Enter stays with Finish, the default button.
    btnSelect->setAutoDefault(false);
    fpDrive = new QWidget(this);
    fpDrive->setObjectName(QStringLiteral("fpDrive"));
    DriveList = new TfmSelectDrive(fpDrive);
    cbShowNextTime = new QCheckBox(this);
    cbShowNextTime->setObjectName(QStringLiteral("cbShowNextTime"));
    btnPrev = new QPushButton(this);
    btnPrev->setObjectName(QStringLiteral("btnPrev"));
    btnNext = new QPushButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnFinish = new QPushButton(this);
    btnFinish->setObjectName(QStringLiteral("btnFinish"));
    btnFinish->setDefault(true);
    // Alone, the page can only finish.
    btnPrev->hide();
    btnNext->hide();

    auto *driveLayout = new QVBoxLayout(fpDrive);
    driveLayout->setContentsMargins(0, 0, 0, 0);
    driveLayout->addWidget(DriveList);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(lbTargetFolder);
    folderRow->addWidget(edTargetFolder, 1);
    folderRow->addWidget(btnSelect);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbShowNextTime);
    buttons->addStretch(1);
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnFinish);
    auto *page = new QVBoxLayout;
    page->addLayout(folderRow);
    page->addWidget(fpDrive, 1);
    page->addLayout(buttons);
    auto *body = new QHBoxLayout;
    body->addWidget(fpNav);
    body->addLayout(page, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(whHeader);
    layout->addLayout(body, 1);
    setFixedSize(ClientWidth, ClientHeight);

    connect(btnPrev, &QPushButton::clicked, this, [this] { Finish(PagePrev); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Finish(PageNext); });
    connect(btnFinish, &QPushButton::clicked, this, [this] { Finish(PageFinish); });
    connect(btnSelect, &QPushButton::clicked, this, &TfmDownloadPathWizard::SelectFolder);
    // The hook answers later language changes; the call after it sets the first texts.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

// The fallback is looked up at each call, so a global catalogue set after the page was built still
// counts. The result may be null, which is why Execute tests it.
TMdrMediaSettings *TfmDownloadPathWizard::Settings() const
{
    return FSettings ? FSettings : MediaSettings;
}

void TfmDownloadPathWizard::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    whHeader->SetCaptions({Translator.GetText(QStringLiteral("HeaderCaption"))});
    whHeader->SetComments({Translator.GetText(QStringLiteral("HeaderComment"))});
    lbTargetFolder->setText(Translator.GetText(QStringLiteral("TargetFolder")));
    btnSelect->setText(Translator.GetText(QStringLiteral("Select")));
    cbShowNextTime->setText(Translator.GetText(QStringLiteral("ShowNextTime")));
    btnPrev->setText(Translator.GetText(QStringLiteral("Prev")));
    btnNext->setText(Translator.GetText(QStringLiteral("Next")));
    btnFinish->setText(Translator.GetText(QStringLiteral("Finish")));
}

int TfmDownloadPathWizard::Execute()
{
    TUltraWindowPlace::CenterOnScreen(*this);
    TMdrMediaSettings *settings = Settings();
    // Without settings the box starts ticked, so the page would ask again.
    cbShowNextTime->setChecked(!settings || settings->DownloadSetting->SelectTargetBeforeDownload);
    const QString folder = settings ? platform::fromStoredPath(settings->DownloadSetting->GetDownloadTargetFolder())
                                    : QString();
    edTargetFolder->setText(folder);
    edTargetFolder->setToolTip(folder);
    // isHidden tells whether the panel itself was hidden, as the constructor does. isVisible would
    // be false here in both modes, since the dialog is not on the screen yet.
    if (!fpNav->isHidden())
        ShowNavigator(fpNav, wniiDownloadPath);
    // The hook lives for the modal run alone. RefreshDrives preselects a volume without firing it,
    // so the stored folder stays in the edit until the user clicks a row.
    DriveList->OnSelectDrive = [this](TfmSelectDrive *) { DriveSelected(); };
    DriveList->RefreshDrives();
    // Reset so that the result of an earlier run, such as PagePrev, cannot come back.
    FResult = PageFinish;
    const int modal = exec();
    DriveList->OnSelectDrive = nullptr;
    // Escape and the window's close button end here: the check box is dropped and nothing is
    // saved.
    if (modal != QDialog::Accepted)
        return PageFinish;
    // Prev and Next accept the dialog too, so the check box is stored on those ways out as well as
    // on Finish.
    if (settings) {
        settings->DownloadSetting->SelectTargetBeforeDownload = cbShowNextTime->isChecked();
        settings->SaveAll();
    }
    return FResult;
}

// Clears the hidden state that Execute tests, so call it before Execute.
void TfmDownloadPathWizard::ShowAsWizardPage()
{
    fpNav->show();
    btnPrev->show();
    btnNext->show();
}

// Spaces around the typed text are dropped first: " /data/music " gives "/data/music/", while "/"
// stays as it is.
QString TfmDownloadPathWizard::TargetFolder() const
{
    const QString folder = edTargetFolder->text().trimmed();
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Passes all the volumes, not just the listed ones: the present folder may lie on a volume the
// list leaves out, and its own mount point must still be found to be cut off. With an empty edit
// there is no path to move, so the click changes nothing.
void TfmDownloadPathWizard::DriveSelected()
{
    const QString folder = edTargetFolder->text();
    if (folder.isEmpty())
        return;
    const QString moved = TfmSelectDrive::MoveToVolume(folder, DriveList->SelectDrive(), DriveList->Volumes());
    edTargetFolder->setText(moved);
    edTargetFolder->setToolTip(moved);
}

// FResult must be set before accept, which ends the modal loop in Execute that then returns it.
void TfmDownloadPathWizard::Finish(int result)
{
    FResult = result;
    accept();
}

// The dialog opens at the folder now in the edit. Cancelling returns an empty string, which leaves
// the edit alone.
void TfmDownloadPathWizard::SelectFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, Translator.GetText(QStringLiteral("Prompt_SelectTargetFolder")), edTargetFolder->text());
    if (chosen.isEmpty())
        return;
    edTargetFolder->setText(chosen);
    edTargetFolder->setToolTip(chosen);
}
