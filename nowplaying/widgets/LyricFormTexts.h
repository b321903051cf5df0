#pragma once

#include "foundation/UltraTranslation.h"

#include <QString>

#include <initializer_list>
#include <memory>

// One built-in text of a lyric form, English and Chinese.
using TLyricFormText = TUltraFormText;

// The translator of a lyric form, holding its built-in texts and following
// the program's language (the first language's texts when the program has
// no global resource form).
std::unique_ptr<TUltraTranslator> NewLyricFormTranslator(const QString &Name,
                                                         std::initializer_list<TLyricFormText> Texts);
