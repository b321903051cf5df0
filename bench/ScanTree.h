#pragma once

// What the scan benchmarks share: the tree of sparse media files
// (tests/fixtures/make_scan_tree.py), TagLib reading it beside them, and
// the clocks: wall time and the CPU time of the whole process.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <time.h>

// CPU time the process has used so far, every thread, user and system.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time the calling thread has used so far.
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until done() answers true, asking every millisecond:
// the loop sleeps between events, as a program's does, instead of spinning.
inline void runEventsUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    if (!done())
        loop.exec();
}

// One pass over a tree: files handled, wall and CPU seconds.
struct TScanPass
{
    int Files = 0;
    double Seconds = 0;
    double Cpu = 0;
    double FilesPerSecond() const { return Seconds > 0 ? Files / Seconds : 0; }
    double CpuMicrosPerFile() const { return Files > 0 ? Cpu * 1e6 / Files : 0; }
};

// The pass of the median wall time.
inline TScanPass medianPass(std::vector<TScanPass> passes)
{
    std::sort(passes.begin(), passes.end(),
              [](const TScanPass &a, const TScanPass &b) { return a.Seconds < b.Seconds; });
    return passes.empty() ? TScanPass() : passes[passes.size() / 2];
}

// Measures a pass that answers the files it handled.
template <typename Pass> TScanPass timedPass(Pass pass)
{
    QElapsedTimer timer;
    const double cpu = processCpuSeconds();
    timer.start();
    TScanPass result;
    result.Files = pass();
    result.Seconds = timer.nsecsElapsed() / 1e9;
    result.Cpu = processCpuSeconds() - cpu;
    return result;
}

inline void printPass(const char *what, const TScanPass &pass)
{
    std::printf("  %-34s %7d files in %6.2f s: %8.0f files/s, %6.1f us CPU per file\n", what, pass.Files, pass.Seconds,
                pass.FilesPerSecond(), pass.CpuMicrosPerFile());
}

inline bool makeScanTree(const QString &folder, int count)
{
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(KAVO_SOURCE_DIR "/tests/fixtures/make_scan_tree.py"), folder, QString::number(count)});
    return script.waitForFinished(-1) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// TagLib over every file of the tree: the files read.
inline int taglibRead(const QString &folder)
{
    int files = 0;
    qint64 sink = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        TagLib::FileRef file(path.constData(), true, TagLib::AudioProperties::Average);
        if (file.isNull())
            continue;
        if (TagLib::Tag *tag = file.tag())
            sink += tag->title().size() + tag->artist().size() + tag->album().size();
        if (TagLib::AudioProperties *properties = file.audioProperties())
            sink += properties->lengthInMilliseconds();
        ++files;
    }
    if (sink == 42)
        std::puts("");
    return files;
}
