/*
 * Scans HTML text for start tags and hands each one, with its attributes decoded, to a callback in
 * document order. A single forward pass moves an index from one "<" to the next; helpers step over
 * comments, declarations, end tags and raw text, returning the index to go on from, or -1 when the
 * text ends first, which stops the scan. No tree is built and nesting is not checked. Attribute
 * values pass through the character reference decoder before the tag is delivered.
 */
#include "web/HtmlTagTokenizer.h"

namespace {

// Only ASCII letters open a tag, so "<3" or "< b" in running text is not taken for one.
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Elements whose content a browser reads as plain text up to their end tag.
bool isRawTextElement(QStringView name)
{
    static const char *const names[] = {"script", "style", "textarea", "title", "xmp", "iframe", "noembed"};
    for (const char *raw : names) {
        if (name.compare(QLatin1StringView(raw), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Holds a view of the text and a reference to the callback, copying neither, so both must outlive
// the scanner.
class Scanner
{
public:
    Scanner(QStringView html, const THtmlTagTokenizer::TStartTagEvent &onStartTag)
        : m_html(html), m_onStartTag(onStartTag)
    {
    }

    void run()
    {
        qsizetype i = 0;
        const qsizetype n = m_html.size();
        while (i < n) {
            const qsizetype open = m_html.indexOf(u'<', i);
            if (open < 0)
                return;
            i = open;
            const QStringView rest = m_html.mid(i);
            // This test must come before the "<!" one, which would also match a comment and end it
            // at the first ">" inside it.
            if (rest.startsWith(u"<!--")) {
                i = skipComment(i);
            } else if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
                i = skipPast(u'>', i + 2);
            } else if (rest.startsWith(u"</")) {
                i = rest.size() > 2 && rest[2] == u'>' ? i + 3 : skipPast(u'>', i + 2);
            } else if (rest.size() > 1 && isAsciiLetter(rest[1])) {
                THtmlStartTag tag;
                i = readStartTag(i + 1, tag);
                if (i < 0)
                    return; // the page ends inside the tag
                // The tag is a local of this pass, so a callback that wants it later must copy it.
                m_onStartTag(tag);
                if (!tag.SelfClosing && isRawTextElement(tag.Name))
                    i = skipRawText(i, tag.Name);
            } else {
                // A "<" that opens nothing is text; stepping over it keeps the search from finding
                // the same one forever.
                ++i;
            }
            if (i < 0)
                return;
        }
    }

private:
    // Index after the next c at or after from; -1 when there is none.
    qsizetype skipPast(QChar c, qsizetype from) const
    {
        const qsizetype at = m_html.indexOf(c, from);
        return at < 0 ? -1 : at + 1;
    }

    qsizetype skipComment(qsizetype at) const
    {
        // The search for the end starts after the opening dashes, so the two short forms, which
        // share those dashes, need their own checks.
        const QStringView body = m_html.mid(at + 4);
        if (body.startsWith(u'>'))
            return at + 5; // "<!-->"
        if (body.startsWith(u"->"))
            return at + 6; // "<!--->"
        const qsizetype end = m_html.indexOf(u"-->", at + 4);
        const qsizetype bang = m_html.indexOf(u"--!>", at + 4);
        if (end < 0 && bang < 0)
            return -1;
        // Whichever terminator comes first wins: in "<!--a--!>b-->" bang is 5 and end is 10, so
        // scanning resumes at 9, on the "b".
        if (bang >= 0 && (end < 0 || bang < end))
            return bang + 4;
        return end + 3;
    }

    // From after a raw-text element's start tag to its end tag.
    qsizetype skipRawText(qsizetype from, QStringView name) const
    {
        const qsizetype n = m_html.size();
        qsizetype at = from;
        while ((at = m_html.indexOf(u"</", at)) >= 0) {
            const qsizetype after = at + 2 + name.size();
            // The character after the name must end it, so "</scripts>" does not close a script.
            // Testing after == n first keeps the index within the text.
            if (after <= n && m_html.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (after == n || isSpace(m_html[after]) || m_html[after] == u'/' || m_html[after] == u'>'))
                return at;
            // The returned index is that of the "</" itself, so run() then reads the end tag
            // through its ordinary branch.
            at += 2;
        }
        return -1;
    }

    // Reads a start tag whose name begins at from; the index after its ">",
    // or -1 when the text ends first.
    qsizetype readStartTag(qsizetype from, THtmlStartTag &tag) const
    {
        const qsizetype n = m_html.size();
        qsizetype i = from;
        while (i < n && !isSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>')
            ++i;
        tag.Name = m_html.mid(from, i - from).toString();
        while (true) {
            // Before an attribute name.
            while (i < n && (isSpace(m_html[i]) || m_html[i] == u'/')) {
                // Only a "/" directly before ">" marks the tag self-closing; elsewhere it merely
                // separates, so "<a/b>" has an attribute "b".
                if (m_html[i] == u'/' && i + 1 < n && m_html[i + 1] == u'>') {
                    tag.SelfClosing = true;
                    return i + 2;
                }
                ++i;
            }
            if (i >= n)
                return -1;
            if (m_html[i] == u'>')
                return i + 1;
            // The name; a leading "=" belongs to it.
            const qsizetype nameStart = i++;
            // The first character was already taken unchecked, so every pass consumes something
            // and "<a =x>" yields one attribute named "=x".
            while (i < n && !isSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>' && m_html[i] != u'=')
                ++i;
            THtmlAttribute attribute;
            attribute.Name = m_html.mid(nameStart, i - nameStart).toString();
            // Looks past spaces for the "=", so "a = b" is one attribute while "a b" is two, the
            // first without a value.
            qsizetype j = i;
            while (j < n && isSpace(m_html[j]))
                ++j;
            if (j < n && m_html[j] == u'=') {
                i = j + 1;
                while (i < n && isSpace(m_html[i]))
                    ++i;
                if (i >= n)
                    return -1;
                const QChar quote = m_html[i];
                if (quote == u'"' || quote == u'\'') {
                    const qsizetype close = m_html.indexOf(quote, i + 1);
                    if (close < 0)
                        return -1;
                    attribute.Value = THtmlTagTokenizer::DecodeAttributeValue(m_html.mid(i + 1, close - i - 1));
                    i = close + 1;
                } else if (quote != u'>') {
                    const qsizetype valueStart = i;
                    // A "/" belongs to an unquoted value: "<a href=x/>" gives "x/" and is not
                    // self-closing.
                    while (i < n && !isSpace(m_html[i]) && m_html[i] != u'>')
                        ++i;
                    attribute.Value = THtmlTagTokenizer::DecodeAttributeValue(m_html.mid(valueStart, i - valueStart));
                }
            } else {
                i = j;
            }
            // Repeated names are all kept, in source order.
            tag.Attributes.append(attribute);
        }
    }

    QStringView m_html;
    const THtmlTagTokenizer::TStartTagEvent &m_onStartTag;
};

// The code point a numeric reference stands for, as a browser reads it.
char32_t numericReference(char32_t value)
{
    // Windows-1252 meanings of the C1 range, which pages rely on.
    static const char16_t c1[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
                                    0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    // Zero, surrogates and values beyond Unicode are no valid characters and become U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    // For example, 147 is 0x93, index 19 in the table, giving the left double quote U+201C.
    if (value >= 0x80 && value <= 0x9F)
        return c1[value - 0x80];
    return value;
}

} // namespace

// Returns the first match, ignoring case, so the earliest of repeated attributes counts. Value is
// left untouched when there is none.
bool THtmlStartTag::FindAttribute(QStringView AttributeName, QString &Value) const
{
    for (const THtmlAttribute &attribute : Attributes) {
        if (attribute.Name.compare(AttributeName, Qt::CaseInsensitive) == 0) {
            Value = attribute.Value;
            return true;
        }
    }
    return false;
}

// The callback runs synchronously, before this returns; an empty one skips the scan altogether.
void THtmlTagTokenizer::ScanStartTags(QStringView Html, const TStartTagEvent &OnStartTag)
{
    if (OnStartTag)
        Scanner(Html, OnStartTag).run();
}

QList<THtmlStartTag> THtmlTagTokenizer::StartTags(QStringView Html)
{
    QList<THtmlStartTag> tags;
    ScanStartTags(Html, [&](const THtmlStartTag &tag) { tags.append(tag); });
    return tags;
}

// Decodes in one pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
QString THtmlTagTokenizer::DecodeAttributeValue(QStringView Value)
{
    if (!Value.contains(u'&'))
        return Value.toString();
    // The names include the semicolon and match case-sensitively, so "&amp" without one, or
    // "&AMP;", stays as written.
    static const struct
    {
        const char16_t *name;
        char16_t value;
    } named[] = {{u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", 0xA0}};
    QString out;
    out.reserve(Value.size());
    qsizetype i = 0;
    const qsizetype n = Value.size();
    while (i < n) {
        const QChar c = Value[i];
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView rest = Value.mid(i + 1);
        bool decoded = false;
        if (rest.startsWith(u'#')) {
            const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
            qsizetype j = hex ? 2 : 1;
            char32_t number = 0;
            bool digits = false;
            while (j < rest.size()) {
                const char16_t d = rest[j].unicode();
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                if (digit < 0)
                    break;
                digits = true;
                // Once past 0x10FFFF the number stops growing, so a long run of digits cannot wrap
                // round to a valid character; the digits are still consumed.
                number = number > 0x10FFFF ? number : number * (hex ? 16 : 10) + char32_t(digit);
                ++j;
            }
            if (digits) {
                const char32_t code = numericReference(number);
                out.append(QString::fromUcs4(&code, 1));
                // j counts from the "#", the 1 covers the "&", and a closing semicolon is
                // optional: "&#65;" advances 1 + 3 + 1 = 5.
                i += 1 + j + (j < rest.size() && rest[j] == u';' ? 1 : 0);
                decoded = true;
            }
        } else {
            for (const auto &entity : named) {
                const QStringView name(entity.name);
                if (rest.startsWith(name)) {
                    out.append(QChar(entity.value));
                    i += 1 + name.size();
                    decoded = true;
                    break;
                }
            }
        }
        // An unrecognised "&" is copied literally, which keeps query strings such as "?a=1&b=2"
        // intact.
        if (!decoded) {
            out.append(c);
            ++i;
        }
    }
    return out;
}
