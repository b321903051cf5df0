#pragma once

#include "controls/UltraSkinTreeAdapter.h"
#include "foundation/UltraObjects.h"
#include "foundation/UltraTranslation.h"
#include "foundation/widgets/UltraGlobalDialogs.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTreeView;
class TUltraHintManager;
class TUltraSkinManager;
class TUltraStringTree;
class TUltraTrayIcon;
class TUltraTrayNotices;

// Parameters of the first-use wizard.
class TMdrUseWizardParams : public TUltraItemObject
{
    ULTRA_CLASS(TMdrUseWizardParams)

public:
    explicit TMdrUseWizardParams(TUltraComponent *owner = nullptr);

    int DownloadTopCount = 25;

protected:
    void ResetFields() override;
};

// The hidden resource form of the programs: the skin and the tips' look,
// the program-wide texts (slMain), the main tray icon and its balloons, the
// sort adapters of the windows' trees with the sort menus, the message
// dialog and the wizard parameters. One instance, made at program start
// right after the global resource form; windows reach it by GlobalResource().
class TfmGlobalResource : public QObject
{
    Q_OBJECT

public:
    using TMenuClickEvent = std::function<void(QAction *sender)>;

    // Texts follow dispatcher; the global resource form's when none is given.
    explicit TfmGlobalResource(QObject *owner = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmGlobalResource() override;

    TUltraTranslator slMain;
    TUltraSkinManager *smMain() const { return FSkinManager; }
    TUltraHintManager *sHintManager1() const { return FHintManager.get(); }

    // Whether the main window uses the skin; only kept here.
    bool SkinUsed = false;
    // Tray balloons are shown only while this is set (the TrayPopShow
    // setting).
    bool BalloonVisible = true;
    TUltraTrayIcon *MainTray() const { return FMainTray; }
    TUltraTrayNotices *Notices() const { return FNotices; }
    TMdrUseWizardParams *UseWizardParams() const { return FUseWizardParams.get(); }

    // The text of key; the product's pages ("...HomePage", "...Url",
    // "Url_...") are paths on the maker's server, empty while no server is
    // configured, unless the language gives a whole address.
    QString Translate(const QString &key) const;

    // Run once by the program start after creating the form; nothing here.
    virtual void AfterCreate() {}
    // Run before the form is closed and freed; nothing here.
    virtual void PrepareClose() {}

    // A sort adapter for tree (owned by this form) with the window's
    // callbacks: veto (true refuses the column), compare, before and after
    // the sort, and the visit of every node in the new order.
    TUltraSkinTreeAdapter *AddTreeAdapter(TUltraStringTree *tree, TUltraSkinTreeAdapter::TVetoSortEvent vetoSort,
                                          TUltraSkinTreeAdapter::TCompareEvent compare,
                                          TUltraSkinTreeAdapter::TNotifyEvent beforeSort,
                                          TUltraSkinTreeAdapter::TNotifyEvent afterSort,
                                          TUltraSkinTreeAdapter::TVisitNodeEvent visitNode);
    int TreeAdapterCount() const { return int(FTreeAdapters.size()); }
    // The column titles from titles, only when there are as many as columns.
    void SetTreeColumnTitles(TUltraStringTree *tree, const QStringList &titles) const;
    // Refills menu with one radio entry (of groupIndex) per listed column, in
    // the tree's column order, captioned "OrderMenuFormatText" with the
    // column's title; the entry's data is its column.
    void BuildSortMenu(QMenu *menu, TUltraStringTree *tree, const TMenuClickEvent &onClick, int groupIndex,
                       const QList<int> &columns) const;
    // The same for a view, its titles taken from its model's header.
    void BuildSortMenu(QMenu *menu, const QTreeView *view, const TMenuClickEvent &onClick, int groupIndex,
                       const QList<int> &columns) const;
    // "MediaType_Custom" for 0, "MediaType_Audio" for 1, else empty.
    QString GetMediaTypeTitle(int mediaType) const;

    // Switches the skin off.
    void DisableSkin();
    // A balloon on the main tray icon (icon 0 none, 1 information, 2
    // warning, 3 error) unless BalloonVisible is off, or the desktop's
    // notice where there is no tray (TUltraTrayNotices); true when handed on.
    bool ShowTrayBalloon(const QString &title, const QString &text, int timeoutSeconds, int iconType);
    // Told of every balloon that was handed on (for owners that mirror or log
    // them; the desktop may still show none).
    std::function<void(const QString &title, const QString &text, int timeoutSeconds, int iconType)>
        OnShowTrayBalloon;
    // A translated question box; the button pressed (mrYes, mrNo, mrCancel).
    int MessageDlg(const QString &text, TMsgDlgType dialogType, TMsgDlgButtons buttons) const;

    // While the program exits: PrepareClose, then the form frees itself and
    // answers true. Otherwise nothing changes.
    bool Close();

private:
    void FillSortMenu(QMenu *menu, int columnCount, const std::function<QString(int column)> &title,
                      const TMenuClickEvent &onClick, int groupIndex, const QList<int> &columns) const;
    TUltraSkinManager *FSkinManager;
    std::unique_ptr<TUltraHintManager> FHintManager;
    std::unique_ptr<TMdrUseWizardParams> FUseWizardParams;
    TUltraTrayIcon *FMainTray;
    TUltraTrayNotices *FNotices;
    std::vector<TUltraSkinTreeAdapter *> FTreeAdapters;
};

// The form, nullptr before CreateGlobalResource.
TfmGlobalResource *GlobalResource();
// Creates the form once (owned by the application object) and runs
// AfterCreate; later calls do nothing.
TfmGlobalResource *CreateGlobalResource();
void FreeGlobalResource();
// The form's tray icon, nullptr without the form.
TUltraTrayIcon *GlobalMainTray();
// A notice the user has to see (a save that failed): on the error output,
// since the log may be on a full disk too, then the tray's balloon (titled
// programName) while the tray shows, else a desktop notice (summary title).
void TellUser(const QString &programName, const QString &title, const QString &text);
// Hides the program's windows into the notification area (the tray's
// notice follows); false where there is none, and nothing is done.
bool MinimizeAppToTray();
