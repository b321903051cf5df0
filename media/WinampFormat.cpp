/*
 * Handles MP3 files for the format classes. ReadTags and ReadFrameInfo both go through readFile,
 * which parses the file into FMpeg and keeps the outcome in FRead, and then copy their part into
 * Detail(). WriteTags works from the file name and Detail() instead, without FMpeg.
 */
#include "media/WinampFormat.h"

#include "media/FileBytes.h"
#include "media/FormatLog.h"
#include "media/FormatTexts.h"
#include "media/MPEGaudio.h"
#include "media/Mp3Tags.h"

using namespace media;

TMdrWinampFormat::TMdrWinampFormat(TUltraComponent *owner)
    : TMdrFormatObject(owner)
{
    AddAudioTypes({mafMP3});
}

TMdrWinampFormat::~TMdrWinampFormat() = default;

QString TMdrWinampFormat::GetFilterTitle() const
{
    return MdrFormatText(QStringLiteral("FilterMP3"));
}

QString TMdrWinampFormat::GetScanExts() const
{
    return QStringLiteral("*.mp3;");
}

bool TMdrWinampFormat::readFile(TMdrReadPart part)
{
    // When StartRead returns false, the outcome kept from before is the answer and the file is not
    // opened.
    if (!StartRead(part))
        return FRead;
    // Reset first, so that the early returns below leave a failure on record.
    FRead = false;
    if (SongType != mafMP3)
        return false;
    const std::unique_ptr<FileBytes> file = OpenFile();
    if (!file->isOpen())
        return false;
    if (!FMpeg)
        FMpeg = std::make_unique<TMPEGaudio>();
    FRead = FMpeg->ReadFromFile(*file);
    if (!FRead)
        logFormatError("Cannot read mp3 info from file:%1", FFileName);
    return FRead;
}

bool TMdrWinampFormat::ReadTags()
{
    if (!readFile(rpTags))
        return false;
    mp3tags::ReadDetail(*FMpeg, *Detail());
    return true;
}

bool TMdrWinampFormat::WriteTags(int fields)
{
    ForgetRead();
    if (SongType != mafMP3)
        return false;
    return mp3tags::WriteDetail(FFileName, *Detail(), fields);
}

bool TMdrWinampFormat::ReadFrameInfo()
{
    if (!readFile(rpFrames))
        return false;
    mp3tags::ReadFrame(*FMpeg, *Detail()->Frame());
    return true;
}
