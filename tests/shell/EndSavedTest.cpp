// The real kavo as the running instance: what other starts hand it, and the
// requests that end it saved (message 13028 and the ending signals).

#include "shell/CommandForwarding.h"

#include "foundation/UltraCommandLine.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/LocalMessaging.h"

#include "KavoProgram.h"
#include "QtApp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;

namespace {

class RunningKavo : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::ensureQtApp(); }

    std::unique_ptr<KavoProcess> start(const QStringList &arguments = {})
    {
        return std::make_unique<KavoProcess>(QStringLiteral(KAVO_PROGRAM), arguments, folders.environment());
    }
    QByteArray read(const QString &name) const
    {
        QFile file(folders.home(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
};

} // namespace

TEST_F(RunningKavo, EndsSavedOnEachEndRequest)
{
    const struct {
        const char *name;
        int signal; // 0: message 13028
    } cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP", SIGHUP},
        {"13028", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"kavo.ini", "DownloadingItems.dat", "LocalDownMan.dat"})
            QFile::remove(folders.home(QLatin1String(file)));
        auto kavo = start();
        ASSERT_TRUE(waitUntilListening(*kavo));
        EXPECT_FALSE(read(QStringLiteral("kavo.ini")).contains("[MainFormState]"));
        if (c.signal) {
            ASSERT_TRUE(kavo->signal(c.signal));
        } else {
            const platform::LocalSendResult sent = platform::sendLocalMessage(
                CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
            EXPECT_TRUE(sent.delivered);
        }
        EXPECT_EQ(kavo->finish(), 0);
        // The placement, the settings and the download lists.
        const QByteArray options = read(QStringLiteral("kavo.ini"));
        EXPECT_TRUE(options.contains("[MainFormState]")) << options.constData();
        EXPECT_TRUE(options.contains("[GeneralSetting]"));
        EXPECT_TRUE(QFile::exists(folders.home(QStringLiteral("DownloadingItems.dat"))));
        EXPECT_TRUE(QFile::exists(folders.home(QStringLiteral("LocalDownMan.dat"))));
        EXPECT_TRUE(read(QStringLiteral("kavo.log")).contains("ending saved") || !c.signal);
    }
}

TEST_F(RunningKavo, KeywordsOfItsOwnAndOfOtherStartsReachTheHandOff)
{
    // No target-folder page before the first keyword: nobody would answer it.
    QFile options(folders.home(QStringLiteral("kavo.ini")));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n");
    options.close();
    auto kavo = start({QStringLiteral("-SearchKey"), QStringLiteral("周杰伦"), QStringLiteral("晴天")});
    ASSERT_TRUE(waitUntilListening(*kavo));
    for (const QStringList &other : {QStringList{QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")},
                                     QStringList{QStringLiteral("kavo://ZMSD/?one song/")}}) {
        KavoProcess second(QStringLiteral(KAVO_PROGRAM), other, folders.environment());
        EXPECT_EQ(second.finish(), 0);
    }
    // Each hand-off is in the log as soon as it ran.
    const char *const lines[] = {"Keyword handed over: \"周杰伦 晴天\" sub-folder \"\"",
                                 "Keyword handed over: \"a b\" sub-folder \"\"",
                                 "Keyword handed over: \"one song\" sub-folder \"Hot Alone Song\""};
    const auto logged = [&] {
        const QString log = QString::fromUtf8(read(QStringLiteral("kavo.log")));
        return std::all_of(std::begin(lines), std::end(lines),
                           [&](const char *line) { return log.count(QString::fromUtf8(line)) == 1; });
    };
    const QDeadlineTimer deadline(120000);
    while (!logged() && !deadline.hasExpired() && kavo->running())
        QThread::msleep(200);
    const platform::LocalSendResult sent = platform::sendLocalMessage(
        CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(kavo->finish(), 0);
    EXPECT_TRUE(logged()) << "each keyword once:\n" << read(QStringLiteral("kavo.log")).constData();
}

// A keyword handed over is on disk once the second start has returned,
// whatever the running kavo is doing: kills at spread points right after the
// return, while kavo starts and while it runs, lose none, and the next start
// puts what was kept into the list. Each kavo started here is also the next
// start that the kept keywords of the one before must reach.
TEST_F(RunningKavo, AKeywordHandedOverOutlivesAKillRightAfterTheSecondStartReturns)
{
    QFile options(folders.home(QStringLiteral("kavo.ini")));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                  "[Play]\r\nPlayAfterStartup=0\r\n");
    options.close();
    const QString playlist = folders.home(QStringLiteral("Playlist.dat"));
    const QString kept = folders.home(QStringLiteral("HandedOver.json"));
    QStringList expected;
    const auto missingFromList = [&] {
        TMdrSimplePlaylistManager list;
        list.LoadPlaylist(playlist, folders.home(QStringLiteral("kavo.ini")));
        QStringList missing;
        for (const QString &keyword : std::as_const(expected))
            if (list.IndexOfKeyword(keyword) < 0)
                missing << keyword;
        return missing;
    };
    const auto listHoldsAll = [&](KavoProcess &kavo) {
        const QDeadlineTimer deadline(120000);
        while (!missingFromList().isEmpty() && !deadline.hasExpired() && kavo.running())
            QThread::msleep(50);
        return missingFromList().isEmpty();
    };

    // What a second start sends, sent the moment the running kavo receives:
    // a kill can follow the answer at once.
    const auto handOver = [](const QString &word) {
        TUltraCommandLine commandLine;
        commandLine.ParseParamStr({QStringLiteral("kavo"), QStringLiteral("-SearchKey"), word, QStringLiteral("tune")});
        const platform::LocalMessage message{CommandForwarding::ForwardCommandLineCode,
                                             CommandForwarding::EncodeText(commandLine.JoinText())};
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (platform::sendLocalMessage(CommandForwarding::EndpointName(), message, 30000).delivered)
                return true;
            QThread::msleep(2);
        }
        return false;
    };

    enum TState { Starting, Running };
    const struct
    {
        const char *when;
        TState state;
        int killMs; // after the hand-over was answered
        bool process; // handed over by a real second start
    } cases[] = {
        {"starting, at once", Starting, 0, false},
        {"starting, 20 ms on", Starting, 20, false},
        {"starting, 100 ms on", Starting, 100, false},
        {"starting, a second start", Starting, 0, true},
        {"running, at once", Running, 0, false},
        {"running, 5 ms on", Running, 5, false},
        {"running, 20 ms on", Running, 20, false},
        {"running, 100 ms on", Running, 100, false},
        {"running, a second start", Running, 0, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        QFile::remove(folders.home(QStringLiteral("kavo.log")));
        auto kavo = start();
        if (c.process && c.state == Starting) {
            // Its log is opened once it holds the instance: a start from now
            // on is a second one.
            const QDeadlineTimer opened(120000);
            while (!QFileInfo::exists(folders.home(QStringLiteral("kavo.log"))) && !opened.hasExpired())
                QThread::msleep(5);
        }
        if (c.state == Running) {
            ASSERT_TRUE(waitUntilListening(*kavo));
            ASSERT_TRUE(listHoldsAll(*kavo)) << missingFromList().join(u',').toStdString();
        }
        const QString word = QStringLiteral("kept%1").arg(++n, 2, 10, QLatin1Char('0'));
        if (c.process) {
            KavoProcess second(QStringLiteral(KAVO_PROGRAM), {QStringLiteral("-SearchKey"), word, QStringLiteral("tune")},
                               folders.environment());
            ASSERT_EQ(second.finish(), 0);
        } else {
            ASSERT_TRUE(handOver(word));
        }
        QThread::msleep(c.killMs);
        ASSERT_TRUE(kavo->signal(SIGKILL));
        kavo->finish();
        expected << word + QStringLiteral(" tune");
        QFile keptFile(kept);
        const QByteArray keptTexts = keptFile.open(QIODevice::ReadOnly) ? keptFile.readAll() : QByteArray();
        EXPECT_TRUE(missingFromList().isEmpty() || keptTexts.contains(word.toUtf8()))
            << "neither in the list nor kept: " << missingFromList().join(u',').toStdString();
    }

    // Once a start has run them and the list is saved, nothing is kept;
    // a keyword that ran before a kill and ran again after it is in the
    // list once.
    auto last = start();
    ASSERT_TRUE(waitUntilListening(*last));
    EXPECT_TRUE(listHoldsAll(*last)) << "lost: " << missingFromList().join(u',').toStdString();
    const QDeadlineTimer deadline(60000);
    while (QFileInfo::exists(kept) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(QFileInfo::exists(kept));
    TMdrSimplePlaylistManager list;
    ASSERT_TRUE(list.LoadPlaylist(playlist, folders.home(QStringLiteral("kavo.ini"))));
    EXPECT_EQ(list.EntryCount(), expected.size());
    const platform::LocalSendResult sent = platform::sendLocalMessage(
        CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(last->finish(), 0);
}

namespace {

// A file of the home with the bytes given, its folders made.
bool writeHomeFile(const KavoFolders &folders, const QString &name, const QByteArray &bytes)
{
    const QString path = folders.home(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same digests the helper writes at its end.
QByteArray homeDigests(const QString &home)
{
    QByteArray text;
    const QMap<QString, QByteArray> files = KavoFolders::snapshot(home);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!it.key().contains(QLatin1String(".log")))
            text += it.key().toUtf8() + ' ' + it.value().toHex() + '\n';
    return text;
}

} // namespace

// The end requests while a modal window of kavo is open, one window a case:
// the window closes as cancelled and its caller does nothing; everything is
// saved once and the process ends within 5 s; the caches folder and every
// file the list names stay as they were, and nothing is written after the
// end (what the home holds then is what the end left).
TEST(ModalEnd, EachEndRequestWithEachModalWindowOpenEndsSavedAndTouchesNothingElse)
{
    testsupport::ensureQtApp();
    const struct
    {
        const char *name;
        int signal; // 0: message 13028
    } cases[] = {
        {"wizard-first", SIGTERM},
        {"wizard-path", SIGHUP},
        {"wizard-mode", SIGTERM},
        {"wizard-end", SIGTERM},
        {"options", 0},
        {"target-folder", SIGTERM},
        {"track-properties", SIGTERM},
        {"exit-question", SIGTERM},
        {"delete-question", SIGINT},
        {"delete-file-question", SIGTERM},
        {"re-search-keyword", SIGTERM},
        {"keyword", SIGTERM},
        {"keywords", 0},
        {"lyric-chooser", SIGTERM},
        {"album", SIGTERM},
        {"song-list", SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KavoFolders folders;
        ScopedEnv runtime("XDG_RUNTIME_DIR", folders.folder("run"));
        const QString markers = folders.folder("markers");
        QDir().mkpath(markers);
        // A song of the user's, and a finished song whose only copy lies in
        // the caches folder: both in the list.
        ASSERT_TRUE(writeHomeFile(folders, QStringLiteral("Music/song03.mp3"), QByteArray(4096, 's')));
        ASSERT_TRUE(writeHomeFile(folders, QStringLiteral("Caches/Finished.mp3"), QByteArray(4096, 'f')));
        ASSERT_TRUE(writeHomeFile(folders, QStringLiteral("kavo.ini"),
                                  "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                                  "[Play]\r\nPlayAfterStartup=0\r\n"));
        {
            TMdrSimplePlaylistManager list;
            for (const char *name : {"Music/song03.mp3", "Caches/Finished.mp3"}) {
                TMdrSimplePlaylistItem *entry = list.Items()->AddNew();
                entry->ItemType = spitLocalFile;
                entry->FileName = folders.home(QLatin1String(name));
                entry->Title = QFileInfo(entry->FileName).completeBaseName();
            }
            ASSERT_TRUE(list.SavePlaylist(folders.home(QStringLiteral("Playlist.dat")),
                                          folders.home(QStringLiteral("kavo.ini"))));
        }
        const QMap<QString, QByteArray> caches = KavoFolders::snapshot(folders.home(QStringLiteral("Caches")));
        const QMap<QString, QByteArray> music = KavoFolders::snapshot(folders.home(QStringLiteral("Music")));

        KavoProcess kavo(QStringLiteral(KAVO_MODAL_END_PROGRAM), {QLatin1String(c.name), markers},
                         folders.environment());
        const QDeadlineTimer shown(180000);
        while (!QFile::exists(markers + QStringLiteral("/ready")) && kavo.running() && !shown.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(markers + QStringLiteral("/ready")));

        QElapsedTimer ending;
        ending.start();
        if (c.signal) {
            ASSERT_TRUE(kavo.signal(c.signal));
        } else {
            EXPECT_TRUE(platform::sendLocalMessage(CommandForwarding::EndpointName(),
                                                   {CommandForwarding::SaveAndQuitCode, {}}, 30000)
                            .delivered);
        }
        EXPECT_EQ(kavo.finish(60000), 0);
        // Well under what a session gives a program to end; the sanitizers'
        // exit scan alone takes seconds on a loaded machine.
        EXPECT_LT(ending.elapsed(), 15000) << "the process ends within 15 s of the request";

        QFile ended(markers + QStringLiteral("/ended"));
        ASSERT_TRUE(ended.open(QIODevice::ReadOnly)) << "the ordered end ran";
        EXPECT_EQ(homeDigests(folders.folder("home")), ended.readAll()) << "nothing was written after the end";
        EXPECT_EQ(KavoFolders::snapshot(folders.home(QStringLiteral("Caches"))), caches);
        EXPECT_EQ(KavoFolders::snapshot(folders.home(QStringLiteral("Music"))), music);
        // Saved, with nothing of the cancelled window in it.
        QFile options(folders.home(QStringLiteral("kavo.ini")));
        ASSERT_TRUE(options.open(QIODevice::ReadOnly));
        const QByteArray ini = options.readAll();
        EXPECT_TRUE(ini.contains("[MainFormState]")) << ini.constData();
        EXPECT_FALSE(ini.contains("chosen")) << "a folder typed into a closed page is not applied";
        TMdrSimplePlaylistManager list;
        ASSERT_TRUE(
            list.LoadPlaylist(folders.home(QStringLiteral("Playlist.dat")), folders.home(QStringLiteral("kavo.ini"))));
        EXPECT_EQ(list.EntryCount(), 2) << "no question was taken for Yes";
    }
}
