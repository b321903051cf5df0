#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class TUltraHtmlParser;

// Collects the link-like attribute values of a page (anchors, images,
// frames, applets, backgrounds) in document order, duplicates kept.
class TUltraHtmlLinkParser : public QObject
{
public:
    // HtmlParser is the owner whose text is parsed; nullptr parses nothing.
    explicit TUltraHtmlLinkParser(TUltraHtmlParser *HtmlParser = nullptr, QObject *Owner = nullptr);

    // Empties Links, then appends the value of each collected tag and
    // attribute pair (A HREF, APPLET CODE, AREA HREF, BODY BACKGROUND, FRAME
    // SRC, IFRAME SRC, INPUT SRC, IMG SRC, IMG LOWSRC, LINK HREF, TABLE, TD
    // and TH BACKGROUND) in the order of the tags, and within a tag in that
    // order. A repeated attribute counts once, with its first value.
    void ParseLinks();

    TUltraHtmlParser *HtmlParser() const { return FHtmlParser; }
    QStringList Links;

private:
    TUltraHtmlParser *FHtmlParser;
};

class TUltraHtmlParser : public QObject
{
public:
    explicit TUltraHtmlParser(QObject *Owner = nullptr);

    void SetHtmlText(const QString &Text) { FHtmlText = Text; }
    const QString &HtmlText() const { return FHtmlText; }
    TUltraHtmlLinkParser *LinkParser() { return &FLinkParser; }

private:
    QString FHtmlText;
    TUltraHtmlLinkParser FLinkParser;
};
