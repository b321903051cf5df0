// The library window's commands: its actions, popup menus and the rules
// that show their entries for the current view and selection.
#include "libraryui/LocalManagerWnd.h"

#include "controls/LocalGlobalResource.h"
#include "controls/MusicDialogs.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraSiteNotice.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongItems.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowPainters.h"
#include "libraryui/MediaShowPlusBase.h"
#include "libraryui/WebLinks.h"
#include "media/FormatsCore.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace {

// Puts value in the place of every %s. The inserted text is not searched again, so a title that
// itself holds %s comes through unchanged; a text without %s is returned as it is.
QString formatted(QString text, const QString &value)
{
    return text.replace(QLatin1String("%s"), value);
}

// Folds the results of several additions into the index of the first that succeeded: -1 then 4
// gives 4, a later 5 leaves it at 4, and failures alone leave -1. The play commands start playback
// at that index.
int firstIndex(int first, int next)
{
    return first >= 0 ? first : next;
}

} // namespace

// Makes one action whose name serves both as the object name that Action looks up and as its key
// in the Translator. Without a handler the action is disabled, yet it can still stand in a menu.
QAction *TfmLocalManager::NewCommand(const char *name, const QString &caption, void (TfmLocalManager::*handler)())
{
    // The caption is the command's English text; the language files carry
    // the others under the command's name.
    Translator.AddText(QString::fromLatin1(name), {caption});
    auto *action = new QAction(Translator.GetText(QString::fromLatin1(name)), this);
    action->setObjectName(QString::fromLatin1(name));
    // Added to the window itself, the action is found by Action and TranslateCommands through
    // actions(), and its shortcut works without a menu being open.
    addAction(action);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] {
            // Checked here once for the handlers, which can then use FSongsManager and
            // MediaManager() without testing them. Work started another way, as by
            // RateSelectedSongs or PlayRowSong, has to check for itself.
            if (FSongsManager && FSongsManager->MediaManager())
                (this->*handler)();
        });
    else
        action->setEnabled(false);
    return action;
}

// The search is by exact name, case included: "ActImportFiles" starts with a capital, unlike its
// neighbours. An unknown name gives null, which the menu rules do not test for, so a renamed
// command must be renamed wherever its name is written, also in TfmLocalManLoader.
QAction *TfmLocalManager::Action(const QString &name) const
{
    for (QAction *action : actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

// Texts come first, then the actions, then the menus: the menus find the actions by name and
// silently leave out one that does not exist yet, and the rating submenus read their title from
// the texts added here.
void TfmLocalManager::CreateCommands()
{
    // Each row gives a key and its text in English and, where there is one, Chinese. A %s marks
    // the spot that formatted fills with a title, name or path.
    Translator.AddTexts({
        {"PromptDelSong", "Are you sure delete song: \"%s\"?", "您确定要删除歌曲“%s”吗？"},
        {"PromptDeleteMultiSong", "Are you sure delete these songs?", "您确定要删除这些歌曲吗？"},
        {"PromptDelAlbum", "Are you sure delete album: \"%s\"?", "您确定要删除专辑“%s”吗？"},
        {"PromptDelDir", "Are you sure delete folder: \"%s\"?", "您确定要删除文件夹“%s”吗？"},
        {"PromptDelGenre", "Are you sure to delete genre: \"%s\"?", "您确定要删除流派“%s”吗？"},
        {"PromptDeletePlaylistItems", "Are you sure delete playlist: %s?", "您确定要删除播放列表%s吗？"},
        {"PromptClearMyHabitsItems", "Are you sure clear %s?", "您确定要清除%s吗？"},
        {"PromptNewPlaylistTitle", "Input new playlist title", "输入新的播放列表名称"},
        {"PromptRenameCatalogItem", "Please input new title", "请输入新的名称"},
        {"PromptRenameFile", "Please input new file name", "请输入新的文件名"},
        {"RenameFileBadName", "\"%s\" is no file name: it may not be empty, \".\" or \"..\", nor hold \"/\" or \"\\\".",
         "“%s”不是有效的文件名：文件名不能为空，不能是“.”或“..”，也不能含有“/”或“\\”。"},
        {"RenameFileExists", "The folder holds a file named \"%s\" already.", "文件夹中已有名为“%s”的文件。"},
        {"RenameFileMissing", "The file is not on the disk any more: %s", "磁盘上已找不到该文件：%s"},
        {"RenameFileFailed", "The file could not be renamed: %s", "无法重命名该文件：%s"},
        {"SearchResultTitle", "Search Results", "搜索结果"},
        {"RenameFileMenu_Folders", "Edit File Name", "编辑文件名"},
        {"RenameFileMenu", "Rename Track Title", "重命名歌曲名称"},
        {"RenameCatalogMenu_CombineAlbums", "Rename Album", "重命名专辑"},
        {"RenameCatalogMenu_Folders", "Rename Folder Title", "重命名文件夹标题"},
        {"RenameCatalogMenu_Artists", "Rename Artist", "重命名歌手"},
        {"RenameCatalogMenu_Playlists", "Rename Playlist", "重命名播放列表"},
        {"RenameCatalogMenu", "Rename", "重命名"},
        {"RatingMenu", "Rating:"},
    });
    using W = TfmLocalManager;
    // MyArtists.
    NewCommand("actPlaySongs", QStringLiteral("Play"), &W::DoPlaySongs);
    NewCommand("actAddSongToPL", QStringLiteral("Add to NowPlaying"), &W::DoAddSongToPL);
    NewCommand("actSaveSongsAsNewPlaylist", QStringLiteral("Save as New Playlist"), &W::DoSaveSongsAsNewPlaylist);
    NewCommand("actAddSongsToMyFavoriteSongs", QStringLiteral("Add to My Favorites"), &W::DoAddSongsToMyFavoriteSongs);
    NewCommand("actDownloadSong", QStringLiteral("Download Muisc"), nullptr)->setVisible(false);
    NewCommand("actImportLocalSongToSongItem", QStringLiteral("Import Local Song File"), &W::DoImportLocalSongFile);
    NewCommand("actSearchSongRing", QStringLiteral("Ring"), &W::DoSearchSongRing);
    NewCommand("actSearchSongLyric", QStringLiteral("Lyric"), nullptr);
    NewCommand("actRenameSong", QStringLiteral("Rename Track Title"), &W::DoRenameSong);
    NewCommand("actLocSong", QStringLiteral("Locate on Disk"), &W::DoLocSong);
    QAction *properties =
        NewCommand("actShowSongProperties", QStringLiteral("Properties && Editor"), &W::DoShowSongProperties);
    properties->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    QAction *del = NewCommand("actDelSong", QStringLiteral("Delete"), &W::DoDelSong);
    del->setShortcut(QKeySequence::Delete);
    NewCommand("actPlayAlbum", QStringLiteral("Play All"), &W::DoPlayAlbum);
    NewCommand("actAddAlbumToPL", QStringLiteral("Add to NowPlaying"), &W::DoAddAlbumToPL);
    NewCommand("actChangeAlbumPic", QStringLiteral("Select Cover Picture"), &W::DoChangeAlbumPic);
    NewCommand("actRenameAlbum", QStringLiteral("Rename Album Title"), &W::DoRenameAlbum);
    NewCommand("actDelAlbum", QStringLiteral("Delete"), &W::DoDelAlbum);
    NewCommand("actPlayArtist", QStringLiteral("Play All"), &W::DoPlayArtist);
    NewCommand("actAddArtistToPL", QStringLiteral("Add to Now Playing"), &W::DoAddArtistToPL);
    NewCommand("actSaveCatalogItemAsNewPlaylist", QStringLiteral("Save as New Playlist"),
               &W::DoSaveCatalogItemAsNewPlaylist);
    NewCommand("actRenameArtist", QStringLiteral("Rename Artist Title"), &W::DoRenameArtist);
    NewCommand("actDelArtist", QStringLiteral("Delete"), &W::DoDelArtist);
    NewCommand("actPlayAllArtists", QStringLiteral("Play &All"), &W::DoPlayAllArtists);
    NewCommand("actDeleteMyFavoriteSongs", QStringLiteral("Delete"), &W::DoDeleteMyFavoriteSongs);
    NewCommand("actSearchByKey", QStringLiteral("Search by Key"), nullptr);
    // These commands have no handler and start hidden. Their caption is the name without its first
    // three letters, so "actSendAllToPortableDevice" becomes "SendAllToPortableDevice".
    for (const char *hidden : {"actSendSelectedToPortableDevice", "actSendAllToPortableDevice",
                               "actSendAlbumToPortableDevice", "actOnlineGetAlbumArt"})
        NewCommand(hidden, QString::fromLatin1(hidden + 3), nullptr)->setVisible(false);
    // Edit.
    NewCommand("actPlayNow", QStringLiteral("Play"), &W::DoPlaySongs);
    NewCommand("actAddNowToPlaylists", QStringLiteral("&Add"), &W::DoAddNowToPlaylists);
    NewCommand("actDeleteNow", QStringLiteral("&Delete"), &W::DoDelSong);
    NewCommand("actPlaySongListsSelectedItems", QStringLiteral("Play"), &W::DoPlaySongListsSelectedItems);
    NewCommand("actAddSongListsSelectedToNowPlayings", QStringLiteral("Add to NowPlaying"),
               &W::DoAddSongListsSelectedToNowPlayings);
    NewCommand("actRenameBrowserItem", QStringLiteral("Edit File Name"), &W::DoRenameBrowserItem);
    NewCommand("actPlayListCatalog", QStringLiteral("Play All"), &W::DoPlayListCatalog);
    NewCommand("actAddListCatalogToNowPlayings", QStringLiteral("Add to NowPlaying"),
               &W::DoAddListCatalogToNowPlayings);
    NewCommand("actPlaySearchAll", QStringLiteral("Play All Search"), &W::DoPlaySearchAll);
    NewCommand("actLocateFolder", QStringLiteral("Locate on Disk"), &W::DoLocateFolder);
    NewCommand("actRenameCatalogItem", QStringLiteral("Rename"), &W::DoRenameCatalogItem);
    NewCommand("actDeleteCatalogItem", QStringLiteral("Delete"), &W::DoDeleteCatalogItem);
    NewCommand("actPlayCurrentSong", QStringLiteral("&Play"), &W::DoPlayCurrentSong);
    NewCommand("actCreateMySong", QStringLiteral("Record"), nullptr);
    // MyHabits.
    NewCommand("actPlayTopHitsArtistItem", QStringLiteral("Play Songs of Artist"), &W::DoPlayTopHitsArtistItem);
    NewCommand("actAddTopHitsArtistToNowPlaying", QStringLiteral("Add Artist to NowPlaying"),
               &W::DoAddTopHitsArtistToNowPlaying);
    // Files.
    NewCommand("ActImportFiles", QStringLiteral("Import"), &W::DoImportFiles);
    NewCommand("actImportDirectory", QStringLiteral("Import Folder"), &W::DoImportDirectory);
    QAction *itemProperties =
        NewCommand("actShowItemProperties", QStringLiteral("&Property"), &W::DoShowItemProperties);
    itemProperties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    CreateCommandMenus();
}

// The menus share the window's actions rather than holding copies. A caption or visibility set on
// actSaveSongsAsNewPlaylist, say, changes in pmListBrowser and pmSong alike, and a rule applied
// for one menu is seen by the others until it is set again.
void TfmLocalManager::CreateCommandMenus()
{
    // Entries by action name; an empty name is a separator.
    const auto addEntries = [this](QMenu *into, std::initializer_list<const char *> entries) {
        for (const char *entry : entries) {
            if (!*entry)
                into->addSeparator();
            else if (QAction *action = Action(QString::fromLatin1(entry)))
                into->addAction(action);
        }
    };
    const auto menu = [this, addEntries](const char *name, std::initializer_list<const char *> entries) {
        auto *made = new QMenu(this);
        made->setObjectName(QString::fromLatin1(name));
        addEntries(made, entries);
        return made;
    };
    // Makes a rating submenu inside the given menu, or a menu of its own when there is none, as
    // for pmRating. Group and image choice are kept as properties so that FillRatingMenu can build
    // the entries again after a change of language.
    const auto rated = [this](QMenu *into, const char *name, int group, bool images) {
        auto *sub = into ? into->addMenu(Translator.GetText(QStringLiteral("RatingMenu"))) : new QMenu(this);
        sub->setObjectName(QString::fromLatin1(name));
        sub->setProperty("RatingGroup", group);
        sub->setProperty("RatingImages", images);
        FillRatingMenu(sub);
        return sub;
    };
    pmListBrowser = menu("pmListBrowser", {"actPlaySongListsSelectedItems", "actPlayTopHitsArtistItem",
                                           "actAddSongListsSelectedToNowPlayings", "actAddTopHitsArtistToNowPlaying",
                                           "actSaveSongsAsNewPlaylist", "actAddSongsToMyFavoriteSongs", "",
                                           "actCreateMySong", "actSendSelectedToPortableDevice"});
    // Added between the two lists of entries because a menu keeps the order of adding; this puts
    // the ratings mid-menu.
    siBrowserRating = rated(pmListBrowser, "siBrowserRating", 2, false);
    addEntries(pmListBrowser, {"", "actRenameBrowserItem", "actLocSong", "actShowSongProperties", "", "actDelSong",
                               "actDeleteMyFavoriteSongs"});
    pmListCatalog = menu("pmListCatalog",
                         {"actSearchByKey", "actPlayListCatalog", "actPlaySearchAll", "actAddListCatalogToNowPlayings",
                          "actSaveCatalogItemAsNewPlaylist", "actSendAllToPortableDevice", "", "actLocateFolder",
                          "actRenameCatalogItem", "", "actDeleteCatalogItem"});
    pmSong = menu("pmSong",
                  {"actPlaySongs", "actAddSongToPL", "actSaveSongsAsNewPlaylist", "", "actAddSongsToMyFavoriteSongs",
                   "actDownloadSong", "actImportLocalSongToSongItem", "actSendSelectedToPortableDevice"});
    siSongRating = rated(pmSong, "siSongRating", 1, false);
    addEntries(pmSong, {"actSearchSongRing", "actSearchSongLyric", "", "actRenameSong", "actLocSong",
                        "actShowSongProperties", "", "actDelSong"});
    pmArtists = menu("pmArtists", {"actPlayArtist", "actAddArtistToPL", "actSaveCatalogItemAsNewPlaylist",
                                   "actSendAllToPortableDevice", "", "actRenameArtist", "actDelArtist"});
    pmAlbums = menu("pmAlbums", {"actPlayAlbum", "actAddAlbumToPL", "actSendAlbumToPortableDevice", "actChangeAlbumPic",
                                 "actOnlineGetAlbumArt", "actRenameAlbum", "", "actDelAlbum"});
    pmRating = rated(nullptr, "pmRating", 3, true);
    pmFunctions = menu("pmFunctions", {"actImportDirectory", "ActImportFiles"});
}

// Builds the entries from the menu's own properties, so the same call serves the first build and
// TranslateCommands. Each entry's data is read as a star count and passed to RateSelectedSongs;
// without a LocalGlobalResource the menu stays as it was.
void TfmLocalManager::FillRatingMenu(QMenu *menu)
{
    if (TfmLocalGlobalResource *resource = LocalGlobalResource())
        resource->BuildRatingMenu(menu, menu->property("RatingGroup").toInt(), menu->property("RatingImages").toBool(),
                                  [this](QAction *entry) { RateSelectedSongs(entry->data().toInt()); });
}

void TfmLocalManager::TranslateCommands()
{
    for (QAction *action : actions()) {
        const QString text = Translator.GetText(action->objectName());
        // An action without a text keeps its caption instead of turning blank. The popup menus
        // need no pass of their own, since they show these same actions.
        if (!text.isEmpty())
            action->setText(text);
    }
    for (QMenu *rating : {siBrowserRating, siSongRating, pmRating}) {
        if (!rating)
            continue;
        rating->setTitle(Translator.GetText(QStringLiteral("RatingMenu")));
        FillRatingMenu(rating);
    }
}

// The handlers set here run from the views and not through NewCommand, so PlayRowSong,
// SearchLyricOf and OpenRingPageOf test their input themselves.
void TfmLocalManager::BindBrowserCommands()
{
    // This only picks the menu and sets its entries; the handlers for the artists browser below
    // open theirs themselves.
    FListView->OnContentPopup = [this](TUltraControl *, QPoint, bool &) { PrepareListPopup(); };
    const auto popup = [this](QMenu *menu) {
        if (menu && isVisible())
            menu->popup(QCursor::pos());
    };
    FArtistsBrowser->OnSongPopup = [this, popup](QObject *) {
        if (!FArtistsBrowser->FocusedSong())
            return;
        if (isVisible())
            FArtistsBrowser->RecalcLayout();
        ApplySongMenuRules();
        popup(pmSong);
    };
    FArtistsBrowser->OnArtistTitlePopup = [this](QObject *) { PopupArtistMenu(); };
    FArtistsBrowser->OnArtistAction = [this](QObject *) { PostToSelf(FArtistPopupMessage); };
    FArtistsBrowser->OnAlbumPopup = [this, popup](QObject *) {
        if (FArtistsBrowser->SelectedAlbum())
            popup(pmAlbums);
    };
    FArtistsBrowser->OnAlbumPicturePopup = [popup, this](QObject *) { popup(pmAlbums); };
    FArtistsBrowser->OnDblClick = [this](TUltraControl *) {
        // Triggering the action rather than calling its handler keeps NewCommand's check in the
        // way. A double click on another part does nothing here.
        if (FArtistsBrowser->HitPart() == TMdrArtistsBrowser::hpSong)
            Action(QStringLiteral("actPlayCurrentSong"))->trigger();
        else if (FArtistsBrowser->HitPart() == TMdrArtistsBrowser::hpAlbumPicture)
            Action(QStringLiteral("actChangeAlbumPic"))->trigger();
    };
    FListView->OnDblClick = [this](TUltraControl *) {
        if (TMdrSongItem *song = FListView->GetSelectedSong(nullptr))
            PlayRowSong(song);
    };
    // Both views report their rows' play, lyric and ring buttons with the
    // row's song: the list view itself, the browser through its painter.
    const auto play = [this](QObject *, TMdrSongItem *song) { PlayRowSong(song); };
    const auto lyric = [this](QObject *, TMdrSongItem *song) { SearchLyricOf(song); };
    const auto ring = [this](QObject *, TMdrSongItem *song) { OpenRingPageOf(song); };
    TMdrMediaSongShowEx *painter = FArtistsBrowser->SongPainter();
    painter->OnPlaySong = play;
    painter->OnSearchLyric = lyric;
    painter->OnSetRing = ring;
    FListView->OnPlaySong = play;
    FListView->OnSearchLyric = lyric;
    FListView->OnSetRing = ring;
}

void TfmLocalManager::PlayRowSong(TMdrSongItem *song)
{
    if (song && FSongsManager)
        Play(FSongsManager->AddSongToNowPlayings(song));
}

void TfmLocalManager::PopupArtistMenu()
{
    if (FArtistsBrowser->SelectedArtist() && isVisible())
        pmArtists->popup(QCursor::pos());
}

// ---------------------------------------------------------------- selection

int TfmLocalManager::CurrentGroupIndex() const
{
    // The artist view keeps its own selection, so its group is the selected artist's position in
    // the library's list. The search view counts as the single group 0, even without results. A
    // result of -1 means no group, on which DoPlayListCatalog, DoDeleteCatalogItem and their like
    // give up.
    if (FShowType == lstArtists) {
        TMdrArtistItem *artist = FArtistsBrowser ? FArtistsBrowser->SelectedArtist() : nullptr;
        TMdrMediaManager *library = FSongsManager ? FSongsManager->MediaManager() : nullptr;
        return artist && library ? library->GetArtists()->IndexOf(artist) : -1;
    }
    if (FShowType == lstSearch)
        return 0;
    return FListView ? FListView->CurrentGroupIndex() : -1;
}

// Counts selected entries, not songs: a row for which SelectedSongAt gives null counts too. Use it
// as the limit for indexes into SelectedSongAt, and SelectedSongs when only songs matter.
int TfmLocalManager::SelectionCount() const
{
    if (FShowType == lstArtists) {
        const TMdrSelectedSongItem *list = FArtistsBrowser->SelectionList();
        return list ? list->Count() : 0;
    }
    return FListView->Selection()->GetCount();
}

// The artists browser and the list view each keep a selection of their own, and FShowType decides
// which one i points into. Null comes back for an entry that is missing or has no song, so callers
// test each result.
TMdrSongItem *TfmLocalManager::SelectedSongAt(int i) const
{
    if (FShowType == lstArtists) {
        const TMdrSelectedSongItem *list = FArtistsBrowser->SelectionList();
        const TMdrSelectedSongItem *entry = list ? list->GetItem(i) : nullptr;
        return entry ? entry->SongItem() : nullptr;
    }
    TUltraListShowSelectedItemObject *row = FListView->Selection()->GetItem(i);
    return row ? FListView->GetSelectedSong(row) : nullptr;
}

// Keeps the order of the selection and leaves out rows without a song. A song selected in two rows
// appears twice; DoDelSong, which must not meet repeats, collects ids instead.
QList<TMdrSongItem *> TfmLocalManager::SelectedSongs() const
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; i < SelectionCount(); ++i)
        if (TMdrSongItem *song = SelectedSongAt(i))
            songs.append(song);
    return songs;
}

TMdrSongItem *TfmLocalManager::FocusedSong() const
{
    if (FShowType == lstArtists)
        return FArtistsBrowser->FocusedSong();
    TUltraListShowSelectedItemObject *focused = FListView->Selection()->FocusedItem();
    // The focused row counts only while it is also selected; otherwise a command could act on a
    // song outside the selection.
    return focused && focused->Selected() ? FListView->GetSelectedSong(focused) : nullptr;
}

// Prefers the first selected row over the focused one in the list view. When that row has no song,
// the focused row is tried before giving up with null.
TMdrSongItem *TfmLocalManager::SelectedSong() const
{
    if (FShowType == lstArtists)
        return FocusedSong();
    if (TMdrSongItem *song = SelectedSongAt(0))
        return song;
    return FocusedSong();
}

// A group row is a top row: its parent index is -1 and its own index is valid. IsChildRow is the
// counterpart with a parent of 0 or more; a row without data is neither.
bool TfmLocalManager::IsGroupRow(int i) const
{
    TUltraListShowSelectedItemObject *row = FListView->Selection()->GetItem(i);
    const TUltraListShowItemData *data = row ? row->ItemData() : nullptr;
    return data && data->ParentIndex() == -1 && data->Index() >= 0;
}

bool TfmLocalManager::IsChildRow(int i) const
{
    TUltraListShowSelectedItemObject *row = FListView->Selection()->GetItem(i);
    const TUltraListShowItemData *data = row ? row->ItemData() : nullptr;
    return data && data->ParentIndex() >= 0 && data->Index() >= 0;
}

// In the habits view the parent index of a child row is the number of its list, so a row with
// parent 2 belongs to GetList(2). Null comes back in any other view and for group rows, which lets
// callers compare the result with a list directly.
TUltraLinkObject *TfmLocalManager::HabitsListOfRow(int i) const
{
    if (FShowType != lstMyHabits || !IsChildRow(i))
        return nullptr;
    const TUltraListShowItemData *data = FListView->Selection()->GetItem(i)->ItemData();
    return FSongsManager->MediaManager()->GetMyHabits()->GetList(data->ParentIndex());
}

TUltraLinkObject *TfmLocalManager::HabitsEntryAt(int i) const
{
    // The cast fits because the pointer comes from GetList, whose result DoDeleteCatalogItem takes
    // as a TMdrMyHabitsItemsObject without a cast. A non-null list also proves that the row and
    // its data exist.
    auto *list = static_cast<TMdrMyHabitsItemsObject *>(HabitsListOfRow(i));
    return list ? list->GetHabitItem(FListView->Selection()->GetItem(i)->ItemData()->Index()) : nullptr;
}

// ---------------------------------------------------------------- prompts

// A modal dialog over the library holds the songs manager's threads, so
// that no found file changes the library under a command's question.
bool TfmLocalManager::Confirm(const QString &text) const
{
    TMdrHeldThreads held(FSongsManager);
    return TUltraGlobalDialogs::MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

// The value goes in as the suggested text and comes out as the typed one, so callers fill it with
// the present name first. It can come back empty with a true result; callers for whom that matters
// test it.
bool TfmLocalManager::AskText(const QString &prompt, QString &value) const
{
    TMdrHeldThreads held(FSongsManager);
    return TUltraGlobalDialogs::InputQuery(QApplication::applicationDisplayName(), prompt, value);
}

void TfmLocalManager::Tell(const QString &text) const
{
    TMdrHeldThreads held(FSongsManager);
    TUltraGlobalDialogs::MessageDlg(text, mtWarning, mbOK);
}

// Reads from LibraryText, not from the Translator filled in CreateCommands. PromptDelAlbum is
// asked of both: DoDelAlbum takes it from here, DoDeleteCatalogItem from the Translator, so look
// at both when changing the wording.
QString TfmLocalManager::LibraryPrompt(const char *key) const
{
    return LibraryText(QString::fromLatin1(key));
}

QString TfmLocalManager::AskPlaylistName(const QString &defaultName) const
{
    // An empty result stands for a cancelled dialog and for an empty name alike, and callers
    // create nothing from it.
    QString name = defaultName.isEmpty() ? FSongsManager->GetUntitledPlaylistName() : defaultName;
    return AskText(Translator.GetText(QStringLiteral("PromptNewPlaylistTitle")), name) ? name : QString();
}

// Goes through the songs manager's refresh handler, so whoever set it decides what is refreshed;
// with no handler set nothing happens. Other commands call RefreshView directly.
void TfmLocalManager::Notify()
{
    if (FSongsManager->OnRefreshMediaBrowser)
        FSongsManager->OnRefreshMediaBrowser(FSongsManager);
}

// ---------------------------------------------------------------- menu rules

QMenu *TfmLocalManager::PrepareListPopup()
{
    if (FShowType == lstArtists)
        return nullptr;
    // One row that a song command can use is enough for the song menu. A child row of the habits
    // view counts even without a song, since an entry of the top artists has play commands in that
    // menu. Otherwise, also with nothing selected, the group menu is chosen.
    bool songRow = false;
    for (int i = 0; i < FListView->Selection()->GetCount() && !songRow; ++i)
        songRow = SelectedSongAt(i) || (FShowType == lstMyHabits && IsChildRow(i));
    if (songRow) {
        FListView->SetPopupMenu(pmListBrowser);
        ApplyListBrowserRules();
        // The same command renames a file in the folders view and a track title elsewhere, as
        // DoRenameBrowserItem does, so its caption follows the view.
        QAction *rename = Action(QStringLiteral("actRenameBrowserItem"));
        if (rename->isVisible())
            rename->setText(Translator.GetText(FShowType == lstFolders ? QStringLiteral("RenameFileMenu_Folders")
                                                                       : QStringLiteral("RenameFileMenu")));
        return pmListBrowser;
    }
    FListView->SetPopupMenu(pmListCatalog);
    ApplyListCatalogRules();
    return pmListCatalog;
}

// Starts with everything in the menu visible and then hides, because the state left by the last
// view or selection is still on the actions. Outside the habits view the general rules are enough;
// there the list that the selected rows come from decides what remains.
void TfmLocalManager::ApplyListBrowserRules()
{
    const auto show = [this](std::initializer_list<const char *> names, bool visible) {
        for (const char *name : names)
            Action(QString::fromLatin1(name))->setVisible(visible);
    };
    const auto showAll = [this](bool visible) {
        for (QAction *entry : pmListBrowser->actions())
            if (!entry->isSeparator() && !entry->menu())
                entry->setVisible(visible);
        siBrowserRating->menuAction()->setVisible(visible);
    };
    showAll(true);
    EnablePropertiesCommand();
    // Never shown in the list view.
    show({"actDownloadSong", "actSearchByKey"}, false);
    show({"actDeleteMyFavoriteSongs", "actSendSelectedToPortableDevice", "actPlayTopHitsArtistItem", "actCreateMySong"},
         false);
    if (FShowType != lstMyHabits)
        return;
    // Hidden first for every habits row; the favourites branch below brings back three of them.
    // actDelSong stays hidden there, so that Delete in that list takes the song out of the
    // favourites and not out of the library.
    show({"actRenameBrowserItem", "actDelSong", "actLocSong", "actShowSongProperties"}, false);
    TMdrAllMyHabitsLinks *habits = FSongsManager->MediaManager()->GetMyHabits();
    const int count = FListView->Selection()->GetCount();
    // True only when each selected row belongs to the given list. A group row has no list, so one
    // among the rows makes it false, as does an empty selection or a mix of two lists.
    const auto everyRowIn = [&](TUltraLinkObject *list) {
        if (count == 0)
            return false;
        for (int i = 0; i < count; ++i)
            if (HabitsListOfRow(i) != list)
                return false;
        return true;
    };
    if (everyRowIn(habits->MyFavoriteSongs())) {
        show({"actRenameBrowserItem", "actDeleteMyFavoriteSongs", "actShowSongProperties", "actLocSong"}, true);
        show({"actAddSongsToMyFavoriteSongs"}, false);
    } else if (everyRowIn(habits->TopHitsArtists())) {
        // Entries of this list are artists, so the song commands and the ratings are all hidden
        // and only the two artist commands come back.
        showAll(false);
        show({"actPlayTopHitsArtistItem", "actAddTopHitsArtistToNowPlaying"}, true);
    }
}

// The common state is written out first, hidden and shown, so that each view's branch states only
// its difference and nothing remains from the last view.
void TfmLocalManager::ApplyListCatalogRules()
{
    const auto show = [this](std::initializer_list<const char *> names, bool visible) {
        for (const char *name : names)
            Action(QString::fromLatin1(name))->setVisible(visible);
    };
    show({"actLocateFolder", "actPlaySearchAll", "actSearchByKey"}, false);
    show({"actRenameCatalogItem", "actPlayListCatalog", "actDeleteCatalogItem"}, true);
    if (FShowType == lstFolders)
        show({"actLocateFolder"}, true);
    else if (FShowType == lstGenres)
        show({"actRenameCatalogItem"}, false);
    else if (FShowType == lstMyHabits)
        show({"actRenameCatalogItem", "actDeleteCatalogItem"}, false);
    else if (FShowType == lstSearch) {
        show({"actPlaySearchAll"}, true);
        show({"actPlayListCatalog", "actRenameCatalogItem"}, false);
    }
    QAction *rename = Action(QStringLiteral("actRenameCatalogItem"));
    if (rename->isVisible()) {
        // Indexed by FShowType, so the keys must stay in the order of the first three show types:
        // combined albums, folders, artists. The artists key is not reached from PrepareListPopup,
        // which returns early for that view.
        static const char *const keys[] = {"RenameCatalogMenu_CombineAlbums", "RenameCatalogMenu_Folders",
                                           "RenameCatalogMenu_Artists"};
        const QString key = FShowType <= lstArtists     ? QString::fromLatin1(keys[FShowType])
                            : FShowType == lstPlaylists ? QStringLiteral("RenameCatalogMenu_Playlists")
                                                        : QStringLiteral("RenameCatalogMenu");
        rename->setText(Translator.GetText(key));
    }
}

void TfmLocalManager::ApplySongMenuRules()
{
    EnablePropertiesCommand();
    for (const char *name : {"actImportLocalSongToSongItem", "actDownloadSong", "actCreateMySong"})
        Action(QString::fromLatin1(name))->setVisible(false);
    TMdrSongItem *song = FArtistsBrowser ? FArtistsBrowser->FocusedSong() : nullptr;
    const TMdrSongOnlineData *online = song ? song->OnlineDataIfAny() : nullptr;
    // Offers the import and the download only for a song with SongSource 1 that is not marked as
    // downloaded. A song without online data counts as not downloaded. DoImportLocalSongFile
    // repeats this condition, so change both together.
    if (song && song->SongSource == 1 && !(online && online->Downloaded)) {
        Action(QStringLiteral("actImportLocalSongToSongItem"))->setVisible(true);
        Action(QStringLiteral("actDownloadSong"))->setVisible(true);
    }
}

// The command is greyed and not hidden when no face manager can show properties. Its shortcut
// works between two popups, when this state may be out of date, so DoShowSongProperties asks the
// face manager again.
void TfmLocalManager::EnablePropertiesCommand()
{
    TMdrWindowsFaceManager *face = FSongsManager ? FSongsManager->FaceMan() : nullptr;
    Action(QStringLiteral("actShowSongProperties"))->setEnabled(face && face->CanShowSongProperties());
}

// ---------------------------------------------------------------- now playing

void TfmLocalManager::Play(int index)
{
    // The functions that add to the now-playing list answer with the index of what they added; a
    // negative one means there is nothing to start and playback is left alone.
    if (index >= 0)
        FSongsManager->AfterAddToNowPlayings(index);
}

// Empties the now-playing list if the user's option asks for it. It has to run before the songs
// are added, else it would remove them too and the index given to Play would point nowhere.
// Commands that play a whole group call it; playing selected songs leaves the list as it is.
void TfmLocalManager::ClearFirst()
{
    TMdrLocalSettings *options = FSongsManager->Options();
    if (options && options->PlaylistSet->PlayAllPlaylistCleared)
        FSongsManager->DoClearNowPlayings();
}

// Adds the selected rows in selection order and returns the index of the first one that worked, or
// -1. A row with a song adds that song, a row of the top artists adds the artist. A row that is
// neither adds nothing, and DoPlaySongListsSelectedItems then looks for a group row.
int TfmLocalManager::AddSelectedRows()
{
    int first = -1;
    TMdrMediaManager *library = FSongsManager->MediaManager();
    for (int i = 0; i < FListView->Selection()->GetCount(); ++i) {
        if (TMdrSongItem *song = SelectedSongAt(i)) {
            first = firstIndex(first, FSongsManager->AddSongToNowPlayings(song));
            continue;
        }
        auto *hit = dynamic_cast<TMdrTopHitsArtistItem *>(HabitsEntryAt(i));
        if (hit && HabitsListOfRow(i) == library->GetMyHabits()->TopHitsArtists())
            if (TMdrArtistItem *artist = library->GetArtists()->FindArtistById(hit->ArtistId))
                first = firstIndex(first, FSongsManager->AddArtistToNowPlayings(artist));
    }
    return first;
}

// Like AddSelectedRows, but it takes artists only: selected songs are skipped, as are entries
// without a positive ArtistId. Both play and add use it, the latter ignoring the returned index.
int TfmLocalManager::AddSelectedTopHitsArtists()
{
    if (FShowType != lstMyHabits)
        return -1;
    int first = -1;
    TMdrMediaManager *library = FSongsManager->MediaManager();
    for (int i = 0; i < FListView->Selection()->GetCount(); ++i) {
        auto *hit = dynamic_cast<TMdrTopHitsArtistItem *>(HabitsEntryAt(i));
        if (!hit || hit->ArtistId <= 0 || HabitsListOfRow(i) != library->GetMyHabits()->TopHitsArtists())
            continue;
        if (TMdrArtistItem *artist = library->GetArtists()->FindArtistById(hit->ArtistId))
            first = firstIndex(first, FSongsManager->AddArtistToNowPlayings(artist));
    }
    return first;
}

void TfmLocalManager::DoPlaySongs()
{
    const QList<TMdrSongItem *> selected = SelectedSongs();
    // A selection without any song, not only an empty one, plays the whole current group instead.
    // That path may clear the now-playing list first; the paths below add to it.
    if (selected.isEmpty()) {
        DoPlayListCatalog();
        return;
    }
    // The artist view's selection lives in the browser and AddSelectedRows reads only the list
    // view, so the songs collected above are added here one by one.
    if (FShowType == lstArtists) {
        int first = -1;
        for (TMdrSongItem *song : std::as_const(selected))
            first = firstIndex(first, FSongsManager->AddSongToNowPlayings(song));
        Play(first);
        return;
    }
    Play(AddSelectedRows());
}

void TfmLocalManager::DoAddSongToPL()
{
    for (TMdrSongItem *song : SelectedSongs())
        FSongsManager->AddSongToNowPlayings(song);
}

void TfmLocalManager::DoAddNowToPlaylists()
{
    if (FShowType == lstArtists)
        DoAddSongToPL();
    else
        DoAddSongListsSelectedToNowPlayings();
}

void TfmLocalManager::DoPlaySongListsSelectedItems()
{
    if (FShowType == lstArtists)
        return;
    const int first = AddSelectedRows();
    // A group counts only when its row is the sole selection. With several rows and nothing to
    // add, no group is guessed and nothing plays.
    if (first >= 0)
        Play(first);
    else if (FListView->Selection()->GetCount() == 1 && IsGroupRow(0))
        DoPlayListCatalog();
}

void TfmLocalManager::DoAddSongListsSelectedToNowPlayings()
{
    if (FShowType == lstArtists)
        return;
    // The call comes first for its effect: the rows are added, and only if none could be is the
    // single group row tried.
    if (AddSelectedRows() < 0 && FListView->Selection()->GetCount() == 1 && IsGroupRow(0))
        DoAddListCatalogToNowPlayings();
}

void TfmLocalManager::DoPlayListCatalog()
{
    const int index = CurrentGroupIndex();
    // Left before ClearFirst, so that a command without a group does not empty the now-playing
    // list.
    if (index < 0)
        return;
    ClearFirst();
    Play(FSongsManager->AddCatalogItemToNowPlayings(index));
}

void TfmLocalManager::DoAddListCatalogToNowPlayings()
{
    if (const int index = CurrentGroupIndex(); index >= 0)
        FSongsManager->AddCatalogItemToNowPlayings(index);
}

void TfmLocalManager::DoPlaySearchAll()
{
    ClearFirst();
    Play(FSongsManager->AddAllSearchResultsToNowPlayings());
}

void TfmLocalManager::DoPlayAlbum()
{
    TMdrAlbumItem *album = FArtistsBrowser->SelectedAlbum();
    if (!FArtistsBrowser->SelectedArtist() || !album)
        return;
    ClearFirst();
    Play(FSongsManager->AddAlbumToNowPlayings(album));
}

void TfmLocalManager::DoAddAlbumToPL()
{
    if (TMdrAlbumItem *album = FArtistsBrowser->SelectedAlbum())
        FSongsManager->AddAlbumToNowPlayings(album);
}

void TfmLocalManager::DoPlayArtist()
{
    TMdrArtistItem *artist = FArtistsBrowser->SelectedArtist();
    if (!artist)
        return;
    ClearFirst();
    Play(FSongsManager->AddArtistToNowPlayings(artist));
}

void TfmLocalManager::DoAddArtistToPL()
{
    if (TMdrArtistItem *artist = FArtistsBrowser->SelectedArtist())
        FSongsManager->AddArtistToNowPlayings(artist);
}

void TfmLocalManager::DoPlayAllArtists()
{
    TUltraWaitCursor wait;
    ClearFirst();
    TMdrAllArtistLinks *artists = FSongsManager->MediaManager()->GetArtists();
    for (int a = 0; a < artists->GetArtistCount(); ++a)
        FSongsManager->AddArtistToNowPlayings(artists->GetArtist(a));
}

void TfmLocalManager::DoPlayCurrentSong()
{
    if (TMdrSongItem *song = FocusedSong())
        Play(FSongsManager->AddSongToNowPlayings(song));
}

void TfmLocalManager::DoPlayTopHitsArtistItem()
{
    Play(AddSelectedTopHitsArtists());
}

void TfmLocalManager::DoAddTopHitsArtistToNowPlaying()
{
    AddSelectedTopHitsArtists();
}

// ---------------------------------------------------------------- deleting

void TfmLocalManager::DeleteSongsById(const QList<qint32> &ids)
{
    // Each deletion renumbers the rows after it: the songs are held by id
    // and looked up again, so each is deleted once whatever the order.
    TMdrMediaManager *library = FSongsManager->MediaManager();
    for (qint32 id : ids) {
        TMdrSongItem *song = library->GetSongs()->FindSongById(id);
        if (!song)
            continue;
        FSongsManager->DeleteSong(song, false);
    }
}

void TfmLocalManager::DoDelSong()
{
    const int count = SelectionCount();
    TMdrSongItem *focused = FocusedSong();
    // The question names the focused song, so one selected entry without a focused song ends here.
    // With more entries the focus plays no part.
    if (count == 1 && !focused)
        return;
    const QString question = count == 1
                                 ? formatted(Translator.GetText(QStringLiteral("PromptDelSong")), focused->Title())
                                 : Translator.GetText(QStringLiteral("PromptDeleteMultiSong"));
    if (Confirm(question)) {
        // All ids are read before the first deletion, while the row numbers still hold; ids 7, 3,
        // 7 from three rows become 7, 3.
        QList<qint32> ids;
        if (count == 1)
            ids.append(focused->SongId);
        else
            for (int i = count - 1; i >= 0; --i)
                if (TMdrSongItem *song = SelectedSongAt(i); song && !ids.contains(song->SongId))
                    ids.append(song->SongId);
        DeleteSongsById(ids);
    }
    RefreshView();
}

void TfmLocalManager::DoDeleteMyFavoriteSongs()
{
    const int count = SelectionCount();
    TMdrSongItem *focused = FocusedSong();
    const QString question = count == 1 && focused
                                 ? formatted(Translator.GetText(QStringLiteral("PromptDelSong")), focused->Title())
                                 : Translator.GetText(QStringLiteral("PromptDeleteMultiSong"));
    if (Confirm(question)) {
        // The entries first: each removal renumbers the rows after it.
        TMdrMyFavoriteSongsItem *favourites = FSongsManager->MediaManager()->GetMyHabits()->MyFavoriteSongs();
        QList<TMdrMyFavoriteSongItem *> entries;
        // Rows of other habit lists in the selection are ignored by the comparison with the
        // favourites. Only entries are taken out here; the songs themselves are not passed to
        // DeleteSong.
        for (int i = count - 1; i >= 0; --i)
            if (HabitsListOfRow(i) == favourites)
                if (auto *entry = dynamic_cast<TMdrMyFavoriteSongItem *>(HabitsEntryAt(i));
                    entry && !entries.contains(entry))
                    entries.append(entry);
        for (TMdrMyFavoriteSongItem *entry : std::as_const(entries))
            FSongsManager->RemoveFromMyFavoriteSongs(entry);
        if (!entries.isEmpty())
            FSongsManager->SetDataModified(true);
    }
    RefreshView();
}

// Returns true only after the playlist was deleted; a missing one or a No leaves all as it was.
// The deletion is made directly in the library's list, so the data is marked as changed and the
// playlist change is reported before the view refreshes.
bool TfmLocalManager::DeletePlaylist(int index)
{
    TMdrAllPlaylistsLinks *playlists = FSongsManager->MediaManager()->GetPlaylists();
    TMdrPlaylistItems *playlist = playlists->GetPlaylist(index);
    if (!playlist
        || !Confirm(
            formatted(Translator.GetText(QStringLiteral("PromptDeletePlaylistItems")), playlist->GetCatalogTitle())))
        return false;
    playlists->Delete(index);
    FSongsManager->SetDataModified(true);
    FSongsManager->DoPlaylistChanged();
    Notify();
    return true;
}

// Deletes the current group in the way its view needs. The branches that ask here test the item
// and put the question in one condition, so no question appears for a missing item. Indexes can
// shift after a deletion, so none is used again.
void TfmLocalManager::DoDeleteCatalogItem()
{
    const int i = CurrentGroupIndex();
    if (i < 0)
        return;
    TMdrMediaManager *library = FSongsManager->MediaManager();
    switch (FShowType) {
    case lstCombineAlbums:
        if (TMdrCombineAlbumItem *album = library->GetCombineAlbums()->GetCombineAlbum(i);
            album && Confirm(formatted(Translator.GetText(QStringLiteral("PromptDelAlbum")), album->AlbumName()))) {
            FSongsManager->DeleteCombineAlbum(album);
            Notify();
        }
        break;
    case lstFolders:
        if (TMdrDirectoryItem *folder = library->GetDirectories()->GetDirectory(i);
            folder && Confirm(formatted(Translator.GetText(QStringLiteral("PromptDelDir")), folder->DirTitle()))) {
            FSongsManager->DeleteFolder(folder);
            Notify();
        }
        break;
    case lstArtists: DoDelArtist(); break;
    case lstGenres:
        if (TMdrGenreItems *genre = library->GetGenres()->GetGenre(i);
            genre
            && Confirm(formatted(Translator.GetText(QStringLiteral("PromptDelGenre")), genre->GetCatalogTitle()))) {
            library->GetGenres()->Delete(i);
            // Saved with the library: else the genre comes back next start.
            FSongsManager->SetDataModified(true);
            Notify();
        }
        break;
    case lstPlaylists: DeletePlaylist(i); break;
    case lstMyHabits:
        if (TMdrMyHabitsItemsObject *list = library->GetMyHabits()->GetList(i);
            list
            && Confirm(
                formatted(Translator.GetText(QStringLiteral("PromptClearMyHabitsItems")), list->GetCatalogTitle()))) {
            list->Clear();
            FSongsManager->SetDataModified(true);
            Notify();
        }
        break;
    case lstSearch:
        // Search results are dropped without a question, and the data is not marked as changed. An
        // empty result list does nothing.
        if (TMdrSongSearcher *searcher = FSongsManager->LocalSongSearcher();
            searcher && searcher->SongResults() && searcher->SongResults()->Count() > 0) {
            searcher->ClearResults();
            Notify();
        }
        break;
    }
}

void TfmLocalManager::DoDelArtist()
{
    TMdrArtistItem *artist = FArtistsBrowser->SelectedArtist();
    if (!artist || !Confirm(formatted(LibraryPrompt("PromptDelArtist"), artist->ArtistName())))
        return;
    // The selection points to the artist, so it is dropped while the artist still exists; the
    // local pointer is enough for the deletion.
    FArtistsBrowser->ClearSelection();
    FSongsManager->DeleteArtist(artist);
    RefreshView();
}

void TfmLocalManager::DoDelAlbum()
{
    TMdrAlbumItem *album = FArtistsBrowser->SelectedAlbum();
    if (!album || !Confirm(formatted(LibraryPrompt("PromptDelAlbum"), album->AlbumName())))
        return;
    // Same order as in DoDelArtist: the browser lets go of the album before the songs manager
    // deletes it.
    FArtistsBrowser->ClearSelection();
    FSongsManager->DeleteAlbum(album, false);
    RefreshView();
}

// ---------------------------------------------------------------- renaming

void TfmLocalManager::DoRenameSong()
{
    TMdrSongItem *song = FocusedSong();
    QString title = song ? song->Title() : QString();
    if (!song || !AskText(LibraryPrompt("PromptRenameSong"), title))
        return;
    FSongsManager->RenameSong(song, title);
    Notify();
}

// Two different things under one command: in the folders view it renames the file on disk, in the
// others it gives the song a new title. The song comes from SelectedSong, so the first selected
// row wins over the focused one.
void TfmLocalManager::DoRenameBrowserItem()
{
    TMdrSongItem *song = SelectedSong();
    if (!song)
        return;
    if (FShowType != lstFolders) {
        QString title = song->Title();
        if (AskText(LibraryPrompt("PromptRenameSong"), title)) {
            FSongsManager->RenameSong(song, title);
            Notify();
        }
        return;
    }
    TMdrFileItem *file = song->GetFileItem();
    if (!file)
        return;
    const QFileInfo info(file->LocalPath());
    // Only the part before the last dot is offered for editing, and the extension is put back
    // afterwards. For "a.b.mp3" the user sees "a.b" and the extension is ".mp3"; a file without a
    // suffix gets no dot added.
    QString name = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    if (!AskText(Translator.GetText(QStringLiteral("PromptRenameFile")), name))
        return;
    QString systemError;
    // An empty name is refused before RenameFile is called, because with the extension added it
    // would be ".mp3" and no longer look empty.
    const TMdrFileRenameResult result =
        name.isEmpty() ? frBadName : FSongsManager->RenameFile(file, name + extension, &systemError);
    if (result == frRenamed) {
        Notify();
        return;
    }
    // A refused rename says why: the user can mend the name or the disk.
    QString why;
    // A bad or taken name is shown to the user, a missing file by its path. Anything else shows
    // the system's own text, or the path when that is empty.
    switch (result) {
    case frBadName: why = formatted(Translator.GetText(QStringLiteral("RenameFileBadName")), name); break;
    case frExists: why = formatted(Translator.GetText(QStringLiteral("RenameFileExists")), name + extension); break;
    case frMissing:
    case frNoRecord: why = formatted(Translator.GetText(QStringLiteral("RenameFileMissing")), info.filePath()); break;
    default:
        why = formatted(Translator.GetText(QStringLiteral("RenameFileFailed")),
                        systemError.isEmpty() ? info.filePath() : systemError);
        break;
    }
    Tell(why);
}

void TfmLocalManager::DoRenameCatalogItem()
{
    const int i = CurrentGroupIndex();
    if (i < 0)
        return;
    TMdrMediaManager *library = FSongsManager->MediaManager();
    // Held through the whole command, not just the dialog as in AskText: the closures below keep
    // raw pointers to library items, which must still exist when rename runs. AskText holds the
    // threads a second time inside this, so the hold has to nest.
    TMdrHeldThreads held(FSongsManager);
    // Each branch stores the present title and the way to change it; what follows is the same for
    // all. Genres, habits and search leave rename empty, so the command ends without a question.
    std::function<void(const QString &)> rename;
    QString title;
    switch (FShowType) {
    case lstCombineAlbums:
        if (TMdrCombineAlbumItem *album = library->GetCombineAlbums()->GetCombineAlbum(i)) {
            title = album->AlbumName();
            rename = [album](const QString &text) { album->Rename(text); };
        }
        break;
    case lstFolders:
        if (TMdrDirectoryItem *folder = library->GetDirectories()->GetDirectory(i)) {
            title = folder->DirTitle();
            rename = [folder](const QString &text) { folder->SetDirTitle(text); };
        }
        break;
    case lstArtists:
        if (TMdrArtistItem *artist = library->GetArtists()->GetArtist(i)) {
            title = artist->ArtistName();
            rename = [artist](const QString &text) { artist->Rename(text); };
        }
        break;
    case lstPlaylists:
        if (TMdrPlaylistItems *playlist = library->GetPlaylists()->GetPlaylist(i)) {
            title = playlist->GetCatalogTitle();
            rename = [playlist](const QString &text) { playlist->Rename(text); };
        }
        break;
    default: break;
    }
    if (!rename || !AskText(Translator.GetText(QStringLiteral("PromptRenameCatalogItem")), title))
        return;
    rename(title);
    FSongsManager->SetDataModified(true);
    if (FShowType == lstPlaylists)
        FSongsManager->DoPlaylistChanged();
    Notify();
}

void TfmLocalManager::DoRenameArtist()
{
    TMdrArtistItem *artist = FArtistsBrowser->SelectedArtist();
    QString name = artist ? artist->ArtistName() : QString();
    // The dialog is skipped without an artist. A name that differs only in case, such as "the
    // band" for "The Band", counts as unchanged and is not passed on.
    if (!artist || !AskText(LibraryPrompt("PromptRenameArtist"), name)
        || name.compare(artist->ArtistName(), Qt::CaseInsensitive) == 0)
        return;
    FSongsManager->RenameArtist(artist, name);
    Notify();
}

void TfmLocalManager::DoRenameAlbum()
{
    TMdrAlbumItem *album = FArtistsBrowser->SelectedAlbum();
    QString name = album ? album->AlbumName() : QString();
    if (!album || !AskText(LibraryPrompt("PromptRenameAlbum"), name)
        || name.compare(album->AlbumName(), Qt::CaseInsensitive) == 0)
        return;
    FSongsManager->RenameAlbum(FArtistsBrowser->SelectedArtist(), album, name);
    RefreshView();
}

// ---------------------------------------------------------------- playlists, ratings, files

void TfmLocalManager::DoSaveSongsAsNewPlaylist()
{
    // Stays null when the selection is empty or a single group row; the command then goes on to
    // save the current group, with its own title as the suggestion.
    TMdrPlaylistItems *made = nullptr;
    if (FShowType == lstArtists) {
        if (SelectionCount() > 0)
            if (const QString name = AskPlaylistName(QString()); !name.isEmpty())
                made = FSongsManager->CreatePlaylistFromSelected(FArtistsBrowser->SelectionList(), name);
    } else {
        const int count = FListView->Selection()->GetCount();
        if (count > 0 && !(count == 1 && IsGroupRow(0))) {
            if (const QString name = AskPlaylistName(QString()); !name.isEmpty()) {
                // One list of songs per selected row, in order. A group row is opened up into the
                // songs of its children, a song row gives one song, and a row without a song
                // leaves an empty list, so rows[i] matches selected row i.
                QList<QList<TMdrSongItem *>> rows;
                for (int i = 0; i < count; ++i) {
                    TUltraListShowSelectedItemObject *row = FListView->Selection()->GetItem(i);
                    QList<TMdrSongItem *> songs;
                    if (IsGroupRow(i)) {
                        for (int s = 0; s < FListView->GetSelectedChildCount(row); ++s)
                            if (TMdrSongItem *song = FListView->GetSelectedChildSong(row, s))
                                songs.append(song);
                    } else if (TMdrSongItem *song = FListView->GetSelectedSong(row)) {
                        songs.append(song);
                    }
                    rows.append(songs);
                }
                made = FSongsManager->CreatePlaylistFromBrowserSelection(rows, name);
            }
        }
    }
    if (made)
        Notify();
    else
        DoSaveCatalogItemAsNewPlaylist();
}

void TfmLocalManager::DoSaveCatalogItemAsNewPlaylist()
{
    const int i = CurrentGroupIndex();
    if (i < 0)
        return;
    TMdrMediaManager *library = FSongsManager->MediaManager();
    // Asks for a name with the group's title as the suggestion and calls create only if one was
    // given. It runs create before it returns, so the closures below may capture the local item by
    // reference.
    const auto build = [this](const QString &defaultName, auto create) {
        if (const QString name = AskPlaylistName(defaultName); !name.isEmpty())
            create(name);
    };
    switch (FShowType) {
    case lstCombineAlbums:
        if (TMdrCombineAlbumItem *album = library->GetCombineAlbums()->GetCombineAlbum(i))
            build(album->AlbumName(),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromCombineAlbum(album, name); });
        break;
    case lstFolders:
        if (TMdrDirectoryItem *folder = library->GetDirectories()->GetDirectory(i))
            build(folder->DirTitle(),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromFolder(folder, name); });
        break;
    case lstArtists:
        if (TMdrArtistItem *artist = library->GetArtists()->GetArtist(i))
            build(artist->ArtistName(),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromArtist(artist, name); });
        break;
    case lstGenres:
        if (TMdrGenreItems *genre = library->GetGenres()->GetGenre(i))
            build(genre->GetCatalogTitle(),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromGenre(genre, name); });
        break;
    case lstPlaylists: break;
    case lstMyHabits:
        if (TMdrMyHabitsItemsObject *list = library->GetMyHabits()->GetList(i))
            build(list->GetCatalogTitle(),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromHabitsList(list, name); });
        break;
    case lstSearch:
        // CurrentGroupIndex gives 0 in this view even without results, so the results are tested
        // here.
        if (TMdrSongSearcher *searcher = FSongsManager->LocalSongSearcher();
            searcher && searcher->SongResults() && searcher->SongResults()->Count() > 0)
            build(Translator.GetText(QStringLiteral("SearchResultTitle")),
                  [&](const QString &name) { FSongsManager->CreatePlaylistFromSearchResults(name); });
        break;
    }
}

void TfmLocalManager::DoAddSongsToMyFavoriteSongs()
{
    TMdrMyFavoriteSongsItem *favourites = FSongsManager->MediaManager()->GetMyHabits()->MyFavoriteSongs();
    // The count tells whether the list really grew; if it did not, DoMyHabitsChanged is not
    // called. It is called once for the whole selection, not per song.
    const int before = favourites->Count();
    for (TMdrSongItem *song : SelectedSongs())
        FSongsManager->AddToMyFavoriteSongs(song);
    if (favourites->Count() != before)
        FSongsManager->DoMyHabitsChanged();
}

void TfmLocalManager::RateSelectedSongs(int stars)
{
    // The rating entries call this straight from their menu, without NewCommand's check.
    if (!FSongsManager || !FSongsManager->MediaManager())
        return;
    // Two points make a star: 3 stars become 6 and 5 become 10. A value outside is cut off, so 7
    // gives 10 and -1 gives 0.
    const qint32 rate = qBound(0, stars * 2, 10);
    int changed = 0;
    for (TMdrSongItem *song : SelectedSongs())
        changed += FSongsManager->SetSongRating(song, rate);
    // The results of SetSongRating are added up, so when no song reports a change nothing is
    // marked and the view is not refreshed.
    if (changed > 0) {
        FSongsManager->SetFieldsModified();
        RefreshView();
    }
}

void TfmLocalManager::DoLocSong()
{
    TMdrSongItem *song = FShowType == lstArtists ? FocusedSong() : SelectedSong();
    TMdrFileItem *file = song ? song->GetFileItem() : nullptr;
    if (!file)
        return;
    if (QFileInfo::exists(file->LocalPath()))
        FSongsManager->LocateFileInExplorer(file);
    else if (TMdrDirectoryItem *folder = file->GetDirectoryItem())
        FSongsManager->ExploreFolder(folder);
}

void TfmLocalManager::DoLocateFolder()
{
    if (FShowType != lstFolders)
        return;
    if (TMdrDirectoryItem *folder = FSongsManager->MediaManager()->GetDirectories()->GetDirectory(CurrentGroupIndex()))
        FSongsManager->ExploreFolder(folder);
}

void TfmLocalManager::DoShowSongProperties()
{
    TMdrWindowsFaceManager *face = FSongsManager->FaceMan();
    if (!face || !face->CanShowSongProperties())
        return;
    QList<TMdrSongItem *> songs = SelectedSongs();
    if (songs.isEmpty())
        if (TMdrSongItem *song = SelectedSong())
            songs.append(song);
    if (songs.isEmpty())
        return;
    face->ShowSongProperties(songs);
}

void TfmLocalManager::DoImportFiles()
{
    QStringList chosen;
    {
        // The threads are held only while the dialog is open. The block ends before ImportFiles,
        // so this hold does not cover the import.
        TMdrHeldThreads held(FSongsManager);
        chosen = TMdrMusicDialogs::GetFiles(this, LibraryPrompt("ImportFiles"));
    }
    if (chosen.isEmpty())
        return;
    {
        TUltraWaitCursor wait;
        FSongsManager->ImportFiles(chosen);
    }
    RefreshView();
}

void TfmLocalManager::DoImportDirectory()
{
    QString folder;
    {
        TMdrHeldThreads held(FSongsManager);
        folder = TMdrMusicDialogs::GetFolder(this, Action(QStringLiteral("actImportDirectory"))->text());
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    FSongsManager->ImportFolder(folder);
    Notify();
}

void TfmLocalManager::DoImportLocalSongFile()
{
    TMdrSongItem *song = FArtistsBrowser ? FArtistsBrowser->FocusedSong() : nullptr;
    const TMdrSongOnlineData *online = song ? song->OnlineDataIfAny() : nullptr;
    // The same condition as in ApplySongMenuRules, tested again because the focused song may be
    // another by the time the command runs.
    if (!song || song->SongSource != 1 || (online && online->Downloaded))
        return;
    // Held until the end and not only for the dialog, because song is used after it and must not
    // be deleted meanwhile.
    TMdrHeldThreads held(FSongsManager);
    const QString chosen = TMdrMusicDialogs::GetFile(this, LibraryPrompt("ImportFiles"));
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        return;
    {
        TUltraWaitCursor wait;
        FSongsManager->AssignLocalFileToSong(song, chosen);
    }
    FArtistsBrowser->RecalcLayout();
}

// MediaFuncEx may be unset or of another class; the cast gives null in both cases, so callers need
// just one test. TfmLocalManLoader puts a TMdrMediaFunctionEx there.
TMdrMediaFunctionEx *TfmLocalManager::WebFunctions() const
{
    return FSongsManager ? qobject_cast<TMdrMediaFunctionEx *>(FSongsManager->MediaFuncEx.get()) : nullptr;
}

void TfmLocalManager::DoSearchSongRing()
{
    OpenRingPageOf(FArtistsBrowser ? FArtistsBrowser->FocusedSong() : nullptr);
}

void TfmLocalManager::OpenRingPageOf(TMdrSongItem *song)
{
    TMdrMediaFunctionEx *web = WebFunctions();
    if (!web)
        return;
    // Cleared before the song is tested, so without a song no title from an earlier search
    // remains.
    web->Clear();
    if (!song)
        return;
    web->Title = song->Title();
    if (web->OpenRingPage())
        return;
    // No page was opened: the host's handler is told if there is one, else the notice names the
    // command by its present caption.
    const QString command = Action(QStringLiteral("actSearchSongRing"))->text();
    if (OnSiteNotConfigured)
        OnSiteNotConfigured(this, command);
    else
        TUltraSiteNotice::Show(command, window(), ProgramDisplayName());
}

void TfmLocalManager::SearchLyricOf(TMdrSongItem *song)
{
    TMdrMediaFunctionEx *web = WebFunctions();
    if (!web || !song || song->Title().isEmpty())
        return;
    // Only the title goes to the lyric search; the song's artist is not asked.
    web->Clear();
    web->Title = song->Title();
    web->GetLyricSearchUrl();
}

void TfmLocalManager::DoChangeAlbumPic()
{
    TMdrAlbumItem *album = FArtistsBrowser ? FArtistsBrowser->SelectedAlbum() : nullptr;
    if (!album)
        return;
    // Held until the cover is set, since album is a raw pointer into the library that has to
    // outlive the dialog.
    TMdrHeldThreads held(FSongsManager);
    const QString picture = QFileDialog::getOpenFileName(
        this, Action(QStringLiteral("actChangeAlbumPic"))->text(), QString(),
        TMdrFormatsCore::DialogFilter(QStringLiteral("Pictures|*.jpg;*.jpeg;*.png;*.bmp;*.gif")), nullptr,
        QFileDialog::ReadOnly);
    if (picture.isEmpty() || !QFileInfo(picture).isFile())
        return;
    FSongsManager->SetAlbumCover(album, picture);
    Notify();
    FSongsManager->SetDataModified(true);
}

void TfmLocalManager::DoShowItemProperties()
{
    // Goes through the other action, so a disabled one does nothing and NewCommand's check applies
    // there as well. Outside the artist view the command has no effect.
    if (FShowType == lstArtists)
        Action(QStringLiteral("actShowSongProperties"))->trigger();
}
