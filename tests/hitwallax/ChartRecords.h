#pragma once

#include "RecordBytes.h"

#include <QList>
#include <QString>

// The bytes of the chart lists' records, written field by field as the
// file layout gives them, independently of the classes that read them.
namespace chart_records {

struct Song
{
    QString title, artist, keyword;
    qint32 lastOrder = -1;
};
struct List
{
    QString title, url, params;
    QList<Song> songs;
};
struct Engine
{
    QString title;
    QList<List> lists;
};

inline const QString SongItemClass = QStringLiteral("TMdrBatchDownEngineSongItem");
inline const QString SongObjectClass = QStringLiteral("TMdrBatchDownEngineSongObject");
inline const QString ListClass = QStringLiteral("TMdrBatchDownEngineSongList");
inline const QString EngineClass = QStringLiteral("TMdrBatchDownEngineItem");

// The record of TMdrBatchDownEngineObject: its version, then the item
// record with childCount children (written by the caller, then moduleTail).
inline RecordBytes &objectHead(RecordBytes &r, qint32 id, qint32 childCount)
{
    return r.i32(1).itemHead(id, childCount, childCount);
}
inline RecordBytes &emptyObject(RecordBytes &r, qint32 id = 0)
{
    return r.i32(1).emptyItem(id, 0);
}

inline RecordBytes &song(RecordBytes &r, const Song &s, qint32 id)
{
    r.i32(2).str(s.title).str(s.artist).str(s.keyword).i32(s.lastOrder);
    return emptyObject(r, id);
}

// A collection of songs (or keywords): an empty song whose children are the
// songs, each named by elementClass.
inline RecordBytes &songs(RecordBytes &r, const QList<Song> &list, const QString &elementClass = SongItemClass)
{
    r.i32(2).str({}).str({}).str({}).i32(-1);
    objectHead(r, 0, qint32(list.size()));
    for (int i = 0; i < list.size(); ++i)
        song(r.str(elementClass), list[i], i + 1);
    return r.moduleTail();
}

inline RecordBytes &list(RecordBytes &r, const List &l, qint32 id)
{
    r.i32(1).str(l.title).str(l.url).str(l.params);
    songs(r, l.songs);
    r.i32(1); // the record of TMdrBatchDownEngineObjects
    return emptyObject(r, id);
}

// A collection of lists: an empty list, with its own empty songs.
inline RecordBytes &lists(RecordBytes &r, const QList<List> &all)
{
    r.i32(1).str({}).str({}).str({});
    songs(r, {});
    r.i32(1);
    objectHead(r, 0, qint32(all.size()));
    for (int i = 0; i < all.size(); ++i)
        list(r.str(ListClass), all[i], i + 1);
    return r.moduleTail();
}

inline RecordBytes &engine(RecordBytes &r, const Engine &e, qint32 id)
{
    r.i32(1).str(e.title);
    lists(r, e.lists);
    r.i32(1);
    return emptyObject(r, id);
}

inline RecordBytes &engines(RecordBytes &r, const QList<Engine> &all)
{
    r.i32(1).str({});
    lists(r, {});
    r.i32(1);
    objectHead(r, 0, qint32(all.size()));
    for (int i = 0; i < all.size(); ++i)
        engine(r.str(EngineClass), all[i], i + 1);
    return r.moduleTail();
}

// The whole cache file.
inline QByteArray cache(const QList<Engine> &all)
{
    RecordBytes r;
    r.i32(1);
    engines(r, all);
    emptyObject(r);
    return r.bytes();
}

// A keyword file.
inline QByteArray keywords(const QList<Song> &all, const QString &elementClass = SongObjectClass)
{
    RecordBytes r;
    songs(r, all, elementClass);
    return r.bytes();
}

} // namespace chart_records
