/*
 * Carries tag and frame values between MP3 files and the song data. ReadDetail and ReadFrame
 * expect a TMPEGaudio that has already read its file, while WriteDetail starts from a file name
 * and loads each tag itself. On saving, SetFields reports whether the ID3v2 tag changed, and that
 * decides if the tag is rewritten.
 */
#include "media/Mp3Tags.h"

#include "foundation/UltraSysUtils.h"
#include "media/FormatLog.h"
#include "media/ID3v1.h"
#include "media/ID3v2.h"
#include "media/MPEGaudio.h"
#include "media/SongData.h"
#include "media/TagFields.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace media::mp3tags {

void ReadDetail(TMPEGaudio &mpeg, TMdrSongData &d)
{
    // One tag supplies all the names; the two are not merged. An ID3v2 tag with an empty title
    // gives an empty title even if the ID3v1 tag has one.
    if (mpeg.ID3v2().Exists) {
        const TID3v2 &tag = mpeg.ID3v2();
        d.SongName = tag.Title;
        d.ArtistName = tag.Artist;
        d.AlbumName = tag.Album;
        d.Genres = tag.Genre;
        d.ReleaseDate = tag.Year;
    } else if (mpeg.ID3v1().Exists) {
        TID3v1 &tag = mpeg.ID3v1();
        d.SongName = tag.Title;
        d.ArtistName = tag.Artist;
        d.AlbumName = tag.Album;
        d.Genres = tag.GetGenre();
        d.ReleaseDate = tag.Year;
    }
    const double seconds = mpeg.GetDuration();
    d.SongLength = seconds > 0 ? quint32(std::llround(seconds * 1000.0)) : 0;
}

void ReadFrame(const TMPEGaudio &mpeg, TMdrSongFrameData &frame)
{
    frame.BitRate = mpeg.GetBitRate();
    frame.SampleRate = mpeg.GetSampleRate();
    // An unknown mode counts as stereo, while a value outside these cases leaves Stereo unchanged.
    switch (mpeg.Frame.ModeID) {
    case TMPEGaudio::ModeStereo:
    case TMPEGaudio::ModeJointStereo:
    case TMPEGaudio::ModeDualChannel:
    case TMPEGaudio::ModeUnknown: frame.Stereo = true; break;
    case TMPEGaudio::ModeMono: frame.Stereo = false; break;
    default: break;
    }
}

// Compares the texts before and after, so setting a title to the value it already has returns
// false.
bool SetFields(TID3v2 &tag, const TMdrSongData &d, int fields)
{
    const QString before[] = {tag.Title, tag.Artist, tag.Album, tag.Year, tag.Genre};
    SetTagFields(tag, d, fields);
    const QString after[] = {tag.Title, tag.Artist, tag.Album, tag.Year, tag.Genre};
    return !std::equal(std::begin(before), std::end(before), std::begin(after));
}

bool WriteDetail(const QString &fileName, const TMdrSongData &d, int fields)
{
    if (!TUltraSysUtils::IsFileReadable(fileName))
        return logFormatError("Cannot open MP3 file: %1", fileName);
    TID3v2 v2;
    v2.ReadFromFile(fileName);
    // The save is skipped when SetFields reports no change, which spares the file a rewrite.
    if (SetFields(v2, d, fields) && !v2.SaveToFile(fileName))
        return logFormatError("Cannot save MP3 ID3v2 to file: %1", fileName);
    // Read after the ID3v2 save, so it sees the file as rewritten. If the ID3v1 save then fails,
    // the new ID3v2 tag is already in the file.
    TID3v1 v1;
    v1.ReadFromFile(fileName);
    if (!v1.Exists)
        return true;
    SetTagFields(v1, d, fields);
    if (!v1.SaveToFile(fileName))
        return logFormatError("Cannot save MP3 ID3v1 to file: %1", fileName);
    return true;
}

} // namespace media::mp3tags
