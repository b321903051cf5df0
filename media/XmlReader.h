#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <map>
#include <memory>

namespace pugi {
class xml_document;
struct xml_node_struct;
} // namespace pugi

// A read-only view of one element of a parsed document. Texts come out
// decoded by the document's encoding: UTF-8 when it says so, else the ANSI
// code page the programs write.
class TUltraXmlElement
{
public:
    TUltraXmlElement() = default;

    bool IsNull() const { return FNode == nullptr; }
    QString Name() const;

    // The first child element of that name, any case; a null element when
    // there is none.
    TUltraXmlElement FindChild(QStringView name) const;
    // Child elements named prefix followed by a decimal number (written as
    // a number is written: no sign, no leading zeros), by that number; the
    // first element of each name only.
    std::map<qint64, TUltraXmlElement> NumberedChildren(QStringView prefix) const;

    // An absent attribute reads as an empty text.
    QString Attribute(QStringView name) const;
    // Decimal (or "$"/"0x" hexadecimal); fallback when empty or invalid.
    int AttributeInt(QStringView name, int fallback = 0) const;
    // "." decimal; fallback when invalid.
    float AttributeFloat(QStringView name, float fallback = 0) const;
    QString Text() const;

private:
    friend class TUltraXmlDocument;
    TUltraXmlElement(pugi::xml_node_struct *node, bool utf8) : FNode(node), FUtf8(utf8) {}
    QString decode(const char *bytes) const;

    pugi::xml_node_struct *FNode = nullptr;
    bool FUtf8 = false;
};

// A parsed document; its elements live as long as it does.
class TUltraXmlDocument
{
public:
    TUltraXmlDocument();
    ~TUltraXmlDocument();
    TUltraXmlDocument(const TUltraXmlDocument &) = delete;
    TUltraXmlDocument &operator=(const TUltraXmlDocument &) = delete;

    // False for text that is no well-formed document.
    bool Parse(QByteArrayView bytes);
    TUltraXmlElement Root() const;

private:
    std::unique_ptr<pugi::xml_document> FDocument;
    bool FUtf8 = false;
};
