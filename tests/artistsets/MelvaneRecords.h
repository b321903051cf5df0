#pragma once

#include "support/RecordBytes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Set records written by hand, primitive by primitive, as the format lays
// them out: what our reader must take and our writer must give back.
namespace melvane_records {

// A child of an item record: its class name and its record.
struct Child
{
    QString className;
    QByteArray record;
};

// The item record that ends every record: id, last id, the children.
QByteArray base(qint32 id, const QList<Child> &children = {}, qint32 lastId = -1);

// A 32-bit bottom-up BMP of the given ARGB pixels (row by row from the top).
QByteArray bmp(int width, int height, const QList<quint32> &argbTopDown);
// A bitmap field: size and BMP bytes; 0 for none.
QByteArray bitmapField(const QByteArray &bmpBytes);

// The search results of a song with nothing found.
QByteArray emptySongLinks();

struct Song
{
    QString songName, artistName, catalogTitle, keyword, lyricText, dynamicLyric;
};
QByteArray song(qint32 id, const Song &fields, const QList<Child> &children = {});
QByteArray picture(qint32 id, const QByteArray &bmpBytes, const QList<Child> &children = {});

struct Album
{
    QString title, releaseDate, company, albumType, intro, url, tags;
    qint32 rate = 3;
    QByteArray cover, backCover; // BMP bytes, empty for none
    QList<Child> photos, songs;
    QByteArray playPanel;
    QString authorTitle;
};
QByteArray album(qint32 id, const Album &fields, const QList<Child> &children = {});

struct Catalog
{
    QString description, flag;
    qint32 version = 0;
    QByteArray photo;
    QString title;
    qint32 type = 0;
    QList<QString> texts = QList<QString>(11); // NickName .. ArtistUrl
    QList<Child> albums, pictures;
};
QByteArray catalog(qint32 id, const Catalog &fields, const QList<Child> &children = {});

struct Center
{
    QString vaneName = QStringLiteral("UntitledVane");
    QString authorName, authorUrl;
    qint32 mode = 0;
    QList<Child> catalogs;
};
QByteArray center(const Center &fields);
QByteArray setItem(qint32 id, const Center &vane, const QList<Child> &children = {});

struct Module
{
    QString flag; // our notice unless set
    qint32 subVersion = 4;
    QList<Child> items;
    QString moduleName, artistName;
    QByteArray playPanel;
    qint32 fixLeft = 125, fixRight = 200;
};
QByteArray module(const Module &fields);

Child child(const char *className, const QByteArray &record);

// The golden files. A full set: one set item, one catalog, one album with a
// 2 x 2 cover with alpha, an insert photo and two songs with Chinese texts,
// and a play-panel picture; older sub-versions carry another notice.
extern const QList<quint32> kCoverPixels; // the cover, row by row
QByteArray coverBmp();
QByteArray playPanelBmp();
QByteArray goldenSet(qint32 subVersion = 4);
// A single-album file: the album's record alone.
QByteArray goldenAlbum();

} // namespace melvane_records
