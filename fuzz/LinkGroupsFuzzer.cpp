// Seekwell's "LinkGroups" reply as kavo's search client reads it. The
// client asked for the keyword the reply names (odd choice) or for another
// one (even choice).
#include "FuzzSupport.h"

#include "media/SongLinkItems.h"
#include "media/XmlReader.h"
#include "web/SearchClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One for the whole run, never freed: nothing of it runs after Qt's
    // globals are gone at exit.
    static TMdrSearchClient *const client = new TMdrSearchClient;
    const fuzz::Input input(data, size);
    TUltraXmlDocument document;
    if (!document.Parse(input.rest))
        return 0;
    client->SetKeyword(input.choice % 2 ? document.Root().Attribute(u"Keyword") : QStringLiteral("qing hua ci"));
    client->ParseReply(document);
    qsizetype total = 0;
    TMdrSongSearchSongLinksGroupItem *results = client->LinkResults();
    for (int i = 0; i < results->Count(); ++i) {
        const TMdrOnlineSongLinkDataItem *link = results->GetItem(i)->LinkItem();
        total += link->SongTitle.size() + link->SongUrls()->Count();
    }
    fuzz::keep(total);
    return 0;
}
