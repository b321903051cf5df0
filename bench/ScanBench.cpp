// Speed of the library scan: trees of 10,000 and 100,000 sparse MP3 and
// FLAC files (tests/fixtures/make_scan_tree.py) are walked by the scan
// frame on a worker thread, and every file found is read by the song getter
// and added to a fresh library on the main thread, as found files are.
// Beside it, in the same run and over the same files, TagLib reads each
// file's tags and audio properties. Both run with a warm cache.
//
//   bench_scan                 10,000 and 100,000 files in a temporary folder
//   bench_scan COUNT...        other sizes
#include "ScanTree.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongGetter.h"
#include "media/SongData.h"
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <spdlog/spdlog.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The song getter alone over every file (the tag reading the scan does).
std::pair<int, double> getterPass(const QString &folder)
{
    TMdrSongGetter getter;
    QElapsedTimer timer;
    timer.start();
    int files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        getter.SetFileName(it.next());
        files += getter.Data().SongLength > 0;
    }
    return {files, timer.nsecsElapsed() / 1e9};
}

// The scan into a fresh library: files added, and seconds.
std::pair<int, double> scanPass(const QString &folder, const QString &programPath)
{
    TMdrMediaCenter center(nullptr, programPath);
    TMdrLocalManager *local = center.LocalMan();
    local->LoadLibrary();
    TMdrSongGetter getter;
    getter.SetMediaCenter(&center);
    int added = 0;
    qint64 handling = 0;
    platform::MessageWindow receiver;
    receiver.setHandler(TUltraScanFrame::NotifyFindFileMessage(), [&](const platform::Message &m) {
        QElapsedTimer busy;
        busy.start();
        for (const QString &file : std::any_cast<std::shared_ptr<TUltraScanBatch>>(m.data)->Files) {
            getter.SetFileName(file);
            getter.FillUntitled();
            getter.EnsureArtistAndAlbum(-1, -1);
            TMdrFileItem *entry = local->AddFileEntry(file);
            if (!entry)
                continue;
            const TMdrSongData &data = getter.Data();
            const qint32 hint = local->FindSongIdInAlbum(data.SongName, data.ArtistId, data.AlbumId);
            if (TMdrSongItem *song = local->AddSongEntry(entry, getter.ArtistItem, hint, data, getter.AlbumItem)) {
                entry->SongId = song->SongId;
                ++added;
            }
        }
        handling += busy.nsecsElapsed();
        return qintptr(0);
    });

    TUltraScanFrame &frame = *local->ScanFrame();
    frame.Options = usoReportFiles | usoPathList | usoRecurse;
    frame.ScanExts = QStringLiteral("*.MP3;*.FLAC;");
    frame.PathList = {folder};
    frame.ScanAccelerated = true;
    frame.NotifyWnd = receiver.handle();
    frame.Volumes.MountInfo = QStringLiteral(" ");

    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done{false};
    std::thread walker([&] {
        frame.Scan();
        done = true;
    });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    walker.join();
    QCoreApplication::processEvents();
    std::printf("  (the receiver was busy %.2f s of it)\n", handling / 1e9);
    return {added, timer.nsecsElapsed() / 1e9};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10000, 100000};

    for (const int count : counts) {
        QTemporaryDir dir;
        const QString tree = dir.path() + QStringLiteral("/tree");
        if (!makeScanTree(tree, count)) {
            std::fprintf(stderr, "cannot write the tree of %d files\n", count);
            return 1;
        }
        taglibScanPass(tree); // warms the cache
        const auto [taglibFiles, taglibSeconds] = taglibScanPass(tree);
        const auto [getterFiles, getterSeconds] = getterPass(tree);
        const auto [scanFiles, scanSeconds] = scanPass(tree, dir.path() + QStringLiteral("/program"));
        const double taglibRate = taglibFiles / taglibSeconds;
        const double scanRate = scanFiles / scanSeconds;
        std::printf("%d files: scan and add %d in %.2f s (%.0f files/s); TagLib read %d in %.2f s "
                    "(%.0f files/s); ratio %.2f; the getter alone read %d in %.2f s (%.0f files/s)\n",
                    count, scanFiles, scanSeconds, scanRate, taglibFiles, taglibSeconds, taglibRate,
                    scanRate / taglibRate, getterFiles, getterSeconds, getterFiles / getterSeconds);
        std::fflush(stdout);
    }
    return 0;
}
