/*
 * Packs the values of a link into one text and back, and refuses links that are too small. The
 * filter gets the text in Parameters, reads it into its own data object and reports the refusal
 * through StopMark, not through its result.
 */
#include "server/SongSearchFilters.h"

#include "foundation/UltraSysUtils.h"

ULTRA_REGISTER_CLASS(TMdrSongSearchFilterLimiFileSize)
ULTRA_REGISTER_CLASS(TMdrSongSearchFilters)

namespace {

const QString Separator = QStringLiteral("@@@@");

qint64 numberOrZero(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Text such as "12kb" fails as a whole and gives 0, not 12.
    return ok ? value : 0;
}

} // namespace

QString TMdrSongSearchFilterParamData::ToText() const
{
    return Title + Separator + Artist + Separator + Album + Separator + QString::number(ConnectSpeed) + Separator
           + QString::number(FileSize);
}

bool TMdrSongSearchFilterParamData::FromText(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    QString rest = Text;
    // The fields are read in the order ToText writes them; change both together.
    Title = TUltraSysUtils::FetchToken(Separator, rest);
    Artist = TUltraSysUtils::FetchToken(Separator, rest);
    Album = TUltraSysUtils::FetchToken(Separator, rest);
    ConnectSpeed = numberOrZero(TUltraSysUtils::FetchToken(Separator, rest));
    FileSize = numberOrZero(TUltraSysUtils::FetchToken(Separator, rest));
    return true;
}

void TMdrSongSearchFilterParamData::Clear()
{
    Title.clear();
    Artist.clear();
    Album.clear();
    ConnectSpeed = 0;
    FileSize = 0;
}

TMdrSongSearchFilterLimiFileSize::TMdrSongSearchFilterLimiFileSize(TUltraComponent *owner)
    : TUltraFilterItemObject(owner), FData(new TMdrSongSearchFilterParamData(this))
{
}

bool TMdrSongSearchFilterLimiFileSize::Test()
{
    if (Parameters.isEmpty() || !FData->FromText(Parameters))
        return false;
    // 1048575 bytes set the mark under the default limit, 1048576 do not. A missing size reads as
    // 0 and is refused.
    StopMark = FData->FileSize < SizeLimit;
    if (StopMark)
        ResultText.clear();
    return true;
}

TUltraFilterItemObject *TMdrSongSearchFilterLimiFileSize::NewFilter()
{
    // The new filter has no owner and starts with the default limit, not this one's SizeLimit.
    return new TMdrSongSearchFilterLimiFileSize;
}

TMdrSongSearchFilters::TMdrSongSearchFilters(TUltraComponent *owner) : TUltraFiltersObject(owner)
{
}

void TMdrSongSearchFilters::InitFilters()
{
    // Emptied first, so a repeated call does not add a second size filter.
    Filters()->Clear();
    Filters()->AddFilter(new TMdrSongSearchFilterLimiFileSize);
}
