// A chart list's page as the chart browser reads it: the shipped list and
// part templates over the page, each part a song.
#include "FuzzSupport.h"

#include "hitwallax/BatchDownEngineObjects.h"
#include "hitwallax/BatchDownListScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString templateFile = fuzz::shippedFile(QStringLiteral("Languages/English/Engines/ChartList.ini"));
    auto songs = TMdrBatchDownEngineSongItem::NewCollection(nullptr);
    TMdrBatchDownListScanner scanner;
    scanner.ScanPage(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), templateFile,
                     songs.get());
    qsizetype total = 0;
    for (int i = 0; i < songs->Count(); ++i)
        total += songs->GetItem(i)->Keyword.size() + songs->GetItem(i)->Artist.size();
    fuzz::keep(total);
    return 0;
}
