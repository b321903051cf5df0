#pragma once

#include "foundation/UltraTranslation.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <memory>

class QAction;
class QMenu;
class QTimer;
class QToolButton;
class TfmLocalManLoader;
class TfmPlayCenter;
class TfmTips;
class QWheelEvent;
class TMdrNowPlayingHandOff;

// kavo's library module: makes the library loader, hosts its library
// window in its panel and carries the band with the library's menu.
class TfmVisualMusicManager : public QWidget
{
    Q_OBJECT

public:
    // startHidden: the library window is hosted but stays invisible.
    explicit TfmVisualMusicManager(QWidget *parent = nullptr, bool startHidden = false);
    ~TfmVisualMusicManager() override;

    QWidget *pnlVisualToolbar;
    QToolButton *btnMenu;
    QMenu *mmMain;
    QAction *actShowOptions;
    QAction *actRescanMyComptuer;
    // What "Options" runs: the host installs its options dialog here.
    std::function<void()> OnShowOptions;
    QAction *actShowTipsOfDay;
    QAction *actShowLocalMan;
    QAction *actAddSongs;
    // The main window's own commands the menu offers too, in its order:
    // the three visits, then (after the tips) about, then quit.
    struct THostActions
    {
        QAction *VisitHomepage = nullptr;
        QAction *VisitOnlineHelp = nullptr;
        QAction *VisitSupport = nullptr;
        QAction *About = nullptr;
        QAction *Quit = nullptr;
    };
    void AddHostActions(const THostActions &host);
    // The library's playlists came, went or were renamed.
    std::function<void()> OnPlaylistsChanged;
    // A wheel turn while the cursor is over the panel: the library view
    // scrolls when the cursor is over it; false when nothing took it.
    bool HandleMouseWheel(int wheelDelta);
    // The library's command whose web site is not configured, by caption.
    std::function<void(const QString &command)> OnSiteNotConfigured;
    // The library's song-properties window, made by the host on first use.
    std::function<std::unique_ptr<QObject>()> OnMakeSongProperties;
    QWidget *fpModule;
    QTimer *tmStartup;

    TfmLocalManLoader *Loader() const { return FLoader.get(); }
    // -1 until the first ShowModule.
    int CurrentModule() const { return FCurrentModule; }

    // Where the library's Play and Add commands send songs; set before the
    // loader is made. Without it songs go nowhere.
    void SetPlayCenter(TfmPlayCenter *center);
    // The loader, made once, loading the library; its songs manager hands
    // songs to the play centre's now-playing list and plays them there.
    void CreateLoader();
    // Module 0, the library: its window in the panel (again when forced).
    void ShowModule(int index, bool forced);
    // Shows the library and fits its view once the panel has its size.
    void StartUp();
    // The library's threads stopped and the library saved, once.
    // False when the library could not be saved.
    bool ShutDown();
    // The library and its settings saved while it runs on.
    void SaveNow();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void RescanComputer();
    void ShowTipsOfDay();
    // The menu's captions in the active language.
    void Translate();

    TUltraTranslator FTexts;

    std::unique_ptr<TfmLocalManLoader> FLoader;
    QPointer<TfmPlayCenter> FPlayCenter;
    std::unique_ptr<TMdrNowPlayingHandOff> FHandOff;
    QPointer<TfmTips> FTips;
    int FCurrentModule = -1;
    bool FStartHidden = false;
};
