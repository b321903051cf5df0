/*
 * Builds a tree of elements in memory and prints it as XML bytes. The setters turn every value
 * into its final bytes at once, and Write later walks the tree depth first, escaping values and
 * texts but copying names as they are. Conversion and escaping are separate steps: a numeric
 * reference put in for a character outside the code page has its "&" escaped on output, and the
 * reader undoes both layers in reverse order.
 */
#include "media/XmlWriter.h"

#include "platform/CodePage.h"

#include <charconv>

TUltraXmlNode::TUltraXmlNode(QByteArray name) : FName(std::move(name))
{
}

// The parent owns the child. The pointer stays valid while siblings are added, since the vector
// moves only the unique_ptrs, and it dies with the parent.
TUltraXmlNode *TUltraXmlNode::AddChild(const QByteArray &name)
{
    FChildren.push_back(std::make_unique<TUltraXmlNode>(name));
    return FChildren.back().get();
}

// Names are compared exactly, so "Id" and "ID" are two attributes here although the reader takes
// them for one name. Attributes are written in the order of their first setting.
void TUltraXmlNode::setRaw(const QByteArray &name, QByteArray value)
{
    for (auto &attribute : FAttributes) {
        if (attribute.first == name) {
            attribute.second = std::move(value);
            return;
        }
    }
    FAttributes.emplace_back(name, std::move(value));
}

void TUltraXmlNode::SetAttribute(const QByteArray &name, QStringView value)
{
    setRaw(name, platform::toAnsiWithReferences(value));
}

void TUltraXmlNode::SetAttributeInt(const QByteArray &name, qint64 value)
{
    setRaw(name, QByteArray::number(value));
}

void TUltraXmlNode::SetAttributeFloat(const QByteArray &name, float value)
{
    setRaw(name, TUltraXmlWriter::FloatText(value));
}

void TUltraXmlNode::SetAttributeBool(const QByteArray &name, bool value)
{
    setRaw(name, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void TUltraXmlNode::SetText(QStringView text)
{
    FText = platform::toAnsiWithReferences(text);
}

// to_chars ignores the locale and writes no terminating zero, so the length comes from the
// returned pointer. 0.1f gives "0.1", not the digits of its double value; 64 bytes are ample for
// any float.
QByteArray TUltraXmlWriter::FloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

// One pass over the input, so the "&" of an entity just written is not escaped again.
QByteArray TUltraXmlWriter::Escape(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

void writeNode(QByteArray &out, const TUltraXmlNode &node, int depth)
{
    const QByteArray indent(depth * 2, ' ');
    out += indent;
    out += '<';
    out += node.Name();
    for (const auto &[name, value] : node.Attributes()) {
        out += ' ';
        out += name;
        out += "=\"";
        out += TUltraXmlWriter::Escape(value);
        out += '"';
    }
    // An empty text counts as none: SetText with an empty string still gives "<Name/>".
    if (node.Children().empty() && node.Text().isEmpty()) {
        out += "/>\r\n";
        return;
    }
    out += '>';
    if (node.Children().empty()) {
        out += TUltraXmlWriter::Escape(node.Text());
    } else {
        out += "\r\n";
        // Beside children the text gets a line of its own, ahead of them even if it was set after
        // they were added.
        if (!node.Text().isEmpty()) {
            out += indent + "  ";
            out += TUltraXmlWriter::Escape(node.Text());
            out += "\r\n";
        }
        for (const auto &child : node.Children())
            writeNode(out, *child, depth + 1);
        out += indent;
    }
    out += "</";
    out += node.Name();
    out += ">\r\n";
}

} // namespace

// The encoding is only printed, not applied; passing another name here leaves the bytes of the
// nodes unchanged.
QByteArray TUltraXmlWriter::Write(const TUltraXmlNode &root, QByteArrayView encoding)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"";
    out += encoding;
    out += "\"?>\r\n";
    writeNode(out, root, 0);
    return out;
}
