#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

// One track of a CUE sheet; the same class serves as the sheet's track list
// (its children are the tracks, in sheet order).
class TMdrCueTrackItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrCueTrackItem)

public:
    using TUltraItemObject::TUltraItemObject;

    QString Title;
    QString Performer;
    qint32 TrackNumber = 0;
    QString TrackType;
    quint32 TrackStart = 0; // ms from the start of the audio file
    quint32 TrackEnd = 0;   // ms; 0 means to the end of the file
    // The FILE the track's audio lies in, as written in the sheet.
    QString TrackFileName;

    TMdrCueTrackItem *AddNewItem();
    TMdrCueTrackItem *GetItem(int index) const { return ItemAs<TMdrCueTrackItem>(index); }
};

// One CUE sheet. Setting FileName to a new name parses the sheet; a sheet
// that cannot be read stays empty.
class TMdrCueFormat : public TUltraItemObject
{
    ULTRA_CLASS(TMdrCueFormat)

public:
    // Larger files are no CUE sheets and are not read.
    static constexpr qint64 MaxSheetBytes = 4 * 1024 * 1024;

    explicit TMdrCueFormat(TUltraComponent *owner = nullptr);

    TMdrCueTrackItem *Tracks() const { return FTracks; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &fileName);

    QString Title;
    QString Performer;
    // The audio file named by the sheet's first FILE line.
    QString TargetFileName;
    QString TargetType;

    // Parses sheet text (already decoded) in place of a file.
    void ParseText(const QString &text);

    // "mm:ss:ff" (and "hh:mm:ss:ff") in milliseconds, frames of 1/75 s.
    static quint32 IndexTimeToMs(QStringView text);

private:
    TMdrCueTrackItem *FTracks; // owned through the component tree
    QString FFileName;
};
