/*
 * Builds a form's translator with its built-in texts, tied to the global language dispatcher when
 * the global resource form exists, otherwise to none.
 */
#include "nowplaying/widgets/LyricFormTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

std::unique_ptr<TUltraTranslator> NewLyricFormTranslator(const QString &Name,
                                                         std::initializer_list<TLyricFormText> Texts)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    auto translator = std::make_unique<TUltraTranslator>(Name, res ? &res->LangDispatcher : nullptr);
    translator->AddTexts(Texts);
    return translator;
}
