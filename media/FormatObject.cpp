#include "media/FormatObject.h"

#include "foundation/UltraSysUtils.h"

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
    FFileName = TUltraSysUtils::IsFileReadable(fileName) ? fileName : QString();
    ForgetRead();
}

bool TMdrFormatObject::StartRead(TMdrReadPart part)
{
    // What was read for another type is no answer for this one.
    const bool fresh = (FServed & part) != 0 || FReadType != SongType;
    FServed = fresh ? part : (FServed | part);
    FReadType = SongType;
    return fresh;
}

void TMdrFormatObject::SetChannels(int channels)
{
    if (channels == 1)
        FDetail->Frame()->Stereo = false;
    else if (channels == 0 || channels == 2)
        FDetail->Frame()->Stereo = true;
}
