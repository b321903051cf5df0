// The play centre's song pages (lyric, ring, send), moving queued songs to
// either end, selecting, and the small popup menus of its buttons.

#include "nowplaying/PlayCenterWnd.h"

#include "controls/MusicShareExportWnd.h"
#include "controls/QuickLocateWnd.h"
#include "controls/SearchSongWnd.h"
#include "foundation/UltraText.h"
#include "nowplaying/PlaylistTreeModel.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeView>

#include <algorithm>

// Makes the actions that CreateSongMenus puts into the menus and TranslateSongCommands gives their
// texts, so it has to run before both. The handlers look up their entry when triggered, not here,
// so they follow whatever is focused or playing at that moment.
void TfmPlayCenter::CreateSongActions()
{
    const auto action = [this](const char *name, auto run) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // Gives no entry while the engine is not playing, even when it still holds a playing item; the
    // handlers that use it then do nothing.
    const auto playing = [this]() -> TMdrSimplePlaylistItem * {
        return FPlaylist->Playing() ? FPlaylist->PlayingItem() : nullptr;
    };
    actSearchLyric = action("actSearchLyric", [this] { SearchLyricFor(WebTargetEntry()); });
    actSearchPlayNowLyric = action("actSearchPlayNowLyric", [this, playing] { SearchLyricFor(playing()); });
    actSetSongRing = action("actSetSongRing", [this] {
        if (TMdrSimplePlaylistItem *entry = WebTargetEntry())
            FireSongEvent(OnSetSongRing, SongNameOf(entry));
    });
    actSetPlayingSongRing = action("actSetPlayingSongRing", [this, playing] {
        if (TMdrSimplePlaylistItem *entry = playing())
            FireSongEvent(OnSetSongRing, SongNameOf(entry));
    });
    actSendSong = action("actSendSong", [this] {
        if (TMdrSimplePlaylistItem *entry = WebTargetEntry())
            FireSongEvent(OnSendSong, SongNameOf(entry));
    });
    actSendPlayingSong = action("actSendPlayingSong", [this, playing] {
        if (TMdrSimplePlaylistItem *entry = playing())
            FireSongEvent(OnSendSong, SongNameOf(entry));
    });
    actReCachePlayingSong = action("actReCachePlayingSong", [this] { ReCachePlayingSong(); });
    actMoveCacheSongsToTop = action("actMoveCacheSongsToTop", [this] { MoveSelectedCacheSongs(true); });
    actMoveCacheSongToBottom = action("actMoveCacheSongToBottom", [this] { MoveSelectedCacheSongs(false); });
    actSelectAll = action("actSelectAll", [this] { treePlaylist->selectAll(); });
    actSelectAll->setShortcut(QKeySequence::SelectAll);
    // The shortcut works only while the focus is in this widget or a child of it, so it does not
    // take Ctrl+A from other windows. For that the action must also be added to the widget itself,
    // which the next line does.
    actSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actSelectAll);
    actShowNowPlayingItem = action("actShowNowPlayingItem", [this, playing] {
        if (TMdrSimplePlaylistItem *entry = playing())
            ShowEntryRow(entry, true);
    });
    actAddDownTask = action("actAddDownTask", [this] { Fire(OnAddBillboardSongs); });
    actAddDownTask->setEnabled(false);
    actManualUpdateBillboards = action("actManualUpdateBillboards", [this] { Fire(OnUpdateBillboards); });
    actShareAlbumMusic = action("actShareAlbumMusic", [this] { CreateMediaShareExport(this)->show(); });
    actShareAloneMusic = action("actShareAloneMusic", [this] { CreateMediaShareExport(this)->show(); });
    actQuickLocateSong = action("actQuickLocateSong", [this] { QuickLocateWindow()->show(); });
    actSearchSongInPlaylist = action("actSearchSongInPlaylist", [this] { SearchWindow()->ShowSearch(); });
    actSearchNextInPlaylist = action("actSearchNextInPlaylist", [this] {
        SearchWindow();
        SearchNextInPlaylist();
    });
}

// Builds the button popups, then inserts the new commands into the menus made by CreateMenus.
// Places are found through existing actions and the object names of submenus, so those must exist
// by now; miPlay, miDelete and miPlayControl are used without a test. Renaming one of them means
// changing these lookups too.
void TfmPlayCenter::CreateSongMenus()
{
    const auto menu = [this](const char *name, const QList<QAction *> &items) {
        auto *made = new QMenu(this);
        made->setObjectName(QLatin1String(name));
        // A null in the list stands for a separator, so an action not created before this point
        // would turn into a separator without any error.
        for (QAction *item : items) {
            if (item)
                made->addAction(item);
            else
                made->addSeparator();
        }
        return made;
    };
    pmDeleteSongs = menu("pmDeleteSongs", {actDeleteSong, actDeleteRepeatSongs, nullptr, actDeleteSongFile,
                                           actDeleteDownloadedSongsFromList, actDeleteUnDownloadSongs,
                                           actDeletePlaylistOnlineSongs, nullptr, actClearPlaylist});
    pmLocate = menu("pmLocate", {actLocateDisk, actOpenDownloadFolder, nullptr, actMoveUp, actMoveDown});
    pmSearch = menu("pmSearch", {actSearchLyric, nullptr, actSendPlayingSong, actSetSongRing, nullptr});
    pmDownload = menu("pmDownload", {actBatchDownloadKeywords, nullptr, actStopAllDownload, actStartAllDownload,
                                     nullptr, actDeleteDownloadedSongsFromList, actDeletePlaylistOnlineSongs, nullptr,
                                     actShutDownAfterAllDone});
    pmAddSongs = menu("pmAddSongs", {actAddDownTask, actManualUpdateBillboards});
    pmMusicShare = menu("pmMusicShare", {actShareAlbumMusic, actShareAloneMusic});
    // The handler runs just before one of these popups opens, so what it builds fits the entry
    // focused at that time.
    for (QMenu *popup : {pmAddSongs, pmDeleteSongs, pmSearch, pmLocate, pmPlayMode})
        connect(popup, &QMenu::aboutToShow, this, &TfmPlayCenter::BuildFocusedLinksMenu);

    // The new commands in the list's and the quick menu's places.
    QMenu *play = pmPlaylist->findChild<QMenu *>(QStringLiteral("miPlay"));
    // The action behind Stop is taken before anything is inserted. Both insertions go in front of
    // it, which gives Stop, separator, ShowNowPlayingItem and then what followed Stop before. If
    // Stop were the last action, value() would give null and the insertions would append.
    QAction *afterStop = play->actions().value(play->actions().indexOf(actStop) + 1);
    play->insertSeparator(afterStop);
    play->insertAction(afterStop, actShowNowPlayingItem);
    pmPlaylist->insertActions(actReSearchSong, {actMoveCacheSongsToTop, actMoveCacheSongToBottom});
    pmPlaylist->insertAction(actClearPlaylist, actSelectAll);
    // Makes a named submenu and puts it in front of an action of the parent menu; a null action
    // appends it. The title stays empty here, as the names are what the translation code finds the
    // submenus by.
    const auto submenu = [this](QMenu *parent, QAction *before, const char *name, const QList<QAction *> &items) {
        auto *made = new QMenu(parent);
        made->setObjectName(QLatin1String(name));
        made->addActions(items);
        parent->insertMenu(before, made);
        return made;
    };
    submenu(pmPlaylist, miPlayNextLink->menuAction(), "miDownload",
            {actImportZhangMenUrl, actAddMelvane, actAddInputSong});
    const QList<QAction *> adding{actAddLocalSongs, actAddLocalFolderSongs, actAddAllDownloaded};
    QAction *deleting = pmPlaylist->findChild<QMenu *>(QStringLiteral("miDelete"))->menuAction();
    submenu(pmPlaylist, deleting, "miAddSongs", adding);
    // Inserted after the submenu but before the same action, so the order becomes miAddSongs,
    // separator, miDelete.
    pmPlaylist->insertSeparator(deleting);
    pmWantToDo->insertAction(pmWantToDo->findChild<QMenu *>(QStringLiteral("miPlayControl"))->menuAction(),
                             actShowNowPlayingItem);
    // Unlike the other submenus this one may be absent. All insertions go before its former first
    // action, so they end up in the order written: quick locate, separator, the two search
    // commands, separator, the old content.
    if (QMenu *locate = pmPlaylist->findChild<QMenu *>(QStringLiteral("miLocate"))) {
        QAction *first = locate->actions().value(0);
        locate->insertAction(first, actQuickLocateSong);
        locate->insertSeparator(first);
        locate->insertActions(first, {actSearchSongInPlaylist, actSearchNextInPlaylist});
        locate->insertSeparator(first);
    }
    const QList<QAction *> quick = pmWantToDo->actions();
    // Taken before the insertions below, because afterwards the action behind actReCacheSong would
    // be one of the new ones. Each insertion before it lands behind the earlier ones: the two move
    // commands, a separator, miQuickAddSongs, miQuickLocateSongs, then the old neighbour.
    QAction *afterReCache = quick.value(quick.indexOf(actReCacheSong) + 1);
    pmWantToDo->insertActions(afterReCache, {actMoveCacheSongsToTop, actMoveCacheSongToBottom});
    pmWantToDo->insertSeparator(afterReCache);
    submenu(pmWantToDo, actReCacheSong, "miQuickDownload", {actImportZhangMenUrl, actAddMelvane});
    submenu(pmWantToDo, afterReCache, "miQuickAddSongs", adding);
    QMenu *locateSongs = submenu(pmWantToDo, afterReCache, "miQuickLocateSongs", {actQuickLocateSong});
    locateSongs->addSeparator();
    locateSongs->addActions({actSearchSongInPlaylist, actSearchNextInPlaylist});
}

// Sets captions and hints again from the current language. It needs the actions and the submenus
// of CreateSongMenus, which it finds by object name. Several actions share a caption key and
// differ in their hint, as the focused and the playing variant of the lyric search do.
void TfmPlayCenter::TranslateSongCommands()
{
    const struct
    {
        QAction *action;
        const char *caption;
        const char *hint;
    } actions[] = {
        {actSearchLyric, "SearchLyric", "Hint_SearchLyric"},
        {actSearchPlayNowLyric, "SearchLyric", "Hint_SearchPlayNowLyric"},
        {actSetSongRing, "SetSongRing", "Hint_SetSongRing"},
        {actSetPlayingSongRing, "SetSongRing", "Hint_SetPlayingSongRing"},
        {actSendSong, "SendSong", "Hint_SendSong"},
        {actSendPlayingSong, "SendPlayingSong", "Hint_SendSong"},
        {actReCachePlayingSong, "ReCachePlayingSong", nullptr},
        {actMoveCacheSongsToTop, "MoveCacheSongsToTop", "Hint_MoveCacheSongsToTop"},
        {actMoveCacheSongToBottom, "MoveCacheSongToBottom", "Hint_MoveCacheSongToBottom"},
        {actSelectAll, "SelectAll", "SelectAll"},
        {actShowNowPlayingItem, "ShowNowPlayingItem", "Hint_ShowNowPlayingItem"},
        {actAddDownTask, "AddDownTask", "AddDownTask"},
        {actManualUpdateBillboards, "ManualUpdateBillboards", "ManualUpdateBillboards"},
        {actShareAlbumMusic, "ShareAlbumMusic", "ShareAlbumMusic"},
        {actShareAloneMusic, "ShareAloneMusic", "Hint_ShareAloneMusic"},
        {actQuickLocateSong, "QuickLocateSong", "QuickLocateSong"},
        {actSearchSongInPlaylist, "SearchSongInPlaylist", "SearchSongInPlaylist"},
        {actSearchNextInPlaylist, "SearchNextInPlaylist", "SearchNextInPlaylist"},
    };
    for (const auto &item : actions) {
        item.action->setText(Text(item.caption));
        // With an empty tool tip Qt shows the action's own text instead, so a row without a hint
        // key still has a usable tip.
        item.action->setToolTip(item.hint ? Text(item.hint) : QString());
    }
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miDownload"))->setTitle(Text("DownloadMenu"));
    pmWantToDo->findChild<QMenu *>(QStringLiteral("miQuickLocateSongs"))->setTitle(Text("LocateSongsMenu"));
    // The anchored pattern matches exactly miAddSongs and miQuickAddSongs, so one loop serves both
    // menus.
    for (QMenu *menu : {pmPlaylist, pmWantToDo})
        for (QMenu *adding : menu->findChildren<QMenu *>(QRegularExpression(QStringLiteral("^mi(Quick)?AddSongs$"))))
            adding->setTitle(Text("AddSongsMenu"));
}

// ---------------------------------------------------------------- song pages

TMdrSimplePlaylistItem *TfmPlayCenter::WebTargetEntry()
{
    // The focused entry wins, then the playing one, then the first row, which is also shown so
    // that the user sees which song is meant. The answer is null only when none of these gives an
    // entry.
    if (TMdrSimplePlaylistItem *focused = FocusedEntry())
        return focused;
    if (FPlaylist->Playing() && FPlaylist->PlayingItem())
        return FPlaylist->PlayingItem();
    TMdrSimplePlaylistItem *first = FModel->EntryAt(0);
    if (first)
        ShowEntryRow(first, false);
    return first;
}

// The normalized title, or the file name without its last extension when the title is blank: an
// untitled "a.b.mp3" gives "a.b". A null entry gives an empty name.
QString TfmPlayCenter::SongNameOf(const TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return {};
    const QString title = TUltraText::NormalizeText(entry->Title, QLatin1Char(' ')).trimmed();
    return title.isEmpty() ? QFileInfo(entry->FileName).completeBaseName() : title;
}

// The texts are set before the event because handlers read them from the window. EventText2 is
// cleared so that a value left by an earlier event is not taken for part of this one. Other events
// reuse EventText1, so a handler has to read it during the call.
void TfmPlayCenter::FireSongEvent(const TNotifyEvent &event, const QString &name)
{
    EventText1 = name;
    EventText2.clear();
    Fire(event);
}

void TfmPlayCenter::SearchLyricFor(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    const QString keyword = entry->Keyword().trimmed();
    // The entry's own keyword is preferred to its title, and a keyword of blanks counts as none.
    FireSongEvent(OnSearchLyric, keyword.isEmpty() ? SongNameOf(entry) : keyword);
}

void TfmPlayCenter::ReCachePlayingSong()
{
    TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    if (!FPlaylist->Playing() || !playing)
        return;
    // The list is saved only when the new search was accepted, while the view is refreshed either
    // way.
    if (ReSearchEntry(playing, true))
        SavePlaylistSoon();
    RefreshPlaylistTree();
}

// ---------------------------------------------------------------- moving

void TfmPlayCenter::MoveSelectedCacheSongs(bool toTop)
{
    // The entries in their former list order, whatever order they were
    // selected in: moving each to the end they go to reverses them.
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    QList<TMdrSimplePlaylistItem *> entries;
    // Entries are gathered as pointers before the first move, because every move shifts rows and
    // the row numbers taken above would then name other songs.
    for (const int row : std::as_const(rows))
        if (TMdrSimplePlaylistItem *entry = FModel->EntryAt(row))
            entries << entry;
    // With A, B, C selected, moving them to row 0 one by one gives C, B, A at the top. Walking
    // them backwards for the bottom moves C, B, A there in turn, so the same order comes out at
    // either end.
    if (!toTop)
        std::reverse(entries.begin(), entries.end());
    for (TMdrSimplePlaylistItem *entry : std::as_const(entries)) {
        FModel->MoveRow(FModel->RowOf(entry), toTop ? 0 : FModel->rowCount() - 1);
        // A song still to be searched is searched first (or last) too.
        if (entry->ItemType == spitOnlineFile && !entry->HasSongLinks()) {
            const auto &queue = FPlaylist->SearchQueue();
            // Only an entry already waiting is moved within the queue; moving a row never starts a
            // search for a song that was not queued.
            if (std::find(queue.begin(), queue.end(), entry) != queue.end()) {
                FPlaylist->RemoveFromSearchQueue(entry);
                FPlaylist->AddToSearchQueue(toTop ? 0 : -1, entry);
            }
        }
    }
    SavePlaylistSoon();
    ForceRefreshPlaylistTree();
}

// ---------------------------------------------------------------- searching the list

QList<int> TfmPlayCenter::MatchingRows(const std::function<bool(const TMdrSimplePlaylistItem &)> &matches) const
{
    QList<int> rows;
    for (int row = 0; row < FModel->rowCount(); ++row)
        if (const TMdrSimplePlaylistItem *entry = FModel->EntryAt(row); entry && matches(*entry))
            rows << row;
    return rows;
}

namespace {

// Every filled box of the search window matches its field of the entry.
std::function<bool(const TMdrSimplePlaylistItem &)> searchMatcher(const TfmSearchSong &box)
{
    // The boxes are read once, when the matcher is made, and the returned function keeps copies.
    // It stays usable whatever is typed later, but a new search needs a new matcher.
    const Qt::CaseSensitivity cs = box.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString title = box.cbTitle->currentText().trimmed();
    const QString artist = box.cbArtist->currentText().trimmed();
    const QString album = box.cbAlbum->currentText().trimmed();
    const bool word = box.MatchWord;
    const bool inverse = box.SearchInverse;
    return [=](const TMdrSimplePlaylistItem &entry) {
        const auto field = [&](const QString &wanted, const QString &value) {
            // An empty box places no condition on its field. MatchWord compares the whole field,
            // so "love" does not match "love song", while without it any part of the field will
            // do.
            return wanted.isEmpty() || (word ? value.compare(wanted, cs) == 0 : value.contains(wanted, cs));
        };
        // Three empty boxes would otherwise match the whole list, so they match nothing, also when
        // the search is inverted.
        if (title.isEmpty() && artist.isEmpty() && album.isEmpty())
            return false;
        const bool found = field(title, entry.Title) && field(artist, entry.Artist) && field(album, entry.Album);
        // The inversion applies to the combined result: with a title and an artist given, an entry
        // that fits the title but not the artist is found by the inverse search.
        return found != inverse;
    };
}

} // namespace

// Handlers are hooked on the first call only, which relies on CreateSearchSong handing out the
// same window each time.
TfmSearchSong *TfmPlayCenter::SearchWindow()
{
    TfmSearchSong *box = CreateSearchSong(this);
    if (!FSearchWindowHooked) {
        FSearchWindowHooked = true;
        box->OnSearchNext = [this](TfmSearchSong *) { SearchNextInPlaylist(); };
        box->OnMarkAll = [this](TfmSearchSong *) { MarkAllInPlaylist(); };
    }
    return box;
}

bool TfmPlayCenter::SearchNextInPlaylist()
{
    const QList<int> rows = MatchingRows(searchMatcher(*SearchWindow()));
    if (rows.isEmpty())
        return false;
    const int focused = treePlaylist->currentIndex().isValid() ? treePlaylist->currentIndex().row() : -1;
    // The first match below the focused row, or the first of all when none is left. With matches
    // in rows 2, 5 and 9, focus on 5 leads to 9, focus on 9 back to 2, and no focus, taken as -1,
    // to 2.
    const auto next = std::find_if(rows.begin(), rows.end(), [focused](int row) { return row > focused; });
    ShowEntryRow(FModel->EntryAt(next != rows.end() ? *next : rows.first()), true);
    return true;
}

void TfmPlayCenter::MarkAllInPlaylist()
{
    SelectRowsOnly(MatchingRows(searchMatcher(*SearchWindow())));
}

// Replaces the selection by these rows; an empty list just clears it. The current row stays where
// it is, so a following search goes on from there.
void TfmPlayCenter::SelectRowsOnly(const QList<int> &rows)
{
    QItemSelectionModel *selection = treePlaylist->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->select(FModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TfmQuickLocate *TfmPlayCenter::QuickLocateWindow()
{
    TfmQuickLocate *box = CreateQuickLocate(this);
    if (!FQuickLocateHooked) {
        FQuickLocateHooked = true;
        // The first row whose title begins with the typed letters.
        const auto startsWith = [box](const TMdrSimplePlaylistItem &entry) {
            const QString typed = box->cbLocate->currentText().trimmed();
            return !typed.isEmpty() && entry.Title.startsWith(typed, Qt::CaseInsensitive);
        };
        connect(box->cbLocate, &QComboBox::editTextChanged, this, [this, startsWith] {
            if (const QList<int> rows = MatchingRows(startsWith); !rows.isEmpty())
                ShowEntryRow(FModel->EntryAt(rows.first()), true);
        });
        box->OnMarkAll = [this, startsWith](TfmQuickLocate *) { SelectRowsOnly(MatchingRows(startsWith)); };
    }
    return box;
}
