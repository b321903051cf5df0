// The main window's part in the first-use wizard: a set's picture as the
// play panel's background.
#include "shell/DownMain.h"

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "shell/WizardSteps.h"

#include <QDir>
#include <QImage>
#include <QSpinBox>

#include <spdlog/spdlog.h>

bool TfmZa3DerIrav::SetPlayPanelBackgroundFromSet(const QString &BkgndName, const QImage &Bitmap, int FixLeft,
                                                  int FixRight)
{
    if (Bitmap.isNull() || !MediaSettings)
        return false;
    const QString folder = AppPath + QStringLiteral("MelvaneBkgnd/");
    const QString file = PlayPanelBackgroundFile(folder, BkgndName);
    if (!QDir().mkpath(folder) || !Bitmap.save(file)) {
        spdlog::warn("Cannot save the set's background {}", file.toStdString());
        return false;
    }
    TMdrBackgroundSettings *settings = MediaSettings->BackgroundSetting;
    settings->PlayPanel_BkgndPicFileName = file;
    settings->PlayPanel_FixAreaLeft = FixLeft;
    settings->PlayPanel_FixAreaRight = FixRight;
    settings->SaveSettings();
    if (TfmBackgroundCenter *background = CreateBackgroundCenter()) {
        background->ApplyBackgroundSetting();
        background->SetPanelRect(pnlBackground->rect());
        background->LoadBackground();
    }
    if (TfmBkgndDIY *editor = CreateBkgndDIY()) {
        editor->edPlayPanel_FixAreaLeft->setValue(FixLeft);
        editor->edPlayPanel_FixAreaRight->setValue(FixRight);
        editor->AddHistoryItem(file);
    }
    return false;
}
