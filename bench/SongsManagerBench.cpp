// The library filled end to end: the songs manager starts the scan of the
// music folders (scan mode 1) of a temporary home whose music folder holds a
// tree of sparse MP3 and FLAC files (tests/fixtures/make_scan_tree.py), and
// the clock stops when every found file is applied: walk, tag reading,
// inserting and applying, with one reader thread and then with the
// default readers. Beside it, in the same run, taking turns, and over the
// same files, TagLib reads each file's tags and audio properties (warm
// cache for both); the medians of three runs each are reported, with the
// CPU time of the whole process per file. A fresh process then loads the
// saved library through the songs manager and reports its time and peak
// memory.
//
//   bench_songsman                10,000 and 100,000 files
//   bench_songsman COUNT...       other sizes
#include "ScanTree.h"
#include "foundation/LocalSettings.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>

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

// Scan mode 1 through the songs manager until every found file is applied
// (readers: 0 for the default), timed from StartScan on.
TScanPass scanInto(const QString &programPath, int readers)
{
    TMdrMediaCenter center(nullptr, programPath);
    TMdrLocalManager *local = center.LocalMan();
    local->IniFileName = programPath + QStringLiteral("kavo.ini");
    platform::IniFile(local->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1");
    local->ScanFrame()->Volumes.MountInfo = QStringLiteral(" ");
    TMdrLocalSettings options;
    options.LocalSet->ScanAccelerated = true;
    TMdrSongsManager songs;
    songs.SetOptions(&options);
    songs.WorkPath = programPath;
    songs.SetMediaCenter(&center);
    songs.SetReaderThreads(readers);
    songs.LoadLibrary();

    // Set on the scan thread after its last batch went out: the batches are
    // then queued, and one pass of the event loop takes them in.
    std::atomic<bool> walked{false};
    local->OnScanDone = [&](TMdrLocalManager *) { walked = true; };
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuSeconds();
    const double applying = threadCpuSeconds();
    songs.StartScan();
    runEventsUntil([&] { return walked.load(); });
    std::printf("  (walk ended after %.2f s with %d files applied)\n", timer.nsecsElapsed() / 1e9,
                center.LocalMan()->MediaManager()->GetFiles()->GetFileCount());
    QCoreApplication::processEvents();
    runEventsUntil([&] { return songs.PendingFiles() == 0; });
    TScanPass pass;
    pass.Seconds = timer.nsecsElapsed() / 1e9;
    pass.Cpu = processCpuSeconds() - cpu;
    pass.Files = center.LocalMan()->MediaManager()->GetFiles()->GetFileCount();
    std::printf("  (%.1f us CPU per file on the library thread, %.1f on the walk and the readers)\n",
                (threadCpuSeconds() - applying) * 1e6 / std::max(1, pass.Files),
                (pass.Cpu - (threadCpuSeconds() - applying)) * 1e6 / std::max(1, pass.Files));
    songs.ShutDown();
    return pass;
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
        // The music folder lies beside the home folder, so that the walk of
        // the home folder does not walk it a second time.
        const QString home = base + QStringLiteral("home");
        const QString music = base + QStringLiteral("Music");
        QDir().mkpath(home + QStringLiteral("/.config"));
        QDir().mkpath(base + QStringLiteral("tmp"));
        QFile dirs(home + QStringLiteral("/.config/user-dirs.dirs"));
        if (!dirs.open(QIODevice::WriteOnly)
            || dirs.write(
                   QStringLiteral("XDG_MUSIC_DIR=\"%1\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n").arg(music).toUtf8())
                   < 0)
            return 1;
        dirs.close();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("TMPDIR", (base + QStringLiteral("tmp")).toUtf8());
        if (!makeScanTree(music, count)) {
            std::fprintf(stderr, "cannot write the tree of %d files\n", count);
            return 1;
        }
        taglibRead(music); // warms the cache
        for (const int readers : {1, 0}) {
            std::vector<TScanPass> taglib;
            std::vector<TScanPass> scans;
            for (int run = 0; run < 3; ++run) {
                taglib.push_back(timedPass([&] { return taglibRead(music); }));
                lastProgram = base + QStringLiteral("program%1-%2/").arg(readers).arg(run);
                scans.push_back(scanInto(lastProgram, readers));
            }
            const int threads = readers > 0 ? readers : std::max(1, QThread::idealThreadCount() - 1);
            const TScanPass scan = medianPass(scans);
            const TScanPass read = medianPass(taglib);
            std::printf("%d files, %d reader thread%s, medians of 3 runs taking turns:\n", count, threads,
                        threads == 1 ? "" : "s");
            printPass("StartScan to the last applied file", scan);
            printPass("TagLib read", read);
            std::printf("  CPU per file, scan against TagLib: %.2f\n",
                        scan.CpuMicrosPerFile() / read.CpuMicrosPerFile());
            std::fflush(stdout);
        }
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
