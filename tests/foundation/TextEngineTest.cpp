/*
 * Checks the TTextEngine key-value dictionary through its binary file, its text form and its
 * lookups. Helpers build the expected files byte by byte, so writing and reading are held to a
 * fixed layout and not just to each other. That layout is a 28-byte header, a table with the first
 * entry of each bucket, 8-byte entry details sorted by bucket and key, and data bytes in the order
 * of adding. The usual path is to create or open a dictionary, change it, save it and reopen it
 * with a second engine.
 */
#include "foundation/TextEngine.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Little-endian on any host, as the file stores its numbers.
QByteArray int32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

// One 8-byte entry: where its key starts in the data, then both lengths. The value follows the key
// directly, so detail(5, 5, 1) has its key at bytes 5 to 9 and its value at byte 10.
QByteArray detail(qint32 offset, quint16 keyLength, quint16 valueLength)
{
    QByteArray b(8, '\0');
    qToLittleEndian<qint32>(offset, b.data());
    qToLittleEndian<quint16>(keyLength, b.data() + 4);
    qToLittleEndian<quint16>(valueLength, b.data() + 6);
    return b;
}

// The file of the entries beta=B, Alpha=1, alpha2=two added in that order,
// written field by field from the file layout.
QByteArray goldenFile(qint32 fileFlag = TTextEngine::kFileFlag)
{
    // The number stored for a bucket is the count of entries in lower buckets. Keys are filed by
    // their upper-cased first byte: Alpha and alpha2 under 65, beta under 66, so bucket 66 starts
    // at 2 and later ones at 3. The extra slot 256 holds the total.
    QByteArray fast;
    for (int b = 0; b < 257; ++b)
        fast += int32(b <= 65 ? 0 : (b == 66 ? 2 : 3));
    // Details are in key order while the data keeps the order of adding, so Alpha comes first here
    // but starts at byte 5.
    const QByteArray details = detail(5, 5, 1) + detail(11, 6, 3) + detail(0, 4, 1);
    const QByteArray data = "betaB" "Alpha1" "alpha2two";
    // Flag, table offset and size, details offset and count, data offset and size: 28 + 257 * 4 =
    // 1056, 1056 + 3 * 8 = 1080, and 5 + 6 + 9 = 20 data bytes.
    QByteArray file = int32(fileFlag) + int32(28) + int32(257) + int32(1056) + int32(3) + int32(1080)
                      + int32(20);
    return file + fast + details + data;
}

// XOR undoes itself, so the same call scrambles and restores. The position counts from the start
// of the region and only its low byte is used: byte 257 gets the same mask as byte 1.
void scrambleRegion(QByteArray &file, qsizetype offset, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i)
        file[offset + i] = char(quint8(file[offset + i]) ^ quint8(i) ^ TTextEngine::kScrambleKey);
}

// GoogleTest builds the fixture anew for each test, so no test finds the files of another.
class TextEngineTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(TextEngineTest, WritesTheGoldenFileAndReadsItInEveryLoadMode)
{
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("golden.dat")));
    EXPECT_FALSE(engine.IsModified());
    EXPECT_TRUE(engine.AddValue("beta", "B"));
    EXPECT_TRUE(engine.AddValue("Alpha", "1"));
    EXPECT_TRUE(engine.AddValue("alpha2", "two"));
    EXPECT_FALSE(engine.AddValue("ALPHA", "other")); // present already
    EXPECT_EQ(engine.FastIndex(65), 0);
    EXPECT_EQ(engine.FastIndex(66), 2);
    EXPECT_EQ(engine.FastIndex(67), 3);
    ASSERT_TRUE(engine.Save());
    EXPECT_FALSE(engine.IsModified());
    EXPECT_EQ(readFile(path("golden.dat")), goldenFile());

    for (int mode : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        TTextEngine reader;
        ASSERT_TRUE(reader.Open(path("golden.dat"), mode));
        // Modes 0 to 3 leave the dictionary in its file, 4 and 5 load it into memory; the answers
        // below must be the same either way.
        EXPECT_EQ(reader.IsFileBacked(), mode < 4);
        EXPECT_EQ(reader.Count(), 3);
        QByteArray key, value;
        ASSERT_TRUE(reader.GetKeyValue(0, key, value));
        EXPECT_EQ(key, "Alpha");
        EXPECT_EQ(value, "1");
        ASSERT_TRUE(reader.GetKey(1, key));
        EXPECT_EQ(key, "alpha2");
        ASSERT_TRUE(reader.GetValue(2, value));
        EXPECT_EQ(value, "B");
        // An index past the end also empties the output, so the key from the call before cannot
        // pass for a result.
        EXPECT_FALSE(reader.GetKey(3, key));
        EXPECT_TRUE(key.isEmpty());
        EXPECT_FALSE(reader.GetKey(-1, key));
        EXPECT_EQ(reader.FindValue("ALPHA", &value), 0);
        EXPECT_EQ(value, "1");
        EXPECT_EQ(reader.FindValue("Alpha2", &value), 1);
        EXPECT_EQ(value, "two");
        EXPECT_EQ(reader.FindValue("BETA", &value), 2);
        EXPECT_LT(reader.FindValue("gamma", &value), 0);
        EXPECT_TRUE(value.isEmpty());
        EXPECT_EQ(reader.FindValue(""), TTextEngine::kNotFound);
    }
}

// A table of 65537 buckets files keys by their first two bytes.
TEST_F(TextEngineTest, TwoByteBucketsAreUsedForLargeTables)
{
    QByteArray fast;
    // 'A' * 256 + 'B' is 16706, the bucket of Ab. A one-byte key counts its missing second byte as
    // 0, so b lies at 66 * 256 = 16896. The stored number rises just after each of the two.
    for (int b = 0; b < 65537; ++b)
        fast += int32(b <= 16706 ? 0 : (b <= 16896 ? 1 : 2));
    const qint32 detailOffset = 28 + 4 * 65537;
    QByteArray file = int32(TTextEngine::kFileFlag) + int32(28) + int32(65537) + int32(detailOffset)
                      + int32(2) + int32(detailOffset + 16) + int32(5);
    file += fast + detail(0, 2, 1) + detail(3, 1, 1) + "Ab1" "b2";
    ASSERT_TRUE(writeFile(path("wide.dat"), file));

    TTextEngine engine;
    ASSERT_TRUE(engine.Open(path("wide.dat"), 2));
    QByteArray value;
    EXPECT_EQ(engine.FindValue("aB", &value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(engine.FindValue("B", &value), 1);
    EXPECT_EQ(value, "2");
    // Aa belongs to bucket 16705, which starts and ends at 0 and so is empty.
    EXPECT_LT(engine.FindValue("Aa"), 0);
    ASSERT_TRUE(engine.AddValue("Ac", "3")); // bucket 'A' * 256 + 'C', between the two
    // Only the starts after bucket 16707 move up: 16708 goes from 1 to 2 and the last slot from 2
    // to 3, while 16707 itself keeps its 1.
    EXPECT_EQ(engine.FastIndex(16707), 1);
    EXPECT_EQ(engine.FastIndex(16708), 2);
    EXPECT_EQ(engine.FastIndex(65536), 3);
    ASSERT_TRUE(engine.Save());

    TTextEngine reader;
    ASSERT_TRUE(reader.Open(path("wide.dat"), 1));
    EXPECT_EQ(reader.FindValue("AC", &value), 1);
    EXPECT_EQ(value, "3");
    EXPECT_EQ(reader.FindValue("b"), 2);
}

TEST_F(TextEngineTest, AtSignKeysGoFirstAndShiftEveryLaterBucket)
{
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("d.dat")));
    for (const char *k : {"beta", "Alpha", "alpha2"})
        engine.AddValue(k, "v");
    ASSERT_TRUE(engine.AddValue("@home", "at"));
    QByteArray key;
    ASSERT_TRUE(engine.GetKey(0, key));
    EXPECT_EQ(key, "@home");
    // '@' is byte 64, yet the start of bucket 1 is already 1: such keys are filed in bucket 0,
    // ahead of the letters.
    EXPECT_EQ(engine.FastIndex(0), 0);
    for (int b = 1; b <= 65; ++b)
        EXPECT_EQ(engine.FastIndex(b), 1) << b;
    EXPECT_EQ(engine.FastIndex(66), 3);
    EXPECT_EQ(engine.FastIndex(256), 4);
    EXPECT_EQ(engine.FindValue("@HOME"), 0);
}

// Lookups at the edges of each bucket and of the whole order, checked
// against a plain map, with the dictionary in memory and left in its file.
TEST_F(TextEngineTest, LookupsMatchAReferenceMapAtEveryEdge)
{
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Few characters and short keys make repeats and near misses frequent. The set has case pairs,
    // '@' with its own bucket rule, and bytes above 127, which a comparison of signed chars would
    // put in the wrong order.
    const std::string alphabet = "@AaBbZz019~\x80\xC4\xFF";
    std::map<std::string, std::string> reference; // keyed by the upper-cased key
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("many.dat")));
    for (int i = 0; i < 600; ++i) {
        std::string key;
        const int length = 1 + int(random() % 4);
        for (int j = 0; j < length; ++j)
            key += alphabet[random() % alphabet.size()];
        std::string folded = key;
        // Only ASCII letters are folded. Bytes from 0x80 up stay as they are, as they can be
        // halves of GBK characters.
        for (char &c : folded)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        std::string value = std::to_string(i);
        value.insert(0, 1, 'v');
        // SetValue adds or replaces, so a repeated key, in whatever case, keeps one entry with the
        // latest value, just as the map does.
        ASSERT_TRUE(engine.SetValue(QByteArray::fromStdString(key), QByteArray::fromStdString(value)));
        reference[folded] = value;
    }
    ASSERT_EQ(engine.Count(), int(reference.size()));
    ASSERT_TRUE(engine.Save());

    // Probes: every key, and keys just around each one.
    std::vector<std::string> probes;
    for (const auto &entry : reference) {
        probes.push_back(entry.first);
        // From the entry AB come "AB\x01", just above it, and "A\0", below it. A search that is
        // off by one at a bucket's edge would find a neighbour here.
        probes.push_back(entry.first + "\x01");
        probes.push_back(entry.first.substr(0, entry.first.size() - 1) + std::string(1, '\0'));
    }
    probes.push_back("\x01");
    probes.push_back("\xFF\xFF\xFF\xFF\xFF");

    for (int mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        TTextEngine reader;
        ASSERT_TRUE(reader.Open(path("many.dat"), mode));
        // Entry order: bucket of the first byte, then case-insensitive.
        QByteArray previous, key;
        for (int i = 0; i < reader.Count(); ++i) {
            ASSERT_TRUE(reader.GetKey(i, key));
            if (i > 0) {
                const int pb = TTextEngine::BucketOf(previous, 257);
                const int kb = TTextEngine::BucketOf(key, 257);
                // The comparison is strict, so two spellings of one key next to each other would
                // fail as well.
                ASSERT_TRUE(pb < kb || (pb == kb && TTextEngine::CompareKeys(previous, key) < 0))
                    << previous.toHex().constData() << " " << key.toHex().constData();
            }
            previous = key;
        }
        for (const std::string &probe : probes) {
            if (probe.empty())
                continue;
            std::string folded = probe;
            for (char &c : folded)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 32);
            QByteArray value;
            const int index = reader.FindValue(QByteArray::fromStdString(probe), &value);
            const auto it = reference.find(folded);
            // A probe can happen to be a real key, so the map decides whether it should be found.
            if (it == reference.end()) {
                EXPECT_LT(index, 0) << QByteArray::fromStdString(probe).toHex().constData();
            } else {
                ASSERT_GE(index, 0) << QByteArray::fromStdString(probe).toHex().constData();
                EXPECT_EQ(value.toStdString(), it->second);
            }
        }
    }
}

TEST_F(TextEngineTest, ReplacingAndDeletingKeepTheOldBytesInData)
{
    ASSERT_TRUE(writeFile(path("g.dat"), goldenFile()));
    TTextEngine engine;
    ASSERT_TRUE(engine.Open(path("g.dat"), 1));
    ASSERT_TRUE(engine.SetValue("ALPHA", "uno"));
    // The first change loads a file-backed dictionary into memory.
    EXPECT_FALSE(engine.IsFileBacked());
    EXPECT_TRUE(engine.IsModified());
    EXPECT_EQ(engine.Count(), 3);
    // The 5 bytes of ALPHA and 3 of uno are appended; the old Alpha1 stays in the data with no
    // entry pointing to it.
    EXPECT_EQ(engine.Header().DataSize, 20 + 5 + 3);
    QByteArray key, value;
    ASSERT_TRUE(engine.GetKeyValue(0, key, value));
    EXPECT_EQ(key, "ALPHA"); // the entry takes the spelling given
    EXPECT_EQ(value, "uno");
    EXPECT_FALSE(engine.ReplaceValue(0, "beta", "x")); // another key would break the order

    ASSERT_TRUE(engine.DeleteKey("alpha2"));
    EXPECT_FALSE(engine.DeleteKey("alpha2"));
    EXPECT_EQ(engine.Count(), 2);
    // Without alpha2 only one entry lies before bucket 66.
    EXPECT_EQ(engine.FastIndex(66), 1);
    ASSERT_TRUE(engine.Save());

    const QByteArray file = readFile(path("g.dat"));
    // Header, 257 table slots of 4 bytes, two entries of 8 bytes and 20 + 8 data bytes: the
    // deletion removed an entry but no data.
    ASSERT_EQ(file.size(), 28 + 1028 + 16 + 28);
    EXPECT_EQ(file.right(28), QByteArray("betaB" "Alpha1" "alpha2two" "ALPHAuno"));
    EXPECT_EQ(file.mid(16, 4), int32(2));
    EXPECT_EQ(file.mid(20, 4), int32(28 + 1028 + 16));

    TTextEngine reader;
    ASSERT_TRUE(reader.Open(path("g.dat"), 4));
    EXPECT_EQ(reader.FindValue("alpha", &value), 0);
    EXPECT_EQ(value, "uno");
    EXPECT_LT(reader.FindValue("alpha2"), 0);
    EXPECT_EQ(reader.FindValue("beta", &value), 1);
}

TEST_F(TextEngineTest, TextFormRoundTripsAndIsChosenByTheExtensionOnly)
{
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("x.TXT")));
    // Added against the key order: the saved lines must come out sorted, with Key1 first.
    engine.SetValue("key2", "second");
    engine.SetValue("Key1", "\xC4\xE3\xBA\xC3"); // GBK text
    ASSERT_TRUE(engine.Save());
    const QByteArray expected = "Key1\x7B\xFF\xFF\x7B\xC4\xE3\xBA\xC3\r\nkey2\x7B\xFF\xFF\x7Bsecond\r\n";
    EXPECT_EQ(readFile(path("x.TXT")), expected);

    TTextEngine reader;
    ASSERT_TRUE(reader.Open(path("x.TXT"), 1));
    // Filling the dictionary from text lines must not count as a change.
    EXPECT_FALSE(reader.IsModified());
    EXPECT_EQ(reader.Count(), 2);
    QByteArray value;
    EXPECT_EQ(reader.FindValue("KEY1", &value), 0);
    EXPECT_EQ(value, "\xC4\xE3\xBA\xC3");

    // ".txt" inside the name is not the extension: binary both ways.
    TTextEngine binary;
    ASSERT_TRUE(binary.CreateNew(path("list.txt.dat")));
    binary.SetValue("a", "b");
    ASSERT_TRUE(binary.Save());
    EXPECT_EQ(readFile(path("list.txt.dat")).left(4), int32(TTextEngine::kFileFlag));
    TTextEngine again;
    ASSERT_TRUE(again.Open(path("list.txt.dat"), 4));
    EXPECT_EQ(again.FindValue("A", &value), 0);
    EXPECT_EQ(value, "b");
    EXPECT_TRUE(TTextEngine::IsTextFileName("a/b.txt"));
    // The extension is taken from the last part of the path, so an ending on a folder name does
    // not count.
    EXPECT_FALSE(TTextEngine::IsTextFileName("a.TXT/b"));
}

TEST_F(TextEngineTest, TextLinesWithoutSeparatorOrTooLongAreHandled)
{
    const QByteArray longLine(300, 'x');
    // The literals are split because a hex digit such as a or b right after \x7B would be read as
    // part of that escape. The 300-byte key and the blank line are dropped, which leaves bare, k
    // and last. A lone \n ends a line too, and the final line needs no ending.
    const QByteArray text = "bare\r\n" + longLine + "\x7B\xFF\xFF\x7B" "v\r\n\r\nk\x7B\xFF\xFF\x7B" "a\x7B\xFF\xFF\x7B" "b\nlast";
    ASSERT_TRUE(writeFile(path("t.txt"), text));
    TTextEngine engine;
    ASSERT_TRUE(engine.Open(path("t.txt"), 4));
    EXPECT_EQ(engine.Count(), 3);
    QByteArray value = "unset";
    EXPECT_EQ(engine.FindValue("bare", &value), 0);
    EXPECT_TRUE(value.isEmpty());
    EXPECT_GE(engine.FindValue("k", &value), 0);
    EXPECT_EQ(value, "a\x7B\xFF\xFF\x7B" "b"); // split at the first separator
    EXPECT_GE(engine.FindValue("last"), 0);
    EXPECT_LT(engine.FindValue(longLine), 0);
}

TEST_F(TextEngineTest, ScrambledFilesAreReadAndStayScrambled)
{
    // Flag 0 marks a scrambled file. The header stays plain, and each of the three regions is
    // scrambled with its position counted from 0 again.
    QByteArray file = goldenFile(0);
    scrambleRegion(file, 28, 1028);
    scrambleRegion(file, 1056, 24);
    scrambleRegion(file, 1080, 20);
    ASSERT_TRUE(writeFile(path("s.dat"), file));

    for (int mode : {1, 4}) {
        TTextEngine reader;
        ASSERT_TRUE(reader.Open(path("s.dat"), mode));
        QByteArray value;
        EXPECT_EQ(reader.FindValue("alpha2", &value), 1) << mode;
        EXPECT_EQ(value, "two");
    }

    TTextEngine engine;
    ASSERT_TRUE(engine.Open(path("s.dat"), 2));
    ASSERT_TRUE(engine.SetValue("gamma", "G"));
    ASSERT_TRUE(engine.Save());
    QByteArray saved = readFile(path("s.dat"));
    // With gamma there are 4 * 8 = 32 bytes of details and 20 + 6 = 26 bytes of data.
    ASSERT_EQ(saved.size(), 28 + 1028 + 32 + 26);
    EXPECT_EQ(saved.left(4), int32(0));
    EXPECT_FALSE(saved.contains("gamma"));
    // Applied to the data region alone, this brings back its plain bytes, which shows that Save
    // counted from the region's new start.
    scrambleRegion(saved, 28 + 1028 + 32, 26);
    EXPECT_EQ(saved.right(26), QByteArray("betaB" "Alpha1" "alpha2two" "gammaG"));

    TTextEngine reader;
    ASSERT_TRUE(reader.Open(path("s.dat"), 3));
    QByteArray value;
    EXPECT_EQ(reader.FindValue("GAMMA", &value), 3);
    EXPECT_EQ(value, "G");
}

TEST_F(TextEngineTest, CorruptFilesAreRefusedOrReadSafely)
{
    const QByteArray good = goldenFile();
    // Overwrites one number and keeps the file length. In the header, 8 is the table size, 16 the
    // entry count, 20 the data offset and 24 the data size.
    auto withInt = [&](int offset, qint32 v) {
        QByteArray f = good;
        f.replace(offset, 4, int32(v));
        return f;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool detectedInHeader; // refused in every load mode
    };
    // The golden file has 1100 bytes and 3 entries. A count of 1000 would end at 1056 + 8000;
    // bucket 70 starting at 9 is past the last entry; bucket 60 at 3 lies above bucket 61 at 0; an
    // entry at 18 with 5 + 1 bytes ends at 24, past the 20 data bytes.
    const Case cases[] = {
        {"empty", QByteArray(), true},
        {"short header", good.left(20), true},
        {"truncated data", good.left(good.size() - 1), true},
        {"bucket table too small", withInt(8, 100), true},
        {"bucket table between sizes", withInt(8, 300), true},
        {"negative entry count", withInt(16, -1), true},
        {"entry count past the end", withInt(16, 1000), true},
        {"data offset past the end", withInt(20, 5000), true},
        {"negative data size", withInt(24, -20), true},
        {"bucket start past the entries", withInt(28 + 4 * 70, 9), false},
        {"buckets out of order", withInt(28 + 4 * 60, 3), false},
        {"entry outside data", withInt(1056, 18), false},
        {"negative entry offset", withInt(1056 + 8, -3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path("bad.dat"), c.bytes));
        for (int mode : {1, 2, 3, 4}) {
            SCOPED_TRACE(mode);
            TTextEngine engine;
            const bool opened = engine.Open(path("bad.dat"), mode);
            // Damage in the table or the details must be refused by mode 4, which loads
            // everything. The other modes may open such a file, and then IsOpen has to agree with
            // what Open returned.
            if (c.detectedInHeader || mode == 4) {
                EXPECT_FALSE(opened);
            }
            EXPECT_EQ(engine.IsOpen(), opened);
            // Whatever was opened answers without reading outside the file.
            QByteArray key, value;
            // Runs from one below the first entry to one past the last.
            for (int i = -1; i <= 3; ++i)
                engine.GetKeyValue(i, key, value);
            for (const char *probe : {"alpha", "alpha2", "beta", "zz", "@"})
                engine.FindValue(probe, &value);
            // The result is left unchecked; the call only has to return without a crash.
            if (opened)
                engine.SetValue("new", "value"); // a change loads and checks everything
        }
    }
    TTextEngine missing;
    EXPECT_FALSE(missing.Open(path("none.dat"), 4));
    EXPECT_FALSE(missing.Open(path("none.txt"), 4));
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(TextEngineTest, CopiesNeverExceedTheCallersBuffer)
{
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("big.dat")));
    // 65535 is the largest length that the 16-bit fields of an entry can hold, so one byte more is
    // refused below for key and value alike.
    const QByteArray longKey(65535, 'k');
    QByteArray longValue(65535, 'v');
    // A GBK character across the cut: it must not be split.
    longValue[29998] = '\xC4';
    longValue[29999] = '\xE3';
    ASSERT_TRUE(engine.AddValue(longKey, longValue)); // more than the 60000 bytes kept free
    ASSERT_TRUE(engine.AddValue("small", "x"));
    EXPECT_FALSE(engine.AddValue("too long", QByteArray(65536, 'v')));
    EXPECT_FALSE(engine.AddValue(QByteArray(65536, 'k'), "v"));

    std::vector<char> buffer(30000 + 64, '#');
    ASSERT_EQ(engine.FindValue(longKey, buffer.data(), 30000), 0);
    // At most 29999 bytes and a terminator fit into 30000. Byte 29998 is the first half of a
    // character whose second half no longer fits, so the terminator takes its place.
    EXPECT_EQ(buffer[29998], '\0'); // stops before the cut character
    EXPECT_EQ(buffer[29997], 'v');
    // The 64 bytes beyond the stated size must keep their filler.
    for (std::size_t i = 30000; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#') << i;

    std::vector<char> keyBuffer(100, '#');
    // The long key sorts before small and so is entry 0. A size of 10 leaves room for 9 bytes and
    // the terminator.
    ASSERT_TRUE(engine.GetKeyValue(0, keyBuffer.data(), 10, buffer.data(), 30000));
    EXPECT_EQ(std::string(keyBuffer.data()), std::string(9, 'k'));
    EXPECT_EQ(keyBuffer[10], '#');
    EXPECT_FALSE(engine.GetKey(5, keyBuffer.data(), 10));
    EXPECT_EQ(keyBuffer[0], '\0');
    EXPECT_LT(engine.FindValue("absent", buffer.data(), 30000), 0);
    EXPECT_EQ(buffer[0], '\0');

    ASSERT_TRUE(engine.Save());
    TTextEngine reader;
    ASSERT_TRUE(reader.Open(path("big.dat"), 1));
    QByteArray value;
    ASSERT_EQ(reader.FindValue(longKey, &value), 0);
    EXPECT_EQ(value, longValue);
}

TEST_F(TextEngineTest, AFailedSaveKeepsTheChangesUnsaved)
{
    // No file can be created below a plain file, so Save has to fail. CreateNew succeeds even so;
    // the bad path shows only when saving.
    ASSERT_TRUE(writeFile(path("blocker"), "a file, not a folder"));
    TTextEngine engine;
    ASSERT_TRUE(engine.CreateNew(path("blocker/d.dat")));
    engine.SetValue("a", "b");
    EXPECT_FALSE(engine.Save());
    EXPECT_TRUE(engine.IsModified());

    // A save over an existing file replaces it whole.
    ASSERT_TRUE(writeFile(path("g.dat"), goldenFile()));
    TTextEngine other;
    ASSERT_TRUE(other.Open(path("g.dat"), 4));
    other.SetValue("c", "d");
    ASSERT_TRUE(other.Save());
    EXPECT_FALSE(other.IsModified());
    // The two are blocker and g.dat.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
}

TEST_F(TextEngineTest, OpeningTwiceAndClosingTwiceAreRefused)
{
    ASSERT_TRUE(writeFile(path("g.dat"), goldenFile()));
    TTextEngine engine;
    EXPECT_FALSE(engine.Close());
    ASSERT_TRUE(engine.Open(path("g.dat"), 4));
    // An open engine refuses a second Open or CreateNew and keeps the dictionary it has; Close
    // must come first.
    EXPECT_FALSE(engine.Open(path("g.dat"), 4));
    EXPECT_FALSE(engine.CreateNew(path("g.dat")));
    EXPECT_EQ(engine.Count(), 3); // still the first
    engine.SetValue("x", "y");
    EXPECT_TRUE(engine.Close()); // drops the change
    EXPECT_FALSE(engine.Close());
    EXPECT_EQ(readFile(path("g.dat")), goldenFile());

    ASSERT_TRUE(engine.Open(path("g.dat"), 1));
    // Unlike Close, this drops the entries but leaves the engine open under the same file name.
    ASSERT_TRUE(engine.Clear());
    EXPECT_TRUE(engine.IsOpen());
    EXPECT_EQ(engine.Count(), 0);
    EXPECT_EQ(engine.FileName(), path("g.dat"));
}

// Runs the same steps with mapped and with shared memory, each under its own file name.
TEST_F(TextEngineTest, PowerMemPlacementGivesTheSameFile)
{
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        TTextEngine engine;
        engine.UsePowerMem = true;
        engine.SharedMem = shared;
        const QString name = path(shared ? "shared.dat" : "mapped.dat");
        ASSERT_TRUE(engine.CreateNew(name));
        for (const char *k : {"beta", "Alpha", "alpha2"})
            engine.AddValue(k, "v");
        for (int i = 0; i < 300; ++i) // grows DetailIndex past its first block
            ASSERT_TRUE(engine.AddValue("key" + QByteArray::number(i), "value"));
        ASSERT_TRUE(engine.Save());
        TTextEngine reader;
        // The reader keeps the default placement, so the saved file must not depend on where the
        // writer held its tables.
        ASSERT_TRUE(reader.Open(name, 4));
        // The 3 first keys and the 300 numbered ones; a block that lost its content while growing
        // would show here or in the lookup.
        EXPECT_EQ(reader.Count(), 303);
        QByteArray value;
        EXPECT_GE(reader.FindValue("KEY299", &value), 0);
        EXPECT_EQ(value, "value");
    }
}

} // namespace
