/*
 * Fills the song detail from a media file's own headers and writes edited tag values back,
 * choosing the parser by SongType. ReadTags and ReadFrameInfo both call readFile, which leaves its
 * result in the shared parser objects and success flags; they test the flag before they copy
 * values into Detail(). Saving does not use those shared objects: it forgets the earlier read,
 * loads the file into a local tag object, changes the requested fields and saves. Types without a
 * parser report success with nothing read or written.
 */
#include "media/MediaPlayerFormat.h"

#include "foundation/UltraSysUtils.h"
#include "media/APE.h"
#include "media/FileBytes.h"
#include "media/FormatLog.h"
#include "media/FormatTexts.h"
#include "media/Monkey.h"
#include "media/TagFields.h"
#include "media/WMA.h"

#include <QFileInfo>

#include <cmath>

using namespace media;

TMdrMediaPlayerFormat::TMdrMediaPlayerFormat(TUltraComponent *owner) : TMdrFormatObject(owner)
{
    // Being listed here does not give a type a parser. mafWAV, for example, is accepted by this
    // handler, but ReadTags returns true for it without opening the file.
    AddAudioTypes({mafWMA, mafAPE, mafCUE, mafWAV, mafSND, mafAU, mafAIF, mafAIFC, mafAIFF,
                   mafDAT, mafMPG, mafMPEG, mafMPGA, mafMPA, mafM1V, mafMP2, mafMPE, mafAVI,
                   mafWMV, mafASF, mafWM, mafWMD});
}

// Defined here because the header only forward-declares TWMA, TAPE and TMonkey, and unique_ptr
// needs the complete types to delete them.
TMdrMediaPlayerFormat::~TMdrMediaPlayerFormat() = default;

QString TMdrMediaPlayerFormat::GetFilterTitle() const
{
    return MdrFormatText(QStringLiteral("FilterMediaPlayer"));
}

QString TMdrMediaPlayerFormat::GetScanExts() const
{
    return ExtList({mafWMA, mafAPE, mafCUE});
}

// Goes by the file name and not by SongType. Just the part after the last dot counts, so
// "clip.old.WMV" is a video through its suffix "WMV".
bool TMdrMediaPlayerFormat::IsVideoFile() const
{
    static const QStringList video = {"wmv", "asf", "avi", "dat", "mpg", "mpeg"};
    return video.contains(QFileInfo(FFileName).suffix(), Qt::CaseInsensitive);
}

// Reading, saving and frame info all branch on this test, so a type added here goes through TWMA
// in each of them.
bool TMdrMediaPlayerFormat::isWindowsMedia() const
{
    return SongType == mafWMA || SongType == mafAVI || SongType == mafWMV || SongType == mafASF;
}

// Returns nothing: callers must look at the flags afterwards. When StartRead declines, the flags
// and parser objects keep what the previous read left in them.
void TMdrMediaPlayerFormat::readFile(TMdrReadPart part)
{
    if (!StartRead(part))
        return;
    const std::unique_ptr<FileBytes> opened = OpenFile();
    FileBytes &file = *opened;
    if (isWindowsMedia()) {
        // The parser is made on first use and then kept, because ReadFrameInfo may need the values
        // that ReadTags loaded, or the other way round.
        if (!FWma)
            FWma = std::make_unique<TWMA>();
        FWmaRead = FWma->ReadFromFile(file);
    } else if (SongType == mafAPE) {
        if (!FApe)
            FApe = std::make_unique<TAPE>();
        if (!FMonkey)
            FMonkey = std::make_unique<TMonkey>();
        FApeRead = FApe->ReadFromFile(file);
        // The tag and the audio header have separate flags, so a failed tag read does not stop
        // ReadFrameInfo. IsValid is part of this one, which gives later code a nonzero sample rate
        // and channel count.
        FMonkeyRead = FMonkey->ReadFromFile(file) && FMonkey->IsValid();
    }
}

bool TMdrMediaPlayerFormat::ReadTags()
{
    if (isWindowsMedia()) {
        readFile(rpTags);
        if (!FWmaRead)
            return logFormatError("Cannot read WMA info from file: %1", FFileName);
        const TWMA &wma = *FWma;
        TMdrSongData &d = *Detail();
        d.SongName = wma.Title;
        d.ArtistName = wma.Author;
        d.AlbumName = wma.Album;
        d.Genres = wma.Genre;
        d.ReleaseDate = wma.Year;
        // Multiplied by 1000 and rounded, so 215.4 becomes 215400. A duration that is not above
        // zero is stored as 0.
        d.SongLength = wma.Duration > 0 ? quint32(std::llround(wma.Duration * 1000.0)) : 0;
        return true;
    }
    if (SongType == mafAPE)
        return readApeTags();
    return true;
}

// Only a failed tag read makes this fail. Without a valid audio header the names are still filled
// in and SongLength keeps its earlier value.
bool TMdrMediaPlayerFormat::readApeTags()
{
    readFile(rpTags);
    if (!FApeRead)
        return logFormatError("Cannot read tag from APE file: %1", FFileName);
    const TAPE &ape = *FApe;
    TMdrSongData &d = *Detail();
    d.SongName = ape.Title;
    d.ArtistName = ape.Artist;
    d.AlbumName = ape.Album;
    d.Genres = ape.Genre;
    d.ReleaseDate = ape.Year;
    // The play length comes from the Monkey's Audio header.
    if (FMonkeyRead)
        d.SongLength = quint32(std::llround(FMonkey->GetDuration() * 1000.0));
    return true;
}

bool TMdrMediaPlayerFormat::WriteTags(int fields)
{
    // Done before the file changes, so that a later read does not rely on values from before the
    // save.
    ForgetRead();
    if (isWindowsMedia()) {
        if (!TUltraSysUtils::IsFileReadable(FFileName))
            return false;
        // Read first: the values this save does not set stay as they were.
        TWMA wma;
        const TMdrSongData &d = *Detail();
        if (wma.ReadFromFile(FFileName)) {
            ForEachTagField(d, fields, [&wma](TMdrTagField field, const QString &text) {
                // Selects the string to overwrite through a pointer to member. Genre is the
                // fallback for a field not tested above it, so a new kind of tag field needs its
                // own arm here.
                QString TWMA::*const member = field == tfTitle    ? &TWMA::Title
                                              : field == tfArtist ? &TWMA::Author
                                              : field == tfAlbum  ? &TWMA::Album
                                              : field == tfYear   ? &TWMA::Year
                                                                  : &TWMA::Genre;
                wma.*member = text;
            });
            if (wma.SaveToFile(FFileName))
                return true;
        }
        // Reached both when the file could not be parsed and when the save failed.
        return logFormatError("Cannot save WMA to file: %1", FFileName);
    }
    if (SongType == mafAPE)
        return writeApeTags(fields);
    return true;
}

bool TMdrMediaPlayerFormat::writeApeTags(int fields)
{
    if (!TUltraSysUtils::IsFileReadable(FFileName))
        return logFormatError("Cannot access ape to file: %1", FFileName);
    TAPE ape;
    if (ape.ReadFromFile(FFileName)) {
        SetTagFields(ape, *Detail(), fields);
        if (ape.SaveToFile(FFileName))
            return true;
    }
    return logFormatError("Cannot save ape info to file: %1", FFileName);
}

// For types without a parser this returns true and leaves the frame data as it was.
bool TMdrMediaPlayerFormat::ReadFrameInfo()
{
    TMdrSongFrameData &frame = *Detail()->Frame();
    if (isWindowsMedia()) {
        readFile(rpFrames);
        if (!FWmaRead)
            return false;
        frame.BitRate = FWma->BitRate;
        frame.SampleRate = FWma->SampleRate;
        SetChannels(FWma->Channels);
        return true;
    }
    if (SongType == mafAPE) {
        readFile(rpFrames);
        if (!FMonkeyRead)
            return logFormatError("Cannot read frame from APE file: %1", FFileName);
        const TMonkey &monkey = *FMonkey;
        frame.SampleRate = qint32(monkey.SampleRate);
        SetChannels(monkey.Channels);
        // Average bit rate over the whole file.
        const double seconds = monkey.GetDuration();
        // Bytes to kilobits per second: 30000000 bytes over 300 seconds give 800. FileLength is
        // the whole file, so tags count too. A valid header with no frames has zero seconds, and
        // BitRate is then left alone.
        if (seconds > 0)
            frame.BitRate = qint32(double(monkey.FileLength) * 8.0 / seconds / 1000.0);
        return true;
    }
    return true;
}
