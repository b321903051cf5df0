// The library filled end to end: the songs manager starts the scan of the
// music folders (scan mode 1) of a temporary home whose music folder holds a
// tree of sparse MP3 and FLAC files (tests/fixtures/make_scan_tree.py), and
// the clock stops when every found file is applied: walk, tag reading,
// inserting and applying. With one reader thread it takes turns with
// TagLib reading each file's tags and audio properties over the same files
// on one thread (warm cache for both), in pairs whose first side changes
// from pair to pair (five unless told); each pair's ratios of CPU time of
// the whole process per file and of files per second are printed, then
// their medians with their spread (the goals: at most TagLib's CPU per
// file, at least its files per second). The scan runs with the accelerated
// scan (no pause after each entry the walk meets; an option, off by
// default). The default readers are reported
// apart, in pairs with one reader. A fresh process then loads the saved
// library through the songs manager and reports its time and peak memory.
//
//   bench_songsman [--runs N]            10,000 and 100,000 files
//   bench_songsman [--runs N] COUNT...   other sizes
//   bench_songsman --only songsman|taglib [--runs N] [COUNT...]
//                                        one side alone (one reader), for a
//                                        profiler
#include "SongsManagerScan.h"

#include <QProcess>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

namespace {

// Peak resident memory of this process in MB.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int loadOnly(const QString &programPath)
{
    QElapsedTimer timer;
    timer.start();
    TMdrMediaCenter center(nullptr, programPath);
    TMdrSongsManager songs;
    songs.SetOptions(nullptr);
    songs.WorkPath = programPath;
    songs.SetMediaCenter(&center);
    songs.LoadLibrary();
    const int count = center.LocalMan()->MediaManager()->GetSongs()->GetSongCount();
    std::printf("LoadLibrary: %d songs in %.3f s, peak resident %.0f MB\n", count, timer.nsecsElapsed() / 1e9,
                peakResidentMb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--load"))
        return loadOnly(args.at(2));
    TScanArguments arguments;
    if (!arguments.Parse(argc, argv, {"songsman", "taglib"}))
        return 2;
    const QList<int> &counts = arguments.Counts;
    const int runs = arguments.Runs;
    const QByteArray &only = arguments.Only;

    bool met = true;
    QString lastProgram;
    for (const int count : counts) {
        QTemporaryDir dir;
        const QString base = dir.path() + QLatin1Char('/');
        const QString music = makeScanHome(base, count);
        if (music.isEmpty())
            return 1;
        if (!only.isEmpty()) {
            // One side alone, for a profiler or strace.
            for (int run = 0; run < runs; ++run) {
                malloc_trim(0);
                const TScanPass pass =
                    only == "songsman"
                        ? songsManagerScan(base + QStringLiteral("program1-%1/").arg(run), 1)
                        : timedPass([&] { return taglibRead(music); });
                printPass(only.constData(), pass);
            }
            continue;
        }
        // One reader thread against TagLib's one thread, in pairs.
        // Files per second compare the scan's threads (the walk, one reader,
        // the library's) with TagLib's one: the CPU per file compares the
        // work.
        std::printf("%d files, one reader thread (beside the walk's and the library's; the accelerated scan, an "
                    "option that is off by default) against TagLib's one thread, %d pairs taking turns:\n",
                    count, runs);
        printLoad("before");
        const TPairedPasses pairs = pairedPasses(
            runs, [&](int run) { return songsManagerScan(base + QStringLiteral("program1-%1/").arg(run), 1); },
            [&](int) { return timedPass([&] { return taglibRead(music); }); });
        met = printPairs("songs man", "TagLib", pairs, 1.0, 1.0) && met;
        // The default readers apart: more threads, the same work.
        const int threads = std::max(1, QThread::idealThreadCount() - 1);
        std::printf("%d files, the default %d reader thread%s against one, %d pairs taking turns:\n", count, threads,
                    threads == 1 ? "" : "s", runs);
        const TPairedPasses readers = pairedPasses(
            runs,
            [&](int run) {
                lastProgram = base + QStringLiteral("program0-%1/").arg(run);
                return songsManagerScan(lastProgram, 0, false);
            },
            [&](int run) { return songsManagerScan(base + QStringLiteral("program2-%1/").arg(run), 1, false); });
        printPairs("default", "one reader", readers, 0, 0);
        printLoad("after");
        if (count == counts.last()) {
            QProcess fresh;
            fresh.setProcessChannelMode(QProcess::ForwardedChannels);
            fresh.start(app.applicationFilePath(), {QStringLiteral("--load"), lastProgram});
            fresh.waitForFinished(-1);
            if (fresh.exitCode() != 0)
                return fresh.exitCode();
        }
    }
    return met ? 0 : 3;
}
