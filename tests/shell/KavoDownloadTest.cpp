// The real kavo and the real Seekwell of this build, end to end: a keyword
// on kavo's first command line, and a kavo:// link handed over by a second
// start, are searched on a made-up loopback site by the Seekwell kavo starts,
// and downloaded from the site's loopback mirror into the download folder of
// a temporary home. Nothing but loopback is reached: the only engine is the
// site, lyrics are not searched and nothing plays.

#include "shell/CommandForwarding.h"

#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/LocalMessaging.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include "KavoProgram.h"
#include "QtApp.h"
#include "SeekwellSites.h"
#include "audio/AudioFixtures.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::waitUntilListening;

namespace {

// Seekwell and the browser engine start slowly under the sanitizers on a
// loaded machine.
constexpr int DownloadWaitMs = 240000;

class KavoDownloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(sites.start());
        music = sites.home.file(QStringLiteral("Music/"));
        // The mirror serves a real song as long as the site announces (the
        // rest is silence the decoder skips).
        const QString made = audiotest::makeSine(sites.home.file(QStringLiteral("made/")), QStringLiteral("song.mp3"),
                                                 {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}, 20);
        ASSERT_FALSE(made.isEmpty()) << "ffmpeg made no MP3";
        QFile file(made);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        song = file.readAll();
        ASSERT_LT(song.size(), Announced);
        song.append(QByteArray(Announced - song.size(), '\0'));
        writeOptions();
    }

    // One song for keyword on the site, its file on the mirror.
    void offer(const QString &keyword, const QString &title, const QString &artist)
    {
        SeekwellSites::Song offered;
        offered.title = title;
        offered.artist = artist;
        offered.album = QStringLiteral("Journeys");
        offered.size = Announced;
        sites.addSong(keyword, offered);
        LoopbackHttpServer::Reply mirror = LoopbackHttpServer::file(song, 1024 * 1024);
        mirror.headers = {{"Content-Type", "audio/mpeg"}};
        sites.site.setReply(QUrl(sites.fileUrl(++songsOffered)).path().toUtf8(), mirror);
    }

    // No page asks for a target folder and nothing searches lyrics or plays
    // at start; songs go to the home's own download folder.
    void writeOptions()
    {
        ASSERT_TRUE(sites.home.write(QStringLiteral("kavo.ini"),
                                     "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                                     "DownloadTargetFolder="
                                         + music.toUtf8()
                                         + "\r\n[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"));
    }

    // Seekwell's program and runtime folders are kavo's.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("KAVO_HOME"), sites.home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sites.home.runtimeFolder());
        return env;
    }

    std::unique_ptr<KavoProcess> start(const QStringList &arguments = {}) const
    {
        return std::make_unique<KavoProcess>(QStringLiteral(KAVO_PROGRAM), arguments, environment());
    }

    // The first file below the download folder with the mirror's bytes,
    // waited for while kavo runs; empty when none came.
    QString waitForSong(KavoProcess &kavo, const QString &below) const
    {
        const QByteArray wanted = QCryptographicHash::hash(song, QCryptographicHash::Sha256);
        const QDeadlineTimer deadline(DownloadWaitMs);
        while (!deadline.hasExpired() && kavo.running()) {
            QDirIterator it(below, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (file.size() == song.size() && file.open(QIODevice::ReadOnly)
                    && QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) == wanted)
                    return path;
            }
            QThread::msleep(250);
        }
        return QString();
    }

    QByteArray read(const QString &name) const
    {
        QFile file(sites.home.file(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray logs() const
    {
        return "kavo.log:\n" + read(QStringLiteral("kavo.log")) + "\nSeekwell.log:\n" + read(QStringLiteral("Seekwell.log"));
    }

    // The keyword of the finished download of file in LocalDownMan.dat; a
    // null string when it is not there.
    QString recordedKeyword(const QString &file) const
    {
        TMdrLocalDownloadLists lists;
        if (!lists.Load(sites.home.file(QStringLiteral("LocalDownMan.dat"))))
            return QString();
        const int index = lists.Manager().IndexOfCompletedFile(file);
        const TMdrLocalDownItemObject *finished = lists.Manager().FinishedCatalog();
        if (index < 0 || !finished)
            return QString();
        const auto *data = static_cast<const TMdrSongDownloadItemExData *>(finished->GetItem(index)->Task().Data());
        return data ? data->Keyword : QStringLiteral("");
    }

    static constexpr qint64 Announced = 4194304;
    KavoFolders folders;
    // Declared after the folders: its end stops the Seekwell kavo started.
    SeekwellSites sites;
    QString music;
    QByteArray song;
    int songsOffered = 0;
};

} // namespace

TEST_F(KavoDownloads, AKeywordOnTheFirstCommandLineIsSearchedAndDownloaded)
{
    offer(QStringLiteral("road song"), QStringLiteral("Road"), QStringLiteral("Song"));
    auto kavo = start({QStringLiteral("-SearchKey"), QStringLiteral("Road"), QStringLiteral("Song")});
    const QString stored = waitForSong(*kavo, music);
    EXPECT_TRUE(kavo->signal(SIGTERM));
    EXPECT_EQ(kavo->finish(), 0);
    ASSERT_FALSE(stored.isEmpty()) << "nothing in the download folder\n" << logs().constData();
    EXPECT_EQ(sites.searchesFor(QStringLiteral("road song")), 1);
    EXPECT_EQ(recordedKeyword(stored), QStringLiteral("Road Song"));
    // Searched for downloading, not played.
    EXPECT_TRUE(read(QStringLiteral("kavo.log"))
                    .contains("Keyword handed over: \"Road Song\" sub-folder \"\" rename 1 silent false action 0"));
}

TEST_F(KavoDownloads, ALandedSongIsInTheFinishedListOnDiskSoonAfterAndSurvivesAKill)
{
    offer(QStringLiteral("lake song"), QStringLiteral("Lake"), QStringLiteral("Song"));
    auto kavo = start({QStringLiteral("-SearchKey"), QStringLiteral("Lake"), QStringLiteral("Song")});
    const QString stored = waitForSong(*kavo, music);
    ASSERT_FALSE(stored.isEmpty()) << "nothing in the download folder\n" << logs().constData();
    // Saved a moment after it landed, with no end of the program.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && recordedKeyword(stored).isNull())
        QThread::msleep(50);
    ASSERT_TRUE(kavo->signal(SIGKILL));
    kavo->finish();
    EXPECT_EQ(recordedKeyword(stored), QStringLiteral("Lake Song")) << logs().constData();
}

TEST_F(KavoDownloads, ASongLinkOfASecondStartIsDownloaded)
{
    offer(QStringLiteral("hill song"), QStringLiteral("Hill"), QStringLiteral("Song"));
    auto kavo = start();
    ASSERT_TRUE(waitUntilListening(*kavo));
    KavoProcess second(QStringLiteral(KAVO_PROGRAM), {QStringLiteral("kavo://ZMSD/?Hill Song/")}, environment());
    EXPECT_EQ(second.finish(), 0);
    // A single song from a link goes to a folder of its own.
    const QString stored = waitForSong(*kavo, music + QStringLiteral("Hot Alone Song"));
    const platform::LocalSendResult sent = platform::sendLocalMessage(
        CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(kavo->finish(), 0);
    ASSERT_FALSE(stored.isEmpty()) << "nothing in the download folder\n" << logs().constData();
    EXPECT_EQ(sites.searchesFor(QStringLiteral("hill song")), 1);
    EXPECT_EQ(recordedKeyword(stored), QStringLiteral("Hill Song"));
}

TEST_F(KavoDownloads, AKeywordSurvivesAKillDuringItsDownloadAndTheNextStartCompletesIt)
{
    // Slow enough that the kill comes while the song downloads.
    SeekwellSites::Song offered;
    offered.title = QStringLiteral("Crash");
    offered.artist = QStringLiteral("Song");
    offered.size = Announced;
    sites.addSong(QStringLiteral("crash song"), offered);
    const QByteArray path = QUrl(sites.fileUrl(1)).path().toUtf8();
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::file(song, 32 * 1024);
    slow.headers = {{"Content-Type", "audio/mpeg"}};
    sites.site.setReply(path, slow);
    const auto mirrorAsked = [&] {
        const QList<LoopbackHttpServer::Request> requests = sites.site.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto &r) { return r.path == path; });
    };

    {
        auto kavo = start({QStringLiteral("-SearchKey"), QStringLiteral("Crash"), QStringLiteral("Song")});
        const QDeadlineTimer deadline(DownloadWaitMs);
        while (!deadline.hasExpired() && kavo->running() && !mirrorAsked())
            QThread::msleep(100);
        ASSERT_TRUE(mirrorAsked()) << "the download never began\n" << logs().constData();
        ASSERT_TRUE(kavo->signal(SIGKILL));
        kavo->finish();
    }
    // The list kept the keyword without any save at the end.
    {
        TMdrSimplePlaylistManager stored;
        ASSERT_TRUE(stored.LoadPlaylist(sites.home.file(QStringLiteral("Playlist.dat")),
                                        sites.home.file(QStringLiteral("kavo.ini"))));
        ASSERT_EQ(stored.EntryCount(), 1);
        EXPECT_EQ(stored.GetPlayItem(0)->Keyword(), QStringLiteral("Crash Song"));
    }

    // The next start finishes the song, now served at full speed.
    LoopbackHttpServer::Reply fast = LoopbackHttpServer::file(song, 0);
    fast.headers = {{"Content-Type", "audio/mpeg"}};
    sites.site.setReply(path, fast);
    auto kavo = start();
    const QString stored = waitForSong(*kavo, music);
    EXPECT_TRUE(kavo->signal(SIGTERM));
    EXPECT_EQ(kavo->finish(), 0);
    ASSERT_FALSE(stored.isEmpty()) << "nothing in the download folder\n" << logs().constData();
    EXPECT_EQ(recordedKeyword(stored), QStringLiteral("Crash Song"));
}
