#pragma once

// What the scan benchmarks share: the tree of sparse media files
// (tests/fixtures/make_scan_tree.py), TagLib reading it beside them, and
// the clocks: wall time and the CPU time of the whole process.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

// CPU time the process has used so far, every thread, user and system.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The part of it spent in the kernel: on a guest where a system call costs
// several microseconds, it is most of TagLib's read, and it varies from
// machine to machine far more than the user part does.
inline double processSystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// CPU time the calling thread has used so far.
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until done() answers true, asking every millisecond:
// the loop sleeps between events, as a program's does, instead of spinning.
inline void runEventsUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    if (!done())
        loop.exec();
}

// One pass over a tree: files handled, wall and CPU seconds.
struct TScanPass
{
    int Files = 0;
    double Seconds = 0;
    double Cpu = 0;
    double System = 0;
    double FilesPerSecond() const { return Seconds > 0 ? Files / Seconds : 0; }
    double CpuMicrosPerFile() const { return Files > 0 ? Cpu * 1e6 / Files : 0; }
    double SystemMicrosPerFile() const { return Files > 0 ? System * 1e6 / Files : 0; }
};

// Measures a pass that answers the files it handled.
template <typename Pass> TScanPass timedPass(Pass pass)
{
    QElapsedTimer timer;
    const double cpu = processCpuSeconds();
    const double system = processSystemSeconds();
    timer.start();
    TScanPass result;
    result.Files = pass();
    result.Seconds = timer.nsecsElapsed() / 1e9;
    result.Cpu = processCpuSeconds() - cpu;
    result.System = processSystemSeconds() - system;
    return result;
}

inline void printPass(const char *what, const TScanPass &pass)
{
    std::printf("  %-34s %7d files in %6.2f s: %8.0f files/s, %6.1f us CPU per file (%.1f in the kernel)\n", what,
                pass.Files, pass.Seconds, pass.FilesPerSecond(), pass.CpuMicrosPerFile(), pass.SystemMicrosPerFile());
}

// The median and the spread of a set of figures.
struct TSpread
{
    double Median = 0;
    double Low = 0;
    double High = 0;
};

inline TSpread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Passes of two sides run in pairs, the side that goes first changing with
// every pair, so that neither always finds what the other left warm.
struct TPairedPasses
{
    std::vector<TScanPass> Ours;
    std::vector<TScanPass> Peer;

    // Per pair: our CPU per file over the peer's, and our files/s over the
    // peer's.
    TSpread CpuRatio() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < Ours.size() && i < Peer.size(); ++i)
            ratios.push_back(Ours[i].CpuMicrosPerFile() / Peer[i].CpuMicrosPerFile());
        return spreadOf(ratios);
    }
    TSpread SpeedRatio() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < Ours.size() && i < Peer.size(); ++i)
            ratios.push_back(Ours[i].FilesPerSecond() / Peer[i].FilesPerSecond());
        return spreadOf(ratios);
    }
};

// runs pairs of ours() and peer(); each answers its pass. run: the pair's
// number, so that each pass can have a folder of its own.
// Every pass starts with the memory freed before it given back to the
// system, as in a fresh process: what a pass keeps pays for its pages.
template <typename Ours, typename Peer> TPairedPasses pairedPasses(int runs, Ours ours, Peer peer)
{
    TPairedPasses pairs;
    const auto fresh = [](auto &pass, int run) {
        malloc_trim(0);
        return pass(run);
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            pairs.Ours.push_back(fresh(ours, run));
            pairs.Peer.push_back(fresh(peer, run));
        } else {
            pairs.Peer.push_back(fresh(peer, run));
            pairs.Ours.push_back(fresh(ours, run));
        }
    }
    return pairs;
}

// Every pair, then the medians of each side and of the per-pair ratios with
// their spread, and whether the goals hold: at most maxCpu times the peer's
// CPU per file and at least minSpeed times its files per second (0: no goal).
inline bool printPairs(const char *ours, const char *peer, const TPairedPasses &pairs, double maxCpu, double minSpeed)
{
    // CPU per file first: it compares the work whatever the threads.
    std::printf("  %-4s %-12s %11s %9s %9s   %-12s %11s %9s %9s   %6s %6s\n", "pair", "", "us CPU/file", "s", "files/s",
                "", "us CPU/file", "s", "files/s", "CPU", "speed");
    for (size_t i = 0; i < pairs.Ours.size() && i < pairs.Peer.size(); ++i) {
        const TScanPass &a = pairs.Ours[i];
        const TScanPass &b = pairs.Peer[i];
        std::printf("  %-4zu %-12s %11.1f %9.2f %9.0f   %-12s %11.1f %9.2f %9.0f   %5.2fx %5.2fx\n", i + 1, ours,
                    a.CpuMicrosPerFile(), a.Seconds, a.FilesPerSecond(), peer, b.CpuMicrosPerFile(), b.Seconds,
                    b.FilesPerSecond(), a.CpuMicrosPerFile() / b.CpuMicrosPerFile(),
                    a.FilesPerSecond() / b.FilesPerSecond());
    }
    const auto medianOf = [](const std::vector<TScanPass> &passes, double (TScanPass::*value)() const) {
        std::vector<double> values;
        for (const TScanPass &pass : passes)
            values.push_back((pass.*value)());
        return spreadOf(values).Median;
    };
    std::printf("  medians: %s %.1f us CPU per file (%.1f in the kernel), %.0f files/s; %s %.1f us CPU per file (%.1f in "
                "the kernel), %.0f files/s\n",
                ours, medianOf(pairs.Ours, &TScanPass::CpuMicrosPerFile),
                medianOf(pairs.Ours, &TScanPass::SystemMicrosPerFile), medianOf(pairs.Ours, &TScanPass::FilesPerSecond),
                peer, medianOf(pairs.Peer, &TScanPass::CpuMicrosPerFile),
                medianOf(pairs.Peer, &TScanPass::SystemMicrosPerFile), medianOf(pairs.Peer, &TScanPass::FilesPerSecond));
    const TSpread cpu = pairs.CpuRatio();
    const TSpread speed = pairs.SpeedRatio();
    bool met = true;
    std::printf("  CPU per file of the whole process against %s's, median of %zu pairs: %.2fx (pairs %.2f-%.2f)", peer,
                pairs.Ours.size(), cpu.Median, cpu.Low, cpu.High);
    if (maxCpu > 0) {
        met = met && cpu.Median <= maxCpu;
        std::printf(" (goal: at most %.1fx: %s)", maxCpu, cpu.Median <= maxCpu ? "met" : "NOT met");
    }
    std::printf("\n  files per second against %s's, median of %zu pairs: %.2fx (pairs %.2f-%.2f)", peer,
                pairs.Ours.size(), speed.Median, speed.Low, speed.High);
    if (minSpeed > 0) {
        met = met && speed.Median >= minSpeed;
        std::printf(" (goal: at least %.1fx: %s)", minSpeed, speed.Median >= minSpeed ? "met" : "NOT met");
    }
    std::printf("\n");
    std::fflush(stdout);
    return met;
}

// The load of the machine while it was measured (1, 5 and 15 minutes).
inline void printLoad(const char *when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  machine load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// A count of files or of runs as given on a command line: a whole number
// of at least min, nothing else.
inline bool parseCountArgument(const char *text, int min, int *value)
{
    bool ok = false;
    const int parsed = QByteArray(text).toInt(&ok);
    if (!ok || parsed < min)
        return false;
    *value = parsed;
    return true;
}

// A bench's command line of [--runs N] [COUNT]: prints the usage and
// answers false on anything else.
inline bool parseRunsAndCount(int argc, char **argv, int *runs, int *count)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc && parseCountArgument(argv[i + 1], 1, runs)) {
            ++i;
        } else if (!parseCountArgument(argv[i], 1, count)) {
            std::fprintf(stderr, "usage: %s [--runs N] [COUNT]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// The scan benches' command line: [--only SIDE] [--runs N] [COUNT...],
// SIDE one of sides. Prints the usage and answers false on anything else.
struct TScanArguments
{
    QList<int> Counts;
    int Runs = 5;
    QByteArray Only;

    bool Parse(int argc, char **argv, const QList<QByteArray> &sides)
    {
        for (int i = 1; i < argc; ++i) {
            int count = 0;
            if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc && parseCountArgument(argv[i + 1], 1, &Runs)) {
                ++i;
            } else if (qstrcmp(argv[i], "--only") == 0 && i + 1 < argc && sides.contains(QByteArray(argv[i + 1]))) {
                Only = argv[++i];
            } else if (parseCountArgument(argv[i], 1, &count)) {
                Counts.append(count);
            } else {
                std::fprintf(stderr, "usage: %s [--only %s] [--runs N] [COUNT...]\n", argv[0],
                             sides.join('|').constData());
                return false;
            }
        }
        if (Counts.isEmpty())
            Counts = {10000, 100000};
        return true;
    }
};

inline bool makeScanTree(const QString &folder, int count)
{
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(KAVO_SOURCE_DIR "/tests/fixtures/make_scan_tree.py"), folder, QString::number(count)});
    return script.waitForFinished(-1) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// TagLib over every file of the tree: the files read.
inline int taglibRead(const QString &folder)
{
    int files = 0;
    qint64 sink = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        TagLib::FileRef file(path.constData(), true, TagLib::AudioProperties::Average);
        if (file.isNull())
            continue;
        if (TagLib::Tag *tag = file.tag())
            sink += tag->title().size() + tag->artist().size() + tag->album().size();
        if (TagLib::AudioProperties *properties = file.audioProperties())
            sink += properties->lengthInMilliseconds();
        ++files;
    }
    if (sink == 42)
        std::puts("");
    return files;
}
