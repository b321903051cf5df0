#include "shell/ShellCommands.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraText.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/SessionEnd.h"
#include "platform/TerminationSignals.h"
#include "shell/CommandForwarding.h"
#include "shell/DownMain.h"

#include <QAction>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <csignal>
#include <optional>

TMdrShellCommands::TMdrShellCommands(TfmZa3DerIrav &window)
    : tmDelayStartDownload(new QTimer(this))
    , FWindow(window)
    , FDispatcher(std::make_unique<TMdrCommandDispatcher>(*this, GlobalCommandLine(), window.MessageWindow(),
                                                          TfmZa3DerIrav::CallCmdLineProtocolUrlMessage()))
    , FStore(AppPath + QLatin1String(TMdrHandOverStore::DefaultFileName))
    , FReceiver(new TMdrInstanceReceiver(this))
    , FSignals(new platform::TerminationSignals(this))
    , FSession(new platform::SessionEnd(this))
{
    // What a killed run was handed over comes first.
    for (TMdrHandOverStore::TText &text : FStore.Load())
        FHandedOver.push_back(std::move(text));
    tmDelayStartDownload->setObjectName(QStringLiteral("tmDelayStartDownload"));
    tmDelayStartDownload->setSingleShot(true);
    tmDelayStartDownload->setInterval(DelayStartDownloadMs);
    connect(tmDelayStartDownload, &QTimer::timeout, this, &TMdrShellCommands::DelayedStartDownload);

    FReceiver->OnReShow = [this] { FWindow.RestoreFromTray(); };
    // A text is on disk before the start that handed it over hears that it
    // arrived.
    FReceiver->OnKeep = [this](const QString &text, bool whole) { FHandedOver.push_back(FStore.Keep(text, whole)); };
    FReceiver->OnForwardedArgument = [this](const QString &) { RunHandedOver(); };
    FReceiver->OnCommandText = [this](const QString &) { RunHandedOver(); };
    FReceiver->OnSaveAndQuit = [this] { SaveAndQuit(); };

    // In place of the desktop's end messages: the ending signals and the
    // session's end.
    FSignals->OnSignal = [this](int signal) {
        spdlog::info("Signal {}: ending saved", signal);
        SaveAndQuit();
    };
    FSignals->install({SIGTERM, SIGINT, SIGHUP});
    // A logout's commit request may still be cancelled: it only saves. The
    // program ends when the session does.
    FSession->OnCommitRequest = [this](QSessionManager &) { FWindow.SaveForSession(); };
    FSession->OnEnd = [this] {
        spdlog::info("The session ends: ending saved");
        SaveAndQuit();
        return true;
    };
}

TMdrShellCommands::~TMdrShellCommands() = default;

bool TMdrShellCommands::Listen()
{
    return FReceiver->Listen();
}

void TMdrShellCommands::StopListening()
{
    FReceiver->StopListening();
}

void TMdrShellCommands::RunCommandLine()
{
    FDispatcher->OpenCommandLineArtistSet();
    FDispatcher->PostCommandLineProtocol();
    FCommandLineRun = true;
    FStartupStartPending = true;
    // The start's own keyword and those handed over meanwhile came together.
    RunWaitingTexts(true);
}

void TMdrShellCommands::StartupStartsDownloads()
{
    FStartupStartPending = false;
    tmDelayStartDownload->stop();
}

void TMdrShellCommands::RunHandedOver()
{
    if (FCommandLineRun && !FRunningTexts)
        RunWaitingTexts();
}

void TMdrShellCommands::RunWaitingTexts(bool OwnCommandLineFirst)
{
    const QScopedValueRollback running(FRunningTexts, true);
    std::optional<TMdrKeywordBatch> batch;
    if (TfmPlayCenter *center = FWindow.PlayCenter())
        batch.emplace(*center);
    if (OwnCommandLineFirst)
        FDispatcher->RunOwnCommandLine();
    quint64 ran = 0;
    while (!FHandedOver.empty()) {
        const TMdrHandOverStore::TText text = std::move(FHandedOver.front());
        FHandedOver.pop_front();
        ran = text.Serial;
        const QScopedValueRollback earlier(FRunningEarlierText, text.Earlier);
        if (text.Whole)
            FDispatcher->HandleCommandText(text.Text);
        else
            FDispatcher->HandleForwardedArgument(text.Text);
    }
    // Kept until the list they went to is saved.
    if (ran != 0 && OnWhenPlaylistSaved)
        OnWhenPlaylistSaved([self = QPointer(this), ran] {
            if (self)
                self->FStore.Release(ran);
        });
}

void TMdrShellCommands::SaveAndQuit()
{
    if (FQuitRequested)
        return;
    FQuitRequested = true;
    // The ordered end stops, saves once and ends the program.
    FWindow.ShutdownOnce();
    FWindow.close();
}

int TMdrShellCommands::AddSearchKeyword(const QString &Keyword, const QString &SubFolder,
                                        TMdrPlayItemRenameMode RenameMode, bool Silent,
                                        TMdrKeywordActionType ActionType, bool DownloadNow)
{
    if (FRunningEarlierText) {
        // Found, not added a second time.
        TfmPlayCenter *center = FWindow.PlayCenter();
        if (const int index =
                center ? center->Playlist()->IndexOfKeyword(TUltraText::NormalizeText(Keyword, u' ')) : -1;
            index >= 0)
            return index;
    }
    return FWindow.AddSearchKeyword(Keyword, SubFolder, RenameMode, Silent, ActionType, DownloadNow);
}

void TMdrShellCommands::StartAllDownload()
{
    // The play centre's action, once it is there.
    FWindow.actStartAllDownload->trigger();
}

void TMdrShellCommands::DelayedStartDownload()
{
    if (IsExiting())
        return;
    // Starting them again would only rebuild the search queue of a running
    // search-and-download.
    if (OnDownloadMode && OnDownloadMode() == pdmSearchDownloadAll)
        return;
    StartAllDownload();
}

void TMdrShellCommands::DelayStartDownload()
{
    // The start starts them all once its command line ran.
    if (FStartupStartPending)
        return;
    // A stopped list has nothing running to let settle first: the keyword
    // just handed over is searched at once.
    if (OnDownloadMode && OnDownloadMode() == pdmNone && !IsExiting()) {
        tmDelayStartDownload->stop();
        StartAllDownload();
        return;
    }
    tmDelayStartDownload->start();
}

bool TMdrShellCommands::ImportWebUrl(const QString &Url)
{
    return OnImportWebUrl && OnImportWebUrl(Url);
}

bool TMdrShellCommands::ImportMelvaneFile(const QString &FileName)
{
    return OnImportMelvaneFile && OnImportMelvaneFile(FileName);
}

bool TMdrShellCommands::RunSongListBatchDownloader(const QString &KeywordsText)
{
    return OnRunSongListBatchDownloader && OnRunSongListBatchDownloader(KeywordsText);
}

void TMdrShellCommands::RefreshPlaylistTree()
{
    if (OnRefreshPlaylistTree)
        OnRefreshPlaylistTree();
}

void TMdrShellCommands::SavePlaylist()
{
    if (OnSavePlaylist)
        OnSavePlaylist();
}

QString TMdrShellCommands::HotAloneSongFolder() const
{
    return FWindow.Translator.GetText(QStringLiteral("DovedUvoHotAloneSong"));
}
