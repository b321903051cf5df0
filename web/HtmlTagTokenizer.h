#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// One start tag as the page wrote it: names keep their case, duplicate
// attributes are all kept in their order. Values have their numeric
// character references and &amp; &lt; &gt; &quot; &apos; &nbsp; decoded;
// other named references stay as written.
struct THtmlAttribute
{
    QString Name;
    QString Value; // empty for an attribute without "="
};

struct THtmlStartTag
{
    QString Name;
    QList<THtmlAttribute> Attributes;
    bool SelfClosing = false;

    // The value of the first attribute of that name (ASCII case ignored);
    // false when the tag has none.
    bool FindAttribute(QStringView AttributeName, QString &Value) const;
};

// Finds the start tags of an HTML text the way a browser's tokenizer does,
// without building a tree, so nothing is moved, added or dropped:
// comments, doctypes, processing instructions and end tags are skipped, the
// contents of script, style, textarea, title, xmp, iframe and noembed are
// text, and markup that breaks off (an unclosed quote or tag at the end) gives
// no tag. Never fails on malformed input.
class THtmlTagTokenizer
{
public:
    using TStartTagEvent = std::function<void(const THtmlStartTag &Tag)>;

    static void ScanStartTags(QStringView Html, const TStartTagEvent &OnStartTag);
    static QList<THtmlStartTag> StartTags(QStringView Html);
    // Character references of an attribute value, decoded as described above.
    static QString DecodeAttributeValue(QStringView Value);
};
