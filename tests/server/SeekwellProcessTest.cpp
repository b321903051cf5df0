#include "MusicSites.h"
#include "ProcessStatus.h"
#include "ProgramEnvironment.h"
#include "QtApp.h"
#include "QtPrinters.h"
#include "RawHttp.h"
#include "ReplyDocument.h"
#include "TemporaryHome.h"

#include "foundation/SearchServerIds.h"
#include "platform/IniFile.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// The real Seekwell program, started with the test's program folder.
class SeekwellProcess
{
public:
    explicit SeekwellProcess(const TemporaryHome &home, const QString &asanOptions = {})
    {
        m_process.setProcessEnvironment(testsupport::programEnvironment(home, m_user.path(), asanOptions));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProgram(QStringLiteral(KAVO_SEEKWELL));
    }
    ~SeekwellProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool start() { return m_process.start(), m_process.waitForStarted(30000); }
    QProcess &process() { return m_process; }
    // What the server made in the user's data folder.
    QStringList userDataFiles() const
    {
        QStringList found;
        QDirIterator it(m_user.filePath(QStringLiteral("data")), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

private:
    QTemporaryDir m_user;
    QProcess m_process;
};

int boundPort(const TemporaryHome &home)
{
    platform::IniFile params(home.file(QStringLiteral("EngineParams.ini")));
    return params.readInteger(u"Socket", u"BindPort", -1);
}

// Waits until the server's window takes messages and its port answers.
bool waitUntilServing(const TemporaryHome &home, int notPort, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const int port = boundPort(home);
        if (port > 0 && port != notPort && platform::isLocalEndpointPresent(SearchServer::WindowCaption(), 1000)
            && rawhttp::get(quint16(port), "/session", "GET", 5000).status == 200)
            return true;
        QThread::msleep(200);
    }
    return false;
}

// The processes that run with this program folder: a server and the
// browser engine's helpers it started.
QList<qint64> processesOf(const TemporaryHome &home)
{
    QList<qint64> found;
    const QByteArray mark = "KAVO_HOME=" + QFile::encodeName(home.path());
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 pid = it.fileName().toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(it.filePath() + QStringLiteral("/environ"));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            found.append(pid);
    }
    return found;
}

// The browser engine's processes that pid started: its children whose
// program is the engine's helper.
QList<qint64> browserEngineChildren(qint64 pid)
{
    QList<qint64> found;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && commandLine.open(QIODevice::ReadOnly)
                && commandLine.readAll().split('\0').value(0).endsWith("QtWebEngineProcess"))
                found.append(child.trimmed().toLongLong());
        }
    }
    return found;
}

QByteArray logText(const TemporaryHome &home)
{
    QFile log(home.file(QStringLiteral("Seekwell.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

TEST(SeekwellProcessTest, ServesSearchesOnLoopbackAndEndsOnTheStopMessage)
{
    TemporaryHome home;
    MusicSites sites;
    ASSERT_TRUE(sites.start());
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine()},
                                    {QStringLiteral("Stall.ini"), sites.stallEngine()},
                                    {QStringLiteral("TuneCellar.ini"), sites.tuneCellarEngine()}});
    // The stored port is held by another socket: the server takes a later one.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    home.write(QStringLiteral("EngineParams.ini"),
               "[Socket]\r\nBindPort=" + QByteArray::number(holder.serverPort())
                   + "\r\n[LinkCheck]\r\nProbePrivateAddresses=1\r\n");

    SeekwellProcess server(home);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntilServing(home, holder.serverPort()));
    const int port = boundPort(home);
    EXPECT_GT(port, int(holder.serverPort()));

    // A search: the reply document of the links found.
    const rawhttp::Reply found = rawhttp::get(quint16(port), "/search?Key=qing+tian&mime=0");
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.header("Content-Type"), QByteArray("text/html"));
    EXPECT_TRUE(found.body.startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<LinkGroups Keyword=\"qing tian\""));
    const ReplyDocument reply = ReplyDocument::parse(found.body);
    ASSERT_TRUE(reply.valid);
    EXPECT_GE(reply.links.size(), 5u);
    EXPECT_NE(reply.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);

    const struct
    {
        const char *target;
        int status;
    } rows[] = {{"/unknown?Key=abc", 504}, {"/search?Key=&mime=0", 504}, {"/search", 504},
                {"/search?mime=2", 504},   {"/search?Key=qing+tian&mime=5", 200}};
    for (const auto &row : rows) {
        const rawhttp::Reply reply = rawhttp::get(quint16(port), row.target);
        EXPECT_EQ(reply.status, row.status) << row.target;
        EXPECT_TRUE(reply.body.isEmpty()) << row.target;
    }

    // Hostile requests leave it answering.
    rawhttp::get(quint16(port), "/search?Key=" + QByteArray(16000, 'x') + "&mime=0", "GET", 120000);
    rawhttp::get(quint16(port), "/search?Key=%FF%FE%80\xff\xfe&mime=%FF");
    const int fd = rawhttp::connectTo(quint16(port));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawhttp::sendAll(fd, rawhttp::request("GET", "/search?Key=stall&mime=0")));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return sites.requestsTo("/stall") > 0; }, 60000));
    ::close(fd); // the client leaves in the middle of the search
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return logText(home).contains("ServerCenter stopped"); }, 30000));
    EXPECT_EQ(rawhttp::get(quint16(port), "/session").status, 200);
    EXPECT_EQ(rawhttp::get(quint16(port), "/search?Key=qing+tian&mime=2").status, 200);
    EXPECT_LT(clock.elapsed(), 60000);

    // A second start finds the first and ends at once.
    SeekwellProcess second(home);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.process().waitForFinished(60000));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(server.process().state(), QProcess::Running);

    // kavo's stop: the private message, then the close command.
    std::thread stopper([] {
        platform::sendLocalMessage(SearchServer::WindowCaption(), {SearchServer::StopMessage, {}}, 10000);
        platform::sendLocalMessage(SearchServer::WindowCaption(), SearchServer::SysCommand(SearchServer::CloseCommand),
                                   10000);
    });
    stopper.join();
    ASSERT_TRUE(server.process().waitForFinished(60000));
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process().exitCode(), 0);
    EXPECT_FALSE(platform::isLocalEndpointPresent(SearchServer::WindowCaption(), 1000));
}

// Its log on a full disk: every write to /dev/full fails with "No space
// left on device". The server drops the lines and goes on answering.
TEST(SeekwellProcessTest, ALogOnAFullDiskLeavesTheServerAnswering)
{
    TemporaryHome home;
    MusicSites sites;
    ASSERT_TRUE(sites.start());
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine()},
                                    {QStringLiteral("TuneCellar.ini"), sites.tuneCellarEngine()}});
    home.write(QStringLiteral("EngineParams.ini"), "[LinkCheck]\r\nProbePrivateAddresses=1\r\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), home.file(QStringLiteral("Seekwell.log"))));

    SeekwellProcess server(home);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntilServing(home, -1));
    const int port = boundPort(home);
    // More searches than a full disk once let it answer.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Searches of new keywords and of one the server has answered.
        const QByteArray key = i % 3 == 0 ? QByteArray("qing+tian") : "song+" + QByteArray::number(i);
        const rawhttp::Reply found = rawhttp::get(quint16(port), "/search?Key=" + key + "&mime=0");
        ASSERT_EQ(found.status, 200);
        EXPECT_TRUE(ReplyDocument::parse(found.body).valid);
        // The log writer's rounds come between the searches.
        QThread::msleep(150);
    }
    const ReplyDocument reply =
        ReplyDocument::parse(rawhttp::get(quint16(port), "/search?Key=qing+tian&mime=0").body);
    ASSERT_TRUE(reply.valid);
    EXPECT_NE(reply.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);
    EXPECT_EQ(server.process().state(), QProcess::Running);
}

TEST(SeekwellProcessTest, EnginesThatFetchOverHttpStartNoBrowserEngine)
{
    TemporaryHome home;
    MusicSites sites;
    ASSERT_TRUE(sites.start());
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)},
                                    {QStringLiteral("TuneCellar.ini"), sites.tuneCellarEngine()}});
    home.write(QStringLiteral("EngineParams.ini"), "[LinkCheck]\r\nProbePrivateAddresses=1\r\n");
    SeekwellProcess server(home);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntilServing(home, -1));
    const qint64 pid = server.process().processId();

    const rawhttp::Reply found = rawhttp::get(quint16(boundPort(home)), "/search?Key=qing+tian&mime=0");
    ASSERT_EQ(found.status, 200);
    const ReplyDocument reply = ReplyDocument::parse(found.body);
    ASSERT_TRUE(reply.valid);
    EXPECT_NE(reply.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);
    EXPECT_GE(sites.requestsTo("/song/"), 1); // TuneCellar's song pages, over HTTP
    // Time enough for helpers that a page would have started.
    testsupport::processEventsUntil([] { return false; }, 2000);
    EXPECT_TRUE(browserEngineChildren(pid).isEmpty()) << browserEngineChildren(pid).size() << " helpers";
    EXPECT_EQ(sites.BrowserVisitsMost.load(), 0);

    server.process().terminate();
    ASSERT_TRUE(server.process().waitForFinished(30000));
}

TEST(SeekwellProcessTest, AnEngineThatFetchesThroughTheBrowserStartsItAndFinds)
{
    TemporaryHome home;
    MusicSites sites;
    ASSERT_TRUE(sites.start());
    QByteArray engine = sites.songHallEngine(1);
    engine.replace("WebScanGetMethod=ugmHttp", "WebScanGetMethod=ugmWebBrowser");
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), engine}});
    home.write(QStringLiteral("EngineParams.ini"), "[LinkCheck]\r\nProbePrivateAddresses=1\r\n");
    SeekwellProcess server(home);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntilServing(home, -1));
    const qint64 pid = server.process().processId();
    EXPECT_TRUE(browserEngineChildren(pid).isEmpty()) << "started before any search";

    const rawhttp::Reply found = rawhttp::get(quint16(boundPort(home)), "/search?Key=qing+tian&mime=0", "GET", 240000);
    ASSERT_EQ(found.status, 200);
    const ReplyDocument reply = ReplyDocument::parse(found.body);
    ASSERT_TRUE(reply.valid) << found.body.toStdString();
    EXPECT_NE(reply.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);
    EXPECT_GE(sites.BrowserVisitsMost.load(), 1); // the result page came to the browser
    EXPECT_FALSE(browserEngineChildren(pid).isEmpty());

    server.process().terminate();
    ASSERT_TRUE(server.process().waitForFinished(30000));
    // The browser engine kept its storage to itself: nothing in the user's
    // data folder.
    EXPECT_EQ(server.userDataFiles(), QStringList());
}

// A program folder with the made-up sites and the result cache on.
struct SeekwellStressFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(sites.start());
        MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)},
                                        {QStringLiteral("Stall.ini"), sites.stallEngine()}});
        home.write(QStringLiteral("PowerEngines.txt"), "on\r\n");
    }
    void TearDown() override
    {
        // Nothing of the servers stays behind.
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return processesOf(home).isEmpty(); }, 30000))
            << processesOf(home).size() << " processes left";
        for (const qint64 pid : processesOf(home))
            ::kill(pid_t(pid), SIGKILL);
    }

    // Starts a server and waits until it serves; its port, as it wrote it
    // (the port of an earlier one may be another program's by now).
    int startServer(SeekwellProcess &server)
    {
        home.write(QStringLiteral("EngineParams.ini"), "[LinkCheck]\r\nProbePrivateAddresses=1\r\n");
        return server.start() && waitUntilServing(home, -1) ? boundPort(home) : 0;
    }

    // A search that found links (SongHall) and goes on (Stall) while the
    // server is stopped.
    void startLongSearch(quint16 port, std::thread &client)
    {
        client = std::thread([port] { rawhttp::get(port, "/search?Key=stall", "GET", 180000); });
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return sites.requestsTo("/stall") > 0 && sites.requestsTo("/files/") > 0; }, 120000));
    }

    TemporaryHome home;
    MusicSites sites;
};

TEST_F(SeekwellStressFixture, AStopDuringASearchEndsTheServerAtOnceAndANewOneServes)
{
    for (const bool bySignal : {true, false}) {
        SeekwellProcess server(home);
        const int port = startServer(server);
        ASSERT_GT(port, 0);
        std::thread client;
        // The client returns once the server is gone, also when the test
        // fails on the way.
        const auto joinClient = qScopeGuard([&] {
            if (!client.joinable())
                return;
            server.process().kill();
            server.process().waitForFinished(10000);
            client.join();
        });
        ASSERT_NO_FATAL_FAILURE(startLongSearch(quint16(port), client));

        QElapsedTimer clock;
        clock.start();
        if (bySignal) {
            server.process().terminate(); // SIGTERM
        } else {
            // kavo's stop: the private message frees the server's name at
            // once; the close command that follows ends it.
            ASSERT_TRUE(
                platform::sendLocalMessage(SearchServer::WindowCaption(), {SearchServer::StopMessage, {}}, 10000)
                    .delivered);
            EXPECT_FALSE(platform::InstanceLock::isClaimedElsewhere(QStringLiteral("Seekwell")));
            clock.restart();
            platform::sendLocalMessage(SearchServer::WindowCaption(),
                                       SearchServer::SysCommand(SearchServer::CloseCommand), 10000);
        }
        ASSERT_TRUE(server.process().waitForFinished(30000));
        // The stalled search would hold a server that waited for it until
        // the test ends it.
        EXPECT_LT(clock.elapsed(), 30000) << (bySignal ? "SIGTERM" : "stop message");
        EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.process().exitCode(), 0);
        client.join();
        EXPECT_TRUE(logText(home).contains("Seekwell ends"));

        // The next server starts at once and answers.
        SeekwellProcess next(home);
        const int nextPort = startServer(next);
        ASSERT_GT(nextPort, 0);
        const rawhttp::Reply found = rawhttp::get(quint16(nextPort), "/search?Key=qing+tian");
        EXPECT_EQ(found.status, 200);
        EXPECT_TRUE(ReplyDocument::parse(found.body).valid);
        next.process().terminate();
        ASSERT_TRUE(next.process().waitForFinished(30000));
    }
}

TEST_F(SeekwellStressFixture, AThousandSlowClientsTakeNoSlotOfANormalSearch)
{
    constexpr int SlowClients = 1000;
    // The test's own end of the connections needs as many files.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < rlim_t(SlowClients + 512)) {
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < rlim_t(SlowClients + 512))
            GTEST_SKIP() << "the system allows only " << files.rlim_max << " open files";
        files.rlim_cur = rlim_t(SlowClients + 512);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    // Freed memory is used again soon, so that what the server holds shows.
    SeekwellProcess server(home, QStringLiteral("quarantine_size_mb=4"));
    const int port = startServer(server);
    ASSERT_GT(port, 0);
    const qint64 pid = server.process().processId();
    // A first search fills the result cache.
    ASSERT_EQ(rawhttp::get(quint16(port), "/search?Key=qing+tian").status, 200);
    const qint64 baseline = testsupport::residentKiB(pid);

    std::vector<qint64> afterRounds;
    for (int round = 0; round < 2; ++round) {
        // Each sends one byte of its request head and then nothing.
        std::vector<int> slow;
        for (int i = 0; i < SlowClients; ++i) {
            const int fd = rawhttp::connectTo(quint16(port));
            ASSERT_GE(fd, 0) << i;
            rawhttp::sendAll(fd, "G");
            slow.push_back(fd);
        }
        // A normal search and the session page are answered meanwhile, while
        // every slow client still holds its connection: a search that waited
        // for a slot would get one only once the head time-out dropped them.
        const rawhttp::Reply found = rawhttp::get(quint16(port), "/search?Key=qing+tian", "GET", 30000);
        EXPECT_EQ(found.status, 200);
        EXPECT_EQ(rawhttp::get(quint16(port), "/session", "GET", 30000).status, 200);
        int droppedEarly = 0;
        for (const int fd : slow) {
            char byte = 0;
            const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            droppedEarly += got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? 1 : 0;
        }
        EXPECT_EQ(droppedEarly, 0) << "slow clients dropped before the search was answered";

        // Their heads never come whole: they are dropped within seconds.
        QElapsedTimer clock;
        clock.start();
        int dropped = 0;
        for (const int fd : slow) {
            const rawhttp::Reply end = rawhttp::readReply(fd, int(std::max<qint64>(1, 60000 - clock.elapsed())));
            dropped += end.closed ? 1 : 0;
            ::close(fd);
        }
        EXPECT_EQ(dropped, SlowClients);
        EXPECT_LT(clock.elapsed(), 30000);
        afterRounds.push_back(testsupport::residentKiB(pid));
    }
    // Memory stays flat: the second thousand costs nothing more.
    EXPECT_LT(afterRounds[0] - baseline, 64 * 1024) << baseline << " KiB at first";
    EXPECT_LT(afterRounds[1] - afterRounds[0], 8 * 1024) << afterRounds[0] << " KiB after the first round";
    server.process().terminate();
    ASSERT_TRUE(server.process().waitForFinished(30000));
}

} // namespace
