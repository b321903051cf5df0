#pragma once

#include "foundation/RunAtStartupChoice.h"
#include "libraryui/LocalManagerWnd.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QGroupBox;
class TUltraProxyBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TMdrSongsManager;

namespace melvane {

// Melvane's options: the general settings and the library's play settings
// on two change-tracked groups, and three library commands. A group is
// written only when one of its controls changed; the caption carries
// " - *" while something is unsaved.
class TfmOptions : public QDialog
{
    Q_OBJECT

public:
    enum TGroup : unsigned { ogGeneral = 1, ogPlay = 2 };
    // The start-at-log-in entry: its name and the program's arguments.
    static inline const QString RunAtStartupName = QStringLiteral("Sonvia");
    static inline const QStringList RunAtStartupParams = {QStringLiteral("-s")};

    explicit TfmOptions(QWidget *parent = nullptr);
    ~TfmOptions() override;

    QTabWidget *pcOptions;
    QWidget *tsGeneral;
    QWidget *tsPlay;
    QWidget *tsAdvance;
    QCheckBox *cbAutoStartWhenSystemStartup;
    QCheckBox *cbUpgradeAutomatically;
    QCheckBox *cbProxyUsed;
    TUltraProxyBox *gbProxy;
    QLineEdit *edProxyAddress;
    QLineEdit *edProxyUserName;
    QSpinBox *edProxyPort;
    QLineEdit *edProxyPassword;
    QCheckBox *cbCursorAutoJumpToButtonEnabled;
    QCheckBox *cbAutoUpgradeNoAsk;
    QCheckBox *cbPlayWhenStartup;
    QCheckBox *cbLastVolumeSaved;
    QCheckBox *cbPlayRepeat;
    QCheckBox *cbPlayShuffle;
    QCheckBox *cbLastPlayPosSaved;
    QCheckBox *cbPlayAllPlaylistCleared;
    QCheckBox *cbMsgPrompt_ExitProgram;
    QCheckBox *cbMsgPrompt_DeletePlaylist;
    QPushButton *btnStopLocalScan;
    QPushButton *btnDeleteLocalLibrary;
    QPushButton *btnDeleteIvalidLocalSongs;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnApply;

    void SetSongsManager(TMdrSongsManager *songs) { FSongsManager = songs; }
    // The library window, reset when the library is deleted.
    void SetLocalManager(TfmLocalManager *window) { FLocalManager = window; }
    // Loads both groups and shows the General page.
    void LoadPages();
    // Modal; True when closed with OK (the changed groups then saved).
    bool Execute();

    unsigned ChangedGroups() const { return FChangedGroups; }
    bool Changed() const { return FChanged; }

    void StopLocalScan();
    void DeleteLocalLibrary();
    void DeleteInvalidSongs();
    void SaveChangedGroups();

    // What Apply runs after saving: the owner applies the options.
    std::function<void()> OnApply;

private:
    void CreatePages();
    void LoadGroup(TGroup group);
    void LoadGeneral();
    void LoadPlay();
    void SaveGeneral();
    void SavePlay();
    void MarkChanged(TGroup group);
    void SetChanged(bool value);
    void UpdateCaption();
    bool Confirm(const QString &key) const;

    QString FCaption;
    bool FReady = false;
    unsigned FLoadedGroups = 0;
    unsigned FChangedGroups = 0;
    bool FChanged = false;
    TMdrSongsManager *FSongsManager = nullptr;
    QPointer<TfmLocalManager> FLocalManager;
    TRunAtStartupChoice FRunAtStartup{RunAtStartupName, RunAtStartupParams};
};

} // namespace melvane
