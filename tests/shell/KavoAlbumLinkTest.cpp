// The real kavo handed portal album links, on its first command line and by
// a second start: it reads the album page of a made-up portal on loopback
// (named by the rules file in its language folder), fetches the photo and
// shows the album; a link arriving while the album is shown waits for it.
// Song lists reach the song-list dialog the same two ways.

#include "KavoProgram.h"
#include "QtApp.h"
#include "support/LoopbackHttpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;

namespace {

// Under the sanitizers on a loaded machine kavo starts slowly.
constexpr int WaitMs = 180000;

// A 1 x 1 GIF.
const QByteArray Cover = QByteArray::fromHex("47494638396101000100800000ff000000000021f90400000000002c000000000100"
                                             "0100000202440100"
                                             "3b");

class KavoAlbumLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(server.start());
        const QByteArray rules =
            "[General]\r\nHomeUrl=" + server.url(QStringLiteral("/?id=1")).toUtf8()
            + "\r\n[AlbumScanFields]\r\nFieldCount=3\r\nItemTitle0=0,Photo\r\nItemTitle1=0,Title\r\n"
              "ItemTitle2=0,Keyword\r\n"
              "[ScanItem_Photo]\r\nTitle=AlbumPhotoUrl\r\nScanFirst=<img src=\"\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
              "ScanTo=\"\r\nDataCalled=0\r\n"
              "[ScanItem_Title]\r\nTitle=AlbumTitle\r\nScanFirst=<h1>\r\nScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</h1>\r\n"
              "DataCalled=0\r\n"
              "[ScanItem_Keyword]\r\nTitle=SongKeyword\r\nScanFirst=<li>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
              "ScanTo=</li>\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n";
        for (const char *language : {"English", "ChineseGB"}) {
            const QString folder = folders.home(QStringLiteral("Languages/%1/Engines/").arg(QLatin1String(language)));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(write(folder + QStringLiteral("ZhangMen.ini"), rules));
        }
        // Nothing plays or searches lyrics at start.
        ASSERT_TRUE(write(folders.home(QStringLiteral("kavo.ini")),
                          "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                          "[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"));
        offer("/promotion/7.html", "Night Album");
        offer("/promotion/8.html", "Day Album");
        server.setReply("/img/cover.gif", LoopbackHttpServer::Reply{200, Cover, {}});
    }

    static bool write(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    }

    void offer(const QByteArray &path, const char *title)
    {
        LoopbackHttpServer::Reply page;
        page.body = QByteArray("<html><img src=\"/img/cover.gif\"><h1>") + title
                    + "</h1><li>first song</li><li>second song</li><li>third song</li></html>";
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.setReply(path, page);
    }

    QString link(const char *path) const { return QStringLiteral("kavo://ZMAD?") + server.url(QLatin1String(path)); }

    int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        for (const LoopbackHttpServer::Request &request : server.requests())
            count += request.path == path;
        return count;
    }

    QByteArray log() const
    {
        QFile file(folders.home(QStringLiteral("kavo.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Until the log holds text, while kavo runs.
    bool waitForLog(KavoProcess &kavo, const QByteArray &text) const
    {
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired() && kavo.running()) {
            if (log().contains(text))
                return true;
            QThread::msleep(200);
        }
        return log().contains(text);
    }

    std::unique_ptr<KavoProcess> start(const QStringList &arguments = {}) const
    {
        return std::make_unique<KavoProcess>(QStringLiteral(KAVO_PROGRAM), arguments, folders.environment());
    }

    KavoFolders folders;
    // Where kavo listens for other starts, for the wait on it.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
    LoopbackHttpServer server;
};

} // namespace

TEST_F(KavoAlbumLinks, ALinkOnTheFirstCommandLineShowsTheAlbumAndALaterLinkWaitsForIt)
{
    auto kavo = start({link("/promotion/7.html")});
    ASSERT_TRUE(waitForLog(*kavo, "Album page read: " + server.url(QStringLiteral("/promotion/7.html")).toUtf8()
                                      + ": Night Album, 3 songs"))
        << log().constData();
    EXPECT_EQ(requestsFor("/promotion/7.html"), 1);
    EXPECT_EQ(requestsFor("/img/cover.gif"), 1);

    // The album is on show: a second start's link is handed over and waits
    // until that import ends; its page is not asked for meanwhile.
    ASSERT_TRUE(waitUntilListening(*kavo));
    KavoProcess second(QStringLiteral(KAVO_PROGRAM), {link("/promotion/8.html")}, folders.environment());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(waitForLog(*kavo, "Import under way; " + server.url(QStringLiteral("/promotion/8.html")).toUtf8()
                                      + " waits"))
        << log().constData();
    EXPECT_EQ(requestsFor("/promotion/8.html"), 0);
    EXPECT_TRUE(kavo->running());
}

TEST_F(KavoAlbumLinks, ALinkOfASecondStartShowsTheAlbum)
{
    auto kavo = start();
    ASSERT_TRUE(waitUntilListening(*kavo));
    EXPECT_EQ(requestsFor("/promotion/8.html"), 0);
    KavoProcess second(QStringLiteral(KAVO_PROGRAM), {link("/promotion/8.html")}, folders.environment());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(waitForLog(*kavo, "Album page read: " + server.url(QStringLiteral("/promotion/8.html")).toUtf8()
                                      + ": Day Album, 3 songs"))
        << log().constData();
    EXPECT_EQ(requestsFor("/img/cover.gif"), 1);
}

TEST_F(KavoAlbumLinks, ASongListLinkShowsTheSongListDialog)
{
    auto kavo = start({QStringLiteral("kavo://ZMSD/?Song A;Song B/")});
    EXPECT_TRUE(waitForLog(*kavo, "Song-list dialog shown: \"\", 2 songs")) << log().constData();
    EXPECT_TRUE(kavo->running());
}

TEST_F(KavoAlbumLinks, APageOfSongLinksFromASecondStartShowsTheSongListDialog)
{
    LoopbackHttpServer::Reply page;
    page.body = "<html><title>Road Songs</title><a href=\"kavo://ZMSD/?First Song\">1</a>"
                "<a href=\"kavo://ZMSD/?Second Song\">2</a></html>";
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.setReply("/songs.html", page);
    auto kavo = start();
    ASSERT_TRUE(waitUntilListening(*kavo));
    KavoProcess second(QStringLiteral(KAVO_PROGRAM), {link("/songs.html")}, folders.environment());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(waitForLog(*kavo, "Song-list dialog shown: \"Road Songs\", 2 songs")) << log().constData();
    EXPECT_EQ(requestsFor("/songs.html"), 1);
}
