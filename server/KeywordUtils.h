#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Splitting a search keyword into the words that found links must hold, and
// the text comparison the server's link tests use.
class TMdrSearchKeywordUtils
{
public:
    TMdrSearchKeywordUtils() = delete;

    // Appends the words of Keyword to Words. Blank, "(", "+" and "-"
    // separate words (the last character never does); the word before each
    // separator is appended even when it is empty.
    static void SplitKeyword(const QString &Keyword, QStringList &Words);
    // Trimmed; one leading and one trailing "." removed, trimmed again.
    static QString CleanWord(const QString &Text);

    // Whether Word occurs in Text, ASCII letters compared without regard to
    // case; an empty word never occurs.
    static bool ContainsNoCase(QStringView Text, QStringView Word);
};
