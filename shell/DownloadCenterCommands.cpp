// The download centre's commands: playing, deleting, locating and trashing
// finished songs, starting, pausing and deleting tasks, and the operations
// other windows call on the finished list.

#include "shell/DownloadCenterWnd.h"

#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraShell.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/CaughtException.h"
#include "platform/Paths.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSplitter>

#include <spdlog/spdlog.h>

namespace {

// The shell's options: to the trash; with 1 silently, 4 files only.
constexpr int kToTrash = 2;
constexpr int kToTrashSilentlyFilesOnly = 1 | 2 | 4;

bool canRead(const QString &path)
{
    // Tests by really opening the file, so access rights count as well as existence. ReadOnly does
    // not create a missing file, and the QFile closes it again on return.
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// The finished entry whose task stores path, compared as the file system
// compares names; -1.
int indexOfPath(const TMdrLocalDownItemObject *catalog, const QString &path)
{
    // A null catalogue ends the loop before Count is called, and null entries are skipped. The
    // index found is good only until an entry is inserted or removed.
    for (int i = 0; catalog && i < catalog->Count(); ++i)
        if (const TMdrLocalDownItemObject *entry = catalog->GetItem(i);
            entry && platform::samePath(entry->Task().TargetPath(), path))
            return i;
    return -1;
}

// A paused task counts as active too. DownloadingDoubleClicked uses this to choose between
// deleting and resuming.
bool isActive(const TUltraMultiDownloadItem &task)
{
    const TUltraMultiDownloadState state = task.DownloadState();
    return state == mldsRequiring || state == mldsDownloading || state == mldsDownloadPause;
}

} // namespace

void TfmDownloadCenter::CreateActions()
{
    // Makes an action that the window owns as its child. A null run leaves it unconnected, for the
    // actions below that connect a lambda of their own.
    const auto action = [this](const char *name, void (TfmDownloadCenter::*run)()) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        if (run)
            connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    actPlayDownloadSongs = action("actPlayDownloadSongs", nullptr);
    connect(actPlayDownloadSongs, &QAction::triggered, this, [this] {
        if (SelectedDownloaded().isEmpty())
            return;
        // An exception must not leave a slot, as Qt does not support throwing through its signal
        // delivery. It is logged and the window carries on.
        try {
            PlaySelectedDownloaded();
        } catch (...) {
            platform::logCaughtException("playing the selected downloads");
        }
    });
    actDeleteDownloadedFromList = action("actDeleteDownloadedFromList", &TfmDownloadCenter::DeleteDownloadedFromList);
    actDeleteDownloadedItemToRecycleBin =
        action("actDeleteDownloadedItemToRecycleBin", &TfmDownloadCenter::DeleteDownloadedToTrash);
    actLocateDownloadedDisk = action("actLocateDownloadedDisk", &TfmDownloadCenter::LocateDownloaded);
    actSelectAllDownloaded = action("actSelectAllDownloaded", nullptr);
    connect(actSelectAllDownloaded, &QAction::triggered, this, [this] { treeDownloaded->selectAll(); });
    actCreateMySong = action("actCreateMySong", nullptr);
    actCreateMySong->setVisible(false);
    actOpenTargetFolder = action("actOpenTargetFolder", &TfmDownloadCenter::OpenTargetFolder);
    actShowCatalog = action("actShowCatalog", nullptr);
    actShowCatalog->setCheckable(true);
    actShowCatalog->setChecked(true);
    // Connected after setChecked(true), so the initial check does not run the lambda. Later
    // changes do, whether they come from the user or from code, because toggled is sent for both.
    connect(actShowCatalog, &QAction::toggled, this, [this](bool shown) {
        ShowCatalog = shown;
        treeCatalog->setVisible(shown);
    });

    // An action group is exclusive by default, so checking one switch unchecks the other two. The
    // loop runs over the addresses of the members, because it creates each action and stores it in
    // its member.
    auto *switches = new QActionGroup(this);
    for (QAction **each : {&actSwitchToDownloading, &actSwitchToDownloaded, &actSwitchToTrash}) {
        *each = new QAction(this);
        (*each)->setCheckable(true);
        switches->addAction(*each);
    }
    actSwitchToDownloading->setObjectName(QStringLiteral("actSwitchToDownloading"));
    actSwitchToDownloaded->setObjectName(QStringLiteral("actSwitchToDownloaded"));
    actSwitchToTrash->setObjectName(QStringLiteral("actSwitchToTrash"));
    // The switches react to triggered, which setChecked does not send. Checking
    // actSwitchToDownloading below therefore marks the switch without running any handler.
    connect(actSwitchToDownloaded, &QAction::triggered, this,
            [this] { ShowDownloadedCatalog(LocalDownloads().FinishedCatalog()); });
    connect(actSwitchToTrash, &QAction::triggered, this,
            [this] { ShowDownloadedCatalog(LocalDownloads().DeletedCatalog()); });
    actSwitchToDownloading->setChecked(true);

    actResumeDownloadingSong = action("actResumeDownloadingSong", &TfmDownloadCenter::ResumeDownloading);
    actPauseDownloadingSong = action("actPauseDownloadingSong", &TfmDownloadCenter::PauseDownloading);
    actDeleteDownloadingSong = action("actDeleteDownloadingSong", &TfmDownloadCenter::DeleteDownloading);
    actDeleteDownloadingSong->setShortcut(QKeySequence::Delete);
    // With this context the Delete key works only while the focus is in a widget that holds the
    // action, or in a child of it. CreateMenus adds the action to treeDownloading, so Delete
    // pressed in the finished list does not remove tasks.
    actDeleteDownloadingSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actSelectAllDownloading = action("actSelectAllDownloading", nullptr);
    connect(actSelectAllDownloading, &QAction::triggered, this, [this] { treeDownloading->selectAll(); });
}

void TfmDownloadCenter::CreateMenus()
{
    // Needs the actions, so CreateActions must have run. The actions of each menu, separators
    // included, are also added to the tree it belongs to, which makes them, and their shortcuts,
    // available there too.
    pmDownloaded = new QMenu(this);
    pmDownloaded->setObjectName(QStringLiteral("pmDownloaded"));
    pmDownloaded->addActions({actPlayDownloadSongs, actCreateMySong});
    pmDownloaded->addSeparator();
    pmDownloaded->addActions({actDeleteDownloadedFromList, actDeleteDownloadedItemToRecycleBin});
    pmDownloaded->addSeparator();
    pmDownloaded->addActions({actLocateDownloadedDisk, actSelectAllDownloaded});
    treeDownloaded->addActions(pmDownloaded->actions());

    pmDownloading = new QMenu(this);
    pmDownloading->setObjectName(QStringLiteral("pmDownloading"));
    pmDownloading->addActions({actResumeDownloadingSong, actPauseDownloadingSong, actDeleteDownloadingSong});
    pmDownloading->addSeparator();
    pmDownloading->addAction(actSelectAllDownloading);
    treeDownloading->addActions(pmDownloading->actions());
}

bool TfmDownloadCenter::Confirm(const QString &key, const QString &suffix)
{
    // OnConfirm, when set, answers in place of the dialog. In the dialog only the Yes button gives
    // true, so closing it counts as a no. The suffix is added as it stands, untranslated and
    // without a space.
    const QString text = Translator.GetText(key) + suffix;
    if (OnConfirm)
        return OnConfirm(text);
    return TUltraGlobalDialogs::MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

// ---------------------------------------------------------------- finished list

bool TfmDownloadCenter::ShowCenter()
{
    // Centred on the screen when first shown; where the user put it later.
    if (!testAttribute(Qt::WA_Moved))
        TUltraWindowPlace::CenterOnScreen(*this);
    // show() alone does not bring forward a window that is already visible behind others, so it is
    // raised and activated as well.
    show();
    raise();
    activateWindow();
    return true;
}

void TfmDownloadCenter::PlaySelectedDownloaded()
{
    if (!PlayCenter)
        return;
    TUltraWaitCursor hourglass;
    const QList<TMdrLocalDownItemObject *> entries = SelectedDownloaded();
    int first = -1;
    // The entries are added from the last to the first, and "first" keeps the index of the first
    // one accepted. If the calls return -1, 5 and 6, it stays -1, becomes 5 and is left at 5.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const int index = PlayCenter->AddDownloadItem(&(*it)->Task(), false);
        if (first < 0 && index >= 0)
            first = index;
    }
    // The list is refreshed and saved once for the whole batch, and before PlayIndex, so that view
    // and file are up to date when the song starts.
    PlayCenter->RefreshPlaylist();
    PlayCenter->SavePlaylist();
    if (first >= 0)
        PlayCenter->PlayIndex(first);
}

int TfmDownloadCenter::PlayDownloadedTask(TUltraMultiDownloadItem *task)
{
    // -1 stands for no play centre, no task, or an exception, which is logged and not passed on to
    // the caller. Otherwise the result is what AddDownloadItem returns.
    if (!PlayCenter || !task)
        return -1;
    try {
        return PlayCenter->AddDownloadItem(task, true);
    } catch (...) {
        platform::logCaughtException("playing a download");
        return -1;
    }
}

bool TfmDownloadCenter::CollectSelectedSongs(QList<TMdrLocalDownItemObject *> &) const
{
    return false;
}

void TfmDownloadCenter::DeleteDownloadedFromList()
{
    // An empty selection ends the method before Confirm is reached, so there is no question about
    // nothing. Saving and refilling the view wait until all chosen entries are gone.
    const QList<TMdrLocalDownItemObject *> entries = SelectedDownloaded();
    if (entries.isEmpty() || !Confirm(QStringLiteral("PromptDeleteSongDownloadingSongs"), QString()))
        return;
    // The files stay.
    for (TMdrLocalDownItemObject *entry : entries)
        LocalDownloads().DeleteTaskEntry(&entry->Task());
    SaveLocalDownloads();
    FillDownloadedView();
}

void TfmDownloadCenter::DeleteDownloadedToTrash()
{
    const QList<TMdrLocalDownItemObject *> entries = SelectedDownloaded();
    if (entries.isEmpty())
        return;
    if (Confirm(QStringLiteral("PromptDeleteDirectlyDownloadedSongs"), QString())) {
        for (TMdrLocalDownItemObject *entry : entries) {
            // The file name is read first, because the entry is removed at the end of the same
            // round. The entry goes in each case: when the file was trashed, when it was no longer
            // there, and when it could not be moved, which is logged.
            const QString file = entry->Task().GetFinalFileName();
            if (QFileInfo::exists(file) && !TUltraShell::DeletePath(file, kToTrash))
                spdlog::warn("Cannot move {} to the trash: it stays", file.toStdString());
            LocalDownloads().DeleteTaskEntry(&entry->Task());
        }
        FillDownloadedView();
    }
    SaveLocalDownloads();
}

void TfmDownloadCenter::LocateDownloaded()
{
    // Goes by the focused row and not by the selection, so one file is shown even when several
    // rows are selected. If that file is gone, nothing happens.
    const TMdrLocalDownItemObject *entry = EntryOf(treeDownloaded->FocusedNode());
    if (!entry)
        return;
    const QString file = entry->Task().GetFinalFileName();
    if (QFileInfo::exists(file))
        TUltraShell::SelectInExplorer(file);
}

void TfmDownloadCenter::OpenTargetFolder()
{
    // The focused entry comes first: its file is shown in its folder. Only without one is the
    // download folder from the settings opened, and without settings nothing is.
    if (const TMdrLocalDownItemObject *entry = EntryOf(treeDownloaded->FocusedNode())) {
        TUltraShell::SelectInExplorer(entry->Task().GetFinalFileName());
        return;
    }
    if (const TMdrMediaSettings *settings = Settings())
        TUltraShell::ExploreFolder(settings->DownloadSetting->GetDownloadTargetFolder());
}

bool TfmDownloadCenter::DeleteDownloadedFile(const QString &path)
{
    TMdrLocalDownItemObject *finished = LocalDownloads().FinishedCatalog();
    // The list is dealt with before the file. The lookup compares stored paths only, so an entry
    // is removed even if its file is already gone, and a file that is not listed still reaches the
    // trash step below.
    if (const int index = indexOfPath(finished, path); index >= 0) {
        finished->Delete(index);
        SaveLocalDownloads();
        RefreshDownloadedView();
    }
    // A file that cannot be read stays.
    if (canRead(path) && !TUltraShell::DeletePath(path, kToTrashSilentlyFilesOnly))
        spdlog::warn("Cannot move {} to the trash: it stays", path.toStdString());
    return false;
}

int TfmDownloadCenter::AddDownloadedFile(const QString &path, TMdrSongType songType, bool refresh, int position,
                                         qint32 size, const QString &album, const QString &artist, const QString &title)
{
    // Only a file that is already on disk can be listed as finished.
    if (!QFileInfo::exists(path))
        return -1;
    TMdrLocalDownItemObject *finished = LocalDownloads().FinishedCatalog();
    if (!finished)
        return -1;
    // A path is listed once. For one that is there already its index is returned, and the size,
    // title, artist and album passed in are not applied to the old entry.
    if (const int index = indexOfPath(finished, path); index >= 0)
        return index;
    AppendDownloadedFile(path, songType, refresh, position, size, album, artist, title);
    return -1;
}

int TfmDownloadCenter::AppendDownloadedFile(const QString &path, TMdrSongType songType, bool refresh, int position,
                                            qint32 size, const QString &album, const QString &artist,
                                            const QString &title)
{
    TMdrLocalDownItemObject *finished = LocalDownloads().FinishedCatalog();
    if (!finished)
        return -1;
    // The entry is filled completely before it joins the catalogue below, so nothing that reads
    // the catalogue meets a half-filled song.
    TMdrLocalDownCompleteItem *entry = LocalDownloads().NewCompleteItem();
    TUltraMultiDownloadItem &task = entry->Task();
    task.SetTargetPath(path);
    task.Title = title;
    task.TargetFileSize = size;
    // The data object points back to its task and is handed to it through SetData. Data() gives it
    // back without its type: DeleteDownloading casts to this class before deleting, so task data
    // must be of this class.
    auto *data = new TMdrSongDownloadItemExData;
    data->Task = &task;
    TMdrOnlineSongLinkDataItem &link = data->LinkItem();
    link.SongTitle = title;
    link.ArtistTitle = artist;
    link.AlbumTitle = album;
    link.SongType = songType;
    link.SongFileSize = size;
    task.SetData(data);
    // Positions from 0 to Count are inserted as given, others are appended and replaced by the
    // index from AddItem. With 3 entries, 3 inserts at the end, while -1 and 4 go to AddItem.
    if (position < 0 || position > finished->Count())
        position = finished->AddItem(entry);
    else
        finished->InsertItem(position, entry);
    // A batch (refresh off) is saved with the next single change or at the
    // end: writing a long list after every file would hold up the window.
    if (refresh) {
        RefreshDownloadedView();
        SaveLocalDownloadsSoon();
    }
    return position;
}

// ---------------------------------------------------------------- task list

void TfmDownloadCenter::ResumeDownloading()
{
    const QList<TUltraMultiDownloadItem *> tasks = ChosenTasks();
    // Held by pointer, so that the wait cursor can be made on a condition and still last to the
    // end of the method. Only two or more tasks get one.
    std::unique_ptr<TUltraWaitCursor> hourglass;
    if (tasks.size() >= 2)
        hourglass = std::make_unique<TUltraWaitCursor>();
    for (TUltraMultiDownloadItem *task : tasks) {
        // The state file is read before the start, so that the download begins with the loaded
        // state in place.
        task->LoadStateFile();
        task->StartDownload();
    }
}

void TfmDownloadCenter::PauseDownloading()
{
    for (TUltraMultiDownloadItem *task : ChosenTasks())
        task->StopDownload();
    // One notice for the whole batch, sent when all chosen tasks have been told to stop.
    FireDownloadChanged();
}

void TfmDownloadCenter::DeleteDownloading()
{
    const QList<TUltraMultiDownloadItem *> tasks = ChosenTasks();
    if (tasks.isEmpty())
        return;
    // A single task is named in the question: for the title Blue the text ends in "Blue"? with the
    // quotes. For two or more a general question without titles is asked.
    const bool yes = tasks.size() == 1 ? Confirm(QStringLiteral("PromptDeleteDirectlyDownloadingSong"),
                                                 QStringLiteral("\"%1\"?").arg(tasks.first()->Title))
                                       : Confirm(QStringLiteral("PromptDeleteSongDownloadingSongsDirectly"), QString());
    if (!yes)
        return;
    for (TUltraMultiDownloadItem *task : tasks) {
        // Looked up again: stopping one may end another.
        if (FTaskList->IndexOf(task) < 0)
            continue;
        // The order matters: the task is stopped before its files are deleted, and its data is
        // freed and cleared while the task is still in the list. Clearing the pointer keeps later
        // code from reaching the freed data. DeleteItem comes last, as the task must not be used
        // after it.
        task->StopDownload();
        task->DeleteDownloadFiles(true);
        delete static_cast<TMdrSongDownloadItemExData *>(task->Data());
        task->SetData(nullptr);
        FTaskList->DeleteItem(task);
    }
    // Counted and saved once, after the loop, so the saved lists no longer hold any of the deleted
    // tasks.
    RecountTasks();
    SaveLists();
}

void TfmDownloadCenter::DownloadingDoubleClicked()
{
    const TUltraMultiDownloadItem *task = TaskOf(treeDownloading->FocusedNode());
    if (!task)
        return;
    // The focused task only decides which command runs; the command itself works on ChosenTasks.
    // An active task leads to DeleteDownloading, which asks before it removes anything.
    if (isActive(*task))
        DeleteDownloading();
    else
        ResumeDownloading();
}
