#include "library/MediaKeys.h"

#include "platform/CodePage.h"
#include "platform/SmallObjectPool.h"

#include <algorithm>
#include <cstring>
#include <cstdint>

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
    if (FCount < MaxParts) {
        FIdOfPart[FCount] = -1;
        FParts[FCount++] = ansi;
    }
    return *this;
}

TMdrSortKey &TMdrSortKey::Id(qint64 id)
{
    if (FCount < MaxParts && FIdCount < MaxIds) {
        FIdValues[FIdCount] = id;
        FIdOfPart[FCount] = qint8(FIdCount++);
        FParts[FCount++] = QByteArrayView();
    }
    return *this;
}

QByteArrayView TMdrSortKey::part(int index) const
{
    if (const int id = FIdOfPart[index]; id >= 0 && FParts[index].isNull()) {
        const TMdrPaddedId padded(FIdValues[id]);
        std::memcpy(FIds[id], padded.View().data(), size_t(padded.View().size()));
        FParts[index] = QByteArrayView(FIds[id], padded.View().size());
    }
    return FParts[index];
}

namespace {

unsigned char foldAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

quint64 load8(const unsigned char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The length of the run of equal bytes at the start of x and y (at most n).
qsizetype equalRun(const unsigned char *x, const unsigned char *y, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        if (load8(x + i) != load8(y + i))
            break;
    while (i < n && x[i] == y[i])
        ++i;
    return i;
}

// Whether the byte after bytes[0..n) is the second byte of a double-byte
// character, given whether bytes[0] is. Found from the back: a byte that
// cannot lead ends a character, so only the run of lead-range bytes before
// the end counts, their pairs closing from the start of the run.
bool trailAfter(const unsigned char *bytes, qsizetype n, bool trail)
{
    qsizetype run = 0;
    while (run < n && platform::isAnsiLeadByte(bytes[n - 1 - run]))
        ++run;
    const bool odd = run % 2 != 0;
    return run == n ? odd != trail : odd;
}

} // namespace

// The bytes of a key's pieces as one run, a piece at a time.
class TMdrSortKey::TRun
{
public:
    explicit TRun(const TMdrSortKey &key) : FKey(key) {}

    // False at the end of the key.
    bool Fill()
    {
        while (FPos >= FSize) {
            if (FPart >= FKey.FCount)
                return false;
            const QByteArrayView part = FKey.part(FPart);
            FBytes = reinterpret_cast<const unsigned char *>(part.data());
            FSize = part.size();
            FPos = 0;
            ++FPart;
        }
        return true;
    }
    const unsigned char *Here() const { return FBytes + FPos; }
    qsizetype Left() const { return FSize - FPos; }
    void Skip(qsizetype n) { FPos += n; }

private:
    const TMdrSortKey &FKey;
    int FPart = 0;
    const unsigned char *FBytes = nullptr;
    qsizetype FSize = 0;
    qsizetype FPos = 0;
};

// The second byte of a double-byte character is compared as it is: folding
// it could make two different characters equal. Equal runs are skipped
// eight bytes at a time: the keys of one list often share long beginnings.
int TMdrSortKey::compareKeys(const TMdrSortKey &a, const TMdrSortKey &b, bool fold, bool wholeB)
{
    // Most comparisons end in the first piece, a text on both sides: where
    // its bytes first differ other than in case decides, with no walk of
    // the pieces.
    if (a.FCount > 0 && b.FCount > 0 && a.FIdOfPart[0] < 0 && b.FIdOfPart[0] < 0) {
        const auto *x = reinterpret_cast<const unsigned char *>(a.FParts[0].data());
        const auto *y = reinterpret_cast<const unsigned char *>(b.FParts[0].data());
        const qsizetype n = std::min(a.FParts[0].size(), b.FParts[0].size());
        const qsizetype same = equalRun(x, y, n);
        if (same < n) {
            const bool trail = trailAfter(x, same, false);
            const unsigned char fx = fold && !trail ? foldAscii(x[same]) : x[same];
            const unsigned char fy = fold && !trail ? foldAscii(y[same]) : y[same];
            if (fx != fy)
                return fx < fy ? -1 : 1;
        } else if (a.FCount == 1 && b.FCount == 1) {
            // One text each, the shorter a prefix of the other.
            const qsizetype sizeA = a.FParts[0].size();
            const qsizetype sizeB = b.FParts[0].size();
            if ((sizeB <= sizeA && !wholeB) || sizeA == sizeB)
                return 0;
            return sizeA > sizeB ? 1 : -1;
        }
    }
    TRun ra(a);
    TRun rb(b);
    bool trail = false;
    for (;;) {
        const bool hasX = ra.Fill();
        const bool hasY = rb.Fill();
        if (!hasY && !wholeB)
            return 0;
        if (!hasX || !hasY)
            return hasX == hasY ? 0 : (hasX ? 1 : -1);
        const qsizetype n = std::min(ra.Left(), rb.Left());
        const unsigned char *x = ra.Here();
        const qsizetype same = equalRun(x, rb.Here(), n);
        trail = trailAfter(x, same, trail);
        ra.Skip(same);
        rb.Skip(same);
        if (same == n)
            continue;
        const unsigned char cx = *ra.Here();
        const unsigned char cy = *rb.Here();
        const unsigned char fx = fold && !trail ? foldAscii(cx) : cx;
        const unsigned char fy = fold && !trail ? foldAscii(cy) : cy;
        if (fx != fy)
            return fx < fy ? -1 : 1;
        trail = !trail && platform::isAnsiLeadByte(cx);
        ra.Skip(1);
        rb.Skip(1);
    }
}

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
    return compareKeys(a, prefix, true, false) == 0;
}

quint64 TMdrSortKey::Hash(const TMdrSortKey &key)
{
    // FNV-1a over the bytes as compareKeys folds them: ASCII letters
    // upper-cased except as the second byte of a double-byte character.
    quint64 hash = 14695981039346656037ULL;
    bool trail = false;
    TRun run(key);
    while (run.Fill()) {
        const unsigned char *bytes = run.Here();
        const qsizetype size = run.Left();
        for (qsizetype i = 0; i < size; ++i) {
            const unsigned char c = bytes[i];
            hash = (hash ^ (trail ? c : foldAscii(c))) * 1099511628211ULL;
            trail = !trail && platform::isAnsiLeadByte(c);
        }
        run.Skip(size);
    }
    return hash;
}

void TMdrKeyMemo::Remember(quint64 hash, TUltraLinkObject *item)
{
    if (const auto old = FHashOf.constFind(item); old != FHashOf.cend()) {
        if (old.value() == hash)
            return;
        FByHash.remove(old.value());
    }
    if (const TUltraLinkObject *other = FByHash.value(hash); other && other != item)
        FHashOf.remove(other);
    FByHash.insert(hash, item);
    FHashOf.insert(item, hash);
}

void TMdrKeyMemo::Forget(const TUltraLinkObject *item)
{
    if (const auto it = FHashOf.constFind(item); it != FHashOf.cend()) {
        FByHash.remove(it.value());
        FHashOf.erase(it);
    }
}

void TMdrKeyMemo::Clear()
{
    FByHash.clear();
    FHashOf.clear();
}

static_assert(sizeof(TMdrNameKey) == 24);

QByteArrayView TMdrNameKey::Of(QStringView text) const
{
    if (FState == NotMade)
        store(MdrStoredText(text));
    return view();
}

void TMdrNameKey::Seed(QByteArrayView storedForm) const
{
    if (FState == NotMade && !storedForm.isNull())
        store(storedForm);
}

void TMdrNameKey::store(QByteArrayView bytes) const
{
    if (bytes.size() <= InlineSize) {
        if (!bytes.isEmpty())
            std::memcpy(FBytes, bytes.data(), size_t(bytes.size()));
        FState = quint8(bytes.size());
    } else {
        // A name longer than 4 GB is not one the library keeps.
        const quint32 size = quint32(std::min<qsizetype>(bytes.size(), UINT32_MAX));
        // Kept as long as its item: from the items' pool.
        char *heap = static_cast<char *>(platform::SmallObjectPool::allocate(size));
        std::memcpy(heap, bytes.data(), size);
        std::memcpy(FBytes, &heap, sizeof heap);
        std::memcpy(FBytes + sizeof heap, &size, sizeof size);
        FState = OnHeap;
    }
}

void TMdrNameKey::Reset()
{
    if (FState == OnHeap) {
        char *heap;
        quint32 size;
        std::memcpy(&heap, FBytes, sizeof heap);
        std::memcpy(&size, FBytes + sizeof heap, sizeof size);
        platform::SmallObjectPool::release(heap, size);
    }
    FState = NotMade;
}

QByteArray MdrStoredText(QStringView text)
{
    return platform::toAnsiWithReferences(text);
}

QString MdrTextFromStored(QByteArrayView bytes)
{
    return platform::fromAnsiWithReferences(bytes);
}

bool MdrSameName(QStringView a, QStringView b)
{
    const QByteArray ka = MdrStoredText(a);
    const QByteArray kb = MdrStoredText(b);
    TMdrSortKey x;
    TMdrSortKey y;
    x.Text(ka);
    y.Text(kb);
    return TMdrSortKey::Compare(x, y) == 0;
}
