// The play centre's song pages (lyric, ring, send), moving queued songs to
// either end, selecting, and the small popup menus of its buttons.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "controls/MusicShareExportWnd.h"
#include "controls/QuickLocateWnd.h"
#include "controls/SearchSongWnd.h"
#include "foundation/UltraText.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeView>

#include <algorithm>

// Creates the song commands and popup menus of the playlist and carries out what they ask: web
// requests for one song, moves to either end, and searches over the rows. A web command picks the
// focused or playing entry, turns it into text and hands it over through FireSongEvent.
// CreateSongActions has to run before CreateSongMenus, whose lists take the action pointers, and
// TranslateSongCommands needs the submenus made there. Both search windows supply a test that
// MatchingRows turns into row numbers, which are then shown or selected.
void TfmPlayCenter::CreateSongActions()
{
    const auto action = [this](const char *name, auto run) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // Gives the current entry only while playback is on, otherwise nullptr. The commands using it
    // check for that, except the lyric one, because SearchLyricFor accepts nullptr itself.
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
    // This context lets the shortcut work only while this widget or one of its children has the
    // focus. The addAction call below ties the action to the widget, which gives that rule a
    // widget to test.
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
    // The window is fetched but ShowSearch is not called, so the search goes on with whatever its
    // boxes hold.
    actSearchNextInPlaylist = action("actSearchNextInPlaylist", [this] {
        SearchWindow();
        SearchNextInPlaylist();
    });
}

namespace {

// Fills menu with items in their order, anew: a submenu, an action, or a
// line for nullptr.
void fillPlayCenterMenu(QMenu *menu, const QList<QObject *> &items)
{
    // Clearing deletes the separators, which the menu owns, but only detaches the shared actions
    // and the submenus, as those belong to other objects. That is why a menu can be filled again
    // with the same items.
    menu->clear();
    for (QObject *item : items) {
        // Null is tested first because it marks a separator. An action that has not been created
        // yet would therefore show up as a line, not as an error. Whatever is neither null nor a
        // menu is cast unchecked, so the lists may hold only menus and actions.
        if (!item)
            menu->addSeparator();
        else if (auto *sub = qobject_cast<QMenu *>(item))
            menu->addMenu(sub);
        else
            menu->addAction(static_cast<QAction *>(item));
    }
}

} // namespace

void TfmPlayCenter::CreateSongMenus()
{
    // These menus have fixed lists and are filled as they are made. The two larger ones,
    // pmPlaylist and pmWantToDo, are left to ArrangeMenus.
    const auto menu = [this](const char *name, const QList<QObject *> &items) {
        auto *made = new QMenu(this);
        made->setObjectName(QLatin1String(name));
        fillPlayCenterMenu(made, items);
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
    // The handler runs at every opening, so it works from the focus at that moment. pmPlayMode is
    // not made here and must already exist.
    for (QMenu *popup : {pmAddSongs, pmDeleteSongs, pmSearch, pmLocate, pmPlayMode})
        connect(popup, &QMenu::aboutToShow, this, &TfmPlayCenter::BuildFocusedLinksMenu);
    // A parent alone does not put a submenu into its menu; ArrangeMenus adds it. The object name
    // is the only handle kept, so a renamed submenu must be renamed in every lookup too. miPlay,
    // miDelete, miLocate and miPlayControl are looked up the same way but not made here, so they
    // must exist before ArrangeMenus is called.
    for (const auto &[parent, name] :
         {std::pair{pmPlaylist, "miDownload"}, std::pair{pmPlaylist, "miAddSongs"},
          std::pair{pmWantToDo, "miQuickDownload"}, std::pair{pmWantToDo, "miQuickAddSongs"},
          std::pair{pmWantToDo, "miQuickLocateSongs"}})
        (new QMenu(parent))->setObjectName(QLatin1String(name));
    ArrangeMenus();
}

void TfmPlayCenter::ArrangeMenus()
{
    // One list per menu, in the order the menus show: nullptr is a line. The
    // list's menu carries "Re Search" after "Re Search & Download" and the
    // media library beside the options, which the quick menu has too.
    const auto fill = fillPlayCenterMenu;
    const auto sub = [](QMenu *parent, const char *name) {
        // Only submenus parented directly to the given menu are found. An unknown name gives
        // nullptr, which fill would dereference when it is the menu to be filled, and would draw
        // as a line when it is an item.
        return parent->findChild<QMenu *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    const QList<QObject *> adding{actAddLocalSongs, actAddLocalFolderSongs, actAddAllDownloaded, nullptr,
                                  actScanComputer};
    // The mode actions are appended after the closing separator, so they form the last group of
    // the submenu.
    QList<QObject *> play{actPlay, actPause, actStop, nullptr, actShowNowPlayingItem,
                          nullptr, actPrev,  actNext, nullptr};
    for (QAction *mode : miPlayModes)
        play << mode;
    QList<QObject *> control{actPrev, actNext, nullptr};
    for (QAction *mode : miQuickPlayModes)
        control << mode;

    // The same action objects appear in several menus, so a change of caption or enabled state
    // reaches all of them at once.
    fill(sub(pmPlaylist, "miPlay"), play);
    fill(sub(pmPlaylist, "miDownload"), {actImportZhangMenUrl, actAddMelvane, actAddInputSong});
    fill(sub(pmPlaylist, "miAddSongs"), adding);
    fill(sub(pmPlaylist, "miDelete"),
         {actDeleteSong, actDeleteRepeatSongs, nullptr, actDeleteSongFile, actDeleteDownloadedSongsFromList,
          actDeleteUnDownloadSongs, actDeletePlaylistOnlineSongs});
    fill(sub(pmPlaylist, "miLocate"), {actQuickLocateSong, nullptr, actSearchSongInPlaylist, actSearchNextInPlaylist,
                                       nullptr, actOpenDownloadFolder, actLocateDisk, nullptr, actMoveUp, actMoveDown});
    // The submenus survive the clearing of their parent and keep their titles, so arranging again
    // needs no new translation.
    fill(pmPlaylist, {sub(pmPlaylist, "miPlay"),
                      actCopyPlayItemLink,
                      nullptr,
                      actStartAllDownload,
                      actStopAllDownload,
                      sub(pmPlaylist, "miDownload"),
                      miPlayNextLink,
                      actReCacheSong,
                      actReSearchSong,
                      actMoveCacheSongsToTop,
                      actMoveCacheSongToBottom,
                      nullptr,
                      sub(pmPlaylist, "miAddSongs"),
                      nullptr,
                      sub(pmPlaylist, "miDelete"),
                      nullptr,
                      sub(pmPlaylist, "miLocate"),
                      siOrder,
                      nullptr,
                      actSelectAll,
                      actShowFileProperty,
                      actClearPlaylist,
                      nullptr,
                      actShowMediaLibraryWnd,
                      actShowOptions,
                      nullptr,
                      actShutDownAfterAllDone});

    fill(sub(pmWantToDo, "miPlayControl"), control);
    fill(sub(pmWantToDo, "miQuickDownload"), {actImportZhangMenUrl, actAddMelvane});
    fill(sub(pmWantToDo, "miQuickAddSongs"), adding);
    fill(sub(pmWantToDo, "miQuickLocateSongs"),
         {actQuickLocateSong, nullptr, actSearchSongInPlaylist, actSearchNextInPlaylist});
    fill(pmWantToDo, {actPlay,
                      miStop,
                      miPause,
                      actShowNowPlayingItem,
                      sub(pmWantToDo, "miPlayControl"),
                      nullptr,
                      actStartAllDownload,
                      actStopAllDownload,
                      sub(pmWantToDo, "miQuickDownload"),
                      actReCacheSong,
                      actMoveCacheSongsToTop,
                      actMoveCacheSongToBottom,
                      nullptr,
                      sub(pmWantToDo, "miQuickAddSongs"),
                      sub(pmWantToDo, "miQuickLocateSongs"),
                      nullptr,
                      actOpenDownloadFolder,
                      actShowMediaLibraryWnd,
                      actShowOptions,
                      nullptr,
                      actShutDownAfterAllDone});
}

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
        // With an empty tooltip QAction falls back to its own text, so an entry without a hint
        // shows its caption.
        item.action->setToolTip(item.hint ? Text(item.hint) : QString());
    }
    // The result is used unchecked here and for the next title, so CreateSongMenus must have run
    // first.
    pmPlaylist->findChild<QMenu *>(QStringLiteral("miDownload"))->setTitle(Text("DownloadMenu"));
    pmWantToDo->findChild<QMenu *>(QStringLiteral("miQuickLocateSongs"))->setTitle(Text("LocateSongsMenu"));
    // The pattern takes in miAddSongs and miQuickAddSongs, so one loop titles both, while
    // miQuickLocateSongs does not match.
    for (QMenu *menu : {pmPlaylist, pmWantToDo})
        for (QMenu *adding : menu->findChildren<QMenu *>(QRegularExpression(QStringLiteral("^mi(Quick)?AddSongs$"))))
            adding->setTitle(Text("AddSongsMenu"));
}

// ---------------------------------------------------------------- song pages

TMdrSimplePlaylistItem *TfmPlayCenter::WebTargetEntry()
{
    // The choice falls from the focused entry to the playing one and then to the first row. Only
    // the last is brought into view, since the user had not pointed at it in any way. The result
    // is nullptr when there is no first row either, so callers have to check.
    if (TMdrSimplePlaylistItem *focused = FocusedEntry())
        return focused;
    if (FPlaylist->Playing() && FPlaylist->PlayingItem())
        return FPlaylist->PlayingItem();
    TMdrSimplePlaylistItem *first = FModel->EntryAt(0);
    if (first)
        ShowEntryRow(first, false);
    return first;
}

QString TfmPlayCenter::SongNameOf(const TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return {};
    // Trimming makes a title of blanks count as missing, and the file name then stands in without
    // its last suffix: "Song.live.mp3" gives "Song.live".
    const QString title = TUltraText::NormalizeText(entry->Title, QLatin1Char(' ')).trimmed();
    return title.isEmpty() ? QFileInfo(entry->FileName).completeBaseName() : title;
}

void TfmPlayCenter::FireSongEvent(const TNotifyEvent &event, const QString &name)
{
    // The handler reads its arguments from these shared members, so they are set before Fire. The
    // second is cleared so that a text left by an earlier event is not taken for part of this one.
    EventText1 = name;
    EventText2.clear();
    Fire(event);
}

void TfmPlayCenter::SearchLyricFor(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    // The entry's own keyword is preferred; the title or file name serves only when the keyword is
    // blank.
    const QString keyword = entry->Keyword().trimmed();
    FireSongEvent(OnSearchLyric, keyword.isEmpty() ? SongNameOf(entry) : keyword);
}

void TfmPlayCenter::ReCachePlayingSong()
{
    // The entry alone is not enough: playback must be on as well. The list is saved only if
    // ReSearchEntry reports true, while the tree is refreshed either way.
    TMdrSimplePlaylistItem *playing = FPlaylist->PlayingItem();
    if (!FPlaylist->Playing() || !playing)
        return;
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
    // Rows are turned into entries before anything moves, because the first move already shifts
    // the row numbers of others.
    QList<TMdrSimplePlaylistItem *> entries;
    for (const int row : std::as_const(rows))
        if (TMdrSimplePlaylistItem *entry = FModel->EntryAt(row))
            entries << entry;
    // Each entry goes to the outermost place, so the one moved last ends up at the very edge.
    // Walking backwards for the bottom gives the block the same order at both ends: with X, Y in
    // the list, the top becomes Y, X, and the bottom walk takes Y then X and also ends as Y, X.
    if (!toTop)
        std::reverse(entries.begin(), entries.end());
    for (TMdrSimplePlaylistItem *entry : std::as_const(entries)) {
        // The row is looked up afresh, since earlier moves may have changed it. With ten rows the
        // bottom target is 9, the last valid row.
        FModel->MoveRow(FModel->RowOf(entry), toTop ? 0 : FModel->rowCount() - 1);
        // A song still to be searched is searched first (or last) too.
        if (entry->ItemType == spitOnlineFile && !entry->HasSongLinks()) {
            const auto &queue = FPlaylist->SearchQueue();
            // Only an entry already waiting is queued again, so moving a song never starts a
            // search for it.
            if (std::find(queue.begin(), queue.end(), entry) != queue.end()) {
                // Removing comes before adding so that the entry is not queued twice. The iterator
                // found above is not used past this point, as the queue changes here.
                FPlaylist->RemoveFromSearchQueue(entry);
                FPlaylist->AddToSearchQueue(toTop ? 0 : -1, entry);
            }
        }
    }
    // Saving and redrawing wait until the whole block has moved, once for any number of entries.
    SavePlaylistSoon();
    ForceRefreshPlaylistTree();
}

// ---------------------------------------------------------------- searching the list

QList<int> TfmPlayCenter::MatchingRows(const std::function<bool(const TMdrSimplePlaylistItem &)> &matches) const
{
    // Rows come out in ascending order, which SearchNextInPlaylist relies on to find the next
    // match and to wrap. They are positions, not entries, so they hold only until the list
    // changes.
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
    // The texts and options are copied into the returned test, so it does not refer to the window
    // afterwards. Later edits in the boxes need a new matcher, which is why each search builds its
    // own.
    const Qt::CaseSensitivity cs = box.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString title = box.cbTitle->currentText().trimmed();
    const QString artist = box.cbArtist->currentText().trimmed();
    const QString album = box.cbAlbum->currentText().trimmed();
    const bool word = box.MatchWord;
    const bool inverse = box.SearchInverse;
    return [=](const TMdrSimplePlaylistItem &entry) {
        const auto field = [&](const QString &wanted, const QString &value) {
            // An empty box accepts any value. Whole-word mode compares the entire field: "Love"
            // then matches "Love" but not "Love Story", while the other mode accepts both.
            return wanted.isEmpty() || (word ? value.compare(wanted, cs) == 0 : value.contains(wanted, cs));
        };
        // With all boxes empty each field test would pass and a plain search would match every
        // row, so a blank search is made to match nothing, inverse or not.
        if (title.isEmpty() && artist.isEmpty() && album.isEmpty())
            return false;
        const bool found = field(title, entry.Title) && field(artist, entry.Artist) && field(album, entry.Album);
        // The inverse applies to the combined result, not to each box: a row with the right title
        // but the wrong artist counts as not found and is therefore taken by an inverse search.
        return found != inverse;
    };
}

} // namespace

TfmSearchSong *TfmPlayCenter::SearchWindow()
{
    TfmSearchSong *box = CreateSearchSong(this);
    // The callbacks are assigned on the first call only, which relies on CreateSearchSong giving
    // back the same window on later calls.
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
    // Without a current row the start is -1, so that row 0 can be the first hit.
    const int focused = treePlaylist->currentIndex().isValid() ? treePlaylist->currentIndex().row() : -1;
    // Takes the first match below the focus, or wraps to the top one. With matches in rows 2, 5
    // and 9, focus on 5 leads to 9 and focus on 9 leads back to 2. A sole match already in focus
    // is simply shown again, and the result is still true.
    const auto next = std::find_if(rows.begin(), rows.end(), [focused](int row) { return row > focused; });
    ShowEntryRow(FModel->EntryAt(next != rows.end() ? *next : rows.first()), true);
    return true;
}

void TfmPlayCenter::MarkAllInPlaylist()
{
    // When nothing matches, the empty list still clears the old selection.
    SelectRowsOnly(MatchingRows(searchMatcher(*SearchWindow())));
}

void TfmPlayCenter::SelectRowsOnly(const QList<int> &rows)
{
    QItemSelectionModel *selection = treePlaylist->selectionModel();
    // Unlike clear(), this leaves the current index alone, so a following search continues from
    // the same row. The loop then adds row by row, each across all columns.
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
            // The text is read from the box at each call, so this one test serves every keystroke,
            // unlike the copied texts of searchMatcher. The empty check is needed because every
            // title starts with an empty string.
            const QString typed = box->cbLocate->currentText().trimmed();
            return !typed.isEmpty() && entry.Title.startsWith(typed, Qt::CaseInsensitive);
        };
        // Connected inside the guarded block, since a second connection would repeat the search
        // for each keystroke. When no title matches, the view stays where it was.
        connect(box->cbLocate, &QComboBox::editTextChanged, this, [this, startsWith] {
            if (const QList<int> rows = MatchingRows(startsWith); !rows.isEmpty())
                ShowEntryRow(FModel->EntryAt(rows.first()), true);
        });
        box->OnMarkAll = [this, startsWith](TfmQuickLocate *) { SelectRowsOnly(MatchingRows(startsWith)); };
    }
    return box;
}
