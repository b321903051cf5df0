// The play centre's actions, menus, layout and texts, and its hooks into the
// engine.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/UltraPanel.h"
#include "controls/UltraStringTree.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/PlayModeItems.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/PlaylistView.h"
#include "playback/PlayCore.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

using play_center::PlayModeKeys;
using play_center::PlayModes;

// Builds the actions without texts; Translate supplies those later. CreateMenus connects its Stop
// and Pause items to actStop and actPause, so this has to run before it.
void TfmPlayCenter::CreateActions()
{
    // The lambda passed to connect drops the checked flag that triggered carries and calls the
    // method without arguments. Both this and run are captured by value, because the helper's own
    // parameters are gone by the time the action fires.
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
    // This action has no method behind it: it only fires OnShowOptions, so what opens is up to
    // whoever set that event. That is why it does not go through the helper above.
    actShowOptions = new QAction(this);
    actShowOptions->setObjectName(QStringLiteral("actShowOptions"));
    connect(actShowOptions, &QAction::triggered, this, [this] { Fire(OnShowOptions); });
    // This action holds a state instead of running something. Its check mark is the user's choice,
    // and no handler is connected to it here.
    actShutDownAfterAllDone = new QAction(this);
    actShutDownAfterAllDone->setObjectName(QStringLiteral("actShutDownAfterAllDone"));
    actShutDownAfterAllDone->setCheckable(true);
}

// Builds the menus' skeleton: the named submenus and three parallel sets of play mode items. Of
// the menus made here only pmPlayMode is filled at once. Titles are still empty at the end and
// come from Translate.
void TfmPlayCenter::CreateMenus()
{
    // The items are the window's, not their menus': ArrangeMenus fills the
    // menus again without losing them.
    const auto modeItems = [this](const QString &prefix, std::array<QAction *, 5> &items, int group) {
        // A QActionGroup is exclusive by default, so ticking one mode unticks the others of its
        // set. Each set has its own group, because one shared group would allow a single tick
        // across all three sets, and the current mode could not be ticked in each of them.
        FModeGroups[size_t(group)] = new QActionGroup(this);
        // One index runs through PlayModes, PlayModeKeys and the five items, so the arrays must
        // keep the same order and length. With the prefix "miQuick" and i = 0 the item is named
        // "miQuick" plus PlayModeKeys[0] and carries PlayModes[0]. Translate relies on the same
        // order for the texts.
        for (size_t i = 0; i < PlayModes.size(); ++i) {
            auto *item = new QAction(this);
            item->setObjectName(prefix + QLatin1String(PlayModeKeys[i]));
            // The item carries its own mode, so a click can be resolved from the item alone,
            // whichever of the three sets it belongs to.
            item->setData(int(PlayModes[i]));
            item->setCheckable(true);
            FModeGroups[size_t(group)]->addAction(item);
            // triggered is sent for a click or a call of trigger(), not for setChecked(). Code can
            // therefore tick the current mode without running PlayModeClicked.
            connect(item, &QAction::triggered, this, [this, item] { PlayModeClicked(item); });
            items[i] = item;
        }
    };
    // The parent given to QMenu settles ownership only; the submenu does not appear in the parent
    // until it is added there as an action. Where the result is not kept, the object name is the
    // only way back to the submenu, and Translate uses it.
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
    // The menu item triggers the action instead of calling StopExecute, so both take one path.
    // trigger() does nothing on a disabled action, which means that disabling actStop also disarms
    // this item.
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

// Nests the window from outside in: pnlPlaylist fills it and stacks the toolbar, the quick bar and
// a row with the song list beside the lyric strip. FModel must exist before this runs, and
// InitKeywordHandOff needs the pnlPlayToolbar made here for its search box.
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
    // A hidden widget takes no room in a layout, so the song list has the full width until this
    // strip is shown.
    pnlLyricCenter->hide();

    // The member treePlaylist keeps the view under a more general type, and Translate casts it
    // back to TMdrPlaylistView. It must therefore not be pointed at another kind of tree.
    auto *view = new TMdrPlaylistView(pnlPlayingList);
    treePlaylist = view;
    treePlaylist->setObjectName(QStringLiteral("treePlaylist"));
    // The model has to be set before the column widths below, because a header without sections
    // ignores a width given to it.
    view->SetPlaylistModel(FModel);
    // These two lines make the titles clickable and draw the sort arrow. They do not sort the rows
    // by themselves.
    treePlaylist->header()->setSectionsClickable(true);
    treePlaylist->header()->setSortIndicatorShown(true);
    treePlaylist->setRootIsDecorated(false);
    // Lets the view measure one row and take its height for the others, which keeps long lists
    // quick. It holds only as long as all rows are equally high.
    treePlaylist->setUniformRowHeights(true);
    treePlaylist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treePlaylist->setSelectionBehavior(QAbstractItemView::SelectRows);
    treePlaylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
    // Users may drag columns to another place. The widths below go by the model's column number
    // and not by the position on screen, so the order of the pairs does not matter.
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
    // The row number goes to PlayIndex as it is, so the rows of the view must stand in the same
    // order as the playlist's entries. A filter or sort between view and model would play the
    // wrong song.
    connect(treePlaylist, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            PlayIndex(index.row());
    });
    // A scroll area reports this position relative to its viewport. Mapping it through the tree
    // itself would open the menu too high by the height of the header.
    connect(treePlaylist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmPlaylist->popup(treePlaylist->viewport()->mapToGlobal(at)); });
    // The header offers the same menu, its "Order" items among them.
    treePlaylist->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treePlaylist->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmPlaylist->popup(treePlaylist->header()->mapToGlobal(at)); });
    treePlaylist->setAcceptDrops(true);
    treePlaylist->setDragEnabled(true);
    treePlaylist->setDragDropMode(QAbstractItemView::DragDrop);
    // Item views receive mouse and drop events on their viewport, so a filter on the tree itself
    // would miss them.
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
    // Only this row stretches, so it takes the height the fixed bars leave. With both bars shown,
    // a panel 600 high gives it 600 - 32 - 32 = 536.
    layout->addLayout(middle, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlPlaylist);
}

// Null until CreateLyricWindow has run, so callers have to check the result.
TfmLyricShow *TfmPlayCenter::LyricWindow() const
{
    return FLyricWindow.data();
}

// Makes the lyric window on first need and wires it to the engine and to this window. Later calls
// return at once, so the existing window and its hooks are kept.
void TfmPlayCenter::CreateLyricWindow()
{
    if (FLyricWindow)
        return;
    // Made without a parent, so it is a top-level window of its own and Qt does not delete it
    // along with the play centre.
    FLyricWindow = new TfmLyricShow();
    FLyricWindow->SetPlaylist(FPlaylist.get());
    FLyricWindow->SetPlayerSettings(Settings());
    // The lyric window pulls the position: it fires this event and the answer is written into its
    // AudioPosition field. While nothing plays the field is left as it was. The length below works
    // the same way.
    FLyricWindow->OnGetAudioPos = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioPosition = FPlaylist->PlayCore()->GetPosition();
    };
    FLyricWindow->OnGetAudioLength = [this](TfmLyricShow *sender) {
        if (FPlaylist && FPlaylist->Playing())
            sender->AudioLength = FPlaylist->PlayCore()->GetLength();
    };
    FLyricWindow->OnShowPlayingLyric = [this] { ShowItemLyric(nullptr, true); };
    // The action is looked up when the event fires and not here, so it may be created after this
    // window.
    FLyricWindow->OnSearchLyricInWeb = [this] { actSearchPlayNowLyric->trigger(); };
    // The event is fired without the text, so PromptText must be set first for a listener to read
    // it there.
    FLyricWindow->OnNotice = [this](const QString &text) {
        PromptText = text;
        Fire(OnPromptText);
    };
}

// Forwards the engine's events to this window's methods, mostly dropping the sender, since there
// is one engine. FPlaylist is dereferenced at once and must exist. The lambdas hold a bare this,
// so the engine must not fire them after the play centre is gone.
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
    // AddScannedSong empties this event while it adds a song and puts it back afterwards. A
    // handler set here is therefore not called during that time.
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
    engine.OnPlayItemFailed = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistPlayItemFailed(entry);
    };
    // The counterpart of the failure event above: once a song has been heard, its entry is handed
    // to ForgetNotPlayed.
    engine.OnPlayItemHeard = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        ForgetNotPlayed(entry);
    };
    // This event belongs to FNotPlayed and not to the engine. It delivers the failures as a list,
    // so one call can cover several songs.
    FNotPlayed.OnTell = [this](const std::vector<TMdrNotPlayedNotices::TNotPlayed> &failures) {
        TellNotPlayed(failures);
    };
    engine.OnPlayItemDownloadedDone = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        PlaylistPlayItemDownloadedDone(entry);
    };
    engine.OnRecacheSong = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) { RecacheEntry(entry); };
    engine.OnNotifyDownloadSpeed = [this](TMdrSimplePlaylistManager *) { PlaylistNotifyDownloadSpeed(); };
    engine.OnSongSearchStart = [this](TMdrSimplePlaylistManager *) { PlaylistSongSearchStart(); };
    engine.OnAllCachesDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllCachesDone(); };
    engine.OnSongDownloadStart = [this](TMdrSimplePlaylistManager *) { PlaylistSongDownloadStart(); };
    engine.OnAllDownloadDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllDownloadDone(); };
    engine.OnAllDone = [this](TMdrSimplePlaylistManager *) { PlaylistAllDone(); };
}

// Sets the texts on objects that already exist, so actions, menus, model and tree must have been
// created. Their pointers are used unchecked.
void TfmPlayCenter::Translate()
{
    setWindowTitle(Text("Caption"));
    // Returns at once while the search box does not exist yet. InitKeywordHandOff calls it again
    // itself, so either order works.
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
    // The submenus are found by the names given in CreateMenus. The result is used directly, so a
    // name changed there must be changed here too.
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miPlay"))->setTitle(Text("Play"));
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miLocate"))->setTitle(Text("Locate"));
    pmWantToDo->findChild<QMenu *>(QStringLiteral("miPlayControl"))->setTitle(Text("PlayControl"));
    for (const auto *items : {&miPlayModes, &miQuickPlayModes, &miPlayOrders})
        for (size_t i = 0; i < items->size(); ++i)
            (*items)[i]->setText(Text(PlayModeKeys[i]));
    // One text holds the titles, one to a line, in column order. split keeps empty parts, so a
    // blank line leaves one title empty without shifting those after it. The titles must be in
    // place before the columns are fitted to them.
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
