/*
 * Checks what saving an album leaves on disk: the record file, an ini, and a text file and bitmaps
 * for the parts that are filled. The first test compares these byte for byte with records from
 * melvane_records and loads the result back as a set. The others cover names the code page cannot
 * hold, the reduction of names to one path component, and a sub-folder that cannot be made. The
 * tests work in temporary folders of their own, so they can run in any order.
 */
#include "MelvaneRecords.h"

#include "artistsets/MelvaneItems.h"
#include "platform/BmpCodec.h"
#include "platform/CodePage.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace melvane_records;
using testing_support::readFile;

namespace {

// The four alpha values all differ, so lost or swapped alpha shows in the comparison.
const QList<quint32> kCover = {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF};
const QList<quint32> kPanel = {0xFF102030, 0x20405060};

// Takes pixels row by row from the top, as bmp() does, so one list can feed both the album and the
// expected bytes. The format is not premultiplied, which keeps a colour under zero alpha, such as
// 0x00FFFFFF, as it is.
QImage imageOf(int width, int height, const QList<quint32> &pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixels.at(y * width + x));
    return image;
}

QByteArray gbk(const QString &text)
{
    return platform::toAnsi(text);
}

// Hidden files are listed too, so an unexpected dot file would fail the comparison. Sorting by
// name gives the list a fixed order.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(MelvaneSave, AlbumFileAndSideFilesHoldTheExpectedBytes)
{
    QTemporaryDir dir;
    // At 9000 characters the intro is longer than the 8192 the record keeps, so the record and the
    // text file must differ.
    const QString intro = QString(9000, QChar(0x4E2D)); // 18000 bytes in GBK
    TMdrMelvaneModule set;
    TMdrMelvaneAlbumDataItem *album = set.NewAlbum();
    // The colon and the slash cannot stand in a file name. The record and the ini must keep them,
    // while the file names use the cleaned form in base below.
    album->AlbumTitle = QStringLiteral("十一月的 : 萧邦 / 2005");
    album->ReleaseDate = QStringLiteral("2005-11-1");
    album->Company = QStringLiteral("索尼");
    album->Tags = QStringLiteral("流行");
    album->Rate = 4;
    album->AlbumIntro = intro;
    album->CoverPhoto = imageOf(2, 2, kCover);
    album->PlayPanelBkgndPicture = imageOf(2, 1, kPanel);
    album->AuthorTitle = QStringLiteral("周杰伦");
    TMdrMelvaneSongDataItem *first = album->SongItems()->NewSong();
    first->SongName = QStringLiteral("夜曲");
    first->Keyword = QStringLiteral("夜曲 周杰伦");
    TMdrMelvaneSongDataItem *second = album->SongItems()->NewSong();
    second->SongName = QStringLiteral("发如雪");

    // The folder is passed with a trailing slash here and without one in the second save below;
    // both must reach the same place.
    EXPECT_TRUE(album->SaveToFolder(dir.path() + u'/', QStringLiteral("周杰伦 十一月的萧邦")));
    const QString folder = dir.filePath(QStringLiteral("周杰伦 十一月的萧邦")) + u'/';
    const QString base = QStringLiteral("十一月的 萧邦 2005");
    // The album has no back cover and no insert photos, and no file appears for them.
    EXPECT_EQ(filesIn(folder), QStringList({QStringLiteral("AlbumIntro_") + base + QStringLiteral(".txt"),
                                            QStringLiteral("AlbumPhoto_") + base + QStringLiteral(".bmp"),
                                            QStringLiteral("PlayPanelBkgnd_") + base + QStringLiteral(".bmp"),
                                            base + QStringLiteral(".ini"), base + QStringLiteral(".melv")}));

    // The record alone, the intro cut to what a text field holds.
    Album want;
    want.title = album->AlbumTitle;
    want.releaseDate = album->ReleaseDate;
    want.company = album->Company;
    want.tags = album->Tags;
    want.rate = 4;
    want.intro = intro.left(8192);
    want.cover = bmp(2, 2, kCover);
    want.playPanel = bmp(2, 1, kPanel);
    want.authorTitle = QStringLiteral("周杰伦");
    want.songs = {child("TMdrMelvaneSongDataItem",
                        song(1, {QStringLiteral("夜曲"), {}, {}, QStringLiteral("夜曲 周杰伦"), {}, {}})),
                  child("TMdrMelvaneSongDataItem", song(2, {QStringLiteral("发如雪"), {}, {}, {}, {}, {}}))};
    // The builder needs its namespace here because the local pointer album hides it. The id is 1,
    // as for the first album of a set, and hex text keeps a mismatch readable.
    EXPECT_EQ(readFile(folder + base + QStringLiteral(".melv")).toHex(), melvane_records::album(1, want).toHex());

    // The ini is GBK text with CRLF line ends, and unset values keep their key with nothing after
    // it. Song entries count from 0 and hold the keyword, not the song name, so Item1 of the
    // second song is empty.
    const QByteArray ini = "[Album]\r\nTitle=" + gbk(album->AlbumTitle) + "\r\nReleaseDate=2005-11-1\r\nCompany="
                           + gbk(QStringLiteral("索尼")) + "\r\nAlbumType=\r\nTags=" + gbk(QStringLiteral("流行"))
                           + "\r\nRate=4\r\n\r\n[Songs]\r\nCount=2\r\nItem0=" + gbk(QStringLiteral("夜曲 周杰伦"))
                           + "\r\nItem1=\r\n";
    EXPECT_EQ(readFile(folder + base + QStringLiteral(".ini")).toStdString(), ini.toStdString());
    // The side file holds the whole intro, all 18000 bytes, unlike the record.
    EXPECT_EQ(readFile(folder + QStringLiteral("AlbumIntro_") + base + QStringLiteral(".txt")), gbk(intro));
    EXPECT_EQ(readFile(folder + QStringLiteral("AlbumPhoto_") + base + QStringLiteral(".bmp")), bmp(2, 2, kCover));
    QImage cover;
    ASSERT_TRUE(
        platform::decodeBmp(readFile(folder + QStringLiteral("AlbumPhoto_") + base + QStringLiteral(".bmp")), &cover));
    EXPECT_EQ(cover.pixel(0, 0), kCover[0]);
    // Pixel (0, 1) is list entry 1 * 2 + 0 = 2. It proves that the rows come back in the right
    // order.
    EXPECT_EQ(cover.pixel(0, 1), kCover[2]);
    QImage panel;
    ASSERT_TRUE(platform::decodeBmp(
        readFile(folder + QStringLiteral("PlayPanelBkgnd_") + base + QStringLiteral(".bmp")), &panel));
    EXPECT_EQ(panel.pixel(1, 0), kPanel[1]);

    // The saved file reads back as a set of that album.
    TMdrMelvaneModule back;
    // A file with a single album and no module head loads as a full set, which takes its module
    // name from the album title.
    ASSERT_TRUE(back.LoadFromFile(folder + base + QStringLiteral(".melv")));
    EXPECT_EQ(back.ModuleName, album->AlbumTitle);
    EXPECT_EQ(back.Items()->GetMelvaneItem(0)->FirstAlbum()->SongItems()->Count(), 2);

    // Saved again with fewer songs, the ini holds only those.
    album->SongItems()->Delete(1);
    album->AlbumIntro.clear();
    // The title is unchanged, so this save meets the files of the first one. Entries of the old
    // ini must not survive: with one song left, only Item0 may remain.
    EXPECT_TRUE(album->SaveToFolder(dir.path(), QStringLiteral("周杰伦 十一月的萧邦")));
    EXPECT_FALSE(readFile(folder + base + QStringLiteral(".ini")).contains("Item1"));
}

// A set's names the code page cannot hold come back from its file and its
// side file as they were.
TEST(MelvaneSave, NamesOutsideTheCodePageSurviveTheSetFile)
{
    QTemporaryDir dir;
    // The literal is split after \x87 and \x9F because the next letter, e, is itself a hex digit
    // and would be read as part of the escape.
    const QString name = QString::fromUtf8("\xC3\x87"
                                           "elik Gr\xC3\xBC\xC3\x9F"
                                           "e S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x98\x80");
    TMdrMelvaneModule set;
    TMdrMelvaneAlbumDataItem *album = set.NewAlbum();
    album->AlbumTitle = name;
    album->AuthorTitle = name;
    TMdrMelvaneSongDataItem *song = album->SongItems()->NewSong();
    song->SongName = name;
    song->Keyword = name + QStringLiteral(" live");
    ASSERT_TRUE(album->SaveToFolder(dir.path(), QStringLiteral("set")));
    // The file is found by its extension, so the test does not depend on how such a title is
    // turned into a file name.
    const QStringList sets = QDir(dir.filePath(QStringLiteral("set"))).entryList({QStringLiteral("*.melv")});
    ASSERT_EQ(sets.size(), 1);
    TMdrMelvaneModule back;
    ASSERT_TRUE(back.LoadFromFile(dir.filePath(QStringLiteral("set/")) + sets[0]));
    EXPECT_EQ(back.ModuleName, name);
    const TMdrMelvaneAlbumDataItem *read = back.Items()->GetMelvaneItem(0)->FirstAlbum();
    EXPECT_EQ(read->AlbumTitle, name);
    EXPECT_EQ(read->AuthorTitle, name);
    ASSERT_EQ(read->SongItems()->Count(), 1);
    EXPECT_EQ(read->SongItems()->GetSongItem(0)->SongName, name);
    EXPECT_EQ(read->SongItems()->GetSongItem(0)->Keyword, name + QStringLiteral(" live"));
    const QByteArray ini =
        readFile(dir.filePath(QStringLiteral("set/")) + QFileInfo(sets[0]).completeBaseName() + QStringLiteral(".ini"));
    // Characters outside GBK are written as decimal references, &#199; and &#223; here, while ü
    // exists in GBK and is stored as the two bytes A8 B9.
    EXPECT_TRUE(ini.contains("Title=&#199;elik Gr\xA8\xB9&#223;e")) << ini.constData();
}

TEST(MelvaneSave, NamesStayOneComponentInsideTheFolder)
{
    // Each row gives the sub-folder and title asked for, then the names expected on disk.
    // Separators and control characters become spaces and runs of them shrink to one, so "A : B /
    // C" gives "A B C". A sub-folder left with nothing but dots and spaces refuses the save; a
    // title like that falls back to UntitledVane.
    const struct
    {
        const char *subFolder;
        const char *title;
        const char *folder; // empty: nothing written
        const char *file;
    } cases[] = {
        {"Album", "A : B / C", "Album", "A B C.melv"},
        {"a/b", "x", "a b", "x.melv"},
        {"../x", "x", ".. x", "x.melv"},
        {"..", "x", "", ""},
        {".", "x", "", ""},
        {" . ", "x", "", ""},
        {"", "x", "", ""},
        {"ctl\x01name", "x", "ctl name", "x.melv"},
        {"Album", "..", "Album", "UntitledVane.melv"},
        {"Album", "../..", "Album", "UntitledVane.melv"},
        {"Album", "../x", "Album", ".. x.melv"},
        {"Album", "?:*|", "Album", "UntitledVane.melv"},
        {"Album", "", "Album", "UntitledVane.melv"},
        {"Album", "a\x07z", "Album", "a z.melv"},
        {"Album", "a\\b", "Album", "a b.melv"},
    };
    for (const auto &c : cases) {
        // A new folder for each row makes the listing below show the result of that row alone.
        QTemporaryDir dir;
        TMdrMelvaneAlbumDataItem album;
        album.AlbumTitle = QString::fromUtf8(c.title);
        const bool written = album.SaveToFolder(dir.path(), QString::fromUtf8(c.subFolder));
        // Hidden entries must be listed because a name such as ".. x" starts with a dot and counts
        // as hidden on Unix.
        const QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!*c.folder) {
            EXPECT_FALSE(written) << c.subFolder;
            EXPECT_TRUE(top.isEmpty()) << c.subFolder;
            continue;
        }
        EXPECT_TRUE(written) << c.subFolder << " " << c.title;
        EXPECT_EQ(top, QStringList(QString::fromUtf8(c.folder))) << c.subFolder;
        const QStringList files = filesIn(dir.filePath(QString::fromUtf8(c.folder)));
        EXPECT_TRUE(files.contains(QString::fromUtf8(c.file))) << c.title << ": " << files.join(u'|').toStdString();
        // Cover, panel and intro are unset, so only two files are written.
        EXPECT_EQ(files.size(), 2) << "the album and its ini";
    }
    // No folder at all: nothing.
    TMdrMelvaneAlbumDataItem album;
    EXPECT_FALSE(album.SaveToFolder(QString(), QStringLiteral("x")));
}

TEST(MelvaneSave, AnUnwritableFolderAnswersFalse)
{
    QTemporaryDir dir;
    // A plain file already has the name of the sub-folder, so the folder cannot be created. This
    // holds whatever rights the test runs with.
    ASSERT_TRUE(testing_support::writeFile(dir.filePath(QStringLiteral("taken")), "file"));
    TMdrMelvaneAlbumDataItem album;
    album.AlbumTitle = QStringLiteral("x");
    EXPECT_FALSE(album.SaveToFolder(dir.path(), QStringLiteral("taken")));
}
