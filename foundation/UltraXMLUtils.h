#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Decoding of character references and %XX escapes, and the two escapings
// that the programs apply to URLs.
class TUltraXMLUtils
{
public:
    // "&quot;", "&amp;", "&lt;", "&gt;", "&nbsp;", "&#N;" and %XX; the same
    // decoding as TUltraText::DecodeEscapes.
    static QString DecodeEscapes(const QString &Text);

    // Each pair of bytes both in 127..254 (a double-byte character of the
    // code page) becomes %XX%XX with upper-case digits; every other byte stays.
    static QByteArray EscapeDoubleByteBytes(QByteArrayView Bytes);
    // The same on the text's bytes in the ANSI code page.
    static QString EscapeDoubleByteChars(const QString &Text);

    // Double quote, "<", ">" and blank become %22, %3c, %3e and %20. Meant for
    // whole URLs; a value put into a query needs TUltraWebUtils::EncodeQueryValue.
    static QString EscapeUrlChars(const QString &Text);
};
