/*
 * Gives tests a desktop of their own and the means to watch and drive it. runOnOwnDesktop starts a
 * virtual screen, passes its display name to a window manager and, if wanted, a tray, then runs
 * the test program again on that display and collects its result. XSession looks at windows and
 * sends input over an X connection of its own. For the D-Bus side, BusService publishes an object
 * on a private connection and runs it in its own thread; StatusNotifierHost and
 * NotificationService build on it, and the lists their objects share with the test are guarded by
 * mutexes.
 */
#include "TrayDesktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace testsupport {

namespace {

// The condition is asked before the clock, so it is tried at least once even with a timeout of 0.
// The pauses are plain sleeps: no events of the calling thread are handled meanwhile.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Asks a helper of the test's to end, and ends it when it does not.
void endHelper(QProcess &helper)
{
    if (helper.state() == QProcess::NotRunning)
        return;
    helper.terminate();
    // Each wait is bounded, so a helper that ignores both requests delays the test by about 20
    // seconds at most. After a normal end the last wait returns at once.
    if (!helper.waitForFinished(10000))
        helper.kill();
    helper.waitForFinished(10000);
}

} // namespace

// ---------------------------------------------------------------- screen

VirtualScreen::~VirtualScreen()
{
    endHelper(m_server);
}

bool VirtualScreen::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool VirtualScreen::start()
{
    // The server writes the number it took to the descriptor it is given.
    m_server.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(30000))
        return false;
    // The number can arrive in pieces, so output is gathered until the newline that ends it. A
    // server that stops early ends the loop too; without a number in its output the conversion
    // below fails and start() returns false.
    const QDeadlineTimer deadline(30000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(500);
        out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return false;
    // Output "99\n" becomes the display name ":99".
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

// ---------------------------------------------------------------- X session

struct XSession::Private
{
    xcb_connection_t *connection = nullptr;
    // Stays null unless the connection came up; isConnected() rests on this, and the methods that
    // send requests check it first.
    xcb_screen_t *screen = nullptr;

    xcb_atom_t atom(const char *name) const
    {
        // The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE here means
        // a failed request. Replies are allocated by xcb and belong to the caller, who frees them;
        // free() accepts null.
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        // The length counts units of four bytes, so at most 4096 bytes are read. A missing
        // property has type none, and one of another type than asked for comes back without data:
        // both give an empty array, as does a window that has vanished.
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
        QByteArray value;
        if (reply && reply->type != XCB_ATOM_NONE)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    qint64 pidOf(xcb_window_t window) const
    {
        const QByteArray value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        // A 32-bit property arrives as four bytes in this machine's byte order. Windows without
        // the property give -1, which matches no real process.
        return value.size() >= 4 ? qint64(*reinterpret_cast<const quint32 *>(value.constData())) : -1;
    }

    // The requests sent are the server's before this returns.
    void sync() const
    {
        xcb_flush(connection);
        // Any request with a reply would do: the server handles the requests of one connection in
        // order, so once this answer is here, those sent before it have been processed.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    QList<xcb_window_t> children(xcb_window_t window) const
    {
        QList<xcb_window_t> result;
        xcb_query_tree_reply_t *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        // A window can be destroyed between being listed and being asked about. It then counts as
        // having no children, which lets a walk over the tree go on.
        if (!reply)
            return result;
        const xcb_window_t *windows = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
            result.append(windows[i]);
        free(reply);
        return result;
    }

    void descendants(xcb_window_t window, int depth, const std::function<void(xcb_window_t, int)> &visit) const
    {
        // Parents are visited before their children, with the depth growing by one per level. The
        // walk is many separate requests, not a snapshot, so the tree may change under it.
        for (xcb_window_t child : children(window)) {
            visit(child, depth);
            descendants(child, depth + 1, visit);
        }
    }
};

XSession::XSession(const QString &display)
    : d(std::make_unique<Private>())
{
    // xcb_connect returns an object even when it fails, with the error stored in it. It has to be
    // disconnected in either case, which is why the destructor looks at the connection and not at
    // isConnected().
    d->connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(d->connection))
        return;
    d->screen = xcb_setup_roots_iterator(xcb_get_setup(d->connection)).data;
}

XSession::~XSession()
{
    if (d->connection)
        xcb_disconnect(d->connection);
}

bool XSession::isConnected() const
{
    return d->screen != nullptr;
}

quint32 XSession::topLevel(qint64 pid, const QString &title) const
{
    if (!isConnected())
        return 0;
    const xcb_atom_t name = d->atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = d->atom("UTF8_STRING");
    // Looks at direct children of the root window, so a window that a window manager has moved
    // into a frame is not found. Process and title must both match, since one process can own
    // several top-level windows; 0 means none did.
    for (xcb_window_t window : d->children(d->screen->root))
        if (d->pidOf(window) == pid && QString::fromUtf8(d->property(window, name, utf8)) == title)
            return window;
    return 0;
}

QList<quint32> XSession::embeddedWindows(qint64 pid) const
{
    QList<quint32> result;
    if (!isConnected())
        return result;
    // Depth 0 is a child of the root window. Anything deeper sits inside another window, as an
    // icon does in a tray, but also as a program window does in its manager's frame.
    d->descendants(d->screen->root, 0, [&](xcb_window_t window, int depth) {
        if (depth > 0 && d->pidOf(window) == pid)
            result.append(window);
    });
    return result;
}

bool XSession::isViewable(quint32 window) const
{
    if (!isConnected() || !window)
        return false;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(d->connection, xcb_get_window_attributes(d->connection, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped. An icon mapped inside a
    // hidden tray therefore gives false.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

QRect XSession::screenGeometry(quint32 window) const
{
    if (!isConnected() || !window)
        return {};
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(d->connection, xcb_get_geometry(d->connection, window), nullptr);
    // The position in the geometry reply is relative to the parent window, so the window's own
    // corner (0, 0) is translated into root coordinates instead. If either request fails, the
    // result is an empty rectangle.
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        d->connection, xcb_translate_coordinates(d->connection, window, d->screen->root, 0, 0), nullptr);
    QRect result;
    if (geometry && place)
        result = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(place);
    return result;
}

quint32 XSession::trayOwner() const
{
    if (!isConnected())
        return 0;
    // A tray announces itself by owning this selection, whose suffix is the screen number. Without
    // a tray the owner is 0, which XEmbedTray::start uses to tell when the tray is ready.
    const xcb_atom_t selection = d->atom("_NET_SYSTEM_TRAY_S0");
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(d->connection, xcb_get_selection_owner(d->connection, selection), nullptr);
    const quint32 owner = reply ? reply->owner : 0;
    free(reply);
    return owner;
}

void XSession::requestClose(quint32 window)
{
    if (!isConnected() || !window)
        return;
    // A request to the program, not a forced end: it may ask the user or refuse. With an empty
    // event mask the server delivers the message to the client that created the window. The
    // message is flushed without waiting for a reaction, so the caller has to wait for the window
    // to go.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = d->atom("WM_PROTOCOLS");
    event.data.data32[0] = d->atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(d->connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(d->connection);
}

void XSession::doubleClick(QPoint point)
{
    if (!isConnected())
        return;
    const xcb_window_t root = d->screen->root;
    // Detail 0 makes the coordinates absolute. Button events take effect where the pointer is and
    // carry no position of their own, so the move has to come first.
    xcb_test_fake_input(d->connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(point.x()),
                        int16_t(point.y()), 0);
    // The two clicks follow each other with no delay, to fall within the time in which a toolkit
    // joins them into a double click.
    for (int click = 0; click < 2; ++click) {
        xcb_test_fake_input(d->connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(d->connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(d->connection);
    // The events are the server's before this returns.
    free(xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
}

void XSession::movePointer(QPoint point)
{
    if (!isConnected())
        return;
    xcb_test_fake_input(d->connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, d->screen->root, int16_t(point.x()),
                        int16_t(point.y()), 0);
    d->sync();
}

void XSession::pressLeft()
{
    if (!isConnected())
        return;
    // The button stays down until releaseLeft(), so a test can move the pointer in between to
    // drag. Each of the three steps waits for the server before it returns.
    xcb_test_fake_input(d->connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, d->screen->root, 0, 0, 0);
    d->sync();
}

void XSession::releaseLeft()
{
    if (!isConnected())
        return;
    xcb_test_fake_input(d->connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, d->screen->root, 0, 0, 0);
    d->sync();
}

bool XSession::hasWindowManager() const
{
    if (!isConnected())
        return false;
    // A manager that follows the EWMH convention sets this property on the root window to the id
    // of a window of its own. Four bytes are one window id; fewer mean that no manager has
    // announced itself.
    const QByteArray check = d->property(d->screen->root, d->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return check.size() >= 4;
}

// ---------------------------------------------------------------- window manager

WindowManager::~WindowManager()
{
    endHelper(m_manager);
}

QString WindowManager::program()
{
    // openbox is taken when both are installed.
    for (const char *name : {"openbox", "icewm"})
        if (const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name)); !found.isEmpty())
            return found;
    return {};
}

bool WindowManager::start(const QString &display)
{
    const QString manager = program();
    if (manager.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // A home of its own would be the test's; the managers start with their
    // shipped configuration when they find none of the user's.
    m_manager.setProcessEnvironment(environment);
    // Its complaints show up in the test's own error output, which helps when the desktop does not
    // come up.
    m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_manager.start(manager, {});
    if (!m_manager.waitForStarted(30000))
        return false;
    XSession session(display);
    // The wait's condition is also met by a manager that is no longer running, so the property is
    // asked for once more: that answer decides the result. A started process alone is not enough,
    // since windows opened before the manager is ready would go unmanaged.
    return waitFor([&] { return session.hasWindowManager() || m_manager.state() != QProcess::Running; }, 30000)
           && session.hasWindowManager();
}

// ---------------------------------------------------------------- XEmbed tray

XEmbedTray::~XEmbedTray()
{
    endHelper(m_tray);
}

bool XEmbedTray::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty();
}

bool XEmbedTray::start(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_tray.setProcessEnvironment(environment);
    m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tray.start(
        QStandardPaths::findExecutable(QStringLiteral("trayer")),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    if (!m_tray.waitForStarted(30000))
        return false;
    XSession session(display);
    // Ready means that the tray owns the selection, since icons cannot be docked before. As with
    // the window manager, the second question tells a working tray from an ended one.
    return waitFor([&] { return session.trayOwner() != 0 || m_tray.state() != QProcess::Running; }, 30000)
           && session.trayOwner() != 0;
}

// ---------------------------------------------------------------- StatusNotifierItem host

// The watcher's side of the protocol: programs register their items here,
// and the host registered with it is the test, which reads the list itself
// (so the watcher sends none of the protocol's signals).
class StatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    StatusNotifierWatcher() = default;

    QStringList registeredItems() const
    {
        // The test calls this from its own thread while registrations arrive in the service's
        // thread, hence the lock and the copy.
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // Programs may ask this before they show an item, so it is true from the start.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // Qt fills in the message parameter itself; it is not an argument of the D-Bus method. Its
    // sender is needed when a program gives only a path: "/tray/icon" sent by ":1.7" is kept as
    // ":1.7/tray/icon", while the bare name ":1.7" becomes ":1.7/StatusNotifierItem".
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // A bus name with the usual path, or a path of the caller's.
        const QString item =
            service.startsWith(u'/') ? message.service() + service : service + QStringLiteral("/StatusNotifierItem");
        {
            QMutexLocker lock(&m_mutex);
            // A second registration of the same item changes nothing, so the list holds no
            // duplicates.
            if (m_items.contains(item))
                return;
            m_items.append(item);
        }
    }
    void RegisterStatusNotifierHost(const QString &) {}

    void nameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
    {
        // An empty new owner means that the name has left the bus. Items do not sign off
        // themselves, so this is how those of an ended program disappear; a mere change of owner
        // keeps them.
        if (!newOwner.isEmpty())
            return;
        QMutexLocker lock(&m_mutex);
        m_items.removeIf([&name](const QString &item) { return item.section(u'/', 0, 0) == name; });
    }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

namespace {

QString itemService(const QString &item)
{
    // Entries have the form name plus path: ":1.7/tray/icon" splits into ":1.7" here and
    // "/tray/icon" in itemPath. Bus names hold no slash, so the first one is the border.
    return item.section(u'/', 0, 0);
}

QString itemPath(const QString &item)
{
    return u'/' + item.section(u'/', 1);
}

QVariant itemProperty(const QDBusConnection &bus, const QString &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        itemService(item), itemPath(item), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    // Blocks for up to 10 seconds. An item that has gone or lacks the property gives an invalid
    // variant, which callers read as an empty text or as no picture.
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 10000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// Icon pictures as a(iiay): true when one has pixels.
bool hasIconPixels(const QVariant &pixmaps)
{
    if (!pixmaps.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument argument = pixmaps.value<QDBusArgument>();
    bool pixels = false;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> data;
        argument.endStructure();
        // A picture counts when its data fits its size at four bytes per pixel: 22 by 22 needs
        // 1936 bytes. The remaining entries are still read after a match, so that the array is
        // closed at its end.
        pixels = pixels || (width > 0 && height > 0 && data.size() == width * height * 4);
    }
    argument.endArray();
    return pixels;
}

} // namespace

BusService::BusService(const QString &busAddress)
    : m_connectionName(QStringLiteral("test-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The random name gives each service a connection of its own, apart from the process's shared
    // session bus and from other services in the same test. A failed connection shows in
    // isConnected().
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

BusService::~BusService()
{
    // Calls are cut off before the thread ends: first the object leaves the bus, then the
    // connection closes. The end of the thread then deletes the object, and wait() holds the
    // destructor until that is over.
    if (!m_path.isEmpty())
        connection().unregisterObject(m_path);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QDBusConnection BusService::connection() const
{
    return QDBusConnection(m_connectionName);
}

bool BusService::publish(QObject *object, const QString &path, const QString &name,
                         QDBusConnection::RegisterOptions options)
{
    // Calls from the bus run in the object's thread, so they are answered even while the test
    // blocks. The object must have no parent and must belong to the calling thread. From here on
    // the service's thread owns it, also when publishing fails: the caller must not delete it.
    object->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, object, &QObject::deleteLater);
    m_thread.start();
    QDBusConnection bus = connection();
    if (!bus.isConnected() || !bus.registerObject(path, object, options))
        return false;
    m_path = path;
    // The name is taken last, so a program that waits for it finds the object already in place.
    // False here means that the name could not be registered, for example because another service
    // holds it.
    return bus.registerService(name);
}

StatusNotifierHost::StatusNotifierHost(const QString &busAddress)
    : m_bus(busAddress)
{
    if (!m_bus.connection().isConnected())
        return;
    m_watcher = new StatusNotifierWatcher;
    // Subscribed before the watcher is published, so no program can register and leave again
    // unnoticed.
    m_bus.connection().connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), m_watcher,
                               SLOT(nameOwnerChanged(QString, QString, QString)));
    m_running = m_bus.publish(m_watcher, QStringLiteral("/StatusNotifierWatcher"),
                              QStringLiteral("org.kde.StatusNotifierWatcher"),
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
}

StatusNotifierHost::~StatusNotifierHost() = default;

bool StatusNotifierHost::isRunning() const
{
    return m_running;
}

QStringList StatusNotifierHost::items(qint64 pid) const
{
    QStringList result;
    if (!m_watcher)
        return result;
    QDBusConnection bus = m_bus.connection();
    QDBusConnectionInterface *daemon = bus.interface();
    for (const QString &item : m_watcher->registeredItems()) {
        // Items are registered under bus names, so the bus daemon is asked which process owns each
        // one. An item whose owner left in the meantime has no valid answer and is passed over.
        const QDBusReply<uint> owner = daemon->servicePid(itemService(item));
        if (owner.isValid() && qint64(owner.value()) == pid)
            result.append(item);
    }
    return result;
}

bool StatusNotifierHost::isShown(const QString &item) const
{
    QDBusConnection bus = m_bus.connection();
    const QString status = itemProperty(bus, item, QStringLiteral("Status")).toString();
    // An item that does not answer has an empty status and counts as not shown, like one that
    // calls itself passive. Otherwise a named icon or a picture with pixels is enough.
    if (status.isEmpty() || status == QStringLiteral("Passive"))
        return false;
    return !itemProperty(bus, item, QStringLiteral("IconName")).toString().isEmpty()
           || hasIconPixels(itemProperty(bus, item, QStringLiteral("IconPixmap")));
}

bool StatusNotifierHost::activate(const QString &item) const
{
    QDBusConnection bus = m_bus.connection();
    QDBusMessage call = QDBusMessage::createMethodCall(
        itemService(item), itemPath(item), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << 640 << 10;
    // An error reply or no reply within 10 seconds gives false; true says that the program took
    // the call, not what it did with it.
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// ---------------------------------------------------------------- a run on a desktop

bool DesktopSideRun::passed(int cases) const
{
    // The count guards against a filter that matches nothing and against skipped cases, which both
    // leave the exit code at 0. For 3 cases the text sought is "[  PASSED  ] 3 test", which also
    // fits the singular form.
    return failure.isEmpty() && finished && exitCode == 0
           && output.contains(QStringLiteral("[  PASSED  ] %1 test").arg(cases));
}

DesktopSideRun runOnOwnDesktop(const QString &gtestFilter, const char *sideFlag, bool withTray)
{
    DesktopSideRun run;
    if (!VirtualScreen::available() || WindowManager::program().isEmpty()
        || (withTray && !XEmbedTray::available())) {
        run.failure = QStringLiteral("Xvfb, openbox or trayer missing (scripts/install-deps)");
        return run;
    }
    // The order of these three matters at the end as well: they are destroyed in reverse, so the
    // tray and the manager end before the screen they draw on.
    VirtualScreen screen;
    WindowManager manager;
    XEmbedTray tray;
    if (!screen.start() || !manager.start(screen.display()) || (withTray && !tray.start(screen.display()))) {
        run.failure = QStringLiteral("the desktop did not come up");
        return run;
    }
    QProcess side;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), screen.display());
    environment.insert(QString::fromLatin1(sideFlag), QStringLiteral("1"));
    // No StatusNotifierItem host of the user's takes an icon from the tray.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Another test of this run may have named a suppressions file of its own
    // temporary folder, gone by now; the built-in suppressions hold.
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    side.setProcessEnvironment(environment);
    side.setProcessChannelMode(QProcess::MergedChannels);
    side.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    if (!side.waitForStarted(30000)) {
        run.failure = QStringLiteral("the program did not start again");
        return run;
    }
    run.finished = side.waitForFinished(240000);
    if (!run.finished) {
        side.kill();
        side.waitForFinished(10000);
    }
    // Read after a timeout too, so that what the killed program had printed so far can be shown. A
    // crash or a kill gives the exit code -1.
    run.output = QString::fromLocal8Bit(side.readAll());
    run.exitCode = side.exitStatus() == QProcess::NormalExit ? side.exitCode() : -1;
    return run;
}

// ---------------------------------------------------------------- notifications

class NotificationDaemon : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationDaemon() = default;

    QList<NotificationService::Notice> notices() const
    {
        QMutexLocker lock(&m_mutex);
        return m_notices;
    }

public Q_SLOTS:
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        QMutexLocker lock(&m_mutex);
        // Each call adds an entry, also one meant to replace an earlier notice, and closing
        // removes none: the list is a full record for the test. The returned ids therefore count
        // up from 1, as 0 is not a valid id.
        m_notices.append({appName, summary, body});
        return uint(m_notices.size());
    }
    QStringList GetCapabilities() const { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}

private:
    mutable QMutex m_mutex;
    QList<NotificationService::Notice> m_notices;
};

NotificationService::NotificationService(const QString &busAddress)
    : m_bus(busAddress)
{
    if (!m_bus.connection().isConnected())
        return;
    m_daemon = new NotificationDaemon;
    m_running = m_bus.publish(m_daemon, QStringLiteral("/org/freedesktop/Notifications"),
                              QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::ExportAllSlots);
}

NotificationService::~NotificationService() = default;

bool NotificationService::isRunning() const
{
    return m_running;
}

QList<NotificationService::Notice> NotificationService::notices() const
{
    return m_daemon ? m_daemon->notices() : QList<Notice>();
}

bool NotificationService::waitForNotices(int count, int timeoutMs) const
{
    // Notices arrive in the service's thread, so the sleeping wait does not hold them up. More
    // notices than asked for satisfy it as well.
    return waitFor([&] { return notices().size() >= count; }, timeoutMs);
}

} // namespace testsupport

#include "TrayDesktop.moc"
