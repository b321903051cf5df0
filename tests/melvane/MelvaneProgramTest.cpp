// The real Melvane in folders of the test's own: one instance only, a
// second start only brings the first back, and the end request and the
// ending signal end it with 0 and its placement saved; on a screen with a
// notification area of either kind its tray icon stays while its window
// comes and goes.

#include "platform/IniFile.h"
#include "platform/LocalMessaging.h"
#include "support/PrivateSessionBus.h"
#include "support/QtApp.h"
#include "support/TrayDesktop.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QString Endpoint = QStringLiteral("TfmMelvane");
constexpr quint32 SaveAndQuit = 13028;

class MelvaneProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        for (const char *name : {"home", "user", "run"})
            QDir().mkpath(folder(name));
        QFile::setPermissions(folder("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test asks the endpoint in the program's runtime folder.
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder("run")));
    }
    void TearDown() override
    {
        for (QProcess *process : {&first, &second})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    QString folder(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder("user"));
        env.insert(QStringLiteral("KAVO_HOME"), folder("home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder("user") + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("user") + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("run"));
        // The test's own offscreen screen, a desktop's (1600 x 1000).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        for (const QString &name : desktop.keys())
            env.insert(name, desktop.value(name));
        return env;
    }

    void startFirst(const QString &program = QStringLiteral(MELVANE_PROGRAM),
                    const QProcessEnvironment &env = QProcessEnvironment())
    {
        first.setProcessEnvironment(env.isEmpty() ? environment() : env);
        first.start(program, {});
        ASSERT_TRUE(first.waitForStarted(60000));
        const QDeadlineTimer deadline(120000);
        bool listening = false;
        while (!deadline.hasExpired() && first.state() != QProcess::NotRunning && !listening) {
            listening = platform::isLocalEndpointPresent(Endpoint, 1000);
            if (!listening)
                QThread::msleep(100);
        }
        ASSERT_TRUE(listening) << first.readAllStandardError().constData();
    }

    // The exit code, -1 when it did not end in time, -2 when it crashed.
    static int finish(QProcess &process, int timeoutMs = 120000)
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    static QMap<QString, QByteArray> snapshot(const QString &root)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            files.insert(path, file.open(QIODevice::ReadOnly)
                                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                   : QByteArray("unreadable"));
        }
        return files;
    }

    QString iniFile() const { return folder("home") + QStringLiteral("/Melvane.ini"); }

    QProcess first;
    QProcess second;
    // The desktop the program runs on, over the offscreen one.
    QProcessEnvironment desktop;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedRuntime;
};

} // namespace

TEST_F(MelvaneProgram, ASecondStartBringsTheFirstBackChangesNothingAndTheEndRequestEndsItSaved)
{
    startFirst();
    // The first has written what it writes at its start.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return QFile::exists(iniFile()); }, 60000));
    QThread::msleep(500);
    const auto before = snapshot(folder("home"));
    const auto userBefore = snapshot(folder("user"));

    second.setProcessEnvironment(environment());
    second.start(QStringLiteral(MELVANE_PROGRAM), {QStringLiteral("-s"), QStringLiteral("/some/file.mp3")});
    ASSERT_TRUE(second.waitForStarted(60000));
    // 0: the first answered the re-show, and nothing was handed over.
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().constData();
    EXPECT_EQ(snapshot(folder("home")), before);
    EXPECT_EQ(snapshot(folder("user")), userBefore);
    EXPECT_EQ(first.state(), QProcess::Running);

    const platform::LocalSendResult sent = platform::sendLocalMessage(Endpoint, {SaveAndQuit, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(finish(first), 0) << first.readAllStandardError().constData();
    platform::IniFile ini(iniFile());
    EXPECT_EQ(ini.value(u"MainFormState", u"Width"), QStringLiteral("1020"));
    EXPECT_EQ(ini.value(u"MainFormState", u"Height"), QStringLiteral("740"));
    EXPECT_TRUE(QFile::exists(folder("home") + QStringLiteral("/Librarys/MediaLinksSetting.dat")));
}

// A second start while the first does not answer (stopped): it ends with 1,
// telling so on its error output and on the desktop, as it has no window.
TEST_F(MelvaneProgram, ASecondStartThatGetsNoAnswerIsToldOnTheDesktopAndEndsWithOne)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    testsupport::NotificationService notices(bus.address());
    ASSERT_TRUE(notices.isRunning());
    startFirst();
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MELVANE_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(60000));
    EXPECT_EQ(finish(second), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("Melvane is running but not answering"));
    ASSERT_TRUE(notices.waitForNotices(1, 10000));
    EXPECT_TRUE(notices.notices().constFirst().body.contains(QStringLiteral("Melvane is running but not answering")))
        << notices.notices().constFirst().body.toStdString();

    ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
    EXPECT_EQ(finish(first), 0);
}

TEST_F(MelvaneProgram, TheEndingSignalEndsItWithZeroAndItsPlacementSaved)
{
    startFirst();
    ASSERT_TRUE(first.processId() > 0);
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
    EXPECT_EQ(finish(first), 0) << first.readAllStandardError().constData();
    platform::IniFile ini(iniFile());
    EXPECT_EQ(ini.value(u"MainFormState", u"Width"), QStringLiteral("1020"));
    EXPECT_TRUE(QFile::exists(folder("home") + QStringLiteral("/Librarys/MediaLinksSetting.dat")));
    // The lock went with it: the next start is a first one again.
    startFirst();
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGINT), 0);
    EXPECT_EQ(finish(first), 0);
}

// A copy of the program in a folder it can write to keeps its files in a
// folder beside itself, and nothing in the user's folders.
TEST_F(MelvaneProgram, ACopyInAWritableFolderKeepsItsFilesBesideItself)
{
    const QString portable = folder("portable");
    ASSERT_TRUE(QDir().mkpath(portable));
    const QString program = portable + QStringLiteral("/Melvane");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MELVANE_PROGRAM), program));
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("KAVO_HOME"));

    startFirst(program, env);
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
    EXPECT_EQ(finish(first), 0) << first.readAllStandardError().constData();
    const QString own = portable + QStringLiteral("/MelvaneData/");
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("Melvane.ini")));
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("Librarys/MediaLinksSetting.dat")));
    EXPECT_FALSE(QFileInfo::exists(folder("user") + QStringLiteral("/.local/share/Melvane")));
    EXPECT_TRUE(snapshot(folder("home")).isEmpty());
}

namespace {

enum class TrayKind { XEmbed, StatusNotifier };

class MelvaneInTheTray : public MelvaneProgram, public ::testing::WithParamInterface<TrayKind>
{};

std::string trayKindName(const ::testing::TestParamInfo<TrayKind> &info)
{
    return info.param == TrayKind::XEmbed ? "XEmbedTray" : "StatusNotifierHost";
}

// Waits on a condition of another process, the test's own events going on.
bool eventually(const std::function<bool()> &done, int timeoutMs = 60000)
{
    return testsupport::processEventsUntil(done, timeoutMs);
}

} // namespace

TEST_P(MelvaneInTheTray, ClosedAndBroughtBackTenTimesItsIconStaysInTheTray)
{
    ASSERT_TRUE(testsupport::VirtualScreen::available()) << "Xvfb missing (scripts/install-deps)";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    testsupport::VirtualScreen screen;
    ASSERT_TRUE(screen.start());
    testsupport::XSession x(screen.display());
    ASSERT_TRUE(x.isConnected());
    // Either kind alone: without a host on the bus the program uses the
    // XEmbed tray.
    testsupport::XEmbedTray tray;
    std::unique_ptr<testsupport::StatusNotifierHost> host;
    if (GetParam() == TrayKind::XEmbed) {
        ASSERT_TRUE(testsupport::XEmbedTray::available()) << "trayer missing (scripts/install-deps)";
        ASSERT_TRUE(tray.start(screen.display()));
    } else {
        host = std::make_unique<testsupport::StatusNotifierHost>(bus.address());
        ASSERT_TRUE(host->isRunning());
    }
    desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    desktop.insert(QStringLiteral("DISPLAY"), screen.display());
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    startFirst();
    const qint64 pid = first.processId();

    // The icon as the tray shows it, and where a click reaches it.
    QRect iconPlace;
    QString item;
    const auto iconShown = [&] {
        if (host) {
            const QStringList items = host->items(pid);
            item = items.value(0);
            return items.size() == 1 && host->isShown(item);
        }
        const QList<quint32> embedded = x.embeddedWindows(pid);
        if (embedded.size() != 1 || !x.isViewable(embedded.first()))
            return false;
        iconPlace = x.screenGeometry(embedded.first());
        return iconPlace.width() >= 16 && iconPlace.height() >= 16;
    };
    quint32 window = 0;
    ASSERT_TRUE(eventually([&] {
        window = x.topLevel(pid, QStringLiteral("Melvane"));
        return window && x.isViewable(window) && iconShown();
    })) << "window "
        << window;

    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        // The close box hides the window; the icon stays.
        x.requestClose(window);
        ASSERT_TRUE(eventually([&] { return !x.isViewable(window); }));
        EXPECT_TRUE(iconShown());
        // The click on the icon that the close balloon names brings it back.
        if (host)
            ASSERT_TRUE(host->activate(item));
        else
            // Above the close balloon, whose tip points at the icon's centre.
            x.doubleClick(iconPlace.topLeft() + QPoint(4, 4));
        ASSERT_TRUE(eventually([&] { return x.isViewable(window); })) << first.readAllStandardError().constData();
        EXPECT_TRUE(eventually(iconShown, 10000));
    }
    EXPECT_EQ(first.state(), QProcess::Running);

    const platform::LocalSendResult sent = platform::sendLocalMessage(Endpoint, {SaveAndQuit, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(finish(first), 0) << first.readAllStandardError().constData();
}

INSTANTIATE_TEST_SUITE_P(EachKind, MelvaneInTheTray, ::testing::Values(TrayKind::XEmbed, TrayKind::StatusNotifier),
                         trayKindName);
