// The library filled end to end: the songs manager starts the scan of the
// music folders (scan mode 1) of a temporary home whose music folder holds a
// tree of sparse MP3 and FLAC files (tests/fixtures/make_scan_tree.py), and
// the clock stops when every found file is applied: walk, tag reading,
// inserting and applying. With one reader thread it takes turns with
// TagLib reading each file's tags and audio properties over the same files
// on one thread (warm cache for both), and the CPU time of the whole
// process per file is compared; the default readers are reported apart,
// against the one reader. Medians of three runs each. A fresh process then loads the
// saved library through the songs manager and reports its time and peak
// memory.
//
//   bench_songsman                10,000 and 100,000 files
//   bench_songsman COUNT...       other sizes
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
    QList<int> counts;
    for (qsizetype i = 1; i < args.size(); ++i)
        counts.append(args.at(i).toInt());
    if (counts.isEmpty())
        counts = {10000, 100000};

    QString lastProgram;
    for (const int count : counts) {
        QTemporaryDir dir;
        const QString base = dir.path() + QLatin1Char('/');
        const QString music = makeScanHome(base, count);
        if (music.isEmpty())
            return 1;
        // One reader thread against TagLib's one thread, taking turns.
        std::vector<TScanPass> taglib;
        std::vector<TScanPass> single;
        for (int run = 0; run < 3; ++run) {
            taglib.push_back(timedPass([&] { return taglibRead(music); }));
            single.push_back(songsManagerScan(base + QStringLiteral("program1-%1/").arg(run), 1));
        }
        const TScanPass one = medianPass(single);
        const TScanPass read = medianPass(taglib);
        std::printf("%d files, one reader thread against TagLib's one thread, medians of 3 runs taking turns:\n",
                    count);
        printPass("StartScan to the last applied file", one);
        printPass("TagLib read alone", read);
        std::printf("  CPU per file, whole scan against TagLib's read: %.2fx (goal: at most 1.0x)\n",
                    one.CpuMicrosPerFile() / read.CpuMicrosPerFile());
        // The default readers apart: more threads, the same work.
        std::vector<TScanPass> several;
        for (int run = 0; run < 3; ++run) {
            lastProgram = base + QStringLiteral("program0-%1/").arg(run);
            several.push_back(songsManagerScan(lastProgram, 0));
        }
        const TScanPass many = medianPass(several);
        const int threads = std::max(1, QThread::idealThreadCount() - 1);
        std::printf("%d files, the default %d reader thread%s, medians of 3 runs:\n", count, threads,
                    threads == 1 ? "" : "s");
        printPass("StartScan to the last applied file", many);
        std::printf("  against one reader: %.2fx the speed, %.2fx the CPU per file\n", one.Seconds / many.Seconds,
                    many.CpuMicrosPerFile() / one.CpuMicrosPerFile());
        std::fflush(stdout);
        if (count == counts.last()) {
            QProcess fresh;
            fresh.setProcessChannelMode(QProcess::ForwardedChannels);
            fresh.start(app.applicationFilePath(), {QStringLiteral("--load"), lastProgram});
            fresh.waitForFinished(-1);
            if (fresh.exitCode() != 0)
                return fresh.exitCode();
        }
    }
    return 0;
}
