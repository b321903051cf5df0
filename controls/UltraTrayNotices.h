#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class TUltraBalloonTip;
class TUltraTrayIcon;

// Something the user is told: a title, a text, how long it stays, and its
// icon (0 none, 1 information, 2 warning, 3 error).
struct TUltraNotice
{
    QString Title;
    QString Text;
    int TimeoutSeconds = 10;
    int IconType = 1;

    // The same words: the user learns nothing from the second.
    bool SaysTheSame(const TUltraNotice &other) const { return Title == other.Title && Text == other.Text; }
};

// Tells the user what a program of the notification area has to say, the
// way the desktop shows such things:
// - the icon sits in an XEmbed tray: a balloon of the program's own points
//   at it. A click closes it, also while a dialog is modal, and it goes
//   after its time whatever the pointer does, so it never covers a dialog
//   for longer. Notices that come while one is up wait and then show
//   together, so that each is seen; one that says what a notice up or
//   waiting says already is dropped.
// - a StatusNotifierItem host shows the icon: the tray's own messages, which
//   that desktop shows.
// - no icon (a desktop without a tray): the desktop's notification service,
//   and the error output for a user who started the program from a
//   terminal. Notices that come together share a notification, and one
//   that says what a notification of the last moments said is dropped.
// GUI thread only.
class TUltraTrayNotices : public QObject
{
public:
    // Notices this close together share a balloon.
    static constexpr int GatherMs = 250;
    // At most this many notices in one balloon; the rest wait for the next.
    static constexpr int MaxTogether = 5;

    explicit TUltraTrayNotices(TUltraTrayIcon *tray, QObject *parent = nullptr);
    ~TUltraTrayNotices() override;

    void Show(const TUltraNotice &notice);

    TUltraBalloonTip *Balloon() const { return FBalloon.get(); }
    // Notices waiting for a balloon.
    int Waiting() const { return int(FWaiting.size()); }
    // A notification that says the same as one sent this recently is not
    // sent again: the desktop still shows the first.
    static constexpr std::chrono::milliseconds Recent{10000};

private:
    enum class TRoute { Balloon, TrayMessage, DesktopService };
    TRoute Route() const;
    void Deliver(const TUltraNotice &notice, TRoute route);
    void ShowWaiting();
    void SendToDesktop(const TUltraNotice &notice);
    void SendWaitingToDesktop();
    // Where the balloon's stem points: the icon, else the corner of the
    // screen's work area.
    QPoint IconPoint() const;

    QPointer<TUltraTrayIcon> FTray;
    std::unique_ptr<TUltraBalloonTip> FBalloon;
    QTimer FGather;
    std::deque<TUltraNotice> FWaiting;
    // What the balloon up now says.
    std::vector<TUltraNotice> FShown;
    QTimer FDesktopGather;
    std::deque<TUltraNotice> FDesktopWaiting;
    // What went to the desktop lately, with when it went.
    std::deque<std::pair<TUltraNotice, std::chrono::steady_clock::time_point>> FDesktopSent;
};
