#pragma once

#include <QString>

#include <initializer_list>
#include <memory>

class TUltraTranslator;

// One built-in text of a lyric form, English and Chinese.
struct TLyricFormText
{
    const char *Key;
    const char *English;
    const char *Chinese;
};

// The translator of a lyric form, holding its built-in texts and following
// the program's language (the first language's texts when the program has
// no global resource form).
std::unique_ptr<TUltraTranslator> NewLyricFormTranslator(const QString &Name,
                                                         std::initializer_list<TLyricFormText> Texts);
