/*
 * Builds a translator from a brace list of key, English and Chinese entries and hands its
 * ownership to the caller.
 */
#include "nowplaying/LyricFormTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

std::unique_ptr<TUltraTranslator> NewLyricFormTranslator(const QString &Name,
                                                         std::initializer_list<TLyricFormText> Texts)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    auto translator = std::make_unique<TUltraTranslator>(Name, res ? &res->LangDispatcher : nullptr);
    // Keys are read as Latin-1, so only the two texts may hold other characters.
    for (const TLyricFormText &text : Texts)
        translator->AddText(QString::fromLatin1(text.Key),
                            {QString::fromUtf8(text.English), QString::fromUtf8(text.Chinese)});
    return translator;
}
