#include "platform/DesktopNotice.h"

#include "platform/BusProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NoticesConnection = QStringLiteral("desktop-notices");
constexpr int ShownForMs = 10000;
// How long the bus has to answer its greeting before a connection is made.
constexpr int GreetingTimeoutMs = 1000;
// How often a bus that did not answer, or a service not on it, is tried
// again while notices wait.
constexpr int RetryMs = 2000;
constexpr int NotifyTimeoutMs = 10000;
// Notices wait that long for a bus and its service to come (back).
constexpr std::chrono::minutes KeptFor(1);
// An end waits no longer for the courier: it only ever waits on the greeting.
constexpr unsigned long EndWaitMs = GreetingTimeoutMs + 1000;

QDBusMessage notifyMessage(const QString &appName, const QString &summary, const QString &body)
{
    QDBusMessage notify =
        QDBusMessage::createMethodCall(NotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       NotificationsService, QStringLiteral("Notify"));
    // Replaces none: each message stays one of its own.
    notify << appName << quint32(0) << QString() << summary << body << QStringList() << QVariantMap()
           << qint32(ShownForMs);
    return notify;
}

void endCourier();

// What a caller that waits for its notice learns: the first answer holds.
class Outcome
{
public:
    void tell(bool taken)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_taken)
                return;
            m_taken = taken;
        }
        m_told.notify_all();
    }
    bool wait(int timeoutMs)
    {
        std::unique_lock lock(m_lock);
        m_told.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                        [this] { return m_taken.has_value(); });
        return m_taken.value_or(false);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_told;
    std::optional<bool> m_taken;
};

struct Notice
{
    QString appName;
    QString summary;
    QString body;
    std::chrono::steady_clock::time_point posted;
    std::shared_ptr<Outcome> outcome;

    void tell(bool taken)
    {
        if (outcome)
            outcome->tell(taken);
        outcome.reset();
    }
};

// Carries the notices to the bus on a thread of its own, so that no bus,
// however it hangs, holds the caller: connects once, and again only after
// the connection was lost; notices wait meanwhile, for up to a minute. One
// lot is out at a time, so that a lot sent again stays before later ones.
class NoticeCourier : public QObject
{
public:
    // Touches nothing of Qt's D-Bus on the caller's thread: a connection
    // being made holds it.
    NoticeCourier()
        : m_bus(QString())
    {
        m_retry.setInterval(RetryMs);
        connect(&m_retry, &QTimer::timeout, this, &NoticeCourier::sendWaiting);
    }

    // From any thread.
    void post(Notice notice)
    {
        QMetaObject::invokeMethod(
            this, [this, notice = std::move(notice)]() mutable { take(std::move(notice)); }, Qt::QueuedConnection);
    }

    // After this it makes no new call into Qt's D-Bus, which may be ending.
    static std::atomic<bool> ending;

private:
    void take(Notice notice)
    {
        m_waiting.push_back(std::move(notice));
        // While the bus is away the retry comes: no connect per notice.
        if (!m_retry.isActive())
            sendWaiting();
    }

    void sendWaiting()
    {
        dropStale();
        if (m_waiting.empty()) {
            m_retry.stop();
            return;
        }
        if (m_unanswered > 0)
            return;
        if (!connected()) {
            // Told now: a caller that waits need not wait for a bus that is away.
            for (Notice &notice : m_waiting)
                notice.tell(false);
            m_retry.start();
            return;
        }
        m_retry.stop();
        for (Notice &notice : std::exchange(m_waiting, {})) {
            auto *watcher = new QDBusPendingCallWatcher(
                m_bus.asyncCall(notifyMessage(notice.appName, notice.summary, notice.body), NotifyTimeoutMs), this);
            ++m_unanswered;
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [this, watcher, notice = std::move(notice)]() mutable {
                        watcher->deleteLater();
                        answered(*watcher, std::move(notice));
                    });
        }
    }

    void answered(const QDBusPendingCall &call, Notice notice)
    {
        notice.tell(!call.isError());
        // The bus went, or the service is not on it (yet): sent again once
        // they are back. A service that did not answer in time may have
        // shown it; it is not sent twice.
        const QDBusError::ErrorType error = call.isError() ? call.error().type() : QDBusError::NoError;
        if (error == QDBusError::ServiceUnknown || error == QDBusError::Disconnected
            || (error != QDBusError::NoError && !m_bus.isConnected()))
            m_sendAgain.push_back(std::move(notice));
        if (--m_unanswered > 0)
            return;
        if (m_sendAgain.empty()) {
            sendWaiting();
            return;
        }
        m_waiting.insert(m_waiting.begin(), std::make_move_iterator(m_sendAgain.begin()),
                         std::make_move_iterator(m_sendAgain.end()));
        m_sendAgain.clear();
        m_retry.start();
    }

    // A connection of the notices' own, made again only once it was lost.
    bool connected()
    {
        if (m_bus.isConnected())
            return true;
        QDBusConnection::disconnectFromBus(NoticesConnection);
        endBeforeQtDBusAtExit();
        const QString address = platform::answeringBusAddress(platform::sessionBusAddress(), GreetingTimeoutMs);
        if (address.isEmpty() || ending)
            return false;
        m_bus = QDBusConnection::connectToBus(address, NoticesConnection);
        return m_bus.isConnected();
    }

    // Qt's D-Bus is made by now: ended before it, which would wait for a
    // call of the courier's own.
    static void endBeforeQtDBusAtExit()
    {
        static const bool registered = std::atexit(endCourier) == 0;
        Q_UNUSED(registered);
    }

    void dropStale()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto stale = [now](const Notice &notice) { return now - notice.posted >= KeptFor; };
        const auto kept = std::stable_partition(m_waiting.begin(), m_waiting.end(), std::not_fn(stale));
        const auto dropped = std::distance(kept, m_waiting.end());
        if (dropped == 0)
            return;
        std::for_each(kept, m_waiting.end(), [](Notice &notice) { notice.tell(false); });
        m_waiting.erase(kept, m_waiting.end());
        // The program's logger may be gone already at its end.
        if (const auto log = spdlog::default_logger())
            log->warn("Desktop notices dropped, no session bus or notification service took them for a minute: {}",
                      dropped);
    }

    QDBusConnection m_bus;
    QTimer m_retry{this};
    std::deque<Notice> m_waiting;
    std::deque<Notice> m_sendAgain;
    int m_unanswered = 0;
};

std::atomic<bool> NoticeCourier::ending{false};

std::mutex courierLock;
NoticeCourier *courierInstance = nullptr;
QThread *courierThread = nullptr;

// Before the application object and Qt's D-Bus go. Neither is freed: a
// courier still asking a bus at the end does not keep the program.
void endCourier()
{
    {
        std::lock_guard lock(courierLock);
        if (!courierThread || NoticeCourier::ending)
            return;
        NoticeCourier::ending = true;
    }
    courierThread->quit();
    courierThread->wait(EndWaitMs);
}

// Null once the program ends.
NoticeCourier *courier()
{
    std::lock_guard lock(courierLock);
    if (NoticeCourier::ending)
        return nullptr;
    if (!courierThread) {
        if (QCoreApplication::instance())
            qAddPostRoutine(endCourier);
        courierThread = new QThread;
        courierThread->setObjectName(QStringLiteral("desktop notices"));
        courierInstance = new NoticeCourier;
        courierInstance->moveToThread(courierThread);
        courierThread->start();
    }
    return courierInstance;
}

} // namespace

namespace platform {

bool ShowDesktopNotice(const QString &appName, const QString &summary, const QString &body, int timeoutMs)
{
    NoticeCourier *notices = courier();
    if (!notices)
        return false;
    const auto outcome = std::make_shared<Outcome>();
    notices->post({appName, summary, body, std::chrono::steady_clock::now(), outcome});
    return outcome->wait(timeoutMs);
}

void PostDesktopNotice(const QString &appName, const QString &summary, const QString &body)
{
    if (NoticeCourier *notices = courier())
        notices->post({appName, summary, body, std::chrono::steady_clock::now(), nullptr});
}

} // namespace platform
