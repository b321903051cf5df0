// The main window's side of the keyword hand-off and the messages and
// notices that reach it from outside its own controls.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraText.h"
#include "foundation/UltraTextFormat.h"
#include "media/DownloadExchange.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ShellCommands.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>

#include <spdlog/spdlog.h>

void TfmZa3DerIrav::InstallHandOff()
{
    // RefreshSearchMimeType builds the key SearchMimeTypeHint plus the number of the chosen type,
    // so the digits 0 to 2 have to match the values of the enum. The %s and %.0f places are filled
    // by TUltraTextFormat::Format, so a changed text must keep their kind and number.
    Translator.AddTexts({
        {"Prompt_SearchKeyExistInPlaylist", "%s is had downloaded in playlist.", "%s 已经下载到播放列表中。"},
        {"Prompt_SearchKeyExistInDownloading", "The song: %s downloading!", "歌曲：%s 正在下载中！"},
        {"Prompt_SearchKeyExistInDownloaded", "The song:%s have already in downloaded list.",
         "歌曲：%s 已经在已下载列表中。"},
        {"ReadyPlayFmtStr", "Click play: %s", "点击播放：%s"},
        {"FmtText_DownloadSpeed", "%.0fK/s", "%.0fK/s"},
        {"Hint_VolumeLock", "Lock the volume of this song", "锁定本歌曲的音量"},
        {"Hint_VolumeUnlock", "Unlock the volume of this song", "解除本歌曲的音量锁定"},
        {"SearchMimeTypeHint0", "Download All Media Formats", "下载所有媒体格式"},
        {"SearchMimeTypeHint1", "Download WMA", "下载WMA"},
        {"SearchMimeTypeHint2", "Download MP3", "下载MP3"},
        {"SearchMime_All", "All"},
        {"SearchMime_Wma", "WMA", "WMA"},
        {"SearchMime_Mp3", "MP3", "MP3"},
    });

    // The message is only a signal: its content is ignored and the total is added up afresh, so a
    // late or repeated one does no harm.
    FMessageWindow->setHandler(NotifyDownloadSpeedMessage(), [this](const platform::Message &) {
        ShowDownloadSpeed(TotalDownloadSpeed());
        return 0;
    });
}

void TfmZa3DerIrav::BindCommandHooks()
{
    // The hooks look at FPlayCenter when they are called, not when they are bound, so they may be
    // set before the play centre is made. The import hooks further down need no such test, because
    // Imports() makes the centre on demand.
    FCommands->OnRefreshPlaylistTree = [this] {
        if (FPlayCenter)
            FPlayCenter->RefreshPlaylistTree();
    };
    FCommands->OnSavePlaylist = [this] {
        if (FPlayCenter)
            FPlayCenter->SavePlaylist();
    };
    FCommands->OnWhenPlaylistSaved = [this](std::function<void()> done) {
        if (FPlayCenter)
            FPlayCenter->WhenPlaylistSaved(std::move(done));
    };
    FCommands->OnDownloadMode = [this] { return FPlayCenter ? FPlayCenter->Playlist()->DownloadMode : pdmNone; };
    // The imports come with the play centre.
    FCommands->OnImportMelvaneFile = [this](const QString &FileName) { return Imports().ImportMelvaneFile(FileName); };
    FCommands->OnImportWebUrl = [this](const QString &Url) { return Imports().ImportWebUrl(Url); };
    FCommands->OnRunSongListBatchDownloader = [this](const QString &KeywordsText) {
        return Imports().RunSongListBatchDownloader(KeywordsText);
    };
}

void TfmZa3DerIrav::BindPlayCenterNotices()
{
    // The play centre has to exist by now: it is used without a test from here on.
    TfmPlayCenter *center = FPlayCenter;
    // The caption names the playing song: it follows the song too.
    center->OnPlayingInfoChanged = [this](TfmPlayCenter *) {
        RefreshPlayPanel();
        RefreshTitle();
    };
    center->OnTitleChanged = [this](TfmPlayCenter *) { RefreshTitle(); };
    center->OnPlaylistCountChanged = [this](TfmPlayCenter *) { RefreshPlaylistCount(); };
    center->OnPromptText = [this](TfmPlayCenter *sender) { ShowPrompt(sender->PromptText); };
    center->OnPlayStateText = [this](TfmPlayCenter *sender) {
        lbSongTitle->setText(sender->EventText1);
        lbSongTitle->setToolTip(sender->EventText1);
    };
    center->OnStreamMoved = [this](TfmPlayCenter *) { ShowPlayPosition(); };
    center->OnPlayDone = [this](TfmPlayCenter *) { ClearPlayPanel(); };
    // The ready text is written after the clearing so that it stays on the panel. A song that
    // merely ends, in OnPlayDone, clears the panel without naming the next one to play.
    center->OnPlayStopped = [this](TfmPlayCenter *) {
        ClearPlayPanel();
        ShowReadyText();
        RefreshTitle();
    };
    center->OnShowOptions = [this](TfmPlayCenter *) { actShowOptions->trigger(); };
    BindSongWebPages();
    // Stopping comes before saving, so that what is saved is the state after the stop.
    center->OnBeforeShutDown = [this](TfmPlayCenter *) {
        PauseAndStopAll();
        SaveAll();
    };
    // The order of the parameters differs: renameMode comes last here but third in
    // AddSearchKeyword. The centre gets the entry's index, or -1 when no entry was added for the
    // keyword.
    center->OnExternalSearch = [this](void *, const QString &key, const QString &subFolder, bool downloadNow,
                                      TMdrKeywordActionType actionType, bool silent,
                                      TMdrPlayItemRenameMode renameMode) {
        return qint32(AddSearchKeyword(key, subFolder, renameMode, silent, actionType, downloadNow));
    };
    actDownloadKeyword->setEnabled(true);
    connect(actDownloadKeyword, &QAction::triggered, center->actDownloadKeyword, &QAction::trigger);
    // These calls catch up on what the panel could not do before the centre existed: the box takes
    // over the centre's text and history, the playlist gets the stored search type, and the count
    // is shown.
    MirrorSearchBox();
    RefreshSearchMimeType();
    RefreshPlaylistCount();
}

// Returns the index of the new entry. A result of -1 need not be a failure: it also comes when
// CheckExistSongs found the song and dealt with the request itself.
int TfmZa3DerIrav::AddSearchKeyword(const QString &Keyword, const QString &SubFolder,
                                    TMdrPlayItemRenameMode RenameMode, bool Silent,
                                    TMdrKeywordActionType ActionType, bool DownloadNow)
{
    const QString key = TUltraText::NormalizeText(Keyword, QLatin1Char(' '));
    if (key.isEmpty())
        return -1;
    spdlog::info("Keyword handed over: \"{}\" sub-folder \"{}\" rename {} silent {} action {} download now {}",
                 key.toStdString(), SubFolder.toStdString(), int(RenameMode), Silent, int(ActionType), DownloadNow);
    // The line is written out at once, so that it is in the log even if the program ends abruptly
    // during the search.
    spdlog::default_logger()->flush();
    // CheckExistSongs uses the play centre and the download centre without testing them, so both
    // have to be made before it.
    EnsureForms();
    if (CheckExistSongs(key, Silent, ActionType, DownloadNow))
        return -1;
    TMdrSimplePlaylistManager *engine = FPlayCenter->Playlist();
    // A new entry does not interrupt: asked to play while another song plays, it is only added. A
    // silent request never starts play here.
    const bool playWhenIdle = ActionType == katPlay && !engine->Playing() && !Silent;
    // The search is asked for before the list's refresh, which may wait
    // out the refresh interval handling events: the search starts in that
    // wait, not after it.
    const int index = FPlayCenter->AddOnlineSong(key, playWhenIdle, SubFolder, RenameMode, Silent, false);
    if (DownloadNow) {
        engine->RequestSearchAndDownload();
        if (index >= 0)
            FPlayCenter->RefreshPlaylist();
    }
    RefreshPlaylistCount();
    return index;
}

// True means that the song is already there or on its way and the request is dealt with, so the
// caller must not add it. Three places are asked: the playlist, the downloads under way and the
// finished downloads.
bool TfmZa3DerIrav::CheckExistSongs(const QString &Key, bool Silent, TMdrKeywordActionType ActionType,
                                    bool DownloadNow)
{
    const TMdrMediaSettings *settings = MediaSettings;
    // Without settings, or with the check switched off, duplicates are let through.
    if (!settings || !settings->SearchSetting->ExistSongsChecked)
        return false;
    TMdrCheckExistSongsData found;
    TMdrSimplePlaylistManager *engine = FPlayCenter->Playlist();
    if (const int index = engine->IndexOfKeyword(Key); index >= 0) {
        // An entry counts only with its file: one whose file was deleted does not stop a new
        // download. IsFileFound is asked only when the entry has no file name.
        const TMdrSimplePlaylistItem *entry = engine->GetPlayItem(index);
        // An online entry whose song is still on its way has none yet.
        const bool present =
            !engine->IsUnderWay(entry)
            && (!entry->FileName.isEmpty() ? QFileInfo(entry->FileName).isFile() : entry->IsFileFound());
        if (present) {
            found.InPlaylist = true;
            found.PlaylistIndex = index;
        }
    }
    if (const int index = FDownloadCenter->IndexOfDownloadingKeyword(Key); index >= 0) {
        found.InDownloading = true;
        found.DownloadingIndex = index;
    } else if (engine->IndexOfKeywordUnderWay(Key) >= 0) {
        // The play centre's own downloads count too: a second entry would
        // download the song again and overwrite the first's file.
        found.InDownloading = true;
    }
    const TMdrLocalDownItemObject *finished = FDownloadCenter->LocalDownloads().FinishedCatalog();
    // A finished record also needs its file on the disk. The catalog may be null, so InDownloaded
    // being set implies that finished can be used below.
    if (const int index = FDownloadCenter->IndexOfDownloadedKeyword(Key); index >= 0 && finished) {
        const TMdrLocalDownItemObject *record = finished->GetItem(index);
        if (record && QFileInfo(record->Task().GetFinalFileName()).isFile()) {
            found.InDownloaded = true;
            found.DownloadedIndex = index;
        }
    }
    if (!found.InPlaylist && !found.InDownloading && !found.InDownloaded)
        return false;

    // Silent holds back only the notice; the playing and scrolling below still happen. With
    // several finds the playlist is named first, then the running download, then the finished one.
    if (!Silent) {
        const char *key = found.InPlaylist      ? "Prompt_SearchKeyExistInPlaylist"
                          : found.InDownloading ? "Prompt_SearchKeyExistInDownloading"
                                                : "Prompt_SearchKeyExistInDownloaded";
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(DisplayName(),
                                      TUltraTextFormat::Format(Translator.GetText(QLatin1String(key)), {Key}), 10, 1);
    }
    // Stays -1 for a song that is only being downloaded: there is nothing to play or scroll to
    // yet. Found in the playlist at 4 and among the finished at 2, index becomes 4 and no second
    // entry is made.
    int index = -1;
    if (found.InPlaylist) {
        index = found.PlaylistIndex;
    } else if (found.InDownloaded && found.DownloadedIndex < finished->Count()) {
        // A song finished but not listed gets a playlist entry made from its download record, so
        // that it can be played without a new search.
        index = FPlayCenter->AddDownloadItem(&finished->GetItem(found.DownloadedIndex)->Task(), DownloadNow);
    }
    if (index >= 0 && index < engine->EntryCount()) {
        // Unlike a newly added entry, a song already there is played at once, even while another
        // one plays.
        if (ActionType == katPlay)
            FPlayCenter->PlayIndex(index);
        else if (DownloadNow)
            FPlayCenter->ScrollToEntry(engine->GetPlayItem(index));
    }
    RefreshPlaylistCount();
    // Also true when no entry was touched, as for a song still downloading: the caller then adds
    // nothing.
    return true;
}
