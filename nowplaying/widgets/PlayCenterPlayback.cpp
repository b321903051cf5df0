// The play centre's play and download commands, and what it shows of the
// engine's events.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "web/DownloadCaches.h"
#include "web/LocalDownloadManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTreeView>

#include <spdlog/spdlog.h>

void TfmPlayCenter::PlayExecute()
{
    // A paused song is resumed rather than played again, so the pause is tested before anything
    // that would start an entry.
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    if (engine.Paused()) {
        engine.Resume();
        if (OnNowPlayingPaused)
            OnNowPlayingPaused(false);
    } else if (engine.EntryCount() > 0) {
        // An entry is already current, for instance after a stop: it is played by its own index
        // and the focused row is ignored.
        if (engine.PlayingItem()) {
            engine.Play(engine.GetPlayingIndex());
        } else {
            // With no current entry the focused row is taken, or row 0 when no row has the focus.
            // The playing index is set before Play, which gets -1 here instead of a row.
            const QModelIndex focused = treePlaylist->currentIndex();
            engine.SetPlayingIndex(focused.isValid() ? focused.row() : 0);
            engine.Play(-1);
        }
    }
    ShowPauseAction(true);
    RefreshPlaylistTree();
}

void TfmPlayCenter::StopExecute()
{
    RefreshPlaylistTree();
    FPlaylist->StopPlaying();
    // Usually falls inside the interval begun by the refresh above. Then it only arms
    // tmRefreshPending, and the stopped state shows when that timer runs out.
    RefreshPlaylistTree();
    ShowPauseAction(false);
}

void TfmPlayCenter::PauseExecute()
{
    FPlaylist->Pause();
    // Without a current entry there is no song to report as paused, so the callback is left alone.
    if (OnNowPlayingPaused && FPlaylist->PlayingItem())
        OnNowPlayingPaused(true);
    ShowPauseAction(false);
    RefreshPlaylistTree();
}

void TfmPlayCenter::PrevExecute()
{
    FPlaylist->PlayPrevious();
    RefreshPlaylistTree();
}

void TfmPlayCenter::NextExecute()
{
    FPlaylist->PlayNext();
    RefreshPlaylistTree();
}

// Rebuilds the queue, then sets the mode, then applies it. The mode is not written to the
// settings, unlike the play mode in SetPlayMode, so a later ApplySettings puts the stored download
// mode back.
void TfmPlayCenter::StartAllDownload()
{
    SetPrompt("AllDownloadStarting");
    FPlaylist->RebuildSearchQueue();
    FPlaylist->DownloadMode = pdmSearchDownloadAll;
    FPlaylist->ApplyDownloadMode();
    // Forced, so the rows show the rebuilt queue before the closing prompt is set instead of
    // waiting for the refresh timer.
    ForceRefreshPlaylistTree();
    SetPrompt("AllDownloadStarted");
}

// Run for the user's command and also by PlaylistAllDone, StopDownloadsAndClearCaches and
// PrepareShutdown, so it has to bear being called when no download is running.
void TfmPlayCenter::StopAllDownload()
{
    SetPrompt("AllDownloadStopping");
    FPlaylist->DownloadMode = pdmNone;
    FPlaylist->ApplyDownloadMode();
    RefreshPlaylistTree();
    SetPrompt("AllDownloadStopped");
}

void TfmPlayCenter::PlayModeClicked(QAction *item)
{
    // The mode travels as a number in the action's data. The range is tested before the cast, so a
    // number outside the enum's first and last modes changes nothing.
    const int mode = item->data().toInt();
    if (mode >= int(ppmSingleOnce) && mode <= int(ppmShuffle))
        SetPlayMode(TMdrPlaylistPlayMode(mode));
}

void TfmPlayCenter::SetPlayMode(TMdrPlaylistPlayMode mode)
{
    // The engine's field is set first because ApplyPlayModeMenus reads the mode from there, and
    // the settings are filled before it because it ends by saving them.
    FPlaylist->PlayMode = mode;
    if (TMdrMediaSettings *settings = Settings())
        settings->PlaySetting->PlaylistPlayMode = mode;
    ApplyPlayModeMenus();
}

// Brings the three sets of mode actions into line with the engine's mode, then tells listeners and
// saves. ApplySettings calls it as well, so applying the settings also writes them.
void TfmPlayCenter::ApplyPlayModeMenus()
{
    for (const auto *items : {&miPlayModes, &miQuickPlayModes, &miPlayOrders})
        for (QAction *item : *items)
            item->setChecked(item->data().toInt() == int(FPlaylist->PlayMode));
    Fire(OnPlayModeChanged);
    if (TMdrMediaSettings *settings = Settings())
        settings->SaveAll();
}

// ---------------------------------------------------------------- engine events

void TfmPlayCenter::PlaylistPlayingChanged(TMdrSimplePlaylistItem *, bool playing)
{
    RefreshPlaylistTree();
    ShowPauseAction(playing);
    // Asks the engine for its current entry instead of using the one passed in, which is left
    // unnamed here.
    ScrollToEntry(FPlaylist->PlayingItem());
    Fire(OnPlayingInfoChanged);
    Fire(OnTitleChanged);
    // Updated only while an entry is current. PlaylistPlayDone puts the action back to zero links
    // when playing ends.
    if (TMdrSimplePlaylistItem *entry = FPlaylist->PlayingItem())
        UpdateNextLinkAction(entry->SongLinkIndex, entry->SongLinkCount());
}

void TfmPlayCenter::PlaylistSongChanged()
{
    RefreshPlaylistTree();
    // Saved at once and not after the delay; SavePlaylist also cancels a delayed save that is
    // still waiting.
    SavePlaylist();
}

void TfmPlayCenter::PlaylistStreamMoved()
{
    Fire(OnStreamMoved);
    if (MiniPlayer)
        MiniPlayer->ShowPosition();
}

void TfmPlayCenter::PlaylistPlayDone()
{
    Fire(OnPlayDone);
    // Without a playing song the command starts one.
    UpdateNextLinkAction(0, 0);
    // Follows the update, so the command ends enabled whatever the update made of zero links.
    actPlayPlayingNextLinkItem->setEnabled(true);
    if (MiniPlayer) {
        MiniPlayer->SetTexts(QString(), QString());
        MiniPlayer->ShowReadyToPlayTitle();
    }
    // Only a visible lyric window is cleared here, while PlaylistPlayStop clears it whether it
    // shows or not.
    if (FLyricWindow && FLyricWindow->isVisible())
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
}

void TfmPlayCenter::PlaylistPlayStop()
{
    if (FLyricWindow)
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
    // Empty texts and false replace the song that PlaylistAfterPlay announced.
    if (OnNowPlayingNotice)
        OnNowPlayingNotice(QString(), QString(), QString(), false);
}

void TfmPlayCenter::PlaylistAfterPlay()
{
    if (const TMdrSimplePlaylistItem *entry = FPlaylist->PlayingItem(); entry && OnNowPlayingNotice) {
        const TMdrMediaSettings *settings = Settings();
        // The notice goes out whatever the setting says; the setting only decides the last
        // argument, which is false when there are no settings.
        OnNowPlayingNotice(entry->Title, entry->Artist, entry->Album,
                           settings && settings->PlaySetting->ShowSongInfoInMSN);
    }
    Fire(OnPlayingInfoChanged);
    if (MiniPlayer)
        MiniPlayer->ShowPlayingSongTitle();
    // Asks for found lyrics only: an entry without a usable file has the window cleared and a
    // search started.
    ShowItemLyric(FPlaylist->PlayingItem(), true);
}

void TfmPlayCenter::PlaylistRefreshView()
{
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlaylistPlayCacheDownloading()
{
    const quint32 now = Clock();
    // The difference is unsigned, so it stays right when the tick counter wraps: from 4294967290
    // to 10 is 16. An event exactly one interval after the last is still skipped.
    if (now - LastDownloadingTick <= DownloadingRefreshInterval)
        return;
    LastDownloadingTick = now;
    RefreshPlaylistTree();
}

// True only when the cache belongs to the entry now playing. A true result also means PlayingItem
// is not null, which PlaylistPlayCacheBuffering relies on when it reads the title.
bool TfmPlayCenter::ServesPlayingEntry(const TUltraDownloadCacheItem *cache) const
{
    const TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    return cache && playing && FPlaylist->Playing() && playing->DownloadCacheItem == cache;
}

void TfmPlayCenter::PlaylistPlayCacheStateChanged(TUltraDownloadCacheItem *cache)
{
    RefreshPlaylistTree();
    if (!ServesPlayingEntry(cache))
        return;
    if (cache->CacheState() == dcsCacheDoing) {
        // EventText1 is also written by the play core's status hook, so the latest text wins. It
        // is set before the event because listeners receive only the sender.
        EventText1 = Text("PromptSongCacheDoing");
        Fire(OnPlayStateText);
    } else {
        Fire(OnPlayingInfoChanged);
    }
}

void TfmPlayCenter::PlaylistPlayCacheBuffering(TUltraDownloadCacheItem *cache)
{
    const quint32 now = Clock();
    if (now - LastBufferingTick <= BufferingRefreshInterval)
        return;
    LastBufferingTick = now;
    RefreshPlaylistTree();
    if (!ServesPlayingEntry(cache))
        return;
    const qint32 needed = cache->NeedQueryLength();
    // With 256 of 1024 needed bytes read this gives 25.0. A needed length of zero gives 0 and
    // avoids the division.
    const double percent = needed > 0 ? double(cache->BufferingReadedLength) / double(needed) * 100.0 : 0.0;
    EventText1 = TUltraTextFormat::Format(Text("PromptPlayCacheBuffering"), {percent, FPlaylist->PlayingItem()->Title});
    Fire(OnPlayStateText);
}

void TfmPlayCenter::PlaylistNotifySongDownloadDone(TMdrSimplePlaylistItem *entry)
{
    TfmGlobalResource *resource = GlobalResource();
    if (!entry || !resource)
        return;
    resource->ShowTrayBalloon(ProgramDisplayName(),
                              TUltraTextFormat::Format(Text("Hint_SongDownloadDone"), {entry->Title}), 10, 1);
}

void TfmPlayCenter::PlaylistSongNotPlaced(TMdrSimplePlaylistItem *entry)
{
    TfmGlobalResource *resource = GlobalResource();
    if (!entry || !resource)
        return;
    // The path is shown with the platform's own separators, since the user may have to look for
    // the file.
    resource->ShowTrayBalloon(
        ProgramDisplayName(),
        TUltraTextFormat::Format(Text("Hint_SongNotPlaced"), {entry->Title, QDir::toNativeSeparators(entry->FileName)}),
        10, 2);
}

void TfmPlayCenter::PlaylistCacheFileFailed(TMdrSimplePlaylistItem *entry, const QString &reason)
{
    TfmGlobalResource *resource = GlobalResource();
    if (!entry || !resource)
        return;
    resource->ShowTrayBalloon(ProgramDisplayName(),
                              TUltraTextFormat::Format(Text("Hint_SongNotSaved"), {entry->Title, reason}), 10, 3);
}

// Collects a failed entry for a later notice instead of showing one. Each failure holds a full
// text, used when it is told alone, and a short title and reason, used for its line among several;
// TellNotPlayed chooses between them.
void TfmPlayCenter::PlaylistPlayItemFailed(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    TMdrNotPlayedNotices::TNotPlayed failure;
    // The Uid ties the failure to its entry, so ForgetNotPlayed can drop it later without keeping
    // a pointer to the entry.
    failure.Uid = entry->Uid();
    // These two states belong to entries looked up by keyword; every other state is treated below
    // as trouble with the entry's file.
    if (entry->State() == pisValidLinksNotFound || entry->State() == pisConnectFailed) {
        // A keyword the search found no link for: the list's status says why.
        QString why = FModel->StatusText(*entry);
        if (!entry->SearchFailReason.isEmpty())
            why += QLatin1Char(' ') + entry->SearchFailReason;
        failure.Fact = QStringLiteral("Hint_SongNotFound");
        // An entry found by keyword may have no title yet, and then the keyword names it.
        failure.Title = entry->Title.isEmpty() ? entry->Keyword() : entry->Title;
        failure.Text = TUltraTextFormat::Format(Text("Hint_SongNotFound"), {failure.Title, why});
        failure.Reason = Text("Reason_SongNotFound");
    } else {
        // A file moved, deleted, empty or damaged, or one of a kind this
        // program does not play.
        const bool unreadable = entry->State() == pisFileNotFound;
        // The one key serves both as the failure's Fact and as the text to look up, so the two
        // cannot drift apart.
        const char *hint = unreadable ? "Hint_SongFileGone" : "Hint_SongNotPlayed";
        failure.Fact = QLatin1String(hint);
        // Without a title the file name stands in, less its last suffix only: "a.b.mp3" becomes
        // "a.b".
        failure.Title = entry->Title.isEmpty() ? QFileInfo(entry->FileName).completeBaseName() : entry->Title;
        failure.Text = TUltraTextFormat::Format(Text(hint), {failure.Title, QDir::toNativeSeparators(entry->FileName)});
        failure.Reason = Text(unreadable ? "Reason_SongFileGone" : "Reason_SongNotPlayed");
    }
    FNotPlayed.Add(std::move(failure));
}

// Turns collected failures into one balloon. A single failure shows its own text. Five give a
// heading with the total 5, three named lines and a last line counting the other 2; exactly three
// give no such last line.
void TfmPlayCenter::TellNotPlayed(const std::vector<TMdrNotPlayedNotices::TNotPlayed> &failures) const
{
    // The notice names this many; the rest are counted.
    constexpr size_t Named = 3;
    TfmGlobalResource *resource = GlobalResource();
    // Must come before front(), which needs at least one failure.
    if (failures.empty() || !resource)
        return;
    QString text = failures.front().Text;
    if (failures.size() > 1) {
        QStringList lines{TUltraTextFormat::Format(Text("Hint_SongsNotPlayed"), {int(failures.size())})};
        for (size_t i = 0; i < std::min(failures.size(), Named); ++i)
            lines << TUltraTextFormat::Format(Text("Hint_SongNotPlayedLine"), {failures[i].Title, failures[i].Reason});
        if (failures.size() > Named)
            lines << TUltraTextFormat::Format(Text("Hint_SongsNotPlayedMore"), {int(failures.size() - Named)});
        text = lines.join(QLatin1String("\r\n"));
    }
    resource->ShowTrayBalloon(ProgramDisplayName(), text, 10, 2);
}

// Drops what was recorded for the entry, so its next failure counts as new. Called when the user
// plays the entry on purpose or saves new tags for it. Null is ignored.
void TfmPlayCenter::ForgetNotPlayed(const TMdrSimplePlaylistItem *entry)
{
    if (entry)
        FNotPlayed.Forget(entry->Uid());
}

void TfmPlayCenter::PlaylistPlayItemDownloadedDone(TMdrSimplePlaylistItem *entry)
{
    if (entry)
        SavePlaylist();
}

void TfmPlayCenter::PlaylistDeleteDownloadedSongs(const QString &keyword)
{
    if (!FinishedDownloads)
        return;
    // Lives until the method returns, so it covers the whole deletion.
    TUltraWaitCursor hourglass;
    FinishedDownloads->DeleteFinishedByKeyword(keyword);
}

void TfmPlayCenter::PlaylistNotifyDownloadSpeed()
{
    if (MainWindowHandle && DownloadSpeedMsg)
        platform::MessageWindow::send(MainWindowHandle, platform::Message{DownloadSpeedMsg, 0, 0, {}});
}

void TfmPlayCenter::PlaylistSongSearchStart()
{
    // Starts the 100 ms timer that advances the search pictures. It keeps running until
    // PlaylistAllCachesDone stops it.
    tmChangeSearchingState->start();
}

void TfmPlayCenter::PlaylistAllCachesDone()
{
    tmChangeSearchingState->stop();
}

void TfmPlayCenter::PlaylistSongDownloadStart()
{
    // The downloading pictures have their own 200 ms timer, so either animation can stop while the
    // other goes on.
    tmChangeDownloadingState->start();
}

void TfmPlayCenter::PlaylistAllDownloadDone()
{
    tmChangeDownloadingState->stop();
}

void TfmPlayCenter::PlaylistAllDone()
{
    // While the target page is open neither the downloads are stopped nor the computer switched
    // off.
    if (FTargetPageOpen)
        return;
    // The downloads are stopped in either case; only what follows depends on the shut-down option.
    StopAllDownload();
    if (!actShutDownAfterAllDone->isChecked())
        return;
    Fire(OnBeforeShutDown);
    // A missing confirmation callback counts as a refusal, so the power is never cut without a
    // yes.
    if (!OnConfirmShutDown || !OnConfirmShutDown())
        return;
    if (!OnPowerOff || !OnPowerOff())
        spdlog::warn("Play Center - the computer was not powered off: the request was refused");
}

// Fetches the entry's song anew. It needs a search keyword, because the old file name is given up
// and the keyword is what is left to find the song by.
void TfmPlayCenter::RecacheEntry(TMdrSimplePlaylistItem *entry, bool keepPlace)
{
    if (!entry || entry->KeywordForSearch().isEmpty())
        return;
    // Needs the file name, so it runs before the name is cleared.
    ForgetFinishedDownload(entry->FileName);
    entry->FileName.clear();
    FPlaylist->RedownloadItem(entry, keepPlace);
}

void TfmPlayCenter::PlaylistLyricDownloadDone(TMdrSimplePlaylistItem *entry)
{
    // A lyric that arrives after the song has changed or stopped is not shown, as it would replace
    // the lyric of another song.
    if (entry && entry == FPlaylist->PlayingItem() && FPlaylist->Playing())
        ShowItemLyric(entry, true);
}
