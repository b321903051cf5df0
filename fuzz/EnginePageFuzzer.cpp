// A search engine's result page as Seekwell reads it: a shipped engine's
// definition (SongHall for an even choice, TuneCellar for an odd one), its
// result template over the page, the page block through its own template,
// and each record made a song link. SongHall's links go the engine's whole
// way (choice bit 1: its hint read with tags, as a site with script links
// has it); TuneCellar would fetch each song page, so its records are taken
// as the searcher gives them. No page is ever fetched: the next page's timer
// never runs, and one page is the limit anyway.
#include "FuzzSupport.h"

#include "media/SongLinkItems.h"
#include "server/OnlineSongCollectorCenter.h"
#include "server/OnlineSongSearcher.h"

#include <cstdlib>

namespace {

qsizetype walk(const TMdrOnlineSongLinkDataItem *link)
{
    qsizetype total = link->SongTitle.size() + link->ArtistTitle.size() + link->AlbumTitle.size();
    for (int i = 0; i < link->SongUrls()->Count(); ++i)
        total += link->SongUrls()->GetItem(i)->Url.size() + link->SongUrls()->GetItem(i)->DirectUrl.size();
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const bool hall = input.choice % 2 == 0;
    TMdrSongLinksGetterObject engine;
    const QString definition = fuzz::shippedFile(hall ? QStringLiteral("Languages/English/Engines/SongHall.ini")
                                                       : QStringLiteral("Languages/English/Engines/TuneCellar.ini"));
    if (!engine.LoadDefinition(definition))
        std::abort(); // a shipped definition must read
    TMdrOnlineSongSearcher *searcher = engine.OnlineSearcher();
    searcher->MaxPageCount = 1;
    qsizetype total = 0;
    if (hall) {
        if (input.choice & 2) {
            engine.HintGetUrlMode = hgumInternal;
            engine.HintUrlStartTag = QStringLiteral("play('");
            engine.HintUrlEndTag = QStringLiteral("')");
        }
        engine.OnGetData = [&total](TMdrSongLinksValidItem *, TMdrOnlineSongLinkDataItem *link) {
            total += walk(link);
        };
    } else {
        searcher->OnGetData = [&total](TMdrOnlineSongSearcher *, TMdrOnlineSongLinkDataItem *link) {
            total += walk(link);
        };
    }
    TUltraWebScanData *scanner = searcher->ResultScanner();
    scanner->SetURL(QString());
    scanner->HtmlResult = QString::fromUtf8(input.rest);
    scanner->Execute();
    for (const QString &url : searcher->PageUrls())
        total += engine.MakeAbsolute(url).size();
    fuzz::keep(total);
    return 0;
}
