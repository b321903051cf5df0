/*
 * Tests the scan of a portal's album page into an album object, the byte record of that album, and
 * its conversion into a set album that is saved to a folder and loaded again. For the scans, a
 * loopback server delivers pages whose markers match the rules the importer has loaded. A scan by
 * address runs on another thread and reports through OnScanDone, so the tests keep the event loop
 * turning until the answer arrives. The importer fills one album object of its own, so results
 * must be checked before the next scan replaces them.
 */
#include "artistsets/MusicExporter.h"
#include "PageFixtures.h"
#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "foundation/UltraStream.h"
#include "platform/CodePage.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"
#include "support/RecordBytes.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;
using testsupport::ensureQtApp;
using testsupport::processEventsUntil;
using namespace pagefixtures;

namespace {

// The rules of the made-up portal: each field sits in <x class="name">..</x>.
QByteArray rulesFile(const QString &Home, const QByteArray &Presets = {})
{
    // The seven titles listed here are the first arguments of the scanRule() calls below.
    // FieldCount has to keep step with them when a rule is added or removed.
    QByteArray text = "[General]\r\nHomeUrl=" + Home.toUtf8()
                      + "\r\n[AlbumScanFields]\r\nFieldCount=7\r\nItemTitle0=0,Photo\r\nItemTitle1=0,Title\r\n"
                        "ItemTitle2=0,AuthorUrl\r\nItemTitle3=0,Author\r\nItemTitle4=0,Tags\r\nItemTitle5=0,Intro\r\n"
                        "ItemTitle6=0,Keyword\r\n";
    text += scanRule("Photo", "AlbumPhotoUrl", "<x class=\"p\">");
    text += scanRule("Title", "AlbumTitle", "<x class=\"t\">");
    text += scanRule("AuthorUrl", "AlbumAuthorUrl", "<x class=\"au\">");
    text += scanRule("Author", "AlbumAuthorName", "<x class=\"a\">");
    text += scanRule("Tags", "albumtags", "<x class=\"g\">");
    text += scanRule("Intro", "AlbumIntro", "<x class=\"i\">");
    // The only looped rule: a page holds one k element per song, while the other fields occur
    // once.
    text += scanRule("Keyword", "SongKeyword", "<x class=\"k\">", "wsiLooped");
    return text + Presets;
}

// The default title has two spaces between its words, so that a scan can show that they are
// reduced to one.
QString page(const QString &Photo, const QStringList &Keywords, const QString &Title = QStringLiteral("Blue  Album"))
{
    // The two-argument arg() fills both places in one pass, so a percent sequence inside Photo
    // would not be taken for a place marker.
    QString text = QStringLiteral("<html><body><x class=\"p\">%1</x><x class=\"t\">%2</x>"
                                  "<x class=\"au\">/artist/7</x><x class=\"a\">Some Band</x>"
                                  "<x class=\"g\">pop</x><x class=\"i\">An intro.</x>")
                       .arg(Photo, Title);
    // An empty keyword still produces an element, which lets a test check that empty hits are
    // kept.
    for (const QString &k : Keywords)
        text += QStringLiteral("<x class=\"k\">%1</x>").arg(k);
    return text + QStringLiteral("</body></html>");
}

// Body must already be encoded in the charset that is named. An empty Charset leaves the
// declaration out of the header.
LoopbackHttpServer::Reply htmlReply(const QByteArray &Body, const QByteArray &Charset)
{
    LoopbackHttpServer::Reply reply;
    reply.body = Body;
    reply.headers = {{"Content-Type", "text/html" + (Charset.isEmpty() ? QByteArray() : "; charset=" + Charset)}};
    return reply;
}

// A running server, a rules file and an importer that has loaded it. The rules are written after
// the server has started, because the home address in them comes from server.url().
struct Portal
{
    Portal()
    {
        ensureQtApp();
        server.start();
        rules = dir.filePath(QStringLiteral("ZhangMen.ini"));
        writeFile(rules, rulesFile(server.url(QStringLiteral("/?id=1"))));
        // Three pictures for the photo tests: a GIF under a .jpg name, a 3 by 2 PNG, and bytes
        // that begin like a JPEG but cannot be decoded. The differing sizes tell a test which
        // picture arrived.
        server.setReply("/img/a.jpg", LoopbackHttpServer::Reply{200, RedGif, {}});
        server.setReply("/photos/b.png", LoopbackHttpServer::Reply{200, pngOf(3, 2), {}});
        server.setReply("/img/bad.jpg", LoopbackHttpServer::Reply{200, QByteArray("\xff\xd8 not a picture"), {}});
        expert.LoadSettings(rules);
    }

    // Scans address on the importer's thread; the answer, or nullopt when
    // none came within the limit.
    std::optional<bool> scan(const QString &Address)
    {
        std::optional<bool> answer;
        expert.OnScanDone = [&answer](TMdrZhangMenExpert *, bool Ok) { answer = Ok; };
        // False means that no scan was started, so no answer would come and waiting would only use
        // up the limit.
        if (!expert.ScanAlbumPage(Address, {}))
            return std::nullopt;
        processEventsUntil([&answer] { return answer.has_value(); }, 60000);
        // The handler holds a reference to the local answer. Left in place, it would write to a
        // variable that no longer exists if the scan finished after the limit.
        expert.OnScanDone = nullptr;
        return answer;
    }

    // Members are destroyed in reverse order, so the importer goes first, while the server and the
    // directory still exist.
    QTemporaryDir dir;
    LoopbackHttpServer server;
    QString rules;
    TMdrZhangMenExpert expert;
};

} // namespace

TEST(ZhangMenExpert, AlbumPagesAreThoseUnderTheRootsPromotionFolder)
{
    Portal portal;
    // The server's address ends in a slash; cutting it off gives the form in which the importer
    // reports its root, scheme, host and port alone.
    const QString root = portal.server.url(QString()).chopped(1);
    EXPECT_EQ(portal.expert.ZhangMenRootUrl(), root);
    // An album address needs both the root and the promotion folder, compared without regard to
    // case. The home page has only the root, and the address on the other host has only the
    // folder.
    const struct
    {
        QString url;
        bool album;
    } cases[] = {
        {root + QStringLiteral("/promotion/123.html"), true},
        {root.toUpper() + QStringLiteral("/PROMOTION/9"), true},
        {root + QStringLiteral("/?id=1"), false},
        {QString(), false},
        {QStringLiteral("http://elsewhere.invalid/promotion/1"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(portal.expert.IsPromotionUrl(c.url), c.album) << c.url.toStdString();

    // Without a home address the root is empty, and an empty root must not count as a prefix of
    // every address.
    TMdrZhangMenExpert bare;
    EXPECT_TRUE(bare.ZhangMenRootUrl().isEmpty());
    EXPECT_FALSE(bare.IsPromotionUrl(root + QStringLiteral("/promotion/1")));
    TMdrZhangMenExpert https;
    // The root keeps the scheme and the port, puts the host in lower case and drops the path and
    // query.
    https.SetZhangMenHomeUrl(QStringLiteral("https://Portal.example:8443/home?id=1"));
    EXPECT_EQ(https.ZhangMenRootUrl(), QStringLiteral("https://portal.example:8443"));
}

TEST(ZhangMenExpert, KeywordsLoseFullWidthHyphensAndSpacesWithoutCollapsing)
{
    EXPECT_EQ(TMdrZhangMenExpert::NormalizeKeyword(QStringLiteral("Song－Name　Artist")),
              QStringLiteral("Song Name Artist"));
    // Each full-width character turns into one space of its own, so two neighbours leave two
    // spaces. Plain runs, as in the next case, are trimmed and squeezed. Squeezing after the
    // replacement would give "A B" here.
    EXPECT_EQ(TMdrZhangMenExpert::NormalizeKeyword(QStringLiteral("A－　B")), QStringLiteral("A  B"));
    EXPECT_EQ(TMdrZhangMenExpert::NormalizeKeyword(QStringLiteral("  plain   words ")), QStringLiteral("plain words"));
    EXPECT_EQ(TMdrZhangMenExpert::NormalizeKeyword(QString()), QString());
}

TEST(ZhangMenExpert, PhotoHitsResolveAgainstTheRootOnlyWhenTheyArePaths)
{
    const QString root = QStringLiteral("http://127.0.0.1:8080");
    // A relative hit is joined to the root, not to the folder of the page. Hits with a scheme stay
    // letter for letter, even with an odd "Http". An empty hit stays empty, so a page without a
    // photo does not yield the root as its photo address.
    const struct
    {
        QString hit, url;
    } cases[] = {
        {QStringLiteral("img/a.jpg"), root + QStringLiteral("/img/a.jpg")},
        {QStringLiteral("/img/a.jpg"), root + QStringLiteral("/img/a.jpg")},
        {QStringLiteral("Http://other.example/a.jpg"), QStringLiteral("Http://other.example/a.jpg")},
        {QStringLiteral("https://other.example/a.jpg"), QStringLiteral("https://other.example/a.jpg")},
        {QStringLiteral("//cdn.example/a.jpg"), QStringLiteral("http://cdn.example/a.jpg")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMdrZhangMenExpert::ResolvePhotoUrl(c.hit, root), c.url) << c.hit.toStdString();
    // A hit that starts with two slashes takes its scheme from the root: http in the table above,
    // https here.
    EXPECT_EQ(TMdrZhangMenExpert::ResolvePhotoUrl(QStringLiteral("//cdn.example/a.jpg"), QStringLiteral("https://x")),
              QStringLiteral("https://cdn.example/a.jpg"));
}

TEST(ZhangMenExpert, ScansAnAlbumPageOnItsThreadAndAnswersOnTheGuiThread)
{
    Portal portal;
    portal.server.setReply(
        "/promotion/1.html",
        htmlReply(page(QStringLiteral("img/a.jpg"),
                       {QStringLiteral("One－Song　Band"), QStringLiteral("Two"), QStringLiteral("Two"), QString()})
                      .toUtf8(),
                  "utf-8"));
    // The pointer is taken before the scan and read after it, so the importer has to fill this
    // same object and not put a new one in its place.
    TMdrMusicExportAlbum *album = portal.expert.AlbumItem();
    album->AlbumTitle = QStringLiteral("before");
    const QString address = portal.server.url(QStringLiteral("/promotion/1.html"));

    // The timer fires only while the event loop of this thread runs. If the scan blocked the
    // thread, the count would stay at 0.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(1);
    std::optional<bool> answer;
    Qt::HANDLE answeredOn = nullptr;
    // The handler records the thread it is called on, to be compared with the test's own thread
    // below. The answer has to arrive on the thread that owns the album's readers.
    portal.expert.OnScanDone = [&](TMdrZhangMenExpert *, bool Ok) {
        answer = Ok;
        answeredOn = QThread::currentThreadId();
    };
    ASSERT_TRUE(portal.expert.ScanAlbumPage(address, {}));
    EXPECT_TRUE(portal.expert.Scanning());
    EXPECT_FALSE(portal.expert.ScanAlbumPage(address, {})); // one at a time
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("before")); // untouched while it runs
    ASSERT_TRUE(processEventsUntil([&answer] { return answer.has_value(); }, 60000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(answeredOn, QThread::currentThreadId());
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(portal.expert.Scanning());

    EXPECT_EQ(album->AlbumUrl, address);
    // The page has "Blue  Album" with two spaces; the scan reduces them to one.
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("Blue Album"));
    EXPECT_EQ(album->AuthorName, QStringLiteral("Some Band"));
    // The author's address stays as the page gives it, whereas the photo address below is
    // completed with the root.
    EXPECT_EQ(album->AuthorUrl, QStringLiteral("/artist/7"));
    EXPECT_EQ(album->Tags, QStringLiteral("pop"));
    EXPECT_EQ(album->AlbumIntro, QStringLiteral("An intro."));
    EXPECT_EQ(album->AlbumPhotoUrl, portal.server.url(QStringLiteral("/img/a.jpg")));
    // GIF bytes behind a ".jpg" address.
    ASSERT_EQ(album->AlbumPhotoImage.size(), QSize(1, 1));
    EXPECT_EQ(album->AlbumPhotoImage.pixelColor(0, 0), QColor(Qt::red));
    // Hits keep their page order, with repeats and empty ones included. Songs are later paired
    // with their titles by index, so dropping an entry here would shift the ones that follow.
    EXPECT_EQ(album->SongKeywords,
              (QStringList{QStringLiteral("One Song Band"), QStringLiteral("Two"), QStringLiteral("Two"), QString()}));
}

TEST(ZhangMenExpert, ReadsGbkPagesAndEveryKindOfPhotoAddress)
{
    Portal portal;
    const QString title = QStringLiteral("歌名 专辑");
    // The bytes come from toAnsi() and the header declares gbk. Decoding by another charset would
    // garble the title and keyword compared below.
    portal.server.setReply(
        "/promotion/gbk.html",
        htmlReply(platform::toAnsi(page(QStringLiteral("/photos/b.png"), {QStringLiteral("歌一")}, title)), "gbk"));
    auto reply = portal.scan(portal.server.url(QStringLiteral("/promotion/gbk.html")));
    // Two failures are caught at once: no answer within the limit, and an answer of false. The
    // order matters, because the value may be read only when there is one.
    ASSERT_TRUE(reply.has_value() && *reply);
    EXPECT_EQ(portal.expert.AlbumItem()->AlbumTitle, title);
    EXPECT_EQ(portal.expert.AlbumItem()->SongKeywords, QStringList{QStringLiteral("歌一")});
    // 3 by 2 is the size of the PNG under /photos, which shows that the rooted path was fetched.
    EXPECT_EQ(portal.expert.AlbumItem()->AlbumPhotoImage.size(), QSize(3, 2));

    // An absolute http address stands.
    portal.server.setReply(
        "/promotion/abs.html",
        htmlReply(page(portal.server.url(QStringLiteral("/img/a.jpg")), {QStringLiteral("k")}).toUtf8(), "utf-8"));
    reply = portal.scan(portal.server.url(QStringLiteral("/promotion/abs.html")));
    ASSERT_TRUE(reply.has_value() && *reply);
    EXPECT_EQ(portal.expert.AlbumItem()->AlbumPhotoImage.size(), QSize(1, 1));

    // A corrupt picture leaves the photo empty; the import goes on.
    portal.server.setReply("/promotion/bad.html",
                           htmlReply(page(QStringLiteral("img/bad.jpg"), {QStringLiteral("k2")}).toUtf8(), "utf-8"));
    reply = portal.scan(portal.server.url(QStringLiteral("/promotion/bad.html")));
    ASSERT_TRUE(reply.has_value() && *reply);
    // The scan before this one left a 1 by 1 picture in the same album, so a null image also shows
    // that the old photo was removed.
    EXPECT_TRUE(portal.expert.AlbumItem()->AlbumPhotoImage.isNull());
    EXPECT_EQ(portal.expert.AlbumItem()->SongKeywords, QStringList{QStringLiteral("k2")});

    // An https photo on a port where nothing speaks TLS: fetched, failed, empty.
    portal.server.setReply("/promotion/tls.html",
                           htmlReply(page(QStringLiteral("https://127.0.0.1:%1/img/a.jpg").arg(portal.server.port()),
                                          {QStringLiteral("k3")})
                                         .toUtf8(),
                                     "utf-8"));
    reply = portal.scan(portal.server.url(QStringLiteral("/promotion/tls.html")));
    ASSERT_TRUE(reply.has_value() && *reply);
    // The address is kept although the fetch failed; only the image stays empty. The result of the
    // scan depends on the page, not on its photo.
    EXPECT_EQ(portal.expert.AlbumItem()->AlbumPhotoUrl,
              QStringLiteral("https://127.0.0.1:%1/img/a.jpg").arg(portal.server.port()));
    EXPECT_TRUE(portal.expert.AlbumItem()->AlbumPhotoImage.isNull());
}

TEST(ZhangMenExpert, AMissingOrSlowPageAnswersFalse)
{
    Portal portal;
    // No reply has been set for this path. The scan has to end with false, which differs from no
    // answer at all, and the fresh album has to stay empty.
    auto reply = portal.scan(portal.server.url(QStringLiteral("/promotion/missing.html")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(*reply);
    EXPECT_TRUE(portal.expert.AlbumItem()->SongKeywords.isEmpty());
    EXPECT_TRUE(portal.expert.AlbumItem()->AlbumUrl.isEmpty());

    LoopbackHttpServer::Reply slow = htmlReply(page(QString(), {QStringLiteral("late")}).toUtf8(), "utf-8");
    slow.stallMs = 60000;
    portal.server.setReply("/promotion/slow.html", slow);
    // The page stalls for 60000 ms and the limit is 500 ms. The bound of 40000 ms leaves room for
    // a slow machine but lies below the stall, so it holds only if the limit ended the fetch.
    portal.expert.PageTimeoutMs = 500;
    QElapsedTimer clock;
    clock.start();
    reply = portal.scan(portal.server.url(QStringLiteral("/promotion/slow.html")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(*reply);
    EXPECT_LT(clock.elapsed(), 40000);
    EXPECT_TRUE(portal.expert.AlbumItem()->SongKeywords.isEmpty());
}

TEST(ZhangMenExpert, FreeingTheImporterCutsTheFetch)
{
    Portal portal;
    LoopbackHttpServer::Reply slow = htmlReply(QByteArray("<html>"), "utf-8");
    slow.stallMs = 60000;
    portal.server.setReply("/promotion/slow.html", slow);
    // A separate importer on the heap, so that it can be destroyed in the middle of a fetch while
    // the portal's server goes on running.
    auto expert = std::make_unique<TMdrZhangMenExpert>();
    expert->LoadSettings(portal.rules);
    bool answered = false;
    expert->OnScanDone = [&answered](TMdrZhangMenExpert *, bool) { answered = true; };
    ASSERT_TRUE(expert->ScanAlbumPage(portal.server.url(QStringLiteral("/promotion/slow.html")), {}));
    // The condition never holds, so this just runs the event loop for 300 ms and gives the request
    // time to get under way before the importer is freed.
    processEventsUntil([] { return false; }, 300);
    QElapsedTimer clock;
    clock.start();
    expert.reset();
    // Below the 60000 ms stall: the destructor must break off the fetch and not wait for the
    // reply.
    EXPECT_LT(clock.elapsed(), 40000);
    // Gives an answer that might still be queued the chance to be delivered. The handler must not
    // be called once its importer is gone.
    processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(answered);
}

TEST(ZhangMenExpert, ScansGivenTextAtOnce)
{
    Portal portal;
    // With neither an address nor a text there is nothing to scan, and the call is refused.
    EXPECT_FALSE(portal.expert.ScanAlbumPage({}, {}));
    // Given the page's text, the call scans it before it returns, so the album can be read without
    // running the event loop. With no address passed, AlbumUrl stays empty.
    ASSERT_TRUE(portal.expert.ScanAlbumPage({}, page(QString(), {QStringLiteral("x"), QStringLiteral("x")})));
    EXPECT_EQ(portal.expert.AlbumItem()->SongKeywords, (QStringList{QStringLiteral("x"), QStringLiteral("x")}));
    EXPECT_TRUE(portal.expert.AlbumItem()->AlbumUrl.isEmpty());
}

TEST(MusicExportAlbum, RecordMatchesBytesWrittenByHand)
{
    TMdrMusicExportAlbum album;
    album.AlbumPhotoUrl = QStringLiteral("http://p/1.jpg");
    album.AlbumTitle = QStringLiteral("T");
    album.AlbumUrl = QStringLiteral("http://p/promotion/1");
    album.AuthorName = QStringLiteral("A");
    album.AuthorUrl = QStringLiteral("/a");
    album.Tags = QStringLiteral("g");
    album.Rate = 4;
    album.AlbumIntro = QStringLiteral("i");
    album.SongKeywords = {QStringLiteral("k1"), QStringLiteral("k2")};
    album.SongTitles = {QStringLiteral("s1")};
    // The expected bytes fix the order of the fields. The keywords form one string joined by CR
    // LF, and the song titles come after the photo, not next to the keywords. A change of order
    // would make records already saved unreadable.
    const QByteArray expected = RecordBytes()
                                    .i32(1)
                                    .str(QStringLiteral("http://p/1.jpg"))
                                    .str(QStringLiteral("T"))
                                    .str(QStringLiteral("http://p/promotion/1"))
                                    .str(QStringLiteral("A"))
                                    .str(QStringLiteral("/a"))
                                    .str(QStringLiteral("g"))
                                    .i32(4)
                                    .str(QStringLiteral("i"))
                                    .str(QStringLiteral("k1\r\nk2"))
                                    .i32(0) // no photo
                                    .str(QStringLiteral("s1"))
                                    .emptyItem()
                                    .bytes();
    QByteArray written;
    TUltraStream out;
    ASSERT_TRUE(out.OpenWriteBuffer(&written));
    album.SaveToStream(out);
    out.Close();
    // Compared as hex so that a mismatch prints readable text.
    EXPECT_EQ(written.toHex(), expected.toHex());

    TMdrMusicExportAlbum back;
    TUltraStream in;
    // Reads the bytes built by hand, not the ones just written, so an error shared by writer and
    // reader cannot cancel itself out.
    ASSERT_TRUE(in.OpenReadBuffer(expected));
    back.LoadFromStream(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(back.AlbumUrl, album.AlbumUrl);
    EXPECT_EQ(back.Rate, 4);
    EXPECT_EQ(back.SongKeywords, album.SongKeywords);
    EXPECT_EQ(back.SongTitles, album.SongTitles);
    EXPECT_EQ(back.AlbumIntro, QStringLiteral("i"));
}

TEST(MusicExportAlbum, BracketedPartsAreRemovedFromKeywords)
{
    // A cut runs from an opening bracket to the first closing one after it, and the two widths may
    // be mixed. The spaces around a cut stay: "A (x) B (y)" becomes "A  B " with two spaces in the
    // middle. In "((a)" the cut starts at the first bracket and takes everything.
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("Song（Live）Artist"), QStringLiteral("SongArtist")},
        {QStringLiteral("A (x) B (y)"), QStringLiteral("A  B ")},
        {QStringLiteral("Song（Live)"), QStringLiteral("Song")},
        {QStringLiteral("歌名（现场版）"), QStringLiteral("歌名")},
        {QStringLiteral("x) (y"), QStringLiteral("x) (y")}, // nothing closes after the opening
        {QStringLiteral("((a)"), QString()},
        {QStringLiteral("no brackets"), QStringLiteral("no brackets")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoveBracketedText(c.in), c.out) << c.in.toStdString();
}

TEST(MusicExportAlbum, BecomesASetAlbumThatTheLoaderReadsBackWhole)
{
    TMdrMusicExportAlbum portalAlbum;
    portalAlbum.AlbumTitle = QStringLiteral("Blue Album");
    portalAlbum.AuthorName = QStringLiteral("Some Band");
    portalAlbum.AlbumIntro = QStringLiteral("An intro.");
    portalAlbum.Tags = QStringLiteral("pop");
    portalAlbum.Rate = 5;
    portalAlbum.AlbumPhotoImage = QImage(4, 3, QImage::Format_ARGB32);
    portalAlbum.AlbumPhotoImage.fill(Qt::green);
    // Three keywords and two titles, with the middle keyword empty. Pairs are made by index: the
    // first song gets "One", the empty keyword is skipped together with "Two", and "three" has no
    // title left.
    portalAlbum.SongKeywords = {QStringLiteral("one Some Band"), QString(), QStringLiteral("three")};
    portalAlbum.SongTitles = {QStringLiteral("One"), QStringLiteral("Two")};

    TMdrMelvaneAlbumDataItem album;
    EXPECT_FALSE(album.AssignExportAlbum(nullptr));
    // This song must be gone afterwards: the assignment replaces the list, so the count is 2 and
    // not 3.
    album.SongItems()->NewSong()->Keyword = QStringLiteral("old");
    ASSERT_TRUE(album.AssignExportAlbum(&portalAlbum));
    ASSERT_EQ(album.SongItems()->Count(), 2);
    EXPECT_EQ(album.SongItems()->GetSongItem(0)->SongName, QStringLiteral("One"));
    EXPECT_EQ(album.SongItems()->GetSongItem(1)->Keyword, QStringLiteral("three"));
    // "Two" belonged to the skipped keyword. Pairing after the skip would have put it here by
    // mistake.
    EXPECT_TRUE(album.SongItems()->GetSongItem(1)->SongName.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(album.SaveToFolder(dir.path() + u'/', QStringLiteral("Blue Album")));
    TMdrActiveMelvaneAlbumItem sets;
    ASSERT_TRUE(
        TMyMelvaneManager::LoadSetFile(TMyMelvaneManager::SetFileIn(dir.filePath(QStringLiteral("Blue Album"))), sets));
    ASSERT_EQ(sets.Count(), 1);
    // Steps from the first set through its module and first item down to that item's first album,
    // which should be the one saved above.
    const TMdrMelvaneAlbumDataItem *back = sets.GetItem(0)->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->AlbumTitle, QStringLiteral("Blue Album"));
    EXPECT_EQ(back->AlbumIntro, QStringLiteral("An intro."));
    EXPECT_EQ(back->Tags, QStringLiteral("pop"));
    EXPECT_EQ(back->Rate, 5);
    EXPECT_EQ(back->CoverPhoto.size(), QSize(4, 3));
    ASSERT_EQ(back->SongItems()->Count(), 2);
    // Compares with the album that was saved, including the second song's empty name. The artist
    // of each song is the exported album's author.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back->SongItems()->GetSongItem(i)->Keyword, album.SongItems()->GetSongItem(i)->Keyword);
        EXPECT_EQ(back->SongItems()->GetSongItem(i)->SongName, album.SongItems()->GetSongItem(i)->SongName);
        EXPECT_EQ(back->SongItems()->GetSongItem(i)->ArtistName, QStringLiteral("Some Band"));
    }
}
