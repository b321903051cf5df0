/*
 * Keeps a dictionary of byte-string keys and values in three regions: a bucket table, an index of
 * fixed-size entries and the texts themselves. A lookup picks a bucket from the first one or two
 * bytes of the key and halves the entries inside it. An opened binary file may leave regions on
 * disk, read through LookupFile; the first change brings them into memory through makeWritable.
 * Added and replaced texts go to the end of the data region, and Save writes a changed dictionary
 * as a whole. Numbers inside the regions are little-endian in memory as in the file.
 */
#include "foundation/TextEngine.h"

#include "foundation/PowerMem.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <spdlog/spdlog.h>

#include <cstring>

namespace {

constexpr qint64 kFastIndexCountSmall = 257;   // buckets by the first byte
constexpr qint64 kFastIndexCountLarge = 65537; // buckets by the first two bytes
constexpr qint64 kMinDetailCapacity = 256;     // entries
constexpr qint64 kMinDataCapacity = 32767;     // bytes
constexpr qint64 kDataGrowth = 32767;
// A change that finds less than this free grows the data region by one step first. A new region of
// 32767 bytes falls short at once, so the first entry makes it 65534; the next step comes once
// more than 5534 bytes are used.
constexpr qint64 kDataSlack = 60000;
constexpr qint64 kDetailGrowth = 256;
constexpr qint64 kDetailSize = 8;
constexpr int kMaxTextLine = 256;
constexpr char kSeparator[] = "\x7B\xFF\xFF\x7B";

// Letters a to z fold to A to Z, 'b' (98) to 66, so that keys differing only in ASCII case fall
// into one bucket. The bucket tables in saved files are laid out by this folding, so a change here
// would make some of their keys impossible to find.
constexpr std::array<quint8, 256> makeFoldTable()
{
    std::array<quint8, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<quint8>(i >= 'a' && i <= 'z' ? i - 32 : i);
    table['@'] = 0;
    return table;
}
constexpr std::array<quint8, 256> kBucketFold = makeFoldTable();

// XOR undoes itself, so this one function both scrambles and restores. The mask depends only on
// the low byte of the position inside the region, which lets a piece be restored alone: the detail
// entry at index 40 starts at position 320, so its mask starts from 64.
void scramble(char *bytes, qint64 length, qint64 startPosition)
{
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(static_cast<quint8>(bytes[i]) ^ static_cast<quint8>(startPosition + i)
                                     ^ TTextEngine::kScrambleKey);
}

qint32 readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

// At most bufferSize - 1 bytes are copied, so that the terminator fits: a buffer of 10 takes 9
// bytes of text at most. Nothing is written when the buffer is null or its size is 0 or less.
void copyToBuffer(const QByteArray &text, char *buffer, qsizetype bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return;
    const qsizetype length = platform::ansiSafeLength(text, qMin(text.size(), bufferSize - 1));
    std::memcpy(buffer, text.constData(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
}

void clearBuffer(char *buffer, qsizetype bufferSize)
{
    if (buffer && bufferSize > 0)
        buffer[0] = '\0';
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// Holds the dictionary's file open while one file-backed operation runs.
class TTextEngine::LookupFile
{
public:
    explicit LookupFile(TTextEngine &engine) : m_engine(engine)
    {
        // An operation that runs inside another finds the file open already and leaves it to the
        // outer holder; a dictionary wholly in memory needs none. When opening fails, m_lookupFile
        // stays null, and readRegion then reports failure for regions not loaded.
        if (!engine.m_fileBacked || engine.m_lookupFile)
            return;
        m_file = std::make_unique<QFile>(engine.m_fileName);
        if (m_file->open(QIODevice::ReadOnly))
            engine.m_lookupFile = m_file.get();
    }
    ~LookupFile()
    {
        if (m_file && m_engine.m_lookupFile == m_file.get())
            m_engine.m_lookupFile = nullptr;
    }
    LookupFile(const LookupFile &) = delete;
    LookupFile &operator=(const LookupFile &) = delete;

private:
    TTextEngine &m_engine;
    std::unique_ptr<QFile> m_file;
};

TTextEngine::TTextEngine() = default;

TTextEngine::~TTextEngine()
{
    if (m_open)
        Close();
}

bool TTextEngine::IsTextFileName(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

// A large table uses first * 256 + second, so "Ab" falls into 65 * 256 + 66 = 16706 and the
// one-byte key "A" into 16640. A table of 257 items uses the first byte alone, and "Ab" falls into
// 65.
int TTextEngine::BucketOf(QByteArrayView key, qint32 fastIndexCount)
{
    if (key.isEmpty())
        return 0;
    const int first = kBucketFold[static_cast<quint8>(key[0])];
    if (fastIndexCount < 258)
        return first;
    const int second = key.size() > 1 ? kBucketFold[static_cast<quint8>(key[1])] : 0;
    return first * 256 + second;
}

int TTextEngine::CompareKeys(QByteArrayView a, QByteArrayView b)
{
    return platform::compareIgnoringAsciiCase(a, b);
}

// ---- opening and closing ---------------------------------------------------

bool TTextEngine::Open(const QString &fileName, int loadMode)
{
    if (m_open) {
        spdlog::error("ReOpen library:{}", utf8(fileName));
        return false;
    }
    const bool ok = IsTextFileName(fileName) ? openText(fileName) : openBinary(fileName, loadMode);
    if (!ok) {
        // openBinary sets m_open before it loads regions, so a failure late in it has to be undone
        // here. The file name is kept, while the header goes back to its defaults.
        if (m_open)
            Close();
        freeRegions();
        m_fileName = fileName;
        m_header = THeader();
        return false;
    }
    // Filling the dictionary from a text file runs through SetValue, which marks it changed;
    // loading is no change to save.
    m_modified = false;
    return true;
}

bool TTextEngine::openText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("Cannot read dictionary file:{}", utf8(fileName));
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError || !CreateNew(fileName))
        return false;
    const QByteArrayView all(text);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() >= kMaxTextLine || line.isEmpty())
            continue;
        // The first separator splits the line, so a value may hold further ones. A line without
        // one becomes a key with an empty value, and a key met twice keeps the value of its later
        // line, since SetValue replaces.
        const qsizetype at = line.indexOf(QByteArrayView(kSeparator, 4));
        if (at < 0)
            SetValue(line, {});
        else
            SetValue(line.first(at), line.sliced(at + 4));
    }
    return true;
}

bool TTextEngine::openBinary(const QString &fileName, int loadMode)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("Cannot read dictionary file:{}", utf8(fileName));
        return false;
    }
    char raw[kHeaderSize];
    if (file.read(raw, kHeaderSize) != kHeaderSize) {
        spdlog::warn("Dictionary file too short:{}", utf8(fileName));
        return false;
    }
    THeader h;
    h.FileFlag = readInt32(raw);
    h.FastIndexOffset = readInt32(raw + 4);
    h.FastIndexCount = readInt32(raw + 8);
    h.DetailIndexOffset = readInt32(raw + 12);
    h.EntryCount = readInt32(raw + 16);
    h.DataOffset = readInt32(raw + 20);
    h.DataSize = readInt32(raw + 24);

    // Every region must lie inside the file and the bucket table must cover
    // every bucket a key can fall in.
    const qint64 fileSize = file.size();
    auto inside = [fileSize](qint64 offset, qint64 length) {
        return offset >= 0 && length >= 0 && offset + length <= fileSize;
    };
    // A one-byte bucket number reaches 255 and the end of that bucket is read from item 256, hence
    // 257 items; a two-byte number reaches 65535, hence at least 65537. A count in between would
    // let BucketOf name items outside the table.
    const bool countOk = h.FastIndexCount == kFastIndexCountSmall || h.FastIndexCount >= kFastIndexCountLarge;
    if (!countOk || h.EntryCount < 0 || h.DataSize < 0
        || !inside(h.FastIndexOffset, qint64(h.FastIndexCount) * 4)
        || !inside(h.DetailIndexOffset, qint64(h.EntryCount) * kDetailSize)
        || !inside(h.DataOffset, h.DataSize)) {
        spdlog::warn("Corrupt dictionary file:{}", utf8(fileName));
        return false;
    }

    m_fileName = fileName;
    m_header = h;
    m_open = true;
    // loadMode 2 takes the bucket table into memory, 3 also the entries, 4 also the texts; lower
    // values load none and higher ones act as 4. Below 4 the dictionary stays file-backed until a
    // change.
    const int mode = qMax(loadMode, 1);
    bool ok = true;
    if (mode >= 2)
        ok = loadRegion(file, FastIndexRegion);
    if (ok && mode >= 3)
        ok = loadRegion(file, DetailIndexRegion);
    if (ok && mode >= 4)
        ok = loadRegion(file, DataRegion);
    if (!ok || !validateLoaded()) {
        spdlog::warn("Corrupt dictionary file:{}", utf8(fileName));
        return false;
    }
    m_fileBacked = mode < 4;
    return true;
}

// Scrambled regions, marked by a FileFlag of 0 or less, are restored as a whole from position 0,
// so the copy in memory is plain. Entries and texts get spare room: 10 entries take room for 256.
// An empty region still gets its block, which later additions need.
bool TTextEngine::loadRegion(QFile &file, RegionId region)
{
    const qint64 used = regionUsed(region);
    qint64 capacity = used;
    if (region == DetailIndexRegion)
        capacity = qMax<qint64>(m_header.EntryCount, kMinDetailCapacity) * kDetailSize;
    else if (region == DataRegion)
        capacity = qMax<qint64>(m_header.DataSize, kMinDataCapacity);
    if (!allocateRegion(region, capacity))
        return false;
    char *bytes = regionBytes(region);
    if (used == 0)
        return true;
    if (!file.seek(regionOffset(region)) || file.read(bytes, used) != used)
        return false;
    if (m_header.FileFlag <= 0)
        scramble(bytes, used, 0);
    return true;
}

// Loaded regions are checked once, so that later reads from memory stay
// inside them; regions left in the file are checked as they are read.
bool TTextEngine::validateLoaded() const
{
    // Bucket starts may repeat, as they do for empty buckets, but not fall: 0, 0, 3, 3 is
    // accepted, 0, 3, 2 is not.
    if (regionBytes(FastIndexRegion)) {
        qint32 previous = 0;
        for (int b = 0; b < m_header.FastIndexCount; ++b) {
            const qint32 v = fastIndexAt(b);
            if (v < previous || v > m_header.EntryCount)
                return false;
            previous = v;
        }
    }
    if (const char *detail = regionBytes(DetailIndexRegion)) {
        for (qint32 i = 0; i < m_header.EntryCount; ++i) {
            const char *p = detail + qint64(i) * kDetailSize;
            const qint32 offset = readInt32(p);
            // The value follows its key directly: offset 100 with lengths 5 and 20 ends at 125,
            // which DataSize must reach.
            const qint64 end = qint64(offset) + qFromLittleEndian<quint16>(p + 4)
                               + qFromLittleEndian<quint16>(p + 6);
            if (offset < 0 || end > m_header.DataSize)
                return false;
        }
    }
    return true;
}

bool TTextEngine::CreateNew(const QString &fileName)
{
    if (m_open) {
        spdlog::error("ReOpen library:{}", utf8(fileName));
        return false;
    }
    m_fileName = fileName;
    m_header = THeader();
    m_header.FileFlag = kFileFlag;
    m_header.FastIndexOffset = kHeaderSize;
    m_header.FastIndexCount = kFastIndexCountSmall;
    m_header.DetailIndexOffset = kHeaderSize + 4 * kFastIndexCountSmall;
    m_header.DataOffset = m_header.DetailIndexOffset;
    if (!allocateRegion(FastIndexRegion, kFastIndexCountSmall * 4)
        || !allocateRegion(DetailIndexRegion, kMinDetailCapacity * kDetailSize)
        || !allocateRegion(DataRegion, kMinDataCapacity)) {
        freeRegions();
        return false;
    }
    // Empty, even in a shared block that another dictionary filled.
    std::memset(regionBytes(FastIndexRegion), 0, kFastIndexCountSmall * 4);
    m_open = true;
    m_fileBacked = false;
    m_modified = false;
    return true;
}

// Unsaved changes are dropped: neither this nor the destructor saves. The file name stays, because
// Clear uses it for the new dictionary.
bool TTextEngine::Close()
{
    if (!m_open) {
        spdlog::error("试图关闭已经关闭的汉化包文件：{}", utf8(m_fileName));
        return false;
    }
    freeRegions();
    m_open = false;
    m_fileBacked = false;
    m_modified = false;
    return true;
}

bool TTextEngine::Clear()
{
    if (m_open)
        Close();
    return CreateNew(m_fileName);
}

// ---- regions ---------------------------------------------------------------

qint64 TTextEngine::regionOffset(RegionId region) const
{
    switch (region) {
    case FastIndexRegion: return m_header.FastIndexOffset;
    case DetailIndexRegion: return m_header.DetailIndexOffset;
    case DataRegion: return m_header.DataOffset;
    }
    return 0;
}

qint64 TTextEngine::regionUsed(RegionId region) const
{
    switch (region) {
    case FastIndexRegion: return qint64(m_header.FastIndexCount) * 4;
    case DetailIndexRegion: return qint64(m_header.EntryCount) * kDetailSize;
    case DataRegion: return m_header.DataSize;
    }
    return 0;
}

char *TTextEngine::regionBytes(RegionId region) const
{
    const TRegion &r = m_regions[region];
    return r.block ? static_cast<char *>(r.block->Memory()) : nullptr;
}

// The region's earlier block goes first, so a failure leaves the region without memory; growRegion
// moves the old block out beforehand for that reason. The recorded capacity is what was asked for,
// even when a shared block found under the name is larger.
bool TTextEngine::allocateRegion(RegionId region, qint64 capacity)
{
    static const char *const suffixes[] = {"FastIndexMem", "DetailIndexMem", "DataMem"};
    TRegion &r = m_regions[region];
    r.block.reset();
    r.capacity = 0;
    if (capacity <= 0 || capacity > 0x7fffffff)
        return false;
    auto block = std::make_unique<TPowerMem>();
    block->Size = static_cast<qint32>(capacity);
    block->Mapped = UsePowerMem;
    if (UsePowerMem && SharedMem) {
        block->Name = QFileInfo(m_fileName).fileName() + QLatin1String(suffixes[region]);
        block->OpenExisting();
        if (block->Memory() && block->Size < capacity)
            block->Release();
    }
    if (!block->Memory()) {
        // OpenExisting may have put the size of a block that is too small into Size.
        block->Size = static_cast<qint32>(capacity);
        block->Allocate();
        if (!block->Memory())
            return false;
        if (!block->OpenedExisting())
            std::memset(block->Memory(), 0, static_cast<std::size_t>(capacity));
    }
    r.block = std::move(block);
    r.capacity = capacity;
    return true;
}

bool TTextEngine::growRegion(RegionId region, qint64 capacity)
{
    const qint64 used = regionUsed(region);
    // This is a deep copy, since a shared block is let go before its successor exists.
    const QByteArray keep(regionBytes(region), used);
    // A shared block must be let go first: its successor takes the same name.
    std::unique_ptr<TPowerMem> old = std::move(m_regions[region].block);
    const qint64 oldCapacity = m_regions[region].capacity;
    if (UsePowerMem && SharedMem)
        old.reset();
    const bool grown = allocateRegion(region, capacity);
    if (!grown) {
        // Without sharing, the old block still stands and is put back untouched. With sharing it
        // is gone, so one of the old capacity is taken again and refilled from keep, and the
        // caller still gets false.
        if (old) {
            m_regions[region].block = std::move(old);
            m_regions[region].capacity = oldCapacity;
            return false;
        }
        if (!allocateRegion(region, oldCapacity))
            return false;
    }
    std::memcpy(regionBytes(region), keep.constData(), static_cast<std::size_t>(used));
    return grown;
}

void TTextEngine::freeRegions()
{
    for (TRegion &r : m_regions) {
        r.block.reset();
        r.capacity = 0;
    }
}

// ---- reading entries -------------------------------------------------------

bool TTextEngine::readRegion(RegionId region, qint64 position, void *out, qint64 length)
{
    // Positions count from the start of the region; a read that would pass the used size fails
    // whole, even when the block has spare room behind it.
    if (position < 0 || length < 0 || position + length > regionUsed(region))
        return false;
    if (const char *bytes = regionBytes(region)) {
        std::memcpy(out, bytes + position, static_cast<std::size_t>(length));
        return true;
    }
    if (!m_lookupFile || !m_lookupFile->seek(regionOffset(region) + position)
        || m_lookupFile->read(static_cast<char *>(out), length) != length)
        return false;
    // The mask goes on from the position inside the region, not from the start of this read.
    if (m_header.FileFlag <= 0)
        scramble(static_cast<char *>(out), length, position);
    return true;
}

qint32 TTextEngine::fastIndexAt(int bucket) const
{
    return readInt32(regionBytes(FastIndexRegion) + qint64(bucket) * 4);
}

void TTextEngine::setFastIndexAt(int bucket, qint32 value)
{
    qToLittleEndian<qint32>(value, regionBytes(FastIndexRegion) + qint64(bucket) * 4);
}

bool TTextEngine::readFastIndex(int bucket, qint32 &value)
{
    char raw[4];
    if (!readRegion(FastIndexRegion, qint64(bucket) * 4, raw, 4))
        return false;
    value = readInt32(raw);
    // A table left in the file has not been through validateLoaded, so its values are checked
    // here.
    return value >= 0 && value <= m_header.EntryCount;
}

bool TTextEngine::readDetail(int index, TDetail &detail)
{
    char raw[kDetailSize];
    if (!readRegion(DetailIndexRegion, qint64(index) * kDetailSize, raw, kDetailSize))
        return false;
    detail.offset = readInt32(raw);
    detail.keyLength = qFromLittleEndian<quint16>(raw + 4);
    detail.valueLength = qFromLittleEndian<quint16>(raw + 6);
    return detail.offset >= 0
           && qint64(detail.offset) + detail.keyLength + detail.valueLength <= m_header.DataSize;
}

void TTextEngine::writeDetail(int index, const TDetail &detail)
{
    char *p = regionBytes(DetailIndexRegion) + qint64(index) * kDetailSize;
    qToLittleEndian<qint32>(detail.offset, p);
    qToLittleEndian<quint16>(detail.keyLength, p + 4);
    qToLittleEndian<quint16>(detail.valueLength, p + 6);
}

// Either text may be left out with a null pointer, which saves reading it. A requested text is
// cleared first and again when its own read fails, so callers that ignore the result, such as the
// search in FindValue, go on with an empty key.
bool TTextEngine::readEntry(int index, QByteArray *key, QByteArray *value)
{
    if (key)
        key->clear();
    if (value)
        value->clear();
    if (!m_open || index < 0 || index >= m_header.EntryCount)
        return false;
    TDetail d;
    if (!readDetail(index, d))
        return false;
    if (key) {
        key->resize(d.keyLength);
        if (!readRegion(DataRegion, d.offset, key->data(), d.keyLength)) {
            key->clear();
            return false;
        }
    }
    if (value) {
        value->resize(d.valueLength);
        if (!readRegion(DataRegion, qint64(d.offset) + d.keyLength, value->data(), d.valueLength)) {
            value->clear();
            return false;
        }
    }
    return true;
}

qint32 TTextEngine::FastIndex(int bucket)
{
    LookupFile file(*this);
    qint32 value = -1;
    if (!m_open || bucket < 0 || bucket >= m_header.FastIndexCount || !readFastIndex(bucket, value))
        return -1;
    return value;
}

bool TTextEngine::GetKey(int index, QByteArray &key)
{
    LookupFile file(*this);
    return readEntry(index, &key, nullptr);
}

bool TTextEngine::GetValue(int index, QByteArray &value)
{
    LookupFile file(*this);
    return readEntry(index, nullptr, &value);
}

bool TTextEngine::GetKeyValue(int index, QByteArray &key, QByteArray &value)
{
    LookupFile file(*this);
    return readEntry(index, &key, &value);
}

bool TTextEngine::GetKey(int index, char *buffer, qsizetype bufferSize)
{
    QByteArray key;
    const bool ok = GetKey(index, key);
    copyToBuffer(key, buffer, bufferSize);
    return ok;
}

bool TTextEngine::GetValue(int index, char *buffer, qsizetype bufferSize)
{
    QByteArray value;
    const bool ok = GetValue(index, value);
    copyToBuffer(value, buffer, bufferSize);
    return ok;
}

bool TTextEngine::GetKeyValue(int index, char *keyBuffer, qsizetype keySize, char *valueBuffer,
                              qsizetype valueSize)
{
    QByteArray key, value;
    const bool ok = GetKeyValue(index, key, value);
    copyToBuffer(key, keyBuffer, keySize);
    copyToBuffer(value, valueBuffer, valueSize);
    return ok;
}

int TTextEngine::FindValue(QByteArrayView key, char *valueBuffer, qsizetype bufferSize)
{
    QByteArray value;
    const int result = FindValue(key, &value);
    if (result >= 0)
        copyToBuffer(value, valueBuffer, bufferSize);
    else
        clearBuffer(valueBuffer, bufferSize);
    return result;
}

// A miss gives a negative number near where the key belongs: an empty bucket with hi = 7 gives -6,
// a searched one gives -mid. 0 has no negative, so kNotFound stands in for it. AddValue, SetValue
// and DeleteKey only test the sign.
int TTextEngine::FindValue(QByteArrayView key, QByteArray *value)
{
    if (value)
        value->clear();
    if (key.isEmpty() || !m_open)
        return kNotFound;
    LookupFile file(*this);

    const int bucket = BucketOf(key, m_header.FastIndexCount);
    qint32 lo = 0, hi = 0;
    // The entries of a bucket run from its own table item up to, but not including, the next item.
    if (!readFastIndex(bucket, lo) || !readFastIndex(bucket + 1, hi))
        return kNotFound;
    const int fallback = hi >= 2 ? -(hi - 1) : kNotFound;
    if (lo >= hi)
        return fallback;

    qint32 mid = 0;
    // The loop halves [lo, hi) each round; the cap only guards against a
    // table that is out of order.
    for (int round = 0; round < 64; ++round) {
        mid = lo + (hi - lo) / 2;
        QByteArray entryKey;
        // mid can equal EntryCount once lo has moved up to hi; there is no entry to read then, and
        // the comparison is against an empty key.
        if (mid < m_header.EntryCount)
            readEntry(mid, &entryKey, nullptr);
        const int c = CompareKeys(key, entryKey);
        if (c == 0) {
            readEntry(mid, nullptr, value);
            return mid;
        }
        if (c > 0) {
            lo = mid;
            // With one candidate left, mid would stay at lo, so lo steps to hi. Take lo = 3, hi =
            // 5 and a key between entries 3 and 4: entry 4 is greater, so hi becomes 4; entry 3 is
            // smaller, so lo becomes 4; entry 4 is compared again, the loop ends and -4 is
            // returned.
            if (hi - lo == 1)
                lo = hi;
        } else {
            hi = mid;
        }
        if (lo == hi && hi == mid)
            break;
    }
    return mid == 0 ? kNotFound : -mid;
}

// ---- changes ---------------------------------------------------------------

// Brings every region into memory and makes room for one more entry with
// extraData bytes of texts.
bool TTextEngine::makeWritable(qint64 extraData)
{
    if (!m_open)
        return false;
    if (m_fileBacked) {
        QFile file(m_fileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (RegionId region : {FastIndexRegion, DetailIndexRegion, DataRegion}) {
            if (!regionBytes(region) && !loadRegion(file, region)) {
                // A block whose loading failed must go, or readRegion would take its unfilled
                // bytes for the region.
                m_regions[region].block.reset();
                return false;
            }
        }
        if (!validateLoaded()) {
            spdlog::warn("Corrupt dictionary file:{}", utf8(m_fileName));
            return false;
        }
        // From here on LookupFile opens nothing and reads come from memory. It is set only after
        // the checks, so a failure above leaves the dictionary file-backed.
        m_fileBacked = false;
    }

    const qint64 dataSize = m_header.DataSize;
    if (dataSize + extraData > 0x7fffffff || m_header.EntryCount >= 0x7ffffffe)
        return false;
    TRegion &data = m_regions[DataRegion];
    qint64 capacity = data.capacity;
    if (capacity - dataSize < kDataSlack)
        capacity += kDataGrowth;
    // A key and a value of 65535 bytes each need 131070: in an empty region the capacity goes from
    // 65534 to 98301, 131068 and 163835.
    while (capacity - dataSize < extraData)
        capacity += kDataGrowth;
    if (capacity != data.capacity && !growRegion(DataRegion, qMin<qint64>(capacity, 0x7fffffff)))
        return false;

    TRegion &detail = m_regions[DetailIndexRegion];
    // Growth starts with fewer than two free entries, so a region of 256 grows when 255 are in
    // use, before AddValue shifts entries up by one.
    if (detail.capacity / kDetailSize - m_header.EntryCount < 2
        && !growRegion(DetailIndexRegion, detail.capacity + kDetailGrowth * kDetailSize))
        return false;
    return true;
}

// Finds the first entry in the bucket that sorts above key, or the bucket's end. The negative
// result of FindValue cannot serve here, as it gives kNotFound for place 0 and another number for
// an empty bucket.
int TTextEngine::insertionPosition(QByteArrayView key, int bucket)
{
    // Regions shared with another dictionary may change under this one.
    const int count = m_header.EntryCount;
    int lo = qBound(0, fastIndexAt(bucket), count);
    int hi = qBound(lo, fastIndexAt(bucket + 1), count);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        QByteArray entryKey;
        readEntry(mid, &entryKey, nullptr);
        if (CompareKeys(entryKey, key) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool TTextEngine::AddValue(QByteArrayView key, QByteArrayView value)
{
    // Both lengths are stored in 16 bits, and an empty key could not be found again, since
    // FindValue refuses it.
    if (!m_open || key.isEmpty() || key.size() > 0xffff || value.size() > 0xffff)
        return false;
    if (FindValue(key) >= 0)
        return false; // present already: nothing to add
    if (!makeWritable(key.size() + value.size()))
        return false;

    const int bucket = BucketOf(key, m_header.FastIndexCount);
    const int position = insertionPosition(key, bucket);
    // makeWritable may have moved the regions, so pointers into them are taken only after it.
    char *detail = regionBytes(DetailIndexRegion);
    std::memmove(detail + qint64(position + 1) * kDetailSize, detail + qint64(position) * kDetailSize,
                 static_cast<std::size_t>(qint64(m_header.EntryCount - position) * kDetailSize));
    TDetail d;
    d.offset = m_header.DataSize;
    d.keyLength = static_cast<quint16>(key.size());
    d.valueLength = static_cast<quint16>(value.size());
    writeDetail(position, d);

    char *data = regionBytes(DataRegion) + m_header.DataSize;
    if (!key.isEmpty())
        std::memcpy(data, key.data(), static_cast<std::size_t>(key.size()));
    if (!value.isEmpty())
        std::memcpy(data + key.size(), value.data(), static_cast<std::size_t>(value.size()));
    m_header.EntryCount += 1;
    m_header.DataSize += static_cast<qint32>(key.size() + value.size());
    // One more entry in this bucket moves the start of every later bucket by one: starts 0, 2, 5
    // become 0, 2, 6 after an addition to bucket 1. The bucket's own start stays.
    for (int b = bucket + 1; b < m_header.FastIndexCount; ++b)
        setFastIndexAt(b, fastIndexAt(b) + 1);
    m_modified = true;
    return true;
}

bool TTextEngine::ReplaceValue(int index, QByteArrayView key, QByteArrayView value)
{
    if (!m_open || index < 0 || index >= m_header.EntryCount || key.size() > 0xffff
        || value.size() > 0xffff)
        return false;
    QByteArray current;
    {
        LookupFile file(*this);
        if (!readEntry(index, &current, nullptr))
            return false;
    }
    // Another key here would break the order every lookup relies on.
    if (CompareKeys(current, key) != 0)
        return false;
    if (!makeWritable(key.size() + value.size()))
        return false;

    // The key is written again as well, because one offset serves both texts and the value must
    // follow its key. The former bytes stay in the data region unused: a key of 3 and a value of 5
    // bytes add 8 to DataSize.
    char *data = regionBytes(DataRegion) + m_header.DataSize;
    std::memcpy(data, key.data(), static_cast<std::size_t>(key.size()));
    if (!value.isEmpty())
        std::memcpy(data + key.size(), value.data(), static_cast<std::size_t>(value.size()));
    TDetail d;
    d.offset = m_header.DataSize;
    d.keyLength = static_cast<quint16>(key.size());
    d.valueLength = static_cast<quint16>(value.size());
    writeDetail(index, d);
    m_header.DataSize += static_cast<qint32>(key.size() + value.size());
    m_modified = true;
    return true;
}

bool TTextEngine::SetValue(QByteArrayView key, QByteArrayView value)
{
    const int index = FindValue(key);
    return index >= 0 ? ReplaceValue(index, key, value) : AddValue(key, value);
}

bool TTextEngine::DeleteKey(QByteArrayView key)
{
    const int index = FindValue(key);
    if (index < 0 || !makeWritable(0))
        return false;
    char *detail = regionBytes(DetailIndexRegion);
    // The entries above close the gap; the texts of the deleted one stay in the data region, so
    // DataSize does not shrink.
    std::memmove(detail + qint64(index) * kDetailSize, detail + qint64(index + 1) * kDetailSize,
                 static_cast<std::size_t>(qint64(m_header.EntryCount - index - 1) * kDetailSize));
    m_header.EntryCount -= 1;
    const int bucket = BucketOf(key, m_header.FastIndexCount);
    for (int b = bucket + 1; b < m_header.FastIndexCount; ++b)
        setFastIndexAt(b, fastIndexAt(b) - 1);
    m_modified = true;
    return true;
}

// ---- saving ----------------------------------------------------------------

QByteArray TTextEngine::binaryForm() const
{
    // The regions are laid out one after the other, whatever the opened file had between them, so
    // the offsets are worked out afresh: 257 bucket items and 10 entries take 1028 and 80 bytes,
    // which puts the texts 1108 bytes behind the header.
    const qint64 fastSize = qint64(m_header.FastIndexCount) * 4;
    const qint64 detailSize = qint64(m_header.EntryCount) * kDetailSize;
    QByteArray out(kHeaderSize + fastSize + detailSize + m_header.DataSize, '\0');
    char *p = out.data();
    const qint32 fields[7] = {m_header.FileFlag,
                              kHeaderSize,
                              m_header.FastIndexCount,
                              static_cast<qint32>(kHeaderSize + fastSize),
                              m_header.EntryCount,
                              static_cast<qint32>(kHeaderSize + fastSize + detailSize),
                              m_header.DataSize};
    for (int i = 0; i < 7; ++i)
        qToLittleEndian<qint32>(fields[i], p + 4 * i);
    char *fast = p + kHeaderSize;
    char *detail = fast + fastSize;
    char *data = detail + detailSize;
    std::memcpy(fast, regionBytes(FastIndexRegion), static_cast<std::size_t>(fastSize));
    std::memcpy(detail, regionBytes(DetailIndexRegion), static_cast<std::size_t>(detailSize));
    std::memcpy(data, regionBytes(DataRegion), static_cast<std::size_t>(m_header.DataSize));
    // Each region is scrambled from its own position 0, as loadRegion and readRegion expect;
    // memory stays plain because only the copy is changed.
    if (m_header.FileFlag <= 0) {
        scramble(fast, fastSize, 0);
        scramble(detail, detailSize, 0);
        scramble(data, m_header.DataSize, 0);
    }
    return out;
}

QByteArray TTextEngine::textForm()
{
    QByteArray out;
    QByteArray key, value;
    for (int i = 0; i < m_header.EntryCount; ++i) {
        readEntry(i, &key, &value);
        out += key;
        out += QByteArrayView(kSeparator, 4);
        out += value;
        out += "\r\n";
    }
    return out;
}

bool TTextEngine::Save()
{
    if (!m_open)
        return false;
    if (!m_modified)
        return true;
    // Changes load every region, so the whole dictionary is in memory here.
    const QByteArray bytes = IsTextFileName(m_fileName) ? textForm() : binaryForm();
    if (!platform::writeFileAtomically(m_fileName, bytes)) {
        spdlog::warn("Cannot save dictionary file:{}", utf8(m_fileName));
        return false;
    }
    if (!IsTextFileName(m_fileName)) {
        // The offsets locate regions in the file, so they change only once the new file is
        // written, and then match what binaryForm laid out. After a failed write m_modified stays
        // set too, and Save can be repeated.
        m_header.FastIndexOffset = kHeaderSize;
        m_header.DetailIndexOffset = kHeaderSize + m_header.FastIndexCount * 4;
        m_header.DataOffset = m_header.DetailIndexOffset + m_header.EntryCount * 8;
    }
    m_modified = false;
    return true;
}
