// Benchmark of the search server: starts the real Seekwell program on a
// program folder of its own, with one engine that searches a made-up site on
// a loopback server, then measures
//   - requests per second, latency and CPU per request of a cached "/search"
//     under wrk (64 connections), in rounds with a bare libmicrohttpd server
//     of the same build and threading that answers the same bytes, the side
//     that goes first changing from round to round; the goals, as medians
//     of the rounds' ratios: at least 0.9 times its requests per second, at
//     most 1.2 times its CPU per request and 1.5 times its p99 latency,
//   - the same of "/session",
//   - the time a live search adds over the site's own latency,
//   - the resident memory of the started, idle server and after its first
//     search (over HTTP), with the browser-engine processes it runs (the
//     goal: under 60 MB idle, and none),
//   - the server's resident memory over 100,000 cached searches.
//
// The layout of the processors: "split" (the default on four processors or
// more) runs wrk on the first half of them and the servers on the other
// half, so that wrk's own waits for a processor do not count in the
// servers' latency; "shared" lets wrk and the servers share them all, as
// the programs of a user's desktop do.
//
//   bench_seekwell [--latency MS] [--duration S] [--rounds N] [--layout shared|split]

#include "LoopbackHttpServer.h"
#include "ProcessStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>
#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int SongCount = 6;

struct Options
{
    int latencyMs = 20;
    int durationSeconds = 10;
    int rounds = 5;
};

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

size_t keep(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

QByteArray fetchBody(const QByteArray &url)
{
    QByteArray body;
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

// The peer: libmicrohttpd with the search server's threading (epoll, one
// polling thread per processor, two at least and eight at most), answering
// every request at once with the reply the server gives, its content type,
// and the connection closed after it.
class BarePeer
{
public:
    explicit BarePeer(QByteArray body)
        : m_body(std::move(body))
    {}
    ~BarePeer()
    {
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
    }
    bool start()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Seekwell's own rule: a polling thread per processor it may use.
        const unsigned threads = unsigned(std::clamp(QThread::idealThreadCount(), 2, 8));
        m_daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &BarePeer::answer, this,
                                    MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_THREAD_POOL_SIZE, threads,
                                    MHD_OPTION_CONNECTION_LIMIT, 4096u, MHD_OPTION_END);
        const MHD_DaemonInfo *info = m_daemon ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
        m_port = info ? info->port : 0;
        return m_port != 0;
    }
    QString url(const QString &target) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target); }

private:
    static MHD_Result answer(void *cls, MHD_Connection *connection, const char *, const char *, const char *,
                             const char *, size_t *uploadSize, void **)
    {
        if (*uploadSize) {
            *uploadSize = 0;
            return MHD_YES;
        }
        const QByteArray &body = static_cast<BarePeer *>(cls)->m_body;
        MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.data()),
                                                                 MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    QByteArray m_body;
    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
};

// One GET with libcurl; the time in ms and the status.
double timedGet(const QByteArray &url, long *status = nullptr, long rangeEnd = -1)
{
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (rangeEnd > 0) {
        const QByteArray range = "0-" + QByteArray::number(qint64(rangeEnd));
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    }
    QElapsedTimer clock;
    clock.start();
    curl_easy_perform(curl);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (status)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    return ms;
}

// The browser engine's helper processes among pid's children.
int browserEngineChildren(qint64 pid)
{
    int count = 0;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().simplified().split(' ')) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child)));
            if (!child.isEmpty() && commandLine.open(QIODevice::ReadOnly)
                && commandLine.readAll().split('\0').value(0).endsWith("QtWebEngineProcess"))
                ++count;
        }
    }
    return count;
}

// The resident memory of pid once it has stayed within 1 % for a second.
qint64 settledResidentKiB(qint64 pid)
{
    qint64 last = testsupport::residentKiB(pid);
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(1000);
        const qint64 now = testsupport::residentKiB(pid);
        if (std::abs(now - last) * 100 <= last)
            return now;
        last = now;
    }
    return last;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// CPU time a process has used, user and system, in ms.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

struct WrkResult
{
    double cpuUsPerRequest = 0; // of the server, measured around the run
    double requestsPerSecond = 0;
    QString latencyAverage, latencyP50, latencyP99;
    qint64 requests = 0;
    QString errors;
};

// wrk's latency text ("850.00us", "1.23ms", "1.02s") in milliseconds.
double milliseconds(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("([0-9.]+)(us|ms|s|m)")).match(text);
    const double value = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    return unit == QLatin1String("us")   ? value / 1000
           : unit == QLatin1String("ms") ? value
           : unit == QLatin1String("s")  ? value * 1000
                                         : value * 60000;
}

// The processors wrk runs on, apart from the servers' when there are enough.
struct CpuLayout
{
    cpu_set_t client{};
    int clientCount = 0;
    cpu_set_t servers{};
    int serverCount = 0;
    bool split = false;

    // The processors this process may use, split in two halves when asked
    // and there are four or more; the calling thread (and every thread and
    // process it starts from then on) keeps to the servers' half.
    static CpuLayout Take(bool split)
    {
        CpuLayout layout;
        cpu_set_t all;
        CPU_ZERO(&all);
        if (::sched_getaffinity(0, sizeof all, &all) != 0)
            return layout;
        const int count = CPU_COUNT(&all);
        layout.client = layout.servers = all;
        layout.clientCount = layout.serverCount = count;
        if (!split || count < 4)
            return layout;
        CPU_ZERO(&layout.client);
        CPU_ZERO(&layout.servers);
        int seen = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && seen < count; ++cpu) {
            if (!CPU_ISSET(cpu, &all))
                continue;
            CPU_SET(cpu, seen < count / 2 ? &layout.client : &layout.servers);
            ++seen;
        }
        layout.clientCount = count / 2;
        layout.serverCount = count - count / 2;
        layout.split = ::sched_setaffinity(0, sizeof layout.servers, &layout.servers) == 0;
        if (!layout.split) {
            layout.client = layout.servers = all;
            layout.clientCount = layout.serverCount = count;
        }
        return layout;
    }
    static QString Describe(const cpu_set_t &set)
    {
        QStringList cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus << QString::number(cpu);
        return cpus.join(QLatin1Char(','));
    }
};

CpuLayout &cpuLayout()
{
    static CpuLayout layout;
    return layout;
}

WrkResult runWrk(const QString &url, int connections, int seconds)
{
    QProcess wrk;
    const CpuLayout &layout = cpuLayout();
    if (layout.split) {
        wrk.setChildProcessModifier([&layout] { ::sched_setaffinity(0, sizeof layout.client, &layout.client); });
    }
    const int threads = std::clamp(layout.clientCount, 1, 4);
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(connections),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"), url});
    wrk.waitForFinished(seconds * 1000 + 60000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkResult result;
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    result.requestsPerSecond = m.captured(1).toDouble();
    m = QRegularExpression(QStringLiteral("Latency\\s+(\\S+)")).match(out);
    result.latencyAverage = m.captured(1);
    const auto multiline = QRegularExpression::MultilineOption;
    m = QRegularExpression(QStringLiteral("^\\s+50%\\s+(\\S+)"), multiline).match(out);
    result.latencyP50 = m.captured(1);
    m = QRegularExpression(QStringLiteral("^\\s+99%\\s+(\\S+)"), multiline).match(out);
    result.latencyP99 = m.captured(1);
    m = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(out);
    result.requests = m.captured(1).toLongLong();
    m = QRegularExpression(QStringLiteral("(Socket errors:[^\\n]*|Non-2xx[^\\n]*)")).match(out);
    result.errors = m.captured(1);
    return result;
}

QByteArray resultPage(int songs)
{
    QByteArray body = "<html><body><div class=\"results\">\n";
    for (int i = 0; i < songs; ++i)
        body += "<div class=\"song\"><a class=\"file\" href=\"/files/" + QByteArray::number(i)
                + ".mp3\">get</a><span class=\"title\">Bench Song</span><span class=\"artist\">Bench Band</span>"
                  "<span class=\"album\">Album "
                + QByteArray::number(i) + "</span></div>\n";
    return body + "</div></body></html>";
}

QByteArray engineFile(const QString &root)
{
    const QByteArray r = root.toUtf8();
    return "[General]\r\nTitle=BenchSite\r\nSearchRootUrl=" + r + "\r\nFormatSearchSongUrl=" + r
           + "/find?q=@@@WORD@@@\r\n"
             "[SongScanFields]\r\nFieldCount=4\r\nItemTitle0=0,Song\r\nItemTitle1=1,Title\r\nItemTitle2=1,Artist\r\n"
             "ItemTitle3=1,Album\r\nLastResultFieldName=AlbumTitle\r\n"
             "[ScanItem_Song]\r\nTitle=SongLink\r\nScanFirst=<div class=\"song\">\r\nScanFrom=href=\"\r\nScanTo=\">\r\n"
             "Options=[wsiLooped]\r\nDataCalled=0\r\n"
             "[ScanItem_Title]\r\nTitle=SongTitle\r\nScanFirst=<span class=\"title\">\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
             "ScanTo=</span>\r\n"
             "[ScanItem_Artist]\r\nTitle=ArtistTitle\r\nScanFirst=<span class=\"artist\">\r\n"
             "ScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</span>\r\n"
             "[ScanItem_Album]\r\nTitle=AlbumTitle\r\nScanFirst=<span class=\"album\">\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
             "ScanTo=</span>\r\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread starts: they take the servers' half.
    bool split = true;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--layout") == 0) {
            if (std::strcmp(argv[i + 1], "shared") != 0 && std::strcmp(argv[i + 1], "split") != 0) {
                std::fprintf(stderr, "--layout takes shared or split\n");
                return 2;
            }
            split = std::strcmp(argv[i + 1], "split") == 0;
        }
    cpuLayout() = CpuLayout::Take(split);
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--latency"))
            options.latencyMs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--duration"))
            options.durationSeconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, args[i + 1].toInt());
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The made-up site: every reply comes after the site's latency.
    LoopbackHttpServer site;
    if (!site.start()) {
        std::fprintf(stderr, "cannot start the site\n");
        return 1;
    }
    const int latency = options.latencyMs;
    site.setHandler([latency](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        QThread::msleep(latency);
        LoopbackHttpServer::Reply reply;
        if (request.path == "/find") {
            reply.body = resultPage(SongCount);
            reply.headers = {{"Content-Type", "text/html"}};
        } else {
            // Files of distinct sizes, so that no two links merge.
            const int index = QByteArray(request.path).mid(7).split('.').value(0).toInt();
            reply = LoopbackHttpServer::file(QByteArray(4000000 + index * 1000, 'b'));
        }
        return reply;
    });
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(site.port());

    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char *language : {"English", "ChineseGB"}) {
        const QString folder = home.filePath(QStringLiteral("Languages/%1/Engines/").arg(QLatin1String(language)));
        writeFile(folder + QStringLiteral("Engines.ini"), "[Engines]\r\nCount=1\r\nItem0=Bench.ini\r\n");
        writeFile(folder + QStringLiteral("Bench.ini"), engineFile(root));
    }
    writeFile(home.filePath(QStringLiteral("EngineParams.ini")),
              "[Socket]\r\nBindPort=18789\r\n[LinkCheck]\r\nProbePrivateAddresses=1\r\n");
    writeFile(home.filePath(QStringLiteral("PowerEngines.txt")), "cache on\r\n");

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVO_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral(KAVO_SEEKWELL), {});
    if (!server.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start %s\n", KAVO_SEEKWELL);
        return 1;
    }
    int port = 0;
    for (int i = 0; i < 600 && !port; ++i) {
        QThread::msleep(100);
        QFile params(home.filePath(QStringLiteral("EngineParams.ini")));
        if (params.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("BindPort=(\\d+)")).match(QString::fromLatin1(params.readAll()));
            const int candidate = m.captured(1).toInt();
            long status = 0;
            if (candidate > 0)
                timedGet("http://127.0.0.1:" + QByteArray::number(candidate) + "/session", &status);
            if (status == 200)
                port = candidate;
        }
    }
    if (!port) {
        std::fprintf(stderr, "the server does not answer\n");
        return 1;
    }
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port);
    const qint64 pid = server.processId();
    const qint64 rssIdle = settledResidentKiB(pid);
    const int helpersIdle = browserEngineChildren(pid);

    // The site's own latency along a search's way: the result page, then
    // the probes of its links, two at a time.
    std::vector<double> siteTimes, searchTimes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        timedGet(root.toUtf8() + "/find?q=x");
        for (int i = 0; i < SongCount; i += 2) {
            std::thread other(
                [&] { timedGet(root.toUtf8() + "/files/" + QByteArray::number(i + 1) + ".mp3", nullptr, 5119); });
            timedGet(root.toUtf8() + "/files/" + QByteArray::number(i) + ".mp3", nullptr, 5119);
            other.join();
        }
        siteTimes.push_back(clock.nsecsElapsed() / 1e6);
        long status = 0;
        searchTimes.push_back(
            timedGet(base + "/search?Key=bench+song+" + QByteArray::number(round) + "&mime=0", &status));
        if (status != 200)
            std::fprintf(stderr, "live search %d answered %ld\n", round, status);
    }
    const double siteMs = median(siteTimes), searchMs = median(searchTimes);
    const qint64 rssSearched = settledResidentKiB(pid);
    const int helpersSearched = browserEngineChildren(pid);

    const QString cached = QString::fromUtf8(base) + QStringLiteral("/search?Key=bench+song+0&mime=0");
    const QString session = QString::fromUtf8(base) + QStringLiteral("/session");
    runWrk(cached, 8, 2); // warm-up
    const qint64 rssStart = testsupport::residentKiB(pid);

    // The peer answers the bytes of the cached reply; the two take turns.
    const QByteArray reply = fetchBody(base + "/search?Key=bench+song+0&mime=0");
    BarePeer peer(reply);
    if (reply.isEmpty() || !peer.start()) {
        std::fprintf(stderr, "no cached reply or no peer\n");
        return 1;
    }
    // The CPU each server spends per request: the peer's is this process's
    // (the site sleeps meanwhile).
    const auto measured = [](qint64 serverPid, const QString &url, int seconds) {
        const double before = cpuMs(serverPid);
        WrkResult result = runWrk(url, 64, seconds);
        if (result.requests > 0)
            result.cpuUsPerRequest = (cpuMs(serverPid) - before) * 1000.0 / double(result.requests);
        return result;
    };
    // The side that goes first changes from round to round.
    std::vector<WrkResult> peerRuns, cachedRuns;
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);
    for (int round = 0; round < options.rounds; ++round) {
        const auto runPeer = [&] {
            peerRuns.push_back(measured(QCoreApplication::applicationPid(),
                                        peer.url(QStringLiteral("/search?Key=bench+song+0&mime=0")),
                                        options.durationSeconds));
        };
        const auto runOurs = [&] { cachedRuns.push_back(measured(pid, cached, options.durationSeconds)); };
        if (round % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }
    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);
    const auto medianOf = [](const std::vector<WrkResult> &runs, auto value) {
        std::vector<double> values;
        for (const WrkResult &run : runs)
            values.push_back(value(run));
        return median(values);
    };
    // The ratios of each round's pair, their median and spread.
    const auto pairRatios = [&](auto value) {
        std::vector<double> ratios;
        for (size_t i = 0; i < cachedRuns.size() && i < peerRuns.size(); ++i)
            if (value(peerRuns[i]) > 0)
                ratios.push_back(value(cachedRuns[i]) / value(peerRuns[i]));
        std::sort(ratios.begin(), ratios.end());
        struct Spread
        {
            double median = 0, low = 0, high = 0;
        } spread;
        if (!ratios.empty())
            spread = {median(ratios), ratios.front(), ratios.back()};
        return spread;
    };
    const auto rps = [](const WrkResult &run) { return run.requestsPerSecond; };
    const auto p99 = [](const WrkResult &run) { return milliseconds(run.latencyP99); };
    const double peerRps = medianOf(peerRuns, rps), cachedRps = medianOf(cachedRuns, rps);
    const double peerP99 = medianOf(peerRuns, p99), cachedP99 = medianOf(cachedRuns, p99);
    const auto cpu = [](const WrkResult &run) { return run.cpuUsPerRequest; };
    const double peerCpu = medianOf(peerRuns, cpu), cachedCpu = medianOf(cachedRuns, cpu);
    const WrkResult sessionResult = runWrk(session, 64, options.durationSeconds);

    // Memory over 100,000 cached searches, twice.
    std::vector<qint64> rss{testsupport::residentKiB(pid)};
    for (int lap = 0; lap < 2; ++lap) {
        qint64 done = 0;
        while (done < 100000)
            done += runWrk(cached, 64, 5).requests;
        rss.push_back(testsupport::residentKiB(pid));
    }

    std::printf("Seekwell benchmark (site latency %d ms, %d links per search, reply %lld bytes, %d rounds of %d s)\n",
                latency, SongCount, (long long)reply.size(), options.rounds, options.durationSeconds);
    const CpuLayout &layout = cpuLayout();
    if (layout.split)
        std::printf("  wrk on processors %s, the servers on %s\n", qPrintable(CpuLayout::Describe(layout.client)),
                    qPrintable(CpuLayout::Describe(layout.servers)));
    else
        std::printf("  wrk and the servers share the %d processors\n", layout.serverCount);
    for (int round = 0; round < options.rounds; ++round) {
        const WrkResult &a = peerRuns[size_t(round)], &b = cachedRuns[size_t(round)];
        std::printf("  round %d (%s first): peer %7.0f req/s p99 %-9s %5.1f us CPU/req   cached /search %7.0f req/s "
                    "p99 %-9s %5.1f us CPU/req   ratios %.2f req/s, %.2f CPU, %.2f p99 %s %s\n",
                    round + 1, round % 2 == 0 ? "ours" : "peer", a.requestsPerSecond, qPrintable(a.latencyP99),
                    a.cpuUsPerRequest, b.requestsPerSecond, qPrintable(b.latencyP99), b.cpuUsPerRequest,
                    b.requestsPerSecond / a.requestsPerSecond, b.cpuUsPerRequest / a.cpuUsPerRequest,
                    milliseconds(b.latencyP99) / milliseconds(a.latencyP99), qPrintable(a.errors),
                    qPrintable(b.errors));
    }
    std::printf("  peer (bare)     %9.0f req/s  p99 %.2f ms  %.1f us CPU per request (medians)\n", peerRps, peerP99,
                peerCpu);
    std::printf("  cached /search  %9.0f req/s  p99 %.2f ms  %.1f us CPU per request (medians)\n", cachedRps, cachedP99,
                cachedCpu);
    const auto rpsRatio = pairRatios(rps);
    const auto cpuRatio = pairRatios(cpu);
    const auto p99Ratio = pairRatios(p99);
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("  per-round ratios, medians of %d (spread):\n", options.rounds);
    std::printf("    requests per second %.2fx (%.2f-%.2f) (goal >= 0.90: %s)\n", rpsRatio.median, rpsRatio.low,
                rpsRatio.high, verdict(rpsRatio.median >= 0.9));
    std::printf("    CPU per request     %.2fx (%.2f-%.2f) (goal <= 1.20: %s)\n", cpuRatio.median, cpuRatio.low,
                cpuRatio.high, verdict(cpuRatio.median <= 1.2));
    std::printf("    p99 latency         %.2fx (%.2f-%.2f) (goal <= 1.50: %s)\n", p99Ratio.median, p99Ratio.low,
                p99Ratio.high, verdict(p99Ratio.median <= 1.5));
    std::printf("  machine load: %.2f %.2f %.2f before the rounds, %.2f %.2f %.2f after\n", loadBefore[0],
                loadBefore[1], loadBefore[2], loadAfter[0], loadAfter[1], loadAfter[2]);
    std::printf("  /session        %9.0f req/s  latency avg %s  p50 %s  p99 %s  %s\n", sessionResult.requestsPerSecond,
                qPrintable(sessionResult.latencyAverage), qPrintable(sessionResult.latencyP50),
                qPrintable(sessionResult.latencyP99), qPrintable(sessionResult.errors));
    std::printf("  live search     %9.1f ms, the site's own latency %.1f ms: %.1f ms added\n", searchMs, siteMs,
                searchMs - siteMs);
    std::printf("  idle server     %lld KiB resident (goal < 61440 KiB: %s), %d browser-engine processes; after "
                "its first searches over HTTP %lld KiB, %d browser-engine processes\n",
                (long long)rssIdle, rssIdle > 0 && rssIdle < 61440 ? "met" : "NOT met", helpersIdle,
                (long long)rssSearched, helpersSearched);
    std::printf("  resident memory %lld KiB at start, %lld KiB after the wrk runs, %lld KiB after 100,000 more, "
                "%lld KiB after 200,000 more\n",
                (long long)rssStart, (long long)rss[0], (long long)rss[1], (long long)rss[2]);

    server.terminate();
    server.waitForFinished(30000);
    curl_global_cleanup();
    return 0;
}
