// A long playlist file found by the scan, applied by the songs manager a
// slice at a time: 5,000 files of a scan tree (tests/fixtures/make_scan_tree.py)
// and a playlist of 20,050 entries, each file four times and 50 files that
// are not there. A timer that asks to run every 5 ms measures the work the
// thread did between two turns of its event loop (its own CPU time, so a
// machine that takes the core away meanwhile is not counted), the longest
// wait of the timer, the slices and the whole time, in runs over fresh
// program folders (three unless told). The goal: no more than 100 ms of
// work between two turns.
//
//   bench_playlist_file [--runs N] [COUNT]   COUNT files (5,000)
#include "EventLoopGaps.h"
#include "SongsManagerScan.h"
#include "platform/MessageWindow.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <memory>

namespace {

struct TListRun
{
    double LongestWork = 0; // ms of thread CPU time
    qint64 LongestWait = 0; // ms on the clock
    qint64 Total = 0;       // ms on the clock
    int Slices = 0;
    int Songs = 0;
};

// The playlist file applied by a fresh songs manager over programPath.
TListRun applyList(const QString &programPath, const QString &list)
{
    TMdrMediaCenter center(nullptr, programPath);
    center.LocalMan()->IniFileName = programPath + QStringLiteral("kavo.ini");
    TMdrLocalSettings options;
    TMdrSongsManager songs;
    songs.SetOptions(&options);
    songs.WorkPath = programPath;
    songs.SetMediaCenter(&center);
    songs.LoadLibrary();

    // Each turn that found fewer entries waiting than the last one ended a
    // slice.
    int slices = 0;
    int lastPending = -1;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, [&] {
        const int pending = songs.PendingFiles();
        slices += lastPending >= 0 && pending < lastPending;
        lastPending = pending;
    });
    testsupport::EventLoopGaps gaps;
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    everyTurn.start();
    auto batch = std::make_shared<TUltraScanBatch>();
    batch->Files = {list};
    platform::Message message;
    message.id = TUltraScanFrame::NotifyFindFileMessage();
    message.data = batch;
    platform::MessageWindow::post(center.MainWnd(), std::move(message));
    runEventsUntil([&] { return songs.PendingFiles() > 0; });
    runEventsUntil([&] { return songs.PendingFiles() == 0; });
    everyTurn.stop();
    gaps.stop();

    TListRun run;
    run.LongestWork = gaps.longestWork();
    run.LongestWait = gaps.longestWait();
    run.Total = clock.elapsed();
    run.Slices = slices;
    TMdrAllPlaylistsLinks *playlists = center.LocalMan()->MediaManager()->GetPlaylists();
    if (const TMdrPlaylistItems *playlist =
            playlists->GetPlaylist(playlists->IndexOfPlaylistTitle(QStringLiteral("long"))))
        run.Songs = int(TMdrSongsManager::SongsOf(playlist).size());
    songs.ShutDown();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    int runs = 3;
    int count = 5000;
    if (!parseRunsAndCount(argc, argv, &runs, &count))
        return 2;

    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    const QString music = makeScanHome(base, count);
    if (music.isEmpty())
        return 1;
    QStringList files;
    QDirIterator it(music, {QStringLiteral("*.mp3"), QStringLiteral("*.flac")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QByteArray m3u = "#EXTM3U\n";
    for (int round = 0; round < 4; ++round)
        for (const QString &file : std::as_const(files))
            m3u += file.toUtf8() + '\n';
    for (int i = 0; i < 50; ++i)
        m3u += (base + QStringLiteral("missing/%1.mp3\n").arg(i)).toUtf8();
    const QString list = base + QStringLiteral("long.m3u");
    QFile out(list);
    if (!out.open(QIODevice::WriteOnly) || out.write(m3u) != m3u.size())
        return 1;
    out.close();

    const int entries = 4 * int(files.size()) + 50;
    std::printf("a playlist file of %d entries over %d files, %d runs:\n", entries, int(files.size()), runs);
    printLoad("before");
    double longest = 0;
    for (int run = 0; run < runs; ++run) {
        malloc_trim(0);
        const TListRun result = applyList(base + QStringLiteral("program-%1/").arg(run), list);
        longest = std::max(longest, result.LongestWork);
        std::printf("  run %d: longest work between turns %.1f ms, longest wait %lld ms, %d slices (%.0f entries "
                    "each), %lld ms in all, %d songs in the playlist\n",
                    run + 1, result.LongestWork, static_cast<long long>(result.LongestWait), result.Slices,
                    double(entries) / std::max(1, result.Slices), static_cast<long long>(result.Total), result.Songs);
        if (result.Songs != int(files.size())) {
            std::fprintf(stderr, "the playlist holds %d songs, not %d\n", result.Songs, int(files.size()));
            return 1;
        }
    }
    printLoad("after");
    const bool met = longest < 100.0;
    std::printf("longest work between turns %.1f ms: goal (under 100 ms) %s\n", longest, met ? "met" : "NOT met");
    return met ? 0 : 3;
}
