/*
 * Puts the music library into the main window: a band with one menu button on top, and below it a
 * panel that takes the library window. The loader behind that window is made on demand by
 * CreateLoader, which ShowModule, RescanComputer and the Add Songs action call before they use it.
 * CreateLoader also ties the library's callbacks to the now-playing list and to the host's own
 * hooks. Until then FLoader is null, and the wheel, save and shutdown paths test for that.
 * SetPlayCenter has to come before the first CreateLoader, because the hand-off of songs is built
 * there and not later.
 */
#include "shell/VisualMusicMan.h"

#include "controls/TipsForm.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "nowplaying/NowPlayingHandOff.h"
#include "nowplaying/widgets/PlayCenterWnd.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

TfmVisualMusicManager::TfmVisualMusicManager(QWidget *parent, bool startHidden)
    : QWidget(parent)
    , FTexts(QStringLiteral("fmVisualMusicManager"), GlobalLangDispatcher())
    , FStartHidden(startHidden)
{
    // Each key equals the object name of an action or button below, since Translate looks the text
    // up by objectName. A key and its object name have to be changed together, odd spelling
    // included.
    FTexts.AddTexts({
        {"actShowOptions", "Options"},
        {"actRescanMyComptuer", "Scan My Computer for Media Files"},
        {"actShowTipsOfDay", "Tips of the Day"},
        {"actShowLocalMan", "My Songs"},
        {"actAddSongs", "Add Songs"},
        {"btnMenu", "Media Library"},
    });
    setObjectName(QStringLiteral("fmVisualMusicManager"));
    setWindowTitle(QStringLiteral("Visual Music"));

    pnlVisualToolbar = new QWidget(this);
    pnlVisualToolbar->setObjectName(QStringLiteral("pnlVisualToolbar"));
    pnlVisualToolbar->setFixedHeight(32);
    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    actShowOptions = new QAction(this);
    actShowOptions->setObjectName(QStringLiteral("actShowOptions"));
    connect(actShowOptions, &QAction::triggered, this, [this] {
        if (OnShowOptions)
            OnShowOptions();
    });
    mmMain->addAction(actShowOptions);
    mmMain->addSeparator();
    actRescanMyComptuer = new QAction(this);
    actRescanMyComptuer->setObjectName(QStringLiteral("actRescanMyComptuer"));
    connect(actRescanMyComptuer, &QAction::triggered, this, [this] { RescanComputer(); });
    mmMain->addAction(actRescanMyComptuer);
    // Not put in the menu yet: AddHostActions adds it after the host's visit commands.
    actShowTipsOfDay = new QAction(this);
    actShowTipsOfDay->setObjectName(QStringLiteral("actShowTipsOfDay"));
    connect(actShowTipsOfDay, &QAction::triggered, this, [this] { ShowTipsOfDay(); });
    actShowLocalMan = new QAction(this);
    actShowLocalMan->setObjectName(QStringLiteral("actShowLocalMan"));
    // Joined to the widget itself and not to the menu; an action needs some widget for a shortcut
    // on it to work.
    addAction(actShowLocalMan);
    connect(actShowLocalMan, &QAction::triggered, this, [this] { ShowModule(0, false); });
    actAddSongs = new QAction(this);
    actAddSongs->setObjectName(QStringLiteral("actAddSongs"));
    addAction(actAddSongs);
    connect(actAddSongs, &QAction::triggered, this, [this] {
        CreateLoader();
        FLoader->ImportFiles();
    });
    btnMenu = new QToolButton(pnlVisualToolbar);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setMenu(mmMain);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    auto *band = new QHBoxLayout(pnlVisualToolbar);
    band->setContentsMargins(4, 2, 4, 2);
    band->addWidget(btnMenu);
    band->addStretch();
    // Reads all five actions and the button, so it comes after the last of them is made.
    Translate();
    FTexts.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };

    fpModule = new QWidget(this);
    fpModule->setObjectName(QStringLiteral("fpModule"));
    auto *panel = new QVBoxLayout(fpModule);
    panel->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlVisualToolbar);
    layout->addWidget(fpModule, 1);

    // Single shot of 1 ms, started by StartUp: it fires from the event loop, after the call that
    // showed the library has returned, and only then is the view laid out again.
    tmStartup = new QTimer(this);
    tmStartup->setObjectName(QStringLiteral("tmStartup"));
    tmStartup->setSingleShot(true);
    tmStartup->setInterval(1);
    connect(tmStartup, &QTimer::timeout, this, [this] {
        if (FLoader)
            FLoader->RelayoutView();
    });
}

void TfmVisualMusicManager::Translate()
{
    for (QAction *action : {actShowOptions, actRescanMyComptuer, actShowTipsOfDay, actShowLocalMan, actAddSongs})
        action->setText(FTexts.GetText(action->objectName()));
    btnMenu->setText(FTexts.GetText(btnMenu->objectName()));
}

TfmVisualMusicManager::~TfmVisualMusicManager()
{
    // The library window lies in the panel: it goes with the loader, before
    // the panel's own children.
    FLoader.reset();
    FHandOff.reset();
}

void TfmVisualMusicManager::CreateLoader()
{
    // Later calls end here, so the callbacks are wired once and a play centre set after the first
    // call gets no hand-off.
    if (FLoader)
        return;
    FLoader = std::make_unique<TfmLocalManLoader>();
    FLoader->StartLoad();
    TMdrSongsManager &songs = *FLoader->SongsManager();
    if (FPlayCenter) {
        FHandOff = std::make_unique<TMdrNowPlayingHandOff>(FPlayCenter->Playlist(), songs.MediaManager());
        FHandOff->SetSettings(FPlayCenter->Settings());
        // Its rows are found among the library's songs (drops on playlists).
        FPlayCenter->Library = songs.MediaManager();
    }
    // FPlayCenter is a QPointer and turns null when the play centre is destroyed, while FHandOff
    // stays. That is why this callback and the next test both.
    songs.OnClearNowPlayings = [this](TMdrSongsManager *) {
        if (FHandOff && FPlayCenter)
            FHandOff->Clear();
    };
    // Gives -1 when there is no list to add to; the callback below plays nothing for a negative
    // index.
    songs.OnAddSongItemToNowPlayings = [this](TMdrSongsManager *, TMdrSongItem *song, int position) {
        return FHandOff && FPlayCenter ? FHandOff->AddSong(song, position) : -1;
    };
    songs.OnAfterAddToNowPlayings = [this](TMdrSongsManager *, int index) {
        if (FPlayCenter && index >= 0)
            FPlayCenter->PlayIndex(index);
    };
    // The host's hook is looked up when the event comes, so it may be installed or replaced after
    // the loader was made. The same goes for the properties and site hooks below.
    songs.OnPlaylistChanged = [this](TMdrSongsManager *) {
        if (OnPlaylistsChanged)
            OnPlaylistsChanged();
    };
    songs.FaceMan()->SongPropertiesFormFactory = [this](TMdrWindowsFaceManager *) {
        return OnMakeSongProperties ? OnMakeSongProperties() : std::unique_ptr<QObject>();
    };
    if (TfmLocalManager *library = FLoader->LocalManager()) {
        library->OnSiteNotConfigured = [this](TfmLocalManager *, const QString &command) {
            if (OnSiteNotConfigured)
                OnSiteNotConfigured(command);
        };
        // An empty view says how to fill this library: the menu's own commands.
        library->SetFillCommands(actAddSongs, actRescanMyComptuer);
    }
}

// Appends to what the constructor put in, giving Options, separator, scan, separator, visits,
// tips, then About and Quit with a separator before each. It needs to run after the constructor's
// entries are in place, as the order is simply the order of adding.
void TfmVisualMusicManager::AddHostActions(const THostActions &host)
{
    mmMain->addSeparator();
    for (QAction *visit : {host.VisitHomepage, host.VisitOnlineHelp, host.VisitSupport})
        if (visit)
            mmMain->addAction(visit);
    mmMain->addAction(actShowTipsOfDay);
    // A null action is skipped together with its separator, so no empty section is left behind.
    for (QAction *last : {host.About, host.Quit})
        if (last) {
            mmMain->addSeparator();
            mmMain->addAction(last);
        }
}

void TfmVisualMusicManager::ShowTipsOfDay()
{
    // Made on first use and kept for later calls; the QPointer notices if the window has been
    // destroyed, and a new one is then made.
    if (!FTips)
        FTips = new TfmTips(this);
    // Without settings the tips still open, with the startup choice on, but a change to it is not
    // kept.
    TMdrMediaSetGeneral *general = MediaSettings ? MediaSettings->GeneralSetting : nullptr;
    bool showAtStartup = general ? general->TipsOfDayShowed : true;
    FTips->ShowTipsModal(showAtStartup);
    // The settings are written only if the choice differs after the window has closed.
    if (general && general->TipsOfDayShowed != showAtStartup) {
        general->TipsOfDayShowed = showAtStartup;
        MediaSettings->SaveAll();
    }
}

bool TfmVisualMusicManager::HandleMouseWheel(int wheelDelta)
{
    // FCurrentModule is -1 until the library was first shown, so a wheel turn before that is left
    // to others.
    if (FCurrentModule != 0 || !FLoader || !fpModule->isVisible())
        return false;
    // Uses the cursor's place on the screen and not an event position, so the host can call this
    // with nothing but the delta.
    if (!fpModule->rect().contains(fpModule->mapFromGlobal(QCursor::pos())))
        return false;
    TfmLocalManager *library = FLoader->LocalManager();
    return library && library->HandleMouseWheel(wheelDelta);
}

void TfmVisualMusicManager::wheelEvent(QWheelEvent *event)
{
    // When the library did not take the turn, the base class gets the event and it can go on to
    // the parent.
    if (HandleMouseWheel(event->angleDelta().y()))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void TfmVisualMusicManager::SetPlayCenter(TfmPlayCenter *center)
{
    FPlayCenter = center;
}

void TfmVisualMusicManager::ShowModule(int index, bool forced)
{
    // Other numbers are ignored and leave FCurrentModule as it was.
    if (index != 0)
        return;
    FCurrentModule = index;
    CreateLoader();
    FLoader->ShowLibraryWindowIn(fpModule, forced, FStartHidden);
}

void TfmVisualMusicManager::StartUp()
{
    // Has to precede the timer, whose handler does nothing without a loader.
    ShowModule(0, true);
    tmStartup->start();
}

bool TfmVisualMusicManager::ShutDown()
{
    // With no loader there is nothing to save, which counts as success.
    return !FLoader || FLoader->ShutDown();
}

void TfmVisualMusicManager::SaveNow()
{
    if (!FLoader)
        return;
    // The library before its settings, as at the end.
    FLoader->SongsManager()->SaveNow(false);
    FLoader->SongsManager()->SaveSettings();
}

void TfmVisualMusicManager::RescanComputer()
{
    // The library is brought into view before the scan starts. ShowModule calls CreateLoader
    // again, which then returns at once.
    CreateLoader();
    ShowModule(0, false);
    FLoader->RescanComputer();
}
