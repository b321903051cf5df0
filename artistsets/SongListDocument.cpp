/*
 * Pulls the page title and a list of search keywords out of the HTML of a song list page.
 * WalkSongListDocument parses the text with gumbo, takes the title and the declared charset from
 * the tree, then lets a Walker descend from the NOBR, DIV or TD elements and turn search links
 * into keywords. The caller's predicate decides which addresses count as search links. The Walker
 * writes straight into the result that is returned, and its Found flag stops the move to the next
 * tag. Node pointers are borrowed from the parse output and are valid only while that call runs.
 */
#include "artistsets/SongListDocument.h"

#include "foundation/UltraText.h"
#include "foundation/UltraWebUtils.h"

#include <QUrl>

#include <gumbo.h>

#include <memory>
#include <vector>

namespace {

using GumboOutputPtr = std::unique_ptr<GumboOutput, void (*)(GumboOutput *)>;

// Gives unique_ptr a one-argument deleter; the options have to be the ones the tree was parsed
// with, since they carry the deallocator.
void destroyOutput(GumboOutput *Output)
{
    gumbo_destroy_output(&kGumboDefaultOptions, Output);
}

bool isElement(const GumboNode *Node)
{
    return Node && Node->type == GUMBO_NODE_ELEMENT;
}

// Node must be an element, because the union is read unchecked. Names come back in upper case, so
// callers compare against "DIV", not "div".
QString tagNameOf(const GumboNode *Node)
{
    const GumboElement &element = Node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag)).toUpper();
    // Gumbo has no name for an unknown tag, so it is cut from the source text. The call below
    // narrows the piece in place, hence the copy.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)).toUpper();
}

bool isBlock(GumboTag Tag)
{
    switch (Tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL: return true;
    default: return false;
    }
}

// Inner text as a browser lays it out: runs of blanks are one blank, <br>
// and the edges of block elements are line breaks, scripts are not text.
void appendText(const GumboNode *Node, QString &Out)
{
    if (Node->type == GUMBO_NODE_TEXT || Node->type == GUMBO_NODE_WHITESPACE || Node->type == GUMBO_NODE_CDATA) {
        const QString text = QString::fromUtf8(Node->v.text.text);
        for (const QChar c : text) {
            if (c.isSpace()) {
                // Blanks at the very start or after a break are dropped, so Out never ends in more
                // than one blank and chopping a single character is enough below. QChar::isSpace
                // also covers the no-break space.
                if (!Out.isEmpty() && !Out.endsWith(u' ') && !Out.endsWith(u'\n'))
                    Out += u' ';
            } else {
                Out += c;
            }
        }
        return;
    }
    if (!isElement(Node))
        return;
    const GumboTag tag = Node->v.element.tag;
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE)
        return;
    if (tag == GUMBO_TAG_BR) {
        if (Out.endsWith(u' '))
            Out.chop(1);
        // Added unconditionally, so two <br> leave an empty line, while adjoining block edges
        // share one break.
        Out += u'\n';
        return;
    }
    const bool block = isBlock(tag);
    // "A <div>B</div>C" becomes "A\nB\nC": the blank after A is replaced by the opening edge, and
    // the closing edge adds the second break.
    if (block && !Out.isEmpty() && !Out.endsWith(u'\n')) {
        if (Out.endsWith(u' '))
            Out.chop(1);
        Out += u'\n';
    }
    const GumboVector &children = Node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        appendText(static_cast<const GumboNode *>(children.data[i]), Out);
    if (block && !Out.isEmpty() && !Out.endsWith(u'\n')) {
        if (Out.endsWith(u' '))
            Out.chop(1);
        Out += u'\n';
    }
}

// Starts at the children, so the node's own edges add no breaks. A trailing blank or break may
// remain; callers trim it.
QString innerTextOf(const GumboNode *Node)
{
    QString text;
    const GumboVector &children = Node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        appendText(static_cast<const GumboNode *>(children.data[i]), text);
    return text;
}

std::vector<const GumboNode *> elementChildren(const GumboNode *Node)
{
    std::vector<const GumboNode *> result;
    const GumboVector &children = Node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (isElement(child))
            result.push_back(child);
    }
    return result;
}

// Every element named Tag in document order, nested ones included.
void collectByTag(const GumboNode *Node, const QString &Tag, std::vector<const GumboNode *> &Out)
{
    if (!isElement(Node))
        return;
    if (tagNameOf(Node) == Tag)
        Out.push_back(Node);
    for (const GumboNode *child : elementChildren(Node))
        collectByTag(child, Tag, Out);
}

const GumboNode *findFirst(const GumboNode *Node, GumboTag Tag)
{
    if (!isElement(Node))
        return nullptr;
    if (Node->v.element.tag == Tag)
        return Node;
    for (const GumboNode *child : elementChildren(Node))
        if (const GumboNode *hit = findFirst(child, Tag))
            return hit;
    return nullptr;
}

// The link's address against the page's, its query as the page wrote it:
// its escapes are bytes of the page's code page, decoded once, later. The
// fragment is no part of the query.
QString songListHref(const QUrl &Base, const QString &Href)
{
    const qsizetype query = Href.indexOf(u'?');
    if (query < 0)
        return Base.resolved(QUrl(Href)).toString();
    const qsizetype fragment = Href.indexOf(u'#', query);
    return Base.resolved(QUrl(Href.left(query))).toString(QUrl::RemoveQuery | QUrl::RemoveFragment)
           + Href.mid(query, fragment < 0 ? -1 : fragment - query);
}

// True when the first charset the page's head names (<meta charset>, or
// the content type of <meta http-equiv>) is UTF-8.
bool songListPageIsUtf8(const GumboNode *Root)
{
    std::vector<const GumboNode *> metas;
    collectByTag(Root, QStringLiteral("META"), metas);
    for (const GumboNode *meta : metas) {
        const GumboAttribute *charset = gumbo_get_attribute(&meta->v.element.attributes, "charset");
        const GumboAttribute *content = gumbo_get_attribute(&meta->v.element.attributes, "content");
        // A charset attribute is given the same prefix as the content form, so one parse serves
        // both; it wins when a tag has both.
        QString declared = charset   ? QStringLiteral("charset=") + QString::fromUtf8(charset->value)
                           : content ? QString::fromUtf8(content->value)
                                     : QString();
        declared = declared.toLower().remove(u' ').remove(u'"').remove(u'\'');
        const qsizetype at = declared.indexOf(QStringLiteral("charset="));
        if (at < 0)
            continue;
        // 8 is the length of "charset=". "text/html; charset=GB2312" has become
        // "text/html;charset=gb2312" here, yielding "gb2312" and so false.
        const QString name = declared.mid(at + 8).section(u';', 0, 0);
        return name == QStringLiteral("utf-8") || name == QStringLiteral("utf8");
    }
    return false;
}

// Holds the predicate and the result by reference, so both must outlive it.
class Walker
{
public:
    Walker(const QUrl &Base, const std::function<bool(const QString &)> &IsSearchUrl, const QString &QueryKey,
           bool Utf8Page, TSongListDocumentResult &Result)
        : FBase(Base)
        , FIsSearchUrl(IsSearchUrl)
        , FQueryKey(QueryKey)
        , FUtf8Page(Utf8Page)
        , FResult(Result)
    {}

    // A hit ends only the sibling list it lies in; the callers up the recursion go on. Links x and
    // y in one cell and z in the next therefore give x and z.
    void Walk(const std::vector<const GumboNode *> &Elements)
    {
        for (const GumboNode *element : Elements) {
            if (TakeLink(element))
                return;
            const std::vector<const GumboNode *> children = elementChildren(element);
            if (!children.empty())
                Walk(children);
        }
    }

private:
    // True when the element is a search link that ends this collection.
    bool TakeLink(const GumboNode *Element)
    {
        if (Element->v.element.tag != GUMBO_TAG_A)
            return false;
        QString text = innerTextOf(Element).trimmed();
        // Keeps the first line, so "Song<br>Artist" gives "Song". Trimming beforehand keeps a
        // leading <br> from making that line empty; with no break, left(-1) returns the whole
        // text.
        text = text.left(text.indexOf(u'\n')).trimmed();
        const GumboAttribute *attribute = gumbo_get_attribute(&Element->v.element.attributes, "href");
        const QString href = attribute ? songListHref(FBase, QString::fromUtf8(attribute->value).trimmed()) : QString();
        if (text.isEmpty() || href.isEmpty() || !FIsSearchUrl(href))
            return false;
        // The link text stands in when the address has no value under the query key. The key is
        // matched case-sensitively, and names and values are read as parallel lists.
        QString keyword = text;
        QString base;
        QStringList names, values;
        if (TUltraWebUtils::ParseUrlQuery(href, base, names, values)) {
            const qsizetype at = names.indexOf(FQueryKey);
            if (at >= 0 && !values.at(at).isEmpty())
                keyword = TUltraText::DecodeEscapes(values.at(at), FUtf8Page);
        }
        keyword = TUltraText::NormalizeText(keyword, u' ');
        if (keyword.isEmpty())
            return false;
        // A repeated keyword is not added again, yet it still ends its sibling list like a new
        // one.
        if (!FResult.Keywords.contains(keyword, Qt::CaseInsensitive))
            FResult.Keywords.append(keyword);
        FResult.Found = true;
        return true;
    }

    QUrl FBase;
    const std::function<bool(const QString &)> &FIsSearchUrl;
    QString FQueryKey;
    bool FUtf8Page;
    TSongListDocumentResult &FResult;
};

} // namespace

// IsSearchUrl must be callable: an empty std::function throws at the first link with both text and
// address.
TSongListDocumentResult WalkSongListDocument(const QString &Html, const QString &PageUrl,
                                             const std::function<bool(const QString &)> &IsSearchUrl,
                                             const QString &QueryKey)
{
    TSongListDocumentResult result;
    // Declared before the output so that it is destroyed after it: gumbo's original_tag pieces
    // point into these bytes.
    const QByteArray bytes = Html.toUtf8();
    GumboOutputPtr output(
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), static_cast<size_t>(bytes.size())),
        destroyOutput);
    if (!output || !isElement(output->root))
        return result;
    if (const GumboNode *title = findFirst(output->root, GUMBO_TAG_TITLE))
        result.Title = innerTextOf(title).simplified();
    Walker walker(QUrl(PageUrl), IsSearchUrl, QueryKey, songListPageIsUtf8(output->root), result);
    // DIV is tried only if no NOBR led to a keyword, and TD only if DIV failed too.
    for (const QString &tag : {QStringLiteral("NOBR"), QStringLiteral("DIV"), QStringLiteral("TD")}) {
        if (result.Found)
            break;
        std::vector<const GumboNode *> elements;
        // Nested elements are listed in their own right, so a DIV skipped because a link before it
        // ended its sibling list is still walked. Those reached twice only repeat keywords already
        // held.
        collectByTag(output->root, tag, elements);
        if (!elements.empty())
            walker.Walk(elements);
    }
    return result;
}
