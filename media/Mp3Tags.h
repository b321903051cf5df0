#pragma once

#include <QString>

class TMdrSongData;
class TMdrSongFrameData;

namespace media {

class TID3v2;
class TMPEGaudio;

// What every handler of MP3 files does with a read file and its tags.
namespace mp3tags {

// The five names from the ID3v2 tag, else from the ID3v1 tag (the genre the
// name of its number); with neither they stay. The length from the frames.
void ReadDetail(TMPEGaudio &mpeg, TMdrSongData &detail);

// Bit rate and sample rate of the frames; stereo unless the first frame
// is single channel.
void ReadFrame(const TMPEGaudio &mpeg, TMdrSongFrameData &frame);

// Reads both tags and changes only the names of fields (TMdrTagField bits),
// so that every other field and frame stays. The ID3v2 tag takes them (one
// is made when the file has none); an ID3v1 tag only when the file has one,
// its genre number 255 (none) for a name the table lacks. The ID3v2 tag
// goes first: its rewrite through a temporary file leaves the old file whole
// when it fails. False, with the file logged, on failure.
bool WriteDetail(const QString &fileName, const TMdrSongData &detail, int fields);

// The fields of detail in fields into tag; true when one of them changed.
bool SetFields(TID3v2 &tag, const TMdrSongData &detail, int fields);

} // namespace mp3tags
} // namespace media
