// Multi-source download beside aria2c, both as child processes against the
// same loopback mirrors in the same run, taking turns (the first of each
// pair alternates), five runs a row by default:
//
// - a file (200 MB by default) from 1, 2 and 4 mirrors, each a server of its
//   own on an address of its own, throttled as a whole (all its connections
//   share its rate, as behind one line), then unthrottled;
// - rows where the clients' ways differ (a 40 MB file): a throttled mirror
//   beside a fast one, a mirror that stalls beside a throttled one, and
//   mirrors that cap each connection, where both clients may open two
//   connections a mirror;
// - a download killed with SIGKILL at five spread points early in its runs
//   (0.3-0.5 s in, before aria2c saved its progress, which it does at most
//   once a second) and resumed, and one killed once 1.5 s into its run
//   (after aria2c saved), each with the bytes the mirrors sent over all its
//   runs.
//
// Each row gives the median wall time of both with its spread (the fastest
// and the slowest run), their ratio, the median CPU time (user + system)
// and whether every result had the source's sha256.
//
//   bench_download [MB] [rate of each mirror in MB/s] [--runs N] [--rows LIST]
//   (LIST: any of mirrors,differ,kill, joined by commas)
//   bench_download --client TARGET URL...   (the engine's side, run by the bench)
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "FileDigest.h"
#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::fileSha256;

int runClient(const QStringList &args)
{
    TUltraMultiDownloadMan man;
    man.MaxDownloadThreadCount = int(args.size() - 1);
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(args[0]);
    // A killed run resumes with the links its state file records.
    if (!job->DownloadContinued)
        for (int i = 1; i < args.size(); ++i)
            job->AddUrl(args[i]);
    int code = 1;
    man.OnItemDownloadComplete = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) {
        code = 0;
        QCoreApplication::exit(0);
    };
    man.OnItemDownloadFailed = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { QCoreApplication::exit(1); };
    job->StartDownload();
    QCoreApplication::exec();
    return code;
}

struct Measure
{
    bool ok = false;
    bool killed = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs a program to its end, or kills it (SIGKILL) once killWhen() says so;
// wall and CPU time (user + system) of the child.
Measure runChild(const std::vector<std::string> &command, const std::function<bool()> &killWhen = {})
{
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The table alone on the terminal: the engine logs to its standard output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    Measure m;
    for (;;) {
        const pid_t ended = wait4(pid, &status, killWhen ? WNOHANG : 0, &usage);
        if (ended == pid)
            break;
        if (killWhen && killWhen() && !m.killed) {
            kill(pid, SIGKILL);
            m.killed = true;
        }
        if (killWhen)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

QByteArray makeContent(qint64 megabytes, quint32 seed)
{
    QByteArray content(megabytes * 1024 * 1024, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    return content;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs of one downloader in one row.
struct Runs
{
    std::vector<double> wall, cpu, sent;
    bool allOk = true;

    void add(const Measure &m, bool ok, double sentRatio = 0)
    {
        wall.push_back(m.wallSeconds);
        cpu.push_back(m.cpuSeconds);
        sent.push_back(sentRatio);
        allOk = allOk && ok;
    }
    QString spread() const
    {
        const auto [low, high] = std::minmax_element(wall.begin(), wall.end());
        return QStringLiteral("%1-%2").arg(*low, 0, 'f', 2).arg(*high, 0, 'f', 2);
    }
};

// One mirror: a server of its own on an address of its own (aria2c limits
// its connections per host).
std::unique_ptr<LoopbackHttpServer> startMirror(int host, const LoopbackHttpServer::Reply &reply, int64_t totalRate = 0)
{
    auto server = std::make_unique<LoopbackHttpServer>();
    server->setHost(QStringLiteral("127.0.0.%1").arg(host));
    server->setTotalBytesPerSecond(totalRate);
    server->setReply("/song.bin", reply);
    if (!server->start()) {
        std::fprintf(stderr, "cannot start a loopback server\n");
        std::exit(1);
    }
    return server;
}

class Bench
{
public:
    Bench(int runs)
        : m_runs(runs)
    {
        m_self = QCoreApplication::applicationFilePath().toStdString();
        std::printf("%-34s %8s %13s %8s %13s %6s %7s %7s %s\n", "row", "kavo s", "kavo spread", "aria2c s",
                    "aria2c spread", "ratio", "kavo", "aria2c", "sha256 kavo / aria2c");
        std::printf("%-34s %8s %13s %8s %13s %6s %7s %7s\n", "", "", "", "", "", "", "CPU s", "CPU s");
    }

    // One row: each client downloads the URLs `runs` times, taking turns.
    // perMirror: connections each client may open to one mirror.
    double row(const char *name, const QByteArray &content, const std::vector<std::string> &urls, int perMirror = 1,
               const std::function<int64_t()> &sent = {})
    {
        const QByteArray sourceSha = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        const QString ours = m_dir.filePath(QStringLiteral("kavo.bin"));
        const QString theirs = QStringLiteral("aria.bin");
        std::vector<std::string> kavo = {m_self, "--client", ours.toStdString()};
        for (int i = 0; i < perMirror; ++i)
            kavo.insert(kavo.end(), urls.begin(), urls.end());
        std::vector<std::string> aria = ariaCommand(theirs, urls.size() * size_t(perMirror), perMirror);
        aria.insert(aria.end(), urls.begin(), urls.end());
        Runs k, a;
        for (int run = 0; run < m_runs; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                const int64_t before = sent ? sent() : 0;
                if ((run + turn) % 2 == 0) {
                    const Measure m = runChild(kavo);
                    k.add(m, m.ok && fileSha256(ours) == sourceSha, sentRatio(sent, before, content));
                    cleanUp(ours);
                } else {
                    const Measure m = runChild(aria);
                    a.add(m, m.ok && fileSha256(m_dir.filePath(theirs)) == sourceSha, sentRatio(sent, before, content));
                    cleanUp(m_dir.filePath(theirs));
                }
            }
        }
        print(name, k, a, bool(sent));
        return median(k.wall);
    }

    // Where a run is killed: once the mirrors sent this fraction of the
    // file in that run and the run lasted this long.
    struct KillPoint
    {
        double fraction = 0;
        double afterSeconds = 0;
    };

    // Killed with SIGKILL at each point, and run again; the last run goes to
    // the end.
    void killRow(const char *name, const QByteArray &content, const std::vector<std::string> &urls,
                 const std::vector<KillPoint> &killAt, const std::function<int64_t()> &sent)
    {
        const QByteArray sourceSha = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        const QString ours = m_dir.filePath(QStringLiteral("kavo.bin"));
        const QString theirs = QStringLiteral("aria.bin");
        std::vector<std::string> kavo = {m_self, "--client", ours.toStdString()};
        kavo.insert(kavo.end(), urls.begin(), urls.end());
        std::vector<std::string> aria = ariaCommand(theirs, urls.size(), 1);
        // Its progress saved every second (the least it allows but 0, which
        // saves nothing while it runs), so a run after a kill resumes.
        aria.push_back("--auto-save-interval=1");
        aria.insert(aria.end(), urls.begin(), urls.end());
        Runs k, a;
        for (int run = 0; run < m_runs; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool ourTurn = (run + turn) % 2 == 0;
                const QString path = ourTurn ? ours : m_dir.filePath(theirs);
                const int64_t before = sent();
                Measure total;
                total.ok = true;
                for (size_t point = 0; point <= killAt.size(); ++point) {
                    const int64_t runStart = sent();
                    const bool last = point == killAt.size();
                    const KillPoint at = last ? KillPoint() : killAt[point];
                    const int64_t due = runStart + int64_t(at.fraction * double(content.size()));
                    const auto started = std::chrono::steady_clock::now();
                    const auto killNow = [&] {
                        return sent() >= due
                               && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                                      >= at.afterSeconds;
                    };
                    const Measure m = runChild(ourTurn ? kavo : aria, last ? std::function<bool()>() : killNow);
                    total.wallSeconds += m.wallSeconds;
                    total.cpuSeconds += m.cpuSeconds;
                    if (last)
                        total.ok = m.ok;
                }
                const bool exact = total.ok && fileSha256(path) == sourceSha;
                (ourTurn ? k : a).add(total, exact, sentRatio(sent, before, content));
                cleanUp(path);
            }
        }
        print(name, k, a, true);
    }

private:
    std::vector<std::string> ariaCommand(const QString &output, size_t connections, int perMirror) const
    {
        // One connection a mirror unless the row allows more, as the engine
        // opens.
        return {"aria2c",
                "--no-conf",
                "--quiet",
                "-x",
                std::to_string(perMirror),
                "-s",
                std::to_string(connections),
                "-k",
                "1M",
                "--file-allocation=none",
                "--allow-overwrite=true",
                "--auto-file-renaming=false",
                "-d",
                m_dir.path().toStdString(),
                "-o",
                output.toStdString()};
    }

    static double sentRatio(const std::function<int64_t()> &sent, int64_t before, const QByteArray &content)
    {
        return sent ? double(sent() - before) / double(content.size()) : 0;
    }

    static void cleanUp(const QString &path)
    {
        for (const QString &suffix :
             {QString(), QStringLiteral(".swsdown"), QStringLiteral(".swsdncfg"), QStringLiteral(".aria2")})
            QFile::remove(path + suffix);
    }

    static void print(const char *name, const Runs &k, const Runs &a, bool withSent)
    {
        const double kWall = median(k.wall), aWall = median(a.wall);
        std::printf("%-34s %8.2f %13s %8.2f %13s %6.2f %7.2f %7.2f %s / %s\n", name, kWall,
                    k.spread().toUtf8().constData(), aWall, a.spread().toUtf8().constData(), kWall / aWall,
                    median(k.cpu), median(a.cpu), k.allOk ? "ok" : "WRONG", a.allOk ? "ok" : "WRONG");
        if (withSent) {
            const auto [kLow, kHigh] = std::minmax_element(k.sent.begin(), k.sent.end());
            const auto [aLow, aHigh] = std::minmax_element(a.sent.begin(), a.sent.end());
            std::printf("%-34s %8.2fx %12s %8.2fx %12s %6.2f   (bytes the mirrors sent / the file)\n", "",
                        median(k.sent),
                        QStringLiteral("%1-%2").arg(*kLow, 0, 'f', 2).arg(*kHigh, 0, 'f', 2).toUtf8().constData(),
                        median(a.sent),
                        QStringLiteral("%1-%2").arg(*aLow, 0, 'f', 2).arg(*aHigh, 0, 'f', 2).toUtf8().constData(),
                        median(k.sent) / median(a.sent));
        }
        std::fflush(stdout);
    }

    int m_runs;
    std::string m_self;
    QTemporaryDir m_dir;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == "--client")
        return runClient(args.mid(2));

    int runs = 5;
    QStringList rows = {QStringLiteral("mirrors"), QStringLiteral("differ"), QStringLiteral("kill")};
    QStringList numbers;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--rows" && i + 1 < args.size())
            rows = args[++i].split(u',');
        else
            numbers.append(args[i]);
    }
    const qint64 megabytes = numbers.size() > 0 ? numbers[0].toLongLong() : 200;
    const qint64 rate = (numbers.size() > 1 ? numbers[1].toLongLong() : 8) * 1024 * 1024;
    constexpr qint64 kRowMegabytes = 40;
    std::printf("median of %d runs a row, the first of each pair taking turns; each mirror a server of its own\n",
                runs);
    Bench bench(runs);

    if (rows.contains(QStringLiteral("mirrors"))) {
        const QByteArray content = makeContent(megabytes, 42);
        std::vector<std::unique_ptr<LoopbackHttpServer>> throttled, free;
        for (int i = 0; i < 4; ++i) {
            throttled.push_back(startMirror(i + 1, LoopbackHttpServer::file(content), rate));
            free.push_back(startMirror(i + 1, LoopbackHttpServer::file(content)));
        }
        double one = 0, four = 0;
        for (const bool isThrottled : {true, false}) {
            for (const int n : {1, 2, 4}) {
                std::vector<std::string> urls;
                for (int i = 0; i < n; ++i)
                    urls.push_back((isThrottled ? throttled : free)[size_t(i)]->url("/song.bin").toStdString());
                const std::string name =
                    std::to_string(megabytes) + " MB, " + std::to_string(n)
                    + (isThrottled ? " throttled at " + std::to_string(rate >> 20) + " MB/s" : " free");
                const double wall = bench.row(name.c_str(), content, urls);
                if (isThrottled && n == 1)
                    one = wall;
                if (isThrottled && n == 4)
                    four = wall;
            }
        }
        std::printf("four throttled mirrors are %.2fx faster than one\n", one / four);
    }

    const QByteArray content = makeContent(kRowMegabytes, 43);
    if (rows.contains(QStringLiteral("differ"))) {
        {
            // A slow line beside a fast one: the fast one should carry it.
            auto slow = startMirror(1, LoopbackHttpServer::file(content), 1024 * 1024);
            auto fast = startMirror(2, LoopbackHttpServer::file(content));
            bench.row("40 MB, 1 MB/s beside a free mirror", content,
                      {slow->url("/song.bin").toStdString(), fast->url("/song.bin").toStdString()});
        }
        {
            // One mirror stops sending 1 MB into every reply and stays silent.
            LoopbackHttpServer::Reply stalls = LoopbackHttpServer::file(content);
            stalls.stallAfter = 1024 * 1024;
            stalls.stallMs = 10 * 60 * 1000;
            auto stalled = startMirror(1, stalls);
            auto steady = startMirror(2, LoopbackHttpServer::file(content), rate);
            bench.row("40 MB, stalling beside throttled", content,
                      {stalled->url("/song.bin").toStdString(), steady->url("/song.bin").toStdString()});
        }
        {
            // Each connection capped: two a mirror are twice as fast.
            const int64_t cap = 2 * 1024 * 1024;
            auto first = startMirror(1, LoopbackHttpServer::file(content, cap));
            auto second = startMirror(2, LoopbackHttpServer::file(content, cap));
            bench.row("40 MB, 2 MB/s a connection, 2 each", content,
                      {first->url("/song.bin").toStdString(), second->url("/song.bin").toStdString()}, 2);
        }
    }
    if (rows.contains(QStringLiteral("kill"))) {
        auto first = startMirror(1, LoopbackHttpServer::file(content), rate);
        auto second = startMirror(2, LoopbackHttpServer::file(content), rate);
        const auto sent = [&] { return first->bodyBytesSent() + second->bodyBytesSent(); };
        const std::vector<std::string> urls = {first->url("/song.bin").toStdString(),
                                               second->url("/song.bin").toStdString()};
        // Early: before aria2c saved its progress in the run.
        bench.killRow("40 MB, 2 throttled, 5 early kill -9", content, urls,
                      {{0.13, 0}, {0.17, 0}, {0.11, 0}, {0.19, 0}, {0.15, 0}}, sent);
        // Late: after it saved at least once.
        bench.killRow("40 MB, 2 throttled, kill -9 at 1.5 s", content, urls, {{0, 1.5}}, sent);
    }
    return 0;
}
