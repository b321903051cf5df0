/*
 * Builds the play centre window around one playlist engine and keeps the list view, the saved
 * playlist and the lyric window in step with it. Changes reach the view through
 * RefreshPlaylistTree, which limits how often it runs, or ForceRefreshPlaylistTree, which waits
 * out the limit. Saves are immediate, delayed or posted to a background writer, whose generation
 * numbers release the callbacks waiting for them. The playlist has to be loaded before delayed
 * saves are accepted. On the way out FreeEngine stops the timers and detaches the view and the
 * lyric window before the engine goes.
 */
#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/MediaCenterResource.h"
#include "controls/ShutDownNotifyWnd.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraPanel.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "library/MediaManager.h"
#include "foundation/BackgroundFileWriter.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayModeItems.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "platform/NowPlayingNotice.h"
#include "platform/Power.h"
#include "platform/Tick.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"

#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeView>

#include <spdlog/spdlog.h>

using play_center::PlayModeKeys;
using play_center::PlayModes;

namespace {

// A nested event loop of about ms that leaves user input queued.
void waitHandlingEvents(int ms)
{
    if (ms <= 0 || IsExiting())
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Timers and queued calls still run in here, so the caller's state can change during the wait
    // and has to be looked at again afterwards.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// The order of the steps matters: the model needs the engine, the sort adapter is bound once the
// layout is there, and Translate comes after everything it labels. Settings may be null, in which
// case Settings() falls back to the global ones. The clock and the wait are held as function
// members, so both can be replaced.
TfmPlayCenter::TfmPlayCenter(TMdrMediaSettings *settings, QWidget *parent)
    : QWidget(parent)
    , Translator(QStringLiteral("fmPlayCenter"), GlobalLangDispatcher())
    , Clock([] { return platform::tickCount(); })
    , WaitEvents(waitHandlingEvents)
    , FSettings(settings)
    , FPlaylistWriter(std::make_unique<TMdrBackgroundFileWriter>())
    , FPlaylist(std::make_unique<TMdrSimplePlaylistManager>())
{
    setObjectName(QStringLiteral("fmPlayCenter"));
    // Told on this thread; a notice still queued when the window goes is dropped.
    FPlaylistWriter->OnPostedWriteFailed = [this] {
        QMetaObject::invokeMethod(this, [this] { Fire(OnSaveFailed); }, Qt::QueuedConnection);
    };
    // The generation is copied into the queued call, so PlaylistWritten runs on the window's
    // thread with the number that was really written.
    FPlaylistWriter->OnPostedWritten = [this](quint64 generation) {
        QMetaObject::invokeMethod(
            this, [this, generation] { PlaylistWritten(generation); }, Qt::QueuedConnection);
    };
    setWindowFlag(Qt::FramelessWindowHint);
    resize(ClientWidth, ClientHeight);
    AddWindowTexts();
    AddCommandTexts();

    // Made before the model, as the refresh code uses it. It runs the one refresh that
    // RefreshPlaylistTree put off because it came too soon.
    tmRefreshPending = new QTimer(this);
    tmRefreshPending->setObjectName(QStringLiteral("tmRefreshPending"));
    tmRefreshPending->setSingleShot(true);
    connect(tmRefreshPending, &QTimer::timeout, this, [this] { RefreshPlaylistTree(); });
    FModel = new TMdrPlaylistTreeModel(
        FPlaylist.get(), [this](const char *key) { return Text(key); }, this);
    LoadPlaylistImages();
    FSortAdapter = new TUltraSkinTreeAdapter(this);
    // The model keeps only the address of the list, so ilPlaylist has to live as long as the model
    // does.
    FModel->Images = &ilPlaylist;
    CreateActions();
    CreateCommandActions();
    CreateSongActions();
    CreateImportActions();
    CreateMenus();
    AddCommandMenus();
    CreatePropertiesAction();
    CreateLayout();
    BindSortAdapter();
    InitKeywordHandOff();
    // After the hand-off: the download menu holds its batch command.
    CreateSongMenus();

    // The play core's own notices.
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    core->OnSongPlaying = [this](QObject *) { Fire(OnPlayingInfoChanged); };
    // The text is stored first because the event passes nothing but the sender.
    core->OnStatusText = [this](QObject *, const QString &text) {
        EventText1 = text;
        Fire(OnPlayStateText);
    };
    if (TMdrMediaSettings *current = Settings())
        FPlaylist->LoadLyricSettings(*current);
    // Default receivers for the now-playing notices; the playback code tests each for null before
    // calling it.
    OnNowPlayingNotice = platform::SetMsnNowPlaying;
    OnNowPlayingPaused = platform::SetNowPlayingPaused;
    tmSavePlaylist = new QTimer(this);
    tmSavePlaylist->setObjectName(QStringLiteral("tmSavePlaylist"));
    tmSavePlaylist->setSingleShot(true);
    // Each SavePlaylistSoon starts this delay afresh, so a burst of changes ends in one save after
    // the last of them.
    tmSavePlaylist->setInterval(SavePlaylistDelayMs);
    connect(tmSavePlaylist, &QTimer::timeout, this, &TfmPlayCenter::SavePlaylistInBackground);
    HookEngine();
    FPlaylist->UntitledArtistName = Text("UntitledArtistName");

    // Only the quick-list strip follows the setting; the tool bar stays
    // hidden either way.
    const bool simple = Settings() && Settings()->GeneralSetting->SimplePlaylistUsed;
    pnlPlayToolbar->setVisible(simple);
    pnlQuickPlaylist->setVisible(!simple);
    pnlPlayToolbar->hide();

    tmChangeSearchingState = new QTimer(this);
    tmChangeSearchingState->setObjectName(QStringLiteral("tmChangeSearchingState"));
    // Created stopped: the engine's search events start and stop it. The downloading timer below
    // works the same way at half the pace.
    tmChangeSearchingState->setInterval(100);
    connect(tmChangeSearchingState, &QTimer::timeout, this, [this] {
        FPlaylist->AdvanceSearchImages();
        RefreshAnimation();
    });
    tmChangeDownloadingState = new QTimer(this);
    tmChangeDownloadingState->setObjectName(QStringLiteral("tmChangeDownloadingState"));
    tmChangeDownloadingState->setInterval(200);
    connect(tmChangeDownloadingState, &QTimer::timeout, this, [this] {
        FPlaylist->AdvanceDownloadImages();
        RefreshAnimation();
    });

    // PlaylistAllDone asks this first and calls OnPowerOff only when it returns true.
    OnConfirmShutDown = [this] { return CreateShutDownNotify(this)->Execute(); };
    OnPowerOff = [] { return platform::requestPowerOff(); };

    CreateLyricWindow();
    // Handles later language changes; the direct call below sets the texts for the present
    // language.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmPlayCenter::~TfmPlayCenter()
{
    // Cleared first, so a language change can no longer call Translate on a window being torn
    // down.
    Translator.OnChangeLanguage = nullptr;
    SaveSearchHistory();
    // Done here and not left to the members' own destruction, because the view and the timers it
    // detaches must still exist.
    FreeEngine();
}

void TfmPlayCenter::FreeEngine()
{
    // Makes a second call harmless once the engine is gone.
    if (!FPlaylist)
        return;
    // The timers' handlers use the engine without testing it, so they stop before it is freed. A
    // delayed save still waiting is dropped with its timer.
    tmChangeSearchingState->stop();
    tmChangeDownloadingState->stop();
    tmSavePlaylist->stop();
    tmRefreshPending->stop();
    FPlaylist->OnListChanged = nullptr;
    // The view and the lyric window let go of the engine first.
    treePlaylist->setModel(nullptr);
    delete FModel;
    // Null is the sign the refresh code tests for, so events the engine sends while it shuts down
    // find no view to update.
    FModel = nullptr;
    delete FLyricWindow.data();
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    // These hooks call back into the window, so they are removed before the engine shuts down.
    core->OnSongPlaying = nullptr;
    core->OnStatusText = nullptr;
    // PrepareShutdown may have run this already, so the engine has to accept a second shutdown.
    FPlaylist->Shutdown();
    FPlaylist.reset();
}

TMdrMediaSettings *TfmPlayCenter::Settings() const
{
    // The global settings can be null as well, which is why callers test the result.
    return FSettings ? FSettings : MediaSettings;
}

// Fills the list in a fixed order, so a picture's position follows from that order. With every
// file present the five button pictures follow the format icons, "Doing-01" stands at FormatCount
// + 5, "PlaylistItemNothing" at FormatCount + 17 and "Down-01" at FormatCount + 18. A new picture
// put in between would move all those after it.
void TfmPlayCenter::LoadPlaylistImages()
{
    ilPlaylist.Clear();
    // The format icons come first, from the process's shared list.
    const TUltraMaskedImageList &formats = MediaCenterResource().ilMediaFormats;
    for (int i = 0; i < TfmMediaCenterResource::FormatCount; ++i)
        ilPlaylist.Add(formats.Image(i), QImage());
    QStringList names{QStringLiteral("SearchLyric.bmp"), QStringLiteral("SendSong.bmp"), QStringLiteral("SongRing.bmp"),
                      QStringLiteral("SearchResult_TryPlayButton.bmp"), QStringLiteral("PlayNextLinkItemButton.bmp")};
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("Searching/Doing-%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
    names << QStringLiteral("PlaylistItemNothing.bmp");
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("Downloading/Down-%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString &name : names)
        if (TUltraGraphicUtils::AddImageFileToImageList(ilPlaylist, GetResourceFile(QStringLiteral("Images/") + name))
            < 0)
            spdlog::warn("play centre: no picture {}", name.toStdString());
}

namespace {

// The header columns that run a command rather than sort, and the command.
const std::pair<int, const char *> HeaderCommands[] = {
    {TMdrPlaylistTreeModel::pcPlay, "actPlay"},         {TMdrPlaylistTreeModel::pcSend, "actSendSong"},
    {TMdrPlaylistTreeModel::pcRing, "actSetSongRing"},  {TMdrPlaylistTreeModel::pcCopyUrl, "actCopyPlayItemLink"},
    {TMdrPlaylistTreeModel::pcLyric, "actSearchLyric"}, {TMdrPlaylistTreeModel::pcPlayNext, "actPlayNextLinkItem"},
};

// The same table decides here which columns refuse to sort and in RunHeaderCommand which action
// runs, so a new command column needs just one new row.
bool isCommandColumn(int column)
{
    return std::any_of(std::begin(HeaderCommands), std::end(HeaderCommands),
                       [column](const auto &command) { return command.first == column; });
}

} // namespace

const QList<int> TfmPlayCenter::SortMenuColumns = {TMdrPlaylistTreeModel::pcTitle,   TMdrPlaylistTreeModel::pcLength,
                                                   TMdrPlaylistTreeModel::pcArtist,  TMdrPlaylistTreeModel::pcAlbum,
                                                   TMdrPlaylistTreeModel::pcSize,    TMdrPlaylistTreeModel::pcBitrate,
                                                   TMdrPlaylistTreeModel::pcKeyword, TMdrPlaylistTreeModel::pcFileName,
                                                   TMdrPlaylistTreeModel::pcFolder,  TMdrPlaylistTreeModel::pcAddTime};

void TfmPlayCenter::RunHeaderCommand(int column)
{
    // Columns missing from the table fall through without effect; they are the ones the sort
    // adapter may sort.
    for (const auto &[commandColumn, name] : HeaderCommands) {
        if (commandColumn != column)
            continue;
        // Commands not built yet are simply not found.
        if (auto *command = findChild<QAction *>(QLatin1String(name)))
            command->trigger();
        return;
    }
}

void TfmPlayCenter::SortPlaylist(int column)
{
    FSortAdapter->SortByColumn(column);
}

// Wires the sort adapter to the list. A sort changes the real order of the entries and not just
// the view, so the playing entry is remembered before it, its index is set again after it, and the
// new order is saved.
void TfmPlayCenter::BindSortAdapter()
{
    FSortAdapter->BindView(treePlaylist);
    FSortAdapter->OnVetoSort = [](TUltraSkinTreeAdapter *, int column) { return isCommandColumn(column); };
    FSortAdapter->OnBeforeSort = [this](TUltraSkinTreeAdapter *) {
        // Kept as a pointer because the row number is about to change.
        FSortPlayingEntry = FPlaylist->Playing() ? FPlaylist->PlayingItem() : nullptr;
    };
    // Bit rates compare as numbers; the adapter orders every other text.
    FSortAdapter->OnCompareRows = [this](TUltraSkinTreeAdapter *, int row1, int row2, int &result, Qt::SortOrder,
                                         int column) {
        if (column != TMdrPlaylistTreeModel::pcBitrate)
            return false;
        // False above leaves the other columns to the adapter's own comparison. Here a missing
        // entry counts as bit rate 0, and only the sign is passed on: 128 against 320 gives -1.
        const TMdrSimplePlaylistItem *entry1 = FModel->EntryAt(row1);
        const TMdrSimplePlaylistItem *entry2 = FModel->EntryAt(row2);
        const qint64 difference = (entry1 ? entry1->Bitrate : 0) - (entry2 ? entry2->Bitrate : 0);
        result = difference < 0 ? -1 : difference > 0 ? 1 : 0;
        return true;
    };
    FSortAdapter->OnPutRowOrder = [this](TUltraSkinTreeAdapter *, const std::vector<int> &order) {
        FModel->PutRowOrder(order);
    };
    FSortAdapter->OnAfterSort = [this](TUltraSkinTreeAdapter *) {
        // Takes the pointer and clears the field in one step, so no entry is held after the sort.
        TMdrSimplePlaylistItem *playing = std::exchange(FSortPlayingEntry, nullptr);
        // Playing may have ended or the entry left the list meanwhile; then the index is not
        // touched.
        if (playing && FPlaylist->Playing() && FModel->RowOf(playing) >= 0)
            FPlaylist->SetPlayingIndex(FModel->RowOf(playing));
        ForceRefreshPlaylistTree();
        SavePlaylist();
    };
    connect(treePlaylist->header(), &QHeaderView::sectionClicked, this, &TfmPlayCenter::RunHeaderCommand);
}

void TfmPlayCenter::BuildSortMenus()
{
    const TfmGlobalResource *resource = GlobalResource();
    if (!resource)
        return;
    // The menu items carry the column number in their data. Both menus are built from the same
    // column list, so they offer the same choices.
    const auto sortByItem = [this](QAction *item) { SortPlaylist(item->data().toInt()); };
    resource->BuildSortMenu(siOrder, treePlaylist, sortByItem, 2, SortMenuColumns);
    resource->BuildSortMenu(pmSort, treePlaylist, sortByItem, 2, SortMenuColumns);
}

// Scrolls to the entry without changing the selection, unlike ShowEntryRow. Null or an entry not
// in the list does nothing.
void TfmPlayCenter::LocateItem(const TMdrSimplePlaylistItem *entry)
{
    const int row = entry ? FModel->RowOf(entry) : -1;
    if (row >= 0)
        treePlaylist->scrollTo(FModel->index(row, 0), QAbstractItemView::EnsureVisible);
}

void TfmPlayCenter::ShowEntryRow(const TMdrSimplePlaylistItem *entry, bool scroll)
{
    const int row = FModel->RowOf(entry);
    if (row < 0)
        return;
    const QModelIndex index = FModel->index(row, 0);
    treePlaylist->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        treePlaylist->scrollTo(index, QAbstractItemView::EnsureVisible);
}

// Moves the selected rows one after another and keeps their order. Moving up by 1 with rows 0, 1
// and 3: row 0 cannot move and sets the edge to 1, row 1 would land on 0 and sets it to 2, and row
// 3 moves to 2.
void TfmPlayCenter::MoveSelectedRows(int step)
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    // Moving down starts from the lowest row; otherwise an upper row would pass a selected
    // neighbour that has yet to move.
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    // A row moves past a neighbour that is not itself moving, so a block
    // at the edge stays where it is.
    int lastMoved = -1;
    int edge = step < 0 ? 0 : FModel->rowCount();
    for (const int row : rows) {
        const int target = row + step;
        if (target < 0 || target >= FModel->rowCount() || (step < 0 ? target < edge : target >= edge)) {
            // A blocked row becomes part of the edge, so the selected row next to it is blocked as
            // well and cannot change places with it.
            edge = step < 0 ? row + 1 : row;
            continue;
        }
        if (FModel->MoveRow(row, target))
            lastMoved = target;
    }
    // Nothing moved, so there is nothing to save or redraw.
    if (lastMoved < 0)
        return;
    SavePlaylist();
    ForceRefreshPlaylistTree();
    treePlaylist->scrollTo(FModel->index(lastMoved, 0), QAbstractItemView::EnsureVisible);
}

// Adds the library songs behind the selected rows to the caller's list without clearing it first.
// Rows unknown to the library and songs already in the list are skipped; the result is true only
// if something was added.
bool TfmPlayCenter::CollectSelectedSongItems(QList<TMdrSongItem *> *list) const
{
    if (!list || !Library)
        return false;
    bool added = false;
    for (const int row : SelectedRows()) {
        const TMdrSimplePlaylistItem *entry = FModel->EntryAt(row);
        TMdrSongItem *song = entry ? Library->FindSongByFileName(entry->FileName) : nullptr;
        if (song && !list->contains(song)) {
            list->append(song);
            added = true;
        }
    }
    return added;
}

QString TfmPlayCenter::Text(const char *key) const
{
    return Translator.GetText(QLatin1String(key));
}

void TfmPlayCenter::Fire(const TNotifyEvent &event)
{
    // Events nobody has set are passed over, so callers need no test of their own.
    if (event)
        event(this);
}

void TfmPlayCenter::SetPrompt(const char *key)
{
    // Stored before the event, since listeners get only the sender and have to read the text from
    // here.
    PromptText = Text(key);
    Fire(OnPromptText);
}

// ---------------------------------------------------------------- life cycle

void TfmPlayCenter::InitAfterCreate()
{
    ShowPauseAction(false);
    FPlaylist->SetPlayingItem(nullptr);
}

void TfmPlayCenter::ApplySettings()
{
    const TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    // The engine and its core keep their own copies of these values, so a changed setting has no
    // effect on them until this method runs again.
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    core->SetDirectSoundVolumeFixed(settings->GeneralSetting->DirectSoundVolumeFixed);
    core->SetDirectSoundUsed(settings->GeneralSetting->DirectSoundUsed);
    FPlaylist->TryPlayAutoDeleted = settings->SearchSetting->TryPlayAutoDeleted;
    FPlaylist->SearchMimeType = settings->SearchSetting->UserSearchMimeType;
    FPlaylist->SearchLinkWhenValidDownloadUsed = settings->SearchSetting->SearchLinkWhenValidDownloadUsed;
    FPlaylist->CacheDoneMoveToDownloaded = settings->DirectPlaySetting->CacheDoneMoveToDownloaded;
    ApplyCacheSettings();
    // The lyric folder in the download folder, and the lyric getters'
    // settings.
    FPlaylist->LoadLyricSettings(*settings);
    // The constructor calls this too, so it must keep a window that already exists. It makes sure
    // of one for the line below.
    CreateLyricWindow();
    FLyricWindow->ApplySettings();
    actDeleteSongFile->setEnabled(settings->GeneralSetting->DeleteMediaFileUsed);
    FPlaylist->DownloadMode = settings->PlaySetting->PlaylistDownloadMode;
    FPlaylist->PlayMode = settings->PlaySetting->PlaylistPlayMode;
    // Reads the mode just given to the engine, so it comes last; it also saves the settings.
    ApplyPlayModeMenus();
}

void TfmPlayCenter::ApplyCacheSettings()
{
    const TMdrMediaSettings *settings = Settings();
    const TMultiDownManList *downSlots = FPlaylist->MultiDownManList();
    // The null tests stand in the loop condition: without settings or slots the loop does not run
    // at all. Only slots that exist now are reached, hence the second call from ApplyJobCounts.
    for (int i = 0; settings && downSlots && i < downSlots->Count(); ++i) {
        if (TUltraDownloadCaches *caches = downSlots->GetSlot(i)->DownloadCaches()) {
            caches->CacheDoneMoveToDownloaded = settings->DirectPlaySetting->CacheDoneMoveToDownloaded;
            caches->SetPowerThreadCount(settings->DirectPlaySetting->CacheDownloadThreadCount);
        }
    }
}

void TfmPlayCenter::ApplyJobCounts()
{
    const TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    FPlaylist->SetMultiDownManCount(settings->DownloadSetting->DownloadJobCount);
    FPlaylist->SetMultiSearchClientCount(settings->DownloadSetting->SearchJobCount);
    // New slots take the cache settings too.
    ApplyCacheSettings();
}

void TfmPlayCenter::InitStartupLayout()
{
    ApplyLyricPanelVisibility();
    // The stored flag is the one ShowMediaLibraryWnd flips, so the download centre comes back as
    // the user left it.
    if (const TMdrMediaSettings *settings = Settings(); settings && OnShowDownloadCenter)
        OnShowDownloadCenter(settings->DownloadSetting->DownloadShowVisible);
}

bool TfmPlayCenter::eventFilter(QObject *watched, QEvent *event)
{
    // Only the list's viewport is handled here; drags are delivered to the viewport and not to the
    // tree itself.
    if (watched != treePlaylist->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Qt's drag-enter and drag-move events derive from QDropEvent, so one cast serves all
        // three cases.
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        // An empty DownloadsMimeType means that no drag is recognised as coming from the
        // downloads.
        const bool downloads = data && !DownloadsMimeType.isEmpty() && data->hasFormat(DownloadsMimeType);
        const bool files = data && data->hasUrls();
        const bool rows = data && data->hasFormat(TMdrPlaylistTreeModel::RowsMimeType);
        if (!downloads && !files && !rows)
            return QWidget::eventFilter(watched, event);
        // Entering and moving have to be accepted too, or Qt would not deliver the drop. Only the
        // drop itself goes on to change the list.
        drop->acceptProposedAction();
        if (event->type() != QEvent::Drop)
            return true;
        // -1 when the drop is on no row. A drag may carry several formats, so the list's own rows
        // are tried first, then downloads, then files.
        const int position = DropRow(drop->position().toPoint());
        // The drag names the songs; the download centre knows which.
        if (rows) {
            MoveDroppedRows(data->data(TMdrPlaylistTreeModel::RowsMimeType), position);
        } else if (downloads) {
            if (OnGetDraggedDownloads)
                AddDownloadItemsAt(OnGetDraggedDownloads(), position);
        } else {
            AddDroppedFiles(data->urls(), position);
        }
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void TfmPlayCenter::MoveDroppedRows(const QByteArray &rowNumbers, int position)
{
    QList<int> rows;
    // Pieces that are no number, or a negative one, are left out: "2,,x,5" gives rows 2 and 5.
    for (const QByteArray &number : rowNumbers.split(','))
        if (bool ok = false; number.toInt(&ok) >= 0 && ok)
            rows << number.toInt();
    // False means the order did not change, so neither a save nor a redraw is needed.
    if (!FModel->MoveRowsBefore(rows, position))
        return;
    SavePlaylist();
    ForceRefreshPlaylistTree();
}

int TfmPlayCenter::DropRow(const QPoint &position) const
{
    const QModelIndex index = treePlaylist->indexAt(position);
    if (!index.isValid())
        return -1;
    // Above a row and on it go before it, below it after it: its bottom
    // quarter is below it.
    const QRect rect = treePlaylist->visualRect(index);
    // QRect's bottom is the last line inside it, hence the + 1. For a row 20 high starting at 40,
    // positions 40 to 54 give the row itself and 55 to 59 the one after it.
    return position.y() >= rect.bottom() + 1 - rect.height() / 4 ? index.row() + 1 : index.row();
}

void TfmPlayCenter::AddDownloadItemsAt(const QList<TUltraMultiDownloadItem *> &tasks, int position)
{
    // On no row or past the last one, the tasks go through the ordinary adding at the end.
    if (position < 0 || position >= FPlaylist->EntryCount()) {
        AddDownloadItems(tasks);
        return;
    }
    // The position advances only for a task that was added, so the order holds without gaps: if
    // the second of three is refused at position 4, the others take 4 and 5.
    for (TUltraMultiDownloadItem *task : tasks)
        if (AddDownloadItem(task, false, position) >= 0)
            ++position;
    // Not held back by the refresh interval: the rows show where they fell.
    ForceRefreshPlaylistTree();
    SavePlaylistSoon();
}

void TfmPlayCenter::AddDroppedFiles(const QList<QUrl> &urls, int position)
{
    // The count itself is a valid position here, meaning after the last entry.
    if (position < 0 || position > FPlaylist->EntryCount())
        position = FPlaylist->EntryCount();
    QStringList fileNames;
    for (const QUrl &url : urls) {
        // An address that is not a local file becomes an empty path, which is neither folder nor
        // file and so is skipped.
        const QFileInfo dropped(url.isLocalFile() ? url.toLocalFile() : QString());
        // A folder brings its music, as "Add Folder" does.
        if (dropped.isDir())
            fileNames << FolderSongFiles(dropped.filePath());
        else if (dropped.isFile())
            fileNames << dropped.filePath();
    }
    bool added = false;
    for (const QString &fileName : std::as_const(fileNames)) {
        // The position grows with each file, so three files dropped at 2 become entries 2, 3 and 4
        // in their dropped order.
        TMdrSimplePlaylistItem *entry = NewEntryAt(position++);
        entry->ItemType = spitLocalFile;
        SetFileAndReadTags(entry, fileName);
        added = true;
    }
    // Without a usable file the list is unchanged, and no balloon is shown.
    if (!added)
        return;
    ForceRefreshPlaylistTree();
    SavePlaylistSoon();
    ShowBalloon(Text("Prompt_DropSongsToPlaylist"));
}

void TfmPlayCenter::ShowMediaLibraryWnd()
{
    TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    // A reference into the settings: flipping it changes the stored value, which is saved before
    // the download centre is told.
    bool &visible = settings->DownloadSetting->DownloadShowVisible;
    visible = !visible;
    settings->SaveAll();
    if (OnShowDownloadCenter)
        OnShowDownloadCenter(visible);
}

void TfmPlayCenter::LoadPlaylist()
{
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    engine.SetPlayingItem(nullptr);
    // The engine takes [Playlist] PlayingIndex when it names an entry, and
    // none otherwise.
    engine.LoadPlaylist();
    // From here on SavePlaylistSoon and WhenPlaylistSaved do their work; before this they ignore
    // their callers.
    FPlaylistLoaded = true;
    const int playing = engine.GetPlayingIndex();
    // An index outside the list leaves no entry current.
    if (playing < 0 || playing >= engine.EntryCount())
        engine.SetPlayingItem(nullptr);
    engine.ClearCaches();

    const TMdrMediaSettings *settings = Settings();
    if (!settings || !settings->DirectPlaySetting->AfterStartupDownloadCachesCleared)
        return;
    // Entries whose cached download is gone are searched again first, with
    // fresh results.
    for (int i = engine.EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = engine.GetPlayItem(i);
        // Only entries that have links but whose file is missing are searched again; those without
        // links have no old results to discard.
        if (!entry || QFileInfo::exists(entry->FileName) || !entry->HasSongLinks())
            continue;
        // The old links go first, so the new search does not add to stale results.
        engine.DeleteSongLinksFromEngines(entry);
        // Each entry is queued at 0 while the list is walked backwards, so the queue ends in list
        // order: with entries 1 and 3 missing, 3 goes in first and 1 then lands before it.
        engine.AddToSearchQueue(0, entry);
    }
    SaveSongLinks();
    ForceRefreshPlaylistTree();
}

// Writes the playlist before returning. False means that the list was not read whole, the file
// could not be written or the playing index was not saved; in the first two cases the index is not
// attempted.
bool TfmPlayCenter::SavePlaylist()
{
    // This save covers whatever the delayed one was waiting to write.
    tmSavePlaylist->stop();
    QByteArray bytes;
    if (!FPlaylist->PlaylistBytes(bytes)) {
        spdlog::warn("Playlist not saved: it was not read whole");
        return false;
    }
    if (!FPlaylistWriter->WriteNow(TMdrSimplePlaylistManager::PlaylistFileName(), bytes))
        return false;
    // Within this save: the ordered end writes nothing after it.
    PlaylistWritten(FPlaylistWriter->WrittenGeneration());
    // Remembered so that the next background save does not write the same index again.
    FSavedPlayingIndex = FPlaylist->GetPlayingIndex();
    return FPlaylist->SavePlayingIndex();
}

// Asks for a save after a short delay and may be called after every small change, as each call
// restarts the delay.
void TfmPlayCenter::SavePlaylistSoon()
{
    // A list saved before it was loaded would replace the stored one.
    if (FPlaylistLoaded && !IsExiting())
        tmSavePlaylist->start();
}

// Calls done once the list as it stands now is on disk. Before the playlist is loaded the callback
// is dropped and never called.
void TfmPlayCenter::WhenPlaylistSaved(std::function<void()> done)
{
    if (!FPlaylistLoaded || !done)
        return;
    tmSavePlaylist->stop();
    // Waits for the bytes posted now, or for those of a later save when
    // none could be posted.
    quint64 generation = SavePlaylistInBackground();
    // 0 means nothing was posted. If the last posted generation is 7, the callback then waits for
    // 8, the next one to be posted.
    if (generation == 0)
        generation = FPlaylistWriter->PostedGeneration() + 1;
    FAfterPlaylistSaved.emplace_back(generation, std::move(done));
}

void TfmPlayCenter::PlaylistWritten(quint64 generation)
{
    // The finished callbacks are moved out before any is called, because one of them may call
    // WhenPlaylistSaved and change the waiting list while it is being walked.
    std::vector<std::function<void()>> ready;
    std::erase_if(FAfterPlaylistSaved, [&](auto &waiting) {
        // A later write covers the earlier ones: generation 9 releases those waiting for 8 and 9
        // and leaves 10.
        if (waiting.first > generation)
            return false;
        ready.push_back(std::move(waiting.second));
        return true;
    });
    for (const auto &done : ready)
        done();
}

quint64 TfmPlayCenter::SavePlaylistInBackground()
{
    QByteArray bytes;
    // 0 tells WhenPlaylistSaved that no bytes were posted.
    if (!FPlaylist->PlaylistBytes(bytes))
        return 0;
    // Returns before the file is written; this number comes back through PlaylistWritten when it
    // has been.
    const quint64 generation = FPlaylistWriter->Post(TMdrSimplePlaylistManager::PlaylistFileName(), bytes);
    // The settings file is shared with the settings saved on this thread:
    // written here, and only when the index moved.
    if (const int playing = FPlaylist->GetPlayingIndex(); playing != FSavedPlayingIndex) {
        FSavedPlayingIndex = playing;
        FPlaylist->SavePlayingIndex();
    }
    return generation;
}

bool TfmPlayCenter::SaveSongLinks()
{
    return FPlaylist->SaveSongLinks();
}

void TfmPlayCenter::StopDownloadsAndClearCaches()
{
    // Downloads are stopped before their caches are cleared.
    StopAllDownload();
    FPlaylist->ClearCaches();
}

void TfmPlayCenter::PrepareShutdown()
{
    StopAllDownload();
    // Saved while the engine is still running, before Shutdown. The engine object itself stays
    // until FreeEngine.
    SaveSongLinks();
    FPlaylist->Shutdown();
}

void TfmPlayCenter::closeEvent(QCloseEvent *event)
{
    // While the program runs the window only hides; the engine plays on.
    HideUnlessExiting(this, event);
}

void TfmPlayCenter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A new layout once shown.
    pnlPlayingList->updateGeometry();
}

// ---------------------------------------------------------------- the view

bool TfmPlayCenter::RefreshPlaylistTree()
{
    // The engine's last events may come while it is freed, the view gone.
    if (!FModel)
        return false;
    const quint32 now = Clock();
    // Too soon after the last refresh: the call is put off and false returned. With an interval of
    // 200, a call 50 after the last refresh would arm the timer for 150.
    if (FRefreshedOnce && now - LastRefreshTick < RefreshInterval) {
        // A running timer is left alone, so a steady stream of calls cannot keep pushing the
        // refresh back.
        if (!tmRefreshPending->isActive())
            tmRefreshPending->start(int(RefreshInterval - (now - LastRefreshTick)));
        return false;
    }
    tmRefreshPending->stop();
    try {
        // Rows out of view are asked when they come into it.
        FModel->SyncRowCount();
        const auto [first, last] = VisibleRows();
        FModel->RefreshRows(first, last);
        if (!FPlaylist->PlayingItem() && !FPlaylist->Playing())
            treePlaylist->setCurrentIndex(QModelIndex());
        Fire(OnPlaylistCountChanged);
    } catch (...) {
        // An exception from the model or a listener stops here. The tick is still taken below, so
        // a failing refresh is not repeated without pause.
        spdlog::warn("Play Center - the playlist view was not refreshed");
    }
    LastRefreshTick = now;
    // Until this is set no refresh is held back, whatever the clock reads.
    FRefreshedOnce = true;
    // Lets ForceRefreshPlaylistTree see that another refresh ran during its wait.
    ++FRefreshCount;
    return true;
}

// Gives the first and last row in view, or -1 for both when the list is hidden or has no row at
// the top.
std::pair<int, int> TfmPlayCenter::VisibleRows() const
{
    if (!treePlaylist->isVisible())
        return {-1, -1};
    const QRect area = treePlaylist->viewport()->rect();
    const int first = treePlaylist->indexAt(area.topLeft()).row();
    if (first < 0)
        return {-1, -1};
    // When the rows end above the bottom edge, no row is found there and the last one is used:
    // three rows in a tall view give 0 and 2.
    const int last = treePlaylist->indexAt(QPoint(0, area.bottom())).row();
    return {first, last < 0 ? FModel->rowCount() - 1 : last};
}

// Redraws only the animated rows in view. It neither obeys nor restarts the refresh interval, so
// the pictures keep their own pace.
void TfmPlayCenter::RefreshAnimation()
{
    if (!FModel)
        return;
    const auto [first, last] = VisibleRows();
    if (first >= 0)
        FModel->RefreshAnimatedRows(first, last);
}

void TfmPlayCenter::ForceRefreshPlaylistTree()
{
    // True means the refresh ran at once and no wait is needed.
    if (!FModel || RefreshPlaylistTree())
        return;
    // One wait for the rest of the interval. A refresh a handler makes
    // meanwhile shows what the caller changed as well: then it is done.
    // Waiting again for each of those would hold the caller (a keyword
    // handed over, whose search is asked for after this) for as long as the
    // searching and downloading animations keep refreshing.
    const quint64 refreshes = FRefreshCount;
    const quint32 elapsed = Clock() - LastRefreshTick;
    // Waits at least 1 ms, since a wait of 0 would return without handling any event.
    WaitEvents(int(elapsed < RefreshInterval ? RefreshInterval - elapsed : 1));
    // The model may have been freed during the wait, so it is tested again.
    if (!FModel || FRefreshCount != refreshes)
        return;
    // Lifts the limit for the next call, which then runs even if the wait returned early.
    FRefreshedOnce = false;
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlayIndex(int index)
{
    // Played on purpose: told again should it fail.
    ForgetNotPlayed(FPlaylist->GetPlayItem(index));
    FPlaylist->Play(index);
    ForceRefreshPlaylistTree();
}

// Shows either the play or the pause command, never both. The stop item appears together with
// pause, and miPause stays hidden in both states.
void TfmPlayCenter::ShowPauseAction(bool showPause)
{
    actPlay->setVisible(!showPause);
    actPause->setVisible(showPause);
    miStop->setVisible(showPause);
    miPause->setVisible(false);
}

void TfmPlayCenter::ScrollToEntry(const TMdrSimplePlaylistItem *entry)
{
    // Engine events reach this method and may come after the model has been freed, hence the test.
    const int row = FModel ? FModel->RowOf(entry) : -1;
    if (row >= 0)
        treePlaylist->scrollTo(FModel->index(row, 0), QAbstractItemView::EnsureVisible);
}

// ---------------------------------------------------------------- lyrics

void TfmPlayCenter::ApplyLyricPanelVisibility()
{
    // The panel stays hidden in either case; the setting governs the separate lyric window.
    pnlLyricCenter->hide();
    const TMdrMediaSettings *settings = Settings();
    // Off without settings. The flag also decides in ShowItemLyric whether lyrics are loaded at
    // all.
    LyricDisplayOn = settings && settings->LyricSetting->LyricShowVisible;
    CreateLyricWindow();
    FLyricWindow->ShowWindow(LyricDisplayOn);
}

void TfmPlayCenter::RestoreLyricWindowTarget()
{
    if (!FLyricWindow)
        return;
    // Drops any paint box the window was given and returns it to the vertical direction.
    FLyricWindow->SetTargetPaintBox(nullptr);
    FLyricWindow->SetDirection(TfmLyricShow::lddVertical);
}

// Shows the entry's lyric, or the playing entry's when given null. A missing or unusable file
// clears the window; with showOnlyFound it also starts a search, and PlaylistLyricDownloadDone
// comes back here if that song is still playing.
void TfmPlayCenter::ShowItemLyric(TMdrSimplePlaylistItem *entry, bool showOnlyFound)
{
    // With neither the lyric display nor the mini player showing, nothing is loaded or searched.
    if ((!LyricDisplayOn && !MiniPlayerVisible()) || !FLyricWindow)
        return;
    if (!entry)
        entry = FPlaylist->PlayingItem();
    if (!entry)
        return;
    if (entry->LyricFileName.isEmpty())
        entry->SearchLyric(false);
    // Read after the search above, which may already have filled it in.
    QString name = entry->LyricFileName;
    if (!name.isEmpty() && QFileInfo(name).isFile()) {
        // The text is read as the lyric window reads it, whatever its
        // encoding; a file without time tags is not shown but stays, only
        // the entry forgets it.
        QString text;
        if (!ReadLrcFile(name, text) || !LrcHasTimeTags(text)) {
            entry->LyricFileName.clear();
            name.clear();
        }
    }
    if (!showOnlyFound || !name.isEmpty()) {
        if (!name.isEmpty() && QFileInfo(name).isFile())
            FLyricWindow->LoadLyric(name);
        else
            FLyricWindow->ClearLyric();
    } else {
        // Cleared before the search, so the previous song's lyric does not stay up while it runs.
        FLyricWindow->ClearLyric();
        entry->SearchLyric(false);
    }
    // Comes last, so the mini player updates after the lyric window has its new text.
    if (MiniPlayerVisible())
        MiniPlayer->UpdateLyricPanel();
}

bool TfmPlayCenter::MiniPlayerVisible() const
{
    return MiniPlayer && MiniPlayer->isVisible();
}

QString TfmPlayCenter::PlayModeCaption(TMdrPlaylistPlayMode mode) const
{
    // The modes and their text keys are parallel lists, so both must keep the same order. A mode
    // not listed gives an empty caption.
    for (size_t i = 0; i < PlayModes.size(); ++i)
        if (PlayModes[i] == mode)
            return Text(PlayModeKeys[i]);
    return {};
}
