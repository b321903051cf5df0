/*
 * Checks that fixed-width fields read at a byte offset come out right in both byte orders, that a
 * read outside the data gives 0 and leaves the reader failed, and that what the append functions
 * write reads back unchanged.
 */
#include "media/ByteReader.h"

#include <gtest/gtest.h>

using media::ByteReader;

TEST(ByteReader, ReadsBothByteOrdersAndSyncSafeSizes)
{
    const QByteArray bytes = QByteArray::fromHex("0102030405060708097f7f7f7f");
    ByteReader r(bytes);
    EXPECT_EQ(r.u8(0), 0x01);
    EXPECT_EQ(r.le16(0), 0x0201);
    EXPECT_EQ(r.be16(0), 0x0102);
    EXPECT_EQ(r.be24(1), 0x020304u);
    EXPECT_EQ(r.le32(0), 0x04030201u);
    EXPECT_EQ(r.be32(0), 0x01020304u);
    EXPECT_EQ(r.le64(0), 0x0807060504030201ull);
    EXPECT_EQ(r.be64(1), 0x0203040506070809ull);
    // Each 7f byte gives its low seven bits: 4 * 7 = 28 ones.
    EXPECT_EQ(r.syncSafe32(9), (1u << 28) - 1);
    EXPECT_FALSE(r.failed());

    // The last whole field reads; one byte further fails and gives 0.
    EXPECT_EQ(r.be32(9), 0x7f7f7f7fu);
    EXPECT_FALSE(r.failed());
    // The data has 13 bytes, so 9 is the last offset for four of them. Each bad offset gets its
    // own reader, so that a failure can't be left over from the one before.
    for (qsizetype at : {qsizetype(10), qsizetype(-1), qsizetype(1) << 40}) {
        ByteReader edge(bytes);
        EXPECT_EQ(edge.le32(at), 0u) << at;
        EXPECT_TRUE(edge.failed()) << at;
    }
    ByteReader empty{QByteArrayView()};
    EXPECT_EQ(empty.u8(0), 0);
    EXPECT_TRUE(empty.failed());
}

TEST(ByteReader, WritersGiveBackWhatTheReaderReads)
{
    QByteArray out;
    media::appendLe16(out, 0xBEEF);
    media::appendLe32(out, 0xDEADBEEF);
    media::appendLe64(out, 0x0123456789ABCDEFull);
    media::appendBigEndian(out, 0x00ABCDEF, 3);
    media::appendSyncSafe32(out, 300);
    ASSERT_EQ(out.size(), 2 + 4 + 8 + 3 + 4);
    ByteReader r(out);
    EXPECT_EQ(r.le16(0), 0xBEEF);
    EXPECT_EQ(r.le32(2), 0xDEADBEEFu);
    EXPECT_EQ(r.le64(6), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.be24(14), 0xABCDEFu);
    EXPECT_EQ(r.syncSafe32(17), 300u);
    // 300 = 2 * 128 + 44, hence 02 2c.
    EXPECT_EQ(out.right(4), QByteArray::fromHex("0000022c"));
}
