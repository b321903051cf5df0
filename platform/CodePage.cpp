#include "platform/CodePage.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace platform {
namespace {

QMutex &codePageMutex()
{
    static QMutex mutex;
    return mutex;
}

QByteArray &codePageName()
{
    static QByteArray name = "GBK";
    return name;
}

// Moves on with every change of the code page.
std::atomic<int> codePageGeneration{0};

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// iconv descriptors are not thread-safe: each thread opens its own, once
// per code page (opening one for every text costs more than converting it).
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; on an unconvertible unit writes replacement and
    // skips skipUnit bytes (or 4 for a UTF-16 surrogate pair when wide).
    // With references, an unconvertible character of UTF-16 input is
    // written as "&#N;" instead.
    QByteArray convert(const char *input, size_t length, QByteArrayView replacement, size_t skipUnit, bool inputIsUtf16,
                       bool references = false)
    {
        QByteArray out;
        convert(input, length, replacement, skipUnit, inputIsUtf16, references, out);
        return out;
    }

    // The same into out, whose storage is reused.
    void convert(const char *input, size_t length, QByteArrayView replacement, size_t skipUnit, bool inputIsUtf16,
                 bool references, QByteArray &out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // no state from the last text
        out.resize(static_cast<qsizetype>(length * 2 + 16));
        char *in = const_cast<char *>(input);
        size_t inLeft = length;
        char *outPtr = out.data();
        size_t outLeft = static_cast<size_t>(out.size());
        while (inLeft > 0) {
            size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            // EILSEQ or EINVAL: replace one unit and go on.
            size_t skip = skipUnit;
            char32_t codePoint = 0;
            if (inputIsUtf16 && inLeft >= 2) {
                char16_t u[2] = {0, 0};
                memcpy(u, in, inLeft >= 4 ? 4 : 2);
                codePoint = u[0];
                if (inLeft >= 4 && QChar::isHighSurrogate(u[0]) && QChar::isLowSurrogate(u[1])) {
                    skip = 4;
                    codePoint = QChar::surrogateToUcs4(u[0], u[1]);
                }
            }
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            QByteArray reference;
            QByteArrayView written = replacement;
            if (references && inputIsUtf16) {
                reference = "&#" + QByteArray::number(quint32(codePoint)) + ';';
                written = reference;
            }
            if (outLeft < static_cast<size_t>(written.size())) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2 + written.size());
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
            }
            memcpy(outPtr, written.data(), static_cast<size_t>(written.size()));
            outPtr += written.size();
            outLeft -= static_cast<size_t>(written.size());
        }
        out.resize(outPtr - out.data());
    }

private:
    iconv_t m_cd;
};

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *kUtf16 = "UTF-16LE";
#else
constexpr const char *kUtf16 = "UTF-16BE";
#endif

// The descriptor of this thread for one direction of the code page.
Converter &threadConverter(bool toAnsi)
{
    struct Slot {
        int generation = -1;
        std::unique_ptr<Converter> converter;
    };
    thread_local Slot perDirection[2];
    Slot &slot = perDirection[toAnsi ? 0 : 1];
    const int generation = codePageGeneration.load();
    if (slot.generation != generation || !slot.converter) {
        const QByteArray name = ansiCodePage();
        slot.converter = toAnsi ? std::make_unique<Converter>(name.constData(), kUtf16)
                                : std::make_unique<Converter>(kUtf16, name.constData());
        slot.generation = generation;
    }
    return *slot.converter;
}

} // namespace

QByteArray ansiCodePage()
{
    QMutexLocker lock(&codePageMutex());
    return codePageName();
}

bool setAnsiCodePage(const QByteArray &iconvName)
{
    Converter probe(iconvName.constData(), kUtf16);
    if (!probe.valid())
        return false;
    QMutexLocker lock(&codePageMutex());
    codePageName() = iconvName;
    ++codePageGeneration;
    return true;
}

QByteArray toAnsi(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    Converter &conv = threadConverter(true);
    if (!conv.valid())
        return text.toLatin1();
    return conv.convert(reinterpret_cast<const char *>(text.utf16()),
                        static_cast<size_t>(text.size()) * 2, "?", 2, true);
}

QByteArray toAnsiWithReferences(QStringView text)
{
    QString escaped;
    if (text.contains(u"&#")) {
        escaped = text.toString();
        escaped.replace(QStringLiteral("&#"), QStringLiteral("&#38;#"));
        text = escaped;
    }
    if (isAscii(text))
        return text.toLatin1();
    Converter &conv = threadConverter(true);
    if (!conv.valid())
        return text.toLatin1();
    return conv.convert(reinterpret_cast<const char *>(text.utf16()), static_cast<size_t>(text.size()) * 2, "?", 2,
                        true, true);
}

namespace {

// Whether the code page holds the character: such a character is never
// written as a reference, so a reference to it is text of its own.
bool ansiHolds(char32_t codePoint)
{
    if (codePoint < 0x80)
        return true;
    if (QChar::isSurrogate(codePoint))
        return false;
    const QString text = QString::fromUcs4(&codePoint, 1);
    return fromAnsi(toAnsi(text)) == text;
}

} // namespace

QString decodeCharacterReferences(QStringView text)
{
    qsizetype at = text.indexOf(u"&#");
    if (at < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (; at >= 0; at = text.indexOf(u"&#", from)) {
        out += text.mid(from, at - from);
        // "&#" digits ";", or "&#x" hexadecimal digits ";": at most seven.
        const qsizetype semicolon = text.indexOf(u';', at + 2);
        QStringView digits =
            semicolon > at + 2 && semicolon - at <= 11 ? text.sliced(at + 2, semicolon - at - 2) : QStringView();
        const bool hex = digits.startsWith(u'x') || digits.startsWith(u'X');
        if (hex)
            digits = digits.sliced(1);
        bool ok = false;
        const uint value = !digits.isEmpty() && isAscii(digits) && QChar(digits.front()).isLetterOrNumber()
                               ? digits.toLatin1().toUInt(&ok, hex ? 16 : 10)
                               : 0;
        // Only what the writer makes: a character the code page cannot
        // hold, or the "&" of a "&#" of the text. Any other reference
        // (an "&#39;" of a page template, say) stays as it is.
        const bool escapedAmpersand = ok && value == '&' && !hex && text.sliced(semicolon + 1).startsWith(u'#');
        if (!ok || value == 0 || value > 0x10FFFF || (!escapedAmpersand && ansiHolds(value))) {
            // No reference: the "&" stands for itself.
            out += u'&';
            from = at + 1;
            continue;
        }
        if (value >= 0x10000) {
            out += QChar(QChar::highSurrogate(value));
            out += QChar(QChar::lowSurrogate(value));
        } else {
            out += QChar(char16_t(value));
        }
        from = semicolon + 1;
    }
    out += text.mid(from);
    return out;
}

QString fromAnsiWithReferences(QByteArrayView bytes)
{
    const QString text = fromAnsi(bytes);
    return bytes.contains("&#") ? decodeCharacterReferences(text) : text;
}

QString fromAnsi(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    Converter &conv = threadConverter(false);
    if (!conv.valid())
        return QString::fromLatin1(bytes);
    static const char16_t question = u'?';
    // A library's load converts a few hundred thousand names: the wide
    // text goes through one buffer of the thread, not one of its own each.
    thread_local QByteArray wide;
    conv.convert(bytes.data(), static_cast<size_t>(bytes.size()),
                 QByteArrayView(reinterpret_cast<const char *>(&question), 2), 1, false, false, wide);
    const QString text(reinterpret_cast<const QChar *>(wide.constData()), wide.size() / 2);
    if (wide.capacity() > 64 * 1024)
        wide = QByteArray(); // a long text's buffer is not kept
    return text;
}

void fromAnsi(QByteArrayView bytes, QString &into)
{
    if (!isAscii(bytes)) {
        into = fromAnsi(bytes);
        return;
    }
    into.resize(bytes.size());
    QChar *to = into.data();
    for (const char c : bytes)
        *to++ = QLatin1Char(c);
}

qsizetype ansiSafeLength(QByteArrayView bytes, qsizetype maxLength)
{
    if (maxLength >= bytes.size())
        return bytes.size();
    qsizetype i = 0;
    while (i < maxLength) {
        const qsizetype step = isAnsiLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + step > maxLength)
            break;
        i += step;
    }
    return i;
}

qsizetype ansiSafeLengthWithReferences(QByteArrayView bytes, qsizetype maxLength)
{
    const qsizetype length = ansiSafeLength(bytes, maxLength);
    if (length >= bytes.size())
        return length;
    // A reference is at most "&#1114111;": a "&#" this close to the cut
    // without its ";" before it goes whole.
    const qsizetype from = std::max<qsizetype>(0, length - 10);
    const qsizetype start = bytes.first(length).lastIndexOf("&#");
    if (start >= from && bytes.first(length).indexOf(';', start) < 0)
        return start;
    return length;
}

QByteArray upperAscii(QByteArrayView bytes)
{
    QByteArray out(bytes.data(), bytes.size());
    for (char &c : out)
        c = upperAscii(c);
    return out;
}

int compareIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(static_cast<unsigned char>(upperAscii(a[i])))
                      - int(static_cast<unsigned char>(upperAscii(b[i])));
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace platform
