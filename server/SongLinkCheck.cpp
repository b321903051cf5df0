/*
 * Judges one link by the keyword words in its titles, its song type and its file size, in that
 * order, and refuses it at the first test that fails.
 */
#include "server/SongLinkCheck.h"

#include "foundation/UltraText.h"
#include "media/SongLinkItems.h"
#include "server/KeywordUtils.h"

QString TMdrSongLinkCheck::TestText(const QString &Title)
{
    QString text = Title;
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    return TUltraText::NormalizeText(text, QLatin1Char(' '));
}

TMdrSongSearchCacheAutoSongType TMdrSongLinkCheck::AutoSongType(const TMdrOnlineSongLinkDataItem &Link)
{
    switch (Link.SongType) {
    case mafWMA: return astWMA;
    case mafRM: return astRM;
    case mafSWF: return astSWF;
    default: return astMP3;
    }
}

bool TMdrSongLinkCheck::CheckLink(const TMdrOnlineSongLinkDataItem &Link, const QStringList &Words,
                                  bool KeywordTest) const
{
    if (KeywordTest) {
        const QString artist = TestText(Link.ArtistTitle);
        QString text = TestText(Link.SongTitle) + QLatin1Char(' ') + artist;
        // The album stands in only for a missing artist: a word found in the album alone does not
        // help a link that has an artist.
        if (artist.isEmpty())
            text += QLatin1Char(' ') + TestText(Link.AlbumTitle);
        for (const QString &word : Words)
            if (!TMdrSearchKeywordUtils::ContainsNoCase(text, word))
                return false;
    }
    const TMdrSongSearchCacheAutoSongType type = AutoSongType(Link);
    if (TypeTestOn && !WantedTypes.Contains(type))
        return false;
    if (SizeWindowOn) {
        // The type picks the window, even with the type test off, so its value must stay below 4,
        // the length of both arrays.
        const qint64 size = Link.SongFileSize;
        if (size < SmallestSizes[size_t(type)] || size > LargestSizes[size_t(type)])
            return false;
    }
    return true;
}
