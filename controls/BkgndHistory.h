#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"

#include <QString>

// One picture of the play-panel background history, and also the history
// itself (its children are the entries, newest first). Record, version 1:
// Int32 1, String FileName, String Title, Int32 FixLeft, Int32 FixRight,
// Int32 StretchMode, then the item record with the children.
class TMdrBkgndHistoryItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrBkgndHistoryItem)

public:
    static constexpr qint32 RecordVersion = 1;
    // The history keeps this many pictures.
    static constexpr int MaxHistoryCount = 30;

    explicit TMdrBkgndHistoryItem(TUltraComponent *owner = nullptr);

    QString FileName;
    QString Title;
    qint32 FixLeft = 0;
    qint32 FixRight = 0;
    TBkgndPicStretchMode StretchMode = bpsmStretch;

    // The entry of fileName (ASCII letters in any case); -1 for none or an
    // empty name.
    int IndexOfFileName(const QString &fileName) const;
    // Null when out of range.
    TMdrBkgndHistoryItem *GetItem(int index) const { return ItemAs<TMdrBkgndHistoryItem>(index); }
    // A new entry at index (appended when out of range).
    TMdrBkgndHistoryItem *InsertNewItem(int index);

    // Reads a history file; a file that is missing, cannot be read or is not
    // a whole history leaves the history empty and answers false.
    bool LoadHistoryFile(const QString &fileName);

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;
};
