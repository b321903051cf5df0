/*
 * Maps file extensions to a song type, a player kind and an audio or video class through one fixed
 * table. LookupExt finds the row and fills the object's fields from it, while SetSongType starts
 * from a known type. A row's index is also its TMdrSongType value, so table and enumeration must
 * keep the same order; PlayerKindOf also relies on that order for its ranges.
 */
#include "media/MediaFileFormat.h"

#include <array>

// The rows stay exactly as the programs have always had them: row 5 is named
// "NMS", and row 25 carries ".MP3" so that no extension maps to mafMPE.
const TMdrFormatItem MdrFormatTable[MdrSongTypeCount] = {
    {"MP3", ".MP3"},   {"WMA", ".WMA"},   {"RA", ".RA"},     {"RM", ".RM"},
    {"RAM", ".ram"},   {"NMS", ".mns"},   {"SWF", ".swf"},   {"M3U", ".m3u"},
    {"PLS", ".pls"},   {"WPL", ".wpl"},   {"RMP", ".rmp"},   {"OGG", ".OGG"},
    {"WAV", ".WAV"},   {"SND", ".snd"},   {"AU", ".au"},     {"AIF", ".aif"},
    {"AIFC", ".aifc"}, {"AIFF", ".aiff"}, {"DAT", ".dat"},   {"MPG", ".MPG"},
    {"MPEG", ".MPEG"}, {"MPGA", ".mpga"}, {"MPA", ".mpa"},   {"M1V", ".m1v"},
    {"MP2", ".MP2"},   {"MPE", ".MP3"},   {"AVI", ".AVI"},   {"WMV", ".WMV"},
    {"ASF", ".ASF"},   {"WM", ".WM"},     {"WMD", ".wmd"},   {"RMJ", ".rmj"},
    {"RMS", ".rms"},   {"MND", ".mnd"},   {"RMM", ".rmm"},   {"R1M", ".r1m"},
    {"ROM", ".rom"},   {"RP", ".rp"},     {"RTX", ".rtx"},   {"RT", ".rt"},
    {"RMVB", ".RMVB"}, {"APE", ".APE"},   {"CUE", ".CUE"},   {"FLAC", ".FLAC"},
    {"AAC", ".AAC"},   {"AC3", ".AC3"},   {"MIDI", ".MIDI"}, {"WV", ".WV"},
    {"ALAC", ".ALAC"}, {"MPC", ".MPC"},
};

// Tests ranges of the enumeration, so a format inserted in the middle can silently get its
// neighbours' kind. Everything from mafFLAC upwards gives 0, and whatever no test catches, such as
// mafWMA, gives 1.
quint8 TMdrMediaFileFormat::PlayerKindOf(int ordinal)
{
    if (ordinal == mafMP3 || (ordinal >= mafM3U && ordinal <= mafWPL) || ordinal >= mafFLAC)
        return 0;
    if ((ordinal >= mafRA && ordinal <= mafRAM) || ordinal == mafRMP
        || (ordinal >= mafRMJ && ordinal <= mafRMVB))
        return 2;
    if (ordinal == mafSWF)
        return 3;
    if (ordinal == mafOgg)
        return 4;
    return 1;
}

TMdrMediaPlayType TMdrMediaFileFormat::PlayTypeOf(int ordinal)
{
    // Formats not listed count as audio, playlists included.
    switch (ordinal) {
    case mafWMA: case mafRM: case mafSWF: case mafDAT: case mafMPG: case mafAVI:
    case mafWMV: case mafASF: case mafWM: case mafWMD: case mafRMVB:
        return mptVideo;
    default:
        return mptAudio;
    }
}

namespace {

// The table's extensions as texts, made once: a scan looks one up per file.
const QString &tableExt(int ordinal)
{
    // Built on the first call; later calls hand out the same strings, so assigning one to Ext
    // shares its data instead of allocating. The ordinal is not checked and must be a valid row
    // index.
    static const std::array<QString, MdrSongTypeCount> texts = [] {
        std::array<QString, MdrSongTypeCount> made;
        for (int i = 0; i < MdrSongTypeCount; ++i)
            made[size_t(i)] = QLatin1String(MdrFormatTable[i].Ext);
        return made;
    }();
    return texts[size_t(ordinal)];
}

// True for an empty text as well.
bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

// Accepts the extension with or without its dot, in either case. On a miss Found is false and
// SongType is mafMP3, but PlayerKind, PlayType and Ext keep their earlier values, so callers must
// check Found first.
void TMdrMediaFileFormat::LookupExt(QStringView ext)
{
    Found = false;
    SongType = mafMP3;
    if (ext.isEmpty())
        return;
    if (isAscii(ext)) {
        // ASCII needs no upper-cased copy: it compares alike either way.
        const QStringView bare = ext.startsWith(u'.') ? ext.mid(1) : ext;
        for (int i = 0; i < MdrSongTypeCount; ++i) {
            // Ext + 1 skips the dot that each table text starts with. The first match wins, so
            // ".mp3" ends at row 0 and never reaches row 25.
            if (bare.compare(QLatin1StringView(MdrFormatTable[i].Ext + 1), Qt::CaseInsensitive) == 0) {
                SongType = static_cast<TMdrSongType>(i);
                PlayerKind = PlayerKindOf(i);
                PlayType = PlayTypeOf(i);
                Ext = tableExt(i);
                Found = true;
                return;
            }
        }
        return;
    }
    // Upper-casing can turn a non-ASCII letter into an ASCII one, which a plain comparison need
    // not do: the dotless i (U+0131) becomes I, so a "midi" spelled with it still finds ".MIDI".
    QString key = ext.toString().toUpper();
    if (!key.startsWith(u'.'))
        key.prepend(u'.');
    for (int i = 0; i < MdrSongTypeCount; ++i) {
        if (key.compare(QLatin1String(MdrFormatTable[i].Ext), Qt::CaseInsensitive) == 0) {
            SongType = static_cast<TMdrSongType>(i);
            PlayerKind = PlayerKindOf(i);
            PlayType = PlayTypeOf(i);
            Ext = QLatin1String(MdrFormatTable[i].Ext);
            Found = true;
            return;
        }
    }
}

// Sets the type without a lookup; Found and PlayType keep their values. A type beyond the table
// takes the text of row 0, while SongType holds the value as given.
quint8 TMdrMediaFileFormat::SetSongType(TMdrSongType type)
{
    SongType = type;
    Ext = QLatin1String(MdrFormatTable[type < MdrSongTypeCount ? type : 0].Ext);
    PlayerKind = PlayerKindOf(type);
    return PlayerKind;
}

QString TMdrMediaFileFormat::GetTypeName() const
{
    // Returns the table's name, which can differ from the extension: the ".mns" row gives "NMS".
    return QLatin1String(MdrFormatTable[SongType < MdrSongTypeCount ? SongType : 0].TypeName);
}

bool TMdrMediaFileFormat::IsPlaylist() const
{
    // False after a failed lookup, because LookupExt leaves mafMP3 there.
    return SongType == mafM3U || SongType == mafPLS || SongType == mafWPL;
}
