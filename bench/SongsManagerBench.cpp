// The library filled end to end: the songs manager starts the scan of the
// music folders (scan mode 1) of a temporary home whose music folder holds a
// tree of sparse MP3 and FLAC files (tests/fixtures/make_scan_tree.py), and
// the clock stops when every found file is applied. Beside it, in the same
// run and over the same files, TagLib reads each file's tags and audio
// properties (warm cache for both). A fresh process then loads the saved
// library through the songs manager and reports its time and peak memory.
//
//   bench_songsman            100,000 files
//   bench_songsman COUNT      another size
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

// Scan mode 1 through the songs manager until every found file is applied:
// library files, and seconds.
std::pair<int, double> scanPass(const QString &programPath)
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
    songs.LoadLibrary();

    // Set on the scan thread after its last batch went out: the batches are
    // then queued, and one pass of the event loop takes them in.
    std::atomic<bool> walked{false};
    local->OnScanDone = [&](TMdrLocalManager *) { walked = true; };
    QElapsedTimer timer;
    timer.start();
    songs.StartScan();
    while (!walked.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("  (walk ended after %.2f s with %d files applied)\n", timer.nsecsElapsed() / 1e9,
                center.LocalMan()->MediaManager()->GetFiles()->GetFileCount());
    QCoreApplication::processEvents();
    while (songs.PendingFiles() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int files = center.LocalMan()->MediaManager()->GetFiles()->GetFileCount();
    songs.ShutDown();
    return {files, seconds};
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
    const int count = args.size() > 1 ? args.at(1).toInt() : 100000;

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
        || dirs.write(QStringLiteral("XDG_MUSIC_DIR=\"%1\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n").arg(music).toUtf8()) < 0)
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
    taglibScanPass(music); // warms the cache
    const auto [taglibFiles, taglibSeconds] = taglibScanPass(music);
    const QString programPath = base + QStringLiteral("program/");
    const auto [scanFiles, scanSeconds] = scanPass(programPath);
    const double taglibRate = taglibFiles / taglibSeconds;
    const double scanRate = scanFiles / scanSeconds;
    std::printf("%d files: StartScan to the last applied file %d in %.2f s (%.0f files/s); TagLib read %d in "
                "%.2f s (%.0f files/s); ratio %.2f\n",
                count, scanFiles, scanSeconds, scanRate, taglibFiles, taglibSeconds, taglibRate, scanRate / taglibRate);
    std::fflush(stdout);

    QProcess fresh;
    fresh.setProcessChannelMode(QProcess::ForwardedChannels);
    fresh.start(app.applicationFilePath(), {QStringLiteral("--load"), programPath});
    fresh.waitForFinished(-1);
    return fresh.exitCode();
}
