// The generic site importer: its site items scan pages of a made-up site on
// loopback into their own albums; the classes stream by name.
#include "PageFixtures.h"
#include "artistsets/MusicExporter.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"
#include "support/RecordBytes.h"
#include "support/TestFiles.h"
#include "web/WebScanData.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::writeFile;
using testsupport::ensureQtApp;
using namespace pagefixtures;

namespace {

// Each field of the site's album pages sits in <x class="name">..</x>; an
// item starts at the album title.
QByteArray siteTemplate()
{
    // FieldCount matches the five titles listed, which are the first arguments of the scanRule()
    // calls below.
    QByteArray text = "[Site]\r\nFieldCount=5\r\nStartScanItemTitle=AlbumTitle\r\nItemTitle0=0,Title\r\n"
                      "ItemTitle1=0,Artist\r\nItemTitle2=0,Intro\r\nItemTitle3=0,Photo\r\nItemTitle4=0,Song\r\n";
    text += scanRule("Title", "AlbumTitle", "<x class=\"t\">");
    text += scanRule("Artist", "ArtistTitle", "<x class=\"a\">");
    text += scanRule("Intro", "albumintro", "<x class=\"i\">");
    text += scanRule("Photo", "AlbumPhotoUrl", "<x class=\"p\">");
    // Songs repeat on a page, so this rule alone is looped.
    text += scanRule("Song", "SongTitle", "<x class=\"s\">", "wsiLooped");
    return text;
}

QByteArray albumPage(const QString &Artist, const QString &Photo, const QStringList &Songs)
{
    QString text = QStringLiteral("<html><x class=\"t\">Night Songs</x>");
    // A null Artist leaves the element out altogether, whereas an empty string would still write
    // an empty one. This is how a page without an artist is made.
    if (!Artist.isNull())
        text += QStringLiteral("<x class=\"a\">%1</x>").arg(Artist);
    text += QStringLiteral("<x class=\"i\">Recorded live.</x><x class=\"p\">%1</x>").arg(Photo);
    for (const QString &song : Songs)
        text += QStringLiteral("<x class=\"s\">%1</x>").arg(song);
    return (text + QStringLiteral("</html>")).toUtf8();
}

// Gives each test a running server and an importer with one site item that has loaded the
// template. The item is made by the importer; the fixture only keeps a pointer to it.
class SiteImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // server, the template and the pointer.
        ASSERT_TRUE(server.start());
        const QString file = dir.filePath(QStringLiteral("Sites.ini"));
        ASSERT_TRUE(writeFile(file, siteTemplate()));
        site = importer.AddSiteItem();
        site->SiteName = QStringLiteral("Night");
        TUltraRegIniFile ini;
        ini.SetPath(file);
        ASSERT_TRUE(site->ScanData()->LoadTemplate(&ini, QStringLiteral("Site")));
        // A GIF under a ".jpg" name, as sites serve them.
        server.setReply("/albums/7/cover.jpg", LoopbackHttpServer::Reply{200, RedGif, {}});
        // The pictures differ in size, 1 by 1, 3 by 2 and 5 by 4, so that the size of the album's
        // photo shows which one was fetched.
        server.setReply("/img/wide.png", LoopbackHttpServer::Reply{200, pngOf(3, 2, Qt::green), {}});
        server.setReply("/albums/shared/c.png", LoopbackHttpServer::Reply{200, pngOf(5, 4, Qt::green), {}});
    }

    // Scans the page served at Path of the site's folder.
    void scan(const QByteArray &Path, const QByteArray &Page)
    {
        // The reply must be in place before Execute(), which fetches the page. The tests read the
        // album as soon as it returns, without running the event loop themselves. The address set
        // here is also the base for relative photo hits.
        server.setReply(Path, pagefixtures::html(Page));
        site->ScanData()->SetURL(server.url(QString::fromUtf8(Path)));
        site->ScanData()->Execute();
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    TMdrMusicSiteImporter importer;
    TMdrMusicSiteImportItem *site = nullptr;
};

} // namespace

TEST_F(SiteImport, AnAlbumPageFillsTheSitesAlbum)
{
    TMdrMusicExportAlbum *album = site->AlbumItem();
    // Values left over from before; the new scan has to clear both. The page has no tags, so only
    // a reset can empty that field.
    album->Tags = QStringLiteral("stale");
    album->SongKeywords = QStringList{QStringLiteral("stale")};
    scan("/albums/7/a.html",
         albumPage(QStringLiteral("The Band (Live)（现场）"), QStringLiteral("\"cover.jpg\" width=\"1\""),
                   {QStringLiteral("First"), QStringLiteral("夜曲"), QStringLiteral("First")}));

    EXPECT_EQ(album->AlbumTitle, QStringLiteral("Night Songs"));
    EXPECT_EQ(album->AlbumIntro, QStringLiteral("Recorded live."));
    // Both bracketed parts are removed, the ASCII one and the full-width one, but the space before
    // them stays.
    EXPECT_EQ(album->AuthorName, QStringLiteral("The Band "));
    EXPECT_TRUE(album->Tags.isEmpty()); // the item's start reset the album
    // A keyword is the song title, a space and the artist, whose own trailing space is carried
    // along. A title that occurs twice gives two entries, which keeps the keywords and the titles
    // below in step.
    EXPECT_EQ(album->SongKeywords, (QStringList{QStringLiteral("First The Band "), QStringLiteral("夜曲 The Band "),
                                                QStringLiteral("First The Band ")}));
    EXPECT_EQ(album->SongTitles,
              (QStringList{QStringLiteral("First"), QStringLiteral("夜曲"), QStringLiteral("First")}));
    EXPECT_EQ(album->AlbumPhotoUrl, server.url(QStringLiteral("/albums/7/cover.jpg")));
    EXPECT_EQ(album->AlbumPhotoImage.size(), QSize(1, 1));

    // A second page starts afresh; without an artist the keyword is the title.
    scan("/albums/8/b.html", albumPage(QString(), QStringLiteral("/img/wide.png"), {QStringLiteral("Only")}));
    // The first page's artist must not carry over to a page that names none, or it would be added
    // to the keyword as well.
    EXPECT_TRUE(album->AuthorName.isEmpty());
    EXPECT_EQ(album->SongKeywords, QStringList{QStringLiteral("Only")});
    EXPECT_EQ(album->SongTitles, QStringList{QStringLiteral("Only")});
    EXPECT_EQ(album->AlbumPhotoImage.size(), QSize(3, 2));
    EXPECT_TRUE(importer.AlbumItem == nullptr); // the importer's album is the user's to set
}

TEST_F(SiteImport, PhotoHitsResolveAgainstThePagesFolder)
{
    const QString root = server.url(QString()).chopped(1);
    // The part of the root from the two slashes on, host and port without a scheme, to build a hit
    // that has to borrow the page's scheme.
    const QString hostAndPort = root.mid(root.indexOf(QStringLiteral("//")));
    // The page lies in /albums/7/, so "cover.jpg" is looked up there and "../shared/c.png" becomes
    // /albums/shared/c.png. Of a quoted hit only the text between the quotes counts. An empty size
    // stands for no picture: the address is still recorded, but nothing is loaded.
    const struct
    {
        QString hit, url;
        QSize size;
    } cases[] = {
        {QStringLiteral("cover.jpg"), root + QStringLiteral("/albums/7/cover.jpg"), {1, 1}},
        {QStringLiteral("\"cover.jpg\" alt=\"x\""), root + QStringLiteral("/albums/7/cover.jpg"), {1, 1}},
        {QStringLiteral("/img/wide.png"), root + QStringLiteral("/img/wide.png"), {3, 2}},
        {QStringLiteral("../shared/c.png"), root + QStringLiteral("/albums/shared/c.png"), {5, 4}},
        {hostAndPort + QStringLiteral("/img/wide.png"), root + QStringLiteral("/img/wide.png"), {3, 2}},
        {root + QStringLiteral("/img/wide.png"), root + QStringLiteral("/img/wide.png"), {3, 2}},
        {QStringLiteral("missing.jpg"), root + QStringLiteral("/albums/7/missing.jpg"), {}},
        // A page cannot make us read local files.
        {QStringLiteral("file:///etc/hostname"), QStringLiteral("file:///etc/hostname"), {}},
    };
    for (const auto &c : cases) {
        // No served picture is 9 by 9, so a photo that outlives the scan is noticed in the cases
        // that should end without one.
        site->AlbumItem()->AlbumPhotoImage = QImage(9, 9, QImage::Format_RGB32);
        scan("/albums/7/p.html", albumPage(QStringLiteral("A"), c.hit, {QStringLiteral("s")}));
        EXPECT_EQ(site->AlbumItem()->AlbumPhotoUrl, c.url) << c.hit.toStdString();
        // A default QSize is -1 by -1 and not valid, while a null image reports 0 by 0, hence the
        // conversion.
        EXPECT_EQ(site->AlbumItem()->AlbumPhotoImage.size(), c.size.isValid() ? c.size : QSize(0, 0))
            << c.hit.toStdString();
    }
}

TEST(MusicSiteImporter, ItemsKnowTheirImporterAndCopyTheirTexts)
{
    TMdrMusicSiteImporter importer;
    TMdrMusicSiteImportItem *first = importer.AddSiteItem();
    TMdrMusicSiteImportItem *second = importer.AddSiteItem();
    EXPECT_EQ(importer.SiteItems()->Count(), 2);
    EXPECT_EQ(importer.GetSiteItem(1), second);
    // An index past the end gives null.
    EXPECT_EQ(importer.GetSiteItem(2), nullptr);
    EXPECT_EQ(first->Importer(), &importer);
    // An item made on its own, not through an importer, has none to report.
    TMdrMusicSiteImportItem loose;
    EXPECT_EQ(loose.Importer(), nullptr);
    EXPECT_TRUE(loose.SiteName.isEmpty() && loose.RootUrl.isEmpty() && loose.ArtistRootUrl.isEmpty());

    // Six different values, so that a text copied into the wrong field would show.
    first->SiteName = QStringLiteral("n");
    first->AlbumUrlTag = QStringLiteral("a");
    first->ShortAlbumUrlTag = QStringLiteral("s");
    first->RootUrl = QStringLiteral("r");
    first->ArtistUrlTag = QStringLiteral("t");
    first->ArtistRootUrl = QStringLiteral("ar");
    first->AlbumItem()->AlbumTitle = QStringLiteral("kept apart");
    second->Assign(*first);
    EXPECT_EQ(QStringList({second->SiteName, second->AlbumUrlTag, second->ShortAlbumUrlTag, second->RootUrl,
                           second->ArtistUrlTag, second->ArtistRootUrl}),
              QStringList({"n", "a", "s", "r", "t", "ar"}));
    // Assign() copies the texts but leaves the target's album alone; each item keeps its own scan
    // result.
    EXPECT_TRUE(second->AlbumItem()->AlbumTitle.isEmpty());
    // Repeated calls must return the same object: the fixture above loads the template through one
    // call and runs the scan through others.
    EXPECT_EQ(first->ScanData(), first->ScanData());
}

TEST(MusicSiteImporter, ListsOfSitesStreamByClassName)
{
    // The classes have to be registered under their names, because a list creates its items by
    // class name when it is read. The lookup ignores case, as the second name shows.
    ASSERT_NE(FindUltraClass(u"TMdrMusicSiteImporter"), nullptr);
    ASSERT_NE(FindUltraClass(u"tmdrmusicsiteimportitem"), nullptr);

    // An item's record is the inherited one alone: its texts are not kept.
    TMdrMusicSiteImportItem item;
    item.SiteName = QStringLiteral("not written");
    QByteArray written;
    TUltraStream out;
    ASSERT_TRUE(out.OpenWriteBuffer(&written));
    item.SaveToStream(out);
    out.Close();
    // The bytes equal those of an empty item although SiteName is set. A site's texts must
    // therefore be set again after loading.
    EXPECT_EQ(written.toHex(), RecordBytes().emptyItem().bytes().toHex());

    TMdrMusicSiteImporter importer;
    importer.AddSiteItem();
    importer.AddSiteItem();
    QByteArray list;
    TUltraStream listOut;
    ASSERT_TRUE(listOut.OpenWriteBuffer(&list));
    importer.SiteItems()->SaveToStream(listOut);
    listOut.Close();

    TMdrMusicSiteImporter back;
    TUltraStream in;
    ASSERT_TRUE(in.OpenReadBuffer(list));
    back.SiteItems()->LoadFromStream(in);
    EXPECT_FALSE(in.Failed());
    ASSERT_EQ(back.SiteItems()->Count(), 2);
    ASSERT_NE(back.GetSiteItem(1), nullptr);
    // The items read back belong to the importer that loaded them, not to the one whose list was
    // written.
    EXPECT_EQ(back.GetSiteItem(1)->Importer(), &back);
}
