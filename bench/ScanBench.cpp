// Speed of the library scan: trees of 10,000 and 100,000 sparse MP3 and
// FLAC files (tests/fixtures/make_scan_tree.py) are walked by the scan
// frame on a worker thread, and every file found is read by the song getter
// (one reader: the main thread) and added to a fresh library on the main
// thread with what the reading learnt, as the songs manager adds them.
// Beside it, in the same run, taking turns, and over the same files,
// TagLib reads each file's tags and audio properties on one thread.
// Both run with a warm cache, in pairs whose first side changes from pair
// to pair (five pairs unless told); each pair's ratios are printed, then
// their medians with their spread, the CPU time being the whole process's.
// The scan runs with the accelerated scan (no pause of a millisecond after
// each entry the walk meets; an option, off by default). The goals: at most
// the CPU per file of TagLib's read, and at least its files per second,
// which compares the scan's two threads with TagLib's one.
//
//   bench_scan [--runs N]            10,000 and 100,000 files in a temporary folder
//   bench_scan [--runs N] COUNT...   other sizes
//   bench_scan --only scan|getter|taglib [--runs N] [COUNT...]
//                                    one side alone, for a profiler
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

// Where a scan's CPU time went, in seconds: the walk's thread, the reading
// and the adding on the library thread, and the rest of the library
// thread (taking the batches over, the event loop).
struct TScanStages
{
    double Walk = 0;
    double Read = 0;
    double Add = 0;
    double HandOver = 0;
};

// The scan into a fresh library, timed from the walk's start until every
// found file is added; the library is freed after the clock stops. stages:
// where the time went (nullptr: not asked); each batch is then read whole
// before it is added, so that the clocks are read once a batch.
TScanPass scanInto(const QString &folder, const QString &programPath, TScanStages *stages = nullptr)
{
    TMdrMediaCenter center(nullptr, programPath);
    TMdrLocalManager *local = center.LocalMan();
    local->LoadLibrary();
    TMdrSongGetter getter;
    getter.SetMediaCenter(&center);
    int added = 0;
    double reading = 0;
    double adding = 0;
    platform::MessageWindow receiver;
    // As the songs manager adds a file its reader read: the size the walk
    // saw, the type the reader found, no second open.
    const auto add = [&](const QString &file, qint64 size) {
        TMdrReadFileFacts facts;
        facts.Size = size;
        facts.SongType = getter.Data().SongType;
        getter.FillUntitled();
        getter.EnsureArtistAndAlbum(-1, -1);
        TMdrFileItem *entry = local->AddFileEntry(file, &facts);
        if (!entry)
            return;
        const TMdrSongData &data = getter.Data();
        const qint32 hint = local->FindSongIdInAlbum(data.SongName, data.ArtistId, data.AlbumId);
        if (TMdrSongItem *song = local->AddSongEntry(entry, getter.ArtistItem, hint, data, getter.AlbumItem)) {
            entry->SongId = song->SongId;
            ++added;
        }
    };
    receiver.setHandler(TUltraScanFrame::NotifyFindFileMessage(), [&](const platform::Message &m) {
        const auto batch = std::any_cast<std::shared_ptr<TUltraScanBatch>>(m.data);
        const auto sizeOf = [&](qsizetype i) { return i < batch->Sizes.size() ? batch->Sizes.at(i) : -1; };
        if (!stages) {
            for (qsizetype i = 0; i < batch->Files.size(); ++i) {
                getter.SetFileName(batch->Files.at(i), sizeOf(i));
                if (!getter.FileName().isEmpty())
                    add(batch->Files.at(i), getter.FileSize());
            }
            return qintptr(0);
        }
        // With clocks: the batch read first, then added, the clocks read
        // once a batch each.
        struct TRead
        {
            QString File;
            qint64 Size = 0;
            std::unique_ptr<TMdrSongData> Data = std::make_unique<TMdrSongData>();
        };
        std::vector<TRead> reads;
        const double readStart = threadCpuSeconds();
        for (qsizetype i = 0; i < batch->Files.size(); ++i) {
            getter.SetFileName(batch->Files.at(i), sizeOf(i));
            if (getter.FileName().isEmpty())
                continue;
            TRead &read = reads.emplace_back();
            read.File = batch->Files.at(i);
            read.Size = getter.FileSize();
            read.Data->Assign(getter.Data());
        }
        const double addStart = threadCpuSeconds();
        for (const TRead &read : reads) {
            getter.SetReadData(read.File, *read.Data);
            add(read.File, read.Size);
        }
        reading += addStart - readStart;
        adding += threadCpuSeconds() - addStart;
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
    const double cpu = processCpuSeconds();
    const double system = processSystemSeconds();
    const double mainCpu = threadCpuSeconds();
    std::atomic<bool> done{false};
    double walking = 0;
    std::thread walker([&] {
        frame.Scan();
        walking = threadCpuSeconds();
        done = true;
    });
    runEventsUntil([&] { return done.load(); });
    walker.join();
    QCoreApplication::processEvents();
    TScanPass pass;
    pass.Files = added;
    pass.Seconds = timer.nsecsElapsed() / 1e9;
    pass.Cpu = processCpuSeconds() - cpu;
    pass.System = processSystemSeconds() - system;
    if (stages) {
        stages->Walk += walking;
        stages->Read += reading;
        stages->Add += adding;
        stages->HandOver += threadCpuSeconds() - mainCpu - reading - adding;
    }
    return pass;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    TScanArguments arguments;
    if (!arguments.Parse(argc, argv, {"scan", "getter", "taglib"}))
        return 2;
    const QList<int> &counts = arguments.Counts;
    const int runs = arguments.Runs;
    const QByteArray &only = arguments.Only;

    bool met = true;
    for (const int count : counts) {
        QTemporaryDir dir;
        const QString tree = dir.path() + QStringLiteral("/tree");
        if (!makeScanTree(tree, count)) {
            std::fprintf(stderr, "cannot write the tree of %d files\n", count);
            return 1;
        }
        // Warm: the files in the cache, and the code of both sides (ours
        // over one folder, so that no heap is left over for the timed runs).
        taglibRead(tree);
        scanInto(tree + QStringLiteral("/0000"), dir.path() + QStringLiteral("/program-warm"));
        if (!only.isEmpty()) {
            // One side alone, for a profiler or strace.
            for (int run = 0; run < runs; ++run) {
                malloc_trim(0);
                const TScanPass pass = only == "scan"
                                           ? scanInto(tree, dir.path() + QStringLiteral("/program%1").arg(run))
                                       : only == "getter" ? timedPass([&] { return getterRead(tree); })
                                                          : timedPass([&] { return taglibRead(tree); });
                printPass(only.constData(), pass);
            }
            continue;
        }
        std::printf("%d files, %d pairs taking turns, CPU time of the whole process:\n", count, runs);
        printLoad("before");
        // Files per second compare two threads (the walk's and the reader's)
        // with TagLib's one: the CPU per file is the figure that compares
        // the work.
        std::printf(" walk, read and add (the walk on a thread of its own, one reader; the accelerated scan, an\n"
                    " option that is off by default) against TagLib's read alone (one thread, a plain walk):\n");
        const TPairedPasses scans = pairedPasses(
            runs, [&](int run) { return scanInto(tree, dir.path() + QStringLiteral("/program%1").arg(run)); },
            [&](int) { return timedPass([&] { return taglibRead(tree); }); });
        met = printPairs("scan", "TagLib", scans, 1.0, 1.0) && met;
        // The stages apart: their clocks cost a little of their own.
        TScanStages stages;
        malloc_trim(0);
        const TScanPass staged = scanInto(tree, dir.path() + QStringLiteral("/program-stages"), &stages);
        const double files = std::max(1, staged.Files) / 1e6;
        std::printf("  us CPU per file by stage (one more scan, with clocks): walk %.1f, read %.1f, add %.1f, "
                    "hand-over and events %.1f; whole process %.1f\n",
                    stages.Walk / files, stages.Read / files, stages.Add / files, stages.HandOver / files,
                    staged.CpuMicrosPerFile());
        std::printf(" the song getter alone against TagLib's read alone:\n");
        const TPairedPasses getter = pairedPasses(
            runs, [&](int) { return timedPass([&] { return getterRead(tree); }); },
            [&](int) { return timedPass([&] { return taglibRead(tree); }); });
        printPairs("getter", "TagLib", getter, 0, 0);
        printLoad("after");
    }
    return met ? 0 : 3;
}
