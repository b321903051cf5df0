/*
 * Brings notices to the user by one of three routes, chosen anew from the tray's present state:
 * the program's own balloon, the tray icon's message or the desktop's notification service.
 * Balloon and desktop notices first wait in a queue of their own while a single-shot timer runs,
 * so that neighbours with the same title can be shown as one. Repeats are dropped on both of these
 * routes, while tray messages go out at once and unfiltered. A closing balloon restarts the timer
 * for those still waiting.
 */
#include "controls/UltraTrayNotices.h"

#include "controls/GlobalCtrl.h"
#include "controls/UltraBalloonTip.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "platform/DesktopNotice.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStringList>
#include <QSystemTrayIcon>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

int BalloonIconKind(int iconType)
{
    switch (iconType) {
    case 1: return bikInformation;
    case 2: return bikWarning;
    case 3: return bikError;
    default: return bikNone;
    }
}

// Texts carry the line breaks of the stored languages.
QString Lines(const QString &text)
{
    QString lines = text;
    return lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

TUltraTrayNotices::TUltraTrayNotices(TUltraTrayIcon *tray, QObject *parent)
    : QObject(parent), FTray(tray), FBalloon(std::make_unique<TUltraBalloonTip>())
{
    // Set up once here; ShowWaiting reuses this one balloon for every batch.
    FBalloon->Options = TUltraBalloonTip::boCloseOnClick | TUltraBalloonTip::boCloseMark;
    FGather.setSingleShot(true);
    FGather.setInterval(GatherMs);
    connect(&FGather, &QTimer::timeout, this, [this] { ShowWaiting(); });
    FDesktopGather.setSingleShot(true);
    FDesktopGather.setInterval(GatherMs);
    connect(&FDesktopGather, &QTimer::timeout, this, [this] { SendWaitingToDesktop(); });
    // The next waits a moment, so that it is seen as a balloon of its own.
    FBalloon->OnHide = [this](TUltraBalloonTip *) {
        if (!FWaiting.empty())
            FGather.start();
    };
}

TUltraTrayNotices::~TUltraTrayNotices()
{
    // The callback uses this object's queue and timer, so it must not run if the balloon hides
    // while being destroyed.
    FBalloon->OnHide = nullptr;
}

TUltraTrayNotices::TRoute TUltraTrayNotices::Route() const
{
    if (!FTray || !FTray->Enabled() || !FTray->TrayIcon()->isVisible())
        return TRoute::DesktopService;
    // A message through the tray icon is used when a status notifier host shows the icon;
    // otherwise the balloon is placed by IconPoint.
    return FTray->ShownByStatusNotifierHost() ? TRoute::TrayMessage : TRoute::Balloon;
}

void TUltraTrayNotices::Show(const TUltraNotice &notice)
{
    // Logged before any filtering, so the log also holds the repeats that are not shown.
    spdlog::info("Told the user: {}: {}", notice.Title.toStdString(), Lines(notice.Text).toStdString());
    const TRoute route = Route();
    if (route == TRoute::DesktopService) {
        SendToDesktop(notice);
        return;
    }
    if (route != TRoute::Balloon) {
        Deliver(notice, route);
        return;
    }
    const auto same = [&notice](const TUltraNotice &other) { return other.SaysTheSame(notice); };
    // FShown still holds the last batch after the balloon closes, so it counts only while the
    // balloon is visible. A notice can thus be shown again once it is gone.
    if (std::any_of(FWaiting.cbegin(), FWaiting.cend(), same)
        || (FBalloon->Visible() && std::any_of(FShown.cbegin(), FShown.cend(), same)))
        return;
    FWaiting.push_back(notice);
    // A running timer is not restarted, so a steady stream of notices cannot put off the first
    // one. While the balloon is visible, OnHide starts the timer instead.
    if (!FBalloon->Visible() && !FGather.isActive())
        FGather.start();
}

void TUltraTrayNotices::Deliver(const TUltraNotice &notice, TRoute route)
{
    if (route == TRoute::TrayMessage)
        FTray->ShowBalloonHint(notice.Title, notice.Text, notice.IconType, notice.TimeoutSeconds);
    else
        SendToDesktop(notice);
}

void TUltraTrayNotices::SendToDesktop(const TUltraNotice &notice)
{
    const auto now = std::chrono::steady_clock::now();
    // Entries are appended in order of time, so the expired ones are all at the front. The steady
    // clock keeps the period right when the system time is changed.
    while (!FDesktopSent.empty() && now - FDesktopSent.front().second > Recent)
        FDesktopSent.pop_front();
    const auto same = [&notice](const TUltraNotice &other) { return other.SaysTheSame(notice); };
    // A dropped repeat does not renew the period, which counts from the actual sending.
    if (std::any_of(FDesktopWaiting.cbegin(), FDesktopWaiting.cend(), same)
        || std::any_of(FDesktopSent.cbegin(), FDesktopSent.cend(),
                       [&same](const auto &sent) { return same(sent.first); }))
        return;
    FDesktopWaiting.push_back(notice);
    if (!FDesktopGather.isActive())
        FDesktopGather.start();
}

void TUltraTrayNotices::SendWaitingToDesktop()
{
    const QString program = QGuiApplication::applicationDisplayName();
    const auto now = std::chrono::steady_clock::now();
    while (!FDesktopWaiting.empty()) {
        QStringList texts;
        const QString title = FDesktopWaiting.front().Title;
        // Only neighbours are joined, which keeps the order of arrival. Titles A, A, B, A make
        // three notices when MaxTogether is at least 2: both first texts of A, then B, then A
        // again.
        while (!FDesktopWaiting.empty() && texts.size() < MaxTogether && FDesktopWaiting.front().Title == title) {
            texts << Lines(FDesktopWaiting.front().Text);
            // Recorded before pop_front, which destroys the front element.
            FDesktopSent.emplace_back(FDesktopWaiting.front(), now);
            FDesktopWaiting.pop_front();
        }
        const QString text = texts.join(QLatin1String("\n\n"));
        // The desktop may have no notification service at all.
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), text.toLocal8Bit().constData());
        std::fflush(stderr);
        platform::PostDesktopNotice(program, title, text);
    }
}

void TUltraTrayNotices::ShowWaiting()
{
    // The queue or the balloon may have changed since the timer was started. If the balloon is up,
    // its OnHide starts the timer again.
    if (FBalloon->Visible() || FWaiting.empty())
        return;
    const TRoute route = Route();
    if (route != TRoute::Balloon) {
        // The tray went away meanwhile.
        for (const TUltraNotice &notice : std::exchange(FWaiting, {}))
            Deliver(notice, route);
        return;
    }
    // Replaces the previous batch; Show compares new notices with this list while the balloon is
    // visible.
    FShown = {FWaiting.front()};
    FWaiting.pop_front();
    TUltraNotice shown = FShown.front();
    QStringList texts{Lines(shown.Text)};
    while (!FWaiting.empty() && texts.size() < MaxTogether && FWaiting.front().Title == shown.Title) {
        // A reference into the queue, valid only until pop_front below.
        const TUltraNotice &next = FWaiting.front();
        texts << Lines(next.Text);
        shown.TimeoutSeconds = std::max(shown.TimeoutSeconds, next.TimeoutSeconds);
        // Higher types are more severe (1 information, 2 warning, 3 error), so the maximum picks
        // the gravest. Information for 5 seconds joined with an error for 3 gives an error balloon
        // for 5 seconds.
        shown.IconType = std::max(shown.IconType, next.IconType);
        FShown.push_back(next);
        FWaiting.pop_front();
    }
    // Seconds become milliseconds, with at least one second: a timeout of 0 gives 1000.
    FBalloon->Show(IconPoint(), shown.Title, texts.join(QLatin1String("\n\n")),
                   std::max(1, shown.TimeoutSeconds) * 1000, BalloonIconKind(shown.IconType), -1);
}

QPoint TUltraTrayNotices::IconPoint() const
{
    const QRect icon = FTray ? FTray->TrayIcon()->geometry() : QRect();
    // Not every platform reports where the icon is. The fallback is the lower right corner of the
    // primary screen's free area, 16 pixels to the left, or (0, 0) without a screen.
    if (icon.isValid())
        return icon.center();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().bottomRight() - QPoint(16, 0) : QPoint();
}
