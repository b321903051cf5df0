/*
 * Compares the start tags found by the tokenizer with a fixed table of tag and attribute pairs and
 * collects the matching values. The link parser holds just a pointer to the page object, so it
 * reads the text that object has when ParseLinks runs.
 */
#include "web/UltraHtmlParser.h"

#include "web/HtmlTagTokenizer.h"

namespace {

struct LinkAttribute
{
    const char16_t *tag;
    const char16_t *attribute;
};

constexpr LinkAttribute linkAttributes[] = {
    {u"A", u"HREF"},           {u"APPLET", u"CODE"},     {u"AREA", u"HREF"},
    {u"BODY", u"BACKGROUND"},  {u"FRAME", u"SRC"},       {u"IFRAME", u"SRC"},
    {u"INPUT", u"SRC"},        {u"IMG", u"SRC"},         {u"IMG", u"LOWSRC"},
    {u"LINK", u"HREF"},        {u"TABLE", u"BACKGROUND"}, {u"TD", u"BACKGROUND"},
    {u"TH", u"BACKGROUND"},
};

} // namespace

TUltraHtmlLinkParser::TUltraHtmlLinkParser(TUltraHtmlParser *HtmlParser, QObject *Owner)
    : QObject(Owner), FHtmlParser(HtmlParser)
{
}

void TUltraHtmlLinkParser::ParseLinks()
{
    Links.clear();
    if (!FHtmlParser)
        return;
    THtmlTagTokenizer::ScanStartTags(FHtmlParser->HtmlText(), [this](const THtmlStartTag &tag) {
        // The loop goes on after a match, as one tag can give two links: an IMG with both SRC and
        // LOWSRC.
        for (const LinkAttribute &pair : linkAttributes) {
            QString value;
            if (tag.Name.compare(QStringView(pair.tag), Qt::CaseInsensitive) == 0
                && tag.FindAttribute(QStringView(pair.attribute), value))
                Links.append(value);
        }
    });
}

TUltraHtmlParser::TUltraHtmlParser(QObject *Owner) : QObject(Owner), FLinkParser(this) {}
