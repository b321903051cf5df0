// The text helpers that parse outside text: dates, character references and
// escapes, URLs and their queries, profile integers and CUE times.
#include "FuzzSupport.h"

#include "foundation/UltraText.h"
#include "foundation/UltraWebUtils.h"
#include "media/CueFormat.h"
#include "platform/CodePage.h"
#include "platform/ProfileStore.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    // Bit 0 picks the decoding. Latin-1 turns each byte into one character, while UTF-8 replaces
    // malformed sequences: a lone byte E9 becomes U+00E9 in the first and U+FFFD in the second.
    const QString text = input.choice & 1 ? QString::fromUtf8(input.rest) : QString::fromLatin1(input.rest);
    TUltraText::TextToDate(text);
    TUltraText::TextToDateTime(text);
    TUltraText::TextToIntDef(text, -1);
    TUltraText::DecodeEscapes(text);
    platform::decodeCharacterReferences(text);
    // Takes the raw bytes, since decoding them is part of its work; the choice has no effect on
    // this call.
    platform::fromAnsiWithReferences(input.rest);
    TUltraText::NormalizeText(text, u'_');
    TMdrCueFormat::IndexTimeToMs(text);
    int value = 0;
    platform::parseProfileInteger(text, &value);

    QString protocol, user, password, host, port, path = QStringLiteral("/a/b/");
    TUltraWebUtils::ParseUrl(text, protocol, user, password, host, port, path);
    TUltraWebUtils::ExtractUrlPath(text);
    TUltraWebUtils::ParentUrl(text);
    TUltraWebUtils::UrlRoot(text);
    // One input supplies both arguments, cut in the middle: nine characters give four and then
    // five, and an empty text gives two empty halves.
    const qsizetype half = text.size() / 2;
    TUltraWebUtils::ResolveUrl(text.left(half), text.mid(half));
    QString base;
    QStringList names, values;
    TUltraWebUtils::ParseUrlQuery(text, base, names, values);
    TUltraWebUtils::EncodeQueryValue(text);
    return 0;
}
