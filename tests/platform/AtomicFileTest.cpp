#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace platform;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes writes beyond limit bytes fail with EFBIG, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(AtomicFile, WritesAndCreatesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/c.dat");
    ASSERT_TRUE(writeFileAtomically(path, "hello"));
    EXPECT_EQ(readAll(path), QByteArray("hello"));
    ASSERT_TRUE(writeFileAtomically(path, "x"));
    EXPECT_EQ(readAll(path), QByteArray("x"));
    EXPECT_EQ(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"c.dat"});
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dat");
    ASSERT_TRUE(writeFileAtomically(path, "old content"));
    {
        FileSizeLimit limit(1000);
        EXPECT_FALSE(writeFileAtomically(path, QByteArray(5000, 'n')));
    }
    EXPECT_EQ(readAll(path), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.dat"});

    // A folder where the file should be cannot be replaced.
    QDir(dir.path()).mkdir("folder");
    EXPECT_FALSE(writeFileAtomically(dir.filePath("folder"), "x"));
    EXPECT_FALSE(writeFileAtomically(QString(), "x"));
}
