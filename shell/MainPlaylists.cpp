// The catalogue's "My Playlist" nodes: the library's playlists, the songs
// dropped on them and their pmCatalogFunc menu.
#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "controls/MusicDialogs.h"
#include "controls/UltraStringTree.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/CatalogModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/VisualMusicMan.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

namespace {

void ShowBalloon(const QString &text)
{
    if (TfmGlobalResource *resource = GlobalResource())
        resource->ShowTrayBalloon(ProgramDisplayName(), text, 10, 1);
}

} // namespace

// Rebuilds the node's children from the library's present playlists. Without a loader or a media
// manager it returns early and the tree keeps the children it had.
void TfmZa3DerIrav::FillPlaylistCatalog()
{
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    TMdrMediaManager *library = loader ? loader->SongsManager()->MediaManager() : nullptr;
    if (!library)
        return;
    // Child 0 is the "create" node; the playlists follow in their order.
    QStringList titles{Translator.GetText(QStringLiteral("Title_CreateNewPlaylist"))};
    // The create node shifts the playlists by one: three playlists give four children, and
    // playlist 2 sits at child 3. FocusedPlaylist and the drop code undo this shift, so the order
    // here must stay that of GetPlaylist.
    TMdrAllPlaylistsLinks *playlists = library->GetPlaylists();
    for (int i = 0; i < playlists->Count(); ++i)
        titles.append(playlists->GetPlaylist(i)->GetCatalogTitle());
    FCatalogModel->SetChildren(TMdrCatalogModel::crMyPlaylist, titles);
}

// Turns the tree's current node back into its playlist. Node index 1 gives playlist 0; the create
// node, index 0, and nodes under other roots give null, as does a missing loader.
TMdrPlaylistItems *TfmZa3DerIrav::FocusedPlaylist() const
{
    const TMdrCatalogModel::TNodeData node = FCatalogModel->NodeData(treeCatalog->currentIndex());
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    if (!loader || node.ParentIndex != TMdrCatalogModel::crMyPlaylist || node.Index < 1)
        return nullptr;
    return loader->SongsManager()->MediaManager()->GetPlaylists()->GetPlaylist(node.Index - 1);
}

void TfmZa3DerIrav::PlayFocusedPlaylist()
{
    // A playlist returned here also proves that FVisualMusicManager and its loader exist, which is
    // why the lines below use them unchecked.
    TMdrPlaylistItems *playlist = FocusedPlaylist();
    if (!playlist)
        return;
    TMdrSongsManager *songs = FVisualMusicManager->Loader()->SongsManager();
    songs->DoClearNowPlayings();
    songs->AfterAddToNowPlayings(songs->AddPlaylistToNowPlayings(playlist));
}

void TfmZa3DerIrav::StartNewPlaylistEdit(const QString &textKey)
{
    treeCatalog->expand(FCatalogModel->RootIndex(TMdrCatalogModel::crMyPlaylist));
    treeCatalog->edit(FCatalogModel->ChildIndex(TMdrCatalogModel::crMyPlaylist, 0));
    if (!textKey.isEmpty())
        ShowBalloon(Translator.GetText(textKey));
}

// Finds or makes the library's song for each file. The result keeps the order of the files but can
// be shorter: paths that are no file, files that could not be added and repeats drop out.
QList<TMdrSongItem *> TfmZa3DerIrav::LibrarySongsOfFiles(const QStringList &files)
{
    QList<TMdrSongItem *> songs;
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    if (!loader)
        return songs;
    TMdrSongsManager *manager = loader->SongsManager();
    const QString caches = QFileInfo(GetCachesFolder()).absoluteFilePath();
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (!info.isFile())
            continue;
        const QString path = info.absoluteFilePath();
        TMdrSongItem *song = manager->MediaManager()->FindSongByFileName(path);
        // A path that starts with that of the caches folder is used only if the library knows it
        // already. It is not added, so dropping a cached file does not make it a library song.
        if (!song && !caches.isEmpty() && path.startsWith(caches, Qt::CaseInsensitive))
            continue;
        if (!song)
            if (TMdrFileItem *added = manager->AddFile(path, mctAudio, true))
                song = added->GetSongItem();
        // The song is still null when the adding failed or its file item has no song. Two paths
        // may also lead to one song, which is then listed once.
        if (song && !songs.contains(song))
            songs.append(song);
    }
    return songs;
}

// False means the drop is not handled: no library, an unknown source, or no selection in the play
// centre's or the download list. True means it was taken, even when it yielded no songs.
bool TfmZa3DerIrav::DropSongsOnCatalog(QObject *source, QPoint at)
{
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    TfmLocalManager *library = loader ? loader->LocalManager() : nullptr;
    if (!library || !source)
        return false;
    QList<TMdrSongItem *> songs;
    if (FPlayCenter && source == FPlayCenter->treePlaylist) {
        if (!FPlayCenter->treePlaylist->selectionModel()->hasSelection())
            return false;
        FPlayCenter->CollectSelectedSongItems(&songs);
    } else if (FDownloadCenter && source == FDownloadCenter->treeDownloaded) {
        if (!FDownloadCenter->treeDownloaded->selectionModel()->hasSelection())
            return false;
        QStringList files;
        for (const TMdrLocalDownItemObject *entry : FDownloadCenter->SelectedDownloaded())
            files.append(entry->Task().GetFinalFileName());
        songs = LibrarySongsOfFiles(files);
    } else if (source == library->MediaBrowserPanel()
               || library->MediaBrowserPanel()->isAncestorOf(qobject_cast<QWidget *>(source))) {
        library->CollectSelectedSongs(&songs);
    } else {
        return false;
    }
    // The ids of an earlier drag are replaced only once the source is accepted. They stay set
    // after a drop on the library's node or one that starts a new playlist, and are cleared once a
    // playlist was the target.
    FDragSongIds.clear();
    for (TMdrSongItem *song : std::as_const(songs))
        FDragSongIds.append(song->SongId);
    const TMdrCatalogModel::TNodeData node = FCatalogModel->NodeData(treeCatalog->indexAt(at));
    if (node.ParentIndex == TMdrCatalogModel::crLocalMan)
        return true;
    TMdrSongsManager *manager = loader->SongsManager();
    if (node.ParentIndex == TMdrCatalogModel::crMyPlaylist && node.Index >= 1) {
        TMdrPlaylistItems *playlist = manager->MediaManager()->GetPlaylists()->GetPlaylist(node.Index - 1);
        if (playlist && !songs.isEmpty()) {
            manager->AddSongsToPlaylist(songs, playlist);
            manager->SaveNow(true);
            ShowBalloon(Translator.GetText(QStringLiteral("Prompt_AddSongItemsToPlaylist"))
                            .replace(QLatin1String("%s"), playlist->GetCatalogTitle()));
        }
        FDragSongIds.clear();
        return true;
    }
    // Reached for the create node and for places under neither root: the editor opens while
    // FDragSongIds still holds the songs.
    StartNewPlaylistEdit(QStringLiteral("Prompt_EditNewPlaylist"));
    return true;
}

void TfmZa3DerIrav::CreateCatalogFunc()
{
    pmCatalogFunc = new QMenu(this);
    pmCatalogFunc->setObjectName(QStringLiteral("pmCatalogFunc"));
    // The title row: bold, not a command; it names the playlist each time
    // the menu opens.
    QAction *title = pmCatalogFunc->addAction(Translator.GetText(QStringLiteral("Title_MyPlaylist")));
    title->setObjectName(QStringLiteral("miCatalogFuncTitle"));
    title->setEnabled(false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    pmCatalogFunc->addSeparator();
    pmCatalogFunc->addAction(actPlayPlaylistSongs);
    pmCatalogFunc->addAction(actAddSongsToMyPlaylist);
    pmCatalogFunc->addAction(actDeleteMyPlaylist);
    treeCatalog->setContextMenuPolicy(Qt::CustomContextMenu);
    // PrepareCatalogFunc reads the current node, so the clicked one is made current first. A click
    // on empty space changes nothing, and the menu then opens for the current node if that is a
    // playlist.
    connect(treeCatalog, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = treeCatalog->indexAt(at);
        if (index.isValid())
            treeCatalog->setCurrentIndex(index);
        if (PrepareCatalogFunc())
            pmCatalogFunc->popup(treeCatalog->viewport()->mapToGlobal(at));
    });
}

bool TfmZa3DerIrav::PrepareCatalogFunc()
{
    const TMdrPlaylistItems *playlist = pmCatalogFunc ? FocusedPlaylist() : nullptr;
    if (!playlist)
        return false;
    // The title is the first action because CreateCatalogFunc adds it first. Its text is fetched
    // anew each time, since replace uses up the %s.
    pmCatalogFunc->actions().constFirst()->setText(Translator.GetText(QStringLiteral("CatalogFuncTitle_MyPlaylist"))
                                                       .replace(QLatin1String("%s"), playlist->GetCatalogTitle()));
    return true;
}

// Returns the number of songs handed to the playlist, not of files: three paths of which one is
// missing and two lead to the same song give 1. With 0 nothing was added or saved.
int TfmZa3DerIrav::AddFilesToFocusedPlaylist(const QStringList &files)
{
    TMdrPlaylistItems *playlist = FocusedPlaylist();
    if (!playlist)
        return 0;
    const QList<TMdrSongItem *> songs = LibrarySongsOfFiles(files);
    if (songs.isEmpty())
        return 0;
    TMdrSongsManager *manager = FVisualMusicManager->Loader()->SongsManager();
    manager->AddSongsToPlaylist(songs, playlist);
    manager->SaveNow(true);
    return int(songs.size());
}

// Run this once: a second call would connect each command again, so that one click ran it twice,
// and would build a second menu.
void TfmZa3DerIrav::BindPlaylistActions()
{
    for (QAction *action : {actPlayPlaylistSongs, actCreateNewPlaylist, actAddSongsToMyPlaylist, actDeleteMyPlaylist})
        action->setEnabled(true);
    connect(actPlayPlaylistSongs, &QAction::triggered, this, [this] { PlayFocusedPlaylist(); });
    connect(actCreateNewPlaylist, &QAction::triggered, this,
            [this] { StartNewPlaylistEdit(QStringLiteral("PromptCreateNewPlaylist")); });
    connect(actAddSongsToMyPlaylist, &QAction::triggered, this, [this] {
        // Asked before the dialog so that it does not open for nothing. AddFilesToFocusedPlaylist
        // asks again and so uses the node that is current after the dialog.
        if (!FocusedPlaylist())
            return;
        AddFilesToFocusedPlaylist(TMdrMusicDialogs::GetFiles(this, LibraryText(QStringLiteral("ImportFiles"))));
    });
    connect(actDeleteMyPlaylist, &QAction::triggered, this, [this] {
        const TMdrCatalogModel::TNodeData node = FCatalogModel->NodeData(treeCatalog->currentIndex());
        TfmLocalManager *library = FVisualMusicManager->Loader()->LocalManager();
        // DeletePlaylist gets the place in the list, one less than the node's index. A focused
        // playlist means an index of at least 1, so the number cannot be negative.
        if (FocusedPlaylist() && library)
            library->DeletePlaylist(node.Index - 1);
    });
    CreateCatalogFunc();
}
