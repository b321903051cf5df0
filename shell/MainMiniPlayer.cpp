// The mini bar in the program: made with the play centre, shown in place of
// the main window when it goes to the tray, hidden when the window returns.

#include "shell/DownMain.h"

#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"

#include <QAction>

void TfmZa3DerIrav::EnsureMiniPlayer()
{
    if (FMiniPlayer)
        return;
    FMiniPlayer = new TfmMiniPlayCenter();
    TfmMiniPlayCenter *bar = FMiniPlayer;
    bar->SetSettingsFile(FRegIniFile);
    bar->OnHideMiniBar = [this](TfmMiniPlayCenter *sender) {
        sender->hide();
        if (FPlayCenter)
            FPlayCenter->RestoreLyricWindowTarget();
    };
    bar->OnRestore = [this](TfmMiniPlayCenter *) { actShowMainWindow->trigger(); };
    bar->OnClickPlay = [this](TfmMiniPlayCenter *) {
        if (FPlayCenter && !FPlayCenter->Playlist()->Playing())
            FPlayCenter->actPlay->trigger();
    };
    bar->OnOpenHomePage = [this] { OpenTextPage("SMSHomePage", DisplayName()); };
    bar->AttachPlayCenter(FPlayCenter);
    if (FPlayCenter)
        FPlayCenter->MiniPlayer = bar;
    actShowMiniPlayer->setEnabled(true);
    actResetMiniPlayerPos->setEnabled(true);
}

TfmMiniPlayCenter *TfmZa3DerIrav::MiniPlayer() const
{
    return FMiniPlayer;
}

void TfmZa3DerIrav::ShowMiniPlayer()
{
    EnsurePlayCenter();
    EnsureMiniPlayer();
    FMiniPlayer->FirstShowed = true;
    MinimizeToTray();
    // Without a notification area the window was only minimised.
    FMiniPlayer->ShowBar();
}

void TfmZa3DerIrav::ResetMiniPlayerPosition()
{
    EnsurePlayCenter();
    EnsureMiniPlayer();
    FMiniPlayer->ResetPosition();
}

void TfmZa3DerIrav::FreeMiniPlayer()
{
    if (!FMiniPlayer)
        return;
    if (FPlayCenter)
        FPlayCenter->RestoreLyricWindowTarget();
    FMiniPlayer->hide();
    delete FMiniPlayer.data();
}
