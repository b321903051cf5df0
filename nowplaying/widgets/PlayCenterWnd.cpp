#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/MediaCenterResource.h"
#include "controls/ShutDownNotifyWnd.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraKeptDialog.h"
#include "controls/UltraPanel.h"
#include "controls/UltraSkinTreeAdapter.h"
#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "library/MediaManager.h"
#include "nowplaying/BackgroundFileWriter.h"
#include "nowplaying/LrcLyric.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/PlaylistView.h"
#include "platform/NowPlayingNotice.h"
#include "platform/Power.h"
#include "platform/Tick.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/LocalDownloadManager.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {

// The engine's modes in the order of their menu items.
constexpr std::array<TMdrPlaylistPlayMode, 5> PlayModes = {ppmSingleOnce, ppmSingleRepeat, ppmAllOnce, ppmAllRepeat,
                                                            ppmShuffle};
const char *const PlayModeKeys[] = {"SingleOnce", "SingleRepeat", "AllOnce", "AllRepeat", "Shuffle"};

// While alive the hourglass is shown.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// A nested event loop of about ms that leaves user input queued.
void waitHandlingEvents(int ms)
{
    if (ms <= 0 || IsExiting())
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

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
    setWindowFlag(Qt::FramelessWindowHint);
    resize(ClientWidth, ClientHeight);
    Translator.AddTexts({
        {"Caption", "Play Center", "播放中心"},
        {"UntitledArtistName", "Untitled Artist", "未命名歌手"},
        {"PromptSongCacheDoing", "Downloading now。。。", "正在下载中。。。"},
        {"PromptPlayCacheBuffering", "Downloadingr: %.2f%%, %s", "下载中:%.2f%%, %s"},
        {"Hint_SongDownloadDone", "Song: %s\r\ndownload done, and save to downloaded folder.",
         "歌曲：%s\r\n已经下载完成，并且已经保存到已下载目录中！"},
        {"Hint_SongNotPlaced",
         "Song: %s\r\ndownload done, but it could not be saved to the downloaded folder.\r\nIt is kept in %s",
         "歌曲：%s\r\n已经下载完成，但无法保存到已下载目录中。\r\n歌曲保留在：%s"},
        {"Hint_SongNotSaved", "Song: %s\r\ncannot be downloaded: %s", "歌曲：%s\r\n无法下载：%s"},
        {"PlayState_DownloadCacheBuffering", "%.2f%%", "%.2f%%"},
        {"PlayState_DownloadCacheDownloading", "%.2f%%", "%.2f%%"},
        {"PlayState_DownloadCacheDownloadDone", "Download Done!", "下载完成！"},
        {"PlayState_DownloadCacheBreak", "Download Break!", "下载中断！"},
        {"PlayState_DownloadCacheFailed", "Download Failed!", "下载失败！"},
        {"PlayState_ConnectFailed", "Connect Failed!", "连接失败！"},
        {"PlayState_ValidLinkNotFound", "Valid Link not Found!", "未发现有效链接！"},
        {"PlayState_FileNotFound", "File not Found!", "文件未找到！"},
        {"PlayState_SearchCacheBufferingNoSongCount", "Downloading wait 20 seconds", "下载中，请稍候20秒"},
        {"HintIconPlay", "Click to play", "点击开始播放"},
        {"HintIconSendSong", "Click here to send \"%s %s\" to friends.", "免费送歌：\"%s %s\" 给朋友。"},
        {"HintIconSetSongRing", "Click here to Set Song Ring of \"%s\" sing \"%s\"", "点击下载 \"%s %s\"  到手机"},
        {"HintIconSearchLyric", "Click here to View Lyric of \"%s\" sing \"%s\"", "点击查看 \"%s %s\" 的歌词"},
        {"HintIconPlayNextLinkItem", "The song is not I want to listen, click here change play next song,\n%s",
         "这个不是我想听的，点击此处换一个听听看是不是我想听的\n%s"},
        {"Prompt_DropSongsToPlaylist", "The songs add to NowPlaying songs.", "歌曲已经添加到正在播放列表中。"},
        {"CopyPlayItemLink", "Share"},
        {"EmptyPlaylist",
         "No songs yet: type a song or artist in the box above and press Enter, or drop music files or folders here."},
        {"AllDownloadStarting", "All songs download starting...", "正在开始批量下载中。。。"},
        {"AllDownloadStarted", "All songs download started.", "批量下载已经开始。"},
        {"AllDownloadStopping", "All songs download stopping...", "正在停止批量下载中。。。"},
        {"AllDownloadStopped", "All songs download stopped.", "批量下载已经停止。"},
        {"mmoPlaylistHeader",
         "Title\nLength\nArtist\nId\nPlay\nSend\nRing\nCopy URL\nLyric\nAlbum\nSize\nBit\nKeyword\n"
         "FileName\nFolder\nAdd Time\nAdd Id\nPlay Next\nStatus",
         "标题\n长度\n歌手\n编号\n播放\n送歌\n铃声\n复制链接\n歌词\n专辑\n大小\n位率\n关键字\n文件名\n目录\n添加时间\n"
         "序号\n"
         "换个听听\n状态"},
        {"Prev", "Prev", "上一首"},
        {"MoveUp", "Move Up", "上移"},
        {"MoveDown", "Move Down", "下移"},
        {"Order", "Order", "排序"},
        {"Locate", "Locate", "定位"},
        {"Play", "Play", "播放"},
        {"Stop", "Stop", "停止"},
        {"Pause", "Pause", "暂停"},
        {"Next", "Next", "下一首"},
        {"StartAllDownload", "Begin Download", "开始下载"},
        {"ShowMediaLibraryWnd", "Media Library", "媒体库"},
        {"StopAllDownload", "Stop Download", "停止下载"},
        {"ShutDownAfterAllDone", "Shut Down after All Downloaded", "全部下载完成后关机"},
        {"ShowOptions", "Options", "选项"},
        {"PlayControl", "Play Control", "播放控制"},
        {"SingleOnce", "Single Once", "单曲播放"},
        {"SingleRepeat", "Single Repeat", "单曲循环"},
        {"AllOnce", "All Once", "顺序播放"},
        {"AllRepeat", "All Repeat", "全部循环"},
        {"Shuffle", "Shuffle", "随机播放"},
    });
    AddCommandTexts();

    tmRefreshPending = new QTimer(this);
    tmRefreshPending->setObjectName(QStringLiteral("tmRefreshPending"));
    tmRefreshPending->setSingleShot(true);
    connect(tmRefreshPending, &QTimer::timeout, this, [this] { RefreshPlaylistTree(); });
    FModel = new TMdrPlaylistTreeModel(FPlaylist.get(), [this](const char *key) { return Text(key); }, this);
    LoadPlaylistImages();
    FSortAdapter = new TUltraSkinTreeAdapter(this);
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
    core->OnStatusText = [this](QObject *, const QString &text) {
        EventText1 = text;
        Fire(OnPlayStateText);
    };
    if (TMdrMediaSettings *current = Settings())
        FPlaylist->LoadLyricSettings(*current);
    OnNowPlayingNotice = platform::SetMsnNowPlaying;
    OnNowPlayingPaused = platform::SetNowPlayingPaused;
    tmSavePlaylist = new QTimer(this);
    tmSavePlaylist->setObjectName(QStringLiteral("tmSavePlaylist"));
    tmSavePlaylist->setSingleShot(true);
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

    OnConfirmShutDown = [this] { return CreateShutDownNotify(this)->Execute(); };
    OnPowerOff = [] { return platform::requestPowerOff(); };

    CreateLyricWindow();
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmPlayCenter::~TfmPlayCenter()
{
    Translator.OnChangeLanguage = nullptr;
    SaveSearchHistory();
    FreeEngine();
}

void TfmPlayCenter::FreeEngine()
{
    if (!FPlaylist)
        return;
    tmChangeSearchingState->stop();
    tmChangeDownloadingState->stop();
    tmSavePlaylist->stop();
    tmRefreshPending->stop();
    FPlaylist->OnListChanged = nullptr;
    // The view and the lyric window let go of the engine first.
    treePlaylist->setModel(nullptr);
    delete FModel;
    FModel = nullptr;
    delete FLyricWindow.data();
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    core->OnSongPlaying = nullptr;
    core->OnStatusText = nullptr;
    FPlaylist->Shutdown();
    FPlaylist.reset();
}

TMdrMediaSettings *TfmPlayCenter::Settings() const
{
    return FSettings ? FSettings : MediaSettings;
}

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

void TfmPlayCenter::BindSortAdapter()
{
    FSortAdapter->BindView(treePlaylist);
    FSortAdapter->OnVetoSort = [](TUltraSkinTreeAdapter *, int column) { return isCommandColumn(column); };
    FSortAdapter->OnBeforeSort = [this](TUltraSkinTreeAdapter *) {
        FSortPlayingEntry = FPlaylist->Playing() ? FPlaylist->PlayingItem() : nullptr;
    };
    // Bit rates compare as numbers; the adapter orders every other text.
    FSortAdapter->OnCompareRows = [this](TUltraSkinTreeAdapter *, int row1, int row2, int &result, Qt::SortOrder,
                                         int column) {
        if (column != TMdrPlaylistTreeModel::pcBitrate)
            return false;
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
        TMdrSimplePlaylistItem *playing = std::exchange(FSortPlayingEntry, nullptr);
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
    const auto sortByItem = [this](QAction *item) { SortPlaylist(item->data().toInt()); };
    resource->BuildSortMenu(siOrder, treePlaylist, sortByItem, 2, SortMenuColumns);
    resource->BuildSortMenu(pmSort, treePlaylist, sortByItem, 2, SortMenuColumns);
}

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

void TfmPlayCenter::MoveSelectedRows(int step)
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    // A row moves past a neighbour that is not itself moving, so a block
    // at the edge stays where it is.
    int lastMoved = -1;
    int edge = step < 0 ? 0 : FModel->rowCount();
    for (const int row : rows) {
        const int target = row + step;
        if (target < 0 || target >= FModel->rowCount() || (step < 0 ? target < edge : target >= edge)) {
            edge = step < 0 ? row + 1 : row;
            continue;
        }
        if (FModel->MoveRow(row, target))
            lastMoved = target;
    }
    if (lastMoved < 0)
        return;
    SavePlaylist();
    ForceRefreshPlaylistTree();
    treePlaylist->scrollTo(FModel->index(lastMoved, 0), QAbstractItemView::EnsureVisible);
}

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
    if (event)
        event(this);
}

void TfmPlayCenter::SetPrompt(const char *key)
{
    PromptText = Text(key);
    Fire(OnPromptText);
}

// ---------------------------------------------------------------- creation

void TfmPlayCenter::CreateActions()
{
    const auto action = [this](const char *name, void (TfmPlayCenter::*run)()) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    actPrev = action("actPrev", &TfmPlayCenter::PrevExecute);
    actPlay = action("actPlay", &TfmPlayCenter::PlayExecute);
    actStop = action("actStop", &TfmPlayCenter::StopExecute);
    actStop->setVisible(false);
    actPause = action("actPause", &TfmPlayCenter::PauseExecute);
    actNext = action("actNext", &TfmPlayCenter::NextExecute);
    actStartAllDownload = action("actStartAllDownload", &TfmPlayCenter::StartAllDownload);
    actStopAllDownload = action("actStopAllDownload", &TfmPlayCenter::StopAllDownload);
    actShowMediaLibraryWnd = action("actShowMediaLibraryWnd", &TfmPlayCenter::ShowMediaLibraryWnd);
    actMoveUp = action("actMoveUp", &TfmPlayCenter::MoveSelectedRowsUp);
    actMoveDown = action("actMoveDown", &TfmPlayCenter::MoveSelectedRowsDown);
    actShowOptions = new QAction(this);
    actShowOptions->setObjectName(QStringLiteral("actShowOptions"));
    connect(actShowOptions, &QAction::triggered, this, [this] { Fire(OnShowOptions); });
    actShutDownAfterAllDone = new QAction(this);
    actShutDownAfterAllDone->setObjectName(QStringLiteral("actShutDownAfterAllDone"));
    actShutDownAfterAllDone->setCheckable(true);
}

void TfmPlayCenter::CreateMenus()
{
    // The items are the window's, not their menus': ArrangeMenus fills the
    // menus again without losing them.
    const auto modeItems = [this](const QString &prefix, std::array<QAction *, 5> &items, int group) {
        FModeGroups[size_t(group)] = new QActionGroup(this);
        for (size_t i = 0; i < PlayModes.size(); ++i) {
            auto *item = new QAction(this);
            item->setObjectName(prefix + QLatin1String(PlayModeKeys[i]));
            item->setData(int(PlayModes[i]));
            item->setCheckable(true);
            FModeGroups[size_t(group)]->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { PlayModeClicked(item); });
            items[i] = item;
        }
    };
    const auto submenu = [](QMenu *parent, const char *name) {
        auto *made = new QMenu(parent);
        made->setObjectName(QLatin1String(name));
        return made;
    };

    pmPlaylist = new QMenu(this);
    pmPlaylist->setObjectName(QStringLiteral("pmPlaylist"));
    submenu(pmPlaylist, "miPlay");
    submenu(pmPlaylist, "miLocate");
    siOrder = submenu(pmPlaylist, "siOrder");
    modeItems(QStringLiteral("mi"), miPlayModes, 0);

    pmWantToDo = new QMenu(this);
    pmWantToDo->setObjectName(QStringLiteral("pmWantToDo"));
    miStop = new QAction(this);
    miStop->setObjectName(QStringLiteral("miStop"));
    connect(miStop, &QAction::triggered, actStop, &QAction::trigger);
    miPause = new QAction(this);
    miPause->setObjectName(QStringLiteral("miPause"));
    miPause->setVisible(false);
    connect(miPause, &QAction::triggered, actPause, &QAction::trigger);
    submenu(pmWantToDo, "miPlayControl");
    modeItems(QStringLiteral("miQuick"), miQuickPlayModes, 1);

    pmSort = new QMenu(this);
    pmSort->setObjectName(QStringLiteral("pmSort"));

    pmPlayMode = new QMenu(this);
    pmPlayMode->setObjectName(QStringLiteral("pmPlayMode"));
    modeItems(QStringLiteral("miPlayOrder_"), miPlayOrders, 2);
    for (QAction *mode : miPlayOrders)
        pmPlayMode->addAction(mode);
}

void TfmPlayCenter::CreateLayout()
{
    pnlPlaylist = new TUltraPanel(this);
    pnlPlaylist->setObjectName(QStringLiteral("pnlPlaylist"));
    pnlPlayToolbar = new QWidget(pnlPlaylist);
    pnlPlayToolbar->setObjectName(QStringLiteral("pnlPlayToolbar"));
    pnlPlayToolbar->setFixedHeight(32);
    pnlQuickPlaylist = new QWidget(pnlPlaylist);
    pnlQuickPlaylist->setObjectName(QStringLiteral("pnlQuickPlaylist"));
    pnlQuickPlaylist->setFixedHeight(32);
    pnlPlayingList = new TUltraPanel(pnlPlaylist);
    pnlPlayingList->setObjectName(QStringLiteral("pnlPlayingList"));
    pnlLyricCenter = new TUltraPanel(pnlPlaylist);
    pnlLyricCenter->setObjectName(QStringLiteral("pnlLyricCenter"));
    pnlLyricCenter->setFixedWidth(72);
    pnlLyricCenter->hide();

    auto *view = new TMdrPlaylistView(pnlPlayingList);
    treePlaylist = view;
    treePlaylist->setObjectName(QStringLiteral("treePlaylist"));
    view->SetPlaylistModel(FModel);
    treePlaylist->header()->setSectionsClickable(true);
    treePlaylist->header()->setSortIndicatorShown(true);
    treePlaylist->setRootIsDecorated(false);
    treePlaylist->setUniformRowHeights(true);
    treePlaylist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treePlaylist->setSelectionBehavior(QAbstractItemView::SelectRows);
    treePlaylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
    treePlaylist->header()->setSectionsMovable(true);
    // Widths of the columns that do not take the default one.
    const std::pair<TMdrPlaylistTreeModel::TColumn, int> widths[] = {
        {TMdrPlaylistTreeModel::pcTitle, 200},    {TMdrPlaylistTreeModel::pcArtist, 100},
        {TMdrPlaylistTreeModel::pcRow, 45},       {TMdrPlaylistTreeModel::pcPlay, 32},
        {TMdrPlaylistTreeModel::pcSend, 36},      {TMdrPlaylistTreeModel::pcRing, 32},
        {TMdrPlaylistTreeModel::pcCopyUrl, 70},   {TMdrPlaylistTreeModel::pcLyric, 32},
        {TMdrPlaylistTreeModel::pcAlbum, 100},    {TMdrPlaylistTreeModel::pcKeyword, 200},
        {TMdrPlaylistTreeModel::pcFileName, 200}, {TMdrPlaylistTreeModel::pcFolder, 500},
        {TMdrPlaylistTreeModel::pcAddTime, 140},  {TMdrPlaylistTreeModel::pcAddId, 80},
        {TMdrPlaylistTreeModel::pcPlayNext, 80},  {TMdrPlaylistTreeModel::pcStatus, 80},
    };
    for (const auto &[column, width] : widths)
        treePlaylist->setColumnWidth(column, width);
    connect(treePlaylist, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            PlayIndex(index.row());
    });
    connect(treePlaylist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmPlaylist->popup(treePlaylist->viewport()->mapToGlobal(at)); });
    // The header offers the same menu, its "Order" items among them.
    treePlaylist->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treePlaylist->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmPlaylist->popup(treePlaylist->header()->mapToGlobal(at)); });
    treePlaylist->setAcceptDrops(true);
    treePlaylist->setDragEnabled(true);
    treePlaylist->setDragDropMode(QAbstractItemView::DragDrop);
    treePlaylist->viewport()->installEventFilter(this);

    auto *songs = new QVBoxLayout(pnlPlayingList);
    songs->setContentsMargins(0, 0, 0, 0);
    songs->addWidget(treePlaylist);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(pnlPlayingList, 1);
    middle->addWidget(pnlLyricCenter);
    auto *layout = new QVBoxLayout(pnlPlaylist);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlPlayToolbar);
    layout->addWidget(pnlQuickPlaylist);
    layout->addLayout(middle, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlPlaylist);
}

TfmLyricShow *TfmPlayCenter::LyricWindow() const
{
    return FLyricWindow.data();
}

void TfmPlayCenter::CreateLyricWindow()
{
    if (FLyricWindow)
        return;
    FLyricWindow = new TfmLyricShow();
    FLyricWindow->SetPlaylist(FPlaylist.get());
    FLyricWindow->SetPlayerSettings(Settings());
    FLyricWindow->OnGetAudioPos = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioPosition = FPlaylist->PlayCore()->GetPosition();
    };
    FLyricWindow->OnGetAudioLength = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioLength = FPlaylist->PlayCore()->GetLength();
    };
    FLyricWindow->OnShowPlayingLyric = [this] { ShowItemLyric(nullptr, true); };
    FLyricWindow->OnSearchLyricInWeb = [this] { actSearchPlayNowLyric->trigger(); };
    FLyricWindow->OnNotice = [this](const QString &text) {
        PromptText = text;
        Fire(OnPromptText);
    };
}

void TfmPlayCenter::HookEngine()
{
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    engine.OnPlayingChanged = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry, bool playing) {
        PlaylistPlayingChanged(entry, playing);
    };
    engine.OnSongChanged = [this](TMdrSimplePlaylistManager *) { PlaylistSongChanged(); };
    engine.OnStreamMoved = [this](TMdrSimplePlaylistManager *) { PlaylistStreamMoved(); };
    engine.OnPlayDone = [this](TMdrSimplePlaylistManager *) { PlaylistPlayDone(); };
    engine.OnPlayStop = [this](TMdrSimplePlaylistManager *) { PlaylistPlayStop(); };
    engine.OnAfterPlay = [this](TMdrSimplePlaylistManager *) { PlaylistAfterPlay(); };
    engine.OnRefreshView = [this](TMdrSimplePlaylistManager *) { PlaylistRefreshView(); };
    // A kill must not lose an entry added or bring back one removed.
    engine.OnListChanged = [this](TMdrSimplePlaylistManager *) { SavePlaylistSoon(); };
    engine.OnDeleteDownloadedSongs = [this](TMdrSimplePlaylistManager *, const QString &keyword) {
        PlaylistDeleteDownloadedSongs(keyword);
    };
    engine.OnLinksEngineSave = [this](TMdrSimplePlaylistManager *) { SaveSongLinks(); };
    engine.OnLyricDownloadDone = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistLyricDownloadDone(entry);
    };
    engine.OnDisplayPlayingLyric = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry, bool flag) {
        ShowItemLyric(entry, flag);
    };
    engine.OnPlayCacheDownloading = [this](TMdrSimplePlaylistManager *) { PlaylistPlayCacheDownloading(); };
    engine.OnPlayCacheStateChanged = [this](TMdrSimplePlaylistManager *, TUltraDownloadCacheItem *cache) {
        PlaylistPlayCacheStateChanged(cache);
    };
    engine.OnPlayCacheBuffering = [this](TMdrSimplePlaylistManager *, TUltraDownloadCacheItem *cache) {
        PlaylistPlayCacheBuffering(cache);
    };
    engine.OnNotifySongDownloadDone = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistNotifySongDownloadDone(entry);
    };
    engine.OnSongNotPlaced = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistSongNotPlaced(entry);
    };
    engine.OnCacheFileFailed = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry,
                                      const QString &reason) { PlaylistCacheFileFailed(entry, reason); };
    engine.OnPlayItemDownloadedDone = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistPlayItemDownloadedDone(entry);
    };
    engine.OnRecacheSong = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        RecacheEntry(entry);
    };
    engine.OnNotifyDownloadSpeed = [this](TMdrSimplePlaylistManager *) { PlaylistNotifyDownloadSpeed(); };
    engine.OnSongSearchStart = [this](TMdrSimplePlaylistManager *) { PlaylistSongSearchStart(); };
    engine.OnAllCachesDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllCachesDone(); };
    engine.OnSongDownloadStart = [this](TMdrSimplePlaylistManager *) { PlaylistSongDownloadStart(); };
    engine.OnAllDownloadDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllDownloadDone(); };
    engine.OnAllDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllDone(); };
}

void TfmPlayCenter::Translate()
{
    setWindowTitle(Text("Caption"));
    TranslateKeywordHandOff();
    const std::pair<QAction *, const char *> actions[] = {
        {actPrev, "Prev"},
        {actPlay, "Play"},
        {actStop, "Stop"},
        {actPause, "Pause"},
        {actNext, "Next"},
        {actStartAllDownload, "StartAllDownload"},
        {actStopAllDownload, "StopAllDownload"},
        {actShowMediaLibraryWnd, "ShowMediaLibraryWnd"},
        {actMoveUp, "MoveUp"},
        {actMoveDown, "MoveDown"},
        {actShutDownAfterAllDone, "ShutDownAfterAllDone"},
        {actShowOptions, "ShowOptions"},
        {miStop, "Stop"},
        {miPause, "Pause"},
    };
    for (const auto &[action, key] : actions) {
        action->setText(Text(key));
        action->setToolTip(Text(key));
    }
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miPlay"))->setTitle(Text("Play"));
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miLocate"))->setTitle(Text("Locate"));
    pmWantToDo->findChild<QMenu *>(QStringLiteral("miPlayControl"))->setTitle(Text("PlayControl"));
    for (const auto *items : {&miPlayModes, &miQuickPlayModes, &miPlayOrders})
        for (size_t i = 0; i < items->size(); ++i)
            (*items)[i]->setText(Text(PlayModeKeys[i]));
    FModel->SetColumnTitles(Text("mmoPlaylistHeader").split(QLatin1Char('\n')));
    // The picture columns' titles are wider than their pictures.
    TUltraStringTree::FitColumnsToTitles(*treePlaylist);
    static_cast<TMdrPlaylistView *>(treePlaylist)->SetEmptyText(Text("EmptyPlaylist"));
    siOrder->setTitle(Text("Order"));
    BuildSortMenus();
    TranslateCommands();
    TranslateSongCommands();
    TranslateProperties();
    TranslateImportCommands();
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
    CreateLyricWindow();
    FLyricWindow->ApplySettings();
    actDeleteSongFile->setEnabled(settings->GeneralSetting->DeleteMediaFileUsed);
    FPlaylist->DownloadMode = settings->PlaySetting->PlaylistDownloadMode;
    FPlaylist->PlayMode = settings->PlaySetting->PlaylistPlayMode;
    ApplyPlayModeMenus();
}

void TfmPlayCenter::ApplyCacheSettings()
{
    const TMdrMediaSettings *settings = Settings();
    const TMultiDownManList *downSlots = FPlaylist->MultiDownManList();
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
    if (const TMdrMediaSettings *settings = Settings(); settings && OnShowDownloadCenter)
        OnShowDownloadCenter(settings->DownloadSetting->DownloadShowVisible);
}

bool TfmPlayCenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != treePlaylist->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        const bool downloads = data && !DownloadsMimeType.isEmpty() && data->hasFormat(DownloadsMimeType);
        const bool files = data && data->hasUrls();
        const bool rows = data && data->hasFormat(TMdrPlaylistTreeModel::RowsMimeType);
        if (!downloads && !files && !rows)
            return QWidget::eventFilter(watched, event);
        drop->acceptProposedAction();
        if (event->type() != QEvent::Drop)
            return true;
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
    for (const QByteArray &number : rowNumbers.split(','))
        if (bool ok = false; number.toInt(&ok) >= 0 && ok)
            rows << number.toInt();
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
    return position.y() >= rect.bottom() + 1 - rect.height() / 4 ? index.row() + 1 : index.row();
}

void TfmPlayCenter::AddDownloadItemsAt(const QList<TUltraMultiDownloadItem *> &tasks, int position)
{
    if (position < 0 || position >= FPlaylist->EntryCount()) {
        AddDownloadItems(tasks);
        return;
    }
    for (TUltraMultiDownloadItem *task : tasks)
        if (AddDownloadItem(task, false, position) >= 0)
            ++position;
    // Not held back by the refresh interval: the rows show where they fell.
    ForceRefreshPlaylistTree();
    SavePlaylistSoon();
}

void TfmPlayCenter::AddDroppedFiles(const QList<QUrl> &urls, int position)
{
    if (position < 0 || position > FPlaylist->EntryCount())
        position = FPlaylist->EntryCount();
    QStringList fileNames;
    for (const QUrl &url : urls) {
        const QFileInfo dropped(url.isLocalFile() ? url.toLocalFile() : QString());
        // A folder brings its music, as "Add Folder" does.
        if (dropped.isDir())
            fileNames << FolderSongFiles(dropped.filePath());
        else if (dropped.isFile())
            fileNames << dropped.filePath();
    }
    bool added = false;
    for (const QString &fileName : std::as_const(fileNames)) {
        TMdrSimplePlaylistItem *entry = NewEntryAt(position++);
        entry->ItemType = spitLocalFile;
        SetFileAndReadTags(entry, fileName);
        added = true;
    }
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
    FPlaylistLoaded = true;
    const int playing = engine.GetPlayingIndex();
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
        if (!entry || QFileInfo::exists(entry->FileName) || !entry->HasSongLinks())
            continue;
        engine.DeleteSongLinksFromEngines(entry);
        engine.AddToSearchQueue(0, entry);
    }
    SaveSongLinks();
    ForceRefreshPlaylistTree();
}

bool TfmPlayCenter::SavePlaylist()
{
    tmSavePlaylist->stop();
    QByteArray bytes;
    if (!FPlaylist->PlaylistBytes(bytes)) {
        spdlog::warn("Playlist not saved: it was not read whole");
        return false;
    }
    if (!FPlaylistWriter->WriteNow(TMdrSimplePlaylistManager::PlaylistFileName(), bytes))
        return false;
    FSavedPlayingIndex = FPlaylist->GetPlayingIndex();
    return FPlaylist->SavePlayingIndex();
}

void TfmPlayCenter::SavePlaylistSoon()
{
    // A list saved before it was loaded would replace the stored one.
    if (FPlaylistLoaded && !IsExiting())
        tmSavePlaylist->start();
}

void TfmPlayCenter::SavePlaylistInBackground()
{
    QByteArray bytes;
    if (!FPlaylist->PlaylistBytes(bytes))
        return;
    FPlaylistWriter->Post(TMdrSimplePlaylistManager::PlaylistFileName(), bytes);
    // The settings file is shared with the settings saved on this thread:
    // written here, and only when the index moved.
    if (const int playing = FPlaylist->GetPlayingIndex(); playing != FSavedPlayingIndex) {
        FSavedPlayingIndex = playing;
        FPlaylist->SavePlayingIndex();
    }
}

bool TfmPlayCenter::SaveSongLinks()
{
    return FPlaylist->SaveSongLinks();
}

void TfmPlayCenter::PrepareShutdown()
{
    StopAllDownload();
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
    if (FRefreshedOnce && now - LastRefreshTick < RefreshInterval) {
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
        spdlog::warn("Play Center - the playlist view was not refreshed");
    }
    LastRefreshTick = now;
    FRefreshedOnce = true;
    return true;
}

std::pair<int, int> TfmPlayCenter::VisibleRows() const
{
    if (!treePlaylist->isVisible())
        return {-1, -1};
    const QRect area = treePlaylist->viewport()->rect();
    const int first = treePlaylist->indexAt(area.topLeft()).row();
    if (first < 0)
        return {-1, -1};
    const int last = treePlaylist->indexAt(QPoint(0, area.bottom())).row();
    return {first, last < 0 ? FModel->rowCount() - 1 : last};
}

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
    // Each wait lasts until the interval since the last refresh is over; a
    // refresh made meanwhile by a handler starts the interval again, so the
    // waits are counted.
    if (!FModel)
        return;
    for (int waits = 0; waits < 8; ++waits) {
        if (RefreshPlaylistTree())
            return;
        const quint32 elapsed = Clock() - LastRefreshTick;
        WaitEvents(int(elapsed < RefreshInterval ? RefreshInterval - elapsed : 1));
    }
    FRefreshedOnce = false;
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlayIndex(int index)
{
    FPlaylist->Play(index);
    ForceRefreshPlaylistTree();
}

void TfmPlayCenter::ShowPauseAction(bool showPause)
{
    actPlay->setVisible(!showPause);
    actPause->setVisible(showPause);
    miStop->setVisible(showPause);
    miPause->setVisible(false);
}

void TfmPlayCenter::ScrollToEntry(const TMdrSimplePlaylistItem *entry)
{
    const int row = FModel ? FModel->RowOf(entry) : -1;
    if (row >= 0)
        treePlaylist->scrollTo(FModel->index(row, 0), QAbstractItemView::EnsureVisible);
}

// ---------------------------------------------------------------- lyrics

void TfmPlayCenter::ApplyLyricPanelVisibility()
{
    pnlLyricCenter->hide();
    const TMdrMediaSettings *settings = Settings();
    LyricDisplayOn = settings && settings->LyricSetting->LyricShowVisible;
    CreateLyricWindow();
    FLyricWindow->ShowWindow(LyricDisplayOn);
}

void TfmPlayCenter::RestoreLyricWindowTarget()
{
    if (!FLyricWindow)
        return;
    FLyricWindow->SetTargetPaintBox(nullptr);
    FLyricWindow->SetDirection(TfmLyricShow::lddVertical);
}

void TfmPlayCenter::ShowItemLyric(TMdrSimplePlaylistItem *entry, bool showOnlyFound)
{
    if ((!LyricDisplayOn && !MiniPlayerVisible()) || !FLyricWindow)
        return;
    if (!entry)
        entry = FPlaylist->PlayingItem();
    if (!entry)
        return;
    if (entry->LyricFileName.isEmpty())
        entry->SearchLyric(false);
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
        FLyricWindow->ClearLyric();
        entry->SearchLyric(false);
    }
    if (MiniPlayerVisible())
        MiniPlayer->UpdateLyricPanel();
}

bool TfmPlayCenter::MiniPlayerVisible() const
{
    return MiniPlayer && MiniPlayer->isVisible();
}

// ---------------------------------------------------------------- commands

void TfmPlayCenter::PlayExecute()
{
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    if (engine.Paused()) {
        engine.Resume();
        if (OnNowPlayingPaused)
            OnNowPlayingPaused(false);
    } else if (engine.EntryCount() > 0) {
        if (engine.PlayingItem()) {
            engine.Play(engine.GetPlayingIndex());
        } else {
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
    RefreshPlaylistTree();
    ShowPauseAction(false);
}

void TfmPlayCenter::PauseExecute()
{
    FPlaylist->Pause();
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

void TfmPlayCenter::StartAllDownload()
{
    SetPrompt("AllDownloadStarting");
    FPlaylist->RebuildSearchQueue();
    FPlaylist->DownloadMode = pdmSearchDownloadAll;
    FPlaylist->ApplyDownloadMode();
    ForceRefreshPlaylistTree();
    SetPrompt("AllDownloadStarted");
}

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
    const int mode = item->data().toInt();
    if (mode >= int(ppmSingleOnce) && mode <= int(ppmShuffle))
        SetPlayMode(TMdrPlaylistPlayMode(mode));
}

void TfmPlayCenter::SetPlayMode(TMdrPlaylistPlayMode mode)
{
    FPlaylist->PlayMode = mode;
    if (TMdrMediaSettings *settings = Settings())
        settings->PlaySetting->PlaylistPlayMode = mode;
    ApplyPlayModeMenus();
}

void TfmPlayCenter::ApplyPlayModeMenus()
{
    for (const auto *items : {&miPlayModes, &miQuickPlayModes, &miPlayOrders})
        for (QAction *item : *items)
            item->setChecked(item->data().toInt() == int(FPlaylist->PlayMode));
    Fire(OnPlayModeChanged);
    if (TMdrMediaSettings *settings = Settings())
        settings->SaveAll();
}

QString TfmPlayCenter::PlayModeCaption(TMdrPlaylistPlayMode mode) const
{
    for (size_t i = 0; i < PlayModes.size(); ++i)
        if (PlayModes[i] == mode)
            return Text(PlayModeKeys[i]);
    return {};
}

// ---------------------------------------------------------------- engine events

void TfmPlayCenter::PlaylistPlayingChanged(TMdrSimplePlaylistItem *, bool playing)
{
    RefreshPlaylistTree();
    ShowPauseAction(playing);
    ScrollToEntry(FPlaylist->PlayingItem());
    Fire(OnPlayingInfoChanged);
    Fire(OnTitleChanged);
    if (TMdrSimplePlaylistItem *entry = FPlaylist->PlayingItem())
        UpdateNextLinkAction(entry->SongLinkIndex, entry->SongLinkCount());
}

void TfmPlayCenter::PlaylistSongChanged()
{
    RefreshPlaylistTree();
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
    actPlayPlayingNextLinkItem->setEnabled(true);
    if (MiniPlayer) {
        MiniPlayer->SetTexts(QString(), QString());
        MiniPlayer->ShowReadyToPlayTitle();
    }
    if (FLyricWindow && FLyricWindow->isVisible())
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
}

void TfmPlayCenter::PlaylistPlayStop()
{
    if (FLyricWindow)
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
    if (OnNowPlayingNotice)
        OnNowPlayingNotice(QString(), QString(), QString(), false);
}

void TfmPlayCenter::PlaylistAfterPlay()
{
    if (const TMdrSimplePlaylistItem *entry = FPlaylist->PlayingItem(); entry && OnNowPlayingNotice) {
        const TMdrMediaSettings *settings = Settings();
        OnNowPlayingNotice(entry->Title, entry->Artist, entry->Album,
                           settings && settings->PlaySetting->ShowSongInfoInMSN);
    }
    Fire(OnPlayingInfoChanged);
    if (MiniPlayer)
        MiniPlayer->ShowPlayingSongTitle();
    ShowItemLyric(FPlaylist->PlayingItem(), true);
}

void TfmPlayCenter::PlaylistRefreshView()
{
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlaylistPlayCacheDownloading()
{
    const quint32 now = Clock();
    if (now - LastDownloadingTick <= DownloadingRefreshInterval)
        return;
    LastDownloadingTick = now;
    RefreshPlaylistTree();
}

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

void TfmPlayCenter::PlaylistPlayItemDownloadedDone(TMdrSimplePlaylistItem *entry)
{
    if (entry)
        SavePlaylist();
}

void TfmPlayCenter::PlaylistDeleteDownloadedSongs(const QString &keyword)
{
    if (!FinishedDownloads)
        return;
    TWaitCursor hourglass;
    FinishedDownloads->DeleteFinishedByKeyword(keyword);
}

void TfmPlayCenter::PlaylistNotifyDownloadSpeed()
{
    if (MainWindowHandle && DownloadSpeedMsg)
        platform::MessageWindow::send(MainWindowHandle, platform::Message{DownloadSpeedMsg, 0, 0, {}});
}

void TfmPlayCenter::PlaylistSongSearchStart()
{
    tmChangeSearchingState->start();
}

void TfmPlayCenter::PlaylistAllCachesDone()
{
    tmChangeSearchingState->stop();
}

void TfmPlayCenter::PlaylistSongDownloadStart()
{
    tmChangeDownloadingState->start();
}

void TfmPlayCenter::PlaylistAllDownloadDone()
{
    tmChangeDownloadingState->stop();
}

void TfmPlayCenter::PlaylistAllDone()
{
    if (FTargetPageOpen)
        return;
    StopAllDownload();
    if (!actShutDownAfterAllDone->isChecked())
        return;
    Fire(OnBeforeShutDown);
    if (!OnConfirmShutDown || !OnConfirmShutDown())
        return;
    if (!OnPowerOff || !OnPowerOff())
        spdlog::warn("Play Center - the computer was not powered off: the request was refused");
}

void TfmPlayCenter::RecacheEntry(TMdrSimplePlaylistItem *entry, bool keepPlace)
{
    if (!entry || entry->KeywordForSearch().isEmpty())
        return;
    ForgetFinishedDownload(entry->FileName);
    entry->FileName.clear();
    FPlaylist->RedownloadItem(entry, keepPlace);
}

void TfmPlayCenter::PlaylistLyricDownloadDone(TMdrSimplePlaylistItem *entry)
{
    if (entry && entry == FPlaylist->PlayingItem() && FPlaylist->Playing())
        ShowItemLyric(entry, true);
}
