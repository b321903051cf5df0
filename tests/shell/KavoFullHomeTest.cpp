// The real kavo ending on a full home: its home is a small file system of
// its own (a tmpfs in a mount namespace of its own, so root is needed; the
// test is skipped elsewhere). The window holds more entries than the stored
// Playlist.dat when the disk fills up. Filled by the program's own caches,
// the end frees them before it saves and every entry is stored; filled by a
// file of the user's, the save fails, the stored list stays the last good one,
// the user is told once and the program ends with 1.

#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include "KavoProgram.h"
#include "QtApp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using shell_test::KavoFolders;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;

namespace {

constexpr int StoredEntries = 300;
constexpr int OlderEntries = 298;

// Mounts a small tmpfs on KAVO_HOME (in the mount namespace unshare made),
// puts the seeded files there, runs kavo and, once it ended, copies the home
// out, where the test can read it.
const char *const HomeScript = R"(
mount -t tmpfs -o size=6m kavohome "$KAVO_HOME" || exit 97
cp -a "$SEED/." "$KAVO_HOME/" || exit 98
"$KAVO" &
kavo=$!
echo $kavo > "$OUT/pid"
wait $kavo
status=$?
mkdir -p "$OUT/home"
cp -a "$KAVO_HOME/." "$OUT/home/"
exit $status
)";

class KavoFullHome : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::ensureQtApp(); }

    // A list of count entries, each a file of the test's (outside the home),
    // as Playlist.dat stores it.
    QByteArray listOf(int count) const
    {
        const QString songs = folders.folder("data") + QStringLiteral("/songs/");
        QDir().mkpath(songs);
        TMdrSimplePlaylistManager list;
        for (int i = 0; i < count; ++i) {
            const QString file = songs + QStringLiteral("%1.mp3").arg(i);
            QFile(file).open(QIODevice::WriteOnly);
            TMdrSimplePlaylistItem *entry = list.Items()->AddNew();
            entry->ItemType = spitLocalFile;
            entry->FileName = file;
            entry->Title = QStringLiteral("Song %1").arg(i);
        }
        const QString made = folders.folder("data") + QStringLiteral("/made/");
        QDir().mkpath(made);
        EXPECT_TRUE(list.SavePlaylist(made + QStringLiteral("Playlist.dat"), made + QStringLiteral("kavo.ini")));
        QFile file(made + QStringLiteral("Playlist.dat"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The entries of a stored list; -1 when it does not load whole.
    static int entriesIn(const QString &file)
    {
        TMdrSimplePlaylistManager list;
        return list.LoadPlaylist(file, file + QStringLiteral(".ini")) ? list.EntryCount() : -1;
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
               && file.flush();
    }

    // Writes into path until the file system is full.
    static void fillUp(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray chunk(64 * 1024, 'c');
        while (file.write(chunk) == chunk.size() && file.flush()) {
        }
        // What is left is less than a page.
        for (qint64 written = 1; written > 0;)
            written = file.write(chunk.left(512)) > 0 && file.flush() ? 1 : 0;
    }

    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
};

} // namespace

TEST_F(KavoFullHome, TheEndFreesTheCachesBeforeItSavesAndAFailedSaveKeepsTheLastGoodList)
{
    const QByteArray stored = listOf(StoredEntries);
    const QByteArray older = listOf(OlderEntries);
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_FALSE(older.isEmpty());
    const struct
    {
        const char *name;
        const char *filledBy; // in the home
        int entriesAfter;
        int told;
        int exitCode;
    } cases[] = {
        {"the program's caches fill the home", "Caches/fill.tmp", StoredEntries, 0, 0},
        {"a file of the user's fills the home", "own.bin", OlderEntries, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seed = folders.folder("data") + QStringLiteral("/seed/");
        const QString out = folders.folder("data") + QStringLiteral("/out/");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_TRUE(write(seed + QStringLiteral("Playlist.dat"), stored));
        ASSERT_TRUE(write(seed + QStringLiteral("kavo.ini"),
                          "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                          "[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"));

        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("SEED"), seed);
        env.insert(QStringLiteral("OUT"), out);
        env.insert(QStringLiteral("KAVO"), QStringLiteral(KAVO_PROGRAM));
        QProcess home;
        home.setProcessEnvironment(env);
        home.setProcessChannelMode(QProcess::SeparateChannels);
        home.start(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(HomeScript)});
        ASSERT_TRUE(home.waitForStarted(30000));
        QByteArray errors;
        const QDeadlineTimer started(120000);
        while (!QFile::exists(out + QStringLiteral("pid")) && home.state() == QProcess::Running
               && !started.hasExpired())
            home.waitForFinished(100);
        if (home.state() != QProcess::Running && (home.exitCode() == 97 || home.exitCode() == 1))
            GTEST_SKIP() << "no mount namespace with a tmpfs here (needs root)";
        QFile pidFile(out + QStringLiteral("pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t kavo = pid_t(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(kavo, 0);
        // The home as kavo sees it.
        const QString inside = QStringLiteral("/proc/%1/root%2").arg(kavo).arg(folders.home());

        // Started: the list loaded, and the caches emptied as every start
        // does.
        const QDeadlineTimer loaded(120000);
        const auto logged = [&] {
            QFile log(inside + QStringLiteral("kavo.log"));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("Clear Caches");
        };
        while (!logged() && home.state() == QProcess::Running && !loaded.hasExpired())
            home.waitForFinished(200);
        ASSERT_TRUE(logged()) << home.readAllStandardError().constData();
        home.waitForFinished(2000); // the rest of the start
        ASSERT_EQ(home.state(), QProcess::Running);

        // The disk fills up; the stored list is an older one by then.
        fillUp(inside + QLatin1String(c.filledBy));
        ASSERT_TRUE(write(inside + QStringLiteral("Playlist.dat"), older));
        ASSERT_EQ(::kill(kavo, SIGTERM), 0);
        ASSERT_TRUE(home.waitForFinished(120000));
        errors += home.readAllStandardError();
        EXPECT_EQ(home.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(home.exitCode(), c.exitCode) << errors.constData();

        EXPECT_EQ(entriesIn(out + QStringLiteral("home/Playlist.dat")), c.entriesAfter);
        if (c.told == 0) {
            EXPECT_TRUE(QFile::exists(out + QStringLiteral("home/LocalDownMan.dat")));
        }
        EXPECT_EQ(errors.count("could not be saved"), c.told) << errors.constData();
        // Told as the end's word, which promises no retry.
        EXPECT_EQ(errors.count("could not be saved at the end"), c.told) << errors.constData();
        EXPECT_FALSE(errors.contains("tried again")) << errors.constData();
    }
}
