/*
 * Connects the MP3, FLAC and AAC readers to the common format interface and maps their results
 * onto the song's detail and frame data. ReadTags and ReadFrameInfo both go through readFile,
 * which picks the reader by SongType and leaves its outcome in FOpened and FRead; they then copy
 * what they need from that reader. WriteTags drops the earlier read and lets the FLAC and AAC
 * writers work on fresh tag objects. For the other registered types nothing is parsed or written.
 */
#include "media/BassFormat.h"

#include "media/AAC.h"
#include "media/FLAC.h"
#include "media/FileBytes.h"
#include "media/FormatLog.h"
#include "media/FormatTexts.h"
#include "media/MPEGaudio.h"
#include "media/Mp3Tags.h"
#include "media/TagFields.h"

#include <cmath>

using namespace media;

namespace {

// Rounds to the nearest millisecond, so 62.5 seconds give 62500; a zero or negative length gives
// 0.
quint32 milliseconds(double seconds)
{
    return seconds > 0 ? quint32(std::llround(seconds * 1000.0)) : 0;
}

QString firstNonEmpty(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : a;
}

} // namespace

TMdrBassFormat::TMdrBassFormat(TUltraComponent *owner) : TMdrFormatObject(owner)
{
    // GetScanExts names the same seven types; a type added here belongs in that list too.
    AddAudioTypes({mafMP3, mafFLAC, mafAAC, mafAC3, mafWV, mafALAC, mafMPC});
}

// Defined here because the header only forward-declares the readers, and unique_ptr needs their
// full types to delete them.
TMdrBassFormat::~TMdrBassFormat() = default;

QString TMdrBassFormat::GetFilterTitle() const
{
    return MdrFormatText(QStringLiteral("FilterMP3"));
}

QString TMdrBassFormat::GetScanExts() const
{
    return ExtList({mafMP3, mafFLAC, mafAAC, mafAC3, mafWV, mafALAC, mafMPC});
}

void TMdrBassFormat::readFile(TMdrReadPart part)
{
    // When StartRead says no, FOpened, FRead and the reader objects still hold the previous
    // result, and the callers use that.
    if (!StartRead(part))
        return;
    // The reference below points into this object, so it has to live until the reading is done.
    const std::unique_ptr<FileBytes> opened = OpenFile();
    FileBytes &file = *opened;
    FOpened = file.isOpen();
    switch (SongType) {
    case mafMP3:
        // A reader is created the first time its type turns up and is used again for later reads.
        if (!FMpeg)
            FMpeg = std::make_unique<TMPEGaudio>();
        FRead = FOpened && FMpeg->ReadFromFile(file);
        break;
    case mafFLAC:
        if (!FFlac)
            FFlac = std::make_unique<TFLAC>();
        // For FLAC a successful read is not enough; the content must also pass IsValid before its
        // values are used.
        FRead = FOpened && FFlac->ReadFromFile(file) && FFlac->IsValid();
        break;
    case mafAAC:
        if (!FAac)
            FAac = std::make_unique<TAAC>();
        FRead = FOpened && FAac->ReadFromFile(file);
        break;
    default:
        // These types have no reader here, so being able to open the file is all that counts.
        FRead = FOpened;
        break;
    }
}

bool TMdrBassFormat::ReadTags()
{
    readFile(rpTags);
    // A file that did not open ends here without a log line from this method; the messages below
    // are for files that opened but could not be parsed.
    if (!FOpened)
        return false;
    switch (SongType) {
    case mafMP3:
        if (!FRead)
            return logFormatError("Cannot read mp3 info from file:%1", FFileName);
        mp3tags::ReadDetail(*FMpeg, *Detail());
        return true;
    case mafFLAC:
        if (!FRead)
            return logFormatError("Cannot read FLAC info from file: %1", FFileName);
        readFlacTags();
        return true;
    case mafAAC:
        if (!FRead)
            return logFormatError("Cannot read AAC info from file: %1", FFileName);
        readAacTags();
        return true;
    default:
        return true;
    }
}

void TMdrBassFormat::readFlacTags()
{
    const TFLAC &flac = *FFlac;
    TMdrSongData &d = *Detail();
    d.SongName = flac.GetField(TFLAC::Title);
    d.ArtistName = flac.GetField(TFLAC::Artist);
    d.AlbumName = flac.GetField(TFLAC::Album);
    d.Genres = flac.GetField(TFLAC::Genre);
    d.ReleaseDate = flac.GetField(TFLAC::Date);
    d.SongLength = milliseconds(flac.GetDuration());
}

void TMdrBassFormat::readAacTags()
{
    TAAC &aac = *FAac;
    const TID3v2 &v2 = aac.ID3v2();
    TID3v1 &v1 = aac.ID3v1();
    TMdrSongData &d = *Detail();
    // The choice is made field by field: an ID3v2 tag with a title but no album still takes the
    // album from ID3v1.
    d.SongName = firstNonEmpty(v2.Title, v1.Title);
    d.ArtistName = firstNonEmpty(v2.Artist, v1.Artist);
    d.AlbumName = firstNonEmpty(v2.Album, v1.Album);
    d.Genres = firstNonEmpty(v2.Genre, v1.GetGenre());
    d.ReleaseDate = firstNonEmpty(v2.Year, v1.Year);
    d.SongLength = milliseconds(aac.GetDuration());
}

bool TMdrBassFormat::WriteTags(int fields)
{
    // The file is about to change, so what an earlier read left must not serve the next one.
    ForgetRead();
    switch (SongType) {
    case mafMP3: return mp3tags::WriteDetail(FFileName, *Detail(), fields);
    case mafFLAC: return writeFlacTags(fields);
    case mafAAC: return writeAacTags(fields);
    default:
        return true;
    }
}

// Each writer reads the tags first and sets only the fields asked for, so
// that every other field (comment, track, pictures) stays in the file.
bool TMdrBassFormat::writeFlacTags(int fields)
{
    TFLAC flac;
    if (flac.ReadFromFile(FFileName) && flac.IsValid()) {
        ForEachTagField(*Detail(), fields, [&flac](TMdrTagField field, const QString &text) {
            // The last branch takes every remaining field as the genre, so a new tag field needs a
            // case of its own before it.
            flac.SetField(field == tfTitle    ? TFLAC::Title
                          : field == tfArtist ? TFLAC::Artist
                          : field == tfAlbum  ? TFLAC::Album
                          : field == tfYear   ? TFLAC::Date
                                              : TFLAC::Genre,
                          text);
        });
        if (flac.SaveToFile(FFileName))
            return true;
    }
    return logFormatError("Cannot save FLAC to file: %1", FFileName);
}

bool TMdrBassFormat::writeAacTags(int fields)
{
    TID3v2 v2;
    // When SetFields returns false the save is skipped and the call still succeeds. Only the ID3v2
    // tag is written, the one readAacTags looks at first.
    if (v2.ReadFromFile(FFileName) && (!mp3tags::SetFields(v2, *Detail(), fields) || v2.SaveToFile(FFileName)))
        return true;
    return logFormatError("Cannot save AAC to file: %1", FFileName);
}

bool TMdrBassFormat::ReadFrameInfo()
{
    readFile(rpFrames);
    TMdrSongFrameData &frame = *Detail()->Frame();
    switch (SongType) {
    case mafMP3:
        // FRead is only true when the file was opened, so this one test covers both failures.
        if (!FRead)
            return logFormatError("Cannot read MP3 frame from file: %1", FFileName);
        mp3tags::ReadFrame(*FMpeg, frame);
        return true;
    case mafFLAC:
        if (!FRead)
            return logFormatError("Cannot read flac frame from file: %1", FFileName);
        // Taken over unscaled, unlike the AAC rate below, which TAAC keeps in bit/s: 128166 there
        // becomes 128.
        frame.BitRate = FFlac->BitRate;
        frame.SampleRate = FFlac->SampleRate;
        SetChannels(FFlac->Channels);
        return true;
    case mafAAC:
        if (!FRead)
            return logFormatError("Cannot read AAC frame from file: %1", FFileName);
        // kbit/s of 1000 bits, like every other frame bit rate.
        frame.BitRate = qint32(std::lround(FAac->BitRate / 1000.0));
        frame.SampleRate = FAac->SampleRate;
        SetChannels(FAac->Channels);
        return true;
    default:
        return true;
    }
}
