/*
 * Two list items that each serve both as an entry and as the sorted container of entries of their
 * own type. Adding goes through the base class's sorted list, which relies on Compare, so Compare
 * settles the order and also what counts as a duplicate.
 */
#include "web/DownSliceItem.h"

#include "foundation/UltraStream.h"

#include <cmath>

TUltraDownSliceItem::TUltraDownSliceItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    SetSorted(true);
}

bool TUltraDownSliceItem::AddSlice(qint32 start, qint32 size, qint32 done)
{
    auto *slice = new TUltraDownSliceItem(this);
    slice->Start = start;
    slice->Size = size;
    slice->Done = done;
    // If the item at the index Add gives back is not this slice, the list did not take it; it is
    // still owned here and has to be deleted.
    if (Items(Add(slice)) == slice)
        return true;
    delete slice;
    return false;
}

int TUltraDownSliceItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TUltraDownSliceItem *>(item);
    if (!other)
        return NotComparable;
    return Start < other->Start ? -1 : Start > other->Start ? 1 : 0;
}

void TUltraDownSliceItem::LoadFromStream(TUltraStream &stream)
{
    Clear();
    // The three fields are read only after a leading 1, in the order SaveToStream writes them; the
    // base class's data follows in both.
    if (stream.ReadInteger() == 1) {
        Size = stream.ReadInteger();
        Start = stream.ReadInteger();
        Done = stream.ReadInteger();
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraDownSliceItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteInteger(Size);
    stream.WriteInteger(Start);
    stream.WriteInteger(Done);
    TUltraItemObject::SaveToStream(stream);
}

TUltraMultiDownloadHighSpeedUrl::TUltraMultiDownloadHighSpeedUrl(TUltraComponent *owner)
    : TUltraItemObject(owner)
{
    SetSorted(true);
}

bool TUltraMultiDownloadHighSpeedUrl::ContainsUrl(const QString &url) const
{
    for (int i = 0; i < Count(); ++i)
        if (Entry(i)->Url == url)
            return true;
    return false;
}

void TUltraMultiDownloadHighSpeedUrl::AddUrl(const QString &url, float speed)
{
    auto *entry = new TUltraMultiDownloadHighSpeedUrl(this);
    entry->Url = url;
    entry->Speed = speed;
    if (Items(Add(entry)) != entry)
        delete entry;
}

int TUltraMultiDownloadHighSpeedUrl::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TUltraMultiDownloadHighSpeedUrl *>(item);
    if (!other)
        return NotComparable;
    // Other minus own puts the faster entry first: own 500 against 300 gives -200. Speeds 300.4
    // and 300.0 round to 0 and count as equal.
    return int(std::lround(double(other->Speed) - double(Speed)));
}

ULTRA_REGISTER_CLASS(TUltraDownSliceItem)
