#pragma once

#include "web/WebScanData.h"

#include <atomic>

class TMdrBatchDownEngineSongItem;

// Cuts one chart list's page into songs with the list's two templates: the
// list template's "SongPart" hits are the HTML of one song each, which the
// part template scans for "SongTitle" and "ArtistTitle". Each part is
// scanned from the page already fetched. Used by one thread at a time;
// StopGetHtml may come from another.
class TMdrBatchDownListScanner
{
public:
    TMdrBatchDownListScanner();

    // Fetches Url and appends its songs to Songs. Templates of TemplateFile
    // that are missing scan nothing. False when the page could not be
    // fetched (or came empty).
    bool Scan(const QString &Url, const QString &TemplateFile, TMdrBatchDownEngineSongItem *Songs);
    // The same for a list page already at hand.
    void ScanPage(const QString &Html, const QString &TemplateFile, TMdrBatchDownEngineSongItem *Songs);
    // Stops a browser fetch of the list page; an HTTP fetch is cut by the
    // cancel scope of the scanning thread.
    void StopGetHtml();

private:
    bool Run(const QString &Url, const QString &Html, const QString &TemplateFile,
             TMdrBatchDownEngineSongItem *Songs);
    void ListHit();
    void PartHit();

    TUltraWebScanData FListScanner, FPartScanner;
    TMdrBatchDownEngineSongItem *FSongs = nullptr;
    // Set while a list page is fetched through the browser: read by the
    // stopping thread, which must not read the scanner's own fields.
    std::atomic<bool> FBrowserFetch{false};
    QString FPartTitle, FPartArtist;
};
