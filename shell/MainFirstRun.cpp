// What the main window does once the list is loaded: the greeting of a first
// run, and the connection check behind the recommendation strip.

#include "shell/DownMain.h"
#include "shell/ImportCommands.h"

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "foundation/AppPaths.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraThread.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/IniFile.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

// RunFirstRun greets only while this file lies in AppPath, and removes it afterwards.
const QString FirstRunMarker = QStringLiteral("FirstRun.txt");
const QString DefaultWelcomeSong = QStringLiteral("Welcome.mp3");
const QString FirstRunBackground = QStringLiteral("FirstRun_Background.jpg");

// Empty without the global resource. The callers test the path with isFile, so they then fall back
// to their defaults.
QString languageSettingsFile()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    return res ? res->GetLanguageFile(SettingsIniName) : QString();
}

// The owner frees the timer. It is handed back stopped, so the caller can connect it before
// anything starts it.
QTimer *newStartTimer(QObject *owner, const char *name, int interval)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}

} // namespace

void TfmZa3DerIrav::InstallFirstRun()
{
    tmFirstRun = newStartTimer(this, "tmFirstRun", FirstRunIntervalMs);
    connect(tmFirstRun, &QTimer::timeout, this, &TfmZa3DerIrav::RunFirstRun);
    tmLoadRecommend = newStartTimer(this, "tmLoadRecommend", LoadRecommendIntervalMs);
    connect(tmLoadRecommend, &QTimer::timeout, this, &TfmZa3DerIrav::RestartConnectivityCheck);
}

void TfmZa3DerIrav::RunFirstRun()
{
    // When the method is called directly, this also cancels a timeout still pending, which would
    // run it a second time.
    tmFirstRun->stop();
    const QString marker = AppPath + FirstRunMarker;
    if (QFileInfo(marker).isFile()) {
        // Both steps share one try: a throw from the song skips the background, but the marker is
        // still removed and the preset set below is still looked for.
        try {
            PlayWelcomeSong();
            RecordFirstRunBackground();
        } catch (...) {
            spdlog::warn("First run: a step failed");
        }
        // One greeting, also when a step failed.
        QFile::remove(marker);
    }
    // Stands outside the marker test: a preset file still lying in the program folder is offered
    // on a later start too, unless the wizard ran.
    if (!WizardRan)
        if (const QString preset = TMdrImportCommands::PresetMelvaneFile(); QFileInfo(preset).isFile())
            FCommands->ImportMelvaneFile(preset);
}

void TfmZa3DerIrav::PlayWelcomeSong()
{
    QString name = DefaultWelcomeSong;
    // The default name holds without a settings file as well as without the key in it.
    if (const QString settings = languageSettingsFile(); QFileInfo(settings).isFile())
        name = platform::IniFile(settings).readString(u"General", u"WelcomeSong", DefaultWelcomeSong);
    const QString song = GetProgramFile(name);
    if (name.isEmpty() || !QFileInfo(song).isFile())
        return;
    EnsurePlayCenter();
    // A song already listed is played where it stands, so that a repeated greeting adds no second
    // entry.
    const int index = FPlayCenter->Playlist()->IndexOfFileName(song);
    if (index >= 0) {
        FPlayCenter->PlayIndex(index);
        return;
    }
    // PlayIndex(0) counts on the new song standing first in the list, hence the 0 given here.
    FPlayCenter->AddLocalFile(song, 0);
    FPlayCenter->RefreshPlaylistTree();
    FPlayCenter->PlayIndex(0);
}

void TfmZa3DerIrav::RecordFirstRunBackground()
{
    CreateBackgroundCenter();
    TfmBkgndDIY *editor = CreateBkgndDIY();
    const QString picture = GetProgramFile(FirstRunBackground);
    if (!editor || !QFileInfo(picture).isFile())
        return;
    // The title stays empty when the language settings name none; the picture is recorded all the
    // same.
    QString title;
    if (const QString settings = languageSettingsFile(); QFileInfo(settings).isFile())
        title = platform::IniFile(settings).readString(u"General", u"FirstRunBackground", QString());
    editor->AddHistoryItem(picture, title);
}

// ---------------------------------------------------------------- connection check

void TfmZa3DerIrav::RestartConnectivityCheck()
{
    // The previous check is ended first, so at most one runs, and none is left running when the
    // test below returns early.
    TerminateConnectivityCheck();
    // Only the strip of the maker's server reads the answer: without the
    // server nothing is probed.
    if (FShutdownStarted || GetMakerServerUrl(TMdrRecommendStrip::PagePath).isEmpty())
        return;
    auto *thread = new TUltraThread();
    // The closure uses the window through this, so the thread has to be ended by
    // TerminateConnectivityCheck before the window goes.
    thread->OnExecute = [this](TUltraThread *self) {
        TfmUltraGlobalRes *res = UltraGlobalRes();
        if (!res)
            return;
        res->CheckInternetConnection();
        const bool offline = res->IsOffline();
        // A check told to end during its probe drops its answer, so that it does not overwrite
        // that of the check which replaced it.
        if (!self->Terminated())
            self->Synchronize([this, offline] {
                LoadRecommendStrip(offline);
                if (OnConnectivityChecked)
                    OnConnectivityChecked(offline);
            });
    };
    // The member is set before Resume, so that the running thread can be ended from the first
    // moment.
    FConnectivityThread = thread;
    thread->Resume();
}

void TfmZa3DerIrav::TerminateConnectivityCheck()
{
    TerminateAndFreeThread(FConnectivityThread);
}
