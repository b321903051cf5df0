/*
 * Builds the now-playing window around a playlist engine that it owns. A tree model shows the
 * engine's entries, actions and menus turn clicks into engine calls, and the engine answers
 * through callbacks that refresh the view, feed the lyric window and fire the window's own events,
 * whose text is put in EventText1 just before. View refreshes pass one time limit, so frequent
 * engine notices stay cheap. List changes are saved by a delayed background write, some events at
 * once. The model and the lyric window hold the engine's pointer, so FreeEngine removes them
 * before the engine.
 */
#include "nowplaying/PlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/ShutDownNotifyWnd.h"
#include "controls/UltraKeptDialog.h"
#include "controls/UltraPanel.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "nowplaying/BackgroundFileWriter.h"
#include "nowplaying/LrcLyric.h"
#include "nowplaying/LyricShow.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/PlaylistTreeModel.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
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
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// The engine's modes in the order of their menu items.
constexpr std::array<TMdrPlaylistPlayMode, 5> PlayModes = {ppmSingleOnce, ppmSingleRepeat, ppmAllOnce, ppmAllRepeat,
                                                            ppmShuffle};
// Runs parallel to PlayModes: the same index must mean the same mode in both. The words serve as
// text keys and as endings of the menu items' object names.
const char *const PlayModeKeys[] = {"SingleOnce", "SingleRepeat", "AllOnce", "AllRepeat", "Shuffle"};

// While alive the hourglass is shown.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. A copy
    // would restore twice, hence no copying.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// A nested event loop of about ms that leaves user input queued.
void waitHandlingEvents(int ms)
{
    // No waiting during exit, so a forced refresh cannot hold up the end of the program.
    if (ms <= 0 || IsExiting())
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Timers and other events are still handled here, so engine callbacks can run and refresh the
    // view while the caller waits. Keys and clicks stay queued until the loop has ended, which
    // keeps a second command from starting inside the first.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// The order of the steps matters. The layout needs the model, the menus need the actions, and
// Translate comes last because it writes to menu items, submenus and column titles made before.
// The clock and the waiting are held as replaceable functions, so the refresh timing can run on
// another time source.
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
    // Texts with placeholders are filled from argument lists further down, so both languages must
    // keep the same placeholders in the same order. In Hint_SongNotPlaced, for example, the title
    // comes first and the path second.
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
        {"AllDownloadStarting", "All songs download starting...", "正在开始批量下载中。。。"},
        {"AllDownloadStarted", "All songs download started.", "批量下载已经开始。"},
        {"AllDownloadStopping", "All songs download stopping...", "正在停止批量下载中。。。"},
        {"AllDownloadStopped", "All songs download stopped.", "批量下载已经停止。"},
        {"mmoPlaylistHeader",
         "Title\nLength\nArtist\nId\n=\n=\n=\nCopy URL\n=\nAlbum\nSize\nBit\nKeyword\nFileName\nFolder\nAdd Time\n"
         "Add Id\nPlay Next\nStatus",
         "标题\n长度\n歌手\n编号\n播放\n送歌\n铃声\n复制链接\n歌词\n专辑\n大小\n位率\n关键字\n文件名\n目录\n添加时间\n"
         "序号\n"
         "换个听听\n状态"},
        {"Prev", "Prev", "上一首"},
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

    // The model keeps a plain pointer to the engine, which is why FreeEngine deletes it before the
    // engine. Column and state texts are fetched through the function, so they follow the current
    // language.
    FModel = new TMdrPlaylistTreeModel(FPlaylist.get(), [this](const char *key) { return Text(key); }, this);
    CreateActions();
    CreateMenus();
    CreateLayout();
    InitKeywordHandOff();

    // The play core's own notices.
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    core->OnSongPlaying = [this](QObject *) { Fire(OnPlayingInfoChanged); };
    core->OnStatusText = [this](QObject *, const QString &text) {
        EventText1 = text;
        Fire(OnPlayStateText);
    };
    if (TMdrMediaSettings *current = Settings())
        FPlaylist->LoadLyricSettings(*current);
    tmSavePlaylist = new QTimer(this);
    tmSavePlaylist->setObjectName(QStringLiteral("tmSavePlaylist"));
    // Single shot: starting it again while it runs only moves the save back, so a burst of list
    // changes ends in one write.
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
    // Runs from PlaylistSongSearchStart to PlaylistAllCachesDone. The images advance at each tick,
    // while the redraw goes through the time limit of RefreshPlaylistTree and may skip ticks.
    connect(tmChangeSearchingState, &QTimer::timeout, this, [this] {
        FPlaylist->AdvanceSearchImages();
        RefreshPlaylistTree();
    });
    tmChangeDownloadingState = new QTimer(this);
    tmChangeDownloadingState->setObjectName(QStringLiteral("tmChangeDownloadingState"));
    tmChangeDownloadingState->setInterval(200);
    connect(tmChangeDownloadingState, &QTimer::timeout, this, [this] {
        FPlaylist->AdvanceDownloadImages();
        RefreshPlaylistTree();
    });

    // The questions and acts of the shutdown are set as functions that can be replaced.
    // PlaylistAllDone takes an empty one as a refusal.
    OnConfirmShutDown = [this] { return CreateShutDownNotify(this)->Execute(); };
    OnPowerOff = [] { return platform::requestPowerOff(); };

    CreateLyricWindow();
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmPlayCenter::~TfmPlayCenter()
{
    // Translate uses the model, which FreeEngine deletes below, so a language change must not
    // reach this object from here on.
    Translator.OnChangeLanguage = nullptr;
    SaveSearchHistory();
    FreeEngine();
}

// Takes the engine down in an order where nothing is called back into freed objects: timers first,
// then the save hook, the view, the model, the lyric window, the play core's hooks, and the engine
// last. A second call finds no engine and returns.
void TfmPlayCenter::FreeEngine()
{
    if (!FPlaylist)
        return;
    tmChangeSearchingState->stop();
    tmChangeDownloadingState->stop();
    tmSavePlaylist->stop();
    // Shutdown may still report changes; without this line they could start the save timer again.
    FPlaylist->OnListChanged = nullptr;
    // The view and the lyric window let go of the engine first.
    treePlaylist->setModel(nullptr);
    delete FModel;
    // RefreshPlaylistTree, ForceRefreshPlaylistTree and ScrollToEntry test this pointer, so late
    // engine events pass without touching the view.
    FModel = nullptr;
    // The lyric window was made without a parent, so no widget deletes it for us.
    delete FLyricWindow.data();
    media::TMdrPlayCore *core = FPlaylist->PlayCore();
    core->OnSongPlaying = nullptr;
    core->OnStatusText = nullptr;
    FPlaylist->Shutdown();
    FPlaylist.reset();
}

// The settings given to the constructor, else the program-wide ones. The answer can be null and
// callers test it. It is asked for at each use, so global settings that appear later are picked
// up.
TMdrMediaSettings *TfmPlayCenter::Settings() const
{
    return FSettings ? FSettings : MediaSettings;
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
    actShowOptions = new QAction(this);
    actShowOptions->setObjectName(QStringLiteral("actShowOptions"));
    connect(actShowOptions, &QAction::triggered, this, [this] { Fire(OnShowOptions); });
    actShutDownAfterAllDone = new QAction(this);
    actShutDownAfterAllDone->setObjectName(QStringLiteral("actShutDownAfterAllDone"));
    actShutDownAfterAllDone->setCheckable(true);
}

void TfmPlayCenter::CreateMenus()
{
    // Adds the five modes to a menu in a group of their own, so exactly one can be checked per
    // menu. The mode is kept in the item's data, and both clicks and check marks go by it, not by
    // the item's place. The group number picks the slot in FModeGroups: 0, 1 and 2 for the three
    // menus.
    const auto modeItems = [this](QMenu *menu, const QString &prefix, std::array<QAction *, 5> &items, int group) {
        FModeGroups[size_t(group)] = new QActionGroup(this);
        for (size_t i = 0; i < PlayModes.size(); ++i) {
            QAction *item = menu->addAction(QString());
            item->setObjectName(prefix + QLatin1String(PlayModeKeys[i]));
            item->setData(int(PlayModes[i]));
            item->setCheckable(true);
            FModeGroups[size_t(group)]->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { PlayModeClicked(item); });
            items[i] = item;
        }
    };

    pmPlaylist = new QMenu(this);
    pmPlaylist->setObjectName(QStringLiteral("pmPlaylist"));
    QMenu *play = pmPlaylist->addMenu(QString());
    // CreateSongMenus and Translate find this submenu by its name, as they do miPlayControl below.
    play->setObjectName(QStringLiteral("miPlay"));
    play->addActions({actPlay, actPause, actStop});
    play->addSeparator();
    play->addActions({actPrev, actNext});
    play->addSeparator();
    modeItems(play, QStringLiteral("mi"), miPlayModes, 0);
    pmPlaylist->addSeparator();
    pmPlaylist->addActions({actStartAllDownload, actStopAllDownload});
    pmPlaylist->addSeparator();
    pmPlaylist->addAction(actShowMediaLibraryWnd);
    pmPlaylist->addSeparator();
    pmPlaylist->addAction(actShowOptions);
    pmPlaylist->addSeparator();
    pmPlaylist->addAction(actShutDownAfterAllDone);

    pmWantToDo = new QMenu(this);
    pmWantToDo->setObjectName(QStringLiteral("pmWantToDo"));
    pmWantToDo->addAction(actPlay);
    // The quick menu has its own Stop and Pause items because their visibility is set apart from
    // that of actStop and actPause in ShowPauseAction. A click is passed on to the shared action.
    miStop = pmWantToDo->addAction(QString());
    miStop->setObjectName(QStringLiteral("miStop"));
    connect(miStop, &QAction::triggered, actStop, &QAction::trigger);
    miPause = pmWantToDo->addAction(QString());
    miPause->setObjectName(QStringLiteral("miPause"));
    miPause->setVisible(false);
    connect(miPause, &QAction::triggered, actPause, &QAction::trigger);
    QMenu *control = pmWantToDo->addMenu(QString());
    control->setObjectName(QStringLiteral("miPlayControl"));
    control->addActions({actPrev, actNext});
    control->addSeparator();
    modeItems(control, QStringLiteral("miQuick"), miQuickPlayModes, 1);
    pmWantToDo->addSeparator();
    pmWantToDo->addActions({actStartAllDownload, actStopAllDownload});
    pmWantToDo->addSeparator();
    pmWantToDo->addAction(actShowMediaLibraryWnd);
    pmWantToDo->addAction(actShowOptions);
    pmWantToDo->addSeparator();
    pmWantToDo->addAction(actShutDownAfterAllDone);

    pmPlayMode = new QMenu(this);
    pmPlayMode->setObjectName(QStringLiteral("pmPlayMode"));
    modeItems(pmPlayMode, QStringLiteral("miPlayOrder_"), miPlayOrders, 2);
}

// Nests the panels: tool bar, quick-list strip, and below them the song tree beside the lyric
// panel, with the stretch given to the tree. The model must exist already, since the tree takes it
// and the column widths are set through it.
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

    treePlaylist = new QTreeView(pnlPlayingList);
    treePlaylist->setObjectName(QStringLiteral("treePlaylist"));
    treePlaylist->setModel(FModel);
    treePlaylist->setRootIsDecorated(false);
    treePlaylist->setUniformRowHeights(true);
    treePlaylist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treePlaylist->setSelectionBehavior(QAbstractItemView::SelectRows);
    treePlaylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
    treePlaylist->header()->setSectionsMovable(true);
    // Widths go through ColumnIndex because the place of a column in the model is not its enum
    // value by necessity.
    treePlaylist->setColumnWidth(FModel->ColumnIndex(TMdrPlaylistTreeModel::pcTitle), 200);
    treePlaylist->setColumnWidth(FModel->ColumnIndex(TMdrPlaylistTreeModel::pcArtist), 100);
    treePlaylist->setColumnWidth(FModel->ColumnIndex(TMdrPlaylistTreeModel::pcKeyword), 200);
    treePlaylist->setColumnWidth(FModel->ColumnIndex(TMdrPlaylistTreeModel::pcStatus), 80);
    connect(treePlaylist, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            PlayIndex(index.row());
    });
    // For a scroll area the position comes in viewport coordinates, so the viewport does the
    // mapping; the tree itself would be off by the height of the header.
    connect(treePlaylist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmPlaylist->popup(treePlaylist->viewport()->mapToGlobal(at)); });
    treePlaylist->setAcceptDrops(true);
    // Drag events over a scroll area arrive at its viewport, not at the tree. A filter installed
    // later is asked first, so eventFilter sees them before the tree's own handling.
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

// Makes the lyric window once; later calls return at once, so any method that needs the window may
// call this first.
void TfmPlayCenter::CreateLyricWindow()
{
    if (FLyricWindow)
        return;
    FLyricWindow = new TfmLyricShow();
    FLyricWindow->SetPlaylist(FPlaylist.get());
    FLyricWindow->SetPlayerSettings(Settings());
    // The lyric window asks for the position when it needs it. While nothing plays, the field is
    // left as it was, not set to 0.
    FLyricWindow->OnGetAudioPos = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioPosition = FPlaylist->PlayCore()->GetPosition();
    };
    FLyricWindow->OnGetAudioLength = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioLength = FPlaylist->PlayCore()->GetLength();
    };
    // A null entry stands for the playing one in ShowItemLyric.
    FLyricWindow->OnShowPlayingLyric = [this] { ShowItemLyric(nullptr, true); };
}

// Ties the engine's events to this window. The functions hold a plain this pointer, so the engine
// must not outlive the window; the destructor sees to that through FreeEngine.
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

// Runs at the end of the constructor and again at each change of language. Only texts are
// replaced, so checks, visibility and order of the items stay as they are.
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
    pmWantToDo->findChild<QMenu *>(QStringLiteral("miPlayControl"))->setTitle(Text("PlayControl"));
    for (const auto *items : {&miPlayModes, &miQuickPlayModes, &miPlayOrders})
        for (size_t i = 0; i < items->size(); ++i)
            (*items)[i]->setText(Text(PlayModeKeys[i]));
    // One line of the text is one column title, so a translation has to keep the number and the
    // order of the lines.
    FModel->SetColumnTitles(Text("mmoPlaylistHeader").split(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- life cycle

void TfmPlayCenter::InitAfterCreate()
{
    ShowPauseAction(false);
    FPlaylist->SetPlayingItem(nullptr);
}

// Copies the settings into the engine, its play core, the download slots and the lyric window. It
// can be called again after a change. Without settings nothing is touched.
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
    FPlaylist->DownloadMode = settings->PlaySetting->PlaylistDownloadMode;
    FPlaylist->PlayMode = settings->PlaySetting->PlaylistPlayMode;
    // Called after the mode is set, since it reads the engine's mode. It also fires
    // OnPlayModeChanged and saves the settings.
    ApplyPlayModeMenus();
}

void TfmPlayCenter::ApplyCacheSettings()
{
    const TMdrMediaSettings *settings = Settings();
    const TMultiDownManList *downSlots = FPlaylist->MultiDownManList();
    // The loop condition also covers missing settings or a missing slot list, in which case no
    // slot is visited. Only slots that exist now are reached, so the call has to be repeated when
    // slots are added.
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
    // Only drags over the song tree matter here, and only once a mime type for downloads has been
    // set; until then the tree behaves as if there were no filter.
    if (watched != treePlaylist->viewport() || DownloadsMimeType.isEmpty())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Drag-enter and drag-move events derive from QDropEvent in Qt, so the one cast holds for
        // all three cases.
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasFormat(DownloadsMimeType))
            return QWidget::eventFilter(watched, event);
        // Entering and moving must be accepted too, or Qt would not deliver the drop. The songs
        // are added at the drop alone.
        drop->acceptProposedAction();
        // The drag names the songs; the download centre knows which.
        if (event->type() == QEvent::Drop && OnGetDraggedDownloads)
            AddDownloadItems(OnGetDraggedDownloads());
        // True ends the handling, so the tree does not process the same drag again.
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void TfmPlayCenter::ShowMediaLibraryWnd()
{
    TMdrMediaSettings *settings = Settings();
    if (!settings)
        return;
    // A reference into the settings: flipping it changes the stored value, which is then saved
    // before the download centre is told.
    bool &visible = settings->DownloadSetting->DownloadShowVisible;
    visible = !visible;
    settings->SaveAll();
    if (OnShowDownloadCenter)
        OnShowDownloadCenter(visible);
}

// Reads the stored list, settles the playing entry and, when the settings ask for it, queues
// entries whose file is gone for a new search. The playing item is dropped first so that no
// pointer to an old entry is held during the load.
void TfmPlayCenter::LoadPlaylist()
{
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    engine.SetPlayingItem(nullptr);
    // The engine takes [Playlist] PlayingIndex when it names an entry, and
    // none otherwise.
    engine.LoadPlaylist();
    // Set only after the load, because SavePlaylistSoon ignores changes until then. Changes the
    // engine reports while it reads the file thus cause no save.
    FPlaylistLoaded = true;
    const int playing = engine.GetPlayingIndex();
    // An index outside the list leaves no playing entry at all.
    if (playing < 0 || playing >= engine.EntryCount())
        engine.SetPlayingItem(nullptr);
    // The file test below runs after this call, so it sees the folder as the clearing left it.
    engine.ClearCaches();

    const TMdrMediaSettings *settings = Settings();
    if (!settings || !settings->DirectPlaySetting->AfterStartupDownloadCachesCleared)
        return;
    // Entries whose cached download is gone are searched again first, with
    // fresh results.
    for (int i = engine.EntryCount() - 1; i >= 0; --i) {
        TMdrSimplePlaylistItem *entry = engine.GetPlayItem(i);
        // An entry that still has its file, or has no links to throw away, is left alone.
        if (!entry || QFileInfo::exists(entry->FileName) || !entry->HasSongLinks())
            continue;
        engine.DeleteSongLinksFromEngines(entry);
        engine.AddToSearchQueue(0, entry);
    }
    SaveSongLinks();
    ForceRefreshPlaylistTree();
}

// Writes the list before returning, for moments that cannot wait for the timer. True means that
// both the list and the playing index were stored.
bool TfmPlayCenter::SavePlaylist()
{
    // A waiting delayed save would only write the same list again.
    tmSavePlaylist->stop();
    QByteArray bytes;
    // When the engine cannot give the whole list, the stored file stays as it is rather than being
    // replaced by a part of it.
    if (!FPlaylist->PlaylistBytes(bytes)) {
        spdlog::warn("Playlist not saved: it was not read whole");
        return false;
    }
    if (!FPlaylistWriter->WriteNow(TMdrSimplePlaylistManager::PlaylistFileName(), bytes))
        return false;
    // Noted so that the next background save does not write the same index again.
    FSavedPlayingIndex = FPlaylist->GetPlayingIndex();
    return FPlaylist->SavePlayingIndex();
}

// Each call restarts the delay, so the write comes SavePlaylistDelayMs after the last of a row of
// changes. During exit no timer is started.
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
    // The bytes are made on this thread and handed over complete, so the writer does not have to
    // look at the engine's entries.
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

// Downloads are stopped before the links are saved, so the saved state is the one left after
// stopping. FreeEngine calls Shutdown once more later, so the engine has to bear a second call.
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
    // The difference is unsigned, so it stays right when the tick count wraps: from 4294967290 to
    // 10 it gives 16. FRefreshedOnce lets the first refresh through whatever the clock shows.
    // False means skipped, and nothing is queued to make up for it.
    if (FRefreshedOnce && now - LastRefreshTick < RefreshInterval)
        return false;
    try {
        FModel->Refresh();
        treePlaylist->viewport()->update();
        // With no playing entry and nothing playing, the focus is taken off the rows.
        if (!FPlaylist->PlayingItem() && !FPlaylist->Playing())
            treePlaylist->setCurrentIndex(QModelIndex());
        Fire(OnPlaylistCountChanged);
    } catch (...) {
        spdlog::warn("Play Center - the playlist view was not refreshed");
    }
    // Set after a failed refresh as well, so an error is not tried again at once and callers that
    // wait for true do not go on waiting. The time is that of the start, so a slow refresh uses up
    // part of the next interval.
    LastRefreshTick = now;
    FRefreshedOnce = true;
    return true;
}

// For changes that must be seen, where a skipped refresh would leave the old rows on screen. It
// can run other events while it waits, so callers should have finished their own changes before
// calling it.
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
        // Waits for the rest of the interval, or 1 ms when it has just run out, so that the loop
        // always lets events through before it tries again.
        WaitEvents(int(elapsed < RefreshInterval ? RefreshInterval - elapsed : 1));
    }
    // After eight waits the time limit is lifted for one call, so the refresh is made in any case
    // and the loop cannot go on without end.
    FRefreshedOnce = false;
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlayIndex(int index)
{
    FPlaylist->Play(index);
    ForceRefreshPlaylistTree();
}

// Play and Pause take turns, so exactly one of the two is visible. The quick menu shows its Stop
// item in Pause's place, and miPause stays hidden in both states.
void TfmPlayCenter::ShowPauseAction(bool showPause)
{
    actPlay->setVisible(!showPause);
    actPause->setVisible(showPause);
    miStop->setVisible(showPause);
    miPause->setVisible(false);
}

void TfmPlayCenter::ScrollToEntry(const TMdrSimplePlaylistItem *entry)
{
    // A model already deleted counts as a row not found, so late calls do nothing.
    const int row = FModel ? FModel->RowOf(entry) : -1;
    if (row >= 0)
        treePlaylist->scrollTo(FModel->index(row, 0), QAbstractItemView::EnsureVisible);
}

// ---------------------------------------------------------------- lyrics

void TfmPlayCenter::ApplyLyricPanelVisibility()
{
    pnlLyricCenter->hide();
    const TMdrMediaSettings *settings = Settings();
    // The switch that ShowItemLyric obeys: while it is off, no lyric is searched or loaded there.
    // Without settings it is off.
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

// Finds the lyric file of an entry, the playing one when null, checks that it can be shown and
// loads it, or clears the lyric window. PlaylistLyricDownloadDone calls it again when a lyric has
// arrived later.
void TfmPlayCenter::ShowItemLyric(TMdrSimplePlaylistItem *entry, bool showOnlyFound)
{
    if (!LyricDisplayOn || !FLyricWindow)
        return;
    if (!entry)
        entry = FPlaylist->PlayingItem();
    if (!entry)
        return;
    if (entry->LyricFileName.isEmpty())
        entry->SearchLyric(false);
    // Read only now, because the search above may have filled it in.
    QString name = entry->LyricFileName;
    if (!name.isEmpty() && QFileInfo(name).isFile()) {
        // The text is read as the lyric window reads it, whatever its
        // encoding; a file without time tags is not shown but stays, only
        // the entry forgets it.
        QString text;
        if (!ReadLrcFile(name, text) || !LrcHasTimeTags(text)) {
            // Both are cleared: the entry's name so that a later search can look for another file,
            // the local one so that the code below takes the branch for no lyric.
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
        // The old text is removed before the new search, so the words of the previous song do not
        // stay on while it runs.
        FLyricWindow->ClearLyric();
        entry->SearchLyric(false);
    }
}

// ---------------------------------------------------------------- commands

void TfmPlayCenter::PlayExecute()
{
    TMdrSimplePlaylistManager &engine = *FPlaylist;
    // A paused song is resumed before anything else is considered, so Play after Pause goes on
    // from the same place and does not start the entry again.
    if (engine.Paused()) {
        engine.Resume();
    } else if (engine.EntryCount() > 0) {
        if (engine.PlayingItem()) {
            engine.Play(engine.GetPlayingIndex());
        } else {
            const QModelIndex focused = treePlaylist->currentIndex();
            // Without a playing entry the focused row becomes it, or row 0 when no row has the
            // focus, and the engine is then started on that choice.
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

// Brings the Play action back; the engine is then paused, so PlayExecute resumes it.
void TfmPlayCenter::PauseExecute()
{
    FPlaylist->Pause();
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

// The queue is rebuilt before the mode is applied, so the engine starts on the full set of songs.
// The mode is set in the engine alone and not in the settings, so the next ApplySettings brings
// the stored one back.
void TfmPlayCenter::StartAllDownload()
{
    SetPrompt("AllDownloadStarting");
    FPlaylist->RebuildSearchQueue();
    FPlaylist->DownloadMode = pdmSearchDownloadAll;
    FPlaylist->ApplyDownloadMode();
    ForceRefreshPlaylistTree();
    SetPrompt("AllDownloadStarted");
}

// Also called by PrepareShutdown and PlaylistAllDone, not just by the user's command, so the
// prompts appear in those cases too.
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
    // Item data is a plain number, so it is checked before the cast. The test relies on
    // ppmSingleOnce being the lowest and ppmShuffle the highest mode.
    if (mode >= int(ppmSingleOnce) && mode <= int(ppmShuffle))
        SetPlayMode(TMdrPlaylistPlayMode(mode));
}

// Engine and settings take the mode first, because ApplyPlayModeMenus reads the engine's mode for
// the check marks and then saves the settings.
void TfmPlayCenter::SetPlayMode(TMdrPlaylistPlayMode mode)
{
    FPlaylist->PlayMode = mode;
    if (TMdrMediaSettings *settings = Settings())
        settings->PlaySetting->PlaylistPlayMode = mode;
    ApplyPlayModeMenus();
}

void TfmPlayCenter::ApplyPlayModeMenus()
{
    // Keeps the three menus in step, whichever was clicked. setChecked does not emit triggered, so
    // this does not lead back into PlayModeClicked.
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
    // The engine is asked for the entry instead of using the one passed in, so the view scrolls to
    // what is current now.
    ScrollToEntry(FPlaylist->PlayingItem());
    Fire(OnPlayingInfoChanged);
    Fire(OnTitleChanged);
}

void TfmPlayCenter::PlaylistSongChanged()
{
    RefreshPlaylistTree();
    // Saved at once and not after the delay, so the stored playing index follows each change of
    // song.
    SavePlaylist();
}

void TfmPlayCenter::PlaylistStreamMoved()
{
    Fire(OnStreamMoved);
}

// Tells of the finished song first and of the stop last, so listeners to OnPlayStopped come after
// those to OnPlayDone.
void TfmPlayCenter::PlaylistPlayDone()
{
    Fire(OnPlayDone);
    if (FLyricWindow && FLyricWindow->isVisible())
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
}

void TfmPlayCenter::PlaylistPlayStop()
{
    if (FLyricWindow)
        FLyricWindow->ClearLyric();
    Fire(OnPlayStopped);
}

void TfmPlayCenter::PlaylistAfterPlay()
{
    Fire(OnPlayingInfoChanged);
    ShowItemLyric(FPlaylist->PlayingItem(), true);
}

void TfmPlayCenter::PlaylistRefreshView()
{
    RefreshPlaylistTree();
}

void TfmPlayCenter::PlaylistPlayCacheDownloading()
{
    const quint32 now = Clock();
    // Notices inside the interval are dropped, not put off, as the next one brings newer numbers
    // anyway. The unsigned difference also holds when the clock wraps.
    if (now - LastDownloadingTick <= DownloadingRefreshInterval)
        return;
    LastDownloadingTick = now;
    RefreshPlaylistTree();
}

// Compares the cache itself, not a name. Without this test, a download running for another entry
// would write its progress over the state of the song being played.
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
    // While the cache is loading, a text is sent; for any other state listeners are told to read
    // the playing information anew.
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
    // Share of the bytes the player waits for, not of the whole file: 65536 read of 262144 needed
    // gives 25.00%. A needed length of 0 or less gives 0 and no division.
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
    // The song is kept, only in another place, so the notice names the path, written with the
    // system's own separators.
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
    // Shown until the method ends, by whatever way it ends, since the deletion runs on this thread
    // and may take time.
    TWaitCursor hourglass;
    FinishedDownloads->DeleteFinishedByKeyword(keyword);
}

void TfmPlayCenter::PlaylistNotifyDownloadSpeed()
{
    // Both the window and the message number must have been set from outside; until then speed
    // notices go nowhere.
    if (MainWindowHandle && DownloadSpeedMsg)
        platform::MessageWindow::send(MainWindowHandle, platform::Message{DownloadSpeedMsg, 0, 0, {}});
}

void TfmPlayCenter::PlaylistSongSearchStart()
{
    tmChangeSearchingState->start();
}

void TfmPlayCenter::PlaylistAllCachesDone()
{
    // The search images keep moving until the caches are done, not just until the last search has
    // ended.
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

// Runs when the engine reports that nothing is left to do. It turns downloading off in any case
// and goes on to power off only if the user checked that action and then confirms.
void TfmPlayCenter::PlaylistAllDone()
{
    if (FTargetPageOpen)
        return;
    StopAllDownload();
    if (!actShutDownAfterAllDone->isChecked())
        return;
    // Fired before the question, so its handlers run even if the user then declines.
    Fire(OnBeforeShutDown);
    if (!OnConfirmShutDown || !OnConfirmShutDown())
        return;
    if (!OnPowerOff || !OnPowerOff())
        spdlog::warn("Play Center - the computer was not powered off: the request was refused");
}

// Downloads an entry anew in place of the file it has. An entry with nothing to search by is left
// untouched, since its file name would be lost without anything to replace it.
void TfmPlayCenter::RecacheEntry(TMdrSimplePlaylistItem *entry)
{
    if (!entry || entry->KeywordForSearch().isEmpty())
        return;
    // The finished download is found by the entry's file name, so its record has to go before the
    // name is cleared below.
    if (FinishedDownloads && !entry->FileName.isEmpty())
        if (const int index = FinishedDownloads->IndexOfCompletedFile(entry->FileName); index >= 0)
            FinishedDownloads->FinishedCatalog()->Delete(index);
    entry->FileName.clear();
    FPlaylist->RedownloadItem(entry);
}

void TfmPlayCenter::PlaylistLyricDownloadDone(TMdrSimplePlaylistItem *entry)
{
    // A lyric can arrive after the song has changed or stopped; then it is not shown, so it does
    // not replace the words of the current song.
    if (entry && entry == FPlaylist->PlayingItem() && FPlaylist->Playing())
        ShowItemLyric(entry, true);
}
