/*
 * Holds a history of pictures as a tree in which one class is both the root and each entry.
 * LoadHistoryFile empties the root and has it read from the file; LoadFromStream takes the
 * record's own fields and then leaves the rest to the base class. A damaged file ends as an empty
 * history, not a partial one. SaveToStream writes the same fields in the same order, so the two
 * must change together.
 */
#include "controls/BkgndHistory.h"

#include "foundation/UltraStream.h"

#include <QFileInfo>

#include <spdlog/spdlog.h>

ULTRA_REGISTER_CLASS(TMdrBkgndHistoryItem)

namespace {

// Folds only a to z, so "Bg.JPG" equals "bg.jpg" while "É" and "é" differ, whatever the locale.
bool sameNameIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

TMdrBkgndHistoryItem::TMdrBkgndHistoryItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    SetSorted(false);
    // Qualified because a constructor runs its own class's version, not an override in a derived
    // class.
    TMdrBkgndHistoryItem::ResetFields();
}

void TMdrBkgndHistoryItem::ResetFields()
{
    FileName.clear();
    Title.clear();
    FixLeft = 0;
    FixRight = 0;
    StretchMode = bpsmStretch;
}

int TMdrBkgndHistoryItem::IndexOfFileName(const QString &fileName) const
{
    if (fileName.isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (const TMdrBkgndHistoryItem *item = GetItem(i); item && sameNameIgnoringAsciiCase(item->FileName, fileName))
            return i;
    return -1;
}

TMdrBkgndHistoryItem *TMdrBkgndHistoryItem::InsertNewItem(int index)
{
    auto *item = new TMdrBkgndHistoryItem(this);
    Insert(index, item);
    return item;
}

bool TMdrBkgndHistoryItem::LoadHistoryFile(const QString &fileName)
{
    Clear();
    switch (LoadFromFileChecked(fileName)) {
    case ulrLoaded:
        return true;
    case ulrMissing:
        return false;
    case ulrDamaged:
        break;
    }
    spdlog::warn("The background history {} is damaged; it is read as empty", fileName.toStdString());
    // A read that broke off midway may have left entries and fields behind, so both are dropped.
    Clear();
    ResetFields();
    return false;
}

void TMdrBkgndHistoryItem::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    // A source of another class gives only what the base copies; the fields here keep their
    // values.
    if (const auto *other = dynamic_cast<const TMdrBkgndHistoryItem *>(&source)) {
        FileName = other->FileName;
        Title = other->Title;
        FixLeft = other->FixLeft;
        FixRight = other->FixRight;
        StretchMode = other->StretchMode;
    }
}

void TMdrBkgndHistoryItem::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    // Version, two string lengths and three numbers at the least.
    constexpr qint64 MinRecordSize = 6 * 4;
    // Six values of 4 bytes make 24; with 20 bytes left, the stream fails before anything is read
    // and the fields stay at their defaults.
    if (stream.BytesLeft() < MinRecordSize) {
        stream.Fail();
        return;
    }
    const qint32 version = stream.ReadInteger();
    if (version >= 1 && version <= RecordVersion) {
        FileName = stream.ReadString();
        Title = stream.ReadString();
        FixLeft = stream.ReadInteger();
        FixRight = stream.ReadInteger();
        const qint32 mode = stream.ReadInteger();
        // Any number other than bpsmTile becomes bpsmStretch, so a stray value never enters the
        // enumeration.
        StretchMode = mode == bpsmTile ? bpsmTile : bpsmStretch;
    } else {
        // Fields of an unknown layout: the rest would be read out of step.
        stream.Fail();
        return;
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrBkgndHistoryItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteString(FileName);
    stream.WriteString(Title);
    stream.WriteInteger(FixLeft);
    stream.WriteInteger(FixRight);
    stream.WriteInteger(StretchMode);
    TUltraItemObject::SaveToStream(stream);
}
