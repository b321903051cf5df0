#pragma once

// What the scan benchmarks share: the tree of sparse media files
// (tests/fixtures/make_scan_tree.py) and TagLib reading it beside them.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <utility>

inline bool makeScanTree(const QString &folder, int count)
{
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(KAVO_SOURCE_DIR "/tests/fixtures/make_scan_tree.py"), folder, QString::number(count)});
    return script.waitForFinished(-1) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// TagLib over every file of the tree: files read, and seconds.
inline std::pair<int, double> taglibScanPass(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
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
    return {files, timer.nsecsElapsed() / 1e9};
}
