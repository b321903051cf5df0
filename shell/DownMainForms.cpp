// The main window's forms, made when first shown: the download and play
// centres, the library, options, the upgrade centre and the web song pages;
// and the start-up that shows them.
#include "shell/DownMain.h"

#include "controls/AboutWnd.h"
#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "controls/OnlineUpgradeCenter.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraTransButton.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "foundation/widgets/UltraFormState.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "platform/LocalMessaging.h"
#include "shell/BillboardView.h"
#include "shell/CatalogModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ImportCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/ShellCommands.h"
#include "shell/VisualMusicMan.h"
#include "shell/WebSongFuncWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

// ---------------------------------------------------------------- forms

void TfmZa3DerIrav::EnsureDownloadCenter()
{
    // This and EnsurePlayCenter call each other. Each stores its form in its field before it calls
    // the other, so the call that comes back finds the field set and returns at once. Setting the
    // field only at the end would make the two recurse without end.
    if (FDownloadCenter)
        return;
    FDownloadCenter = new TfmDownloadCenter();
    FDownloadCenter->MainWindowHandle = FMessageWindow->handle();
    // The callbacks are set before the lists are loaded, so that whatever is reported through them
    // during the loading already reaches the main window.
    FDownloadCenter->OnDownloadChanged = [this](TfmDownloadCenter *) {
        ShowDownloadSpeed(TotalDownloadSpeed());
        RefreshTitle();
    };
    FDownloadCenter->OnSaveFailed = [this](TfmDownloadCenter *) { SaveFailedMeanwhile(); };
    FDownloadCenter->LoadLists();
    FDownloadCenter->LoadTargetFolderHistory();
    FDownloadCenter->ApplyDownloadSettings();
    // The lists and settings are loaded by now, so a play centre made here is tied to a download
    // centre that is ready. When EnsurePlayCenter itself started this call, it returns at its
    // guard and finishes its own wiring afterwards.
    EnsurePlayCenter();
}

// Makes the play centre once and ties it to the download centre, the mini player and the main
// window's buttons and commands. A repeated call returns at the guard, also while the first is
// still wiring, so code reached from inside may meet a play centre that is only partly connected.
void TfmZa3DerIrav::EnsurePlayCenter()
{
    if (FPlayCenter)
        return;
    FPlayCenter = new TfmPlayCenter();
    TfmPlayCenter *center = FPlayCenter;
    // kavo plays a song while it downloads: an online entry plays from its
    // cache, and next and previous stop on online entries too.
    center->Playlist()->OnlinePlayAllowed = true;
    center->Playlist()->CacheSongPlayAllowed = true;
    center->MainWindowHandle = FMessageWindow->handle();
    center->DownloadSpeedMsg = NotifyDownloadSpeedMessage();
    center->OnPlayModeChanged = [this](TfmPlayCenter *) { RefreshPlayOrder(); };
    center->OnSaveFailed = [this](TfmPlayCenter *) { SaveFailedMeanwhile(); };
    SetModuleForm(1, center);

    // Called from EnsureDownloadCenter, the field is set already and this returns at once;
    // otherwise the download centre is made and loaded here. Either way FDownloadCenter is set for
    // the next lines, which give each form its link to the other.
    EnsureDownloadCenter();
    center->FinishedDownloads = &FDownloadCenter->LocalDownloads();
    FDownloadCenter->PlayCenter = center;
    // The lambdas look at FDownloadCenter at each call instead of capturing the pointer, so they
    // do nothing, or give an empty result, when the field is empty.
    center->OnShowDownloadCenter = [this](bool visible) {
        if (!FDownloadCenter)
            return;
        if (visible) {
            FDownloadCenter->ShowCenter();
        } else {
            FDownloadCenter->hide();
        }
    };
    center->OnScanComputer = [this] { ShowScanComputer(); };
    center->DownloadsMimeType = TfmDownloadCenter::DragMimeType();
    // The list holds addresses of tasks that belong to the download centre's entries. The receiver
    // borrows them: it must not delete them or use them after their entries are gone.
    center->OnGetDraggedDownloads = [this] {
        QList<TUltraMultiDownloadItem *> tasks;
        if (FDownloadCenter)
            for (TMdrLocalDownItemObject *entry : FDownloadCenter->SelectedDownloaded())
                tasks << &entry->Task();
        return tasks;
    };
    center->InitAfterCreate();
    FImports = std::make_unique<TMdrImportCommands>(*this, *center);
    // The download centre knows where a song lands in the download folder.
    center->Playlist()->OnGetRealTargetFileName = [this](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *song) {
        // An empty string stands for "no target known": no download centre, no song, or a song
        // whose FileName is still empty.
        return FDownloadCenter && song && !song->FileName.isEmpty() ? FDownloadCenter->GetTargetPathOfSong(*song)
                                                                    : QString();
    };
    center->Playlist()->OnSendSongToDownloadFolder = [this](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *song) {
        return FDownloadCenter && song ? FDownloadCenter->SendSongToDownloadFolder(*song) : QString();
    };
    center->ApplySettings();
    EnsureMiniPlayer();
    BindPlayCenterNotices();

    // The main window's buttons are given the play centre's own actions. The table copies the
    // pointers, so it can only be built once the play centre has been made.
    const std::pair<TUltraTransButton *, QAction *> buttons[] = {{btnPlay, center->actPlay},
                                                                 {btnPause, center->actPause},
                                                                 {btnPrev, center->actPrev},
                                                                 {btnNext, center->actNext}};
    for (const auto &[button, action] : buttons)
        button->SetAction(action);
    // These four commands stay the main window's own actions and only pass their trigger on. They
    // are enabled in the same step that connects them. The play centre's action is the receiver,
    // so Qt drops the connection when that action is destroyed.
    const std::pair<QAction *, QAction *> commands[] = {{actStartAllDownload, center->actStartAllDownload},
                                                        {actStopAllDownload, center->actStopAllDownload},
                                                        {actDeleteSong, center->actDeleteSong},
                                                        {actOpenDownloadFolder, center->actOpenDownloadFolder}};
    for (const auto &[action, own] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, own, &QAction::trigger);
    }
    // "Delete Physical": the download centre forgets the file and trashes it.
    center->OnDeleteDownloadedFile = [this](const QString &fileName) {
        return FDownloadCenter && FDownloadCenter->DeleteDownloadedFile(fileName);
    };
}

TfmVisualMusicManager *TfmZa3DerIrav::EnsureVisualMusicManager()
{
    // The field is set before EnsurePlayCenter and StartUp run below, so a call that comes back
    // here meanwhile gets the same manager instead of making a second one. That manager may not be
    // started yet.
    if (FVisualMusicManager)
        return FVisualMusicManager;
    // The library views' texts.
    CreateLocalGlobalResource();
    FVisualMusicManager = new TfmVisualMusicManager(nullptr, FSilentStart);
    EnsurePlayCenter();
    FVisualMusicManager->SetPlayCenter(PlayCenter());
    FVisualMusicManager->AddHostActions({actVisitHomepage, actVisitOnlineHelp, actVisitSupport, actAbout, actQuit});
    FVisualMusicManager->OnShowOptions = [this] { actShowOptions->trigger(); };
    FVisualMusicManager->OnSiteNotConfigured = [this](const QString &command) { ShowSiteNotConfigured(command); };
    // The library's dialog steps through the now-playing list.
    FVisualMusicManager->OnMakeSongProperties = [this] {
        // The dialog is bound to the play centre while its real type is still known, then handed
        // over as a plain QObject that the caller owns. Without a play centre it is handed over
        // unbound.
        auto dialog = std::make_unique<TfmSongProperties>();
        if (FPlayCenter)
            FPlayCenter->BindSongProperties(dialog.get());
        return std::unique_ptr<QObject>(std::move(dialog));
    };
    SetModuleForm(2, FVisualMusicManager);
    // Set before StartUp, so that playlist changes reported during the start reach the catalogue.
    // The explicit FillPlaylistCatalog below covers a start that reports none.
    FVisualMusicManager->OnPlaylistsChanged = [this] { FillPlaylistCatalog(); };
    BindPlaylistActions();
    FVisualMusicManager->StartUp();
    // As long as there is no library all view rows are shown. StartUp may have brought one, so the
    // rows are checked again against its view actions.
    ShowLibraryCatalogRows();
    FillPlaylistCatalog();
    // The catalogue's "My Playlist" nodes work on the library's playlists.
    if (!OnNewPlaylist)
        OnNewPlaylist = [this](const QString &name) {
            // Manager and loader are looked up when the handler runs, and either may be missing.
            // Then no playlist is made and the dragged ids stay in FDragSongIds.
            TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
            if (!loader)
                return;
            TMdrSongsManager *songs = loader->SongsManager();
            const int index = songs->CreatePlaylist(name);
            TMdrPlaylistItems *playlist = songs->MediaManager()->GetPlaylists()->GetPlaylist(index);
            QList<TMdrSongItem *> dragged;
            // std::exchange empties FDragSongIds while reading it, so songs dragged once do not
            // turn up in the next new playlist as well. Ids without a song are skipped: with ids
            // 4, 7 and 9 and no song 7, songs 4 and 9 are added.
            for (qint32 id : std::exchange(FDragSongIds, {}))
                if (TMdrSongItem *song = songs->MediaManager()->GetSongs()->FindSongById(id))
                    dragged.append(song);
            if (playlist && !dragged.isEmpty())
                songs->AddSongsToPlaylist(dragged, playlist);
            songs->SaveNow(true);
            if (TfmGlobalResource *resource = GlobalResource())
                resource->ShowTrayBalloon(ProgramDisplayName(),
                                          Translator.GetText(QStringLiteral("Prompt_DragSongItemsToPlaylist")), 10, 1);
        };
    // A handler that was set earlier is kept; the same goes for OnNewPlaylist above.
    if (!OnPlaylistChosen)
        OnPlaylistChosen = [this](int playlist) {
            TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
            if (TfmLocalManager *library = loader ? loader->LocalManager() : nullptr) {
                // The number is the index of a playlist, so the library is switched to its
                // playlists before the item is selected.
                library->SetShowType(lstPlaylists);
                library->SelectGroupItem(playlist);
            }
        };
    return FVisualMusicManager;
}

void TfmZa3DerIrav::FillLibraryCatalog()
{
    // One node per group type, in type order: a node's index is its type.
    // Each shows its view's root title and picture, which need no library:
    // the nodes are there from the start.
    std::vector<QImage> images;
    // Pictures are collected in the same order as the titles, so entry n of both lists describes
    // group type n. TranslateCatalogChildren and ShowLibraryCatalogRows address the nodes by that
    // number.
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type)
        images.push_back(TfmLocalManager::CatalogImage(TMdrMediaGroupType(type)));
    FCatalogModel->SetChildren(TMdrCatalogModel::crLocalMan, TfmLocalManager::GroupRootTitles(), images);
    ShowLibraryCatalogRows();
}

void TfmZa3DerIrav::TranslateCatalogChildren()
{
    // The nodes are kept and only their titles replaced, so FillLibraryCatalog must have made them
    // before. The position in the list is again the group type.
    const QStringList views = TfmLocalManager::GroupRootTitles();
    for (int type = 0; type < int(views.size()); ++type)
        FCatalogModel->SetChildTitle(TMdrCatalogModel::crLocalMan, type, views.at(type));
    // Child 0 of the playlist root is the entry that creates a new playlist. The titles of the
    // user's own playlists are not touched here.
    FCatalogModel->SetChildTitle(TMdrCatalogModel::crMyPlaylist, 0,
                                 Translator.GetText(QStringLiteral("Title_CreateNewPlaylist")));
}

void TfmZa3DerIrav::ShowLibraryCatalogRows()
{
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    TfmLocalManager *library = loader ? loader->LocalManager() : nullptr;
    const QModelIndex root = FCatalogModel->RootIndex(TMdrCatalogModel::crLocalMan);
    // A row is hidden only if there is a library and its action for that view is invisible.
    // Without a library the second half is not evaluated and the row shows.
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type)
        treeCatalog->setRowHidden(type, root, library && !library->ViewAction(TMdrMediaGroupType(type))->isVisible());
}

void TfmZa3DerIrav::ShowLibraryGroup(int groupType)
{
    // groupType is cast without a range check, so it must be a valid group type, such as the row
    // of a library node. Without a library the request is dropped; this method does not make one.
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    if (TfmLocalManager *library = loader ? loader->LocalManager() : nullptr)
        library->SetShowType(TMdrMediaGroupType(groupType));
}

TfmVisualMusicManager *TfmZa3DerIrav::VisualMusicManager() const
{
    // Gives the manager as it is, possibly null. Code that needs one must call
    // EnsureVisualMusicManager.
    return FVisualMusicManager;
}

void TfmZa3DerIrav::ShutDownLibrary()
{
    // A failed shutdown is only noted in the flag. The flag is not reset here, so a later call
    // that succeeds does not hide an earlier failure.
    if (FVisualMusicManager && !FVisualMusicManager->ShutDown())
        FLibraryUnsavedAtEnd = true;
}

void TfmZa3DerIrav::EnsureForms()
{
    // Either call makes both forms; the other then returns at its guard.
    EnsurePlayCenter();
    EnsureDownloadCenter();
}

void TfmZa3DerIrav::ApplySettings()
{
    ApplyProxySettings();
    // The two centres are made here if need be, so their pointers can be used without a test. The
    // mini player is updated only if it exists.
    EnsureDownloadCenter();
    FDownloadCenter->ApplyDownloadSettings();
    EnsurePlayCenter();
    FPlayCenter->ApplySettings();
    if (FMiniPlayer)
        FMiniPlayer->ApplyAlphaBlendSettings();
    RefreshSearchMimeType();
    if (TfmGlobalResource *resource = GlobalResource())
        if (const TMdrMediaSettings *settings = MediaSettings)
            resource->BalloonVisible = settings->GeneralSetting->TrayPopShow;
    // "Upgrade Automatically" switched on or off.
    if (FUpgradeCenter && MediaSettings
        && FUpgradeCenter->tmUpgradeCheck->isActive() != MediaSettings->GeneralSetting->UpgradeAutomatically)
        FUpgradeCenter->StartUpgradeCheck();
}

void TfmZa3DerIrav::RunStartup()
{
    // The timer is stopped first, so the start-up runs once. FShutdownStarted is tested here and
    // again between the steps, so that no further step begins once the program is ending.
    tmStartup->stop();
    if (FShutdownStarted)
        return;
    // The wait cursor covers the inner block only. The guard takes it back before the downloads
    // are started, and also on an early return from the block.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Always, also when the program ends during a step: the steps wait
        // for the list's view, and the end may come meanwhile.
        const auto restore = qScopeGuard([] {
            TUltraSysUtils::TrimWorkingSet();
            QApplication::restoreOverrideCursor();
        });
        // The charts when a chart list names some, else the now-playing
        // list: no blank page at start.
        const int startRoot = FBillboardViewer && FBillboardViewer->HasCharts() ? TMdrCatalogModel::crBillboards
                                                                                : TMdrCatalogModel::crPlay;
        SelectModule(startRoot);
        // startRoot may be the charts, but the lines below use the play centre in either case, so
        // it is made here and not left to SelectModule.
        EnsurePlayCenter();
        FPlayCenter->LoadPlaylist();
        FPlayCenter->RefreshPlaylist();
        if (FShutdownStarted)
            return;
        ShowReadyText();
        if (FMiniPlayer)
            FMiniPlayer->ShowReadyToPlayTitle();
        // This comes after the list has been loaded and refreshed, so that there are entries to
        // play.
        if (const TMdrMediaSettings *settings = MediaSettings; settings && settings->PlaySetting->PlayAfterStartup)
            FPlayCenter->actPlay->trigger();
        if (FCatalogModel->rowCount() > 0) {
            FocusRoot(startRoot);
            ApplyCatalogSelection();
        }
        FPlayCenter->InitStartupLayout();
        // The command line is run after the saved list has been loaded, so what it adds joins the
        // entries already there.
        FCommands->RunCommandLine();
        if (FShutdownStarted)
            return;
    }
    // What the list holds, and what the command line added, is searched and
    // downloaded; unless the user chose "Download song after program
    // startup" off: then nothing is until they press "Begin Download".
    EnsurePlayCenter();
    FCommands->StartupStartsDownloads();
    // Only an existing settings object with DownloadCacheAfterStartup off leads to the stop
    // branch. With no settings at all the condition is false and the downloads start.
    if (const TMdrMediaSettings *settings = MediaSettings;
        settings && !settings->DownloadSetting->DownloadCacheAfterStartup) {
        FPlayCenter->actStopAllDownload->trigger();
    } else {
        FPlayCenter->actStartAllDownload->trigger();
        // The program may have begun to end while the downloads were started, so the flag is
        // tested once more before the playlist is used.
        if (FShutdownStarted)
            return;
        FPlayCenter->Playlist()->RecacheAll();
    }
    RestartConnectivityCheck();
    // Armed once the start is done: the list's refresh above may wait in an
    // event loop, and the greeting belongs after the start, not inside it.
    tmFirstRun->start();
    tmLoadRecommend->start();
}

void TfmZa3DerIrav::ShowAbout()
{
    TfmAbout about(this);
    about.Execute();
}

bool TfmZa3DerIrav::ShowOptions()
{
    if (FShutdownStarted)
        return false;
    // The options dialog is given the address of the download centre's folder history, so the
    // download centre must exist before the dialog is made and as long as the dialog uses that
    // history.
    EnsureDownloadCenter();
    if (!FOptions) {
        FOptions = new TfmOptions(&FDownloadCenter->FolderHistory(), this);
        FOptions->OnApplySettings = [this] { ApplySettings(); };
    }
    // Asked for again while it is open (the tray menu stays reachable).
    if (FOptions->isVisible()) {
        // The open dialog is only brought to the front and not executed a second time. The caller
        // gets false, as at shutdown.
        FOptions->raise();
        FOptions->activateWindow();
        return false;
    }
    // One dialog object serves all calls, so without this it could open on the page that was left
    // last time.
    FOptions->SelectGeneralPage();
    return FOptions->Execute();
}

TfmOptions *TfmZa3DerIrav::Options() const
{
    return FOptions;
}

void TfmZa3DerIrav::CreateUpgradeCenter()
{
    if (FUpgradeCenter)
        return;
    FUpgradeCenter = new TfmOnlineUpgradeCenter(this);
    // Set before the check is started below, so that its first result can already be announced.
    FUpgradeCenter->OnSearchEnginesUpgraded = [this](TfmOnlineUpgradeCenter *) {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(Translator.GetText(QStringLiteral("PromptTitle_SearchEnginesUpgraded")),
                                      Translator.GetText(QStringLiteral("PromptMsg_SearchEnginesUpgarded")), 10, 1);
    };
    FUpgradeCenter->StartUpgradeCheck();
}

TfmOnlineUpgradeCenter *TfmZa3DerIrav::UpgradeCenter() const
{
    return FUpgradeCenter;
}

bool TfmZa3DerIrav::ShowWebSongPage(int kind, const QString &address)
{
    // One song page window is kept at a time: the earlier one is deleted even if it is still open.
    // Deleting a null pointer does nothing, so the first call needs no test.
    delete FWebSongWindow.data();
    FWebSongWindow = new TfmWebSongFunc();
    return FWebSongWindow->ShowPage(kind, address, false);
}
