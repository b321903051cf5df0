/*
 * Checks that a folder watch's change counter moves for events inside the watched folder and stays
 * put for events in a sibling folder. The counter may move some time after the file operation, so
 * countChangesSoon polls it against a value read before that operation. Reading the baseline first
 * is essential, or the change could already be part of it.
 */
#include "platform/FolderWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Looks at the count until it differs from before, for a few seconds at most.
bool countChangesSoon(platform::FolderWatch &watch, quint64 before)
{
    QElapsedTimer waited;
    waited.start();
    while (watch.changes() == before) {
        if (waited.elapsed() > 5000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

TEST(FolderWatchTest, CountsWhatChangesInTheWatchedFoldersOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("watched")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
    const QString watched = dir.filePath(QStringLiteral("watched"));
    const QString other = dir.filePath(QStringLiteral("other"));

    platform::FolderWatch watch;
    ASSERT_TRUE(watch.watch(watched));
    EXPECT_TRUE(watch.watch(watched)); // once is enough
    EXPECT_FALSE(watch.watch(dir.filePath(QStringLiteral("missing"))));

    // Looking changes nothing, nor does a change elsewhere.
    const quint64 start = watch.changes();
    ASSERT_TRUE(writeFile(other + QStringLiteral("/a.txt"), "a"));
    // Gives a wrongly counted write time to show up; an immediate comparison would prove little.
    QThread::msleep(50);
    EXPECT_EQ(watch.changes(), start);
    EXPECT_EQ(watch.changes(), start);

    // A file written, one renamed over it, one removed: each is counted.
    ASSERT_TRUE(writeFile(watched + QStringLiteral("/list.txt"), "first\n"));
    ASSERT_TRUE(countChangesSoon(watch, start));
    ASSERT_TRUE(writeFile(other + QStringLiteral("/saving.tmp"), "second\n"));
    QThread::msleep(50);
    quint64 before = watch.changes();
    ASSERT_TRUE(QFile::rename(other + QStringLiteral("/saving.tmp"), watched + QStringLiteral("/moved.txt")));
    EXPECT_TRUE(countChangesSoon(watch, before));
    // One rename may be counted more than once. The pause lets late counts land before the new
    // baseline is read, or the removal check could pass on a leftover of the rename.
    QThread::msleep(50);
    before = watch.changes();
    ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/list.txt")));
    EXPECT_TRUE(countChangesSoon(watch, before));
}

} // namespace
