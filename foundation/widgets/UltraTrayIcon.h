#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace platform {
class SessionEnd;
}

// Click kinds of the tray icon. The desktop reports a left click, a left
// double click and a right click (context request) only, each once: a left
// click counts as ticLeftClick and ticLeftClickUp, a right click as
// ticRightClick and ticRightClickUp; ticRightDblClick never happens.
enum TUltraTrayIconClicks {
    ticNone,
    ticLeftClick,
    ticLeftDblClick,
    ticLeftClickUp,
    ticRightClick,
    ticRightDblClick,
    ticRightClickUp,
};

// One icon in the desktop's notification area: tip text, balloon messages,
// an animation over a list of icons, a popup menu, and minimizing the
// application's windows to the tray and restoring them on a chosen click.
class TUltraTrayIcon : public QObject
{
public:
    using TNotifyEvent = std::function<void(TUltraTrayIcon *Sender)>;
    using TUltraQueryEndSessionEvent = std::function<void(TUltraTrayIcon *Sender, bool &AllowSessionToEnd)>;

    // Longest tip and balloon texts kept.
    static constexpr int MaxHintLength = 127;
    static constexpr int MaxBalloonTextLength = 255;
    static constexpr int MaxBalloonTitleLength = 63;

    explicit TUltraTrayIcon(QObject *Owner = nullptr);
    ~TUltraTrayIcon() override;

    bool Enabled() const { return FEnabled; }
    // Shows or removes the icon. Where the desktop has no notification area
    // the add is refused and Enabled stays False.
    void SetEnabled(bool Value);

    // Whether the desktop has a notification area; query answers in its
    // place while set (a desktop without one, the offscreen platform, can
    // then be told it has one). An empty query asks the desktop again.
    static bool NotificationAreaAvailable();
    static void SetNotificationAreaQuery(std::function<bool()> query);

    QString Hint() const { return FHint; }
    void SetHint(const QString &Value);

    QList<QIcon> Icons() const { return FIcons; }
    void SetIcons(const QList<QIcon> &Value);
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int Value);
    // The icon shown now: Icons[IconIndex], else the application's icon.
    QIcon CurrentIcon() const;

    bool Animate() const;
    void SetAnimate(bool Value);
    int Interval() const;
    void SetInterval(int Value);

    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *Value) { FPopupMenu = Value; }

    TUltraTrayIconClicks RestoreOn = ticLeftDblClick;
    TUltraTrayIconClicks PopupMenuOn = ticRightClickUp;
    bool HideOnMinimize = true;

    // IconType: 0 none, 1 information, 2 warning, 3 error. Does nothing where
    // the desktop shows no messages.
    void ShowBalloonHint(const QString &Title, const QString &Text, int IconType, int TimeoutSeconds);
    void HideBalloonHint();

    void MinimizeApp();
    void RestoreApp();
    void ShowPopupMenu();

    // What the desktop reported, as the click kinds above.
    void HandleClick(TUltraTrayIconClicks Click);

    TNotifyEvent OnLButtonDown, OnLButtonUp, OnLButtonDblClick;
    TNotifyEvent OnRButtonDown, OnRButtonUp, OnRButtonDblClick;
    TNotifyEvent OnMinimizeApp, OnRestoreApp;
    TNotifyEvent OnBalloonHintHide, OnBalloonHintClose, OnBalloonHintClick;
    TNotifyEvent OnEndSession;
    TUltraQueryEndSessionEvent OnQueryEndSession;

    // The Qt icon behind this one (for tests and for owners that need it).
    QSystemTrayIcon *TrayIcon() const { return FTray.get(); }
    // Whether a top-level window is the window of a tray icon that an
    // XEmbed tray holds: hiding the program never hides it.
    static bool IsIconWindow(const QWidget *Window);
    // The icon is shown by a StatusNotifierItem host, which reports no
    // double clicks.
    bool ShownByStatusNotifierHost() const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void RefreshIcon();
    void AnimationTick();
    static void Fire(const TNotifyEvent &Event, TUltraTrayIcon *Sender);

    std::unique_ptr<QSystemTrayIcon> FTray;
    QTimer *FTimer;
    platform::SessionEnd *FSessionEnd;
    bool FEnabled = false;
    QString FHint;
    QList<QIcon> FIcons;
    int FIconIndex = 0;
    QPointer<QMenu> FPopupMenu;
    QList<QPointer<QWidget>> FHiddenWindows;
    bool FAppMinimized = false;
    bool FMinimizing = false;
    bool FRestoring = false;
    bool FPopupOpen = false;
};
