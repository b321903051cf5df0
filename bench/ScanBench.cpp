// Speed of the library scan: trees of 10,000 and 100,000 sparse MP3 and
// FLAC files (tests/fixtures/make_scan_tree.py) are walked by the scan
// frame on a worker thread, and every file found is read by the song getter
// (one reader: the main thread) and added to a fresh library on the main
// thread with what the reading learnt, as the songs manager adds them.
// Beside it, in the same run, taking turns, and over the same files,
// TagLib reads each file's tags and audio properties on one thread.
// Both run with a warm cache; the medians of three runs each are reported,
// with the CPU time of the whole process per file.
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

// The song getter alone over every file (the tag reading the scan does):
// files with a length.
int getterRead(const QString &folder)
{
    TMdrSongGetter getter;
    int files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        getter.SetFileName(it.next());
        files += getter.Data().SongLength > 0;
    }
    return files;
}

// The scan into a fresh library: files added.
int scanInto(const QString &folder, const QString &programPath)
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
        const auto batch = std::any_cast<std::shared_ptr<TUltraScanBatch>>(m.data);
        for (qsizetype i = 0; i < batch->Files.size(); ++i) {
            // As the songs manager adds a file its reader read: the size
            // the walk saw, the type the reader found, no second open.
            const QString &file = batch->Files.at(i);
            getter.SetFileName(file, i < batch->Sizes.size() ? batch->Sizes.at(i) : -1);
            if (getter.FileName().isEmpty())
                continue;
            TMdrReadFileFacts facts;
            facts.Size = getter.FileSize();
            facts.SongType = getter.Data().SongType;
            getter.FillUntitled();
            getter.EnsureArtistAndAlbum(-1, -1);
            TMdrFileItem *entry = local->AddFileEntry(file, &facts);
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

    std::atomic<bool> done{false};
    std::thread walker([&] {
        frame.Scan();
        done = true;
    });
    runEventsUntil([&] { return done.load(); });
    walker.join();
    QCoreApplication::processEvents();
    std::printf("  (the receiver was busy %.2f s of it)\n", handling / 1e9);
    return added;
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
        taglibRead(tree); // warms the cache
        std::vector<TScanPass> taglib;
        std::vector<TScanPass> scans;
        for (int run = 0; run < 3; ++run) {
            taglib.push_back(timedPass([&] { return taglibRead(tree); }));
            const QString program = dir.path() + QStringLiteral("/program%1").arg(run);
            scans.push_back(timedPass([&] { return scanInto(tree, program); }));
        }
        const TScanPass getter = timedPass([&] { return getterRead(tree); });
        const TScanPass scan = medianPass(scans);
        const TScanPass read = medianPass(taglib);
        std::printf("%d files, medians of 3 runs taking turns:\n", count);
        printPass("walk, read and add (one reader)", scan);
        printPass("TagLib read alone (one thread)", read);
        printPass("the song getter alone", getter);
        std::printf("  CPU per file, whole scan against TagLib's read: %.2fx (goal: at most 1.0x)\n",
                    scan.CpuMicrosPerFile() / read.CpuMicrosPerFile());
        std::printf("  CPU per file, the getter's read against TagLib's: %.2fx\n",
                    getter.CpuMicrosPerFile() / read.CpuMicrosPerFile());
        std::fflush(stdout);
    }
    return 0;
}
