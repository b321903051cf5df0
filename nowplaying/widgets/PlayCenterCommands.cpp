// The play centre's commands that delete entries, search them again, switch
// their results, share their links and locate their files. Every removal
// goes through RemoveEntry, and so through the engine's.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/AskProblemWnd.h"
#include "controls/CopyLinkNotifyWnd.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraText.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "media/SongLinkItems.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "web/LocalDownloadManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

// CopyEntryLink puts this on a line of its own below the shared link, and leaves that line out
// when the text returned here is empty.
QString TfmPlayCenter::CopyrightShareText()
{
    return ProgramDisplayName();
}

// Feeds the texts that Text(key) finds for this file's commands. It has to run before
// TranslateCommands, which looks its captions up by these keys.
void TfmPlayCenter::AddCommandTexts()
{
    // A row holds the key, the English text and, where there is one, the Chinese text. The %s and
    // %d places are filled in order, so a translation must keep their number and sequence:
    // FormatHint_PlayPlayingNextLinkItem gets the current result first and the total second.
    Translator.AddTexts({
        {"Prompt_NoLinkToShare", "This song has no download link to share: only songs found on the web have one."},
        {"DeleteSong", "Delete", "删除"},
        {"DeleteSongFile", "Delete Physical", "物理删除"},
        {"DeletePlayNowSong", "Delete", "删除"},
        {"DeletePlaylistOnlineSongs", "Clear Undownloaded Songs", "清除未下载歌曲"},
        {"DeleteDownloadedSongsFromList", "Delete Downloaded Songs", "删除已下载歌曲"},
        {"DeleteUnDownloadSongs", "Delete Undownloaded Songs", "删除未下载歌曲"},
        {"DeleteRepeatSongs", "Delete Repeated Songs", "删除重复歌曲"},
        {"ClearPlaylist", "Clear", "清空"},
        {"PlayNextLinkItem", "Play Next Link", "换个听听"},
        {"ReCacheSong", "Re Search && Download", "重新搜索并下载"},
        {"ReSearchSong", "Re Search", "重新搜索"},
        {"LocateDisk", "Locate on Disk", "定位到磁盘"},
        {"OpenDownloadFolder", "Open Target Folder", "打开目标文件夹"},
        {"PlayNextLink", "Play Next of the Song", "换听此歌的其他链接"},
        {"DeleteMenu", "Delete", "删除"},
        {"DownloadMenu", "Download", "下载"},
        {"AddSongsMenu", "Add Songs", "添加歌曲"},
        {"LocateSongsMenu", "Locate Songs", "定位歌曲"},
        {"QuickLocateSong", "Quick Locate", "快速定位"},
        {"SearchSongInPlaylist", "Search Songs...", "查找歌曲..."},
        {"SearchNextInPlaylist", "Search Next", "查找下一个"},
        {"SearchLyric", "Lyric", "歌词"},
        {"Hint_SearchLyric", "Search Lyric", "搜索歌词"},
        {"Hint_SearchPlayNowLyric", "Search Lyric of Playing", "搜索正在播放歌曲的歌词"},
        {"SetSongRing", "Ring", "铃声"},
        {"Hint_SetSongRing", "Set Song Ring", "设置歌曲铃声"},
        {"Hint_SetPlayingSongRing", "Set Ring", "设置铃声"},
        {"SendSong", "Send Song", "发送歌曲"},
        {"SendPlayingSong", "Send", "发送"},
        {"Hint_SendSong", "Send song to friends", "发送歌曲给朋友"},
        {"ReCachePlayingSong", "Research", "重新搜索"},
        {"MoveCacheSongsToTop", "Move to Top of Playlist - Download First", "移到列表顶部 - 优先下载"},
        {"Hint_MoveCacheSongsToTop", "Move Cache Songs to Top of Playlist", "将缓冲歌曲移到列表顶部"},
        {"MoveCacheSongToBottom", "Move to Bottom of Playlist - Download Last", "移到列表底部 - 最后下载"},
        {"Hint_MoveCacheSongToBottom", "Move Cache Songs to Bottom of Playst", "将缓冲歌曲移到列表底部"},
        {"SelectAll", "Select All", "全选"},
        {"ShowNowPlayingItem", "Make Playing Song Visible", "显示正在播放的歌曲"},
        {"Hint_ShowNowPlayingItem", "Jump to playing song position,\r\nMake playing song visible.",
         "跳到正在播放的歌曲位置，\r\n使正在播放的歌曲可见。"},
        {"AddDownTask", "Add Billboard Songs", "添加排行榜歌曲"},
        {"ManualUpdateBillboards", "Update Now", "立即更新"},
        {"ShareAlbumMusic", "Share Album", "分享专辑"},
        {"ShareAloneMusic", "Share Alone Song", "分享单曲"},
        {"Hint_ShareAloneMusic", "Share Alone Songs", "分享单曲"},
        {"PromptDeleteSongsInNowPlayings", "Are you sure delete songs of playlist?",
         "您确认要从正在播放列表中删除选中的歌曲吗？歌曲删除后，您还可从已下载列表中添加歌曲到播放列表中，"
         "或者直接添加本地歌曲到播放列表中。"},
        {"PromptDeleteSongFile", "Are you sure delete selected songs file to recycle bin directly?",
         "您确定要删除选择的歌曲文件到回收站吗？"},
        {"PhysicsDeleteFile", "%s is deleted to recycle bin.", "%s 已经删除到回收站。"},
        {"AllOnlineSongsDeletting", "All Online Songs Deletting", "未下载歌曲正在删除中，请稍候。。。"},
        {"AllOnlineSongsDeleteDone", "All Online Songs Delete Done.", "所有未下载歌曲删除完成。"},
        {"Caption_PlayPlayingNextLinkItem", "PlayNext", "换听"},
        {"Hint_PlayPlayingNextLinkItem", "Play next link", "换听下一链接"},
        {"FormatHint_PlayPlayingNextLinkItem", "Play next link, current play: %d, total: %d",
         "换听下一链接，当前播放是第 %d 个，总共有 %d 个"},
        {"Prompt_CachePlayReinputKeyword", "Please make sure keyword of new search",
         "请在开始新的缓冲播放之前确认关键字"},
        {"Prompt_SearchReinputKeyword", "Please make sure keyword of new search", "请在开始新的搜索之前确认关键字"},
        {"CopyLinkFmtText", "Artist:%s\r\nURL:%s", "　歌名：%s\r\n　下载地址：%s"},
        {"Prompt_CopyLinkDone",
         "Song URL is copied to clibpard,\r\nPress <Ctrl>+<V> paste link title and url,\r\nshare with other peoples.",
         "链接文本已经复制到剪贴板中，\r\n按 Ctrl + V 粘贴链接文本，\r\n即刻与其他人分享。"},
    });
}

// Makes the actions and ties them to their methods, but gives them no text. TranslateCommands does
// that later and uses these pointers unchecked, so this must come first.
void TfmPlayCenter::CreateCommandActions()
{
    // The action is a child of the play centre, which frees it. The lambda drops the checked flag
    // that triggered carries, so a command method takes no arguments. The object name lets the
    // action be found by name.
    const auto action = [this](const char *name, void (TfmPlayCenter::*run)()) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    actDeleteSong = action("actDeleteSong", &TfmPlayCenter::DeleteSelectedSongs);
    // The shortcut works while the focus is in the play centre or one of its children, so Delete
    // typed in another window removes no songs.
    actDeleteSong->setShortcut(QKeySequence::Delete);
    actDeleteSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Being the action's parent is not enough for the shortcut: Qt serves it only for a widget the
    // action was added to.
    addAction(actDeleteSong);
    actDeleteSongFile = action("actDeleteSongFile", &TfmPlayCenter::DeleteSelectedSongFiles);
    // Shift+Delete is the variant that removes the files as well. It has the same focus limit as
    // Delete and likewise needs the addAction below.
    actDeleteSongFile->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    actDeleteSongFile->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actDeleteSongFile);
    actDeletePlayNowSong = action("actDeletePlayNowSong", &TfmPlayCenter::DeletePlayingSong);
    actDeletePlaylistOnlineSongs = action("actDeletePlaylistOnlineSongs", &TfmPlayCenter::DeleteOnlineSongs);
    actDeleteDownloadedSongsFromList =
        action("actDeleteDownloadedSongsFromList", &TfmPlayCenter::DeleteDownloadedSongsFromList);
    actDeleteUnDownloadSongs = action("actDeleteUnDownloadSongs", &TfmPlayCenter::DeleteUnDownloadedSongs);
    actDeleteRepeatSongs = action("actDeleteRepeatSongs", &TfmPlayCenter::DeleteRepeatedSongs);
    actClearPlaylist = action("actClearPlaylist", &TfmPlayCenter::ClearPlaylistExecute);
    actPlayNextLinkItem = action("actPlayNextLinkItem", &TfmPlayCenter::PlayFocusedNextLink);
    actPlayPlayingNextLinkItem = action("actPlayPlayingNextLinkItem", &TfmPlayCenter::PlayPlayingNextLink);
    actReCacheSong = action("actReCacheSong", &TfmPlayCenter::ReCacheSelectedSongs);
    actReSearchSong = action("actReSearchSong", &TfmPlayCenter::ReSearchFocusedSong);
    // Built by hand because the slot must look at the result of CopyEntryLink, which the helper
    // above cannot do. A null focused entry also counts as no link.
    actCopyPlayItemLink = new QAction(this);
    actCopyPlayItemLink->setObjectName(QStringLiteral("actCopyPlayItemLink"));
    // A song with no link to copy says so rather than doing nothing.
    connect(actCopyPlayItemLink, &QAction::triggered, this, [this] {
        if (!CopyEntryLink(FocusedEntry()))
            SetPrompt("Prompt_NoLinkToShare");
    });
    actLocateDisk = action("actLocateDisk", &TfmPlayCenter::LocateOnDisk);
    actOpenDownloadFolder = action("actOpenDownloadFolder", &TfmPlayCenter::OpenDownloadFolder);
}

// The results and delete submenus of pmPlaylist.
void TfmPlayCenter::AddCommandMenus()
{
    // Must run before TranslateCommands, which sets the titles of both submenus.
    miPlayNextLink = new QMenu(pmPlaylist);
    miPlayNextLink->setObjectName(QStringLiteral("miPlayNextLink"));
    // Hidden while it has no items. BuildFocusedLinksMenu shows it once the focused entry has a
    // result with a URL.
    miPlayNextLink->menuAction()->setVisible(false);
    auto *remove = new QMenu(pmPlaylist);
    // No member keeps this menu: TranslateCommands finds it by this name and uses the result
    // unchecked, so the two strings must stay equal.
    remove->setObjectName(QStringLiteral("miDelete"));
    // Refilled at each opening of either menu, so the results listed are those of the entry
    // focused at that moment.
    connect(pmPlaylist, &QMenu::aboutToShow, this, &TfmPlayCenter::BuildFocusedLinksMenu);
    connect(pmWantToDo, &QMenu::aboutToShow, this, &TfmPlayCenter::BuildFocusedLinksMenu);
}

// Sets the texts from the current language, and can be run again after a language change because
// it only overwrites them. It needs the actions and both submenus to exist.
void TfmPlayCenter::TranslateCommands()
{
    const std::pair<QAction *, const char *> actions[] = {
        {actDeleteSong, "DeleteSong"},
        {actDeleteSongFile, "DeleteSongFile"},
        {actDeletePlayNowSong, "DeletePlayNowSong"},
        {actDeletePlaylistOnlineSongs, "DeletePlaylistOnlineSongs"},
        {actDeleteDownloadedSongsFromList, "DeleteDownloadedSongsFromList"},
        {actDeleteUnDownloadSongs, "DeleteUnDownloadSongs"},
        {actDeleteRepeatSongs, "DeleteRepeatSongs"},
        {actClearPlaylist, "ClearPlaylist"},
        {actPlayNextLinkItem, "PlayNextLinkItem"},
        {actReCacheSong, "ReCacheSong"},
        {actReSearchSong, "ReSearchSong"},
        {actCopyPlayItemLink, "CopyPlayItemLink"},
        {actLocateDisk, "LocateDisk"},
        {actOpenDownloadFolder, "OpenDownloadFolder"},
    };
    for (const auto &[action, key] : actions) {
        action->setText(Text(key));
        action->setToolTip(Text(key));
    }
    miPlayNextLink->setTitle(Text("PlayNextLink"));
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miDelete"))->setTitle(Text("DeleteMenu"));
    // The play-next action for the playing song is not in the table, since its caption carries a
    // number. A count of 0 gives it the plain caption and disables it until a later call brings
    // the real count.
    UpdateNextLinkAction(0, 0);
}

// ---------------------------------------------------------------- helpers

TMdrSimplePlaylistItem *TfmPlayCenter::FocusedEntry() const
{
    // This is the tree's current row, which need not be part of the selection. The row number is
    // used directly as the model's entry index.
    const QModelIndex focused = treePlaylist->currentIndex();
    return focused.isValid() ? FModel->EntryAt(focused.row()) : nullptr;
}

// The selection model promises no order for its rows, so they are sorted: clicking row 5 and then
// row 2 still gives 2, 5.
QList<int> TfmPlayCenter::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : treePlaylist->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Entries come in the selection model's order, not sorted by row, and a row for which the model
// has no entry is left out. The pointers are good only until something removes entries, so code
// that asks a question first takes SelectedUids instead.
QList<TMdrSimplePlaylistItem *> TfmPlayCenter::SelectedEntries() const
{
    QList<TMdrSimplePlaylistItem *> entries;
    for (const QModelIndex &row : treePlaylist->selectionModel()->selectedRows())
        if (TMdrSimplePlaylistItem *entry = FModel->EntryAt(row.row()))
            entries << entry;
    return entries;
}

// The keyword goes in as the suggested text and comes back as typed. False means the user gave
// none. OnInputKeyword, when set, takes the place of the dialog.
bool TfmPlayCenter::AskKeyword(const char *promptKey, QString &keyword)
{
    if (OnInputKeyword)
        return OnInputKeyword(Text(promptKey), keyword);
    return TUltraGlobalDialogs::InputQuery(ProgramDisplayName(), Text(promptKey), keyword);
}

// Drops the finished-download record of a file, if there is one. Without a FinishedDownloads
// manager, with an empty name or with no matching record (a negative index) nothing happens.
void TfmPlayCenter::ForgetFinishedDownload(const QString &fileName)
{
    if (!FinishedDownloads || fileName.isEmpty())
        return;
    if (const int index = FinishedDownloads->IndexOfCompletedFile(fileName); index >= 0)
        FinishedDownloads->FinishedCatalog()->Delete(index);
}

// Null is accepted, so callers can pass the result of FindItemByUid straight in even when the
// entry has meanwhile gone.
void TfmPlayCenter::RemoveEntry(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    // The lyric file goes first, while the entry is still there to tell which one it is: after the
    // playlist's RemoveEntry the pointer must not be used. With no settings the lyric is kept.
    if (TMdrMediaSettings *settings = Settings(); settings && settings->PlaySetting->DeleteLyricWhenDeletePlayItem)
        entry->DeleteLyricFile();
    FPlaylist->RemoveEntry(entry);
}

// Called after removals. While a song still plays its lyric stays; otherwise the shown lyric may
// belong to an entry that has gone, so it is cleared.
void TfmPlayCenter::ClearLyricWhenIdle()
{
    if (!FPlaylist->Playing())
        ShowItemLyric(nullptr, true);
}

// ---------------------------------------------------------------- deleting

QList<quint64> TfmPlayCenter::SelectedUids() const
{
    // Uids stay usable when entries are freed, unlike pointers, and when rows shift, unlike row
    // numbers. The order is that of SelectedEntries.
    QList<quint64> uids;
    for (const TMdrSimplePlaylistItem *entry : SelectedEntries())
        uids << entry->Uid();
    return uids;
}

// Asks if the settings want it, removes the selected entries from the list, then saves, redraws
// and tells listeners once for the whole batch rather than for each entry.
void TfmPlayCenter::DeleteSelectedSongs()
{
    // Taken before the question: its event loop serves the engine, which may
    // free entries meanwhile. Each is looked up by its Uid before it goes.
    const QList<quint64> uids = SelectedUids();
    if (uids.isEmpty())
        return;
    TMdrMediaSettings *settings = Settings();
    // With the prompt switched off, or with no settings at all, the entries go without a question.
    if (settings && settings->GeneralSetting->MsgPromptGroup.DeletePlaylist) {
        bool ask = true;
        const QString question = Text("PromptDeleteSongsInNowPlayings");
        const int answer =
            OnAskQuestion ? OnAskQuestion(question, ask) : ShowAskProblem(question, ask, mbYes | mbNo, this);
        if (answer != mrYes)
            return;
        // The question may have changed ask, for instance to stop asking. The new value is kept
        // only after a Yes: any other answer has already returned and leaves the setting as it
        // was.
        settings->GeneralSetting->MsgPromptGroup.DeletePlaylist = ask;
    }
    for (auto uid = uids.crbegin(); uid != uids.crend(); ++uid)
        RemoveEntry(FPlaylist->FindItemByUid(*uid));
    SavePlaylist();
    ForceRefreshPlaylistTree();
    Fire(OnPlayingInfoChanged);
    ClearLyricWhenIdle();
}

// Like DeleteSelectedSongs, but for the songs' files too. The question is put each time: no
// setting turns it off.
void TfmPlayCenter::DeleteSelectedSongFiles()
{
    // As in DeleteSelectedSongs: Uids across the question.
    const QList<quint64> uids = SelectedUids();
    if (uids.isEmpty())
        return;
    const QString question = Text("PromptDeleteSongFile");
    const bool yes = OnConfirm ? OnConfirm(question)
                               : TUltraGlobalDialogs::MessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes;
    if (!yes)
        return;
    for (auto uid = uids.crbegin(); uid != uids.crend(); ++uid) {
        TMdrSimplePlaylistItem *entry = FPlaylist->FindItemByUid(*uid);
        if (!entry)
            continue;
        // The title is read for the message before the removal, as the entry may be freed by it.
        PromptText = TUltraTextFormat::Format(Text("PhysicsDeleteFile"), {entry->Title});
        Fire(OnPromptText);
        // Copied because OnDeleteDownloadedFile needs the name after the entry is gone.
        const QString fileName = entry->FileName;
        // Has to be set before RemoveEntry, the last point at which the entry can carry it to the
        // playlist's own removal.
        entry->DeleteFully = true;
        RemoveEntry(entry);
        if (OnDeleteDownloadedFile && !fileName.isEmpty())
            OnDeleteDownloadedFile(fileName);
    }
    SavePlaylist();
    SaveSongLinks();
    ForceRefreshPlaylistTree();
    Fire(OnPlayingInfoChanged);
    ClearLyricWhenIdle();
}

void TfmPlayCenter::DeletePlayingSong()
{
    TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    if (!FPlaylist->Playing() || !playing)
        return;
    // The row is taken before stopping and removing, which can change it. With five entries and
    // row 2 playing, the former row 3 has moved up to 2 and plays next. With row 4 playing, four
    // entries are left, 4 is not below 4, and row 0 plays.
    const int index = FPlaylist->GetPlayingIndex();
    FPlaylist->StopPlaying();
    RemoveEntry(playing);
    // The entry now at that row, or the first one past the end.
    FPlaylist->Play(index < FPlaylist->EntryCount() ? index : 0);
    SavePlaylistSoon();
    RefreshPlaylistTree();
}

// Removes online entries that are neither being downloaded nor searched for: one with a
// DownloadCacheItem or a nonzero SearchNumber stays. The two prompts mark the start and end of the
// run.
void TfmPlayCenter::DeleteOnlineSongs()
{
    SetPrompt("AllOnlineSongsDeletting");
    // Counting down keeps the loop right while it removes: taking out row i moves only the rows
    // above i, and those have been visited.
    for (int i = FPlaylist->EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = FPlaylist->GetPlayItem(i);
        if (entry && entry->ItemType == spitOnlineFile && !entry->DownloadCacheItem && !entry->SearchNumber())
            RemoveEntry(entry);
    }
    SetPrompt("AllOnlineSongsDeleteDone");
    ForceRefreshPlaylistTree();
    ClearLyricWhenIdle();
}

// Takes entries off the list whose song is already on disk. An entry needs both search results and
// an existing file, so a local song without results stays, and so does one whose file is missing.
void TfmPlayCenter::DeleteDownloadedSongsFromList()
{
    // From the last to the first, so that no entry is skipped.
    for (int i = FPlaylist->EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = FPlaylist->GetPlayItem(i);
        if (entry && entry->HasSongLinks() && !entry->FileName.isEmpty() && QFileInfo::exists(entry->FileName))
            RemoveEntry(entry);
    }
    ForceRefreshPlaylistTree();
    ClearLyricWhenIdle();
}

void TfmPlayCenter::DeleteUnDownloadedSongs()
{
    for (int i = FPlaylist->EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = FPlaylist->GetPlayItem(i);
        if (entry && entry->AutoSearchRetryCount < 1 && !entry->AutoSearchEnabled)
            RemoveEntry(entry);
    }
    ForceRefreshPlaylistTree();
    ClearLyricWhenIdle();
}

// The tree is refreshed only when RemoveDuplicates reports a removal.
void TfmPlayCenter::DeleteRepeatedSongs()
{
    if (FPlaylist->RemoveDuplicates())
        RefreshPlaylistTree();
}

void TfmPlayCenter::ClearPlaylistExecute()
{
    // Playback and downloads are stopped before the items go, so that neither is still working on
    // an entry being cleared.
    FPlaylist->StopPlaying();
    FPlaylist->MultiDownManList()->StopAll();
    FPlaylist->ClearItems(true);
    ForceRefreshPlaylistTree();
    SavePlaylist();
    // Cleared without the check in ClearLyricWhenIdle, because playback was stopped above and no
    // entry is left to own the lyric.
    ShowItemLyric(nullptr, true);
}

// ---------------------------------------------------------------- results

void TfmPlayCenter::SwitchLink(TMdrSimplePlaylistItem *entry, int index)
{
    // The pointer may come from a menu built earlier, so it is first searched for in the list by
    // comparison alone. Nothing is read through it until it is known to be a current entry.
    if (!entry || FPlaylist->GetPlayItem(FPlaylist->Items()->IndexOf(entry)) != entry)
        return;
    // Both values are taken before StopPlaying, since afterwards the playlist no longer tells that
    // this entry was the one playing.
    const bool wasPlaying = entry == FPlaylist->PlayingItem() && FPlaylist->Playing();
    const int playingIndex = FPlaylist->GetPlayingIndex();
    if (wasPlaying)
        FPlaylist->StopPlaying();
    if (!entry->SelectLink(index, true))
        return;
    ForgetNotPlayed(entry);
    // The same entry plays on from the chosen result, not the next song.
    if (wasPlaying)
        FPlaylist->Play(playingIndex);
    // With no download mode set, downloading is started first, so that the request for this entry
    // below finds it running.
    if (FPlaylist->DownloadMode == pdmNone)
        actStartAllDownload->trigger();
    FPlaylist->DownloadPlayItem(entry);
    RefreshPlaylistTree();
}

// Passes -1 instead of a result's number to ask for the one after the current. With no focused
// entry SwitchLink returns at once.
void TfmPlayCenter::PlayFocusedNextLink()
{
    SwitchLink(FocusedEntry(), -1);
}

void TfmPlayCenter::PlayPlayingNextLink()
{
    // With nothing playing, playback is started first and the state is then read afresh. If that
    // start failed, or the song has no search results, the command ends below.
    if (!FPlaylist->Playing())
        PlayIndex(-1);
    TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    if (!FPlaylist->Playing() || !playing || !playing->HasSongLinks())
        return;
    // Switches the result in place instead of going through SwitchLink, so no download is
    // requested here. The row is noted before the stop so that the same entry can be played again.
    const int index = FPlaylist->GetPlayingIndex();
    FPlaylist->StopPlaying();
    if (playing->SelectLink(-1, true))
        FPlaylist->Play(index);
    // Brings the number in the caption into line with the result now chosen.
    UpdateNextLinkAction(playing->SongLinkIndex, playing->SongLinkCount());
}

// The index counts from 0 and the texts from 1: index 1 of 5 shows "PlayNext(2)" and a hint with 2
// and 5. With one result or none there is nothing to switch to, so the action gets its plain texts
// and is disabled.
void TfmPlayCenter::UpdateNextLinkAction(int index, int count)
{
    const QString caption = Text("Caption_PlayPlayingNextLinkItem");
    if (count <= 1) {
        actPlayPlayingNextLinkItem->setText(caption);
        actPlayPlayingNextLinkItem->setToolTip(Text("Hint_PlayPlayingNextLinkItem"));
        actPlayPlayingNextLinkItem->setEnabled(false);
        return;
    }
    actPlayPlayingNextLinkItem->setText(TUltraTextFormat::Format(u"%s(%d)", {caption, index + 1}));
    actPlayPlayingNextLinkItem->setToolTip(
        TUltraTextFormat::Format(Text("FormatHint_PlayPlayingNextLinkItem"), {index + 1, count}));
    actPlayPlayingNextLinkItem->setEnabled(true);
}

namespace {

// One item per result that has a URL, the chosen one bold; true when any.
bool fillResultItems(QMenu *menu, TMdrSimplePlaylistItem *entry, const std::function<void(int)> &choose)
{
    const TMdrSongSearchSongLinksGroupItem *group = entry->HasSongLinks() ? entry->GetSongLinks() : nullptr;
    if (!group)
        return false;
    bool added = false;
    // The number handed on is the result's place in the whole group, not its place in the menu. If
    // the second of three results has no URL, the menu has two items, and they carry 0 and 2.
    for (int i = 0; i < group->Count(); ++i) {
        const TMdrOnlineSongLinkDataItem *link = group->GetItem(i)->LinkItem();
        if (link->SongUrls()->Count() < 1)
            continue;
        QAction *item = menu->addAction(TMdrPlaylistTreeModel::ResultMenuText(*link));
        item->setData(i);
        if (i == entry->SongLinkIndex) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
        // The lambda holds its own copies of choose and i, as both outlive this call only that
        // way. It keeps no pointer to the entry, so choose must find and check the entry itself.
        QObject::connect(item, &QAction::triggered, menu, [choose, i] { choose(i); });
        added = true;
    }
    return added;
}

} // namespace

void TfmPlayCenter::BuildFocusedLinksMenu()
{
    // Reset before anything else, so that no item can act on the entry of an earlier opening. It
    // is set again only when items were added.
    NextLinkEntry = nullptr;
    miPlayNextLink->clear();
    TMdrSimplePlaylistItem *entry = FocusedEntry();
    if (!entry)
        return;
    // The items remember the Uid they were built for. A click counts only if NextLinkEntry is
    // still that entry, and only if it still has a result with that number, since the results may
    // have changed while the menu was open.
    const quint64 uid = entry->Uid();
    const bool added = fillResultItems(miPlayNextLink, entry, [this, uid](int index) {
        if (NextLinkEntry && NextLinkEntry->Uid() == uid && index < NextLinkEntry->SongLinkCount())
            SwitchLink(NextLinkEntry, index);
    });
    miPlayNextLink->menuAction()->setVisible(added);
    if (added)
        NextLinkEntry = entry;
}

// Fills a menu of the caller's with the results of the playing song. It is left empty when nothing
// plays.
void TfmPlayCenter::BuildNextLinkMenu(QMenu *item)
{
    if (!item)
        return;
    item->clear();
    TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    if (!FPlaylist->Playing() || !playing)
        return;
    // The playing entry is looked up at the click rather than kept from the build, so a freed one
    // is never used, and the number is checked against the results it has then.
    const bool added = fillResultItems(item, playing, [this](int index) {
        TMdrSimplePlaylistItem *now = FPlaylist->PlayingItem();
        if (FPlaylist->Playing() && now && index < now->SongLinkCount())
            SwitchLink(now, index);
    });
    if (added) {
        miPlayNextLink->menuAction()->setVisible(true);
        NextLinkEntry = playing;
    }
}

// ---------------------------------------------------------------- searching again

bool TfmPlayCenter::ReSearchEntry(TMdrSimplePlaylistItem *entry, bool ask)
{
    // Searches an entry again under its own keyword or, with ask, under one the user confirms.
    // True means that a new search was begun.
    if (!entry)
        return false;
    const quint64 uid = entry->Uid();
    QString keyword = entry->KeywordForSearch();
    // A cancelled question empties the keyword, so it ends at the same check below as a blank one,
    // with the entry unchanged.
    if (ask && !AskKeyword("Prompt_CachePlayReinputKeyword", keyword))
        keyword.clear();
    // The input box ran an event loop: the entry may be gone.
    entry = FPlaylist->FindItemByUid(uid);
    if (!entry || keyword.trimmed().isEmpty())
        return false;
    entry->SetKeyword(keyword);
    // The title is read back from the entry after SetKeyword instead of taking the typed text.
    // Artist and album described the old result, so they are emptied until a new one is found.
    entry->Title = entry->Keyword();
    entry->Artist.clear();
    entry->Album.clear();
    ForgetNotPlayed(entry);
    RecacheEntry(entry);
    return true;
}

void TfmPlayCenter::ReCacheSelectedSongs()
{
    bool done = false;
    // With one row selected or none, the focused entry is meant and the settings decide whether to
    // ask for a keyword. With several, no question is put, as it would come once for each song.
    if (SelectedEntries().size() < 2) {
        TMdrMediaSettings *settings = Settings();
        done = ReSearchEntry(FocusedEntry(), settings && settings->DownloadSetting->InputKeywordWhenReSearchCache);
    } else {
        // A search begun for one entry may stop playback, whose events can
        // remove others: each is looked up by its Uid.
        for (const quint64 uid : SelectedUids())
            done = ReSearchEntry(FPlaylist->FindItemByUid(uid), false) || done;
    }
    // Downloading is started once, after the loop, and only if at least one search was begun and
    // no download mode is set.
    if (done && FPlaylist->DownloadMode == pdmNone)
        actStartAllDownload->trigger();
    SavePlaylistSoon();
    ForceRefreshPlaylistTree();
}

// Differs from ReCacheSelectedSongs in that it takes one entry, always asks for the keyword, and
// gives up the old download record and file before searching.
void TfmPlayCenter::ReSearchFocusedSong()
{
    TMdrSimplePlaylistItem *entry = FocusedEntry();
    if (!entry)
        return;
    const quint64 uid = entry->Uid();
    QString keyword = entry->KeywordForSearch();
    if (!AskKeyword("Prompt_SearchReinputKeyword", keyword) || keyword.trimmed().isEmpty())
        return;
    // The question ran an event loop, so the pointer from before it is no longer trusted and the
    // entry is looked up by its Uid.
    if ((entry = FPlaylist->FindItemByUid(uid)) == nullptr)
        return;
    // The entry stays where it is and is searched for the typed keyword.
    // Its song goes only when it is the program's copy in the caches
    // folder: a song of the user's own stays where it is.
    entry->SetKeyword(keyword);
    // Done while the entry still has the name of its old file, which is the key to the record in
    // the finished list.
    ForgetFinishedDownload(entry->FileName);
    FPlaylist->DeleteItemFile(entry);
    // Looked up a second time, so that the lines below do not rely on the entry having outlived
    // the deletion of its file.
    if ((entry = FPlaylist->FindItemByUid(uid)) == nullptr)
        return;
    entry->Title = entry->Keyword();
    entry->Artist.clear();
    entry->Album.clear();
    ForgetNotPlayed(entry);
    RecacheEntry(entry, true);
    SavePlaylistSoon();
    RefreshPlaylistTree();
}

// ---------------------------------------------------------------- sharing and locating

bool TfmPlayCenter::CopyEntryLink(TMdrSimplePlaylistItem *entry)
{
    // Returns false for a null entry or one with nothing to share, and then leaves the clipboard
    // alone. The caller turns that into a prompt.
    if (!entry)
        return false;
    QString text = entry->GetShareText(Text("CopyLinkFmtText"));
    if (text.isEmpty())
        return false;
    if (const QString copyright = CopyrightShareText(); !copyright.isEmpty())
        text += QStringLiteral("\r\n") + copyright;
    QApplication::clipboard()->setText(text);
    ShowBalloon(Text("Prompt_CopyLinkDone"));
    TMdrMediaSettings *settings = Settings();
    if (settings && settings->GeneralSetting->CopyLinkNotifyVisible) {
        if (OnShowCopyLinkNotice) {
            OnShowCopyLinkNotice();
        } else {
            // The notice is handed the general settings themselves, so SaveAll waits until it has
            // closed and also stores what was changed there.
            TfmCopyLinkNotify notice(this, settings->GeneralSetting);
            notice.Execute();
        }
        settings->SaveAll();
    }
    return true;
}

// The playing song stands in only when no row is focused. A focused entry without a file on disk
// does nothing and does not fall back to it.
void TfmPlayCenter::LocateOnDisk()
{
    TMdrSimplePlaylistItem *entry = FocusedEntry();
    if (!entry)
        entry = FPlaylist->PlayingItem();
    if (entry && !entry->FileName.isEmpty() && QFileInfo::exists(entry->FileName))
        TUltraShell::SelectInExplorer(entry->FileName);
}

void TfmPlayCenter::OpenDownloadFolder()
{
    // Opening the folder returns at once: no thread is needed.
    TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    const QString folder = settings->DownloadSetting->GetDownloadTargetFolder();
    // A target folder that does not exist is neither created nor reported: the command then does
    // nothing.
    if (TUltraShell::FolderExists(folder))
        TUltraShell::ExploreFolder(folder);
}
