// The HitwallAX program of this build: it shows the control through the
// plugin library, and registers the control and the "hitwall:" links.

#include "ChartHome.h"
#include "ChartSite.h"
#include "ProgramEnvironment.h"
#include "ToolRun.h"

#include "hitwallax/control/HitwallAX.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using testsupport::runTool;
using testsupport::ToolRun;

namespace {

// The user's folders of a program started by a test, the desktop's shared
// folders and its name out of the way: only what the test writes is found.
QProcessEnvironment desktopEnvironment(const TemporaryHome &home, const QString &user)
{
    QProcessEnvironment env = testsupport::programEnvironment(home, user);
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), user + QStringLiteral("/shared-data"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), user + QStringLiteral("/shared-config"));
    return env;
}

QString canonical(const QString &file)
{
    return QFileInfo(file).canonicalFilePath();
}

// The HitwallAX program of this build, started offscreen with the test's
// program folder.
class HitwallAXProcess
{
public:
    explicit HitwallAXProcess(const TemporaryHome &home, const QString &user = {})
    {
        m_process.setProcessEnvironment(desktopEnvironment(home, user.isEmpty() ? m_user.path() : user));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.setProgram(QStringLiteral(KAVO_HITWALLAX));
    }
    ~HitwallAXProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool start() { return m_process.start(), m_process.waitForStarted(30000); }
    // Waits for a line of the program's reports.
    bool waitForLine(const QByteArray &line, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(line)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // Ends the program by its process id, as a session would.
    bool end()
    {
        const qint64 pid = m_process.processId();
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return false;
        return m_process.waitForFinished(60000);
    }
    QProcess &process() { return m_process; }
    const QByteArray &output() const { return m_output; }

private:
    QTemporaryDir m_user;
    QProcess m_process;
    QByteArray m_output;
};

// The engine files in every language folder the program may pick, all
// naming the site.
void writeEngineFiles(ChartSite &site, ChartHome &home)
{
    const QString chosen = home.enginesFolder();
    site.writeEngineFiles(home);
    for (const QString &language : {QStringLiteral("Languages/English/"), QStringLiteral("Languages/ChineseGB/")}) {
        QDir().mkpath(home.path(language + QStringLiteral("Engines")));
        for (const QString &name : {QStringLiteral("BatchDownEngineParams.ini"), QStringLiteral("ChartList.ini"),
                                    QStringLiteral("Specials.ini")}) {
            const QString target = home.path(language + QStringLiteral("Engines/") + name);
            if (target != chosen + name) {
                ASSERT_TRUE(ChartHome::write(target, ChartHome::read(chosen + name)));
            }
        }
    }
}

bool writeAll(const QString &file, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(file).absolutePath()) && ChartHome::write(file, bytes);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Each start makes a new control, and a new control refreshes its lists even
// when the cache is fresh; the lists stay in the suite's folder.
TEST(HitwallAXProgram, EachStartShowsTheControlWhichRefreshesTheListsIntoTheSuitesFolder)
{
    ChartSite site;
    ASSERT_TRUE(site.start());
    ChartHome home;
    writeEngineFiles(site, home);
    const QString cache = home.path(QStringLiteral("BatchDownEngines.dat"));
    const QString dates = home.path(QStringLiteral("HitwallAX.ini"));
    const QString library =
        canonical(QFileInfo(QStringLiteral(KAVO_HITWALLAX)).absolutePath() + QStringLiteral("/libHitwallAX.so"));
    const auto refreshed = [&] {
        return site.requestsFor("/hall/top") == 1 && site.requestsFor("/cellar/deep") == 1
               && ChartHome::read(dates).contains("Batch Download");
    };

    {
        HitwallAXProcess first(home.home());
        ASSERT_TRUE(first.start());
        // Nothing registered: the library beside the program.
        ASSERT_TRUE(first.waitForLine("HitwallAX: showing the control of " + library.toUtf8(), 120000))
            << first.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return refreshed() && QFileInfo(cache).isFile(); }, 180000));
        EXPECT_TRUE(first.end());
        EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.process().exitCode(), 0);
    }
    EXPECT_FALSE(ChartHome::read(cache).isEmpty());
    const QDateTime written = QFileInfo(cache).lastModified();
    const QByteArray stamp = ChartHome::read(dates);
    site.server().clearRequests();

    {
        HitwallAXProcess second(home.home());
        ASSERT_TRUE(second.start());
        // The cache and its stamp are fresh: the control refreshes all the same.
        ASSERT_TRUE(waitFor([&] { return refreshed() && QFileInfo(cache).lastModified() != written; }, 180000))
            << second.output().toStdString();
        EXPECT_TRUE(second.end());
        EXPECT_EQ(second.process().exitCode(), 0);
    }
    EXPECT_FALSE(ChartHome::read(cache).isEmpty());
    EXPECT_FALSE(stamp.isEmpty());
    const QDir beside = QFileInfo(QStringLiteral(KAVO_HITWALLAX)).absoluteDir();
    EXPECT_FALSE(beside.exists(QStringLiteral("BatchDownEngines.dat")));
}

class HitwallAXRegistration : public ::testing::Test
{
protected:
    QProcessEnvironment env() const { return desktopEnvironment(m_home.home(), m_user.path()); }
    ToolRun hitwallAX(const QString &argument) const
    {
        return runTool(QStringLiteral(KAVO_HITWALLAX), {argument}, env());
    }
    QString defaultHandler(const QString &scheme) const
    {
        return runTool(
                   QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme},
                   env())
            .out;
    }
    QString path(const QString &relative) const { return m_user.filePath(relative); }
    QString entryFile() const { return path(QStringLiteral("data/applications/hitwall-url.desktop")); }
    QString registrationFile() const
    {
        return path(QStringLiteral("data/kavo/controls/" HITWALL_CLSID_STRING ".json"));
    }
    QString mimeApps() const { return path(QStringLiteral("config/mimeapps.list")); }

    ChartHome m_home;
    QTemporaryDir m_user;
};

TEST_F(HitwallAXRegistration, RegisteringWritesBothFilesShowsTheRegisteredControlAndUnregisteringRemovesThem)
{
    // The user's default for another scheme stays as it is.
    const QByteArray others = "[Default Applications]\nx-scheme-handler/kavo=kavo-url.desktop;\n";
    ASSERT_TRUE(writeAll(path(QStringLiteral("data/applications/kavo-url.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Kavo\nExec=/bin/true %u\n"
                         "MimeType=x-scheme-handler/kavo;\n"));
    ASSERT_TRUE(writeAll(mimeApps(), others));

    const ToolRun registered = hitwallAX(QStringLiteral("--register"));
    ASSERT_EQ(registered.code, 0) << registered.out.toStdString();
    const QByteArray entry = ChartHome::read(entryFile());
    EXPECT_TRUE(entry.contains("\nExec=" + QFile::encodeName(canonical(QStringLiteral(KAVO_HITWALLAX))) + " %u\n"))
        << entry.constData();
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/hitwall;\n"));
    const ToolRun valid = runTool(QStringLiteral("desktop-file-validate"), {entryFile()}, env());
    EXPECT_EQ(valid.code, 0);
    EXPECT_EQ(valid.out, QString()) << "no warning either";
    EXPECT_EQ(defaultHandler(QStringLiteral("hitwall")), QStringLiteral("hitwall-url.desktop"));
    EXPECT_EQ(defaultHandler(QStringLiteral("kavo")), QStringLiteral("kavo-url.desktop"));
    const QJsonObject record = QJsonDocument::fromJson(ChartHome::read(registrationFile())).object();
    const QString beside =
        canonical(QFileInfo(QStringLiteral(KAVO_HITWALLAX)).absolutePath() + QStringLiteral("/libHitwallAX.so"));
    EXPECT_EQ(canonical(record.value(QStringLiteral("library")).toString()), beside);

    // The program finds the control by class id: the library the
    // registration names, wherever it lies.
    const QString moved = path(QStringLiteral("controls/libHitwallAX.so"));
    QDir().mkpath(QFileInfo(moved).absolutePath());
    ASSERT_TRUE(QFile::copy(beside, moved));
    QJsonObject movedRecord = record;
    movedRecord.insert(QStringLiteral("library"), moved);
    ASSERT_TRUE(ChartHome::write(registrationFile(), QJsonDocument(movedRecord).toJson()));
    {
        HitwallAXProcess shown(m_home.home(), m_user.path());
        // A link's text is not read.
        shown.process().setArguments({QStringLiteral("hitwall:top100?x=1")});
        ASSERT_TRUE(shown.start());
        EXPECT_TRUE(shown.waitForLine("HitwallAX: showing the control of " + moved.toUtf8(), 120000))
            << shown.output().toStdString();
        EXPECT_TRUE(shown.end());
        EXPECT_EQ(shown.process().exitCode(), 0);
    }

    const ToolRun unregistered = hitwallAX(QStringLiteral("--unregister"));
    ASSERT_EQ(unregistered.code, 0) << unregistered.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(registrationFile()));
    EXPECT_FALSE(QFileInfo::exists(entryFile()));
    EXPECT_EQ(ChartHome::read(mimeApps()), others);
    EXPECT_EQ(defaultHandler(QStringLiteral("hitwall")), QString());
}

TEST_F(HitwallAXRegistration, TheUsersOwnHandlerOfTheLinksStaysTheDefault)
{
    ASSERT_TRUE(writeAll(path(QStringLiteral("data/applications/other.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
                         "MimeType=x-scheme-handler/hitwall;\n"));
    const QByteArray list = "[Default Applications]\nx-scheme-handler/hitwall=other.desktop;\n";
    ASSERT_TRUE(writeAll(mimeApps(), list));

    ASSERT_EQ(hitwallAX(QStringLiteral("--register")).code, 0);
    EXPECT_TRUE(QFileInfo::exists(entryFile())) << "the entry is written all the same";
    EXPECT_TRUE(QFileInfo::exists(registrationFile()));
    EXPECT_EQ(ChartHome::read(mimeApps()), list);
    EXPECT_EQ(defaultHandler(QStringLiteral("hitwall")), QStringLiteral("other.desktop"));

    ASSERT_EQ(hitwallAX(QStringLiteral("--unregister")).code, 0);
    EXPECT_FALSE(QFileInfo::exists(entryFile()));
    EXPECT_FALSE(QFileInfo::exists(registrationFile()));
    EXPECT_EQ(ChartHome::read(mimeApps()), list);
    EXPECT_EQ(defaultHandler(QStringLiteral("hitwall")), QStringLiteral("other.desktop"));
}

} // namespace
