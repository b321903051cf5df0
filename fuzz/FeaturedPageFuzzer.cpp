// A special's page as the chart browser reads it: the keywords of its links
// that begin with the shipped special's link part, kept in memory (written
// and read again) as the keyword file holds them.
#include "FuzzSupport.h"

#include "foundation/UltraStream.h"
#include "hitwallax/BatchDownSpecialItem.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto keywords = TMdrBatchDownSpecialItem::KeywordsOfPage(
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
        QStringLiteral("http://charts.songhall.example/find?"));
    QByteArray bytes;
    TUltraStream out;
    if (!out.OpenWriteBuffer(&bytes))
        return 0;
    keywords->SaveToStream(out);
    out.Close();
    auto again = TMdrBatchDownEngineSongObject::NewCollection();
    TUltraStream in;
    if (!in.OpenReadBuffer(bytes))
        return 0;
    again->LoadFromStream(in);
    if (in.Failed() || again->Count() != keywords->Count())
        std::abort(); // the keywords of a page cannot be kept
    return 0;
}
