/*
 * Builds the bytes of Melvane set files by hand, from the inside out. Leaf records such as songs
 * and pictures are wrapped as Child entries, passed into album, catalog, center and set item
 * records, and module() puts the file head before them. Where a record owns a typed list, it
 * embeds a whole record with id 0 and default fields whose children are that list. The golden
 * builders at the end fill the field structs and send them through this chain. The builders keep
 * no state between calls.
 */
#include "MelvaneRecords.h"

#include <QtEndian>

namespace melvane_records {

namespace {

const QString kNotice = QStringLiteral("Artist set written by kavo 2026.");
const QString kSetDescription = QStringLiteral("KAVO Melvane ArtistGroups Data Module.");

} // namespace

Child child(const char *className, const QByteArray &record)
{
    return {QString::fromLatin1(className), record};
}

QByteArray base(qint32 id, const QList<Child> &children, qint32 lastId)
{
    RecordBytes r;
    // A negative lastId, the default, is replaced by the child count. Two children thus give last
    // id 2 and count 2, which fits children numbered from 1.
    r.itemHead(id, lastId >= 0 ? lastId : qint32(children.size()), qint32(children.size()));
    for (const Child &c : children)
        r.str(c.className).raw(c.record);
    r.moduleTail();
    return r.bytes();
}

QByteArray bmp(int width, int height, const QList<quint32> &argbTopDown)
{
    // BMP headers mix 16-bit fields with 32-bit ones. This writes one low byte first, whatever the
    // byte order of the host.
    const auto u16 = [](RecordBytes &r, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        r.raw(QByteArray(b, 2));
    };
    // At four bytes a pixel each row is already a multiple of four long, so no row padding is
    // needed. A 3 x 1 picture has 12 pixel bytes and a file size of 14 + 40 + 12 = 66.
    const qint32 pixelBytes = width * height * 4;
    RecordBytes r;
    r.raw("BM").i32(14 + 40 + pixelBytes);
    u16(r, 0);
    u16(r, 0);
    // The offset of the pixels is 54, because they follow directly on the 14-byte file header and
    // the 40-byte info header.
    r.i32(14 + 40);
    r.i32(40).i32(width).i32(height);
    u16(r, 1);
    u16(r, 32);
    r.i32(0).i32(pixelBytes).i32(0).i32(0).i32(0).i32(0);
    // The positive height in the header means that the bottom row is stored first, so y counts
    // down while the list runs from the top. For 2 x 2 pixels the list entries go out in the order
    // 2, 3, 0, 1.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const quint32 argb = argbTopDown.at(y * width + x);
            // The bytes are blue, green, red, alpha: 0x80FF0000 becomes 00 00 FF 80.
            const char px[4] = {char(argb & 0xFF), char((argb >> 8) & 0xFF), char((argb >> 16) & 0xFF),
                                char(argb >> 24)};
            r.raw(QByteArray(px, 4));
        }
    return r.bytes();
}

QByteArray bitmapField(const QByteArray &bmpBytes)
{
    // Empty input gives a size of 0 with nothing after it.
    return RecordBytes().i32(qint32(bmpBytes.size())).raw(bmpBytes).bytes();
}

// These fields are written without names or tags, so their order and number are the format. One
// primitive too many or too few shifts everything behind it.
QByteArray emptySongLinks()
{
    RecordBytes r;
    r.i32(1);
    // The link of the group: its texts, state, size and type, its empty URL
    // list inline, then key text, speed, media type, origin and speed flag.
    r.i32(6).str({}).str({}).str({}).i32(0).i32(0).i32(0);
    r.i32(2).str({}).str({}).i32(0).dbl(0).emptyItem();
    r.str({}).dbl(0).i32(1).i32(0).boolean(false).emptyItem();
    r.emptyItem();
    return r.bytes();
}

QByteArray song(qint32 id, const Song &f, const QList<Child> &children)
{
    RecordBytes r;
    r.i32(1).str(f.songName).str(f.artistName).str(f.catalogTitle).str(f.keyword).str(f.lyricText).str(f.dynamicLyric);
    r.raw(emptySongLinks());
    r.i32(1).raw(base(id, children));
    return r.bytes();
}

QByteArray picture(qint32 id, const QByteArray &bmpBytes, const QList<Child> &children)
{
    return RecordBytes().i32(1).raw(bitmapField(bmpBytes)).i32(1).raw(base(id, children)).bytes();
}

QByteArray album(qint32 id, const Album &f, const QList<Child> &children)
{
    RecordBytes r;
    r.i32(3).str(f.title).str(f.releaseDate).str(f.company).str(f.albumType).str(f.intro).str(f.url).str(f.tags);
    r.i32(f.rate).raw(bitmapField(f.cover)).raw(bitmapField(f.backCover));
    // Only the children of this embedded picture count; its id is 0 and its own bitmap is empty.
    // The songs below use an embedded song record in the same way.
    r.raw(picture(0, {}, f.photos));
    r.raw(song(0, {}, f.songs));
    r.raw(bitmapField(f.playPanel)).str(f.authorTitle);
    r.i32(1).raw(base(id, children));
    return r.bytes();
}

QByteArray catalog(qint32 id, const Catalog &f, const QList<Child> &children)
{
    RecordBytes r;
    r.i32(1).str(f.description).str(f.flag).i32(f.version);
    r.raw(bitmapField(f.photo)).str(f.title).i32(f.type);
    // No count is written before these texts, so the list must keep the eleven entries it is
    // created with.
    for (const QString &text : f.texts)
        r.str(text);
    r.raw(album(0, {}, f.albums));
    r.raw(picture(0, {}, f.pictures));
    r.i32(1).raw(base(id, children));
    return r.bytes();
}

QByteArray center(const Center &f)
{
    RecordBytes r;
    r.i32(1).str(kSetDescription).str(kNotice).i32(1);
    r.str(f.vaneName).str(f.authorName).str(f.authorUrl).i32(f.mode);
    r.raw(catalog(0, {}, f.catalogs));
    // The center has no direct children. Its catalogs hang on the embedded catalog record above.
    r.raw(base(0));
    return r.bytes();
}

QByteArray setItem(qint32 id, const Center &vane, const QList<Child> &children)
{
    return RecordBytes().i32(1).raw(center(vane)).raw(base(id, children)).bytes();
}

QByteArray module(const Module &f)
{
    RecordBytes r;
    // The test is isNull(), not isEmpty(): an unset flag becomes the notice, while a flag set to
    // an empty text is written as given.
    r.raw("MLVN").str(kSetDescription).str(f.flag.isNull() ? kNotice : f.flag).i32(1).i32(f.subVersion);
    r.raw(setItem(0, {}, f.items));
    // The additions build on each other: sub-version 3 holds the module name and the artist name,
    // and 4 holds those and the panel fields. Values set in f but newer than the sub-version are
    // left out.
    if (f.subVersion >= 2)
        r.str(f.moduleName);
    if (f.subVersion >= 3)
        r.str(f.artistName);
    if (f.subVersion >= 4)
        r.raw(bitmapField(f.playPanel)).i32(f.fixLeft).i32(f.fixRight);
    r.raw(base(0));
    return r.bytes();
}

// ---------------------------------------------------------------- golden

const QList<quint32> kCoverPixels = {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF};

QByteArray coverBmp()
{
    return bmp(2, 2, kCoverPixels);
}

QByteArray playPanelBmp()
{
    return bmp(3, 1, {0xFF102030, 0xC0405060, 0x00708090});
}

// The golden full set: one set item, one catalog, one album with a cover,
// an insert photo and two songs with Chinese texts, and a play-panel picture.
QByteArray goldenSet(qint32 subVersion)
{
    Album a;
    a.title = QStringLiteral("叶惠美");
    a.releaseDate = QStringLiteral("2003-7-31");
    a.company = QStringLiteral("阿尔发音乐");
    a.albumType = QStringLiteral("国语");
    a.intro = QStringLiteral("第四张专辑。");
    a.url = QStringLiteral("http://127.0.0.1/album/4");
    a.tags = QStringLiteral("流行");
    a.rate = 5;
    a.cover = coverBmp();
    a.photos = {child("TMdrMelvanePictureItem", picture(1, bmp(1, 1, {0xFF336699})))};
    // The first song has a keyword and the second has none, so tests that build search keys meet
    // both cases.
    a.songs = {child("TMdrMelvaneSongDataItem",
                     song(1, {QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("叶惠美"),
                              QStringLiteral("晴天 周杰伦"), QStringLiteral("故事的小黄花"), QString()})),
               child("TMdrMelvaneSongDataItem",
                     song(2, {QStringLiteral("东风破"), QStringLiteral("周杰伦"), {}, {}, {}, {}}))};
    a.playPanel = playPanelBmp();
    a.authorTitle = QStringLiteral("周杰伦");

    Catalog c;
    c.description = QStringLiteral("catalog");
    c.title = QStringLiteral("周杰伦");
    c.type = 2;
    // The two filled texts stand far apart, so a reader that is off by one entry shows up.
    c.texts[0] = QStringLiteral("周董");
    c.texts[9] = QStringLiteral("台湾歌手");
    c.albums = {child("TMdrMelvaneAlbumDataItem", album(1, a))};

    Center vane;
    vane.vaneName = QStringLiteral("叶惠美");
    vane.authorName = QStringLiteral("kavo");
    vane.mode = 1;
    vane.catalogs = {child("TMdrMelvaneCatalogItem", catalog(1, c))};

    Module m;
    m.subVersion = subVersion;
    if (subVersion < 4)
        m.flag = QStringLiteral("another maker's notice, any text");
    m.items = {child("TMdrMelvaneItem", setItem(1, vane))};
    m.moduleName = QStringLiteral("周杰伦精选");
    m.artistName = QStringLiteral("周杰伦");
    m.playPanel = playPanelBmp();
    // These margins differ from the defaults in Module, 125 and 200.
    m.fixLeft = 130;
    m.fixRight = 210;
    return module(m);
}

// A single-album file: the album's record alone.
QByteArray goldenAlbum()
{
    Album a;
    a.title = QStringLiteral("范特西");
    a.rate = 4;
    a.cover = coverBmp();
    a.songs = {child(
        "TMdrMelvaneSongDataItem",
        song(1, {QStringLiteral("简单爱"), QStringLiteral("周杰伦"), {}, QStringLiteral("简单爱 周杰伦"), {}, {}}))};
    a.authorTitle = QStringLiteral("周杰伦");
    return album(0, a);
}

} // namespace melvane_records
