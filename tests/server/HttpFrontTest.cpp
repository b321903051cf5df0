/*
 * Runs the HTTP front end to end over loopback with centres that echo the request instead of
 * searching, and tests the query parser, the stored port and the request threads on their own. The
 * front builds its centres through a factory, so a test never holds one; it steers and watches
 * them through a shared CentreLog. Centres run on the front's threads: a test changes released
 * under the log's lock and then notifies, or a held request sleeps on. A request's entry can
 * outlast its reply for a moment, so tests poll counts and log lines with processEventsUntil
 * before they check them.
 */
#include "QtApp.h"
#include "RawHttp.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"

#include "foundation/LocalSettings.h"
#include "platform/IniFile.h"
#include "server/EnginesUtils.h"
#include "server/HttpSrvMan.h"
#include "server/RequestThreads.h"
#include "server/ServerRequest.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>

namespace {

// What the test's centres share with the test.
struct CentreLog
{
    // Centres take it to write requests and stops, tests to change released while requests are
    // held.
    std::mutex lock;
    // A new request, a changed released and a stop all notify it, so a waiter has to test its own
    // condition after each wake-up.
    std::condition_variable changed;
    std::vector<TMdrServerRequest> requests;
    // Counts the StopSearch calls of all centres that share this log, so 0 means that no search
    // was told to stop.
    int stops = 0;
    // With released at 3, block=0 to block=2 go on and block=3 keeps waiting.
    int released = 0; // blocked requests with a number below this go on
    // Atomic because HandleAtOnce raises it without taking the lock.
    std::atomic<int> atOnce{0};

    // Stores a copy under the lock, since requests served by different threads can get here
    // together.
    void record(const TMdrServerRequest &request)
    {
        std::lock_guard guard(lock);
        requests.push_back(request);
        changed.notify_all();
    }
};

// Answers with what it was asked; "block=N" waits until released or stopped;
// "now" is answered where it arrives, as cached searches are.
class EchoCentre : public TMdrServerCenter
{
public:
    // The log is borrowed and must outlive the centre.
    explicit EchoCentre(CentreLog *log)
        : m_log(log)
    {}

    // The presence of "now" decides, not its value, so now=0 is answered here too. A request taken
    // here is not recorded, so a test can tell from empty requests that HandleRequest never ran.
    bool HandleAtOnce(const TMdrServerRequest &request, TMdrServerResponse &response, int &status) override
    {
        bool now = false;
        request.Param(QStringLiteral("now"), &now);
        if (!now)
            return false;
        response.Content = "at once";
        status = 203;
        ++m_log->atOnce;
        return true;
    }

    // Records the request before it blocks, so a test can see that a search has begun while it is
    // still held. The body is built after the wait and therefore ends in " stopped" when
    // StopSearch ended it.
    int HandleRequest(const TMdrServerRequest &request, TMdrServerResponse &response) override
    {
        m_log->record(request);
        bool blocked = false;
        // The flag, not the number, tells whether to wait: block=0 is a blocking request too,
        // released once released reaches 1.
        const int number = request.Param(QStringLiteral("block"), &blocked).toInt();
        if (blocked) {
            std::unique_lock guard(m_log->lock);
            // The wait gives the lock up, so StopSearch and the test can take it meanwhile. The
            // limit of 60 seconds keeps a release that never comes from hanging the test run; the
            // request then answers as if released.
            m_log->changed.wait_for(guard, std::chrono::seconds(60),
                                    [&] { return m_stopped || number < m_log->released; });
        }
        response.Content = "path=" + request.Path.toUtf8() + (m_stopped ? " stopped" : "");
        // status=504 in the query makes 504 the reply's status. Without it, or with text that is
        // no number, toInt gives 0 and 200 is used.
        const int status = request.Param(QStringLiteral("status")).toInt();
        return status ? status : 200;
    }
    // Has to come from another thread while HandleRequest waits. The flag is set under the lock
    // that the waiting side holds when it tests it, so the wake-up cannot be lost; a stop that
    // comes before the wait lets it pass at once.
    void StopSearch() override
    {
        std::lock_guard guard(m_log->lock);
        m_stopped = true;
        ++m_log->stops;
        m_log->changed.notify_all();
    }

private:
    CentreLog *m_log;
    // Belongs to one centre, so stopping one search leaves the others on the same log waiting.
    bool m_stopped = false;
};

// Each call of the factory makes a new centre, all writing to the same log, which must outlive the
// front.
TfmHTTPServerMain::TCenterFactory echoFactory(CentreLog *log)
{
    return [log] { return std::make_unique<EchoCentre>(log); };
}

// Reads the file itself instead of asking ReadEngineBindPort, so a test sees what was really
// written. The fallback of -1 cannot be mistaken for a port.
int storedPort(const TemporaryHome &home)
{
    platform::IniFile params(home.file(QStringLiteral("EngineParams.ini")));
    return params.readInteger(u"Socket", u"BindPort", -1);
}

TEST(ServerRequestTest, SplitsTheQueryAsTheFrontReadsIt)
{
    // A plus sign becomes a blank and %2B a plus, so a+b%2Bc reads as "a b+c". Only the first
    // equals sign splits, which keeps 1=2 whole as the value of z. Names are decoded as well:
    // %4e%41ME is NAME, and it is found in any case.
    const TMdrServerRequest request =
        ParseServerRequest("GET", "/Search?KEY=a+b%2Bc&mime=2&x&y=&z=1=2&&%4e%41ME=%25zz&bad=%G1%");
    EXPECT_EQ(request.Path, QStringLiteral("/Search"));
    EXPECT_EQ(request.Param(QStringLiteral("key")), QStringLiteral("a b+c"));
    EXPECT_EQ(request.Param(QStringLiteral("Mime")), QStringLiteral("2"));
    // The flag is what tells a parameter without a value, such as x, from one that is not there.
    bool found = false;
    EXPECT_EQ(request.Param(QStringLiteral("x"), &found), QString());
    EXPECT_TRUE(found);
    EXPECT_EQ(request.Param(QStringLiteral("z")), QStringLiteral("1=2"));
    EXPECT_EQ(request.Param(QStringLiteral("name")), QStringLiteral("%zz"));
    // G1 is no pair of hex digits and the last percent sign has nothing after it, so both stay as
    // they stand.
    EXPECT_EQ(request.Param(QStringLiteral("bad")), QStringLiteral("%G1%"));
    request.Param(QStringLiteral("missing"), &found);
    EXPECT_FALSE(found);
    // KEY, mime, x, y, z, NAME and bad make seven; the empty piece between the two ampersands adds
    // none.
    EXPECT_EQ(request.Params.size(), 7);

    // A bare question mark gives no parameter, not one with an empty name.
    EXPECT_TRUE(ParseServerRequest("GET", "/search?").Params.isEmpty());
    EXPECT_TRUE(ParseServerRequest("GET", "/search").Params.isEmpty());
    // The keyword's bytes are GBK; a doubly escaped blank stays escaped once.
    const TMdrServerRequest chinese = ParseServerRequest("GET", "/s%20p?Key=\xc7\xe7\xcc\xec%2520");
    // Escapes in the path are decoded too, so %20 becomes a blank.
    EXPECT_EQ(chinese.Path, QStringLiteral("/s p"));
    EXPECT_EQ(chinese.Param(QStringLiteral("key")), QStringLiteral("晴天%20"));
}

TEST(EnginesUtilsTest, SplitsCommaListsAndWritesThePort)
{
    // The entry from before shows that the list is replaced and not added to.
    QStringList list{QStringLiteral("old")};
    // Splitting at the commas gives five pieces, three of them empty and dropped. The blank inside
    // "b c" does not split.
    SplitCommaList(QStringLiteral(",a,,b c,"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
    SplitCommaList(QString(), list);
    EXPECT_TRUE(list.isEmpty());

    // Made before the port is written, so that the parameter file lies in the temporary folder.
    TemporaryHome home;
    EXPECT_TRUE(WriteEngineBindPort(7001));
    EXPECT_EQ(ReadEngineBindPort(), 7001);
}

// A free port away from the default, which other servers and their clients
// on this machine use.
quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port. The socket closes on return, so the
    // port is not held for the caller; a front that finds it taken by then walks up to another. A
    // failed listen gives 0.
    QTcpServer free;
    return free.listen(QHostAddress::LocalHost, 0) ? free.serverPort() : 0;
}

// A front on a fresh program folder, listening on a port of its own, with
// the test's centres.
struct ListeningFront : ::testing::Test
{
    // The port has to be stored before Activate, which begins its walk there. A failed ASSERT here
    // keeps the test body from running, so the tests can use front and port() without checking
    // them.
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(WriteEngineBindPort(freePort()));
        front = std::make_unique<TfmHTTPServerMain>(echoFactory(&log));
        ASSERT_TRUE(front->Activate());
    }
    // Valid only while the front listens; after Deactivate, Port gives 0.
    quint16 port() const { return quint16(front->Port()); }

    // Members are destroyed in reverse order: front goes first, while the log its centres write to
    // and its folder still exist.
    TemporaryHome home;
    CentreLog log;
    SeekwellLogCapture capture;
    std::unique_ptr<TfmHTTPServerMain> front;
};

TEST(HttpFrontTest, WalksUpFromTheStoredPortToTheFirstFreeOneAndStoresIt)
{
    testsupport::ensureQtApp();
    TemporaryHome home;
    // Stays open to the end of the test, so the stored port is certain to be taken.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(WriteEngineBindPort(holder.serverPort()));

    CentreLog log;
    SeekwellLogCapture capture;
    TfmHTTPServerMain front(echoFactory(&log));
    EXPECT_FALSE(front.CacheUsed());
    ASSERT_TRUE(front.Activate());
    // Not tested for the very next number, as other programs may hold that one as well.
    EXPECT_GT(front.Port(), int(holder.serverPort()));
    EXPECT_EQ(storedPort(home), front.Port());
    EXPECT_TRUE(capture.contains("Exception EBindError in Activate."));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("HTTP Server start success, addr: 127.0.0.1, port: %1").arg(front.Port()).toStdString()));
    const int first = front.Port();
    EXPECT_TRUE(front.Activate()); // already listening: nothing changes
    EXPECT_EQ(front.Port(), first);

    // A second server finds both ports taken.
    TfmHTTPServerMain second(echoFactory(&log));
    // Starts at the stored port, which is now the first server's own, and walks on from there.
    ASSERT_TRUE(second.Activate());
    EXPECT_GT(second.Port(), first);
    EXPECT_EQ(storedPort(home), second.Port());
    // The first server keeps answering at its port although the file now names the second one's.
    EXPECT_EQ(rawhttp::get(quint16(first), "/session").status, 200);
    EXPECT_EQ(rawhttp::get(quint16(second.Port()), "/session").status, 200);
}

TEST(HttpFrontTest, StartsAtTheDefaultPortWithoutParameterFile)
{
    testsupport::ensureQtApp();
    TemporaryHome home;
    CentreLog log;
    TfmHTTPServerMain front(echoFactory(&log));
    ASSERT_TRUE(front.Activate());
    // Another server may hold the default port on this machine; the walk then ends above it.
    EXPECT_GE(front.Port(), DefaultEngineBindPort);
    EXPECT_EQ(storedPort(home), front.Port());
}

TEST(HttpFrontTest, RunsAPollingThreadForEachProcessorItMayUse)
{
    // The present mask is kept for the guard to restore, or the tests after this one would stay
    // bound to fewer processors.
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const auto restore = qScopeGuard([&] { ::sched_setaffinity(0, sizeof all, &all); });
    std::vector<int> cpus;
    // The numbers of the allowed processors need not start at 0 or be consecutive, so they are
    // collected instead of assumed.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            cpus.push_back(cpu);
    // Kept to n processors: n threads, two at least, eight at most.
    for (const int kept : {1, 3, 12}) {
        if (kept > int(cpus.size()))
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int i = 0; i < kept; ++i)
            CPU_SET(cpus[size_t(i)], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        // The clamp gives 2 for one processor, 3 for three and 8 for twelve.
        EXPECT_EQ(TfmHTTPServerMain::PollThreads(), std::clamp(kept, 2, 8)) << kept;
    }
}

TEST(HttpFrontTest, StopsWhileClientsKeepComingAndStartsAgain)
{
    testsupport::ensureQtApp();
    TemporaryHome home;
    CentreLog log;
    SeekwellLogCapture capture;
    TfmHTTPServerMain front(echoFactory(&log));
    // Every polling thread busy with connections as the front stops taking
    // them, time and again.
    for (int lap = 0; lap < 20; ++lap) {
        ASSERT_TRUE(front.Activate());
        const quint16 port = quint16(front.Port());
        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&] {
                // Clients go on asking through Deactivate, since done is set only after it. A
                // request that fails is just not counted, because a front that is closing may drop
                // it.
                while (!done.load())
                    if (rawhttp::get(port, "/session", "GET", 2000).status == 200)
                        ++answered;
            });
        // Fifty good replies show that the front is busy serving before it is stopped.
        while (answered.load() < 50)
            std::this_thread::yield();
        front.Deactivate();
        done = true;
        // The clients refer to variables of this lap, so they must have ended before the next one
        // begins.
        for (std::thread &client : clients)
            client.join();
        EXPECT_EQ(front.Port(), 0);
    }
    ASSERT_TRUE(front.Activate());
    EXPECT_EQ(rawhttp::get(quint16(front.Port()), "/session").status, 200);
}

TEST_F(ListeningFront, AnswersSessionPagesWithoutACentre)
{
    // Only the close action gives the "cleared" page. The upper-case row also shows that neither
    // the path nor its query depends on case.
    const struct
    {
        const char *target;
        bool cleared;
    } rows[] = {
        {"/session", false}, {"/sessions", false}, {"/SESSION?action=CLOSE", true}, {"/session?action=open", false}};
    for (const auto &row : rows) {
        const rawhttp::Reply reply = rawhttp::get(port(), row.target);
        EXPECT_EQ(reply.status, 200) << row.target;
        EXPECT_EQ(reply.header("Content-Type"), QByteArray("text/HTML"));
        EXPECT_EQ(reply.body, row.cleared ? QByteArray("<html><head><title>Virtual folder</title></head><body>"
                                                       "<h1>Session cleared</h1><p><a href=\"/sessions\">Back</a></p>"
                                                       "</body></html>")
                                          : QByteArray("<html><head><title>Virtual folder</title></head><body>"
                                                       "<p color=#FF000>No session</p></body></html>"))
            << row.target;
        EXPECT_TRUE(reply.closed);
    }
    // No request got as far as HandleRequest, so the pages came without a search.
    EXPECT_TRUE(log.requests.empty());
}

TEST_F(ListeningFront, HandsEachRequestToItsOwnCentreAndListsItWhileItRuns)
{
    // The centre turns status=504 into its return value, and the front passes that on unchanged.
    const rawhttp::Reply plain = rawhttp::get(port(), "/search?Key=abc&status=504");
    EXPECT_EQ(plain.status, 504);
    EXPECT_EQ(plain.body, QByteArray("path=/search"));
    EXPECT_EQ(plain.header("Content-Type"), QByteArray("text/html"));
    EXPECT_EQ(plain.header("Connection").toLower(), QByteArray("close"));
    EXPECT_EQ(rawhttp::get(port(), "/search?Key=abc", "HEAD").body, QByteArray());
    EXPECT_EQ(rawhttp::get(port(), "/search?Key=abc", "DELETE").status, 501);

    // Six requests at once, released in reverse order: each takes its own
    // entry out of the list.
    std::vector<std::thread> clients;
    // Has its full size before the threads start, so each client writes its own element and the
    // vector never moves under them.
    std::vector<rawhttp::Reply> replies(6);
    for (int i = 0; i < 6; ++i)
        clients.emplace_back(
            [&, i] { replies[size_t(i)] = rawhttp::get(port(), "/search?block=" + QByteArray::number(i)); });
    // Released and joined also when the test fails on the way.
    const auto joinClients = qScopeGuard([&] {
        {
            // The lock must be given up before the joins: a held centre needs it again to leave
            // its wait.
            std::lock_guard guard(log.lock);
            log.released = 6;
        }
        log.changed.notify_all();
        // Destroying a thread that is still joinable would end the program. After the normal joins
        // below, joinable() is false and this does nothing.
        for (auto &client : clients)
            if (client.joinable())
                client.join();
    });
    // All six have to be listed at the same time before the first is let go.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return front->RunningRequestCount() == 6; }, 30000));
    for (int released = 6; released >= 0; --released) {
        {
            std::lock_guard guard(log.lock);
            // The first pass sets 0 and frees nobody. The next sets 1 and lets block=0 go, and so
            // on until the last sets 6 and lets block=5 go.
            log.released = released >= 6 ? 0 : 6 - released;
        }
        log.changed.notify_all();
        QThread::msleep(30);
    }
    {
        std::lock_guard guard(log.lock);
        log.released = 6;
    }
    log.changed.notify_all();
    for (auto &client : clients)
        client.join();
    for (const rawhttp::Reply &reply : replies)
        EXPECT_EQ(reply.status, 200);
    // A reply can reach its client before its request's thread takes the
    // entry out and logs the count; a connection that closes after its
    // reply finds its entry gone.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            return capture.contains("ContextItems count = 0")
                   && capture.contains("Cannot found context item from ContextItems");
        },
        30000));
    EXPECT_EQ(front->RunningRequestCount(), 0);
    // Every client stayed for its reply, so no search had to be stopped.
    EXPECT_EQ(log.stops, 0);
    // At least six, since the requests made before these can have logged the same line.
    EXPECT_GE(capture.count("Add ServerCenter to ContextItems"), 6);
}

TEST_F(ListeningFront, WhatNeedsNoWaitIsAnsweredWhereItArrives)
{
    const rawhttp::Reply reply = rawhttp::get(port(), "/search?Key=abc&now=1");
    EXPECT_EQ(reply.status, 203);
    EXPECT_EQ(reply.body, QByteArray("at once"));
    EXPECT_EQ(log.atOnce, 1);
    EXPECT_TRUE(log.requests.empty()); // no search ran
    // Counted while served, as every request is; taken out after the reply.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return capture.contains("Delete ServerCenter from ContextItems"); }, 30000));
    // The count can be exact because this front has served a single request.
    EXPECT_EQ(capture.count("Add ServerCenter to ContextItems"), 1);
    EXPECT_EQ(capture.count("Delete ServerCenter from ContextItems"), 1);
    EXPECT_EQ(front->RunningRequestCount(), 0);
}

TEST_F(ListeningFront, ARequestAnsweredAtOnceCountsAmongThoseServedBesideALiveSearch)
{
    // A raw socket, so that the test can close it while the search is still running.
    const int fd = rawhttp::connectTo(port());
    ASSERT_GE(fd, 0);
    // released stays 0 here, so block=99 holds the search until it is stopped.
    ASSERT_TRUE(rawhttp::sendAll(fd, rawhttp::request("GET", "/search?Key=x&block=99")));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return front->RunningRequestCount() == 1; }, 30000));

    const rawhttp::Reply reply = rawhttp::get(port(), "/search?Key=abc&now=1");
    EXPECT_EQ(reply.status, 203);
    // Second among those served while it came, one left when it went.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return capture.contains("Delete ServerCenter from ContextItems = 1"); }, 30000));
    EXPECT_TRUE(capture.contains("Add ServerCenter to ContextItems = 1"));
    EXPECT_TRUE(capture.contains("ContextItems count = 1"));
    EXPECT_EQ(front->RunningRequestCount(), 1);
    EXPECT_EQ(log.stops, 0);

    // The live search is still listed: its client leaving stops it.
    ::close(fd);
    // The count drops before the request's thread logs it.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return front->RunningRequestCount() == 0 && capture.contains("ContextItems count = 0"); }, 30000));
    EXPECT_EQ(log.stops, 1);
}

TEST_F(ListeningFront, AClientThatLeavesStopsItsSearch)
{
    const int fd = rawhttp::connectTo(port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawhttp::sendAll(fd, rawhttp::request("GET", "/search?Key=x&block=99")));
    // The request has to be listed before its client leaves, or there might be no search to stop.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return front->RunningRequestCount() == 1; }, 30000));
    ::close(fd);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return front->RunningRequestCount() == 0; }, 30000));
    EXPECT_EQ(log.stops, 1);
    EXPECT_TRUE(capture.contains("ServerCenter stopped"));

    // Hostile requests leave it answering.
    const rawhttp::Reply huge = rawhttp::get(port(), "/search?Key=" + QByteArray(200000, 'k'));
    // The exact answer is left open: an error status will do, and so will 0, which stands for no
    // reply.
    EXPECT_NE(huge.status, 200);
    const int garbage = rawhttp::connectTo(port());
    // The length of 15 is two control bytes, a blank, eight letters and two line ends of two bytes
    // each.
    rawhttp::sendAll(garbage, QByteArray("\x01\x02 nonsense\r\n\r\n", 15));
    // What comes back does not matter; reading gives the front time to deal with the garbage
    // before the socket closes.
    rawhttp::readReply(garbage, 5000);
    ::close(garbage);
    EXPECT_EQ(rawhttp::get(port(), "/search?Key=a").status, 200);
}

TEST_F(ListeningFront, ClientsThatDoNotSendTheirRequestHeadInTimeAreDropped)
{
    // One sends part of its head and then nothing; one sends nothing at all.
    const int slow = rawhttp::connectTo(port());
    const int mute = rawhttp::connectTo(port());
    ASSERT_GE(slow, 0);
    ASSERT_GE(mute, 0);
    // Stops in the middle of a header name. Without the blank line that ends a head, the request
    // is not complete.
    ASSERT_TRUE(rawhttp::sendAll(slow, "GET /search?Key=abc HTTP/1.1\r\nHo"));
    // Both are counted, also the client that has not sent a byte.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return front->PendingHeadCount() == 2; }, 30000));
    // Meanwhile others are served at once.
    EXPECT_EQ(rawhttp::get(port(), "/search?Key=abc").status, 200);

    QElapsedTimer clock;
    clock.start();
    const rawhttp::Reply slowEnd = rawhttp::readReply(slow, 60000);
    const rawhttp::Reply muteEnd = rawhttp::readReply(mute, 60000);
    EXPECT_TRUE(slowEnd.closed);
    EXPECT_TRUE(muteEnd.closed);
    EXPECT_EQ(slowEnd.status, 0); // no search ran for it
    // One clock covers both reads, as the two clients wait side by side. The extra 20 seconds
    // leave room for a slow machine.
    EXPECT_LT(clock.elapsed(), TfmHTTPServerMain::HeadTimeoutMs + 20000);
    // The connections were open before the clock started, so less than the full time-out may be
    // left to measure; half of it still shows that they were not dropped at once.
    EXPECT_GE(clock.elapsed(), TfmHTTPServerMain::HeadTimeoutMs / 2);
    ::close(slow);
    ::close(mute);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return front->PendingHeadCount() == 0; }, 30000));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return capture.contains("Connections dropped for a request head not sent in time"); }, 30000));
    // Only the client served in between reached a centre.
    EXPECT_EQ(log.requests.size(), 1u);
}

TEST(RequestThreadsTest, ThreadsAreReusedGrowWithTheLoadAndEndWhenIdle)
{
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::thread::id> ids;
    int running = 0;
    bool release = false;
    TMdrRequestThreads threads(300); // goes first: it waits for the jobs
    // Held jobs go on when the test fails on the way, so that threads ends.
    const auto releaseJobs = qScopeGuard([&] {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    });
    // Makes a job that notes its thread and, with hold set, waits for release. Without hold it
    // never gives the lock up between raising and lowering running, so nobody sees it counted.
    const auto job = [&](bool hold) {
        return [&, hold] {
            std::unique_lock guard(lock);
            ids.insert(std::this_thread::get_id());
            ++running;
            changed.notify_all();
            changed.wait(guard, [&] { return !hold || release; });
            --running;
            changed.notify_all();
        };
    };
    // One after the other: one thread does both.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(threads.Run(job(false)));
        std::unique_lock guard(lock);
        // running is 0 before the job has begun as well, so ids is tested too. In the second lap
        // ids is already filled and this can pass early; the loop on Busy below then does the
        // waiting.
        changed.wait(guard, [&] { return running == 0 && int(ids.size()) >= 1; });
        // The job needs this lock to finish, so waiting for Busy with the lock held would never
        // end.
        guard.unlock();
        while (threads.Busy())
            QThread::msleep(5);
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(threads.ThreadCount(), 1);

    // Three at once that do not end: three threads, none waits for another.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(threads.Run(job(true)));
    {
        std::unique_lock guard(lock);
        // A held job gives the lock up in its wait, which lets the next one in to count itself.
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return running == 3; }));
        EXPECT_TRUE(threads.Busy());
        release = true;
        changed.notify_all();
    }
    // Five jobs have been run by now, but three threads are as many as were needed at once.
    EXPECT_EQ(threads.ThreadCount(), 3);
    while (threads.Busy())
        QThread::msleep(5);

    // Idle threads end by themselves and are joined.
    QElapsedTimer clock;
    clock.start();
    while (threads.ThreadCount() > 0 && clock.elapsed() < 30000) {
        threads.Reap();
        QThread::msleep(20);
    }
    EXPECT_EQ(threads.ThreadCount(), 0);
    // This job may still be running when the test ends; threads waits for it as it is destroyed.
    EXPECT_TRUE(threads.Run(job(false))); // and new ones come when needed
}

TEST_F(ListeningFront, ClosingStopsRunningSearchesBeforeWaitingForThem)
{
    rawhttp::Reply reply;
    // The port is read before the thread starts, because front may already be reset when the
    // client gets to run.
    std::thread client([&, port = port()] { reply = rawhttp::get(port, "/search?block=1"); });
    // Closing the front lets the client go, also when the test fails on the way.
    const auto joinClient = qScopeGuard([&] {
        if (!client.joinable())
            return;
        // The front has to go before the join: the client waits for a search that only a stop lets
        // go, as released stays 0.
        front.reset();
        client.join();
    });
    // Its search runs (a request closed before it runs gets no search).
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            std::lock_guard guard(log.lock);
            return log.requests.size() == 1;
        },
        30000));
    QElapsedTimer clock;
    clock.start();
    front.reset();
    // Left alone, the search would hold for 60 seconds, so an end within 20 shows that it was
    // stopped and not waited out.
    EXPECT_LT(clock.elapsed(), 20000);
    client.join();
    EXPECT_EQ(log.stops, 1);
}

} // namespace
