// The HitwallAX program of this build: it shows the control through the
// plugin library, and registers the control and the "hitwall:" links.

#include "ChartHome.h"
#include "ChartSite.h"
#include "ProcessStatus.h"
#include "ProgramEnvironment.h"
#include "ToolRun.h"

#include "hitwallax/control/HitwallAX.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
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
    // shipped: the folder of shipped data the program reads (the build's
    // unless given).
    explicit HitwallAXProcess(const TemporaryHome &home, const QString &user = {}, const QString &shipped = {})
    {
        QProcessEnvironment env = desktopEnvironment(home, user.isEmpty() ? m_user.path() : user);
        if (!shipped.isEmpty())
            env.insert(QStringLiteral("KAVO_DATA_DIR"), shipped);
        m_process.setProcessEnvironment(env);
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

// The terminal shows only what a user acts on: a list page that cannot be
// fetched, the control's debug lines and Qt's own messages go to the
// program's log, HitwallAX.log in its folder; with nothing registered, no
// registration file is opened by an empty name.
TEST(HitwallAXProgram, ItsTerminalGetsNoDebugLineNorQtMessageTheyGoToItsLog)
{
    ChartSite site;
    ASSERT_TRUE(site.start());
    site.breakCellarList();
    ChartHome home;
    writeEngineFiles(site, home);
    const QString log = home.path(QStringLiteral("HitwallAX.log"));
    const QByteArray notFetched = "Scan page " + site.url(QStringLiteral("/cellar/deep")).toUtf8() + " not fetched";
    HitwallAXProcess hitwall(home.home());
    ASSERT_TRUE(hitwall.start());
    // Told somewhere: in the log, or on the terminal.
    QByteArray out;
    QByteArray err;
    const QDeadlineTimer deadline(180000);
    while (!ChartHome::read(log).contains(notFetched) && !out.contains(notFetched) && !err.contains(notFetched)
           && !deadline.hasExpired() && hitwall.process().state() == QProcess::Running) {
        hitwall.process().waitForReadyRead(100);
        out += hitwall.process().readAllStandardOutput();
        err += hitwall.process().readAllStandardError();
    }
    EXPECT_TRUE(hitwall.end());
    EXPECT_EQ(hitwall.process().exitCode(), 0);
    out += hitwall.process().readAllStandardOutput();
    err += hitwall.process().readAllStandardError();
    EXPECT_TRUE(ChartHome::read(log).contains(notFetched)) << ChartHome::read(log).constData();
    for (const QByteArray &terminal : {out, err}) {
        EXPECT_FALSE(terminal.contains("[debug]")) << terminal.constData();
        EXPECT_FALSE(terminal.contains("not fetched")) << terminal.constData();
        EXPECT_FALSE(terminal.contains("QFSFileEngine")) << terminal.constData();
    }
    EXPECT_EQ(err, QByteArray()) << "Qt's messages are the log's";
    EXPECT_TRUE(out.startsWith("HitwallAX: showing the control of ")) << out.constData();
    EXPECT_EQ(out.count('\n'), 1) << out.constData();
    EXPECT_FALSE(ChartHome::read(log).contains("QFSFileEngine"));
}

// SIGTERM while a list's page hangs: the program ends at once, cutting
// the fetch off, and with 0.
TEST(HitwallAXProgram, EndsAtOnceWhileAListPageHangs)
{
    ChartSite site;
    ASSERT_TRUE(site.start());
    ChartHome home;
    site.writeEngineFiles(home, QStringLiteral("/hang"));
    HitwallAXProcess hitwall(home.home());
    ASSERT_TRUE(hitwall.start());
    ASSERT_TRUE(waitFor([&] { return site.requestsFor("/hang") == 1; }, 180000)) << hitwall.output().toStdString();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(hitwall.end());
    // The page would hang for two minutes, its fetch's time-out is 30 s.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(hitwall.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hitwall.process().exitCode(), 0);
}

// The build's shipped data in a folder of their own, as a user finds them:
// the made-up sites of the chart lists and specials, and the music portal
// an engine update would name, all on the loopback site. Pages of the
// shipped template are served at the shipped lists' paths.
class ShippedCharts
{
public:
    explicit ShippedCharts(LoopbackHttpServer &Server)
        : m_server(Server)
    {}

    bool make()
    {
        const QString root = m_server.url(QString()).chopped(1);
        const QDir from(QStringLiteral(KAVO_SOURCE_DIR "/data"));
        QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = from.relativeFilePath(file);
            QByteArray bytes = ChartHome::read(file);
            if (relative.contains(QStringLiteral("/Engines/")))
                bytes.replace("http://charts.songhall.example", root.toUtf8())
                    .replace("http://www.tunecellar.example", root.toUtf8());
            if (relative.endsWith(QStringLiteral("/Engines/ZhangMen.ini")))
                bytes = portalRules(root);
            if (!writeAll(path() + u'/' + relative, bytes))
                return false;
        }
        const auto page = [](const QByteArray &body) {
            LoopbackHttpServer::Reply reply;
            reply.body = "<html><body>" + body + "</body></html>";
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            return reply;
        };
        const auto song = [](const char *title, const char *artist) {
            return QByteArray("<li class=\"song\"><b>") + title + "</b><i>" + artist + "</i></li>";
        };
        m_server.setReply("/top100.html", page("<ul>" + song("Love", "Songbird") + song("Rain", "Cloud") + "</ul>"));
        m_server.setReply("/new.html", page("<ul>" + song("Morning", "Lark") + "</ul>"));
        m_server.setReply("/charts/week", page("<ul>" + song("Echo", "Cave Band") + "</ul>"));
        m_server.setReply("/specials/summer.html",
                          page("<a href=\"" + root.toUtf8() + "/find?word=Summer+Song\">1</a><a href=\"" + root.toUtf8()
                               + "/find?word=Beach\">2</a>"));
        m_server.setReply("/promotion/7.html",
                          page("<h1>Night Album</h1><li>first song</li><li>second song</li><li>third song</li>"));
        return true;
    }

    QString path() const { return m_dir.filePath(QStringLiteral("shipped")); }
    QString albumPage() const { return m_server.url(QStringLiteral("/promotion/7.html")); }
    int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        for (const LoopbackHttpServer::Request &request : m_server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
    // Each shipped list's page asked for this often.
    bool listsAsked(int times) const
    {
        return requestsFor("/top100.html") == times && requestsFor("/new.html") == times
               && requestsFor("/charts/week") == times;
    }

private:
    static QByteArray portalRules(const QString &root)
    {
        return "[General]\r\nHomeUrl=" + root.toUtf8()
               + "/?id=1\r\n[AlbumScanFields]\r\nFieldCount=2\r\nItemTitle0=0,Title\r\nItemTitle1=0,Keyword\r\n"
                 "[ScanItem_Title]\r\nTitle=AlbumTitle\r\nScanFirst=<h1>\r\nScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</"
                 "h1>\r\n"
                 "DataCalled=0\r\n"
                 "[ScanItem_Keyword]\r\nTitle=SongKeyword\r\nScanFirst=<li>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                 "ScanTo=</li>\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n[PresetAlbums]\r\nCount=0\r\n";
    }

    LoopbackHttpServer &m_server;
    QTemporaryDir m_dir;
};

// The keyword files the program keeps under its folder.
QStringList keywordFiles(const TemporaryHome &Home)
{
    QStringList files;
    QDirIterator it(Home.path(), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(Home.path()).relativeFilePath(it.next()));
    return files;
}

// HitwallAX over the shipped data in a fresh program folder.
class HitwallAXShippedData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.start());
        ASSERT_TRUE(m_shipped.make());
    }

    // One start, until the lists were asked for Times times in all and
    // their cache was written anew; then the program's end with 0.
    void runUntil(int Times)
    {
        const QString cache = m_home.path() + QStringLiteral("/BatchDownEngines.dat");
        const QDateTime before = QFileInfo(cache).lastModified();
        HitwallAXProcess hitwall(m_home, m_user.path(), m_shipped.path());
        ASSERT_TRUE(hitwall.start());
        ASSERT_TRUE(waitFor(
            [&] {
                return m_shipped.listsAsked(Times) && QFileInfo::exists(cache)
                       && QFileInfo(cache).lastModified() != before;
            },
            180000))
            << hitwall.output().toStdString();
        EXPECT_TRUE(hitwall.end());
        EXPECT_EQ(hitwall.process().exitCode(), 0);
    }

    ChartSite m_site;
    ShippedCharts m_shipped{m_site.server()};
    TemporaryHome m_home;
    QTemporaryDir m_user;
};

// The first start fetches the lists, and no special's page, which waits
// for the user's choice; the second start still finds every shipped list:
// nothing was written where they are looked up.
TEST_F(HitwallAXShippedData, EveryStartShowsTheShippedChartsAndFetchesNoSpecialUnasked)
{
    ASSERT_NO_FATAL_FAILURE(runUntil(1));
    EXPECT_EQ(m_shipped.requestsFor("/specials/summer.html"), 0);
    EXPECT_EQ(keywordFiles(m_home), QStringList());
    EXPECT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/Languages")));
    ASSERT_NO_FATAL_FAILURE(runUntil(2));
    EXPECT_EQ(m_shipped.requestsFor("/specials/summer.html"), 0);
    EXPECT_FALSE(ChartHome::read(m_home.path() + QStringLiteral("/BatchDownEngines.dat")).isEmpty());
}

// After HitwallAX ran, kavo still finds the shipped language files: an
// album link of the portal imports its album.
TEST_F(HitwallAXShippedData, KavoImportsAnAlbumPageAfterHitwallAXRan)
{
    ASSERT_NO_FATAL_FAILURE(runUntil(1));

    // Nothing plays, searches lyrics or asks for a folder at start.
    ASSERT_TRUE(m_home.write(QStringLiteral("kavo.ini"),
                             "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                             "[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"));
    QProcessEnvironment env = desktopEnvironment(m_home, m_user.path());
    env.insert(QStringLiteral("KAVO_DATA_DIR"), m_shipped.path());
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/kavo-test/native"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess kavo;
    kavo.setProcessEnvironment(env);
    kavo.setProcessChannelMode(QProcess::ForwardedChannels);
    kavo.start(QStringLiteral(KAVO_PROGRAM), {QStringLiteral("kavo://ZMAD?") + m_shipped.albumPage()});
    ASSERT_TRUE(kavo.waitForStarted(30000));
    const QByteArray read = "Album page read: " + m_shipped.albumPage().toUtf8() + ": Night Album, 3 songs";
    const QString log = m_home.path() + QStringLiteral("/kavo.log");
    EXPECT_TRUE(
        waitFor([&] { return ChartHome::read(log).contains(read) || kavo.state() == QProcess::NotRunning; }, 180000));
    EXPECT_TRUE(ChartHome::read(log).contains(read)) << ChartHome::read(log).constData();
    // kavo shows the album and waits: it goes with what it started.
    for (const qint64 pid :
         testsupport::processesWithEnvironment("XDG_RUNTIME_DIR=" + QFile::encodeName(m_home.runtimeFolder())))
        ::kill(pid_t(pid), SIGKILL);
    kavo.waitForFinished(30000);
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
