#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

#include <QStringList>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;
class TMdrLocalManager;
class TMdrSongsManager;

// The small dialog behind the library's "Rescan Computer": it restarts the
// background scan of the whole computer, or, in its advanced panel, adds
// every music file of one chosen folder tree at once while the background
// scan is held. The folder scan runs on the GUI thread and handles events
// between files, so Stop and closing act after the current file.
class TfmScanWizard : public QDialog
{
    Q_OBJECT

public:
    explicit TfmScanWizard(QWidget *parent = nullptr);
    ~TfmScanWizard() override;

    TMdrLocalManager *LocalManager() const { return FLocalManager; }
    TMdrSongsManager *SongsManager() const { return FSongsManager; }
    void SetLocalManager(TMdrLocalManager *localManager);
    // Also takes the songs manager's own local manager.
    void SetSongsManager(TMdrSongsManager *songsManager);

    // Opens modally in the simple layout with the whole-computer scan
    // chosen, whatever mode asks; true.
    bool Execute(int mode = 0);
    bool Advanced() const { return FAdvanced; }
    void SetAdvanced(bool advanced);
    bool Scanning() const { return FScanning; }
    // 0: the whole computer in the background; 1: the folder of the edit.
    int ScanMode() const;
    void SetScanMode(int mode);

    // Runs the chosen scan: mode 0 restarts the background scan from the
    // beginning and closes; mode 1 scans the edit's folder when it exists,
    // else says so.
    void BeginScan();
    // Adds the folder tree's music files one by one; refused while one runs.
    // Closes the dialog when it ran to its end, stays open after a stop.
    void ScanFolder(const QString &folder);
    // Picks a folder into the edit.
    void SelectFolder();
    // The music files the last folder scan of this opening found but could
    // not add, their names not being valid in the file system's encoding;
    // each path as a person can read it (the bytes that do not decode as
    // "\xNN"), and named in the log too.
    const QStringList &UnnamedFiles() const { return FUnnamedFiles; }

    // The folder chooser; a test may answer it itself. Gets the edit's
    // folder (empty when it does not exist), gives the picked one or empty.
    std::function<QString(QWidget *parent, const QString &start)> ChooseFolder;
    // The desktop's folder dialog, the default chooser.
    static QString PickFolder(QWidget *parent, const QString &start);
    // Fired after every change of the counter, the bar or the file name.
    std::function<void(TfmScanWizard *sender)> OnProgress;

    QWidget *pnlSimple = nullptr;
    QWidget *pnlAdvance = nullptr;
    QToolButton *btnSwitch = nullptr;
    QPushButton *btnContinue = nullptr;
    QButtonGroup *rgScanMode = nullptr;
    QLineEdit *edScanFolder = nullptr;
    QPushButton *btnSelectFolder = nullptr;
    // Says that the folder to scan does not exist, until the next edit.
    QLabel *lbFolderMissing = nullptr;
    QLineEdit *edScanFileName = nullptr;
    QLabel *labelScanCount = nullptr;
    QProgressBar *pbScan = nullptr;
    QPushButton *btnBeginScan = nullptr;
    QPushButton *btnStopScan = nullptr;
    QPushButton *btnClose = nullptr;

    static constexpr int SimpleHeight = 210;
    static constexpr int AdvanceHeight = 268;

public slots:
    // Esc, the close box and btnClose: while a folder scan runs, only when
    // the user confirms the stop.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void Translate();
    void ShowProgress(int percent, const QString &count, const QString &fileName);
    void ScanModeClicked();
    // Asks whether a running folder scan is to stop; true when it may close.
    bool AskStopScan();

    TUltraTranslator Translator;
    QLabel *lbHeading = nullptr;
    QLabel *lbExplain = nullptr;
    QLabel *lbNote = nullptr;
    QLabel *lbScanFolder = nullptr;
    QLabel *lbScanFileName = nullptr;
    QLabel *lbScanCount = nullptr;
    QWidget *gbScanMode = nullptr;
    QRadioButton *rbMyComputer = nullptr;
    QRadioButton *rbFolder = nullptr;
    TMdrLocalManager *FLocalManager = nullptr;
    TMdrSongsManager *FSongsManager = nullptr;
    bool FScanning = false;
    bool FAdvanced = false;
    QStringList FUnnamedFiles;
};
