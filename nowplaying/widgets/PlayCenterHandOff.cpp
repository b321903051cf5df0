// How entries come into the now-playing list through the play centre:
// keywords typed into its box or its keyword dialogs, finished downloads,
// chosen files and folders, dropped files, and local songs with known tags.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/MusicDialogs.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraDirectory.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "library/ComputerScan.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/AddInputSong.h"
#include "nowplaying/widgets/AddMultiInputSongs.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/SearchBox.h"
#include "platform/Paths.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <limits>
#include <utility>

namespace {

// The cast is unchecked, so only tasks whose data really is a song's may be passed. The result is
// null for a null task or one without data, and the data stays the task's.
const TMdrSongDownloadItemExData *songDataOf(const TUltraMultiDownloadItem *task)
{
    return task ? static_cast<const TMdrSongDownloadItemExData *>(task->Data()) : nullptr;
}

} // namespace

// Registers the texts, then builds the search box and the actions. The texts come first because
// TranslateKeywordHandOff looks them up at the end. pnlPlayToolbar must exist, so CreateLayout has
// to run earlier.
void TfmPlayCenter::InitKeywordHandOff()
{
    // Each row gives a key, the English text and, except for AddLocalFolderSongs, the Chinese one.
    // AddOnlineSong fills the %s with the song's title or keyword.
    Translator.AddTexts({
        {"Prompt_SearchUrl", "Please input song name or artist name", "请输入歌手或歌曲名称"},
        {"Hint_AddPlayCacheItem", "%s  is added to search cache list.\r\nDownload the song after collect song urls.",
         "%s 已经添加到搜索资源列表中，\r\n链接收集完成后即刻下载。\r\n"},
        {"Hint_AddMultiPlayCacheItems", "MultiSongs are added to playlist and search cache list.",
         "多首歌曲已经添加到播放列表及待下载列表中。"},
        {"Prompt_DropSongsToPlaylist", "The songs add to NowPlaying songs.", "歌曲已经添加到正在播放列表中。"},
        {"SearchHint",
         "Input song or artist keyword,\r\nclick <Enter> to download.\r\n\r\nnote: input keyword as:\r\n"
         "<song title>+<space>+<artist title>\r\n\r\n",
         "输入歌曲或歌手关键字\r\n按<回车键>直接搜索下载。\r\n\r\n请务必按下面的规则输入关键字：\r\n\r\n"
         "<歌曲名>+<空格>+<歌手名>\r\n\r\n"},
        {"DownloadKeyword", "Download", "下载"},
        {"AddInputSong", "Add Input Song", "手动添加歌曲"},
        {"BatchDownloadKeywords", "Batch Download", "批量下载"},
        {"AddLocalSongs", "Add Local Songs", "添加本地歌曲"},
        {"AddLocalFolderSongs", "Add Folder"},
        {"AddAllDownloaded", "Add All Downloaded Songs", "添加所有已下载歌曲"},
        {"ScanComputer", "Scan Computer", "搜索电脑"},
    });

    cbSearch = new TMdrSearchBox(pnlPlayToolbar);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    auto *toolbar = new QHBoxLayout(pnlPlayToolbar);
    toolbar->setContentsMargins(2, 2, 2, 2);
    toolbar->addWidget(cbSearch, 1);
    // The action is made only further down, which is fine because the lambda reads the member when
    // Enter is pressed. Going through the action means that Enter does nothing while it is
    // disabled.
    cbSearch->OnEnterKey = [this] { actDownloadKeyword->trigger(); };

    // The methods are connected directly: Qt drops the checked flag of triggered for a slot that
    // takes no arguments.
    auto newAction = [this](const char *name, void (TfmPlayCenter::*slot)()) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actDownloadKeyword = newAction("actDownloadKeyword", &TfmPlayCenter::DownloadKeyword);
    actAddInputSong = newAction("actAddInputSong", &TfmPlayCenter::AddInputSong);
    actBatchDownloadKeywords = newAction("actBatchDownloadKeywords", &TfmPlayCenter::BatchDownloadKeywords);
    actAddLocalSongs = newAction("actAddLocalSongs", &TfmPlayCenter::AddLocalSongs);
    actAddLocalFolderSongs = newAction("actAddLocalFolderSongs", &TfmPlayCenter::AddLocalFolderSongs);
    actAddAllDownloaded = newAction("actAddAllDownloaded", &TfmPlayCenter::AddAllDownloaded);
    actScanComputer = newAction("actScanComputer", &TfmPlayCenter::ScanComputer);
    // An earlier Translate will have skipped these texts for want of a search box, so they are set
    // here.
    TranslateKeywordHandOff();

    // The first path is the one SaveSearchHistory writes to; the second is the language's settings
    // file among the resources.
    cbSearch->LoadHistory(AppPath + AppIniName, GetResourceFile(LanguageSettingsFile()));
}

// Falls back to a fixed name when there are no global resources to ask.
QString TfmPlayCenter::LanguageSettingsFile()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    return res ? res->GetSettingsIniFileName() : QStringLiteral("Settings.ini");
}

// The search box stands for the whole group here: InitKeywordHandOff makes it before the actions
// and calls this only when all of them exist.
void TfmPlayCenter::TranslateKeywordHandOff()
{
    if (!cbSearch)
        return;
    cbSearch->SetPromptText(Text("Prompt_SearchUrl"));
    // The stored hint uses \r\n and ends in blank lines. The tooltip gets plain line breaks, and
    // trimming removes the empty lines at its bottom.
    cbSearch->setToolTip(Text("SearchHint").replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    const std::pair<QAction *, const char *> actions[] = {
        {actDownloadKeyword, "DownloadKeyword"},
        {actAddInputSong, "AddInputSong"},
        {actBatchDownloadKeywords, "BatchDownloadKeywords"},
        {actAddLocalSongs, "AddLocalSongs"},
        {actAddLocalFolderSongs, "AddLocalFolderSongs"},
        {actAddAllDownloaded, "AddAllDownloaded"},
        {actScanComputer, "ScanComputer"},
    };
    for (const auto &[action, key] : actions)
        action->setText(Text(key));
}

void TfmPlayCenter::ScanComputer()
{
    if (OnScanComputer)
        OnScanComputer();
}

bool TfmPlayCenter::SaveSearchHistory() const
{
    return cbSearch->SaveHistory(AppPath + AppIniName);
}

// Without the global resource there is no tray to show the text in, and the message is dropped
// silently.
void TfmPlayCenter::ShowBalloon(const QString &text) const
{
    if (TfmGlobalResource *resource = GlobalResource())
        resource->ShowTrayBalloon(ProgramDisplayName(), text, 10, 1);
}

// The single way out for keywords from the box and the dialogs: the search is done by the
// OnExternalSearch handler. The result is the index of the playlist entry, or -1 when no handler
// is set. Every such search uses pirmKeySongArtist.
qint32 TfmPlayCenter::FireExternalSearch(const QString &keyword, const QString &subFolder, bool downloadNow,
                                         TMdrKeywordActionType actionType, bool silent)
{
    if (!OnExternalSearch)
        return -1;
    return OnExternalSearch(this, keyword, subFolder, downloadNow, actionType, silent, pirmKeySongArtist);
}

// ---------------------------------------------------------------- keywords

void TfmPlayCenter::DownloadKeyword()
{
    const QString text = cbSearch->currentText();
    // What the box does not accept as a search opens the input dialog, so the command still leads
    // somewhere.
    if (!cbSearch->IsSearchText(text)) {
        AddInputSong();
        return;
    }
    // Started only when no download mode is active, so a mode already running is left alone.
    if (FPlaylist->DownloadMode == TMdrPlaylistDownloadMode::pdmNone)
        StartAllDownload();
    const qint32 index = FireExternalSearch(text, QString(), true, katPlay, false);
    // A negative index means there is no entry to show. Otherwise the tree is refreshed before
    // scrolling, because it must know the new row first.
    if (index >= 0) {
        ForceRefreshPlaylistTree();
        ScrollToEntry(FPlaylist->GetPlayItem(index));
    }
}

// Hands the dialog's keyword over as katSearch and ignores the returned index. Unlike
// DownloadKeyword it neither starts the downloads nor scrolls to an entry.
void TfmPlayCenter::AddInputSong()
{
    TfmAddInputSong dialog(this);
    QString keyword;
    if (dialog.Execute(keyword))
        FireExternalSearch(keyword, QString(), true, katSearch, false);
}

void TfmPlayCenter::BatchDownloadKeywords()
{
    TfmAddInputMultiSongs dialog(this);
    QStringList keywords;
    if (!dialog.Execute(&keywords))
        return;
    // Lives until the method returns, so all the keywords below belong to one batch. Within a
    // batch AddOnlineSong asks for the target folder no more than once.
    const TMdrKeywordBatch batch(*this);
    bool fired = false;
    for (const QString &keyword : std::as_const(keywords)) {
        if (keyword.isEmpty())
            continue;
        // Handed over as silent, because a single balloon at the end speaks for the whole batch.
        FireExternalSearch(keyword, QString(), true, katSearch, true);
        fired = true;
    }
    // A list with nothing but empty lines ends here, without starting downloads or announcing
    // songs.
    if (!fired)
        return;
    if (FPlaylist->DownloadMode == TMdrPlaylistDownloadMode::pdmNone)
        StartAllDownload();
    ShowBalloon(Text("Hint_AddMultiPlayCacheItems"));
}

// Batches may nest, and only the outermost one clears the flag. The first call takes the count
// from 0 to 1 and resets it; a nested call goes from 1 to 2 and leaves it, so the user is not
// asked again halfway.
void TfmPlayCenter::BeginKeywordBatch()
{
    if (FKeywordBatches++ == 0)
        FBatchTargetAsked = false;
}

// An extra call at zero is ignored. If the count fell to -1, the next BeginKeywordBatch would not
// see 0 and would keep the old batch's answer.
void TfmPlayCenter::EndKeywordBatch()
{
    if (FKeywordBatches > 0)
        --FKeywordBatches;
}

// Lets the user choose a folder, through the OnSelectTargetFolder handler if there is one, else
// through the wizard. The wizard's folder is copied out whatever button closed it, so callers must
// look at the result before using it.
int TfmPlayCenter::ExecuteTargetFolderPage(QString &folder)
{
    // Marks the page as open and restores the old value on either return. Keywords can arrive
    // while the page is up, and AddOnlineSong then does not open a second one.
    const QScopedValueRollback open(FTargetPageOpen, true);
    if (OnSelectTargetFolder)
        return OnSelectTargetFolder(folder);
    TfmDownloadPathWizard page(Settings(), this);
    const int result = page.Execute();
    folder = page.TargetFolder();
    return result;
}

// Adds a keyword as an entry and returns its index, or -1 for an empty keyword or when the engine
// gives no entry. The target folder is settled first. Leaving that page without a choice does not
// cancel the keyword: it is added and the old folder stays.
int TfmPlayCenter::AddOnlineSong(const QString &keyword, bool playWhenIdle, const QString &subFolder,
                                 TMdrPlayItemRenameMode renameMode, bool silent, bool refresh)
{
    if (keyword.isEmpty())
        return -1;
    if (TMdrMediaSettings *settings = Settings()) {
        TMdrMediaSetDownload *download = settings->DownloadSetting;
        // Happens once: the first download switches the folder question on and clears its own
        // mark. It is saved before the page opens, so the mark stays cleared however the page
        // ends.
        if (download->DownloadFirst) {
            download->SelectTargetBeforeDownload = true;
            download->DownloadFirst = false;
            settings->SaveAll();
        }
        // A keyword handed over while the page is open goes to the folder
        // being chosen, and so does the rest of a batch.
        const bool batchAsked = FKeywordBatches > 0 && FBatchTargetAsked;
        if (download->SelectTargetBeforeDownload && !FTargetPageOpen && !batchAsked) {
            // Set before the page opens, and only inside a batch. Of three keywords in a batch the
            // first asks and the other two find batchAsked true, even if the page was dismissed.
            // Outside a batch the flag stays false, so each keyword asks anew.
            FBatchTargetAsked = FKeywordBatches > 0;
            QString folder;
            // Both tests are needed: going back counts as no choice even with a folder filled in,
            // and an empty folder must not replace the saved one.
            if (ExecuteTargetFolderPage(folder) != TfmDownloadPathWizard::PagePrev && !folder.isEmpty()) {
                // The setting keeps the path in its stored form; only the call that touches the
                // disk converts it. mkpath also creates missing parent folders.
                download->SetDownloadTargetFolder(folder);
                settings->SaveAll();
                QDir().mkpath(platform::fromStoredPath(folder));
            }
        }
    }
    TMdrSimplePlaylistItem *entry = FPlaylist->AddKeyword(keyword);
    if (!entry)
        return -1;
    // Both are set before PlayIndex can start the entry, so it does not begin with default values.
    entry->RenameMode = renameMode;
    entry->SubTargetFolder = subFolder;
    // The engine chooses where the entry goes, so its index is looked up and not taken to be the
    // last.
    const int index = FPlaylist->Items()->IndexOf(entry);
    if (!FPlaylist->Playing() && playWhenIdle)
        PlayIndex(index);
    if (refresh)
        RefreshPlaylist();
    // The entry may have no title yet, in which case the balloon names the keyword.
    if (!silent)
        ShowBalloon(TUltraTextFormat::Format(Text("Hint_AddPlayCacheItem"), {entry->Title.isEmpty() ? keyword : entry->Title}));
    return index;
}

// ---------------------------------------------------------------- entries

TMdrSimplePlaylistItem *TfmPlayCenter::NewEntryAt(int position)
{
    // Without settings the mode passed on is 0. Callers with no place in mind pass -1 as the
    // position.
    const TMdrMediaSettings *settings = Settings();
    return FPlaylist->NewEntryAt(position, settings ? settings->DownloadSetting->PlayCompleteMode : 0);
}

// Gives an entry its file and fills the gaps from the file's tags. Title, artist and album already
// set are kept apart from trimming, so a caller with better data, such as AddDownloadItem, sets
// them first.
void TfmPlayCenter::SetFileAndReadTags(TMdrSimplePlaylistItem *entry, const QString &fileName)
{
    // An entry with both a file and a title counts as complete and is left alone. One with a title
    // but no file still goes on.
    if (!entry || (!entry->FileName.isEmpty() && !entry->Title.isEmpty()))
        return;
    entry->FileName = fileName;
    const QFileInfo info(fileName);
    // For a missing file the name is still stored and the title taken from it, but length and type
    // stay as they were.
    if (info.exists()) {
        // FileLength has 32 bits. A file of 3,000,000,000 bytes is stored as 2,147,483,647 instead
        // of wrapping to a negative number.
        entry->FileLength = qint32(qMin<qint64>(info.size(), std::numeric_limits<qint32>::max()));
        // The name tells the type, also of the files no handler reads (Ogg).
        TMdrMediaFileFormat type;
        type.LookupExt(info.suffix());
        if (type.Found && !type.IsPlaylist())
            entry->SongType = type.SongType;
        TMdrFormatsCore formats;
        formats.SetFileName(fileName);
        // If no handler takes the file or its details cannot be read, the type found by the
        // extension stays.
        if (formats.Item() && formats.ReadDetail()) {
            const TMdrSongData *tags = formats.Detail();
            entry->SongLength = tags->SongLength;
            // The handler knows the type; the tags may not say it.
            entry->SongType = formats.Item()->SongType;
            if (entry->Title.isEmpty())
                entry->Title = tags->SongName;
            if (entry->Artist.isEmpty())
                entry->Artist = tags->ArtistName;
            if (entry->Album.isEmpty())
                entry->Album = tags->AlbumName;
        }
    }
    // Trimmed before the test below, so a title of spaces counts as empty. The file name then
    // steps in without its last suffix: "a.b.mp3" gives "a.b".
    entry->Title = entry->Title.trimmed();
    entry->Artist = entry->Artist.trimmed();
    entry->Album = entry->Album.trimmed();
    if (entry->Title.isEmpty())
        entry->Title = info.completeBaseName();
    entry->ReadSongData();
}

// Turns a finished download into an entry and returns its index, or -1 if the task has no song
// data or its file is gone. Those checks come before NewEntryAt, so a failure leaves no empty
// entry in the list.
int TfmPlayCenter::AddDownloadItem(TUltraMultiDownloadItem *task, bool refresh, int position)
{
    const TMdrSongDownloadItemExData *data = songDataOf(task);
    if (!data)
        return -1;
    const QString fileName = task->GetFinalFileName();
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return -1;
    TMdrSimplePlaylistItem *entry = NewEntryAt(position);
    entry->ItemType = spitLocalFile;
    entry->SetKeyword(data->Keyword);
    const TMdrOnlineSongLinkDataItem &result = data->LinkItem();
    // The search result's texts go in before the tags are read, so the tags can only fill what the
    // result left empty.
    entry->Title = result.SongTitle;
    entry->Artist = result.ArtistTitle;
    entry->Album = result.AlbumTitle;
    SetFileAndReadTags(entry, fileName);
    if (refresh)
        RefreshPlaylist();
    return FPlaylist->Items()->IndexOf(entry);
}

void TfmPlayCenter::AddDownloadItemAndPlay(TUltraMultiDownloadItem *task)
{
    const int index = AddDownloadItem(task, true);
    if (index < 0)
        return;
    const TMdrMediaSettings *settings = Settings();
    // Mode 2 starts the song even while another one plays. In the other modes it starts only when
    // nothing is playing.
    if ((settings && settings->DownloadSetting->PlayCompleteMode == 2) || !FPlaylist->Playing())
        PlayIndex(index);
}

void TfmPlayCenter::AddAllDownloaded()
{
    {
        TUltraWaitCursor wait;
        // Without a finished-downloads store or catalogue this is null, and the loop's condition
        // ends it before the first item.
        const TMdrLocalDownItemObject *finished = FinishedDownloads ? FinishedDownloads->FinishedCatalog() : nullptr;
        for (int i = 0; finished && i < finished->Count(); ++i)
            if (const TMdrLocalDownItemObject *record = finished->GetItem(i))
                AddDownloadItem(&record->Task(), true);
    }
    RefreshPlaylistTree();
    SavePlaylist();
}

// Adds the tasks without refreshing for each one, then refreshes and saves once. If new entries go
// to one fixed place, adding c, b, a there leaves a, b, c. An empty list changes nothing.
void TfmPlayCenter::AddDownloadItems(const QList<TUltraMultiDownloadItem *> &tasks)
{
    if (tasks.isEmpty())
        return;
    {
        TUltraWaitCursor wait;
        // Last first: each goes where the settings put new entries, so they
        // end up in their order.
        for (auto it = tasks.crbegin(); it != tasks.crend(); ++it)
            AddDownloadItem(*it, false);
    }
    RefreshPlaylistTree();
    SavePlaylistSoon();
}

// Adds a file with the details the caller knows, without reading its tags. It returns the entry's
// index, or -1 if the file does not exist. That check comes before StopPlaying, so a missing file
// does not cut off the current song.
int TfmPlayCenter::AddLocalSongWithInfo(const QString &fileName, TMdrSongType songType, bool locate, int position,
                                        bool playNow, qint32 fileLength, const QString &album,
                                        const QString &artist, const QString &title)
{
    if (!QFileInfo::exists(fileName))
        return -1;
    if (playNow)
        FPlaylist->StopPlaying();
    // Stays null when there is no catalogue; NewLocalEntry then leaves out the keyword and the
    // links.
    const TMdrLocalDownItemObject *finished = nullptr;
    if (const TMdrLocalDownItemObject *catalog = FinishedDownloads ? FinishedDownloads->FinishedCatalog() : nullptr)
        finished = catalog->GetItem(FinishedDownloads->IndexOfCompletedFile(fileName));
    TMdrSimplePlaylistItem *entry =
        NewLocalEntry(fileName, songType, position, fileLength, album, artist, title, finished);
    const int index = FPlaylist->Items()->IndexOf(entry);
    if (locate) {
        ForceRefreshPlaylistTree();
        ScrollToEntry(entry);
    }
    if (playNow) {
        PlayIndex(index);
        ShowPauseAction(true);
    }
    return index;
}

// The variant for many songs in a row: the caller brings the matching download record, and neither
// the tree is refreshed nor the playlist saved here.
int TfmPlayCenter::AddScannedSong(const TMdrScanSongItem &song, const TMdrLocalDownItemObject *finished)
{
    if (!QFileInfo::exists(song.FileName))
        return -1;
    // The caller saves the song-links store once, after many songs.
    const auto restore = qScopeGuard(
        [this, save = std::exchange(FPlaylist->OnLinksEngineSave, nullptr)] { FPlaylist->OnLinksEngineSave = save; });
    // The hook is empty at this point, so link changes made in NewLocalEntry do not reach
    // SaveSongLinks. The guard puts it back when the method returns. Position -1 leaves the place
    // to the settings.
    TMdrSimplePlaylistItem *entry =
        NewLocalEntry(song.FileName, song.SongType, -1, song.FileSize, song.Album, song.Artist, song.Title, finished);
    return FPlaylist->Items()->IndexOf(entry);
}

// Shared by AddLocalSongWithInfo and AddScannedSong, which have both checked that the file exists.
// The caller's details are taken as they are, and the song length starts at 0 because none is
// passed.
TMdrSimplePlaylistItem *TfmPlayCenter::NewLocalEntry(const QString &fileName, TMdrSongType songType, int position,
                                                     qint32 fileLength, const QString &album, const QString &artist,
                                                     const QString &title, const TMdrLocalDownItemObject *finished)
{
    TMdrSimplePlaylistItem *entry = NewEntryAt(position);
    entry->ItemType = spitLocalFile;
    entry->SongType = songType;
    entry->SongLength = 0;
    entry->Title = title;
    entry->Artist = artist;
    entry->Album = album;
    entry->FileLength = fileLength;
    entry->FileName = fileName;
    // Old links for the entry go first. Done after the block below, this could remove the links
    // just taken from the finished download.
    FPlaylist->DeleteSongLinksFromEngines(entry);
    // A finished download of this file lends the entry its keyword and its
    // result; the record itself keeps its keyword.
    if (const TMdrSongDownloadItemExData *data = finished ? songDataOf(&finished->Task()) : nullptr;
        data && !data->Keyword.isEmpty()) {
        entry->SetKeyword(data->Keyword);
        // A temporary group for handing over one link. Assign copies the result into it, so the
        // download record is not changed, and the group ends with this block.
        TMdrSongSearchSongLinksGroupItem group;
        group.AddNewItem()->LinkItem()->Assign(data->LinkItem());
        FPlaylist->AddSongLinksToEngines(entry, &group);
    }
    return entry;
}

// ---------------------------------------------------------------- files

void TfmPlayCenter::AddLocalFile(const QString &fileName, int index)
{
    // Folders and missing files are skipped silently, before an entry is made for them.
    if (!QFileInfo(fileName).isFile())
        return;
    // A negative index or one past the end appends. With 5 entries, 2 inserts before the third and
    // 5 appends. Unlike NewEntryAt, this does not consult the settings for the place.
    TMdrSimplePlaylistItem *items = FPlaylist->Items();
    TMdrSimplePlaylistItem *entry =
        index < 0 || index >= items->Count() ? items->AddNew() : items->InsertNew(index);
    entry->ItemType = spitLocalFile;
    SetFileAndReadTags(entry, fileName);
}

// Appends the files in the given order. Refreshing the tree and saving are left to the caller, who
// does each once for the whole set.
void TfmPlayCenter::AddFiles(const QString &folder, const QStringList &names)
{
    TUltraWaitCursor wait;
    const QString base = platform::fromStoredPath(folder);
    for (const QString &given : names) {
        QString name = platform::fromStoredPath(given);
        // Only a bare name is joined to the folder: "a.mp3" equals its own file name, while
        // "/x/a.mp3" does not and is kept as it is.
        if (!base.isEmpty() && QFileInfo(name).fileName() == name)
            name = platform::joinPath(base, name);
        AddLocalFile(name, -1);
    }
}

QStringList TfmPlayCenter::FolderSongFiles(const QString &folder)
{
    // The lister never enters a linked folder, so a link loop ends.
    TUltraDirectory lister;
    // The filter is given extensions without the star, so "*.mp3" becomes ".mp3".
    lister.SetExtFilter(TMdrFormatsCore::AllExts().remove(QLatin1Char('*')));
    lister.SetDirectory(platform::fromStoredPath(folder));
    return lister.Files();
}

void TfmPlayCenter::AddFolder(const QString &folder)
{
    AddFiles(folder, FolderSongFiles(folder));
}

// Appends dropped files in their order, skipping folders and missing names. True means that the
// list was not empty, not that an entry was added.
bool TfmPlayCenter::AddFileList(const QStringList &names)
{
    if (names.isEmpty())
        return false;
    {
        TUltraWaitCursor wait;
        for (const QString &name : names) {
            if (!QFileInfo(name).isFile())
                continue;
            TMdrSimplePlaylistItem *entry = FPlaylist->Items()->AddNew();
            entry->ItemType = spitLocalFile;
            SetFileAndReadTags(entry, name);
        }
    }
    RefreshPlaylistTree();
    ShowBalloon(Text("Prompt_DropSongsToPlaylist"));
    return true;
}

void TfmPlayCenter::AddLocalSongs()
{
    const QString title = UltraGlobalRes() ? UltraGlobalRes()->Translate(QStringLiteral("ImportFiles")) : QString();
    const QStringList chosen = TMdrMusicDialogs::GetFiles(this, title);
    if (!chosen.isEmpty()) {
        // The folder of the first file serves as the base, but it matters only for names that come
        // without a path.
        AddFiles(QFileInfo(chosen.first()).absolutePath(), chosen);
        SavePlaylist();
        ForceRefreshPlaylistTree();
        // AddFiles appends, so the last entry is the last of the chosen songs.
        ScrollToEntry(FPlaylist->GetPlayItem(FPlaylist->EntryCount() - 1));
        return;
    }
    ForceRefreshPlaylistTree();
}

void TfmPlayCenter::AddLocalFolderSongs()
{
    const QString folder = TMdrMusicDialogs::GetFolder(this, Text("AddLocalFolderSongs"));
    // An empty or vanished folder ends the command with the list untouched.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    {
        TUltraWaitCursor wait;
        AddFolder(folder);
    }
    // Refreshed and saved once, after the whole folder is in.
    RefreshPlaylistTree();
    SavePlaylist();
}
