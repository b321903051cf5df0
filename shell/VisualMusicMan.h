#pragma once

#include <QWidget>

#include <functional>

#include <memory>

class QAction;
class QMenu;
class QTimer;
class QToolButton;
class TfmLocalManLoader;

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
    // The library's song-properties window, made by the host on first use.
    std::function<std::unique_ptr<QObject>()> OnMakeSongProperties;
    QWidget *fpModule;
    QTimer *tmStartup;

    TfmLocalManLoader *Loader() const { return FLoader.get(); }
    // -1 until the first ShowModule.
    int CurrentModule() const { return FCurrentModule; }

    // The loader, made once, loading the library.
    void CreateLoader();
    // Module 0, the library: its window in the panel (again when forced).
    void ShowModule(int index, bool forced);
    // Shows the library and fits its view once the panel has its size.
    void StartUp();
    // The library's threads stopped and the library saved, once.
    void ShutDown();

private:
    void RescanComputer();

    std::unique_ptr<TfmLocalManLoader> FLoader;
    int FCurrentModule = -1;
    bool FStartHidden = false;
};
