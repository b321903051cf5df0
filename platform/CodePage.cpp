#include "platform/CodePage.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <vector>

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

// The code page as tables, made once from iconv's own answers for every
// byte and byte pair: a library's load converts a few hundred thousand
// names, and iconv costs far more per text than a look-up per character.
// Anything the tables do not hold for certain (a character iconv writes
// other than as the byte pair that reads back as it) goes to iconv.
class CodeTables
{
public:
    explicit CodeTables(const QByteArray &name)
    {
        const iconv_t decoder = iconv_open(kUtf16, name.constData());
        const iconv_t encoder = iconv_open(name.constData(), kUtf16);
        if (decoder != reinterpret_cast<iconv_t>(-1) && encoder != reinterpret_cast<iconv_t>(-1))
            m_usable = build(decoder) && verify(encoder);
        if (decoder != reinterpret_cast<iconv_t>(-1))
            iconv_close(decoder);
        if (encoder != reinterpret_cast<iconv_t>(-1))
            iconv_close(encoder);
    }

    bool usable() const { return m_usable; }

    // As the converter decodes: a byte or pair that is no character
    // becomes "?" and one byte is skipped. *exact (when asked) tells
    // whether encoding the text gives these very bytes back: every byte
    // and pair was a character that is written as it was read.
    QString decode(QByteArrayView bytes, bool *exact = nullptr) const
    {
        bool same = true;
        // One buffer of the thread: the text then gets a copy of its size.
        thread_local std::vector<char16_t> buffer;
        if (buffer.size() < size_t(bytes.size()))
            buffer.resize(size_t(bytes.size()));
        char16_t *out = buffer.data();
        const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype written = 0;
        for (qsizetype i = 0; i < n;) {
            const unsigned char b = in[i];
            if (b < 0x80) {
                out[written++] = b;
                ++i;
            } else if (const char16_t single = m_single[b - 0x80]) {
                out[written++] = single;
                same = same && m_reverse[single] == b;
                ++i;
            } else if (const char16_t pair = i + 1 < n ? m_pairs[size_t(b - 0x80) * 256 + in[i + 1]] : 0) {
                out[written++] = pair;
                same = same && m_reverse[pair] == quint16(b << 8 | in[i + 1]);
                i += 2;
            } else {
                out[written++] = u'?';
                same = false;
                ++i;
            }
        }
        if (exact)
            *exact = same;
        QString text(reinterpret_cast<const QChar *>(out), written);
        if (buffer.size() > 64 * 1024)
            buffer = std::vector<char16_t>(); // a long text's buffer is not kept
        return text;
    }

    // The bytes of text, or false when a character of it is not in the
    // tables (the caller asks iconv).
    bool encode(QStringView text, QByteArray &out) const
    {
        out.resize(text.size() * 2);
        char *to = out.data();
        const char16_t *chars = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = chars[i];
            if (c < 0x80) {
                *to++ = char(c);
                continue;
            }
            const quint16 code = m_reverse[c];
            if (code == 0)
                return false;
            if (code < 0x100) {
                *to++ = char(code);
            } else {
                *to++ = char(code >> 8);
                *to++ = char(code & 0xFF);
            }
        }
        out.truncate(to - out.data());
        return true;
    }

private:
    // What iconv makes of input alone: the UTF-16 units and the bytes it
    // took, or false when it stopped at an error.
    static bool convertAlone(iconv_t cd, const char *input, size_t length, char16_t *units, size_t &unitCount,
                             size_t &taken)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(input);
        size_t inLeft = length;
        char *out = reinterpret_cast<char *>(units);
        size_t outLeft = 4 * sizeof(char16_t);
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        taken = length - inLeft;
        unitCount = (4 * sizeof(char16_t) - outLeft) / sizeof(char16_t);
        return rc != size_t(-1);
    }

    bool build(iconv_t decoder)
    {
        m_pairs.assign(128 * 256, 0);
        m_reverse.assign(65536, 0);
        char16_t units[4];
        size_t count = 0;
        size_t taken = 0;
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            const char one[1] = {char(lead)};
            if (convertAlone(decoder, one, 1, units, count, taken)) {
                if (taken != 1 || count != 1)
                    return false;
                if (!store(units[0], quint16(lead)))
                    return false;
                m_single[lead - 0x80] = units[0];
                continue;
            }
            if (errno != EINVAL)
                continue; // no character alone nor the start of one
            // The pairs of the lead byte in one row, converted as far as
            // iconv goes each time: it stops at a pair that is no
            // character, having taken nothing of it.
            char row[512];
            for (int trail = 0; trail <= 0xFF; ++trail) {
                row[2 * trail] = char(lead);
                row[2 * trail + 1] = char(trail);
            }
            char16_t rowUnits[256];
            for (size_t pair = 0; pair < 256;) {
                iconv(decoder, nullptr, nullptr, nullptr, nullptr);
                char *in = row + 2 * pair;
                size_t inLeft = 512 - 2 * pair;
                char *out = reinterpret_cast<char *>(rowUnits);
                size_t outLeft = sizeof rowUnits;
                const size_t rc = iconv(decoder, &in, &inLeft, &out, &outLeft);
                const int error = errno;
                const size_t took = 512 - 2 * pair - inLeft;
                const size_t made = (sizeof rowUnits - outLeft) / sizeof(char16_t);
                // One character of each pair, or the tables cannot hold
                // the code page.
                if (took % 2 != 0 || made != took / 2)
                    return false;
                for (size_t i = 0; i < made; ++i, ++pair) {
                    if (!store(rowUnits[i], quint16(lead << 8 | int(pair))))
                        return false;
                    m_pairs[size_t(lead - 0x80) * 256 + pair] = rowUnits[i];
                }
                if (rc != size_t(-1))
                    break;
                // A pair that only starts a longer character is beyond them.
                if (error != EILSEQ)
                    return false;
                ++pair; // no character: the converter skips the lead byte alone, as the tables do
            }
        }
        return true;
    }

    // Remembers the bytes of a character; one that two codes read as is
    // left to iconv.
    bool store(char16_t unit, quint16 code)
    {
        if (unit == 0 || QChar::isSurrogate(unit))
            return false;
        if (unit < 0x80)
            return true; // ASCII is written as itself
        quint16 &known = m_reverse[unit];
        known = known == 0 ? code : Ambiguous;
        return true;
    }

    // Every character of the tables written by iconv as the tables would.
    bool verify(iconv_t encoder)
    {
        std::vector<char16_t> characters;
        QByteArray expected;
        for (size_t unit = 0x80; unit < m_reverse.size(); ++unit) {
            quint16 &code = m_reverse[unit];
            if (code == Ambiguous) {
                code = 0;
                continue;
            }
            if (code == 0)
                continue;
            characters.push_back(char16_t(unit));
            if (code >= 0x100)
                expected += char(code >> 8);
            expected += char(code & 0xFF);
        }
        QByteArray written(expected.size() + 16, '\0');
        iconv(encoder, nullptr, nullptr, nullptr, nullptr);
        char *in = reinterpret_cast<char *>(characters.data());
        size_t inLeft = characters.size() * sizeof(char16_t);
        char *out = written.data();
        size_t outLeft = size_t(written.size());
        if (iconv(encoder, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
            return false;
        written.truncate(out - written.data());
        return written == expected;
    }

    static constexpr quint16 Ambiguous = 0xFFFF;

    bool m_usable = false;
    char16_t m_single[128] = {};
    std::vector<char16_t> m_pairs;   // (lead - 0x80) * 256 + trail
    std::vector<quint16> m_reverse; // by UTF-16 unit: the byte or pair, 0 for none
};

// The tables of the current code page, made by the first thread that asks;
// null when the code page cannot be held in them.
const CodeTables *codeTables()
{
    struct Slot {
        int generation = -1;
        std::shared_ptr<const CodeTables> tables;
    };
    static QMutex mutex;
    static Slot shared;
    thread_local Slot mine;
    const int generation = codePageGeneration.load();
    if (mine.generation != generation) {
        QMutexLocker lock(&mutex);
        if (shared.generation != generation) {
            shared.tables = std::make_shared<const CodeTables>(ansiCodePage());
            shared.generation = generation;
        }
        mine = shared;
    }
    return mine.tables && mine.tables->usable() ? mine.tables.get() : nullptr;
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
    if (const CodeTables *tables = codeTables())
        if (QByteArray bytes; tables->encode(text, bytes))
            return bytes;
    Converter &conv = threadConverter(true);
    if (!conv.valid())
        return text.toLatin1();
    return conv.convert(reinterpret_cast<const char *>(text.utf16()),
                        static_cast<size_t>(text.size()) * 2, "?", 2, true);
}

QByteArray toAnsiWithReferences(QStringView text)
{
    QString escaped;
    if (hasReferenceMark(text)) {
        escaped = text.toString();
        escaped.replace(QStringLiteral("&#"), QStringLiteral("&#38;#"));
        text = escaped;
    }
    if (isAscii(text))
        return text.toLatin1();
    if (const CodeTables *tables = codeTables())
        if (QByteArray bytes; tables->encode(text, bytes))
            return bytes;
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

bool hasReferenceMark(QByteArrayView bytes)
{
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    while (at < end && (at = static_cast<const char *>(std::memchr(at, '&', size_t(end - at))))) {
        if (++at < end && *at == '#')
            return true;
    }
    return false;
}

bool hasReferenceMark(QStringView text)
{
    const qsizetype size = text.size();
    const char16_t *chars = text.utf16();
    for (qsizetype i = 0; i + 1 < size; ++i)
        if (chars[i] == u'&' && chars[i + 1] == u'#')
            return true;
    return false;
}

QString fromAnsiWithReferences(QByteArrayView bytes)
{
    const QString text = fromAnsi(bytes);
    return hasReferenceMark(bytes) ? decodeCharacterReferences(text) : text;
}

QString fromAnsiWithReferences(QByteArrayView bytes, bool *storedAsIs)
{
    *storedAsIs = false;
    if (hasReferenceMark(bytes))
        return decodeCharacterReferences(fromAnsi(bytes));
    if (isAscii(bytes)) {
        *storedAsIs = true;
        return QString::fromLatin1(bytes);
    }
    if (const CodeTables *tables = codeTables())
        return tables->decode(bytes, storedAsIs);
    return fromAnsi(bytes);
}

QString fromAnsi(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (const CodeTables *tables = codeTables())
        return tables->decode(bytes);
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
