/*
 * Keeps a format handler's song types, builds file filter texts from them, and tracks the current
 * file and which parts of it have been read. SetFileName opens the file and holds it; the next
 * OpenFile hands that open file over, and later calls open the path again. StartRead tells a
 * reader whether a new round of reading begins.
 */
#include "media/FormatObject.h"

#include "media/FileBytes.h"

TMdrFormatObject::TMdrFormatObject(TUltraComponent *owner)
    : TUltraComponent(owner), FDetail(std::make_unique<TMdrSongData>())
{
}

TMdrFormatObject::~TMdrFormatObject() = default;

void TMdrFormatObject::AddAudioTypes(std::initializer_list<TMdrSongType> types)
{
    for (TMdrSongType type : types) {
        TMdrMediaFileFormat format;
        format.SetSongType(type);
        FAudioItems.push_back(format);
    }
}

QString TMdrFormatObject::ExtList(std::initializer_list<TMdrSongType> types)
{
    QString list;
    for (TMdrSongType type : types) {
        TMdrMediaFileFormat format;
        format.SetSongType(type);
        list += QLatin1Char('*') + format.Ext + QLatin1Char(';');
    }
    return list;
}

QString TMdrFormatObject::GetExt() const
{
    QString list;
    for (const TMdrMediaFileFormat &format : FAudioItems)
        list += QLatin1Char('*') + format.Ext + QLatin1Char(';');
    return list;
}

QString TMdrFormatObject::GetFilter() const
{
    if (FAudioItems.empty())
        return QString();
    const QString list = GetExt();
    return GetFilterTitle() + QLatin1String(" ( ") + list + QLatin1String(" ) ") + QLatin1Char('|') + list;
}

void TMdrFormatObject::SetFileName(const QString &fileName)
{
    ForgetRead();
    auto file = std::make_unique<media::FileBytes>();
    if (!file->open(fileName)) {
        // After a failed open the name is empty and the size stays at -1 from ForgetRead.
        FFileName.clear();
        return;
    }
    FFileName = fileName;
    FSizeAtName = file->size();
    // Kept for the read that usually follows at once.
    FNamedFile = std::move(file);
}

void TMdrFormatObject::ForgetRead()
{
    // Marking both parts as served makes the next StartRead fresh, whichever part it asks for.
    FServed = rpTags | rpFrames;
    FNamedFile.reset();
    FSizeAtName = -1;
}

std::unique_ptr<media::FileBytes> TMdrFormatObject::OpenFile()
{
    // Moving leaves the member null, so the open file is handed out once. The file opened below
    // may have failed to open.
    if (FNamedFile)
        return std::move(FNamedFile);
    auto file = std::make_unique<media::FileBytes>();
    file->open(FFileName);
    return file;
}

// Asking for a part a second time starts a new round. After ForgetRead, tags gives true, frames
// then gives false as it belongs to the same round, and tags again gives true.
bool TMdrFormatObject::StartRead(TMdrReadPart part)
{
    // What was read for another type is no answer for this one.
    const bool fresh = (FServed & part) != 0 || FReadType != SongType;
    FServed = fresh ? part : (FServed | part);
    FReadType = SongType;
    return fresh;
}

// Counts other than 0, 1 and 2 leave Stereo as it was.
void TMdrFormatObject::SetChannels(int channels)
{
    if (channels == 1)
        FDetail->Frame()->Stereo = false;
    else if (channels == 0 || channels == 2)
        FDetail->Frame()->Stereo = true;
}
