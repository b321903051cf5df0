#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

// One element of a document being written. Names and values are kept as the
// bytes that go out: text is converted to the ANSI code page when it is set
// (what it cannot hold as numeric character references of the text, which
// the reader gives back), so the writer's output carries exactly those
// bytes.
class TUltraXmlNode
{
public:
    explicit TUltraXmlNode(QByteArray name);
    TUltraXmlNode(const TUltraXmlNode &) = delete;
    TUltraXmlNode &operator=(const TUltraXmlNode &) = delete;

    const QByteArray &Name() const { return FName; }

    TUltraXmlNode *AddChild(const QByteArray &name);
    // A second write of a name replaces the value and keeps its place.
    void SetAttribute(const QByteArray &name, QStringView value);
    void SetAttributeInt(const QByteArray &name, qint64 value);
    // Shortest text that reads back as the same float, with "." always.
    void SetAttributeFloat(const QByteArray &name, float value);
    void SetAttributeBool(const QByteArray &name, bool value); // "1" / "0"
    void SetText(QStringView text);

    const std::vector<std::pair<QByteArray, QByteArray>> &Attributes() const { return FAttributes; }
    const std::vector<std::unique_ptr<TUltraXmlNode>> &Children() const { return FChildren; }
    const QByteArray &Text() const { return FText; }

private:
    void setRaw(const QByteArray &name, QByteArray value);

    QByteArray FName;
    std::vector<std::pair<QByteArray, QByteArray>> FAttributes;
    std::vector<std::unique_ptr<TUltraXmlNode>> FChildren;
    QByteArray FText;
};

// Writes a document in the one layout of the programs: the XML declaration,
// one element per line, CR LF line ends, two blanks of indentation per level,
// empty elements closed as "<Name/>", text elements on one line.
class TUltraXmlWriter
{
public:
    TUltraXmlWriter() = delete;

    // encoding: the name the declaration carries; it must name the code
    // page the node texts were converted to.
    static QByteArray Write(const TUltraXmlNode &root, QByteArrayView encoding);

    // "&", "<", ">", "'" and '"' as entities; tab, CR and LF as character
    // references so that they survive attribute normalisation.
    static QByteArray Escape(QByteArrayView text);

    static QByteArray FloatText(float value);
};
