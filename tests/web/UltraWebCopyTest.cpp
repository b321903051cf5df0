/*
 * Exercises the copier end to end over HTTP, FTP and local files, in both directions where the
 * protocol allows it, against loopback servers and a temporary folder. Each test queues items in
 * one copier, runs it in the calling thread or on a worker, and then compares the files on disk,
 * the flags on the items and the order of events. The recorder turns the copier's events into
 * strings, so a whole run can be checked as one list. It has to be attached before the run starts.
 * The last test needs no transfer and checks the text formatting alone.
 */
#include "web/UltraWebCopy.h"

#include "foundation/UltraWebProxy.h"

#include "LoopbackFtpServer.h"
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "ScopedHandler.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Since 7 and 26 share no factor, the letters run through the whole alphabet before they repeat:
// a, h, o, v, c and so on. The period of 26 does not divide a 4096-byte block, so a lost, doubled
// or swapped block changes the content and shows up in a comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// Where that matters, a test also asks whether the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an existing file's content but makes no folders, so callers create the path first. A
// short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Records the events of one copier.
struct Recorder
{
    QStringList events;

    // The handlers keep a pointer to this recorder, so no copy may run after it is gone. They also
    // replace whatever was set for these events before. The list has no lock, which is why the
    // worker-thread test does not attach it.
    void attach(TUltraWebCopy &copy)
    {
        copy.OnFileStart = [this](TUltraWebCopy *, int i) { events << QStringLiteral("start %1").arg(i); };
        copy.OnFileDone = [this](TUltraWebCopy *, int i) { events << QStringLiteral("done %1").arg(i); };
        copy.OnCopyDone = [this](TUltraWebCopy *) { events << QStringLiteral("copy done"); };
        copy.OnURLNotFound = [this](TUltraWebCopy *, const QString &) { events << QStringLiteral("not found"); };
        // Code and text are both kept, so the tests pin the exact wording of the messages.
        copy.OnErrorInfo = [this](TUltraWebCopy *, int code, const QString &text) {
            events << QStringLiteral("error %1 %2").arg(code).arg(text);
        };
        copy.OnNoNewFileFound = [this](TUltraWebCopy *, const QString &name, const QDateTime &, const QDateTime &) {
            events << QStringLiteral("not newer ") + name;
        };
        copy.OnConnectError = [this](TUltraWebCopy *) { events << QStringLiteral("connect error"); };
    }
};

class WebCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(folder.isValid());
    }

    // With an empty name the copier takes the target name from the address, as "/song.mp3" becomes
    // song.mp3 in the folder. The item belongs to the copier's list; the pointer is returned for
    // further settings and checks.
    TUltraWebCopyItem *httpItem(const QString &path, const QString &name = QString())
    {
        TUltraWebCopyItem *item = copy.Items().AddItem();
        item->URL = server.url(path);
        item->TargetDir = folder.path();
        item->TargetFilename = name;
        return item;
    }

    LoopbackHttpServer server;
    QTemporaryDir folder;
    // Declared after the server and the folder, so it is destroyed before them and neither
    // disappears under it.
    TUltraWebCopy copy;
    Recorder recorder;
};

} // namespace

TEST_F(WebCopyTest, DownloadsHttpBodiesIntoFilesAndStreams)
{
    const QByteArray body = pattern(100000);
    server.setReply("/song.mp3", LoopbackHttpServer::file(body));
    LoopbackHttpServer::Reply chunked;
    chunked.body = pattern(9000);
    // The client is told no length for this body, which is what makes the copier report a size of
    // 0 below.
    chunked.unknownLength = true;
    server.setReply("/chunked", chunked);
    LoopbackHttpServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/song.mp3"}};
    server.setReply("/moved", moved);

    httpItem("/song.mp3");
    httpItem("/chunked", QStringLiteral("sub/dir/chunked.bin")); // missing folders are made
    httpItem("/moved", QStringLiteral("moved.mp3"));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Leaves the stream positioned at byte 26. The comparison with the body further down fails
    // unless the copy goes back to the start before it writes.
    stream.write("old content that goes away");
    httpItem("/song.mp3")->TargetStream = &stream;
    TUltraWebCopyItem *inactive = httpItem("/never");
    // The fifth item must be passed over entirely: the expected events hold no "start 4".
    inactive->Active = false;

    QList<qint64> sizes, positions;
    QList<int> numbers;
    testsupport::ScopedHandler onCopyProgress(copy.OnCopyProgress,
                                              [&](TUltraWebCopy *, int number, qint64 size, qint64 position) {
                                                  numbers << number;
                                                  sizes << size;
                                                  positions << position;
                                              });
    recorder.attach(copy);
    copy.Execute();

    EXPECT_TRUE(copy.CopyCompleted());
    EXPECT_EQ(readFile(folder.filePath("song.mp3")), body);
    EXPECT_EQ(readFile(folder.filePath("sub/dir/chunked.bin")), chunked.body);
    EXPECT_EQ(readFile(folder.filePath("moved.mp3")), body);
    EXPECT_EQ(stream.data(), body);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(copy.Items().GetItem(i)->Copied) << i;
    EXPECT_FALSE(inactive->Copied);
    EXPECT_EQ(recorder.events, (QStringList{"start 0", "done 0", "start 1", "done 1", "start 2", "done 2",
                                            "start 3", "done 3", "copy done"}));
    // Blocks of 4096 bytes; an unknown length gives 0 as the size.
    ASSERT_FALSE(positions.isEmpty());
    // The first report comes after one full block, not at position 0 and not at the end.
    EXPECT_EQ(positions.first(), 4096);
    EXPECT_EQ(sizes.first(), 100000);
    EXPECT_TRUE(sizes.contains(0));
    // Progress numbers files from 1 while the start and done events count from 0: the fourth item
    // is 4 here and "start 3" in the list above.
    EXPECT_EQ(numbers.last(), 4);
    EXPECT_EQ(server.requests().first().headers.value("cache-control"), "no-cache");
    EXPECT_EQ(server.requests().first().headers.value("user-agent"), "WebCopy");
}

TEST_F(WebCopyTest, FailedItemsReportWhyAndTheRunGoesOn)
{
    server.setReply("/good", LoopbackHttpServer::file("good"));
    server.setReply("/good/", LoopbackHttpServer::file("good"));
    LoopbackHttpServer::Reply cut = LoopbackHttpServer::file(pattern(50000));
    // Of 50000 announced bytes only 10000 arrive. That is more than two blocks of 4096, so the
    // failure comes when part of the body has already been received.
    cut.cutAfter = 10000;
    server.setReply("/cut", cut);
    ASSERT_TRUE(writeFile(folder.filePath("cut.bin"), "older copy"));

    httpItem("/missing");
    httpItem("/cut", QStringLiteral("cut.bin"));
    TUltraWebCopyItem *folderTarget = httpItem("/good/"); // no name: the target is the folder itself
    TUltraWebCopyItem *refused = httpItem("/good", QStringLiteral("kept.txt"));
    ASSERT_TRUE(writeFile(folder.filePath("kept.txt"), "mine"));
    TUltraWebCopyItem *unreachable = copy.Items().AddItem();
    // Relies on nothing listening on port 1 of this machine, so that the connection is refused at
    // once.
    unreachable->URL = QStringLiteral("http://127.0.0.1:1/x");
    unreachable->TargetDir = folder.path();
    TUltraWebCopyItem *script = copy.Items().AddItem();
    // Local files are read through items whose Protocol is wpFile. This one keeps the default
    // protocol, so the address must end as "not found" and leave no file behind.
    script->URL = QStringLiteral("file:///etc/passwd");
    script->TargetDir = folder.path();
    httpItem("/good", QStringLiteral("good.txt"));

    copy.OnCopyOverWrite = [](TUltraWebCopy *, const QString &name, bool &allow) {
        // Only kept.txt is refused. cut.bin may be overwritten, so its old content survives
        // because of the broken transfer and not because of this handler.
        allow = !name.endsWith(QLatin1StringView("kept.txt"));
    };
    recorder.attach(copy);
    copy.Execute();

    const QString folderPath = folder.path() + u'/';
    // Every item that starts also reports done, whether it worked or not, and the next one
    // follows. The refused overwrite at 3 gives no error at all, so only its Copied flag tells it
    // from a success.
    EXPECT_EQ(recorder.events,
              (QStringList{"start 0", "error 404 Returned http error code 404", "done 0",
                           "start 1", "error 4 Error reading source file " + server.url("/cut"), "done 1",
                           "start 2", "error 3 Uncreate file" + folderPath, "done 2",
                           "start 3", "done 3",
                           "start 4", "not found", "done 4",
                           "start 5", "not found", "done 5",
                           "start 6", "done 6", "copy done"}));
    EXPECT_EQ(folderTarget->TargetPath(), folderPath);
    // A body cut short leaves the older file whole; a refused overwrite too.
    EXPECT_EQ(readFile(folder.filePath("cut.bin")), "older copy");
    EXPECT_EQ(readFile(folder.filePath("kept.txt")), "mine");
    EXPECT_FALSE(refused->Copied);
    EXPECT_EQ(readFile(folder.filePath("good.txt")), "good");
    EXPECT_FALSE(QFile::exists(folder.filePath("passwd")));
    // The three are cut.bin, kept.txt and good.txt. Hidden files are listed too, so a leftover
    // temporary file with a leading dot would also be counted.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary files left";
}

TEST_F(WebCopyTest, CopiesOnlyNewerSourcesWhenAsked)
{
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("2009-03-01T10:00:00Z"), Qt::ISODate);
    LoopbackHttpServer::Reply dated;
    dated.body = "page";
    // The same moment as stamp, written the way HTTP headers give dates.
    dated.headers = {{"Last-Modified", "Sun, 01 Mar 2009 10:00:00 GMT"}};
    server.setReply("/dated", dated);

    TUltraWebCopyItem *same = httpItem("/dated", QStringLiteral("same.txt"));
    same->CopyNewerOnly = true;
    // Equal dates do not count as newer. The item below, dated one second earlier, is the nearest
    // case that must be copied.
    same->FileDate = stamp;
    TUltraWebCopyItem *older = httpItem("/dated", QStringLiteral("older.txt"));
    older->CopyNewerOnly = true;
    older->FileDate = stamp.addSecs(-1);
    recorder.attach(copy);
    copy.Execute();

    EXPECT_TRUE(same->NotNewer);
    EXPECT_FALSE(same->Copied);
    EXPECT_FALSE(QFile::exists(folder.filePath("same.txt")));
    // The date of the source is filled in even though nothing was copied.
    EXPECT_EQ(same->SourceDate, stamp);
    EXPECT_TRUE(older->Copied);
    EXPECT_EQ(readFile(folder.filePath("older.txt")), "page");
    EXPECT_TRUE(recorder.events.contains("not newer same.txt"));

    // The event decides when it is set.
    TUltraWebCopy decided;
    decided.Items().AddItem()->URL = server.url("/dated");
    decided.Items().GetItem(0)->TargetDir = folder.path();
    decided.Items().GetItem(0)->TargetFilename = QStringLiteral("decided.txt");
    QDateTime seen;
    decided.OnFileDateCheck = [&](TUltraWebCopy *, int, bool &accept, const QDateTime &source) {
        seen = source;
        // Turns the file down although CopyNewerOnly is not set on this item, so the event is
        // asked regardless of that flag.
        accept = false;
    };
    decided.Execute();
    EXPECT_EQ(seen, stamp);
    EXPECT_FALSE(QFile::exists(folder.filePath("decided.txt")));
}

TEST_F(WebCopyTest, CancelRemovesThePartialFileAndStreamsKeepTheirBytes)
{
    server.setReply("/slow", LoopbackHttpServer::file(pattern(200000), 100000));
    httpItem("/slow", QStringLiteral("slow.bin"));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    httpItem("/slow")->TargetStream = &stream;
    copy.OnCopyProgress = [](TUltraWebCopy *sender, int, qint64, qint64 position) {
        // Reports come every 4096 bytes, so the cancel falls on the second one, at 8192. The
        // stream check below depends on that exact count.
        if (position >= 8192)
            sender->Cancel();
    };
    recorder.attach(copy);
    // This run ends at item 0. Item 1 is not reached, so its stream is still empty when the second
    // run begins.
    copy.Execute();
    EXPECT_FALSE(copy.Items().GetItem(0)->Copied);
    EXPECT_FALSE(QFile::exists(folder.filePath("slow.bin")));
    // A cancelled item sends no "done", unlike a failed one, yet "copy done" still closes the run.
    EXPECT_EQ(recorder.events, (QStringList{"start 0", "copy done"})) << "the run ends at the cancelled item";

    // Into a stream: what was written stays.
    copy.Items().GetItem(0)->Active = false;
    recorder.events.clear();
    copy.Execute();
    // Nothing is written after the cancel: exactly the two blocks reported by then are in the
    // stream.
    EXPECT_EQ(stream.data(), pattern(200000).left(8192));
    EXPECT_TRUE(copy.CopyCompleted());
}

TEST_F(WebCopyTest, RunsOnAWorkerThreadAndStopsIt)
{
    server.setReply("/page", LoopbackHttpServer::file("threaded"));
    server.setReply("/slow", LoopbackHttpServer::file(pattern(400000), 20000));
    httpItem("/page", QStringLiteral("page.txt"));
    // Set on the worker and read here only after CopyCompleted() has turned true.
    Qt::HANDLE caller = QThread::currentThreadId(), runner = nullptr;
    testsupport::ScopedHandler onFileStart(copy.OnFileStart,
                                           [&](TUltraWebCopy *, int) { runner = QThread::currentThreadId(); });
    copy.ExecuteThreaded();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return copy.CopyCompleted(); }, 60000));
    EXPECT_EQ(readFile(folder.filePath("page.txt")), "threaded");
    EXPECT_NE(runner, caller);

    httpItem("/slow", QStringLiteral("slow.bin"));
    // page.txt is already there from the first run; switching its item off leaves the slow file as
    // the only work.
    copy.Items().GetItem(0)->Active = false;
    // Written by the worker while this thread polls it, so a plain bool would be a data race.
    std::atomic<bool> flowing{false};
    testsupport::ScopedHandler onCopyProgress(copy.OnCopyProgress,
                                              [&](TUltraWebCopy *, int, qint64, qint64) { flowing = true; });
    copy.ExecuteThreaded();
    // Waiting for the first report makes sure the stop falls into a transfer that is under way.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return flowing.load(); }, 60000));
    // Returns only when the run is over: the next line checks for completion without serving
    // events in between.
    copy.StopCopyThread();
    EXPECT_TRUE(copy.CopyCompleted());
    EXPECT_FALSE(QFile::exists(folder.filePath("slow.bin")));
}

TEST_F(WebCopyTest, ProxyCredentialsGoToTheProxyNeverIntoTheAddress)
{
    RecordingProxy proxy("through the proxy");
    ASSERT_TRUE(proxy.start());
    // The proxy settings are shared by the whole program, so the earlier ones are kept and put
    // back after the copy.
    const TUltraWebProxySnapshot saved = WebProxy().Snapshot();
    TUltraWebProxySnapshot settings;
    settings.ProxyUsed = true;
    settings.ProxyAddress = QStringLiteral("127.0.0.1");
    settings.ProxyPort = proxy.port();
    settings.ProxyUserName = QStringLiteral("user");
    settings.ProxyPassword = QStringLiteral("s3cret");
    WebProxy().SetSnapshot(settings);

    TUltraWebCopyItem *item = copy.Items().AddItem();
    // Names under .example are reserved and lead to no real host, so the page can only have come
    // from the proxy.
    item->URL = QStringLiteral("http://music.example/page.html");
    item->TargetDir = folder.path();
    copy.Execute();
    // Comes before the checks, since a failing ASSERT would leave the test and carry these
    // settings into the next one.
    WebProxy().SetSnapshot(saved);

    EXPECT_EQ(readFile(folder.filePath("page.html")), "through the proxy");
    EXPECT_EQ(copy.Proxy, QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    ASSERT_EQ(proxy.heads().size(), 1);
    const QByteArray head = proxy.heads().first();
    // A request through a proxy names the whole address in its first line, not just the path.
    EXPECT_TRUE(head.startsWith("GET http://music.example/page.html HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("Proxy-Authorization: Basic " + QByteArray("user:s3cret").toBase64()));
    // Looks at the request line alone. The credentials belong in the Proxy-Authorization header,
    // in Base64, and must not be written into the address.
    EXPECT_FALSE(head.left(head.indexOf('\n')).contains("s3cret"));
}

TEST_F(WebCopyTest, CopiesLocalFilesWithTheirChecks)
{
    const QByteArray body = pattern(40000);
    ASSERT_TRUE(QDir(folder.path()).mkpath("share/in"));
    ASSERT_TRUE(writeFile(folder.filePath("share/in/source.bin"), body));
    ASSERT_TRUE(writeFile(folder.filePath("share/empty.bin"), {}));

    // Without a host, url is the full path of the source. With one, host is the folder that url is
    // relative to.
    auto fileItem = [&](const QString &url, const QString &name, const QString &host = QString()) {
        TUltraWebCopyItem *item = copy.Items().AddItem();
        item->Protocol = wpFile;
        item->URL = url;
        item->FTPHost = host;
        item->TargetDir = folder.filePath("out");
        item->TargetFilename = name;
        return item;
    };
    TUltraWebCopyItem *plain = fileItem(folder.filePath("share/in/source.bin"), QStringLiteral("a.bin"));
    // The backslash is taken as a folder separator, so this leads to share/in/source.bin.
    TUltraWebCopyItem *shared = fileItem(QStringLiteral("in\\source.bin"), QStringLiteral("b.bin"), folder.filePath("share"));
    TUltraWebCopyItem *empty = fileItem(folder.filePath("share/empty.bin"), QStringLiteral("empty.bin"));
    fileItem(folder.filePath("share/nothing.bin"), QStringLiteral("c.bin"));
    // A missing share folder is reported as a connect error, while the missing file in an existing
    // folder above gives "Unopen source file".
    fileItem(QStringLiteral("x.bin"), QStringLiteral("d.bin"), folder.filePath("no-such-share"));
    // Source and target are the same path. It has to come after the first item, which creates
    // out/a.bin, and it must leave that file as it is.
    TUltraWebCopyItem *same = fileItem(folder.filePath("out/a.bin"), QStringLiteral("a.bin"));
    QList<qint64> positions;
    testsupport::ScopedHandler onCopyProgress(
        copy.OnCopyProgress, [&](TUltraWebCopy *, int, qint64, qint64 position) { positions << position; });
    recorder.attach(copy);
    copy.Execute();

    EXPECT_EQ(readFile(folder.filePath("out/a.bin")), body);
    EXPECT_EQ(readFile(folder.filePath("out/b.bin")), body);
    EXPECT_TRUE(plain->Copied);
    EXPECT_TRUE(shared->Copied);
    EXPECT_TRUE(empty->Copied);
    // Asked separately because readFile would give the same empty result for a file that was never
    // made.
    EXPECT_TRUE(QFile::exists(folder.filePath("out/empty.bin")));
    EXPECT_FALSE(same->Copied);
    EXPECT_TRUE(recorder.events.contains("error 1 Unopen source file"));
    EXPECT_TRUE(recorder.events.contains("connect error"));
    EXPECT_TRUE(recorder.events.contains("error 1 Cannot copy identical files " + folder.filePath("out/a.bin")));
    // Local copies move in blocks of 16384: two full ones and a last one of 7232 bytes make 40000.
    // Only the first item's reports are looked at.
    EXPECT_EQ(positions.mid(0, 3), (QList<qint64>{16384, 32768, 40000}));
}

TEST_F(WebCopyTest, DownloadsAndUploadsOverFtp)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("ftp/music"));
    const QByteArray body = pattern(30000);
    ASSERT_TRUE(writeFile(folder.filePath("ftp/music/song.mp3"), body));
    ASSERT_TRUE(writeFile(folder.filePath("local.txt"), "uploaded bytes"));
    // Serves the ftp subfolder as its root, so music/song.mp3 on the server is ftp/music/song.mp3
    // on disk.
    LoopbackFtpServer ftp(folder.filePath("ftp"), QStringLiteral("kavo"), QStringLiteral("pw"));
    ASSERT_TRUE(ftp.start());

    auto ftpItem = [&](TUltraWebCopyProtocol protocol, const QString &url, const QString &dir, const QString &name) {
        TUltraWebCopyItem *item = copy.Items().AddItem();
        item->Protocol = protocol;
        item->URL = url;
        item->TargetDir = dir;
        item->TargetFilename = name;
        item->FTPHost = QStringLiteral("127.0.0.1");
        item->FTPPort = ftp.port();
        item->FTPUserID = QStringLiteral("kavo");
        item->FTPPassword = QStringLiteral("pw");
        return item;
    };
    // The empty name again takes the last part of the remote path, giving got/song.mp3.
    TUltraWebCopyItem *download = ftpItem(wpFtp, QStringLiteral("music/song.mp3"), folder.filePath("got"), {});
    TUltraWebCopyItem *missing = ftpItem(wpFtp, QStringLiteral("music/none.mp3"), folder.filePath("got"), {});
    // For an upload the roles are swapped: URL is the local file and TargetDir the folder on the
    // server. That folder does not exist yet and has to be made by the copier.
    TUltraWebCopyItem *upload = ftpItem(wpFtpUpload, folder.filePath("local.txt"), QStringLiteral("new/folder"),
                                        QStringLiteral("remote.txt"));
    TUltraWebCopyItem *badLogin = ftpItem(wpFtp, QStringLiteral("music/song.mp3"), folder.filePath("bad"), {});
    badLogin->FTPPassword = QStringLiteral("wrong");
    recorder.attach(copy);
    copy.Execute();
    EXPECT_TRUE(download->Copied);
    EXPECT_EQ(readFile(folder.filePath("got/song.mp3")), body);
    EXPECT_FALSE(missing->Copied);
    EXPECT_TRUE(upload->Copied);
    EXPECT_EQ(readFile(folder.filePath("ftp/new/folder/remote.txt")), "uploaded bytes");
    EXPECT_FALSE(badLogin->Copied);
    // Exactly one, from the missing file. The failed login is reported as error 6 and must not
    // look like a missing file.
    EXPECT_EQ(recorder.events.filter("not found").size(), 1);
    EXPECT_TRUE(recorder.events.contains("error 6 Unconnect ftp server127.0.0.1"));

    // Passive mode reaches the same file.
    TUltraWebCopy passive;
    // The mode belongs to the copier and not to an item, so this needs a copier of its own.
    passive.FTPPassive = true;
    TUltraWebCopyItem *again = passive.Items().AddItem();
    again->Protocol = wpFtp;
    again->URL = QStringLiteral("music/song.mp3");
    again->TargetDir = folder.filePath("passive");
    again->FTPHost = QStringLiteral("127.0.0.1");
    again->FTPPort = ftp.port();
    again->FTPUserID = QStringLiteral("kavo");
    again->FTPPassword = QStringLiteral("pw");
    passive.Execute();
    EXPECT_EQ(readFile(folder.filePath("passive/song.mp3")), body);
}

TEST_F(WebCopyTest, UploadsOverHttpWithPostOrPut)
{
    ASSERT_TRUE(writeFile(folder.filePath("post.txt"), pattern(10000)));
    ASSERT_TRUE(writeFile(folder.filePath("put.txt"), "put body"));
    // Answers the paths that have no reply of their own, here the two uploads that succeed.
    server.setDefaultReply(LoopbackHttpServer::file("ok"));
    LoopbackHttpServer::Reply refused;
    refused.status = 403;
    server.setReply("/refused", refused);

    // In an HTTP upload, TargetDir and TargetFilename name the local file to send, and URL says
    // where it goes.
    auto uploadItem = [&](const QString &path, const QString &name, TUltraWebCopyHTTPCommand command) {
        TUltraWebCopyItem *item = httpItem(path, name);
        item->Protocol = wpHttpUpload;
        item->HTTPCommand = command;
        return item;
    };
    TUltraWebCopyItem *post = uploadItem("/upload/post", QStringLiteral("post.txt"), hcPost);
    TUltraWebCopyItem *put = uploadItem("/upload/put", QStringLiteral("put.txt"), hcPut);
    TUltraWebCopyItem *absent = uploadItem("/upload/none", QStringLiteral("absent.txt"), hcPut);
    // The file exists, so the request is sent and refused by the server. That makes it the third
    // request counted below.
    TUltraWebCopyItem *denied = uploadItem("/refused", QStringLiteral("put.txt"), hcPut);
    recorder.attach(copy);
    copy.Execute();

    EXPECT_TRUE(post->Copied);
    EXPECT_TRUE(put->Copied);
    EXPECT_FALSE(absent->Copied);
    EXPECT_FALSE(denied->Copied);
    EXPECT_TRUE(recorder.events.contains("error 403 Returned http error code 403"));
    const QList<LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3) << "nothing is sent for a missing file";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, pattern(10000));
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, "/upload/put");
    EXPECT_EQ(requests[1].body, "put body");
}

TEST(WebCopyTexts, FormatsSizesRatesAndTimes)
{
    const struct
    {
        qint64 bytes;
        // Units step at 1000, not 1024. The unit is chosen before rounding, so 999999 gives
        // "1000.00 Kb" and only 1000000 becomes "1.00 Mb".
        const char *text;
    } sizes[] = {{0, "0Byte"}, {999, "999Byte"}, {1000, "1.00 Kb"}, {1500, "1.50 Kb"},
                 {999999, "1000.00 Kb"}, {1000000, "1.00 Mb"}, {2345678, "2.35 Mb"}};
    for (const auto &c : sizes)
        EXPECT_EQ(TUltraWebCopy::FormatSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    EXPECT_EQ(TUltraWebCopy::FormatRate(500, 999), QStringLiteral("500Byte/s"));
    EXPECT_EQ(TUltraWebCopy::FormatRate(3000, 999), QStringLiteral("3.00K/s"));
    // The unit follows the rate, not the amount moved: 5000000 bytes in 1999 ms are about 2500000
    // a second, hence 2.50M/s.
    EXPECT_EQ(TUltraWebCopy::FormatRate(5000000, 1999), QStringLiteral("2.50M/s"));

    const struct
    {
        // The time left is elapsed * (size - done) / done. With 50 of 100 done that equals the
        // elapsed time, so the first number of a row is also the time to be shown. The larger unit
        // is used once its rounded value is not 0: 3000000 ms are 50 minutes, which round to 1
        // hour, so the hour form is chosen and prints "0h 50".
        qint64 elapsed, size, done;
        const char *text;
    } times[] = {
        {1000, 100, 50, "1Sec."},          // 1000 ms left
        {2500, 100, 50, "2Sec."},          // 2.5 s: halves go to even
        {29000, 100, 50, "29Sec."},        // 29 s rounds to 0 minutes
        {30000, 100, 50, "30Sec."},        // half a minute rounds to 0 minutes
        {90000, 100, 50, "2Min."},         // 1.5 min to even
        {3000000, 100, 50, "0h 50"},       // 50 minutes round to one hour
        {3600000, 100, 50, "1h 0"},
        {5400000, 100, 50, "1h 30"},
        {1000, 0, 50, ""},                 // no total known
        {1000, 100, 0, ""},                // nothing yet
    };
    for (const auto &c : times)
        EXPECT_EQ(TUltraWebCopy::FormatRemainingTime(c.elapsed, c.size, c.done), QString::fromLatin1(c.text))
            << c.elapsed;
}
