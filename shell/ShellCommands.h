#pragma once

#include "shell/CommandDispatcher.h"
#include "shell/HandOverStore.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QTimer;
class TfmZa3DerIrav;
class TMdrInstanceReceiver;

namespace platform {
class SessionEnd;
class TerminationSignals;
}

// What reaches kavo's main window from outside its controls at run time:
// other starts (re-show, forwarded arguments and command lines), "kavo://"
// payloads, the command line at start, and the requests to end saved
// (message 13028, SIGTERM, SIGINT, SIGHUP, the end of the desktop session;
// a logout's commit request only saves). The commands go to the main window
// and, through the hooks below, to the play centre's imports; an unbound
// hook answers as for a missing file.
class TMdrShellCommands : public QObject, public TMdrCommandTarget
{
public:
    static constexpr int DelayStartDownloadMs = 2000;

    // The window owns it: made last, freed first.
    explicit TMdrShellCommands(TfmZa3DerIrav &window);
    ~TMdrShellCommands() override;

    // Receives other starts under the main window's class name.
    bool Listen();
    // The ordered end: later starts wait for this one to end.
    void StopListening();
    // The start-up sequence's part: the artist set named on the command
    // line, its payload, then its "-SearchKey"; then what other starts
    // handed over before it, in their order. The start starts all downloads
    // after it (StartupStartsDownloads): until then a keyword arms no delayed
    // start, which could fire inside one of the start's waits and start them
    // a second time.
    void RunCommandLine();
    // The start's own start of all downloads comes now: it stands for every
    // delayed start asked for before it.
    void StartupStartsDownloads();
    // Until RunCommandLine, texts handed over by other starts wait: the list
    // they would add to is not loaded yet. They are kept on disk from their
    // arrival until the list is saved after they ran; those a killed run
    // kept run at the next start.
    bool CommandLineRun() const { return FCommandLineRun; }
    const TMdrHandOverStore &HandOverStore() const { return FStore; }
    // The window's ordered end: exiting set, the modal windows closed as
    // cancelled, playback paused and downloads stopped, everything saved
    // once, then the program's end. Runs once.
    void SaveAndQuit();
    bool QuitRequested() const { return FQuitRequested; }

    TMdrCommandDispatcher &Dispatcher() { return *FDispatcher; }
    QTimer *tmDelayStartDownload;

    std::function<bool(const QString &Url)> OnImportWebUrl;
    std::function<bool(const QString &FileName)> OnImportMelvaneFile;
    std::function<bool(const QString &KeywordsText)> OnRunSongListBatchDownloader;
    std::function<void()> OnRefreshPlaylistTree;
    std::function<void()> OnSavePlaylist;
    // Calls done once the list as it is now is saved; unbound: never.
    std::function<void(std::function<void()> done)> OnWhenPlaylistSaved;
    // The play centre's download mode; unbound: no downloads running.
    std::function<TMdrPlaylistDownloadMode()> OnDownloadMode;

    // TMdrCommandTarget
    int AddSearchKeyword(const QString &Keyword, const QString &SubFolder, TMdrPlayItemRenameMode RenameMode,
                         bool Silent, TMdrKeywordActionType ActionType, bool DownloadNow) override;
    void StartAllDownload() override;
    // At once over a stopped list, else after DelayStartDownloadMs.
    void DelayStartDownload() override;
    bool ImportWebUrl(const QString &Url) override;
    bool ImportMelvaneFile(const QString &FileName) override;
    bool RunSongListBatchDownloader(const QString &KeywordsText) override;
    void RefreshPlaylistTree() override;
    void SavePlaylist() override;
    QString HotAloneSongFolder() const override;

private:
    // tmDelayStartDownload's work.
    void DelayedStartDownload();

    // Runs the texts other starts handed over, unless the command line has
    // not run yet. Texts that arrive while earlier ones still run (a
    // target-folder page is open) join them.
    void RunHandedOver();
    // Runs the texts waiting (after the program's own command line when
    // asked) as one batch of keywords: songs handed over together (the
    // chart browser's checked songs) ask for the target folder once.
    void RunWaitingTexts(bool OwnCommandLineFirst = false);

    TfmZa3DerIrav &FWindow;
    std::unique_ptr<TMdrCommandDispatcher> FDispatcher;
    TMdrHandOverStore FStore;
    std::deque<TMdrHandOverStore::TText> FHandedOver; // waiting to run
    bool FCommandLineRun = false;
    // From the command line's run to the start's own start of downloads.
    bool FStartupStartPending = false;
    bool FRunningTexts = false;
    // A text kept by a killed run is running: its keyword may be in the
    // list already, saved before the kill.
    bool FRunningEarlierText = false;
    TMdrInstanceReceiver *FReceiver;
    platform::TerminationSignals *FSignals;
    platform::SessionEnd *FSession;
    bool FQuitRequested = false;
};
