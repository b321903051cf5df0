#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// A desktop of the test's own for programs that live in a notification
// area: an X server (Xvfb), an XEmbed tray on it (trayer), and a
// StatusNotifierItem host on a private session bus, as a panel is one. The
// test looks at the screen and acts on it as a person does: windows by
// their process, whether they are shown, closing one by its close box,
// clicks through the XTEST extension.
namespace testsupport {

// An X server with a screen of 1280 x 1024, its number chosen by the server.
class VirtualScreen
{
public:
    VirtualScreen() = default;
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;
    ~VirtualScreen();

    static bool available();
    bool start();
    // ":N" once started.
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// One connection to an X server.
class XSession
{
public:
    explicit XSession(const QString &display);
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    ~XSession();

    bool isConnected() const;
    // The top-level window of the process with that title; 0 when none.
    quint32 topLevel(qint64 pid, const QString &title) const;
    // The windows of the process that another window holds (embedded).
    QList<quint32> embeddedWindows(qint64 pid) const;
    // The window is mapped and so are all its ancestors.
    bool isViewable(quint32 window) const;
    // The window's place on the screen and its size.
    QRect screenGeometry(quint32 window) const;
    // The tray's owner of the XEmbed selection; 0 while no tray runs.
    quint32 trayOwner() const;
    // What the window's close box does: the delete request of its protocol.
    void requestClose(quint32 window);
    // A left double click at a point of the screen, as the pointer makes it.
    void doubleClick(QPoint point);
    // The pointer to a point of the screen; the left button pressed or
    // released where the pointer is. Each is the server's on return.
    void movePointer(QPoint point);
    void pressLeft();
    void releaseLeft();
    // A window manager runs on the screen (it names itself on the root).
    bool hasWindowManager() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A window manager on the screen (openbox, else icewm): it frames the
// windows and moves them when asked; it ends with this object.
class WindowManager
{
public:
    WindowManager() = default;
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;
    ~WindowManager();

    // The manager's program found; empty when none is installed.
    static QString program();
    // Starts it and waits until it manages the screen.
    bool start(const QString &display);

private:
    QProcess m_manager;
};

// An XEmbed tray on the screen; it ends with this object.
class XEmbedTray
{
public:
    XEmbedTray() = default;
    XEmbedTray(const XEmbedTray &) = delete;
    XEmbedTray &operator=(const XEmbedTray &) = delete;
    ~XEmbedTray();

    static bool available();
    // Starts the tray and waits until it holds the tray's selection.
    bool start(const QString &display);

private:
    QProcess m_tray;
};

// An object of the test's on a bus connection of its own, on a thread of its
// own so that programs get their answers whatever the test waits for. It
// leaves the bus with this object.
class BusService
{
public:
    explicit BusService(const QString &busAddress);
    BusService(const BusService &) = delete;
    BusService &operator=(const BusService &) = delete;
    ~BusService();

    // Moves object to the service's thread, where it is freed, exports it at
    // path and takes the name; false when the bus or the name was not had.
    bool publish(QObject *object, const QString &path, const QString &name,
                 QDBusConnection::RegisterOptions options);
    QDBusConnection connection() const;

private:
    QString m_connectionName;
    QString m_path;
    QThread m_thread;
};

class StatusNotifierWatcher;

// The StatusNotifierWatcher of the bus with a host registered on it, on a
// thread of its own so that programs get their answers whatever the test
// waits for. The test reads the items and acts on them as the host's panel
// does.
class StatusNotifierHost
{
public:
    explicit StatusNotifierHost(const QString &busAddress);
    StatusNotifierHost(const StatusNotifierHost &) = delete;
    StatusNotifierHost &operator=(const StatusNotifierHost &) = delete;
    ~StatusNotifierHost();

    // The watcher's name is taken on the bus.
    bool isRunning() const;
    // The items registered whose process is pid and that are still on the
    // bus, each as "service/path".
    QStringList items(qint64 pid) const;
    // The item shows an icon and is not passive: what a panel draws.
    bool isShown(const QString &item) const;
    // A click on the item's icon: its Activate.
    bool activate(const QString &item) const;

private:
    BusService m_bus;
    StatusNotifierWatcher *m_watcher = nullptr;
    bool m_running = false;
};

// A run of cases of this very program on an X server of the test's own,
// with a window manager and, when asked, an XEmbed tray; the run finds
// sideFlag set in its environment, and no session bus.
struct DesktopSideRun
{
    // Why the desktop could not be made; empty when the cases ran.
    QString failure;
    bool finished = false;
    int exitCode = -1;
    QString output;

    // It ended by itself with 0, having passed that many cases.
    bool passed(int cases) const;
};
DesktopSideRun runOnOwnDesktop(const QString &gtestFilter, const char *sideFlag, bool withTray);

class NotificationDaemon;

// The desktop's notification service (org.freedesktop.Notifications) on a
// bus of the test's, on a thread of its own: it keeps what programs send it.
class NotificationService
{
public:
    struct Notice
    {
        QString appName;
        QString summary;
        QString body;
    };

    explicit NotificationService(const QString &busAddress);
    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;
    ~NotificationService();

    // The service's name is taken on the bus.
    bool isRunning() const;
    // What it was sent, in order.
    QList<Notice> notices() const;
    // Until at least count notices arrived; false when they did not in time.
    bool waitForNotices(int count, int timeoutMs) const;

private:
    BusService m_bus;
    NotificationDaemon *m_daemon = nullptr;
    bool m_running = false;
};

} // namespace testsupport
