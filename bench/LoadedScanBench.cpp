// The library scan on a busy machine: the songs manager scans a tree of
// sparse MP3 and FLAC files (tests/fixtures/make_scan_tree.py) as in
// bench_songsman, the whole process pinned to two cores; first with the
// cores quiet, then with two busy processes pinned to the same two cores.
// Each is the median of three runs; the loaded time over the quiet one is
// the figure. The scan thread runs at the idle priority as in the
// programs: a scan that the kernel starves never ends.
//
//   bench_scan_loaded           30,000 files
//   bench_scan_loaded COUNT     another size
#include "SongsManagerScan.h"

#include <QProcess>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <sched.h>
#include <signal.h>

namespace {

constexpr char kBusyArgument[] = "--busy";

// The first two cores this process may run on; empty when it has fewer.
std::vector<int> twoCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cores.push_back(cpu);
    return cores.size() == 2 ? cores : std::vector<int>();
}

// Pins the calling thread, and every thread it starts afterwards.
bool pinTo(const std::vector<int> &cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cores)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// A busy process: spins on the cores it was pinned to until killed.
[[noreturn]] void spin()
{
    volatile unsigned long long sink = 0;
    for (;;)
        sink = sink + 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], kBusyArgument) == 0)
        spin(); // pinned by the parent's mask, which it inherits
    // Before any thread starts: they all inherit the mask.
    const std::vector<int> cores = twoCores();
    if (cores.empty() || !pinTo(cores)) {
        std::fprintf(stderr, "needs two cores to pin to\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    int count = 30000;
    int runs = 5;
    if (!parseRunsAndCount(argc, argv, &runs, &count))
        return 2;
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    const QString music = makeScanHome(base, count);
    if (music.isEmpty())
        return 1;

    // The busy processes run through every pair; a quiet run stops them.
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < 2; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(app.applicationFilePath(), {QString::fromLatin1(kBusyArgument)});
        if (!process->waitForStarted())
            return 1;
        busy.push_back(std::move(process));
    }
    const auto signalBusy = [&](int signal) {
        for (const auto &process : busy)
            if (const qint64 pid = process->processId(); pid > 0)
                ::kill(pid_t(pid), signal);
    };
    signalBusy(SIGSTOP);
    std::printf("%d files, pinned to cores %d and %d, %d pairs taking turns:\n", count, cores[0], cores[1], runs);
    printLoad("before");
    const TPairedPasses pairs = pairedPasses(
        runs,
        [&](int run) {
            signalBusy(SIGCONT);
            const TScanPass pass = songsManagerScan(base + QStringLiteral("program-loaded-%1/").arg(run), 0, false);
            signalBusy(SIGSTOP);
            return pass;
        },
        [&](int run) { return songsManagerScan(base + QStringLiteral("program-quiet-%1/").arg(run), 0, false); });
    for (const auto &process : busy) {
        process->kill(); // also a stopped one
        process->waitForFinished();
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs.Ours.size(); ++i) {
        ratios.push_back(pairs.Ours[i].Seconds / pairs.Peer[i].Seconds);
        std::printf("  pair %zu: quiet %6.2f s, beside two busy processes %6.2f s: %.2fx\n", i + 1,
                    pairs.Peer[i].Seconds, pairs.Ours[i].Seconds, ratios.back());
    }
    const TSpread ratio = spreadOf(ratios);
    std::printf("  loaded against quiet, wall time, median of %zu pairs: %.2fx (pairs %.2f-%.2f) (goal: at most 2.5x: "
                "%s)\n",
                ratios.size(), ratio.Median, ratio.Low, ratio.High, ratio.Median <= 2.5 ? "met" : "NOT met");
    printLoad("after");
    return ratio.Median <= 2.5 ? 0 : 3;
}
