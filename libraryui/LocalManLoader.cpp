/*
 * Builds the library objects and their window in the constructor and connects them by callbacks;
 * loading starts only when StartLoad is called. File-change notices go to the songs manager, and
 * the window's refreshes come back here, where a single-shot timer thins them out into view
 * layouts. A static list of live loaders lets OfView find the loader behind a drag. ShutDown saves
 * once and remembers the answer; the destructor does not call it, so an owner who wants that save
 * must call it first.
 */
#include "libraryui/LocalManLoader.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/NotificationManager.h"
#include "library/SongManager.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowResources.h"
#include "libraryui/WebLinks.h"
#include "platform/Paths.h"

#include <QAction>
#include <QLayout>
#include <QWidget>

namespace {

// The loaders alive, for drop targets that know a drag by its source view.
std::vector<TfmLocalManLoader *> &liveLoaders()
{
    static std::vector<TfmLocalManLoader *> loaders;
    return loaders;
}

} // namespace

TfmLocalManLoader::TfmLocalManLoader(QObject *owner, const QString &programPath)
    : QObject(owner)
{
    liveLoaders().push_back(this);
    CreateLibraryObjects(programPath);
    CreateLibraryWindow();
    FRelayoutTimer.setSingleShot(true);
    connect(&FRelayoutTimer, &QTimer::timeout, this, [this] { RelayoutView(); });
}

TfmLocalManLoader::~TfmLocalManLoader()
{
    // Leaves the list before the window goes, so OfView cannot meet a loader that is half
    // destroyed.
    std::erase(liveLoaders(), this);
    // The window's view reads the library: it goes first, then the songs
    // manager, then the media center under it.
    delete FWindow.data();
    FSongsManager.reset();
    FMediaCenter.reset();
}

QWidget *TfmLocalManLoader::LibraryWindow() const
{
    return FWindow;
}

void TfmLocalManLoader::ShowLibraryWindowIn(QWidget *panel, bool forced, bool windowHidden)
{
    QWidget *window = LibraryWindow();
    if (!window)
        return;
    panel->setVisible(true);
    // A window already in this panel is left as it is, hidden or shown, unless forced. The panel
    // must have a layout.
    if (window->parentWidget() != panel || forced) {
        panel->layout()->addWidget(window);
        window->setVisible(!windowHidden);
    }
}

TMdrMediaBrowserPlusShow *TfmLocalManLoader::View() const
{
    return FWindow ? FWindow->ListView() : nullptr;
}

void TfmLocalManLoader::CreateLibraryObjects(const QString &programPath)
{
    InitAppPaths();
    const QString folder = programPath.isEmpty() ? AppPath : programPath;
    FProgramFolder = platform::withTrailingSlash(folder);
    FMediaCenter = std::make_unique<TMdrMediaCenter>(nullptr, folder);
    FSongsManager = std::make_unique<TMdrSongsManager>();
    TMdrSongsManager &songs = *FSongsManager;
    songs.WorkPath = folder;
    auto resource = std::make_unique<TMdrMediaShowResource>();
    // Ownership moves to the songs manager next; the raw pointer stays for the handler below,
    // which is set before SetImageWorkPath so that it can hear of that first path.
    TMdrMediaShowResource *res = resource.get();
    songs.Res = std::move(resource);
    songs.OnImageWorkPathChanged = [res](TMdrSongsManager *, const QString &path) { res->SetWorkPath(path); };
    songs.SetImageWorkPath(GetResourceFolder(QStringLiteral("Images/")));
    songs.SetMediaCenter(FMediaCenter.get());
    // The views' web actions; their two notices have nothing to do here.
    songs.MediaFuncEx = std::make_unique<TMdrMediaFunctionEx>();
    songs.OnSaveFailed = [](TMdrSongsManager *) {
        const TMdrSongsManager::TNotice notice = TMdrSongsManager::SaveFailedNotice();
        TellUser(ProgramDisplayName(), notice.Title, notice.Text);
    };
}

void TfmLocalManLoader::CreateLibraryWindow()
{
    FSongsManager->SessionEnded = false;
    if (FWindow)
        return;
    auto *window = new TfmLocalManager(nullptr, FProgramFolder + AppIniName);
    window->CreateViews();
    window->BindSongsManager(FSongsManager.get());
    window->ShowInitialView();
    FWindow = window;

    // The window throttles the songs manager's refreshes; a burst still
    // ends with a layout here.
    window->OnBrowserRefresh = [this](TfmLocalManager *) { RequestRelayout(); };
    FSongsManager->OnLoadDone = [this](TMdrSongsManager *) { RelayoutView(); };
}

void TfmLocalManLoader::StartLoad()
{
    TMdrSongsManager &songs = *FSongsManager;
    TMdrLocalManager *local = FMediaCenter->LocalMan();
    local->SetNotifyFileChanges(true);
    if (TMdrNotifyMan *notify = FMediaCenter->NotifyMan())
        notify->AddFileChangeHandler(this, [this](void *) {
            // The destructor resets the songs manager before the media center, so a notice in
            // between finds null here.
            if (FSongsManager)
                FSongsManager->BatchFileChanged();
        });
    songs.ActiveControl = nullptr;
    songs.LoadLibrary();
    RelayoutView();
}

bool TfmLocalManLoader::ShutDown()
{
    if (FShutDown)
        return FSavedAtEnd;
    // Set before the work, so a second call returns the stored answer instead of saving again.
    FShutDown = true;
    FRelayoutTimer.stop();
    if (FWindow)
        FWindow->CloseScanInfo();
    FSavedAtEnd = FSongsManager->ShutDown();
    return FSavedAtEnd;
}

void TfmLocalManLoader::RequestRelayout()
{
    // A pending layout covers this request too.
    if (FRelayoutTimer.isActive())
        return;
    // Without an earlier layout the full interval counts as passed and the view is laid out at
    // once. With the last one 1000 ms ago the timer is set to 3000 - 1000 = 2000 ms.
    const qint64 since = FSinceRelayout.isValid() ? FSinceRelayout.elapsed() : RelayoutInterval;
    if (since >= RelayoutInterval)
        RelayoutView();
    else
        FRelayoutTimer.start(int(RelayoutInterval - since));
}

void TfmLocalManLoader::RelayoutView()
{
    // A direct call also takes the place of a pending layout and restarts the interval.
    FRelayoutTimer.stop();
    FSinceRelayout.start();
    if (FWindow)
        FWindow->RelayoutView();
}

void TfmLocalManLoader::RescanComputer()
{
    // The options dialog's scan settings count from here on.
    FSongsManager->SettingsToScanner();
    if (FWindow)
        FWindow->actRescanMyComputer->trigger();
}

void TfmLocalManLoader::ImportFiles()
{
    if (QAction *import = FWindow ? FWindow->Action(QStringLiteral("ActImportFiles")) : nullptr)
        import->trigger();
}

bool TfmLocalManLoader::CollectSelectedSongs(QList<TMdrSongItem *> *list) const
{
    return FWindow && FWindow->CollectSelectedSongs(list);
}

TfmLocalManLoader *TfmLocalManLoader::OfView(const QObject *source)
{
    if (!source)
        return nullptr;
    // View is null once the window is gone, so a loader without one is passed over.
    for (TfmLocalManLoader *loader : liveLoaders())
        if (loader->View() && loader->View() == source)
            return loader;
    return nullptr;
}
