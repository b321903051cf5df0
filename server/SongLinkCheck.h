#pragma once

#include "foundation/MediaEnumerations.h"

#include <QStringList>

#include <array>

class TMdrOnlineSongLinkDataItem;

// The test that decides which checked links a reply leads with: every
// keyword word in the titles, a wanted song type, and a file size inside the
// window of that type. The search cache applies it when it collects links,
// and the search centre again when it puts the reply in order.
class TMdrSongLinkCheck
{
public:
    bool TypeTestOn = true;
    TMdrSongSearchCacheAutoSongFormats WantedTypes{astMP3, astWMA};
    bool SizeWindowOn = true;
    // Inclusive windows in bytes, by auto song type.
    std::array<qint64, 4> SmallestSizes{3670016, 0, 1048576, 1048576};
    std::array<qint64, 4> LargestSizes{8388608, 4194304, 3145728, 3145728};

    // mafWMA, mafRM and mafSWF have their own type; every other one counts
    // as MP3.
    static TMdrSongSearchCacheAutoSongType AutoSongType(const TMdrOnlineSongLinkDataItem &Link);

    // A title as the keyword test reads it: blanks as "-", then normalised.
    static QString TestText(const QString &Title);

    bool CheckLink(const TMdrOnlineSongLinkDataItem &Link, const QStringList &Words, bool KeywordTest) const;
};
