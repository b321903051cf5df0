/*
 * Parses XML with pugixml and hands out light element views of the tree. Parse loads the bytes and
 * settles whether texts are UTF-8 or ANSI; Root passes that flag to the first element, and each
 * element passes it on to the children it returns. An element holds a bare pointer into the
 * document's tree, so another Parse on the same document leaves earlier elements dangling. Lookups
 * on a null element give null or empty results, so calls can be chained without checks between
 * them.
 */
#include "media/XmlReader.h"

#include "foundation/UltraText.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

#include <pugixml.hpp>

namespace {

pugi::xml_node nodeOf(pugi::xml_node_struct *node)
{
    return pugi::xml_node(node);
}

bool sameName(const char *name, QStringView wanted)
{
    return QString::fromUtf8(name).compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

// pugixml has already resolved one layer of entities here. In ANSI files a reference that belongs
// to the text itself is still spelled out at this point and is resolved by this call.
QString TUltraXmlElement::decode(const char *bytes) const
{
    return FUtf8 ? QString::fromUtf8(bytes) : platform::fromAnsiWithReferences(bytes);
}

QString TUltraXmlElement::Name() const
{
    return FNode ? decode(nodeOf(FNode).name()) : QString();
}

TUltraXmlElement TUltraXmlElement::FindChild(QStringView name) const
{
    if (!FNode)
        return {};
    // Comments and text nodes are siblings of the elements too, hence the type check.
    for (pugi::xml_node child = nodeOf(FNode).first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && sameName(child.name(), name))
            return TUltraXmlElement(child.internal_object(), FUtf8);
    return {};
}

std::map<qint64, TUltraXmlElement> TUltraXmlElement::NumberedChildren(QStringView prefix) const
{
    std::map<qint64, TUltraXmlElement> result;
    if (!FNode)
        return result;
    for (pugi::xml_node child = nodeOf(FNode).first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = QString::fromUtf8(child.name());
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(name).mid(prefix.size());
        // Eighteen digits stay below the qint64 limit of about 9.22e18, so the conversion cannot
        // overflow. With prefix "Item", "Item0" and "Item12" pass, while "Item" and "Item07" are
        // skipped.
        if (digits.isEmpty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == u'0'))
            continue;
        bool allDigits = true;
        // Compared by range because QChar::isDigit would also accept the digits of other scripts.
        for (QChar c : digits)
            allDigits = allDigits && c >= u'0' && c <= u'9';
        if (!allDigits)
            continue;
        // emplace leaves an existing key alone, so of "Item5" and "item5" the earlier one stays.
        result.emplace(digits.toLongLong(), TUltraXmlElement(child.internal_object(), FUtf8));
    }
    return result;
}

QString TUltraXmlElement::Attribute(QStringView name) const
{
    if (!FNode)
        return QString();
    for (pugi::xml_attribute a = nodeOf(FNode).first_attribute(); a; a = a.next_attribute())
        if (sameName(a.name(), name))
            return decode(a.value());
    return QString();
}

int TUltraXmlElement::AttributeInt(QStringView name, int fallback) const
{
    return TUltraText::TextToIntDef(Attribute(name).trimmed(), fallback);
}

float TUltraXmlElement::AttributeFloat(QStringView name, float fallback) const
{
    double value = 0;
    if (!platform::regional::parseFloat(Attribute(name).trimmed(), &value))
        return fallback;
    return static_cast<float>(value);
}

// pugixml gives the first text or CDATA child only; later pieces are not joined on.
QString TUltraXmlElement::Text() const
{
    return FNode ? decode(nodeOf(FNode).text().get()) : QString();
}

TUltraXmlDocument::TUltraXmlDocument() : FDocument(std::make_unique<pugi::xml_document>())
{
}

TUltraXmlDocument::~TUltraXmlDocument() = default;

bool TUltraXmlDocument::Parse(QByteArrayView bytes)
{
    // Bytes are taken as they are; the declaration says how to decode them.
    const pugi::xml_parse_result result =
        FDocument->load_buffer(bytes.data(), size_t(bytes.size()),
                               pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    // pugixml keeps the part it read before an error; the reset drops it, so Root is null after a
    // failure.
    if (!result || !FDocument->document_element()) {
        FDocument->reset();
        return false;
    }
    // Without parse_declaration pugixml would drop this node and the encoding could not be read.
    const pugi::xml_node declaration = FDocument->first_child();
    const QString encoding = declaration.type() == pugi::node_declaration
                                 ? QString::fromLatin1(declaration.attribute("encoding").value())
                                 : QString();
    if (encoding.isEmpty()) {
        // XML without a declaration is UTF-8; old files of ours may not be.
        const QByteArrayView text(bytes);
        // Invalid UTF-8 does not survive the round trip: a lone byte C4 decodes to U+FFFD, which
        // encodes as EF BF BD, so the texts differ and ANSI is chosen.
        FUtf8 = QString::fromUtf8(text).toUtf8() == text;
    } else {
        FUtf8 = encoding.compare(u"utf-8", Qt::CaseInsensitive) == 0
                || encoding.compare(u"utf8", Qt::CaseInsensitive) == 0;
    }
    return true;
}

TUltraXmlElement TUltraXmlDocument::Root() const
{
    return TUltraXmlElement(FDocument->document_element().internal_object(), FUtf8);
}
