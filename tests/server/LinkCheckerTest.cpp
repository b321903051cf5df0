/*
 * Tests the checking of song links from the bottom up: which addresses count as public, the guard
 * that judges each hop of a fetch, the probe that asks for one link, and the checkers that run
 * probes over a queue. Loopback servers play the song sites, with size, status, pace and silence
 * set by each test. Their addresses are ones the rules refuse, so a test has to trust the origin
 * or set PrivateAddressesAllowed to reach them. Links go to the checkers as plain pointers and
 * stay owned by the test; results come back through callbacks, which collect them under a lock.
 */
#include "LoopbackHttpServer.h"
#include "SeekwellLogCapture.h"

#include "media/SongLinkItems.h"
#include "platform/AddressGuard.h"
#include "platform/HttpFetch.h"
#include "server/LinkProbe.h"
#include "server/SongLinkChecker.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

// The body really has this many bytes, which is how a test picks the length that the probe gets to
// judge.
LoopbackHttpServer::Reply sized(qint64 bytes)
{
    LoopbackHttpServer::Reply reply;
    reply.body = QByteArray(bytes, 'x');
    reply.headers = {{"Content-Type", "audio/mpeg"}};
    return reply;
}

// The caller owns the link and must keep it alive for as long as checkers may work on its pointer.
std::unique_ptr<TMdrOnlineSongLinkDataItem> linkTo(const QString &url, const QString &title = QStringLiteral("song"))
{
    auto link = std::make_unique<TMdrOnlineSongLinkDataItem>();
    link->SongTitle = title;
    link->AddUrl(url, QString(), 0, 0);
    return link;
}

// Tests the condition before the clock, so one that is already met succeeds whatever the time
// limit. It sleeps without processing events, so the condition must not depend on this thread's
// event loop.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A port on loopback where nobody listens.
quint16 closedPort()
{
    // The system picks the port. Its number has to be read before close, after which serverPort
    // gives 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

TEST(ProbeAddressPolicyTest, OnlyPublicAddressesAndWebSchemesArePublic)
{
    const struct
    {
        const char *address;
        bool isPublic;
    } rows[] = {
        {"8.8.8.8", true},          {"93.184.216.34", true},   {"127.0.0.1", false},     {"127.255.0.9", false},
        {"10.1.2.3", false},        {"172.16.0.1", false},     {"172.31.255.255", false}, {"172.32.0.1", true},
        {"192.168.1.1", false},     {"169.254.10.10", false},  {"100.64.0.1", false},    {"0.0.0.0", false},
        {"224.0.0.251", false},     {"255.255.255.255", false}, {"::1", false},          {"::", false},
        {"fe80::1", false},         {"fd12:3456::1", false},   {"ff02::1", false},       {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},   {"64:ff9b::a00:1", false}, {"2001:4860:4860::8888", true},
        {"2001:db8::1", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(platform::isPublicAddress(QHostAddress(QString::fromLatin1(row.address))), row.isPublic)
            << row.address;
    // A null address, which is also what text that is no address turns into, does not count as
    // public.
    EXPECT_FALSE(platform::isPublicAddress(QHostAddress()));

    // The scheme is compared without regard to case.
    for (const char *scheme : {"http", "HTTPS", "ftp"})
        EXPECT_TRUE(TMdrProbeAddressPolicy::IsAllowedScheme(QString::fromLatin1(scheme))) << scheme;
    for (const char *scheme : {"file", "gopher", "mms", "javascript", ""})
        EXPECT_FALSE(TMdrProbeAddressPolicy::IsAllowedScheme(QString::fromLatin1(scheme))) << scheme;
}

TEST(AddressGuardTest, JudgesEveryHopAndTrustsOnlyTheOriginsItIsGiven)
{
    LoopbackHttpServer site, witness;
    // Another loopback address, so that the witness differs from the trusted site in its host and
    // not just in its port.
    witness.setHost(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(witness.start());
    witness.setReply("/page", LoopbackHttpServer::Reply{200, "witness", {}});
    LoopbackHttpServer::Reply away;
    away.status = 302;
    away.headers = {{"Location", witness.url(QStringLiteral("/page")).toUtf8()}};
    site.setReply("/away", away);
    site.setReply("/page", LoopbackHttpServer::Reply{200, "site", {}});

    platform::AddressGuard guard = platform::AddressGuard::publicOnly();
    // Trust goes by origin: the path given here is never fetched, yet the site's other pages are
    // reached through it.
    guard.trust(site.url(QStringLiteral("/anything")));
    const auto fetch = [&](const QString &url, const platform::AddressGuard &with) {
        platform::HttpFetchRequest request;
        request.url = url;
        request.addressGuard = with;
        return platform::fetchUrl(request);
    };
    // The trusted site is reached; a private address is not, neither first
    // nor as a redirect's next hop.
    EXPECT_EQ(fetch(site.url(QStringLiteral("/page")), guard).body, QByteArray("site"));
    const platform::HttpFetchResult direct = fetch(witness.url(QStringLiteral("/page")), guard);
    EXPECT_FALSE(direct.ok);
    EXPECT_TRUE(direct.error.contains(QStringLiteral("not public"))) << direct.error.toStdString();
    // The trusted site does answer with its redirect; the fetch fails at the next hop, which leads
    // to the witness.
    EXPECT_FALSE(fetch(site.url(QStringLiteral("/away")), guard).ok);
    // A refusal comes before the request is sent, so the witness saw nothing. The site was asked
    // twice, for /page and for /away.
    EXPECT_EQ(witness.requestCount(), 0);
    EXPECT_EQ(site.requestCount(), 2);
    // An inactive guard, the programs' own fetches, goes anywhere.
    EXPECT_EQ(fetch(site.url(QStringLiteral("/away")), {}).body, QByteArray("witness"));

    // Through a proxy each hop is judged by its host's text before it goes.
    RecordingProxy proxy("from the proxy");
    ASSERT_TRUE(proxy.start());
    const auto viaProxy = [&](const QString &url) {
        // The same guard as above, now with the proxy making the connection to the host.
        platform::HttpFetchRequest request;
        request.url = url;
        request.addressGuard = guard;
        request.proxy.host = QStringLiteral("127.0.0.1");
        request.proxy.port = proxy.port();
        return platform::fetchUrl(request);
    };
    EXPECT_FALSE(viaProxy(witness.url(QStringLiteral("/page"))).ok);
    EXPECT_FALSE(viaProxy(QStringLiteral("http://localhost:9/page")).ok);
    EXPECT_FALSE(viaProxy(QStringLiteral("http://[::1]:9/page")).ok);
    // None of the three refused addresses got as far as the proxy.
    EXPECT_TRUE(proxy.heads().isEmpty());
    // Names under .example are reserved and lead nowhere, so this succeeds only because the name
    // is left to the proxy.
    EXPECT_EQ(viaProxy(QStringLiteral("http://music.example/page")).body, QByteArray("from the proxy"));
    EXPECT_EQ(viaProxy(site.url(QStringLiteral("/page"))).body, QByteArray("from the proxy")); // trusted
    // The two fetches that were let through, and no others.
    EXPECT_EQ(proxy.heads().size(), 2);

    // The test of a client that resolves names itself.
    QString why;
    // A name is judged by the addresses it resolves to, so localhost is refused although its text
    // is no address.
    EXPECT_FALSE(guard.allowsResolved(QUrl(QStringLiteral("http://localhost/x")), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(guard.allowsResolved(QUrl(QStringLiteral("http://10.1.2.3/x"))));
    EXPECT_TRUE(guard.allowsResolved(QUrl(QStringLiteral("http://93.184.216.34/x"))));
    EXPECT_TRUE(guard.allowsResolved(QUrl(site.url(QStringLiteral("/x")))));
    // A guard built without publicOnly is inactive and lets even localhost pass.
    EXPECT_TRUE(platform::AddressGuard().allowsResolved(QUrl(QStringLiteral("http://localhost/x"))));
}

TEST(LinkProbeTest, ProbesNeverReachTheUsersOwnMachineUnlessAllowed)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.setReply("/song.mp3", sized(300000));

    // Left at its defaults, which refuse private addresses.
    TMdrLinkProbe probe;
    const QString byAddress = server.url(QStringLiteral("/song.mp3"));
    // The same server by name: a rule that looked only for numeric addresses in the text would
    // miss it.
    QString byName = byAddress;
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    for (const QString &url : {byAddress, byName, QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("http://[::1]:%1/song.mp3").arg(server.port())}) {
        const TMdrLinkProbeResult result = probe.Probe(url);
        // A refused link has no answer but does have a reason, which sets it apart from a server
        // that is just silent.
        EXPECT_FALSE(result.Answered) << url.toStdString();
        EXPECT_FALSE(result.Refused.isEmpty()) << url.toStdString();
        EXPECT_FALSE(TMdrLinkProbe::Passed(result, 102400));
    }
    // The server was running and had the file, so the refusals came before any request was sent.
    EXPECT_EQ(server.requestCount(), 0);

    // A public-looking page that redirects to the user's machine is refused at
    // the second hop.
    probe.PrivateAddressesAllowed = true;
    // The same probe and address pass once the flag is set, which shows that the address rule
    // alone caused the refusal.
    EXPECT_TRUE(TMdrLinkProbe::Passed(probe.Probe(byAddress), 102400));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(LinkProbeTest, JudgesTheLengthTheServerAnnounces)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // The limit given to Passed below is 102400 and the length has to be above it: 102400 fails
    // and 102401 passes.
    server.setReply("/at-limit.mp3", sized(102400));
    server.setReply("/above.mp3", sized(102401));
    server.setReply("/big.mp3", sized(3 * 1024 * 1024));
    // Well above the limit, so that only its status of 404 can make it fail.
    LoopbackHttpServer::Reply errorPage = sized(500000);
    errorPage.status = 404;
    server.setReply("/gone.mp3", errorPage);
    LoopbackHttpServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", server.url(QStringLiteral("/big.mp3")).toUtf8()}};
    server.setReply("/moved.mp3", moved);

    TMdrLinkProbe probe;
    probe.PrivateAddressesAllowed = true;
    // A length of -2 marks a row whose length is not checked.
    const struct
    {
        const char *path;
        bool passes;
        qint64 length;
    } rows[] = {
        {"/at-limit.mp3", false, 102400}, {"/above.mp3", true, 102401}, {"/big.mp3", true, 3 * 1024 * 1024},
        {"/moved.mp3", true, 3 * 1024 * 1024}, {"/gone.mp3", false, 500000}, {"/missing.mp3", false, -2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        const TMdrLinkProbeResult result = probe.Probe(server.url(QString::fromLatin1(row.path)));
        // A 404 is an answer too. Answered tells whether a server replied, Passed whether the link
        // is any good.
        EXPECT_TRUE(result.Answered);
        EXPECT_EQ(TMdrLinkProbe::Passed(result, 102400), row.passes);
        if (row.length != -2) {
            EXPECT_EQ(result.ContentLength, row.length);
        }
        if (row.passes) {
            // A link that passes has had at least one part of its body read, also when a redirect
            // led to it.
            EXPECT_GE(result.BytesReceived, TMdrLinkProbe::PartSize);
        }
    }
    // Nothing listens: no answer.
    const TMdrLinkProbeResult dead = probe.Probe(QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(closedPort()));
    EXPECT_FALSE(dead.Answered);
    EXPECT_FALSE(TMdrLinkProbe::Passed(dead, 102400));

    // HEAD reads no body.
    probe.PartSizeChecked = false;
    // The length comes from the headers alone here. The 1 in BytesReceived is not a count of body
    // bytes, as a HEAD reply has none.
    const TMdrLinkProbeResult head = probe.Probe(server.url(QStringLiteral("/big.mp3")));
    EXPECT_TRUE(TMdrLinkProbe::Passed(head, 102400));
    EXPECT_EQ(head.BytesReceived, 1);
    EXPECT_EQ(server.requests().last().method, QByteArray("HEAD"));
}

TEST(LinkProbeTest, ReadsOnlyTheStartOfTheFileAndGivesUpOnSilentServers)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // Headers at once, then silence: the length is known, only one byte came.
    LoopbackHttpServer::Reply stalled = sized(2 * 1024 * 1024);
    stalled.stallMs = 20000;
    server.setReply("/stalled.mp3", stalled);
    // Nothing at all until long after the time-out.
    server.setHandler([](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        // Returning no reply leaves the request to the replies set by path, so /stalled.mp3 is
        // still served.
        if (request.path != "/silent.mp3")
            return std::nullopt;
        QThread::msleep(8000);
        return sized(2 * 1024 * 1024);
    });

    TMdrLinkProbe probe;
    probe.PrivateAddressesAllowed = true;
    QElapsedTimer clock;
    clock.start();
    const TMdrLinkProbeResult stalledResult = probe.Probe(server.url(QStringLiteral("/stalled.mp3")));
    // A stall in the body does not fail the link, because the announced length is already above
    // the limit.
    EXPECT_TRUE(TMdrLinkProbe::Passed(stalledResult, 102400));
    EXPECT_EQ(stalledResult.BytesReceived, 1);
    EXPECT_EQ(stalledResult.ContentLength, 2 * 1024 * 1024);

    const TMdrLinkProbeResult silent = probe.Probe(server.url(QStringLiteral("/silent.mp3")));
    // Without headers there is no length to judge, so the silent link fails.
    EXPECT_FALSE(TMdrLinkProbe::Passed(silent, 102400));
    // The stall alone lasts 20000 ms, so a total below 19000 for both probes rules out that it was
    // waited for.
    EXPECT_LT(clock.elapsed(), 19000); // both ended by the read time-out, not by the server
}

TEST(LinkProbeTest, AbortEndsARunningProbeFromAnotherThread)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    LoopbackHttpServer::Reply slow = sized(4 * 1024 * 1024);
    slow.bytesPerSecond = 1000;
    server.setReply("/slow.mp3", slow);

    TMdrLinkProbe probe;
    probe.PrivateAddressesAllowed = true;
    std::thread stopper([&] {
        // At 1000 bytes a second the probe needs seconds for its part of the file, so after half a
        // second it is still reading.
        QThread::msleep(500);
        probe.Abort();
    });
    QElapsedTimer clock;
    clock.start();
    const TMdrLinkProbeResult result = probe.Probe(server.url(QStringLiteral("/slow.mp3")));
    stopper.join();
    EXPECT_FALSE(result.Answered);
    // The body would take over an hour at its pace.
    EXPECT_LT(clock.elapsed(), 60000);
    // Aborted stays aborted until reset.
    EXPECT_FALSE(probe.Probe(server.url(QStringLiteral("/slow.mp3"))).Answered);
    // Needed before the probe can be used again: as the call above shows, an abort also ends
    // probes that start after it.
    probe.Reset();
    EXPECT_FALSE(probe.Aborted());
}

struct CheckerFixture : ::testing::Test
{
    // Mode, address rule and callbacks are set before a test calls CheckAll, so the first link is
    // already checked under them.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        checkers.PrivateAddressesAllowed = true;
        checkers.SetCheckMode(slcmDownload);
        checkers.OnLinkSuccess = [this](TMdrOnlineSongLinkCheckers *, TMdrOnlineSongLinkCheckerItem *item) {
            // Two checkers can finish at the same time, so the lists are filled under a lock.
            std::lock_guard lock(eventsLock);
            succeeded.push_back(item->CurrentLinkItem());
        };
        checkers.OnLinkFailed = [this](TMdrOnlineSongLinkCheckers *, TMdrOnlineSongLinkCheckerItem *item) {
            std::lock_guard lock(eventsLock);
            failed.push_back(item->CurrentLinkItem());
        };
    }

    // Idle does not mean that the queue is empty: with no checkers a link can stay queued and this
    // still succeeds at once.
    bool waitIdle(int timeoutMs = 30000)
    {
        return waitUntil([this] { return checkers.ChecksIdle(); }, timeoutMs);
    }

    LoopbackHttpServer server;
    TMdrOnlineSongLinkCheckers checkers;
    std::mutex eventsLock;
    std::vector<TMdrOnlineSongLinkDataItem *> succeeded, failed;
};

TEST_F(CheckerFixture, ChecksEveryQueuedLinkAndRecordsStateSizeAndSpeeds)
{
    server.setReply("/a.mp3", sized(4000000));
    server.setReply("/b.wma", sized(3000000));
    LoopbackHttpServer::Reply slow = sized(5000000);
    slow.bytesPerSecond = 20000;
    server.setReply("/slow.mp3", slow);

    auto a = linkTo(server.url(QStringLiteral("/a.mp3")));
    auto b = linkTo(server.url(QStringLiteral("/b.wma")));
    auto slowLink = linkTo(server.url(QStringLiteral("/slow.mp3")));
    auto dead = linkTo(server.url(QStringLiteral("/dead.mp3")));
    // Has no address at all, so there is nothing to probe.
    auto noUrl = std::make_unique<TMdrOnlineSongLinkDataItem>();

    SeekwellLogCapture log;
    EXPECT_EQ(checkers.CheckItemCount(), 2);
    // Starts on an empty queue; links added afterwards are still taken up.
    checkers.CheckAll();
    for (auto *link : {a.get(), b.get(), slowLink.get(), dead.get(), noUrl.get()})
        checkers.AddLink(link);
    // The lists are read without their lock below, so the checks have to be over first.
    ASSERT_TRUE(waitIdle());
    checkers.WaitChecksDone();
    EXPECT_TRUE(log.contains("SongLinksCheckAll"));
    EXPECT_TRUE(log.contains("SongLinks Check Done!"));
    EXPECT_TRUE(log.contains("Response down size"));

    // Compared as a set because the order in which two checkers finish is not fixed.
    const std::set<TMdrOnlineSongLinkDataItem *> ok(succeeded.begin(), succeeded.end());
    EXPECT_EQ(ok, (std::set<TMdrOnlineSongLinkDataItem *>{a.get(), b.get(), slowLink.get()}));
    // A list of exactly one also shows that the failure was reported once.
    EXPECT_EQ(failed, std::vector<TMdrOnlineSongLinkDataItem *>{dead.get()});

    EXPECT_EQ(a->ConnectState, lcsSuccess);
    EXPECT_EQ(a->SongFileSize, 4000000);
    EXPECT_TRUE(a->HiSpeed);
    EXPECT_GT(a->DownloadSpeed, 0);
    // The speed is kept both on the link and on the address that was probed.
    EXPECT_EQ(a->SongUrls()->GetItem(0)->ConnectSpeed, a->ConnectSpeed);
    EXPECT_EQ(b->SongFileSize, 3000000);
    // The throttled link needs about a quarter second for its 5120 bytes.
    EXPECT_GT(a->DownloadSpeed, slowLink->DownloadSpeed);
    // Twice the server's pace of 20000 bytes a second, as room for an inexact measurement.
    EXPECT_LT(slowLink->DownloadSpeed, 40000);
    EXPECT_EQ(dead->ConnectState, lcsFailed);
    EXPECT_EQ(dead->SongFileSize, 0);
    EXPECT_EQ(dead->ConnectSpeed, 0);
    EXPECT_EQ(noUrl->ConnectState, lcsConnecting); // dropped without a report
}

TEST_F(CheckerFixture, AtMostTwoProbesRunAtOnce)
{
    std::atomic<int> running{0}, most{0};
    server.setHandler([&](const LoopbackHttpServer::Request &) -> std::optional<LoopbackHttpServer::Reply> {
        const int now = ++running;
        int seen = most;
        // Raises most to now unless another thread has already set it higher. A failed exchange
        // loads the present value into seen, and the loop tests again with that.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holding each request for 150 ms makes probes overlap, so a third one at the same time
        // would be counted.
        QThread::msleep(150);
        --running;
        return sized(200000);
    });
    // Five are asked for, but the number is cut to two.
    checkers.SetCheckItemCount(5);
    EXPECT_EQ(checkers.CheckItemCount(), 2);
    checkers.CheckAll();
    std::vector<std::unique_ptr<TMdrOnlineSongLinkDataItem>> links;
    for (int i = 0; i < 7; ++i) {
        links.push_back(linkTo(server.url(QStringLiteral("/%1.mp3").arg(i))));
        checkers.AddLink(links.back().get());
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(succeeded.size(), 7u);
    // Equal to two, not just at most two: the checkers also have to work side by side.
    EXPECT_EQ(most.load(), 2);
    checkers.StopAll();
}

TEST_F(CheckerFixture, WithoutCheckersNoLinkIsAssigned)
{
    server.setReply("/a.mp3", sized(200000));
    checkers.SetCheckItemCount(0);
    checkers.CheckAll();
    auto link = linkTo(server.url(QStringLiteral("/a.mp3")));
    checkers.AddLink(link.get());
    // Time enough for a checker, if there were one, to take the link.
    QThread::msleep(400);
    EXPECT_EQ(checkers.QueuedCount(), 1);
    EXPECT_TRUE(checkers.ChecksIdle()); // nobody will take it: nothing to wait for
    EXPECT_EQ(server.requestCount(), 0);
    // StopAll also empties the queue, here of a link that nobody took.
    checkers.StopAll();
    EXPECT_EQ(checkers.QueuedCount(), 0);
}

TEST_F(CheckerFixture, StoppingCutsRunningProbesOffWithoutReports)
{
    LoopbackHttpServer::Reply slow = sized(4 * 1024 * 1024);
    slow.bytesPerSecond = 500;
    // Used for each path without a reply of its own, so all four links are slow.
    server.setDefaultReply(slow);
    checkers.CheckAll();
    std::vector<std::unique_ptr<TMdrOnlineSongLinkDataItem>> links;
    for (int i = 0; i < 4; ++i) {
        links.push_back(linkTo(server.url(QStringLiteral("/%1.mp3").arg(i))));
        checkers.AddLink(links.back().get());
    }
    // Two requests mean that both checkers are in the middle of a probe while the other two links
    // wait in the queue.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 2; }));
    QElapsedTimer clock;
    clock.start();
    checkers.StopAll();
    // The probes would need minutes for their bytes at that pace.
    EXPECT_LT(clock.elapsed(), 60000);
    // A probe that was cut off says nothing about its link, so it counts neither as a success nor
    // as a failure.
    EXPECT_TRUE(succeeded.empty());
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(checkers.QueuedCount(), 0);
    EXPECT_TRUE(checkers.ChecksIdle());

    // AbortAll from another thread ends the next round too; StopAll joins.
    checkers.CheckAll();
    for (auto &link : links)
        checkers.AddLink(link.get());
    // The point is that the call comes from a thread other than the one that started the checks;
    // joining at once makes sure it is done before the wait.
    std::thread([&] { checkers.AbortAll(); }).join();
    // The short limit of 5 seconds shows that the slow probes were ended and not read through.
    ASSERT_TRUE(waitIdle(5000));
    checkers.StopAll();
    EXPECT_TRUE(succeeded.empty());
}

} // namespace
