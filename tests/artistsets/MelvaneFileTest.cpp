/*
 * Checks that .melv files are read into a set of items, catalogs, albums and songs and written
 * back to the same bytes. The records are built by the helpers in MelvaneRecords.h, written to a
 * temporary file and loaded with LoadFromFile; the tests then compare fields, parent links and the
 * saved bytes. The MelvaneHostile cases damage the same records by cutting them or replacing
 * sizes, class names and versions. A damaged file must answer false, give a fixed error text and
 * leave the set empty, whereas a file that cannot be found leaves the set as it was.
 */
#include "MelvaneRecords.h"

#include "artistsets/MelvaneItems.h"
#include "foundation/UltraStream.h"
#include "support/StreamRecords.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace melvane_records;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Calls with the default name share one path, so the loops below keep writing to the same file. A
// failed write is reported here, but the path is still returned and the test goes on.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral("t.melv"))
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
}

QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

} // namespace

// Reads the record back field by field before comparing bytes, so a failure names the field; the
// comparison of bytes at the end also covers fields without a check of their own.
TEST(MelvaneFile, FullSetReadsToItsFieldsAndWritesTheSameBytes)
{
    QTemporaryDir dir;
    const QByteArray golden = goldenSet();
    TMdrMelvaneModule set;
    ASSERT_TRUE(set.LoadFromFile(writeTemp(dir, golden))) << set.LoadError().toStdString();
    EXPECT_TRUE(set.LoadError().isEmpty());

    EXPECT_EQ(set.ModuleName, QStringLiteral("周杰伦精选"));
    EXPECT_EQ(set.ArtistName, QStringLiteral("周杰伦"));
    EXPECT_EQ(set.PPBkgndFixLeft, 130);
    EXPECT_EQ(set.PPBkgndFixRight, 210);
    // Asserted, because the pixel reads below need an image of this size.
    ASSERT_EQ(set.PlayPanelBkgndPicture.size(), QSize(3, 1));
    // The values are alpha, red, green, blue: C0 over 40, 50, 60. The next pixel has alpha 0 and
    // still keeps its colour 708090, which a detour through premultiplied pixels would turn to
    // black.
    EXPECT_EQ(pixel(set.PlayPanelBkgndPicture, 1, 0), 0xC0405060u);
    EXPECT_EQ(pixel(set.PlayPanelBkgndPicture, 2, 0), 0x00708090u);

    ASSERT_EQ(set.Items()->Count(), 1);
    TMdrMelvaneItem *item = set.Items()->GetMelvaneItem(0);
    EXPECT_EQ(item->Module, &set);
    EXPECT_EQ(item->VaneCenter()->VaneName, QStringLiteral("叶惠美"));
    EXPECT_EQ(item->VaneCenter()->AuthorName, QStringLiteral("kavo"));
    EXPECT_EQ(item->VaneCenter()->VaneMode, mvmArtistGroup);
    ASSERT_EQ(item->VaneCenter()->Catalogs()->Count(), 1);
    TMdrMelvaneCatalogItem *catalog = item->VaneCenter()->Catalogs()->GetCatalogItem(0);
    EXPECT_EQ(catalog->CatalogTitle, QStringLiteral("周杰伦"));
    EXPECT_EQ(catalog->CatalogType, mvctArtist);
    EXPECT_EQ(catalog->NickName, QStringLiteral("周董"));
    EXPECT_EQ(catalog->ArtistIntro, QStringLiteral("台湾歌手"));
    EXPECT_EQ(catalog->Description(), QStringLiteral("catalog"));
    ASSERT_EQ(catalog->AlbumItems()->Count(), 1);
    TMdrMelvaneAlbumDataItem *album = catalog->AlbumItems()->GetAlbumItem(0);
    // FirstAlbum must return the very object reached through the catalog, not an equal copy.
    EXPECT_EQ(item->FirstAlbum(), album);
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("叶惠美"));
    EXPECT_EQ(album->Company, QStringLiteral("阿尔发音乐"));
    EXPECT_EQ(album->Rate, 5);
    EXPECT_EQ(album->AuthorTitle, QStringLiteral("周杰伦"));
    ASSERT_EQ(album->CoverPhoto.size(), QSize(2, 2));
    EXPECT_EQ(pixel(album->CoverPhoto, 0, 0), kCoverPixels[0]);
    EXPECT_EQ(pixel(album->CoverPhoto, 1, 0), kCoverPixels[1]);
    EXPECT_EQ(pixel(album->CoverPhoto, 0, 1), kCoverPixels[2]);
    // Only the alpha is compared here; the colour under a fully transparent pixel is left open.
    EXPECT_EQ(qAlpha(pixel(album->CoverPhoto, 1, 1)), 0);
    // A picture the record leaves out is read as a null image, not as an error.
    EXPECT_TRUE(album->BackCoverPhoto.isNull());
    ASSERT_EQ(album->InsertPhotos()->Count(), 1);
    EXPECT_EQ(album->InsertPhotos()->GetPictureItem(0)->Picture.size(), QSize(1, 1));
    ASSERT_EQ(album->SongItems()->Count(), 2);
    const TMdrMelvaneSongDataItem *first = album->SongItems()->GetSongItem(0);
    EXPECT_EQ(first->SongName, QStringLiteral("晴天"));
    EXPECT_EQ(first->CatalogTitle, QStringLiteral("叶惠美"));
    EXPECT_EQ(first->Keyword, QStringLiteral("晴天 周杰伦"));
    EXPECT_EQ(first->LyricText, QStringLiteral("故事的小黄花"));
    EXPECT_EQ(first->AlbumItem, album);
    EXPECT_EQ(album->SongItems()->GetSongItem(1)->AlbumItem, album);
    // Loading leaves an empty keyword empty; it does not build one from the song's name as
    // MakeKeyword does.
    EXPECT_TRUE(album->SongItems()->GetSongItem(1)->Keyword.isEmpty());
    EXPECT_EQ(set.SongCount(), 2);

    // Compared as hex so that a mismatch prints readably.
    EXPECT_EQ(testing_support::saved(set).toHex(), golden.toHex());
    // A copy writes the same record.
    TMdrMelvaneModule copy;
    copy.Assign(set);
    EXPECT_EQ(testing_support::saved(copy).toHex(), golden.toHex());
    // Equal bytes do not show where a pointer leads: the copied song must belong to the copied
    // album and not to the one it was copied from.
    EXPECT_EQ(copy.Items()->GetMelvaneItem(0)->FirstAlbum()->SongItems()->GetSongItem(0)->AlbumItem,
              copy.Items()->GetMelvaneItem(0)->FirstAlbum());
}

TEST(MelvaneFile, SubVersionOneReadsTheItemsAndDefaultsTheRest)
{
    QTemporaryDir dir;
    // The items of the golden set, in the older frame.
    TMdrMelvaneModule full;
    // Loaded from the current form, to serve below as the reference for the items.
    ASSERT_TRUE(full.LoadFromFile(writeTemp(dir, goldenSet(), QStringLiteral("full.melv"))));
    const QByteArray golden = goldenSet(1);

    TMdrMelvaneModule set;
    // The older frame has no names, pictures or margins for the set, so loading must put back the
    // defaults; a value from before must not survive.
    set.ModuleName = QStringLiteral("before");
    ASSERT_TRUE(set.LoadFromFile(writeTemp(dir, golden))) << set.LoadError().toStdString();
    EXPECT_TRUE(set.ModuleName.isEmpty());
    EXPECT_TRUE(set.ArtistName.isEmpty());
    EXPECT_TRUE(set.PlayPanelBkgndPicture.isNull());
    // The defaults differ from the 130 and 210 of the current record, so they cannot have been
    // read from it.
    EXPECT_EQ(set.PPBkgndFixLeft, 125);
    EXPECT_EQ(set.PPBkgndFixRight, 200);
    ASSERT_EQ(set.Items()->Count(), 1);
    EXPECT_EQ(set.Items()->GetMelvaneItem(0)->FirstAlbum()->SongItems()->Count(), 2);

    // Written back in the current form, with its defaults.
    full.ModuleName.clear();
    full.ArtistName.clear();
    full.PlayPanelBkgndPicture = QImage();
    full.PPBkgndFixLeft = 125;
    full.PPBkgndFixRight = 200;
    // Both sets go through the same writer, and the five fields the older frame lacks were made
    // equal by hand. Equal bytes therefore mean that the items came out the same from both frames.
    EXPECT_EQ(testing_support::saved(set).toHex(), testing_support::saved(full).toHex());
}

// A file without the set's tag is read as one album record and wrapped in a new set. The album's
// title then serves as the set's name, its artist name and the vane name; the author stays in the
// album's AuthorTitle.
TEST(MelvaneFile, SingleAlbumFileBecomesASetOfOneAlbum)
{
    QTemporaryDir dir;
    const QByteArray golden = goldenAlbum();
    TMdrMelvaneModule set;
    ASSERT_TRUE(set.LoadFromFile(writeTemp(dir, golden))) << set.LoadError().toStdString();
    EXPECT_EQ(set.ModuleName, QStringLiteral("范特西"));
    EXPECT_EQ(set.ArtistName, QStringLiteral("范特西"));
    ASSERT_EQ(set.Items()->Count(), 1);
    TMdrMelvaneItem *item = set.Items()->GetMelvaneItem(0);
    EXPECT_EQ(item->VaneCenter()->VaneName, QStringLiteral("范特西"));
    TMdrMelvaneAlbumDataItem *album = item->FirstAlbum();
    // Asserted before use, since the lines below go through the pointer.
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->Rate, 4);
    EXPECT_EQ(album->AuthorTitle, QStringLiteral("周杰伦"));
    ASSERT_EQ(album->SongItems()->Count(), 1);
    EXPECT_EQ(album->SongItems()->GetSongItem(0)->Keyword, QStringLiteral("简单爱 周杰伦"));
    EXPECT_EQ(album->SongItems()->GetSongItem(0)->AlbumItem, album);
    EXPECT_EQ(pixel(album->CoverPhoto, 0, 0), kCoverPixels[0]);

    // The album writes back its own record; as a full set it gets the tag.
    EXPECT_EQ(testing_support::saved(*album).toHex(), golden.toHex());
    // The saved set is in the tagged form, so loading an album file and saving the set changes the
    // kind of file.
    EXPECT_TRUE(testing_support::saved(set).startsWith("MLVN"));
}

// Tells a missing file from a damaged one: both answer false, but here the error text stays empty
// and the content is kept, while a damaged file gives an error text and empties the set.
TEST(MelvaneFile, MissingFileLeavesTheSetAsItWas)
{
    TMdrMelvaneModule set;
    set.NewAlbum()->AlbumTitle = QStringLiteral("kept");
    EXPECT_FALSE(set.LoadFromFile(QStringLiteral("/nonexistent/x.melv")));
    EXPECT_FALSE(set.LoadFromFile(QString()));
    EXPECT_TRUE(set.LoadError().isEmpty());
    ASSERT_EQ(set.Items()->Count(), 1);
    EXPECT_EQ(set.Items()->GetMelvaneItem(0)->FirstAlbum()->AlbumTitle, QStringLiteral("kept"));
}

TEST(MelvaneFile, NewOperationsSetTheLinksAndMakeKeyword)
{
    TMdrMelvaneModule set;
    // On an empty set this one call also makes the item and the catalog above the album, which the
    // checks below walk through.
    TMdrMelvaneAlbumDataItem *album = set.NewAlbum();
    EXPECT_EQ(album->AlbumTitle, QStringLiteral("UntitledVane"));
    TMdrMelvaneItem *item = set.Items()->GetMelvaneItem(0);
    EXPECT_EQ(item->Module, &set);
    TMdrMelvaneCatalogItem *catalog = item->VaneCenter()->Catalogs()->GetCatalogItem(0);
    EXPECT_EQ(catalog->VaneCenter, item->VaneCenter());
    EXPECT_EQ(album->CatalogItem, catalog);
    TMdrMelvaneSongDataItem *song = album->SongItems()->NewSong();
    EXPECT_EQ(song->AlbumItem, album);
    EXPECT_EQ(album->SongItems()->GetSongItem(0), song);
    // The list holds one song, so index 1 is just past the end; that gives a null pointer and not
    // a failure.
    EXPECT_EQ(album->SongItems()->GetSongItem(1), nullptr);

    song->SongName = QStringLiteral("晴天");
    song->ArtistName = QStringLiteral("周杰伦");
    // Joins name and artist with one blank, but only while the keyword is empty; the second call
    // below, with another artist, changes nothing.
    song->MakeKeyword();
    EXPECT_EQ(song->Keyword, QStringLiteral("晴天 周杰伦"));
    song->ArtistName = QStringLiteral("other");
    song->MakeKeyword();
    EXPECT_EQ(song->Keyword, QStringLiteral("晴天 周杰伦")) << "a keyword stays";
    TMdrMelvaneSongDataItem *alone = album->SongItems()->NewSong();
    alone->SongName = QStringLiteral("稻香");
    alone->MakeKeyword();
    // Without an artist there is no blank after the name.
    EXPECT_EQ(alone->Keyword, QStringLiteral("稻香"));
    TMdrMelvaneSongDataItem *nameless = album->SongItems()->NewSong();
    nameless->ArtistName = QStringLiteral("周杰伦");
    nameless->MakeKeyword();
    // With an artist and no name the blank stays, so the keyword starts with it.
    EXPECT_EQ(nameless->Keyword, QStringLiteral(" 周杰伦"));
}

// ---------------------------------------------------------------- hostile

TEST(MelvaneHostile, WrongTagInAFullSetStream)
{
    QByteArray bytes = goldenSet();
    // Turns the last letter of the tag "MLVN" into X and leaves the rest of the record whole, so
    // the tag alone is to blame.
    bytes[3] = 'X';
    TMdrMelvaneModule set;
    TUltraStream stream;
    ASSERT_TRUE(stream.OpenReadBuffer(bytes));
    // The stream form gives no answer of its own here; failure shows in the stream's state and in
    // LoadError.
    set.LoadFromStream(stream);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(set.LoadError(), QStringLiteral("error: Melvane file header tag is not matched!"));

    // As a file, no tag means an album record, which this is not.
    QTemporaryDir dir;
    // LoadFromFile decides by the tag what the file is. Without it the bytes are tried as an
    // album, so the same damage ends in the general format error and not in the tag error.
    EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, bytes)));
    EXPECT_EQ(set.LoadError(), QStringLiteral("error: Invalid Melvane file format!"));
    EXPECT_EQ(set.Items()->Count(), 0);
}

// Tries each length from an empty file to one byte short of the whole, for a set and for a single
// album. Wherever the cut falls, in a number, a text or a picture, the load has to fail and leave
// no item behind.
TEST(MelvaneHostile, CutAtEveryOffset)
{
    QTemporaryDir dir;
    for (const QByteArray &whole : {goldenSet(), goldenAlbum()}) {
        for (qsizetype size = 0; size < whole.size(); ++size) {
            TMdrMelvaneModule set;
            // Asserted rather than expected, so the first failing length ends the test and is
            // printed, instead of one report for each length.
            ASSERT_FALSE(set.LoadFromFile(writeTemp(dir, whole.left(size)))) << size;
            ASSERT_EQ(set.LoadError(), QStringLiteral("error: Invalid Melvane file format!")) << size;
            ASSERT_EQ(set.Items()->Count(), 0) << size;
        }
        // And one byte too many.
        TMdrMelvaneModule set;
        // The record has to end exactly where the file ends; a complete record with a byte after
        // it is refused as well.
        EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, whole + '\0')));
    }
}

namespace {

// bytes with the Int32 at offset replaced.
QByteArray withInt(QByteArray bytes, qsizetype offset, qint32 value)
{
    // The argument is a copy, so the caller's record stays whole. Four bytes replace four, which
    // keeps all later offsets valid.
    bytes.replace(offset, 4, RecordBytes().i32(value).bytes());
    return bytes;
}

// Returns the offset of the text's length field, not a length. The search covers the length and
// the text together, so a longer text that contains this one does not match. The first occurrence
// counts; a missing text is reported and gives -1.
qsizetype lengthOf(const QByteArray &bytes, const QString &text)
{
    const QByteArray ansi = RecordBytes().str(text).bytes();
    const qsizetype at = bytes.indexOf(ansi);
    EXPECT_GE(at, 0) << text.toStdString();
    return at;
}

} // namespace

TEST(MelvaneHostile, SizesBeyondTheBytesLeft)
{
    QTemporaryDir dir;
    const QByteArray golden = goldenSet();
    const qsizetype title = lengthOf(golden, QStringLiteral("东风破"));
    // The bitmap's size stands in the four bytes before it, and the song count in the four bytes
    // before the first song's class name; hence the two subtractions.
    const qsizetype cover = golden.indexOf(coverBmp()) - 4;
    const qsizetype songs = lengthOf(golden, QStringLiteral("TMdrMelvaneSongDataItem")) - 4;
    // A bitmap not found would give -1 - 4 = -5 and put the changes in the wrong place.
    ASSERT_GT(cover, 0);
    ASSERT_EQ(RecordBytes().i32(2).bytes(), golden.mid(songs, 4)) << "the song count";
    // A size equal to the whole file is plausible by itself but exceeds what is left after its
    // offset. Ten bytes are present but hold no bitmap. Three songs are one more than the record
    // has, so the reader meets other data where the third should start.
    const QList<QByteArray> hostile = {
        withInt(golden, title, 0x7FFFFFFF),
        withInt(golden, title, golden.size()),
        withInt(golden, title, -5),
        withInt(golden, cover, 0x7FFFFFF0),
        withInt(golden, cover, golden.size()),
        withInt(golden, cover, 10), // no whole bitmap
        withInt(golden, songs, 0x7FFFFFFF),
        withInt(golden, songs, -1),
        withInt(golden, songs, 3),
    };
    for (int i = 0; i < hostile.size(); ++i) {
        TMdrMelvaneModule set;
        EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, hostile[i]))) << i;
        EXPECT_EQ(set.LoadError(), QStringLiteral("error: Invalid Melvane file format!")) << i;
        EXPECT_EQ(set.Items()->Count(), 0) << i;
    }
}

// Puts a foreign class name in front of the first child of each container. Several of the names
// are right in another container, so knowing the class is not enough; it must be the one this
// container holds.
TEST(MelvaneHostile, EachContainerTakesOnlyItsOwnClass)
{
    QTemporaryDir dir;
    const QByteArray golden = goldenSet();
    const char *containers[] = {"TMdrMelvaneItem", "TMdrMelvaneCatalogItem", "TMdrMelvaneAlbumDataItem",
                                "TMdrMelvaneSongDataItem", "TMdrMelvanePictureItem"};
    const char *strangers[] = {"TMdrMelvaneModule",          "TMdrMelvaneAlbumDataItem",
                               "TMdrMelvaneSongDataItem",    "TMdrSongSearchSongLinksGroupItem",
                               "TMdrMelvaneCenter",          "TMdrMelvaneItem",
                               "TMdrMelvaneMediaItemObject", "TNoSuchClass"};
    for (const char *own : containers)
        for (const char *stranger : strangers) {
            // The container's own class would load correctly, so that pair is left out.
            if (qstrcmp(own, stranger) == 0)
                continue;
            QByteArray bytes = golden;
            const QByteArray from = RecordBytes().str(QString::fromLatin1(own)).bytes();
            const qsizetype at = bytes.indexOf(from);
            ASSERT_GE(at, 0) << own;
            // The length is replaced along with the name, so the text itself stays well formed and
            // the refusal is due to the class.
            bytes.replace(at, from.size(), RecordBytes().str(QString::fromLatin1(stranger)).bytes());
            TMdrMelvaneModule set;
            EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, bytes))) << own << " <- " << stranger;
            EXPECT_EQ(set.LoadError(), QStringLiteral("error: Invalid Melvane file format!"));
            EXPECT_EQ(set.Items()->Count(), 0);
        }
    // The module holds its sets in its items, none of its own.
    QByteArray bytes = golden;
    // The set ends with an empty base record. It is exchanged for one that holds an item, a child
    // the module must not accept at this place.
    bytes.chop(base(0).size());
    bytes += base(0, {child("TMdrMelvaneItem", setItem(1, {}))});
    TMdrMelvaneModule set;
    EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, bytes)));
    EXPECT_EQ(set.LoadError(), QStringLiteral("error: Invalid Melvane file format!"));
}

TEST(MelvaneHostile, RecordVersionsOtherThanOurs)
{
    QTemporaryDir dir;
    const QByteArray golden = goldenAlbum();
    // The version is the first Int32 of an album record. The values lie just outside 1 to 3, below
    // zero and at the upper limit of the type.
    for (qint32 version : {0, 4, -1, 0x7FFFFFFF}) {
        TMdrMelvaneModule set;
        EXPECT_FALSE(set.LoadFromFile(writeTemp(dir, withInt(golden, 0, version)))) << version;
    }
    // Versions 1 and 2 of an album lack the later fields.
    Album a;
    a.title = QStringLiteral("old");
    RecordBytes v1;
    // The order of these calls is the record's layout; moving or leaving out one shifts all that
    // follows.
    v1.i32(1).str(a.title).str({}).str({}).str({}).str({}).str({}).str({}).i32(3).i32(0).i32(0);
    v1.raw(picture(0, {})).raw(song(0, {})).i32(1).raw(base(0));
    TMdrMelvaneModule set;
    ASSERT_TRUE(set.LoadFromFile(writeTemp(dir, v1.bytes()))) << set.LoadError().toStdString();
    // The short record goes the same way as any album file, so the album's title becomes the set's
    // name.
    EXPECT_EQ(set.ModuleName, QStringLiteral("old"));
}
