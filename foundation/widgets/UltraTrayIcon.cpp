/*
 * Wraps a QSystemTrayIcon and turns its activations into click kinds, which HandleClick matches
 * against RestoreOn and PopupMenuOn before it fires the handler for that click. MinimizeApp hides
 * or minimizes the program's windows and keeps the hidden ones in FHiddenWindows, which RestoreApp
 * empties again. An event filter on the application object feeds the user's own minimizing into
 * MinimizeApp through a queued call. FMinimizing and FRestoring mark the changes made here, so
 * that the filter does not take them for the user's.
 */
#include "foundation/widgets/UltraTrayIcon.h"

#include "platform/SessionEnd.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

TUltraTrayIcon::TUltraTrayIcon(QObject *Owner)
    : QObject(Owner)
    , FTray(std::make_unique<QSystemTrayIcon>())
    , FTimer(new QTimer(this))
    , FSessionEnd(new platform::SessionEnd(this))
{
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TUltraTrayIcon::AnimationTick);
    connect(FTray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        // With RestoreOn at its default ticLeftDblClick, a single activation under such a host
        // gives click, click up and double click in turn, and the last one restores the windows.
        case QSystemTrayIcon::Trigger:
            HandleClick(ticLeftClick);
            HandleClick(ticLeftClickUp);
            // A StatusNotifierItem host reports every click as one
            // activation and never a double click: there the activation
            // stands for the double click too.
            if (ShownByStatusNotifierHost())
                HandleClick(ticLeftDblClick);
            break;
        case QSystemTrayIcon::DoubleClick:
            HandleClick(ticLeftDblClick);
            break;
        case QSystemTrayIcon::Context:
            HandleClick(ticRightClick);
            HandleClick(ticRightClickUp);
            break;
        default:
            break;
        }
    });
    connect(FTray.get(), &QSystemTrayIcon::messageClicked, this, [this] { Fire(OnBalloonHintClick, this); });
    // A filter on the application object sees the events of windows created later too, so no
    // window has to be registered.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->installEventFilter(this);
    // The logout may still be cancelled at its commit request: the icon
    // goes only when the session really ends.
    FSessionEnd->OnCommitRequest = [this](QSessionManager &manager) {
        // Starts as true, so without a handler the session may end; a handler has to clear it to
        // cancel the logout.
        bool allow = true;
        if (OnQueryEndSession)
            OnQueryEndSession(this, allow);
        if (!allow)
            manager.cancel();
    };
    FSessionEnd->OnEnd = [this] {
        // The handler runs while the icon is still up. The icon is then hidden directly on FTray,
        // so FEnabled keeps its value.
        Fire(OnEndSession, this);
        FTray->hide();
        return false;
    };
    RefreshIcon();
}

TUltraTrayIcon::~TUltraTrayIcon()
{
    FTray->hide();
}

void TUltraTrayIcon::Fire(const TNotifyEvent &Event, TUltraTrayIcon *Sender)
{
    // Calling an empty std::function throws, so this test is what makes each handler optional.
    if (Event)
        Event(Sender);
}

namespace {

std::function<bool()> &notificationAreaQuery()
{
    // One query shared by all icons, created on first use; the reference lets the setter replace
    // it in place.
    static std::function<bool()> query;
    return query;
}

} // namespace

bool TUltraTrayIcon::NotificationAreaAvailable()
{
    const std::function<bool()> &query = notificationAreaQuery();
    return query ? query() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TUltraTrayIcon::SetNotificationAreaQuery(std::function<bool()> query)
{
    notificationAreaQuery() = std::move(query);
}

void TUltraTrayIcon::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    // Only switching on asks for a notification area; switching off goes through even if the area
    // has gone meanwhile.
    if (Value && !NotificationAreaAvailable())
        return; // refused: stays disabled until the next attempt
    FEnabled = Value;
    RefreshIcon();
    FTray->setVisible(Value);
}

void TUltraTrayIcon::SetHint(const QString &Value)
{
    // Cut before the comparison: two texts that differ only after character 127 count as the same
    // hint and leave the tool tip alone.
    const QString hint = Value.left(MaxHintLength);
    if (hint == FHint)
        return;
    FHint = hint;
    FTray->setToolTip(FHint);
}

void TUltraTrayIcon::SetIcons(const QList<QIcon> &Value)
{
    FIcons = Value;
    RefreshIcon();
}

void TUltraTrayIcon::SetIconIndex(int Value)
{
    // Stored without a range check, as CurrentIcon falls back to the application's icon for an
    // index outside the list. SetIcons relies on this too, since it keeps the index when the list
    // gets shorter.
    FIconIndex = Value;
    RefreshIcon();
}

QIcon TUltraTrayIcon::CurrentIcon() const
{
    if (FIconIndex >= 0 && FIconIndex < FIcons.size())
        return FIcons[FIconIndex];
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->windowIcon();
    return QIcon();
}

void TUltraTrayIcon::RefreshIcon()
{
    FTray->setIcon(CurrentIcon());
}

bool TUltraTrayIcon::Animate() const
{
    return FTimer->isActive();
}

void TUltraTrayIcon::SetAnimate(bool Value)
{
    // The timer itself holds the animation state. Passing True while it runs starts the current
    // interval over.
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
}

int TUltraTrayIcon::Interval() const
{
    return FTimer->interval();
}

void TUltraTrayIcon::SetInterval(int Value)
{
    FTimer->setInterval(Value);
}

void TUltraTrayIcon::AnimationTick()
{
    if (FIcons.isEmpty())
        return;
    // With three icons, index 1 goes to 2, and 2 goes back to 0 because 3 < 3 fails; an index
    // beyond the list also returns to 0.
    SetIconIndex(FIconIndex + 1 < FIcons.size() ? FIconIndex + 1 : 0);
}

void TUltraTrayIcon::ShowBalloonHint(const QString &Title, const QString &Text, int IconType, int TimeoutSeconds)
{
    if (!QSystemTrayIcon::supportsMessages())
        return;
    HideBalloonHint();
    static const QSystemTrayIcon::MessageIcon icons[] = {
        QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning, QSystemTrayIcon::Critical
    };
    // Type 2 gives Warning; a value outside 0 to 3, such as 7, gives NoIcon instead of reading
    // past the table.
    const QSystemTrayIcon::MessageIcon icon = IconType >= 0 && IconType <= 3 ? icons[IconType] : QSystemTrayIcon::NoIcon;
    // Qt takes milliseconds: 10 seconds become 10000, and a negative timeout becomes 0.
    FTray->showMessage(Title.left(MaxBalloonTitleLength), Text.left(MaxBalloonTextLength), icon,
                       qMax(0, TimeoutSeconds) * 1000);
}

void TUltraTrayIcon::HideBalloonHint()
{
    // The desktop offers no way to withdraw a shown message; the next one
    // replaces it.
}

bool TUltraTrayIcon::IsIconWindow(const QWidget *Window)
{
    // Qt's own window of an icon in an XEmbed tray.
    return Window && Window->inherits("QSystemTrayIconSys");
}

bool TUltraTrayIcon::ShownByStatusNotifierHost() const
{
    // Qt hands a shown icon to such a host where the desktop has one, else
    // to an XEmbed tray through a window of its own.
    if (!FTray->isVisible())
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // The host is inferred from what is absent: the icon is visible, yet no top-level widget is
    // its window.
    return std::none_of(windows.cbegin(), windows.cend(), [](const QWidget *window) { return IsIconWindow(window); });
}

void TUltraTrayIcon::MinimizeApp()
{
    if (FMinimizing)
        return;
    FMinimizing = true;
    // Set before any window changes, so a check queued by the filter finds the application already
    // minimized and does not start a second round.
    FAppMinimized = true;
    const bool hide = FEnabled && HideOnMinimize;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The program's own windows go; the tray icon stays.
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip
            || IsIconWindow(window))
            continue;
        if (hide) {
            // Guarded pointers, because a window may be destroyed while hidden; RestoreApp skips
            // those that became null.
            FHiddenWindows.append(window);
            window->hide();
        } else if (!window->isMinimized()) {
            window->showMinimized();
        }
    }
    FMinimizing = false;
    Fire(OnMinimizeApp, this);
}

void TUltraTrayIcon::RestoreApp()
{
    // While the popup menu is open a restore request is dropped, not postponed.
    if (FPopupOpen || FRestoring)
        return;
    FRestoring = true;
    FAppMinimized = false;
    QWidget *front = nullptr;
    // The list is emptied before any window is shown, so windows hidden from then on go into a
    // fresh list.
    const QList<QPointer<QWidget>> hidden = std::exchange(FHiddenWindows, {});
    for (const QPointer<QWidget> &window : hidden) {
        if (!window)
            continue;
        // A window the user had minimized was hidden in that state; showNormal clears it, where a
        // plain show would not.
        window->showNormal();
        front = front ? front : window.data();
    }
    // Covers windows that were minimized rather than hidden, as happens with HideOnMinimize off.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isMinimized()) {
            window->showNormal();
            front = front ? front : window;
        }
    }
    if (FEnabled && front) {
        front->raise();
        front->activateWindow();
    }
    FRestoring = false;
    Fire(OnRestoreApp, this);
}

void TUltraTrayIcon::ShowPopupMenu()
{
    if (!FPopupMenu)
        return;
    if (auto *owner = qobject_cast<QWidget *>(parent()))
        owner->activateWindow();
    FPopupOpen = true;
    // popup returns at once, so the flag can only be cleared when the menu reports that it hides.
    // The connection is made anew at each opening and therefore must fire just once.
    connect(FPopupMenu, &QMenu::aboutToHide, this, [this] { FPopupOpen = false; }, Qt::SingleShotConnection);
    FPopupMenu->popup(QCursor::pos());
}

void TUltraTrayIcon::HandleClick(TUltraTrayIconClicks Click)
{
    // Leaving here before the comparisons lets ticNone in RestoreOn or PopupMenuOn mean that no
    // click triggers that action.
    if (Click == ticNone)
        return;
    // Restoring comes before the menu: if both are set to the same click, the open menu would
    // otherwise block the restore.
    if (RestoreOn == Click)
        RestoreApp();
    if (PopupMenuOn == Click)
        ShowPopupMenu();
    switch (Click) {
    case ticLeftClick: Fire(OnLButtonDown, this); break;
    case ticLeftClickUp: Fire(OnLButtonUp, this); break;
    case ticLeftDblClick: Fire(OnLButtonDblClick, this); break;
    case ticRightClick: Fire(OnRButtonDown, this); break;
    case ticRightClickUp: Fire(OnRButtonUp, this); break;
    case ticRightDblClick: Fire(OnRButtonDblClick, this); break;
    case ticNone: break;
    }
}

bool TUltraTrayIcon::eventFilter(QObject *Watched, QEvent *Event)
{
    // The user minimizing a window minimizes the application; restoring one
    // ends the application's minimized state. The window system may echo
    // state changes later, so the state is read when the queued call runs.
    if (Event->type() == QEvent::WindowStateChange && Watched->isWidgetType() && !FMinimizing && !FRestoring) {
        auto *window = static_cast<QWidget *>(Watched);
        if (window->isWindow()) {
            // The window may be deleted before the queued call runs, hence the guarded pointer;
            // with this as context, the call is dropped if the tray icon goes first.
            QPointer<QWidget> guarded(window);
            QTimer::singleShot(0, this, [this, guarded] {
                // A window hidden by MinimizeApp in the meantime stops here, so it cannot end the
                // minimized state.
                if (!guarded || !guarded->isVisible())
                    return;
                if (!guarded->isMinimized())
                    FAppMinimized = false;
                else if (!FAppMinimized)
                    MinimizeApp();
            });
        }
    }
    return QObject::eventFilter(Watched, Event);
}
