#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstring>
#include <memory>

class TUltraLinkObject;

// Sort keys of the library. Lists stored in the library files stay in the
// order these keys give, so every key is compared over its ANSI (GBK)
// bytes: ASCII letters without regard to case, double-byte characters
// whole, so that "啊" comes before "一" as the code page orders them.
// Numbers join a key as ids of at least 8 digits with leading zeros.

// An id as the library writes it into keys: at least 8 digits with leading
// zeros, "-" in front when negative (42 -> "00000042").
class TMdrPaddedId
{
public:
    explicit TMdrPaddedId(qint64 id);
    QByteArrayView View() const { return QByteArrayView(FDigits, FSize); }

private:
    char FDigits[24];
    qsizetype FSize = 0;
};

// A key made of up to four pieces compared as one text. The pieces are
// views: the bytes they show must outlive the key.
class TMdrSortKey
{
public:
    TMdrSortKey() = default;
    TMdrSortKey(const TMdrSortKey &) = delete;
    TMdrSortKey &operator=(const TMdrSortKey &) = delete;

    TMdrSortKey &Text(QByteArrayView ansi);
    TMdrSortKey &Id(qint64 id);

    // Names: ASCII case ignored.
    static int Compare(const TMdrSortKey &a, const TMdrSortKey &b);
    // Paths: keys equal with case ignored are ordered by their exact bytes,
    // so paths that differ only in case stay apart.
    static int CompareExact(const TMdrSortKey &a, const TMdrSortKey &b);
    // True when a begins with all of prefix, ASCII case ignored.
    static bool StartsWith(const TMdrSortKey &a, const TMdrSortKey &prefix);
    // A hash of the key's bytes as Compare sees them: keys that Compare
    // finds equal hash alike.
    static quint64 Hash(const TMdrSortKey &key);

private:
    class TRun;
    // With wholeB off, b is a prefix: a that begins with all of it is equal.
    static int compareKeys(const TMdrSortKey &a, const TMdrSortKey &b, bool fold, bool wholeB = true);
    // A piece's bytes; an id is written out when first reached, since most
    // comparisons end in the text before it.
    QByteArrayView part(int index) const;

    static constexpr int MaxParts = 4;
    static constexpr int MaxIds = 2;
    mutable QByteArrayView FParts[MaxParts];
    // Which id a piece is, or -1 for a text.
    qint8 FIdOfPart[MaxParts];
    int FCount = 0;
    int FIdCount = 0;
    qint64 FIdValues[MaxIds];
    mutable char FIds[MaxIds][24];
};

// The items of a sorted group remembered by the hash of their sort key, so
// that finding one by name costs no binary search. A hash says where to
// look, never what is there: the caller compares the item it gets with
// what it looks for, and searches the group when they differ or nothing is
// remembered. Each item is remembered under one hash at most, and the
// group forgets an item that leaves it.
class TMdrKeyMemo
{
public:
    TUltraLinkObject *Find(quint64 hash) const { return FByHash.value(hash); }
    void Remember(quint64 hash, TUltraLinkObject *item);
    void Forget(const TUltraLinkObject *item);
    void Clear();

private:
    QHash<quint64, TUltraLinkObject *> FByHash;
    QHash<const TUltraLinkObject *, quint64> FHashOf;
};

// Three-way comparison of two numbers as -1, 0 or 1.
template <typename T> int MdrCompareNumbers(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The ANSI bytes of a name, made when first asked for and kept until the
// name changes: a list compares each item many times. A name of up to 23
// bytes is kept in place, so that comparing it touches no other memory.
class TMdrNameKey
{
public:
    TMdrNameKey() = default;
    TMdrNameKey(const TMdrNameKey &) = delete;
    TMdrNameKey &operator=(const TMdrNameKey &) = delete;
    ~TMdrNameKey() { Reset(); }

    QByteArrayView Of(QStringView text) const;
    // The same for a text that costs something to make: made only when the
    // key is.
    template <typename MakeText> QByteArrayView OfMade(MakeText &&makeText) const
    {
        return FState != NotMade ? view() : Of(makeText());
    }
    void Reset();
    // Takes the stored bytes of the text as its key, when none is made yet:
    // a reader that has them (TUltraStream::ReadString) need not make them
    // again.
    void Seed(QByteArrayView storedForm) const;

private:
    void store(QByteArrayView bytes) const;

    static constexpr int InlineSize = 23;
    static constexpr quint8 NotMade = 0xFF;
    static constexpr quint8 OnHeap = 0xFE;

    QByteArrayView view() const
    {
        if (FState != OnHeap)
            return QByteArrayView(FBytes, FState);
        const char *bytes;
        quint32 size;
        std::memcpy(&bytes, FBytes, sizeof bytes);
        std::memcpy(&size, FBytes + sizeof bytes, sizeof size);
        return QByteArrayView(bytes, size);
    }

    // The bytes in place, or (on the heap) their address and length.
    alignas(8) mutable char FBytes[InlineSize];
    // NotMade, OnHeap, or the length of the bytes in place.
    mutable quint8 FState = NotMade;
};

// The bytes a text of the library is stored and compared as: the code
// page, with what it cannot hold as character references, so that no two
// names meet as the same "?" and every name comes back as it was read.
QByteArray MdrStoredText(QStringView text);
QString MdrTextFromStored(QByteArrayView bytes);

// Names compared as the library compares them, without a sort key.
bool MdrSameName(QStringView a, QStringView b);
