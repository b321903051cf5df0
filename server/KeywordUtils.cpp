/*
 * Breaks a search keyword into cleaned words and tests whether a text holds a word. SplitKeyword
 * cuts at one separator after another and passes each piece through CleanWord; ContainsNoCase
 * works apart from them, on views, without copying text.
 */
#include "server/KeywordUtils.h"

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Folds a to z only; any other character must match exactly.
char16_t foldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

} // namespace

void TMdrSearchKeywordUtils::SplitKeyword(const QString &Keyword, QStringList &Words)
{
    QString rest = Keyword;
    for (;;) {
        qsizetype separator = -1;
        // Stopping one short of the end leaves rest non-empty after every cut: "a-b" gives "a" and
        // "b", while "a-" stays whole.
        for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
            if (isSeparator(rest[i])) {
                separator = i;
                break;
            }
        }
        if (separator < 0)
            break;
        Words.append(CleanWord(rest.left(separator)));
        rest.remove(0, separator + 1);
    }
    if (!rest.isEmpty())
        Words.append(CleanWord(rest));
}

QString TMdrSearchKeywordUtils::CleanWord(const QString &Text)
{
    QString word = Text.trimmed();
    if (word.isEmpty())
        return word;
    if (word.startsWith(QLatin1Char('.')))
        word.remove(0, 1);
    if (word.endsWith(QLatin1Char('.')))
        word.chop(1);
    return word.trimmed();
}

bool TMdrSearchKeywordUtils::ContainsNoCase(QStringView Text, QStringView Word)
{
    if (Word.isEmpty() || Word.size() > Text.size())
        return false;
    // Not negative, thanks to the size check above; "abcd" and "bc" give starts 0 to 2.
    const qsizetype last = Text.size() - Word.size();
    for (qsizetype start = 0; start <= last; ++start) {
        qsizetype i = 0;
        while (i < Word.size() && foldAscii(Text[start + i].unicode()) == foldAscii(Word[i].unicode()))
            ++i;
        if (i == Word.size())
            return true;
    }
    return false;
}
