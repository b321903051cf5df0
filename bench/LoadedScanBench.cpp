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

TScanPass medianScan(const QString &base, const char *label)
{
    std::vector<TScanPass> runs;
    for (int run = 0; run < 3; ++run)
        runs.push_back(songsManagerScan(base + QStringLiteral("program-%1-%2/").arg(label).arg(run), 0, false));
    return medianPass(runs);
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
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30000;
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    const QString music = makeScanHome(base, count);
    if (music.isEmpty())
        return 1;

    std::printf("%d files, pinned to cores %d and %d, medians of 3 runs:\n", count, cores[0], cores[1]);
    const TScanPass quiet = medianScan(base, "quiet");
    printPass("scan, cores quiet", quiet);
    std::fflush(stdout);

    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < 2; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(app.applicationFilePath(), {QString::fromLatin1(kBusyArgument)});
        if (!process->waitForStarted())
            return 1;
        busy.push_back(std::move(process));
    }
    const TScanPass loaded = medianScan(base, "loaded");
    for (const auto &process : busy) {
        process->kill();
        process->waitForFinished();
    }
    printPass("scan, two busy processes beside", loaded);
    std::printf("  loaded against quiet, wall time: %.2fx (goal: at most 2.5x)\n", loaded.Seconds / quiet.Seconds);
    return 0;
}
