/*
 * These tests check how start tags are cut out of HTML, how links are collected from them, and how
 * those links are made absolute. The tokenizer is compared with Python's html.parser on a set of
 * awkward pages, so the expected tags come from a separate implementation. Tables of fixed cases
 * cover character references and links. Nothing is fetched over the network, but the comparison
 * needs python3 and fails without it.
 */
#include "web/HtmlTagTokenizer.h"
#include "web/UltraHtmlParser.h"
#include "web/UltraLinkUrls.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Awkward markup that real result pages carry.
const char *const awkwardPages[] = {
    "<a href=song.mp3>unquoted</a>",
    "<A HREF='one.mp3' Href=\"two.mp3\">duplicate attributes</A>",
    "<frameset><frame src=top.html name=top><frame src=\"main.html\"><frame src></frameset>",
    "<table background=t.gif><tr><td background=\"cell.jpg\" width=10>x</td><th background=h.png>",
    "<a href=a.mp3><b>bold <a href=b.mp3>misnested</b></a></a>",
    "<!-- <a href=hidden.mp3> --><a href=shown.mp3>",
    "<!-- a -- b --><a href=after-dashes.mp3>",
    "<script>document.write('<a href=\"script.mp3\">');</script><a href=real.mp3>",
    "<SCRIPT type=text/javascript>if (a<b) x='</scr'+'ipt>';</SCRIPT><img src=i.gif>",
    "<style>a<b{}</style><link rel=stylesheet href=s.css>",
    "<a href=\"x.php?a=1&amp;b=2&#38;c=&#x33;\">entities</a>",
    "<a\nhref\n=\n\"spaced.mp3\"\n>",
    "<a href=\"one\"title='two'data-x=three>no blanks</a>",
    "<input type=image src=go.gif disabled><area shape=rect href=map.html>",
    "<img src=a.jpg/><br/><img src=\"b.jpg\" />",
    "<!DOCTYPE html><?xml version=\"1.0\"?><html><body background=bg.jpg>",
    "<applet code=Player.class width=1></applet><iframe src=frame.html></iframe>",
    "a < b and c<d <a href=lt.mp3>",
    "<a href=\"unterminated.mp3>rest of the page",
    "<a href=ok.mp3><img src=\"never closed",
    "<p id=\"中文\" title=歌曲>Unicode</p>",
    "",
};

// What Python's html.parser finds in each page, in one run of python3.
QJsonArray pythonStartTags(const QJsonArray &pages)
{
    // The system interpreter is preferred when it exists, so another python3 found first on the
    // path does not decide the result.
    const QString debianPython = QStringLiteral("/usr/bin/python3");
    QProcess python;
    python.start(QFile::exists(debianPython) ? debianPython : QStringLiteral("python3"), {QStringLiteral(KAVO_SOURCE_DIR "/tests/web/html_start_tags.py")});
    // Each failure returns an empty array. The caller compares its size with the number of pages,
    // so a missing interpreter fails the test instead of passing unnoticed.
    if (!python.waitForStarted(30000))
        return {};
    python.write(QJsonDocument(pages).toJson());
    // Closing the channel gives the script its end of input; a script that reads until then would
    // otherwise wait until the timeout.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The result has the shape the script's answer is compared in: a tag name and a list of name and
// value pairs. Names are lowered here because html.parser lowers them, while the tokenizer keeps
// them as written.
QJsonArray ourStartTags(const QString &html)
{
    QJsonArray tags;
    for (const THtmlStartTag &tag : THtmlTagTokenizer::StartTags(html)) {
        QJsonArray attributes;
        for (const THtmlAttribute &attribute : tag.Attributes)
            attributes.append(QJsonArray{attribute.Name.toLower(), attribute.Value});
        tags.append(QJsonArray{tag.Name.toLower(), attributes});
    }
    return tags;
}

// The link parser is reached through the HTML parser that holds the text. The list is returned by
// value, so it outlives that local parser.
QStringList linksOf(const QString &html)
{
    TUltraHtmlParser parser;
    parser.SetHtmlText(html);
    parser.LinkParser()->ParseLinks();
    return parser.LinkParser()->Links;
}

} // namespace

TEST(HtmlTagTokenizer, FindsTheStartTagsThatPythonsHtmlParserFinds)
{
    QJsonArray pages;
    for (const char *page : awkwardPages)
        pages.append(QString::fromUtf8(page));
    // All pages go through one process, and the answers come back in the same order, so index i
    // stands for the same page on both sides.
    const QJsonArray expected = pythonStartTags(pages);
    // This has to be fatal, because the loop reads expected[i] for every page.
    ASSERT_EQ(expected.size(), pages.size()) << "python3 gave no answer";
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QJsonArray ours = ourStartTags(pages[i].toString());
        EXPECT_EQ(ours, expected[i].toArray())
            << awkwardPages[i] << "\nours:   " << QJsonDocument(ours).toJson(QJsonDocument::Compact).toStdString()
            << "\npython: " << QJsonDocument(expected[i].toArray()).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(HtmlTagTokenizer, KeepsNamesAsWrittenAndDropsTagsCutOffByTheEnd)
{
    // The second tag has neither a closing quote nor a closing bracket before the text ends, so
    // only TD is left.
    const QList<THtmlStartTag> tags = THtmlTagTokenizer::StartTags(u"<TD BackGround=x.gif><a href=\"open");
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags[0].Name, QStringLiteral("TD"));
    // value(0) gives an empty attribute when the list is empty, so a missing attribute fails the
    // check without reading out of range.
    EXPECT_EQ(tags[0].Attributes.value(0).Name, QStringLiteral("BackGround"));
    EXPECT_TRUE(tags[0].SelfClosing == false);

    // Text after an unclosed comment or raw-text element holds no tags.
    EXPECT_TRUE(THtmlTagTokenizer::StartTags(u"<!-- <a href=x>").isEmpty());
    // The script tag itself still counts; only the link inside it is skipped.
    EXPECT_EQ(THtmlTagTokenizer::StartTags(u"<script><a href=x>").size(), 1);
    // A zero character is just text.
    EXPECT_EQ(THtmlTagTokenizer::StartTags(QStringView(u"<a href=\0x>", 11)).value(0).Attributes.value(0).Value,
              QStringView(u"\0x", 2).toString());
}

TEST(HtmlTagTokenizer, DecodesCharacterReferencesInValues)
{
    // A number is decoded even without its semicolon, so &#65x gives Ax, while &amp without one
    // stays as written. Number 128 maps to the euro sign as the HTML standard lays down; zero and
    // a number too large for any character become U+FFFD. A name such as &copy; is left alone, and
    // so is a reference without digits.
    const struct
    {
        const char16_t *raw;
        const char16_t *decoded;
    } cases[] = {
        {u"a&amp;b", u"a&b"},       {u"&lt;&gt;&quot;&apos;", u"<>\"'"},
        {u"&#65;&#x42;&#X43;", u"ABC"}, {u"&#65x", u"Ax"},
        {u"&#128;", u"\u20AC"},     {u"&#0;", u"\uFFFD"},
        {u"&copy;&reg=1", u"&copy;&reg=1"}, {u"&amp", u"&amp"},
        {u"&#;&#x;", u"&#;&#x;"},   {u"&#99999999999;", u"\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(THtmlTagTokenizer::DecodeAttributeValue(QStringView(c.raw)), QString::fromUtf16(c.decoded))
            << QString::fromUtf16(c.raw).toStdString();
}

// The page mixes tags that yield links with ones that must not: script, embed, object, the action
// of a form, and anything inside a script or a comment.
TEST(UltraHtmlParser, CollectsLinkAttributesInDocumentAndTableOrder)
{
    const QString page = QStringLiteral(
        "<html><head><link rel=stylesheet href=s.css><script src=no.js></script></head>"
        "<body background=bg.jpg><a href=song.mp3>1</a><a HREF=song.mp3>2</a>"
        "<img lowsrc=low.gif src=img.gif><embed src=no.swf><object data=no.swf></object>"
        "<form action=no.php><input type=image src=go.gif></form>"
        "<table background=t.gif><tr><td background=td.gif><th background=th.gif></table>"
        "<frame src=f.html><iframe src=i.html></iframe><applet code=P.class></applet>"
        "<area href=map.html><a name=anchor-without-href><a href='dup1' href='dup2'>"
        "<script>var s = '<a href=in-script.mp3>';</script><!-- <a href=commented.mp3> -->"
        "<a href=\"x.php?a=1&amp;b=2\"></body></html>");
    // Tags follow the order of the page, but attributes within a tag follow the parser's own
    // order: img.gif comes before low.gif although lowsrc is written first. The repeated song.mp3
    // is kept twice, and of two href attributes in one tag only the first counts.
    EXPECT_EQ(linksOf(page), (QStringList{"s.css", "bg.jpg", "song.mp3", "song.mp3", "img.gif", "low.gif",
                                          "go.gif", "t.gif", "td.gif", "th.gif", "f.html", "i.html",
                                          "P.class", "map.html", "dup1", "x.php?a=1&b=2"}));
    EXPECT_TRUE(linksOf(QString()).isEmpty());

    // A link parser with no HTML parser behind it has nothing to read, yet it must still clear the
    // links of an earlier run.
    TUltraHtmlLinkParser orphan;
    orphan.Links = QStringList{"old"};
    orphan.ParseLinks();
    EXPECT_TRUE(orphan.Links.isEmpty());
}

TEST(UltraLinkUrls, MakesResultLinksAbsoluteAndDropsUnfetchableSchemes)
{
    // The root is joined as plain text, not resolved as a browser would: /song/1.mp3 keeps the
    // /search part, and the two slashes of //song/1.mp3 shrink to one. A colon after the question
    // mark does not make a scheme, so song.php?id=1&t=a:b counts as relative. The mms scheme is
    // kept only when two slashes follow it.
    const QString root = QStringLiteral("http://music.example/search");
    const struct
    {
        const char *link;
        const char *absolute;
    } cases[] = {
        {"", ""},
        {"http://a.example/x.mp3", "http://a.example/x.mp3"},
        {"HTTPS://a.example/x.mp3", "HTTPS://a.example/x.mp3"},
        {"ftp://files.example/x.mp3", "ftp://files.example/x.mp3"},
        {"www.a.example/x.mp3", "www.a.example/x.mp3"},
        {"mms://stream.example/x", "mms://stream.example/x"},
        {"rtsp://stream.example/x", "rtsp://stream.example/x"},
        {"/song/1.mp3", "http://music.example/search/song/1.mp3"},
        {"//song/1.mp3", "http://music.example/search/song/1.mp3"},
        {"song.php?id=1&t=a:b", "http://music.example/search/song.php?id=1&t=a:b"},
        {"file:///etc/passwd", ""},
        {"javascript:play('x.mp3')", ""},
        {"data:audio/mpeg;base64,AAAA", ""},
        {"mailto:someone@example", ""},
        {"mms:no-slashes", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraLinkUrls::MakeAbsolute(QString::fromLatin1(c.link), root), QString::fromLatin1(c.absolute))
            << c.link;
    // A root that already ends in a slash must not produce two.
    EXPECT_EQ(TUltraLinkUrls::MakeAbsolute(QStringLiteral("x.mp3"), root + u'/'), root + QStringLiteral("/x.mp3"));
    EXPECT_EQ(TUltraLinkUrls::MakeAbsolute(QStringLiteral("/x.mp3"), QString()), QStringLiteral("/x.mp3"));

    for (const char *url : {"http://a/x", "https://a/x", "ftp://a/x"})
        EXPECT_TRUE(TUltraLinkUrls::IsFetchable(QString::fromLatin1(url))) << url;
    for (const char *url : {"file:///x", "javascript:x", "data:,x", "mms://a/x", "/x", "", "www.a.example"})
        EXPECT_FALSE(TUltraLinkUrls::IsFetchable(QString::fromLatin1(url))) << url;
}
