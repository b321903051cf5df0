#pragma once

#include "media/SongData.h"

#include <QString>
#include <QStringView>

// One row of the format table: short type name and extension (with its dot,
// in the stored case).
struct TMdrFormatItem {
    const char *TypeName;
    const char *Ext;
};

// Row N describes TMdrSongType ordinal N.
extern const TMdrFormatItem MdrFormatTable[MdrSongTypeCount];

// Classifies a file or link by its extension. Player kinds: 0 BASS, 1
// Windows Media, 2 Real, 3 Flash, 4 Ogg.
class TMdrMediaFileFormat
{
public:
    TMdrSongType SongType = mafMP3;
    quint8 PlayerKind = 0;
    QString Ext;
    TMdrMediaPlayType PlayType = mptAudio;
    bool Found = false;

    // The first row whose extension equals ext (any case, dot optional).
    void LookupExt(QStringView ext);
    // Sets SongType, Ext and PlayerKind; PlayType and Found stay.
    quint8 SetSongType(TMdrSongType type);
    QString GetTypeName() const;
    quint8 GetPlayerKind() const { return PlayerKindOf(SongType); }
    bool IsPlaylist() const;
    // True for the video rows.
    bool GetPlayType() const { return PlayTypeOf(SongType) == mptVideo; }

    static quint8 PlayerKindOf(int ordinal);
    static TMdrMediaPlayType PlayTypeOf(int ordinal);
};
