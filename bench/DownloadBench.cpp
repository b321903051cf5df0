// Multi-source download beside aria2c: a 200 MB file from 1, 2 and 4 loopback
// mirrors, each mirror a server of its own on its own port, throttled as a
// whole (all its connections share its rate, as behind one line), and then
// unthrottled. Both downloaders run as child processes against the same
// mirrors in the same run, taking turns, three times a row; the table gives
// the medians of wall time and CPU time (user + system) and whether every
// result had the source's sha256.
//
//   bench_download [MB] [rate of each mirror in MB/s]
//   bench_download --client TARGET URL...   (the engine's side, run by the bench)
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int runClient(const QStringList &args)
{
    TUltraMultiDownloadMan man;
    man.MaxDownloadThreadCount = int(args.size() - 1);
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(args[0]);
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
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs a program to its end; wall and CPU time (user + system) of the child.
Measure runChild(const std::vector<std::string> &command)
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
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

constexpr int kRuns = 3;
constexpr int kMaxMirrors = 4;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs of one downloader in one row.
struct Runs
{
    std::vector<double> wall, cpu;
    bool allOk = true;

    void add(const Measure &m, bool ok)
    {
        wall.push_back(m.wallSeconds);
        cpu.push_back(m.cpuSeconds);
        allOk = allOk && ok;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == "--client")
        return runClient(args.mid(2));

    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 200;
    const qint64 rate = (args.size() > 2 ? args[2].toLongLong() : 8) * 1024 * 1024;
    QByteArray content(megabytes * 1024 * 1024, '\0');
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    const QByteArray sourceSha = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();

    // One server per mirror; the throttled and the free copy of the file on each.
    std::vector<std::unique_ptr<LoopbackHttpServer>> throttledMirrors, freeMirrors;
    for (int i = 0; i < kMaxMirrors; ++i) {
        for (const bool throttled : {true, false}) {
            auto server = std::make_unique<LoopbackHttpServer>();
            // A host of its own, as aria2c limits its connections per host.
            server->setHost(QStringLiteral("127.0.0.%1").arg(i + 1));
            if (throttled)
                server->setTotalBytesPerSecond(rate);
            server->setReply("/song.bin", LoopbackHttpServer::file(content));
            if (!server->start()) {
                std::fprintf(stderr, "cannot start a loopback server\n");
                return 1;
            }
            (throttled ? throttledMirrors : freeMirrors).push_back(std::move(server));
        }
    }
    QTemporaryDir dir;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const double gb = double(content.size()) / (1024.0 * 1024 * 1024);

    std::printf("%lld MB; each mirror a server of its own, throttled ones at %lld MB/s for all their "
                "connections; median of %d runs, taking turns\n",
                megabytes, rate / 1024 / 1024, kRuns);
    std::printf("%-16s %8s %8s %6s %10s %10s %6s %s\n", "mirrors", "kavo s", "aria2c s", "ratio", "kavo CPU s",
                "aria CPU s", "ratio", "sha256 kavo / aria2c");
    double oneThrottled = 0, fourThrottled = 0;
    for (const bool throttled : {true, false}) {
        for (const int n : {1, 2, 4}) {
            std::vector<std::string> urls;
            for (int i = 0; i < n; ++i)
                urls.push_back((throttled ? throttledMirrors : freeMirrors)[i]->url("/song.bin").toStdString());
            const QString ours = dir.filePath(QStringLiteral("kavo-%1-%2.bin").arg(n).arg(throttled));
            const QString theirs = QStringLiteral("aria-%1-%2.bin").arg(n).arg(throttled);
            std::vector<std::string> kavo = {self, "--client", ours.toStdString()};
            kavo.insert(kavo.end(), urls.begin(), urls.end());
            // One connection per mirror, as the engine opens.
            std::vector<std::string> aria = {"aria2c",
                                             "--no-conf",
                                             "--quiet",
                                             "-x",
                                             "1",
                                             "-s",
                                             std::to_string(n),
                                             "-k",
                                             "1M",
                                             "--file-allocation=none",
                                             "--allow-overwrite=true",
                                             "--auto-file-renaming=false",
                                             "-d",
                                             dir.path().toStdString(),
                                             "-o",
                                             theirs.toStdString()};
            aria.insert(aria.end(), urls.begin(), urls.end());
            Runs k, a;
            for (int run = 0; run < kRuns; ++run) {
                for (int turn = 0; turn < 2; ++turn) {
                    if ((run + turn) % 2 == 0) {
                        const Measure m = runChild(kavo);
                        k.add(m, m.ok && fileSha256(ours) == sourceSha);
                        QFile::remove(ours);
                    } else {
                        const Measure m = runChild(aria);
                        a.add(m, m.ok && fileSha256(dir.filePath(theirs)) == sourceSha);
                        QFile::remove(dir.filePath(theirs));
                    }
                }
            }
            const double kWall = median(k.wall), aWall = median(a.wall);
            const double kCpu = median(k.cpu), aCpu = median(a.cpu);
            std::printf("%-16s %8.2f %8.2f %6.2f %10.2f %10.2f %6.2f %s / %s\n",
                        QStringLiteral("%1 %2").arg(n).arg(throttled ? "throttled" : "free").toUtf8().constData(),
                        kWall, aWall, kWall / aWall, kCpu, aCpu, kCpu / aCpu, k.allOk ? "ok" : "WRONG",
                        a.allOk ? "ok" : "WRONG");
            std::fflush(stdout);
            if (throttled && n == 1)
                oneThrottled = kWall;
            if (throttled && n == 4)
                fourThrottled = kWall;
        }
    }
    std::printf("CPU per GB is the CPU column / %.3f\n", gb);
    std::printf("four throttled mirrors are %.2fx faster than one\n", oneThrottled / fourThrottled);
    return 0;
}
