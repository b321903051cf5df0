#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"

#include <QString>
#include <QStringList>

#include <functional>

// A window's request that the main program search, play or download a
// keyword; the answer is a result code.
using TExternalSearchEvent = std::function<qint32(
    void *sender, const QString &searchKey, const QString &subFolder, bool downloadNow,
    TMdrKeywordActionType keywordActionType, bool silent, TMdrPlayItemRenameMode renameMode)>;

// A song handed from the now-playing list to the download side; not stored.
class TMdrDownloadedSongData : public TUltraItemObject
{
    ULTRA_CLASS(TMdrDownloadedSongData)

public:
    explicit TMdrDownloadedSongData(TUltraComponent *owner = nullptr);

    QString FileName; // the file as it exists now
    QString Title;
    QString Artist;
    QString Album;
    QStringList Urls; // of the chosen link, in list order
    QString Keyword;
    QString SubTargetFolder; // below the download folder; may be empty

    void ResetFields() override;
};

// Whether a keyword is in the play list, downloading or downloaded, and
// where.
class TMdrCheckExistSongsData
{
public:
    TMdrCheckExistSongsData() { Reset(); }

    bool InPlaylist = false;
    qint32 PlaylistIndex = -1;
    bool InDownloading = false;
    qint32 DownloadingIndex = -1;
    bool InDownloaded = false;
    qint32 DownloadedIndex = -1;

    void Reset();
};
