#pragma once

#include "foundation/UltraTranslation.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TfmLocalManLoader;
class TfmOnlineUpgradeCenter;
class TUltraFormState;
class TUltraRegIniFile;
class TUltraTrayIcon;

namespace melvane {

class TfmOptions;

// Melvane's main window: hosts the library loader's window in its panel,
// shows the song count, lives in the notification area when closed and
// carries the program menu behind a menu button. Other starts find it by
// its class name "TfmMelvane". Its placement is kept in [MainFormState] of
// the program's ini file.
class TfmMelvane : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char *ClassName = "TfmMelvane";
    static constexpr int MinimumWidth = 750;
    static constexpr int MinimumHeight = 550;
    static constexpr int DefaultWidth = 1020;
    static constexpr int DefaultHeight = 740;
    static constexpr qint64 GigaByte = 1073741824;

    // arguments: the program's command line, the program itself first.
    explicit TfmMelvane(const QStringList &arguments, QWidget *parent = nullptr);
    ~TfmMelvane() override;

    TUltraTranslator Translator;

    QLabel *sLabel1;
    QLabel *lbMediaSongCount;
    QLabel *lbMediaSongsSpace;
    QToolButton *btnAddSongs;
    QToolButton *btnMenu;
    QWidget *fpModule;
    QMenu *mmMain;
    QMenu *pmTrayIcon;
    QTimer *tmStartup;
    QAction *actQuit;
    QAction *actAbout;
    QAction *actShowOptions;
    QAction *actShowTipsOfDay;
    QAction *actShowMainWindow;
    QAction *actVisitHomepage;
    QAction *actVisitSupport;
    QAction *actVisitOnlineHelp;
    QAction *actAskSupport;
    QAction *actShowLocalMan;
    QAction *actRescanMyComptuer;
    QAction *actAddSongs;

    TfmLocalManLoader *Loader() const { return FLoader.get(); }
    // Null before the start and after the end.
    TfmOnlineUpgradeCenter *UpgradeCenter() const;
    bool StartedHidden() const { return FStartedHidden; }
    int CurrentModule() const { return FCurrentModule; }
    bool ShutDownDone() const { return FShutDownDone; }

    // The loader, made once, loading the library; its play hand-off adds
    // nothing.
    void CreateLoader();
    // Module 0, the library: its window in the panel (again when forced).
    void ShowModule(int index, bool forced);
    void UpdateSongCount();
    // The space text of bytes: megabytes up to a gigabyte, gigabytes above.
    QString SongSpaceText(qint64 bytes) const;
    // The proxy applied and the library's settings written.
    void ApplyOptions();
    // The options dialog, modal, with the library's threads paused.
    void ShowOptions();
    // "Exit to System": asks when the prompt setting is on.
    void QuitToSystem();
    // Where the exit entry is, as the close balloon names it: the program
    // menu's button, ">", the entry ("Melvane>退出(E)").
    QString QuitMenuPath() const;
    // A second start asked for the window.
    void ShowFromOtherInstance();
    // The exiting flag set and the window closed: the ordered end.
    void CloseForExit();
    // Saves the placement and ends once; the library and the settings are
    // saved whatever step fails.
    void ShutDownOnce();
    // A logout's commit request: the placement, the settings and the
    // library saved while the program goes on, as the logout may yet be
    // cancelled.
    void SaveForSession();

    // Called with each shut-down step's name before it runs.
    std::function<void(const char *step)> OnShutDownStep;
    // The options dialog after it loaded its pages, before it shows.
    std::function<void(TfmOptions *dialog)> OnOptionsCreated;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateLayout();
    void SetUpTray();
    void RestoreFormState();
    void SaveFormState();
    void StartUp();
    // The upgrade centre, made once, its check started as the options say.
    void CreateUpgradeCenter();
    void StartupTick();
    void UpdateTitle();
    void UpdateShowMainWindowCaption();
    void ShowMinimizeBalloon();
    void MinimizeToTray();
    void TrayMinimized();
    void TrayRestored();
    void ShowTips();
    void ImportSongs();
    void RescanComputer();
    void OpenTextPage(const char *key) const;
    void ShutDown();
    template <class Step> void RunStep(const char *name, Step step);

    std::unique_ptr<TUltraRegIniFile> FIniFile;
    std::unique_ptr<TUltraFormState> FFormState;
    std::unique_ptr<TfmLocalManLoader> FLoader;
    QPointer<TfmOnlineUpgradeCenter> FUpgradeCenter;
    bool FStartedHidden = false;
    // "-DEBUG": the first upgrade check comes soon.
    bool FDebugSwitch = false;
    bool FFirstRestore = true;
    bool FShutDownOnceDone = false;
    bool FShutDownDone = false;
    int FCurrentModule = -1;
};

} // namespace melvane
