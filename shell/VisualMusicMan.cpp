#include "shell/VisualMusicMan.h"

#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TfmVisualMusicManager::TfmVisualMusicManager(QWidget *parent, bool startHidden)
    : QWidget(parent)
    , FStartHidden(startHidden)
{
    setObjectName(QStringLiteral("fmVisualMusicManager"));
    setWindowTitle(QStringLiteral("Visual Music"));

    pnlVisualToolbar = new QWidget(this);
    pnlVisualToolbar->setObjectName(QStringLiteral("pnlVisualToolbar"));
    pnlVisualToolbar->setFixedHeight(32);
    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    actShowOptions = new QAction(tr("Options"), this);
    actShowOptions->setObjectName(QStringLiteral("actShowOptions"));
    connect(actShowOptions, &QAction::triggered, this, [this] {
        if (OnShowOptions)
            OnShowOptions();
    });
    mmMain->addAction(actShowOptions);
    mmMain->addSeparator();
    actRescanMyComptuer = new QAction(tr("Scan My Computer for Media Files"), this);
    actRescanMyComptuer->setObjectName(QStringLiteral("actRescanMyComptuer"));
    connect(actRescanMyComptuer, &QAction::triggered, this, [this] { RescanComputer(); });
    mmMain->addAction(actRescanMyComptuer);
    btnMenu = new QToolButton(pnlVisualToolbar);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setText(tr("Media Library"));
    btnMenu->setMenu(mmMain);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    auto *band = new QHBoxLayout(pnlVisualToolbar);
    band->setContentsMargins(4, 2, 4, 2);
    band->addWidget(btnMenu);
    band->addStretch();

    fpModule = new QWidget(this);
    fpModule->setObjectName(QStringLiteral("fpModule"));
    auto *panel = new QVBoxLayout(fpModule);
    panel->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlVisualToolbar);
    layout->addWidget(fpModule, 1);

    tmStartup = new QTimer(this);
    tmStartup->setObjectName(QStringLiteral("tmStartup"));
    tmStartup->setSingleShot(true);
    tmStartup->setInterval(1);
    connect(tmStartup, &QTimer::timeout, this, [this] {
        if (FLoader)
            FLoader->RelayoutView();
    });
}

TfmVisualMusicManager::~TfmVisualMusicManager()
{
    // The library window lies in the panel: it goes with the loader, before
    // the panel's own children.
    FLoader.reset();
}

void TfmVisualMusicManager::CreateLoader()
{
    if (FLoader)
        return;
    FLoader = std::make_unique<TfmLocalManLoader>();
    FLoader->StartLoad();
    TMdrSongsManager &songs = *FLoader->SongsManager();
    songs.OnClearNowPlayings = [](TMdrSongsManager *) {};
    songs.OnAddSongItemToNowPlayings = [](TMdrSongsManager *, TMdrSongItem *, int) { return -1; };
    songs.OnPlaylistChanged = [](TMdrSongsManager *) {};
    songs.FaceMan()->SongPropertiesFormFactory = [this](TMdrWindowsFaceManager *) {
        return OnMakeSongProperties ? OnMakeSongProperties() : std::unique_ptr<QObject>();
    };
}

void TfmVisualMusicManager::ShowModule(int index, bool forced)
{
    if (index != 0)
        return;
    FCurrentModule = index;
    CreateLoader();
    QWidget *window = FLoader->LibraryWindow();
    if (!window)
        return;
    fpModule->setVisible(true);
    if (window->parentWidget() != fpModule || forced) {
        fpModule->layout()->addWidget(window);
        window->setVisible(!FStartHidden);
    }
}

void TfmVisualMusicManager::StartUp()
{
    ShowModule(0, true);
    tmStartup->start();
}

void TfmVisualMusicManager::ShutDown()
{
    if (FLoader)
        FLoader->ShutDown();
}

void TfmVisualMusicManager::RescanComputer()
{
    CreateLoader();
    ShowModule(0, false);
    // Until the scan wizard takes it over, the menu entry scans at once.
    TMdrSongsManager &songs = *FLoader->SongsManager();
    songs.SettingsToScanner();
    songs.RescanComputer();
}
