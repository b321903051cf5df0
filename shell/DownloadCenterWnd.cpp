/*
 * Keeps two stores in step: the running download tasks and the list of songs that have arrived.
 * Task events come in through the handlers bound in the constructor; a finished task is renamed if
 * need be, played, copied into a finished catalogue, saved and then handed to the main window,
 * which is asked by message to remove it. Songs sent from elsewhere take a shorter path: copied
 * into the download folder and recorded at the front of the finished list. Each store has an
 * unreadable flag, set when its file could not be read whole, that blocks later saves so the file
 * on disk is not replaced by a partial list. Settings must be applied and lists loaded by the
 * owner after construction, since the constructor reads only the finished list.
 */
#include "shell/DownloadCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/UltraKeptDialog.h"
#include "controls/UltraSkinTreeAdapter.h"
#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/TextEngine.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraTextFormat.h"
#include "library/QuickMediaLibrary.h"
#include "media/DownloadExchange.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "foundation/BackgroundFileWriter.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/AtomicFile.h"
#include "platform/CaughtException.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "shell/DownloadPathBuilder.h"
#include "shell/TargetFolderHistory.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <limits>

namespace {

// The task holds its data as an untyped pointer, so the cast is right only while nothing but
// TMdrSongDownloadItemExData is ever given to SetData. The result is null for a task without song
// data, and the pointer stays owned by the task's list, not by the caller.
TMdrSongDownloadItemExData *songData(const TUltraMultiDownloadItem &task)
{
    return static_cast<TMdrSongDownloadItemExData *>(task.Data());
}

// An empty keyword names no song.
bool sameKeyword(const QString &a, const QString &b)
{
    // Only b, the keyword searched for, is tested for being empty: without that test, a search for
    // nothing could match the first song stored without a keyword. Both sides go through the ANSI
    // code page before they are compared.
    return !b.isEmpty() && TTextEngine::CompareKeys(platform::toAnsi(a), platform::toAnsi(b)) == 0;
}

// Falls back to mafMP3 when the formats core has no entry for the file, so a caller building a
// target path always gets a usable type.
TMdrSongType songTypeOf(const QString &fileName)
{
    TMdrFormatsCore core;
    core.SetFileName(fileName);
    return core.Item() ? core.Item()->SongType : mafMP3;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// One step of a finished task: a step that fails leaves the later ones to
// run.
template<typename Step>
void runStep(const char *where, Step step)
{
    // Catching everything here also keeps exceptions from leaving TaskFinished through the task
    // list's callback. The name in where goes into the log, so it should tell the steps apart.
    try {
        step();
    } catch (...) {
        platform::logCaughtException(where);
    }
}

} // namespace

// Both arguments may be null: the dispatcher is then the global one, and Settings() looks up the
// program's settings at each call. The order of the body matters: texts before the lists that are
// given the translator, paths before the files, actions and lists before the first Translate.
TfmDownloadCenter::TfmDownloadCenter(TMdrMediaSettings *settings, TUltraLangDispatcher *dispatcher)
    : QWidget(nullptr),
      Translator(QStringLiteral("fmDownloadCenter"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      FSettings(settings),
      FTaskList(std::make_unique<TUltraMultiDownloadMan>()),
      FFolderHistory(std::make_unique<TMdrTargetFolderHistoryItem>()),
      FQuickIndex(std::make_unique<TMdrQuickMediaLibrary>()),
      FIniFile(std::make_unique<TUltraRegIniFile>())
{
    setObjectName(QStringLiteral("fmDownloadCenter"));
    // Each row is a key, the English text and the Chinese text. Keys that begin with "act" are the
    // object names of the actions, and "_Hint" added to one gives its tooltip. The lines of
    // mmDownloaded and mmDownloading follow TFinishedColumn (8 columns) and TTaskColumn (11
    // columns), so a column added to an enum needs a line at the same place in both languages.
    Translator.AddTexts({
        {"Caption", "Media Library - Rendo Player", "媒体库 - Rendo Player"},
        {"CatalogTitle_DownloadComplete", "Downloaded", "已下载"},
        {"CatalogTitle_DownloadDeleted", "Deleted", "已删除"},
        {"UntitledArtist", "Untitled Artist", "未知歌手"},
        {"UntitledAlbum", "Untitled Album", "未知专辑"},
        {"PromptTitle_SongDownloadComplete", "Song is downloaded", "歌曲下载完成"},
        {"PromptMsg_SongDownloadComplete", "%s\r\n\r\nYou can listen it now!", "%s\r\n\r\n现在可以收听了！"},
        {"PromptTitle_SongDownloadFailed", "Song cannot be downloaded", "歌曲无法下载"},
        {"CatalogTitle_Downloaded", "All Musics - [ Downloaded ]", "所有音乐 - [ 已下载 ]"},
        {"CatalogTitle_MediaLib", "My Musics", "我的音乐"},
        {"Label_Count", "Count:", "数量："},
        {"Label_Download", "Download:", "下载："},
        {"mmDownloaded", "Title\nArtist\nAlbum\nMedia Type\nKeyword\nFolder\nFilename\nDownloaded Time",
         "标题\n歌手\n专辑\n媒体类型\n关键字\n文件夹\n文件名\n下载时间"},
        {"mmDownloading",
         "Song Title\nProgress\nFile Size\nDownload Speed\nThread\nStatus\nRemain Time\nMedia Type\nKeyword\n"
         "Filename\nFolder",
         "歌曲标题\n进度\n文件大小\n下载速度\n线程\n状态\n剩余时间\n媒体类型\n关键字\n文件名\n文件夹"},
        {"mldsReady", "Ready", "就绪"},
        {"mldsRequiring", "Requiring", "请求中"},
        {"mldsDownloading", "Downloading", "下载中"},
        {"mldsDownloadPause", "Pause", "暂停"},
        {"mldsDownloadBreak", "Break", "中断"},
        {"mldsDownloadDone", "Done", "完成"},
        {"mldsDownloadFailed", "Failed", "失败"},
        {"PromptDeleteSongDownloadingSongs", "Are you sure delete downloading songs selected?",
         "确定要删除选中的歌曲吗？"},
        {"PromptDeleteDirectlyDownloadedSongs", "Are you sure delete directly downloaded songs to System Trash?",
         "确定要把选中的已下载歌曲直接删除到回收站吗？"},
        {"PromptDeleteDirectlyDownloadingSong",
         "Are you sure delete directly downloading song: ", "确定要直接删除正在下载的歌曲："},
        {"PromptDeleteSongDownloadingSongsDirectly",
         "Are you sure delete directly downloading songs selected to system recycle bin?",
         "确定要把选中的正在下载的歌曲直接删除到回收站吗？"},
        {"actPlayDownloadSongs", "Play Song", "播放歌曲"},
        {"actDeleteDownloadedFromList", "Delete", "删除"},
        {"actDeleteDownloadedFromList_Hint", "Delete from List", "从列表中删除"},
        {"actDeleteDownloadedItemToRecycleBin", "Delete to Recycle Bin", "删除到回收站"},
        {"actLocateDownloadedDisk", "Locate in Disk", "定位到磁盘"},
        {"actLocateDownloadedDisk_Hint", "Locate file in Disk", "在磁盘中定位文件"},
        {"actSelectAllDownloaded", "Select All", "全选"},
        {"actCreateMySong", "Record", "录音"},
        {"actOpenTargetFolder", "Open Folder", "打开文件夹"},
        {"actOpenTargetFolder_Hint", "Open Folder of Song", "打开歌曲所在文件夹"},
        {"actShowCatalog", "Catalog", "目录"},
        {"actSwitchToDownloading", "Downloading", "正在下载"},
        {"actSwitchToDownloaded", "Downloaded", "已下载"},
        {"actSwitchToTrash", "Deleted", "已删除"},
        {"actResumeDownloadingSong", "Start", "开始"},
        {"actResumeDownloadingSong_Hint", "Start Download", "开始下载"},
        {"actPauseDownloadingSong", "Pause", "暂停"},
        {"actPauseDownloadingSong_Hint", "Pause Download", "暂停下载"},
        {"actDeleteDownloadingSong", "Delete", "删除"},
        {"actSelectAllDownloading", "Select All", "全选"},
    });
    resize(ClientWidth, ClientHeight);
    // A window of its own, not owned by the main window.
    setWindowFlag(Qt::Window);

    FLocalDownloads = std::make_unique<TMdrLocalDownloadLists>(&Translator);
    TMdrLocalDownloadManager *finished = &FLocalDownloads->Manager();
    // Both hooks must be in place before LoadLists reads DownloadingItems.dat, as the song data of
    // each task travels through them. The captured manager belongs to FLocalDownloads, so
    // replacing that object would mean setting this hook again.
    FTaskList->OnLoadUserData = [finished](TUltraComponent *, TUltraStream &stream, TUltraMultiDownloadItem *task) {
        TMdrLocalDownloadLists::LoadTaskData(*finished, task, stream);
    };
    FTaskList->OnSaveUserData = [](TUltraComponent *, TUltraStream &stream, TUltraMultiDownloadItem *task) {
        TMdrLocalDownloadLists::SaveTaskData(task, stream);
    };
    BindTaskEvents();
    InitAppPaths();
    FIniFile->SetPath(AppPath + AppIniName);
    FIniFile->SetOwnerOnly(true); // the options file holds the proxy password

    // The window still opens after a failed read, with whatever was loaded. The flag is not
    // cleared again here, and it is tested by the delayed save, the direct save and the timer's
    // handler alike.
    if (!FLocalDownloads->Load(LocalDownManFile())) {
        FLocalDownloadsUnreadable = true;
        spdlog::warn("Cannot read {} whole: it is kept as it is", utf8(LocalDownManFile()));
    }
    if (!LocalDownloads().FinishedCatalog())
        spdlog::warn("{} has no list of finished downloads", utf8(LocalDownManFile()));
    tmSaveLocalDownloads = new QTimer(this);
    tmSaveLocalDownloads->setObjectName(QStringLiteral("tmSaveLocalDownloads"));
    tmSaveLocalDownloads->setSingleShot(true);
    tmSaveLocalDownloads->setInterval(SaveLocalDownloadsDelayMs);
    FLocalDownloadsWriter = std::make_unique<TMdrBackgroundFileWriter>();
    // Told on this thread; a notice still queued when the window goes is dropped.
    FLocalDownloadsWriter->OnPostedWriteFailed = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnSaveFailed)
                    OnSaveFailed(this);
            },
            Qt::QueuedConnection);
    };
    // The list is turned into bytes on this thread and only the bytes go to the writer, so its
    // thread never touches entries that the window may be changing at that moment.
    connect(tmSaveLocalDownloads, &QTimer::timeout, this, [this] {
        QByteArray bytes;
        if (!FLocalDownloadsUnreadable && FLocalDownloads->SaveToBytes(bytes))
            FLocalDownloadsWriter->Post(LocalDownManFile(), bytes);
    });

    CreateActions();
    CreateLayout();
    CreateMenus();
    BindLists();
    ShowDownloadedCatalog(LocalDownloads().FinishedCatalog());
    lblCount->clear();

    // Hooked up only now because Translate walks the actions and the list headers, which must
    // exist by then. The direct call after it sets the first texts, without waiting for a change
    // of language.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmDownloadCenter::~TfmDownloadCenter()
{
    // The lists ask the window for texts until they are gone.
    qDeleteAll(std::exchange(FSortAdapters, {}));
    delete FTaskSplitter;
    // The callbacks hold a plain pointer to this window, and the task list is destroyed only after
    // this body has run. Cleared here, they cannot call into a window that is already half gone.
    Translator.OnChangeLanguage = nullptr;
    FTaskList->OnItemDownloadComplete = nullptr;
    FTaskList->OnItemDownloadFailed = nullptr;
    FTaskList->OnItemDownloadNotifySpeed = nullptr;
    FTaskList->OnItemDownloadStateChanged = nullptr;
    FTaskList->OnItemDownloadProgress = nullptr;
    for (int i = 0; i < FTaskList->JobCount(); ++i) {
        if (TUltraMultiDownloadItem *task = FTaskList->Job(i)) {
            // The task knows its song data only as an untyped pointer, so it is freed here, where
            // the type is known. The pointer is nulled at once, so that the task does not keep an
            // address that is no longer valid when it is destroyed later.
            delete songData(*task);
            task->SetData(nullptr);
        }
    }
}

void TfmDownloadCenter::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    LocalDownloads().UpdateCatalogTitles();
    // Only direct children whose names begin with "act" are touched, so a new action needs the
    // window as its parent and its text key as its object name to be translated. For example,
    // actResumeDownloadingSong shows "Start" with the tooltip "Start Download", while an action
    // with an empty hint repeats its own text.
    for (QAction *action : findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        const QString name = action->objectName();
        if (!name.startsWith(QLatin1String("act")))
            continue;
        action->setText(Translator.GetText(name));
        const QString hint = Translator.GetText(name + QLatin1String("_Hint"));
        action->setToolTip(hint.isEmpty() ? action->text() : hint);
    }
    TranslateLists();
}

TMdrLocalDownloadManager &TfmDownloadCenter::LocalDownloads() const
{
    return FLocalDownloads->Manager();
}

// Can still be null when neither the window nor the program has settings, so every caller tests
// the result.
TMdrMediaSettings *TfmDownloadCenter::Settings() const
{
    return FSettings ? FSettings : MediaSettings;
}

// Registered on the first call and kept for the rest of the run. The receiver has to compare
// against this value rather than a constant, since the id is given out at run time.
platform::MessageId TfmDownloadCenter::DeleteDownloadingItemMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"RendoDownloader_DeleteDownloadingItem");
    return id;
}

QString TfmDownloadCenter::DownloadingItemsFile()
{
    InitAppPaths();
    return AppPath + QStringLiteral("DownloadingItems.dat");
}

QString TfmDownloadCenter::LocalDownManFile()
{
    InitAppPaths();
    return AppPath + QStringLiteral("LocalDownMan.dat");
}

void TfmDownloadCenter::LoadLists()
{
    const QString file = DownloadingItemsFile();
    // A missing file is no error: the list just starts empty and may be saved later. Only a file
    // that exists and fails to load sets the flag, which also stops the save in
    // RemoveFinishedTask.
    if (QFileInfo::exists(file) && !FTaskList->LoadFromFile(file)) {
        FTaskListUnreadable = true;
        spdlog::warn("Cannot read {} whole: it is kept as it is", utf8(file));
    }
    RecountTasks();
    ShowDownloadedCatalog(LocalDownloads().FinishedCatalog());
    RefreshCatalog();
}

// Copies the values, so a later change of the settings has no effect here until this is called
// again. Without settings the limits and naming modes stay as they were.
void TfmDownloadCenter::ApplyDownloadSettings()
{
    const TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    const TMdrMediaSetDownload &download = *settings->DownloadSetting;
    FTaskList->SetMaxDownloadJobCount(download.MaxDownloadJobCount);
    FTaskList->MaxDownloadThreadCount = download.MaxDownloadThreadCount;
    FTaskList->MaxRetryCount = download.MaxDownloadRetryCount;
    TargetFileNameMode = download.TargetFileNameMode;
    TargetFolderMode = download.TargetFolderMode;
}

void TfmDownloadCenter::LoadTargetFolderHistory()
{
    // Without settings the history is loaded with an empty default folder.
    const TMdrMediaSettings *settings = Settings();
    FFolderHistory->LoadFromIni(*FIniFile,
                                settings ? settings->DownloadSetting->GetDownloadTargetFolder() : QString());
}

bool TfmDownloadCenter::SaveTargetFolderHistory()
{
    return FFolderHistory->SaveToIni(*FIniFile);
}

bool TfmDownloadCenter::SaveLists()
{
    bool saved = true;
    if (FTaskListUnreadable) {
        spdlog::warn("{} not saved: it was not read whole", utf8(DownloadingItemsFile()));
        saved = false;
    } else {
        saved = FTaskList->SaveToFile(DownloadingItemsFile());
    }
    // SaveLocalDownloads stands first in the expression so that it runs even when the task list
    // was not saved; the other way round, the short-circuit would skip it.
    return SaveLocalDownloads() && saved;
}

bool TfmDownloadCenter::SaveLocalDownloads()
{
    // This save covers whatever a pending delayed save would have written, so the timer is stopped
    // rather than left to write the same list a second time.
    tmSaveLocalDownloads->stop();
    if (FLocalDownloadsUnreadable) {
        spdlog::warn("{} not saved: it was not read whole", utf8(LocalDownManFile()));
        return false;
    }
    QByteArray bytes;
    return FLocalDownloads->SaveToBytes(bytes) && FLocalDownloadsWriter->WriteNow(LocalDownManFile(), bytes);
}

// Starting a running timer begins its interval anew, so the save waits for a pause in the changes.
// With the 250 ms delay, changes at 0, 100 and 200 ms give a single save at about 450 ms.
void TfmDownloadCenter::SaveLocalDownloadsSoon()
{
    if (!FLocalDownloadsUnreadable)
        tmSaveLocalDownloads->start();
}

void TfmDownloadCenter::StopAllDownloads()
{
    for (int i = FTaskList->JobCount() - 1; i >= 0; --i)
        if (TUltraMultiDownloadItem *task = FTaskList->Job(i))
            task->StopDownload();
    FTaskList->StopSpeedTimer();
}

void TfmDownloadCenter::RemoveFinishedTask(TUltraMultiDownloadItem *task)
{
    // A pointer that is not in the list is left alone before anything is read through it, which
    // matters because the request to remove a task arrives later, as a posted message.
    if (!task || FTaskList->IndexOf(task) < 0)
        return;
    // The row goes first, while its task still exists; a repaint in between would otherwise ask a
    // removed task for its texts. The song data follows, then the task itself, and the panel is
    // hidden once the last task is gone.
    if (TUltraTreeNode *node = treeDownloading ? NodeOfTask(task) : nullptr)
        treeDownloading->DeleteNode(node);
    delete songData(*task);
    task->SetData(nullptr);
    FTaskList->DeleteItem(task);
    ShowTaskPanel(FTaskList->JobCount() > 0);
    if (!FTaskListUnreadable)
        FTaskList->SaveToFile(DownloadingItemsFile());
}

// Gives the wanted name only and does not look whether a file is already there;
// SendSongToDownloadFolder deals with that. The untitled texts are in the current language, so the
// same song without an artist can lead to another path after the language is changed.
QString TfmDownloadCenter::BuildTargetPath(const TMdrDownloadedSongData &song) const
{
    TMdrDownloadPathBuilder builder;
    if (const TMdrMediaSettings *settings = Settings())
        builder.BaseFolder = settings->DownloadSetting->GetDownloadTargetFolder();
    builder.FolderMode = TargetFolderMode;
    builder.FileNameMode = TargetFileNameMode;
    builder.Title = song.Title;
    builder.Artist = song.Artist;
    builder.Album = song.Album;
    builder.UntitledArtist = Translator.GetText(QStringLiteral("UntitledArtist"));
    builder.UntitledAlbum = Translator.GetText(QStringLiteral("UntitledAlbum"));
    return builder.BuildTargetPath(song.FileName, songTypeOf(song.FileName), song.SubTargetFolder);
}

QString TfmDownloadCenter::GetTargetPathOfSong(const TMdrDownloadedSongData &song)
{
    if (song.FileName.isEmpty())
        return QString();
    return BuildTargetPath(song);
}

QString TfmDownloadCenter::SendSongToDownloadFolder(const TMdrDownloadedSongData &song)
{
    if (song.FileName.isEmpty())
        return QString();
    QString target = BuildTargetPath(song);
    if (target.isEmpty())
        return QString();
    // A file of that name is the user's: with the same bytes it is this
    // song already; with other bytes it stays, and the song takes a free
    // name beside it as a download would.
    if (QFileInfo::exists(target)) {
        // The song is recorded although nothing was copied, so the caller gets a path and a list
        // entry just as after a real copy.
        if (platform::sameFileContent(song.FileName, target)) {
            RecordFinished(song, target);
            return target;
        }
        target = TUltraMultiDownloadMan::UniqueName(target);
    }
    // Copied beside the target first: a copy that fails leaves no piece.
    if (!platform::copyFileAtomically(song.FileName, target)) {
        spdlog::warn("Cannot copy {} to {}", utf8(song.FileName), utf8(target));
        return QString();
    }
    RecordFinished(song, target);
    return target;
}

void TfmDownloadCenter::RecordFinished(const TMdrDownloadedSongData &song, const QString &target)
{
    TMdrLocalDownItemObject *finished = LocalDownloads().FinishedCatalog();
    if (!finished)
        return;
    // Made only once the finished catalogue is known to exist, so that the early return leaves
    // nothing to free. InsertItem then puts the entry into the catalogue at index 0, which moves
    // the older entries down by one.
    TMdrLocalDownCompleteItem *entry = LocalDownloads().NewCompleteItem();
    TUltraMultiDownloadItem &task = entry->Task();
    task.SetTargetPath(target);
    task.AddTime = QDateTime::currentDateTime();
    // The size field has 32 bits, so larger files are recorded at its maximum: a file of
    // 3,000,000,000 bytes is stored as 2,147,483,647 instead of wrapping to a negative number.
    task.TargetFileSize = qint32(qMin<qint64>(QFileInfo(target).size(), std::numeric_limits<qint32>::max()));
    auto *data = new TMdrSongDownloadItemExData;
    data->Task = &task;
    TMdrOnlineSongLinkDataItem &link = data->LinkItem();
    link.SongTitle = song.Title;
    link.ArtistTitle = song.Artist;
    link.AlbumTitle = song.Album;
    link.SearchKeyText = song.Keyword;
    data->Keyword = song.Keyword;
    for (const QString &url : song.Urls) {
        TMdrOnlineSongMultiUrlItem *item = link.SongUrls()->NewItem();
        item->Url = url;
        item->DirectUrl = url;
        link.SongUrls()->AddItem(item);
    }
    task.SetData(data);
    finished->InsertItem(0, entry);
    RefreshDownloadedView();
    SaveLocalDownloadsSoon();
}

// ---------------------------------------------------------------- tasks

void TfmDownloadCenter::BindTaskEvents()
{
    // The manager passed to each handler is ignored, as this window has only one.
    FTaskList->OnItemDownloadComplete = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *task) {
        TaskFinished(task);
    };
    FTaskList->OnItemDownloadFailed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *task) {
        // Only errors marked as local raise a balloon. Other failures are still passed on through
        // OnDownloadChanged, so a listener there learns of both kinds.
        if (task && task->LastErrorIsLocal)
            ShowFailedBalloon(*task);
        FireDownloadChanged();
    };
    FTaskList->OnItemDownloadNotifySpeed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *task) {
        RepaintTask(task);
        FireDownloadChanged();
    };
    FTaskList->OnItemDownloadStateChanged = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *task,
                                                   TUltraMultiDownloadState) {
        RepaintTask(task);
        FireDownloadChanged();
    };
    // Progress does not fire OnDownloadChanged, unlike the other events here. It only asks for a
    // repaint, which the window limits by time, so frequent progress does not reach the main
    // window.
    FTaskList->OnItemDownloadProgress = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *, qint32) {
        TaskProgressed();
    };
}

void TfmDownloadCenter::FireDownloadChanged()
{
    if (OnDownloadChanged)
        OnDownloadChanged(this);
}

// The order of the steps carries meaning: the rename comes first so that the player, the record
// and the index all see the final name, and the save follows the record so that the new entry is
// in it. The request to remove the task comes last, because the steps before it still read the
// task.
void TfmDownloadCenter::TaskFinished(TUltraMultiDownloadItem *task)
{
    if (!task)
        return;
    // Taken while the task surely exists. Afterwards the pointer is only compared with what Find
    // returns for this id, and not followed until that test has passed.
    const quint64 id = task->Id();
    runStep("naming a finished Windows Media file", [&] { RenameAsfFile(*task); });
    runStep("playing a finished download", [&] { PlayFinishedTask(task); });
    // Adding to the list may handle events: the task may be gone by now.
    if (TUltraMultiDownloadItem::Find(id) != task) {
        FireDownloadChanged();
        return;
    }
    runStep("recording a finished download", [&] { RecordFinishedTask(*task); });
    runStep("indexing a finished download", [&] { IndexFinishedFile(*task); });
    runStep("saving the finished downloads", [&] { SaveLocalDownloads(); });
    runStep("announcing a finished download", [&] { ShowFinishedBalloon(*task); });
    runStep("handing a finished task on", [&] { PostRemoveTask(*task); });
    FireDownloadChanged();
}

// Judges by the content rather than the name: "a.b.mp3" holding Windows Media data becomes "a.b"
// plus the extension of mafWMA, since completeBaseName cuts only the last suffix. A file whose
// suffix already stands for mafWMA is left alone.
void TfmDownloadCenter::RenameAsfFile(TUltraMultiDownloadItem &task)
{
    const QString path = task.TargetPath();
    TMdrSongType type = mafMP3;
    if (!TMdrFormatsCore::IsAsfFile(path, type))
        return;
    const QFileInfo file(path);
    TMdrMediaFileFormat named;
    named.LookupExt(file.suffix());
    if (named.Found && named.SongType == mafWMA)
        return;
    TMdrMediaFileFormat wma;
    wma.SetSongType(mafWMA);
    const QString target = platform::joinPath(file.path(), file.completeBaseName() + wma.Ext);
    // Never over another file: the download then keeps its name.
    if (QFileInfo::exists(target) || !task.RenameDownloadedFile(target))
        spdlog::warn("Cannot rename the Windows Media file {} to {}", utf8(path), utf8(target));
}

void TfmDownloadCenter::PlayFinishedTask(TUltraMultiDownloadItem *task)
{
    const TMdrMediaSettings *settings = Settings();
    // PlayCenter is a QPointer, so it reads as null once the play centre has been destroyed and
    // the step is then skipped.
    if (!PlayCenter || !settings || !settings->DownloadSetting->PlayWhenDownloadComplete)
        return;
    PlayCenter->AddDownloadItemAndPlay(task);
    PlayCenter->SavePlaylist();
}

void TfmDownloadCenter::RecordFinishedTask(const TUltraMultiDownloadItem &task)
{
    const TMdrSongDownloadItemExData *data = songData(task);
    if (!data)
        return;
    // The catalogue linked to the data wins, then the one found by the stored name; a task with
    // neither is not recorded. Deleted songs have a catalogue of their own, and a task that points
    // there is put into the finished list instead, as its file has just arrived.
    TMdrLocalDownItemObject *catalog = data->Catalog();
    if (!catalog)
        catalog = LocalDownloads().FindCatalogByTitle(data->CatalogName);
    if (!catalog)
        return;
    if (catalog == LocalDownloads().DeletedCatalog())
        catalog = LocalDownloads().FinishedCatalog();
    if (!catalog)
        return;
    TMdrLocalDownCompleteItem *entry = LocalDownloads().NewCompleteItem();
    entry->Task().CopyFrom(task);
    // The entry gets song data of its own because RemoveFinishedTask will free the task's. Task
    // and catalogue are set after Assign, so that the copy refers to the new entry and to the
    // catalogue chosen above, not to those of the source.
    auto *copy = new TMdrSongDownloadItemExData;
    copy->Assign(*data);
    copy->Task = &entry->Task();
    copy->SetCatalog(catalog);
    entry->Task().SetData(copy);
    catalog->InsertItem(0, entry);
    // The view is filled again only when it shows this catalogue; otherwise the new entry appears
    // when the user switches to it.
    if (catalog == FShownCatalog)
        FillDownloadedView();
}

void TfmDownloadCenter::IndexFinishedFile(const TUltraMultiDownloadItem &task)
{
    const TMdrSongDownloadItemExData *data = songData(task);
    // Asked for again here, after the rename step, so the index gets the name the file has now. A
    // file that no longer exists is not indexed.
    const QString file = task.GetFinalFileName();
    if (!data || !QFileInfo::exists(file))
        return;
    const TMdrOnlineSongLinkDataItem &link = data->LinkItem();
    FQuickIndex->AddFile(file, link.SongTitle, true, link.ArtistTitle);
}

void TfmDownloadCenter::ShowFinishedBalloon(const TUltraMultiDownloadItem &task)
{
    TfmGlobalResource *resource = GlobalResource();
    if (!resource)
        return;
    const QString text = Translator.GetText(QStringLiteral("PromptMsg_SongDownloadComplete"));
    resource->ShowTrayBalloon(Translator.GetText(QStringLiteral("PromptTitle_SongDownloadComplete")),
                              TUltraTextFormat::Format(text, {task.Title}), 10, 1);
}

void TfmDownloadCenter::ShowFailedBalloon(const TUltraMultiDownloadItem &task)
{
    TfmGlobalResource *resource = GlobalResource();
    if (!resource)
        return;
    resource->ShowTrayBalloon(Translator.GetText(QStringLiteral("PromptTitle_SongDownloadFailed")),
                              task.Title + QStringLiteral("\r\n\r\n") + task.LastError, 10, 3);
}

void TfmDownloadCenter::PostRemoveTask(const TUltraMultiDownloadItem &task)
{
    // Without a main window nobody is asked to remove the task, so it stays in the task list until
    // something else removes it.
    if (!MainWindowHandle)
        return;
    // The task is named by its id: it may be gone when the message arrives.
    platform::Message message;
    message.id = DeleteDownloadingItemMessage();
    message.wParam = qintptr(task.Id());
    // Posted rather than called directly, so the task is not deleted while its own completion
    // event is still running.
    platform::MessageWindow::post(MainWindowHandle, message);
}

// The index is a position in the task list and holds only until that list changes. Jobs that are
// null or have no song data are passed over, and an empty keyword gives -1.
int TfmDownloadCenter::IndexOfDownloadingKeyword(const QString &keyword) const
{
    for (int i = 0; i < FTaskList->JobCount(); ++i) {
        const TUltraMultiDownloadItem *task = FTaskList->Job(i);
        if (const TMdrSongDownloadItemExData *data = task ? songData(*task) : nullptr;
            data && sameKeyword(data->LinkItem().SearchKeyText, keyword))
            return i;
    }
    return -1;
}

int TfmDownloadCenter::IndexOfDownloadedKeyword(const QString &keyword) const
{
    const TMdrLocalDownItemObject *finished = LocalDownloads().FinishedCatalog();
    // Searched from the front, where RecordFinished and RecordFinishedTask insert, so among songs
    // recorded that way the newest match is found. A missing catalogue ends the loop at once and
    // gives -1.
    for (int i = 0; finished && i < finished->Count(); ++i) {
        const TMdrLocalDownItemObject *entry = finished->GetItem(i);
        if (const TMdrSongDownloadItemExData *data = entry ? songData(entry->Task()) : nullptr;
            data && sameKeyword(data->LinkItem().SearchKeyText, keyword))
            return i;
    }
    return -1;
}

void TfmDownloadCenter::closeEvent(QCloseEvent *event)
{
    // Closed while the program runs: hidden, and shown again by the next
    // show command.
    if (!HideUnlessExiting(this, event))
        return;
    // Reached only when HideUnlessExiting has answered true; on the other path the setting keeps
    // its value. The flag is inverted, so a window noted as visible is noted as hidden from here
    // on.
    if (TMdrMediaSettings *settings = Settings())
        settings->DownloadSetting->DownloadShowVisible = !settings->DownloadSetting->DownloadShowVisible;
}
