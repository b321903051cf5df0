/*
 * Runs two template scanners, one inside the other. The outer scanner walks a list page and calls
 * back on its hits; for a song hit the callback runs the inner scanner over that hit's HTML before
 * the outer scan goes on. The inner callback leaves its finds in FPartTitle and FPartArtist, from
 * which the outer one builds the song. FSongs is set just for the length of a run, so both
 * callbacks depend on Run having prepared it.
 */
#include "hitwallax/BatchDownListScanner.h"

#include "foundation/UltraRegIniFile.h"
#include "hitwallax/BatchDownEngineObjects.h"

namespace {
// The current rule may be null and is tested first. Case is ignored, so a rule titled "songpart"
// matches "SongPart".
bool isField(const TUltraWebScanData *Scanner, QLatin1StringView Title)
{
    return Scanner->ScanItem() && Scanner->ScanItem()->Title.compare(Title, Qt::CaseInsensitive) == 0;
}
} // namespace

TMdrBatchDownListScanner::TMdrBatchDownListScanner()
{
    FListScanner.OnScanData = [this](TUltraWebScanData *) { ListHit(); };
    FPartScanner.OnScanData = [this](TUltraWebScanData *) { PartHit(); };
}

bool TMdrBatchDownListScanner::Scan(const QString &Url, const QString &TemplateFile, TMdrBatchDownEngineSongItem *Songs)
{
    return Run(Url, QString(), TemplateFile, Songs);
}

void TMdrBatchDownListScanner::ScanPage(const QString &Html, const QString &TemplateFile,
                                        TMdrBatchDownEngineSongItem *Songs)
{
    Run(QString(), Html, TemplateFile, Songs);
}

bool TMdrBatchDownListScanner::Run(const QString &Url, const QString &Html, const QString &TemplateFile,
                                   TMdrBatchDownEngineSongItem *Songs)
{
    TUltraRegIniFile ini;
    ini.SetPath(TemplateFile);
    // A template section that is missing leaves no rule of an earlier list.
    FPartScanner.Items()->Clear();
    FPartScanner.LoadTemplate(&ini, QStringLiteral("SongPartFields"));
    FListScanner.Items()->Clear();
    FListScanner.LoadTemplate(&ini, QStringLiteral("SongListFields"));
    FListScanner.SetURL(Url);
    FListScanner.HtmlResult = Html;
    FSongs = Songs;
    // Must be set before Execute, which does the fetch. For ScanPage the Url is empty, so the flag
    // stays false and StopGetHtml does nothing.
    FBrowserFetch = !Url.isEmpty() && FListScanner.GetMethod == ugmWebBrowser;
    FListScanner.Execute();
    FBrowserFetch = false;
    FSongs = nullptr;
    // Without a template nothing was fetched; every fetch method leaves the
    // page empty when it failed.
    return FListScanner.Items()->Count() == 0 || !FListScanner.HtmlResult.isEmpty();
}

void TMdrBatchDownListScanner::StopGetHtml()
{
    if (FBrowserFetch)
        FListScanner.StopGetHtml();
}

void TMdrBatchDownListScanner::ListHit()
{
    if (!FSongs || !isField(&FListScanner, QLatin1StringView("SongPart")))
        return;
    // Without this, a part that has no artist would take the artist of the song before it.
    FPartTitle.clear();
    FPartArtist.clear();
    FPartScanner.SetURL(QString());
    FPartScanner.HtmlResult = FListScanner.ScanResult();
    FPartScanner.Execute();
    // A title is required but an artist is not: a part with just an artist adds no song.
    if (FPartTitle.isEmpty())
        return;
    TMdrBatchDownEngineSongItem *song = FSongs->NewItem();
    song->Title = FPartTitle;
    song->Artist = FPartArtist;
    song->UpdateKeyword();
}

void TMdrBatchDownListScanner::PartHit()
{
    if (isField(&FPartScanner, QLatin1StringView("SongTitle")))
        FPartTitle = FPartScanner.ScanResult();
    else if (isField(&FPartScanner, QLatin1StringView("ArtistTitle")))
        FPartArtist = FPartScanner.ScanResult();
}
