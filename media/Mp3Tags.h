#pragma once

#include <QString>

class TMdrSongData;
class TMdrSongFrameData;

namespace media {

class TMPEGaudio;

// What every handler of MP3 files does with a read file and its tags.
namespace mp3tags {

// The five names from the ID3v2 tag, else from the ID3v1 tag (the genre the
// name of its number); with neither they stay. The length from the frames.
void ReadDetail(TMPEGaudio &mpeg, TMdrSongData &detail);

// Bit rate and sample rate of the frames; stereo unless the first frame
// is single channel.
void ReadFrame(const TMPEGaudio &mpeg, TMdrSongFrameData &frame);

// Reads both tags and changes only the five names and the ID3v1 genre
// number (148 for a name the table lacks), so that every other frame stays.
// The ID3v2 tag goes first: its rewrite through a temporary file leaves the
// old file whole when it fails. False, with the file logged, on failure.
bool WriteDetail(const QString &fileName, const TMdrSongData &detail);

} // namespace mp3tags
} // namespace media
