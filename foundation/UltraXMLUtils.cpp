#include "foundation/UltraXMLUtils.h"

#include "foundation/UltraText.h"
#include "platform/CodePage.h"

QString TUltraXMLUtils::DecodeEscapes(const QString &Text)
{
    return TUltraText::DecodeEscapes(Text);
}

QByteArray TUltraXMLUtils::EscapeDoubleByteBytes(QByteArrayView Bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto isHigh = [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte >= 127 && byte <= 254;
    };
    QByteArray result;
    result.reserve(Bytes.size() * 3);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        if (i + 1 < Bytes.size() && isHigh(Bytes[i]) && isHigh(Bytes[i + 1])) {
            for (int k = 0; k < 2; ++k) {
                const auto byte = static_cast<unsigned char>(Bytes[i + k]);
                result.append('%').append(hex[byte >> 4]).append(hex[byte & 0x0F]);
            }
            ++i;
        } else {
            result.append(Bytes[i]);
        }
    }
    return result;
}

QString TUltraXMLUtils::EscapeDoubleByteChars(const QString &Text)
{
    return platform::fromAnsi(EscapeDoubleByteBytes(platform::toAnsi(Text)));
}

QString TUltraXMLUtils::EscapeUrlChars(const QString &Text)
{
    QString result;
    result.reserve(Text.size());
    for (const QChar ch : Text) {
        switch (ch.unicode()) {
        case u'"': result.append(QLatin1String("%22")); break;
        case u'<': result.append(QLatin1String("%3c")); break;
        case u'>': result.append(QLatin1String("%3e")); break;
        case u' ': result.append(QLatin1String("%20")); break;
        default: result.append(ch);
        }
    }
    return result;
}
