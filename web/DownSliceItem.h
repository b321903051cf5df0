#pragma once

#include "foundation/UltraObjects.h"

// A byte range of a download: Size bytes from Start, of which Done are
// written from Start on without a hole. Kept sorted by Start, so a list
// never holds two slices with one start. As the container of a job's slices
// its Size is the file size; a gap entry uses (Start, Done) as (start,
// length).
class TUltraDownSliceItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraDownSliceItem)

public:
    explicit TUltraDownSliceItem(TUltraComponent *owner = nullptr);

    qint32 Size = 0;
    qint32 Start = 0;
    qint32 Done = 0;

    TUltraDownSliceItem *Slice(int index) const { return ItemAs<TUltraDownSliceItem>(index); }
    // Appends (start, size, done) in start order; false when a slice with
    // that start exists.
    bool AddSlice(qint32 start, qint32 size, qint32 done);

    int Compare(const TUltraLinkObject *item) const override;
    // Reading empties the list first.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// A link that proved fast in this run, with its speed; kept fastest first,
// refusing a speed that rounds equal to one present. Never stored.
class TUltraMultiDownloadHighSpeedUrl : public TUltraItemObject
{
    ULTRA_CLASS(TUltraMultiDownloadHighSpeedUrl)

public:
    explicit TUltraMultiDownloadHighSpeedUrl(TUltraComponent *owner = nullptr);

    QString Url;
    float Speed = 0;

    TUltraMultiDownloadHighSpeedUrl *Entry(int index) const
    {
        return ItemAs<TUltraMultiDownloadHighSpeedUrl>(index);
    }
    bool ContainsUrl(const QString &url) const;
    void AddUrl(const QString &url, float speed);
    int Compare(const TUltraLinkObject *item) const override;
};
