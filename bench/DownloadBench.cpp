// Multi-source download beside aria2c: a 200 MB file from loopback mirrors,
// over 1, 4 and 8 connections, each mirror throttled to a fixed rate, and
// unthrottled. Both downloaders run as child processes against the same
// mirrors in the same run; the table gives wall time, CPU time per GB and
// whether both results have the source's sha256.
//
//   bench_download [MB] [rate in MB/s]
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

#include <chrono>
#include <cstdio>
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

    LoopbackHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    for (int i = 0; i < 8; ++i) {
        server.setReply("/t" + QByteArray::number(i) + "/song.bin", LoopbackHttpServer::file(content, rate));
        server.setReply("/u" + QByteArray::number(i) + "/song.bin", LoopbackHttpServer::file(content));
    }
    QTemporaryDir dir;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    std::printf("%lld MB, throttled mirrors at %lld MB/s each\n", megabytes, rate / 1024 / 1024);
    std::printf("%-22s %9s %9s %7s %11s %11s %s\n", "configuration", "kavo s", "aria2c s", "ratio",
                "kavo CPU/GB", "aria2 CPU/GB", "sha256 kavo / aria2c");
    double oneThrottled = 0, fourThrottled = 0;
    for (const bool throttled : {true, false}) {
        for (const int n : {1, 4, 8}) {
            std::vector<std::string> urls;
            for (int i = 0; i < n; ++i)
                urls.push_back(server.url(QStringLiteral("/%1%2/song.bin").arg(throttled ? 't' : 'u').arg(i)).toStdString());
            const QString ours = dir.filePath(QStringLiteral("kavo-%1-%2.bin").arg(n).arg(throttled));
            const QString theirs = QStringLiteral("aria-%1-%2.bin").arg(n).arg(throttled);
            std::vector<std::string> kavo = {self, "--client", ours.toStdString()};
            kavo.insert(kavo.end(), urls.begin(), urls.end());
            std::vector<std::string> aria = {"aria2c", "--no-conf", "--quiet", "-x", std::to_string(n), "-s",
                                             std::to_string(n), "-k", "1M", "--min-split-size=1M",
                                             "--file-allocation=none", "--allow-overwrite=true",
                                             "--auto-file-renaming=false", "-d", dir.path().toStdString(), "-o",
                                             theirs.toStdString()};
            aria.insert(aria.end(), urls.begin(), urls.end());
            const Measure k = runChild(kavo);
            const Measure a = runChild(aria);
            const bool kOk = k.ok && fileSha256(ours) == sourceSha;
            const bool aOk = a.ok && fileSha256(dir.filePath(theirs)) == sourceSha;
            const double gb = double(content.size()) / (1024.0 * 1024 * 1024);
            std::printf("%-22s %9.2f %9.2f %7.2f %11.2f %11.2f %s / %s\n",
                        QStringLiteral("%1 x %2").arg(n).arg(throttled ? "throttled" : "unthrottled").toUtf8().constData(),
                        k.wallSeconds, a.wallSeconds, k.wallSeconds / a.wallSeconds, k.cpuSeconds / gb,
                        a.cpuSeconds / gb, kOk ? "ok" : "WRONG", aOk ? "ok" : "WRONG");
            std::fflush(stdout);
            if (throttled && n == 1)
                oneThrottled = k.wallSeconds;
            if (throttled && n == 4)
                fourThrottled = k.wallSeconds;
            QFile::remove(ours);
            QFile::remove(dir.filePath(theirs));
        }
    }
    std::printf("four throttled mirrors are %.2fx faster than one\n", oneThrottled / fourThrottled);
    return 0;
}
