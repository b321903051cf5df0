#pragma once

// What the benchmarks of the scan through the songs manager share: a
// temporary home whose music folder holds the tree, and one scan (mode 1)
// timed from StartScan until every found file is applied.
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
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

// Points HOME, the XDG folders and TMPDIR into base and makes a tree of
// count files as the music folder; the music folder (returned) lies beside
// the home folder, so that the walk of the home folder does not walk it a
// second time. The tree is read once, so that every timed pass finds it in
// the cache. Empty, with the reason printed, when the tree cannot be made.
inline QString makeScanHome(const QString &base, int count)
{
    const QString home = base + QStringLiteral("home");
    const QString music = base + QStringLiteral("Music");
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(base + QStringLiteral("tmp"));
    QFile dirs(home + QStringLiteral("/.config/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly)
        || dirs.write(QStringLiteral("XDG_MUSIC_DIR=\"%1\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n").arg(music).toUtf8())
               < 0)
        return QString();
    dirs.close();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("TMPDIR", (base + QStringLiteral("tmp")).toUtf8());
    if (!makeScanTree(music, count)) {
        std::fprintf(stderr, "cannot write the tree of %d files\n", count);
        return QString();
    }
    taglibRead(music);
    return music;
}

// Scan mode 1 through the songs manager until every found file is applied
// (readers: 0 for the default), timed from StartScan on. verbose: where
// the time went, on the library thread and off it.
inline TScanPass songsManagerScan(const QString &programPath, int readers, bool verbose = true)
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
    const double system = processSystemSeconds();
    const double applying = threadCpuSeconds();
    songs.StartScan();
    runEventsUntil([&] { return walked.load(); });
    if (verbose)
        std::printf("  (walk ended after %.2f s with %d files applied)\n", timer.nsecsElapsed() / 1e9,
                    center.LocalMan()->MediaManager()->GetFiles()->GetFileCount());
    QCoreApplication::processEvents();
    runEventsUntil([&] { return songs.PendingFiles() == 0; });
    TScanPass pass;
    pass.Seconds = timer.nsecsElapsed() / 1e9;
    pass.Cpu = processCpuSeconds() - cpu;
    pass.System = processSystemSeconds() - system;
    pass.Files = center.LocalMan()->MediaManager()->GetFiles()->GetFileCount();
    if (verbose)
        std::printf("  (%.1f us CPU per file on the library thread, %.1f on the walk and the readers)\n",
                    (threadCpuSeconds() - applying) * 1e6 / std::max(1, pass.Files),
                    (pass.Cpu - (threadCpuSeconds() - applying)) * 1e6 / std::max(1, pass.Files));
    songs.ShutDown();
    return pass;
}
