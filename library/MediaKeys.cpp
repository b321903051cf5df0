#include "library/MediaKeys.h"

#include "platform/CodePage.h"

#include <cstring>

TMdrPaddedId::TMdrPaddedId(qint64 id)
{
    quint64 magnitude = id < 0 ? quint64(0) - quint64(id) : quint64(id);
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (n < 8)
        reversed[n++] = '0';
    if (id < 0)
        FDigits[FSize++] = '-';
    while (n > 0)
        FDigits[FSize++] = reversed[--n];
}

TMdrSortKey &TMdrSortKey::Text(QByteArrayView ansi)
{
    if (FCount < MaxParts)
        FParts[FCount++] = ansi;
    return *this;
}

TMdrSortKey &TMdrSortKey::Id(qint64 id)
{
    if (FCount < MaxParts && FIdCount < 2) {
        const TMdrPaddedId padded(id);
        char *buffer = FIds[FIdCount++];
        std::memcpy(buffer, padded.View().data(), size_t(padded.View().size()));
        FParts[FCount++] = QByteArrayView(buffer, padded.View().size());
    }
    return *this;
}

// Walks the pieces of a key as one run of bytes.
class TMdrSortKeyCursor
{
public:
    explicit TMdrSortKeyCursor(const TMdrSortKey &key) : FKey(key) {}

    bool Next(unsigned char *byte)
    {
        while (FPart < FKey.FCount) {
            const QByteArrayView part = FKey.FParts[FPart];
            if (FPos < part.size()) {
                *byte = static_cast<unsigned char>(part[FPos++]);
                return true;
            }
            ++FPart;
            FPos = 0;
        }
        return false;
    }

private:
    const TMdrSortKey &FKey;
    int FPart = 0;
    qsizetype FPos = 0;
};

namespace {

unsigned char foldAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The second byte of a double-byte character is compared as it is: folding
// it could make two different characters equal.
int compareKeys(const TMdrSortKey &a, const TMdrSortKey &b, bool fold)
{
    TMdrSortKeyCursor ca(a);
    TMdrSortKeyCursor cb(b);
    bool trailByte = false;
    for (;;) {
        unsigned char x = 0;
        unsigned char y = 0;
        const bool hasX = ca.Next(&x);
        const bool hasY = cb.Next(&y);
        if (!hasX || !hasY)
            return hasX == hasY ? 0 : (hasX ? 1 : -1);
        const unsigned char fx = fold && !trailByte ? foldAscii(x) : x;
        const unsigned char fy = fold && !trailByte ? foldAscii(y) : y;
        if (fx != fy)
            return fx < fy ? -1 : 1;
        trailByte = !trailByte && platform::isAnsiLeadByte(x);
    }
}

} // namespace

int TMdrSortKey::Compare(const TMdrSortKey &a, const TMdrSortKey &b)
{
    return compareKeys(a, b, true);
}

int TMdrSortKey::CompareExact(const TMdrSortKey &a, const TMdrSortKey &b)
{
    const int c = compareKeys(a, b, true);
    return c != 0 ? c : compareKeys(a, b, false);
}

bool TMdrSortKey::StartsWith(const TMdrSortKey &a, const TMdrSortKey &prefix)
{
    TMdrSortKeyCursor ca(a);
    TMdrSortKeyCursor cp(prefix);
    bool trailByte = false;
    unsigned char y = 0;
    while (cp.Next(&y)) {
        unsigned char x = 0;
        if (!ca.Next(&x))
            return false;
        const unsigned char fx = trailByte ? x : foldAscii(x);
        const unsigned char fy = trailByte ? y : foldAscii(y);
        if (fx != fy)
            return false;
        trailByte = !trailByte && platform::isAnsiLeadByte(x);
    }
    return true;
}

QByteArrayView TMdrNameKey::Of(QStringView text) const
{
    if (!FBlock) {
        const QByteArray bytes = platform::toAnsi(text);
        const qsizetype size = bytes.size();
        FBlock = std::make_unique_for_overwrite<char[]>(sizeof size + size_t(size));
        std::memcpy(FBlock.get(), &size, sizeof size);
        std::memcpy(FBlock.get() + sizeof size, bytes.constData(), size_t(size));
    }
    qsizetype size = 0;
    std::memcpy(&size, FBlock.get(), sizeof size);
    return QByteArrayView(FBlock.get() + sizeof size, size);
}

bool MdrSameName(QStringView a, QStringView b)
{
    const QByteArray ka = platform::toAnsi(a);
    const QByteArray kb = platform::toAnsi(b);
    TMdrSortKey x;
    TMdrSortKey y;
    x.Text(ka);
    y.Text(kb);
    return TMdrSortKey::Compare(x, y) == 0;
}
