#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>

class QFile;
class TPowerMem;

// A sorted dictionary of ANSI byte-string keys and values, stored as one
// binary file (or, for a .txt file, as key/value lines). Keys are compared
// without regard to the case of the ASCII letters. Lookups jump to a bucket
// by the key's first byte and binary-search inside it; a dictionary opened
// with a low load mode leaves regions in the file and reads them during
// lookups, until the first change loads everything.
//
// Not thread-safe: one thread uses one dictionary.
class TTextEngine
{
public:
    static constexpr qint32 kFileFlag = 20030523;
    static constexpr int kNotFound = -2147483647;
    static constexpr int kHeaderSize = 28;
    // Scrambled files (FileFlag 0 or less) store every region byte XOR its
    // position in the region (low 8 bits) XOR this.
    static constexpr quint8 kScrambleKey = 0xA7;

    struct THeader
    {
        qint32 FileFlag = 0;
        qint32 FastIndexOffset = 0;
        qint32 FastIndexCount = 0;
        qint32 DetailIndexOffset = 0;
        qint32 EntryCount = 0;
        qint32 DataOffset = 0;
        qint32 DataSize = 0;
    };

    TTextEngine();
    ~TTextEngine();
    TTextEngine(const TTextEngine &) = delete;
    TTextEngine &operator=(const TTextEngine &) = delete;

    // Reads the file: its text form for a .txt extension, else the binary
    // form with regions in memory by loadMode (1: none, 2: FastIndex,
    // 3: also DetailIndex, 4 or more: all). False, with the dictionary
    // closed, when it is open already or the file is missing or corrupt.
    bool Open(const QString &fileName, int loadMode);
    // An empty open dictionary for fileName, held in memory, nothing to save.
    bool CreateNew(const QString &fileName);
    // Drops the dictionary without saving; false when it was not open.
    bool Close();
    // Closes and starts a new empty dictionary for the same file name.
    bool Clear();
    // Writes the file atomically when there are changes; the changes count as
    // saved only when the write succeeded.
    bool Save();

    int Count() const { return m_open ? m_header.EntryCount : 0; }

    // Entry texts by index. The buffer forms copy at most bufferSize - 1
    // bytes (never splitting a double-byte character) and a NUL; false, with
    // empty buffers, for an index out of range.
    bool GetKey(int index, QByteArray &key);
    bool GetValue(int index, QByteArray &value);
    bool GetKeyValue(int index, QByteArray &key, QByteArray &value);
    bool GetKey(int index, char *buffer, qsizetype bufferSize);
    bool GetValue(int index, char *buffer, qsizetype bufferSize);
    bool GetKeyValue(int index, char *keyBuffer, qsizetype keySize, char *valueBuffer,
                     qsizetype valueSize);

    // The index of key, its value copied out; when absent a negative number
    // whose magnitude is a nearby insertion position, or kNotFound.
    int FindValue(QByteArrayView key, QByteArray *value = nullptr);
    int FindValue(QByteArrayView key, char *valueBuffer, qsizetype bufferSize);

    // Changes; false when the dictionary is closed, the key is empty, a text
    // is longer than 65535 bytes or memory ran out.
    bool SetValue(QByteArrayView key, QByteArrayView value);
    // Also false when the key is present already (nothing is added).
    bool AddValue(QByteArrayView key, QByteArrayView value);
    // Points entry index at new copies of key (its spelling) and value; the
    // key must be the entry's own, compared without regard to case.
    bool ReplaceValue(int index, QByteArrayView key, QByteArrayView value);
    bool DeleteKey(QByteArrayView key);

    QString FileName() const { return m_fileName; }
    bool IsOpen() const { return m_open; }
    bool IsModified() const { return m_modified; }
    // True while regions are left in the file.
    bool IsFileBacked() const { return m_open && m_fileBacked; }
    const THeader &Header() const { return m_header; }
    // FastIndex[bucket], or -1 outside the table.
    qint32 FastIndex(int bucket);

    // Kept for callers that set it; the case-insensitive comparison decides
    // every lookup, so it changes no result.
    int CompareOption = 2;
    // Placement of the regions: in TPowerMem blocks, and those as mappings
    // shared by name with every dictionary of the same file name.
    bool UsePowerMem = false;
    bool SharedMem = false;

    // The bucket of key for a table of fastIndexCount entries.
    static int BucketOf(QByteArrayView key, qint32 fastIndexCount);
    // <0, 0, >0 comparing bytes unsigned with a..z taken as A..Z.
    static int CompareKeys(QByteArrayView a, QByteArrayView b);
    // Whether fileName is kept in the text form (a .txt extension).
    static bool IsTextFileName(const QString &fileName);

private:
    enum RegionId { FastIndexRegion = 0, DetailIndexRegion = 1, DataRegion = 2 };
    struct TDetail
    {
        qint32 offset = 0;
        quint16 keyLength = 0;
        quint16 valueLength = 0;
    };
    class LookupFile;

    bool openText(const QString &fileName);
    bool openBinary(const QString &fileName, int loadMode);
    bool loadRegion(QFile &file, RegionId region);
    bool validateLoaded() const;
    bool makeWritable(qint64 extraData);
    bool allocateRegion(RegionId region, qint64 capacity);
    bool growRegion(RegionId region, qint64 capacity);
    void freeRegions();

    qint64 regionOffset(RegionId region) const;
    qint64 regionUsed(RegionId region) const;
    char *regionBytes(RegionId region) const;
    bool readRegion(RegionId region, qint64 position, void *out, qint64 length);
    bool readFastIndex(int bucket, qint32 &value);
    bool readDetail(int index, TDetail &detail);
    bool readEntry(int index, QByteArray *key, QByteArray *value);
    void writeDetail(int index, const TDetail &detail);
    qint32 fastIndexAt(int bucket) const;
    void setFastIndexAt(int bucket, qint32 value);
    int insertionPosition(QByteArrayView key, int bucket);

    QByteArray binaryForm() const;
    QByteArray textForm();

    QString m_fileName;
    THeader m_header;
    struct TRegion
    {
        std::unique_ptr<TPowerMem> block;
        qint64 capacity = 0; // bytes
    };
    std::array<TRegion, 3> m_regions;
    bool m_open = false;
    bool m_fileBacked = false;
    bool m_modified = false;
    QFile *m_lookupFile = nullptr; // only while a file-backed read runs
};
