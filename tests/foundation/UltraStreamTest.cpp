#include "foundation/UltraStream.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

QByteArray written(const std::function<void(TUltraStream &)> &write)
{
    QByteArray bytes;
    TUltraStream stream;
    EXPECT_TRUE(stream.OpenWriteBuffer(&bytes));
    write(stream);
    EXPECT_TRUE(stream.Close());
    return bytes;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// Every expected byte sequence below is worked out by hand from the format.
TEST(UltraStream, PrimitiveEncodings)
{
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteInteger(1); }).toHex(), "01000000");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteInteger(-2); }).toHex(), "feffffff");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteBoolean(true); }).toHex(), "ffffffff");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteBoolean(false); }).toHex(), "00000000");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteInt64(0x0102030405060708LL); }).toHex(),
              "0807060504030201");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteDouble(1.5); }).toHex(), "000000000000f83f");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(QString()); }).toHex(), "00000000");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(u"ab"); }).toHex(), "020000006162");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(QString::fromUtf8("你好")); }).toHex(),
              "04000000c4e3bac3");
    // 2007年5月3日 in GBK.
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteDate(QDate(2007, 5, 3)); }).toHex(),
              "0c00000032303037c4ea35d4c233c8d5");
    EXPECT_EQ(written([](TUltraStream &s) {
                  s.WriteDateTime(QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5)));
              }),
              hex("10000000") + "2007-5-3 9:04:05");
    // Exactly midnight has no time part.
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteDateTime(QDateTime(QDate(2007, 5, 3), QTime(0, 0))); }),
              hex("08000000") + "2007-5-3");
}

TEST(UltraStream, ReadsWhatTheFormatHolds)
{
    TUltraStream s;
    ASSERT_TRUE(s.OpenReadBuffer(hex("ffffffff" "00ffffff" "01000000" "feffffff"
                                     "0807060504030201" "000000000000f83f"
                                     "04000000c4e3bac3"
                                     "0500000061620063" "64" // "ab\0cd": text ends at NUL
                                     "0c00000032303037c4ea35d4c233c8d5"
                                     "08000000") +
                             "1900-1-1" + hex("00000000" "07000000" "0100")));
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean()); // only the lowest byte counts
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_EQ(s.ReadInteger(), -2);
    EXPECT_EQ(s.ReadInt64(), 0x0102030405060708LL);
    EXPECT_EQ(s.ReadDouble(), 1.5);
    EXPECT_EQ(s.ReadString(), QString::fromUtf8("你好"));
    EXPECT_EQ(s.ReadString(), QStringLiteral("ab"));
    EXPECT_EQ(s.ReadDate(), QDate(2007, 5, 3));
    EXPECT_TRUE(s.ReadDateTime().isNull());
    EXPECT_EQ(s.ReadDate(), QDate(1900, 1, 1)); // empty text
    // A cut-off integer and everything after the end read as zero values.
    EXPECT_EQ(s.ReadInteger(), 7);
    EXPECT_EQ(s.ReadInteger(), 0); // only two bytes left
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.ReadString(), QString());
    EXPECT_TRUE(s.ReadDateTime().isNull());
}

TEST(UltraStream, StringLimits)
{
    // Long texts are kept up to the readers' limit and never cut inside a
    // double-byte character.
    const QString ascii(20000, QLatin1Char('x'));
    QByteArray bytes = written([&](TUltraStream &s) { s.WriteString(ascii); });
    EXPECT_EQ(bytes.left(4).toHex(), "00400000"); // 16384
    EXPECT_EQ(bytes.size(), 4 + 16384);

    const QString chinese = QLatin1Char('a') + QString(10000, QChar(0x4F60)); // 你
    bytes = written([&](TUltraStream &s) { s.WriteString(chinese); });
    EXPECT_EQ(bytes.left(4).toHex(), "ff3f0000"); // 16383: the next character would be split
    TUltraStream r;
    r.OpenReadBuffer(bytes);
    EXPECT_EQ(r.ReadString(), chinese.left(1 + 8191));

    // A stored length above the limit reads the limit; the rest stays.
    QByteArray big = hex("204e0000") + QByteArray(16384, 'y') + hex("2a000000");
    r.OpenReadBuffer(big);
    EXPECT_EQ(r.ReadString(), QString(16384, QLatin1Char('y')));
    EXPECT_EQ(r.ReadInteger(), 42);

    // A negative length is an empty text and consumes nothing more.
    r.OpenReadBuffer(hex("ffffffff" "05000000"));
    EXPECT_EQ(r.ReadString(), QString());
    EXPECT_EQ(r.ReadInteger(), 5);
}

// Every data file keeps what the code page cannot hold, unless a stream is
// told to write as the original programs did.
TEST(UltraStream, TextsWithReferencesUnlessToldOtherwise)
{
    EXPECT_EQ(TUltraStream().TextForm(), TUltraStream::tfReferences);
    const QString name = QString::fromUtf8("Mot\xC3\xB6rhead \xF0\x9F\x8E\xB8");
    for (const TUltraStream::TTextForm form : {TUltraStream::tfAnsi, TUltraStream::tfReferences}) {
        QByteArray bytes;
        TUltraStream out;
        out.SetTextForm(form);
        ASSERT_TRUE(out.OpenWriteBuffer(&bytes));
        out.WriteString(name);
        ASSERT_TRUE(out.Close());
        const QByteArray text =
            form == TUltraStream::tfAnsi ? QByteArray("Mot?rhead ?") : QByteArray("Mot&#246;rhead &#127928;");
        const qint32 size = qint32(text.size());
        EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char *>(&size), 4) + text);
        TUltraStream in;
        in.SetTextForm(form);
        ASSERT_TRUE(in.OpenReadBuffer(bytes));
        QString back;
        in.ReadString(back);
        EXPECT_EQ(back, form == TUltraStream::tfAnsi ? QString("Mot?rhead ?") : name);
    }
}

// A reader that keeps the stored form of a name gets the bytes read when
// writing the text gives exactly them back, and nothing otherwise.
TEST(UltraStream, StoredFormsAreGivenOnlyWhenWritingTheTextGivesThemBack)
{
    const struct {
        QByteArray stored;
        bool given;
    } cases[] = {
        {"abc", true},
        {"\xC4\xE3\xBA\xC3 A", true},       // GBK
        {"Mot&#246;rhead", false},           // a reference: written back the same, but not told apart here
        {"a\x81\x20" "b", false},             // no character: read as "?"
        {"ab\xC4", false},                    // cut in the middle of a character
        {QByteArray("a\0b", 3), true},       // the text ends at the NUL: its form is "a"
    };
    QByteArray bytes;
    for (const auto &c : cases) {
        const qint32 size = qint32(c.stored.size());
        bytes += QByteArray(reinterpret_cast<const char *>(&size), 4) + c.stored;
    }
    bytes += QByteArray(4, '\0'); // an empty string
    TUltraStream in;
    ASSERT_TRUE(in.OpenReadBuffer(bytes));
    TUltraStream again;
    ASSERT_TRUE(again.OpenReadBuffer(bytes));
    for (const auto &c : cases) {
        QByteArrayView stored;
        const QString text = in.ReadString(&stored);
        EXPECT_EQ(text, again.ReadString()) << c.stored.constData();
        EXPECT_EQ(!stored.isNull(), c.given) << c.stored.constData();
        if (!stored.isNull()) {
            EXPECT_EQ(stored, written([&](TUltraStream &out) { out.WriteString(text); }).mid(4));
            EXPECT_EQ(stored, c.stored.left(c.stored.indexOf('\0') < 0 ? c.stored.size() : c.stored.indexOf('\0')));
        }
    }
    QByteArrayView stored("x");
    EXPECT_TRUE(in.ReadString(&stored).isEmpty());
    EXPECT_TRUE(stored.isNull());
    EXPECT_EQ(in.BytesLeft(), 0);

    // Texts read as the original programs wrote them have no such form.
    TUltraStream ansi;
    ansi.SetTextForm(TUltraStream::tfAnsi);
    ASSERT_TRUE(ansi.OpenReadBuffer(bytes));
    QByteArrayView none;
    EXPECT_EQ(ansi.ReadString(&none), QStringLiteral("abc"));
    EXPECT_TRUE(none.isNull());
}

// Plain ASCII goes into the buffer as it is; a "&#" of the text, other
// characters and texts past the limit go through the code page.
TEST(UltraStream, TextsKeepTheirBytesWhateverTheirForm)
{
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(u"a&#b&"); }), hex("09000000") + "a&#38;#b&");
    EXPECT_EQ(written([](TUltraStream &s) {
                  s.SetTextForm(TUltraStream::tfAnsi);
                  s.WriteString(u"a&#b&");
              }),
              hex("05000000") + "a&#b&");
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(QStringView(u"a\0b", 3)); }), hex("03000000") + QByteArray("a\0b", 3));
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteString(QString::fromUtf8("x你")); }).toHex(), "0300000078c4e3");
    const QString limit(TUltraStream::MaxStringBytes, QLatin1Char('z'));
    EXPECT_EQ(written([&](TUltraStream &s) { s.WriteString(limit); }), hex("00400000") + limit.toLatin1());
    EXPECT_EQ(written([&](TUltraStream &s) { s.WriteString(limit + QLatin1Char('z')); }),
              hex("00400000") + limit.toLatin1());
    EXPECT_EQ(written([&](TUltraStream &s) {
                  s.WriteString(u"");
                  s.WriteString(u"ok");
              }),
              hex("00000000" "02000000") + "ok");
}

// A date written again, or in another text form, has the same bytes.
TEST(UltraStream, DatesWrittenAgainAreTheSame)
{
    const QByteArray may3 = hex("0c00000032303037c4ea35d4c233c8d5"); // 2007年5月3日
    const QByteArray may4 = hex("0c00000032303037c4ea35d4c234c8d5");
    EXPECT_EQ(written([](TUltraStream &s) {
                  s.WriteDate(QDate(2007, 5, 3));
                  s.WriteDate(QDate(2007, 5, 3));
                  s.WriteDate(QDate(2007, 5, 4));
                  s.WriteDate(QDate());
                  s.WriteDate(QDate(2007, 5, 4));
                  s.SetTextForm(TUltraStream::tfAnsi);
                  s.WriteDate(QDate(2007, 5, 4));
                  s.WriteDate(QDate());
              }),
              may3 + may3 + may4 + hex("00000000") + may4 + may4 + hex("00000000"));
}

// Records larger than the writer's buffer, and records that straddle its
// end, reach the file whole and in their order.
TEST(UltraStream, RecordsLargerThanTheBufferAreWrittenWhole)
{
    QImage image(200, 100, QImage::Format_ARGB32); // 80,000 bytes of pixels
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x, y, x ^ y, (x + y) & 0xFF));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.dat");
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        s.WriteString(u"before");
        s.WriteBitmap32(&image);
        for (int i = 0; i < 20000; ++i)
            s.WriteInteger(i);
        s.WriteBitmap32(&image);
        s.WriteString(u"after");
        ASSERT_TRUE(s.Close());
    }
    TUltraStream r;
    ASSERT_TRUE(r.OpenRead(path));
    EXPECT_EQ(r.ReadString(), QStringLiteral("before"));
    QImage back;
    ASSERT_TRUE(r.ReadBitmap32(&back));
    EXPECT_EQ(back, image);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(r.ReadInteger(), i);
    ASSERT_TRUE(r.ReadBitmap32(&back));
    EXPECT_EQ(back, image);
    EXPECT_EQ(r.ReadString(), QStringLiteral("after"));
    EXPECT_EQ(r.BytesLeft(), 0);
}

TEST(UltraStream, Bitmaps)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0x44));
    image.setPixel(1, 0, qRgba(0xAA, 0xBB, 0xCC, 0x00));
    const QByteArray bytes = written([&](TUltraStream &s) { s.WriteBitmap32(&image); });
    EXPECT_EQ(bytes.toHex(), QByteArray("3e000000"                       // image size 62
                                        "424d3e000000000000003600000028000000"
                                        "0200000001000000010020000000000008000000"
                                        "0000000000000000000000000000000033221144ccbbaa00"));
    TUltraStream r;
    r.OpenReadBuffer(bytes + hex("00000000") + hex("ffffffff") + hex("09000000"));
    QImage back;
    ASSERT_TRUE(r.ReadBitmap32(&back));
    EXPECT_EQ(back, image);
    // Size 0 and below empty the bitmap and read only the size.
    ASSERT_TRUE(r.ReadBitmap32(&back));
    EXPECT_TRUE(back.isNull());
    back = image;
    ASSERT_TRUE(r.ReadBitmap32(&back));
    EXPECT_TRUE(back.isNull());
    EXPECT_EQ(r.ReadInteger(), 9);

    // No bitmap object: nothing at all is written or read.
    EXPECT_TRUE(written([](TUltraStream &s) { s.WriteBitmap32(nullptr); }).isEmpty());
    r.OpenReadBuffer(hex("05000000"));
    EXPECT_FALSE(r.ReadBitmap32(nullptr));
    EXPECT_EQ(r.ReadInteger(), 5);

    // A size beyond the data ends reading.
    r.OpenReadBuffer(hex("00010000") + "BM");
    EXPECT_FALSE(r.ReadBitmap32(&back));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.ReadInteger(), 0);
}

TEST(UltraStream, Files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x/y/data.dat");
    TUltraStream s;
    EXPECT_FALSE(s.OpenWrite(QString()));
    EXPECT_FALSE(s.Close());
    ASSERT_TRUE(s.OpenWrite(path)); // folders are created
    EXPECT_EQ(s.FileName(), path);
    s.WriteInteger(3);
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(readFile(path).toHex(), "03000000");

    // Rewriting a large file leaves only the new content.
    ASSERT_TRUE(writeFile(path, QByteArray(1 << 20, 'z')));
    ASSERT_TRUE(s.OpenWrite(path));
    s.WriteInteger(4);
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(readFile(path).toHex(), "04000000");

    // Reading a missing file creates it empty.
    const QString missing = dir.filePath("missing.dat");
    ASSERT_TRUE(s.OpenRead(missing));
    EXPECT_EQ(s.ReadInteger(), 0);
    s.Close();
    EXPECT_TRUE(QFile::exists(missing));

    // A write that fails part-way leaves the old file as it was.
    {
        testing_support::FileSizeLimit limit(100000);
        ASSERT_TRUE(s.OpenWrite(path));
        for (int i = 0; i < 100000; ++i)
            s.WriteInteger(i);
        EXPECT_FALSE(s.Close());
    }
    EXPECT_EQ(readFile(path).toHex(), "04000000");
    EXPECT_EQ(QDir(dir.filePath("x/y")).entryList(QDir::Files), QStringList{"data.dat"});
}

TEST(UltraStream, LargeFilesReadAcrossChunksAndTellWhereTheyEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.dat");
    TUltraStream s;
    ASSERT_TRUE(s.OpenWrite(path));
    QStringList written;
    for (int i = 0; i < 60000; ++i) {
        written << QStringLiteral("第%1首 %2").arg(i).arg(QString(i % 37, QLatin1Char('x')));
        s.WriteString(written.last());
        s.WriteInteger(i);
    }
    ASSERT_TRUE(s.Close());
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(size, 1 << 20);

    ASSERT_TRUE(s.OpenRead(path));
    EXPECT_EQ(s.BytesLeft(), size);
    for (int i = 0; i < 60000; ++i) {
        ASSERT_EQ(s.ReadString(), written[i]);
        ASSERT_EQ(s.ReadInteger(), i);
    }
    EXPECT_EQ(s.BytesLeft(), 0);
    EXPECT_FALSE(s.ReadPastEnd());
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_TRUE(s.ReadPastEnd());
    s.Close();

    // A string cut by the end of the data.
    QByteArray cut;
    TUltraStream w;
    ASSERT_TRUE(w.OpenWriteBuffer(&cut));
    w.WriteString(QStringLiteral("a longer text"));
    ASSERT_TRUE(w.Close());
    ASSERT_TRUE(s.OpenReadBuffer(cut.left(cut.size() - 3)));
    EXPECT_EQ(s.ReadString(), QStringLiteral("a longer t"));
    EXPECT_TRUE(s.ReadPastEnd());
}

TEST(UltraStream, FreeingAStreamOpenForWritingSavesWhatWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    ASSERT_TRUE(writeFile(path, "old"));
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        s.WriteInteger(5);
        s.WriteString(QStringLiteral("歌"));
    }
    EXPECT_EQ(readFile(path).toHex(), "05000000" "02000000" "b8e8");

    // Into memory as well.
    QByteArray bytes;
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWriteBuffer(&bytes));
        s.WriteInteger(6);
    }
    EXPECT_EQ(bytes.toHex(), "06000000");

    // A write that failed still keeps the old file, and no temporary one.
    {
        testing_support::FileSizeLimit limit(100000);
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        for (int i = 0; i < 100000; ++i)
            s.WriteInteger(i);
    }
    EXPECT_EQ(readFile(path).toHex(), "05000000" "02000000" "b8e8");
    // So does a save whose writer gave up, or that an exception cut short.
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        s.WriteInteger(8);
        s.Fail();
    }
    EXPECT_EQ(readFile(path).toHex(), "05000000" "02000000" "b8e8");
    try {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        s.WriteInteger(7);
        throw std::runtime_error("half a record");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(readFile(path).toHex(), "05000000" "02000000" "b8e8");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.dat"});
}

TEST(UltraStream, TheZeroDateTimeIsDayZeroOnDisk)
{
    // The zero date-time is the short date of day 0, as both programs write it.
    EXPECT_EQ(written([](TUltraStream &s) { s.WriteDateTime(QDateTime()); }), hex("0a000000") + "1899-12-30");
    const QDateTime noonOfDayZero(QDate(1899, 12, 30), QTime(12, 0));
    const QByteArray bytes = written([&](TUltraStream &s) {
        s.WriteDateTime(QDateTime());
        s.WriteDateTime(noonOfDayZero);
    });
    TUltraStream s;
    ASSERT_TRUE(s.OpenReadBuffer(bytes + hex("0a000000") + "1899-12-30" + hex("00000000") + hex("08000000") +
                                 "1900-1-1"));
    EXPECT_TRUE(s.ReadDateTime().isNull());
    EXPECT_EQ(s.ReadDateTime(), noonOfDayZero);
    EXPECT_TRUE(s.ReadDateTime().isNull()); // written by the other program
    EXPECT_TRUE(s.ReadDateTime().isNull()); // empty
    EXPECT_TRUE(s.ReadDateTime().isNull()); // "1900-1-1"
}

TEST(UltraStream, DateTimesReadAgainAreTheSame)
{
    // A time read again comes from what the stream knows by its bytes; one
    // that straddles two chunks of the file reads the same.
    const QDateTime morning(QDate(2007, 5, 3), QTime(9, 4, 5));
    const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59, 59));
    const auto writeHead = [&](TUltraStream &s) {
        for (const QDateTime &time : {morning, evening, morning, QDateTime(), evening})
            s.WriteDateTime(time);
    };
    // The last morning starts 8 bytes before the 256 KB a reader takes at
    // a time.
    const qint64 padding = (256 * 1024 - written(writeHead).size() - 8) / 4;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("times.dat");
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(path));
        writeHead(s);
        for (qint64 i = 0; i < padding; ++i)
            s.WriteInteger(0);
        s.WriteDateTime(morning);
        s.WriteDateTime(evening);
        ASSERT_TRUE(s.Close());
    }
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(path));
    EXPECT_EQ(s.ReadDateTime(), morning);
    EXPECT_EQ(s.ReadDateTime(), evening);
    EXPECT_EQ(s.ReadDateTime(), morning);
    EXPECT_TRUE(s.ReadDateTime().isNull());
    EXPECT_EQ(s.ReadDateTime(), evening);
    for (qint64 i = 0; i < padding; ++i)
        ASSERT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadDateTime(), morning);
    EXPECT_EQ(s.ReadDateTime(), evening);
    EXPECT_EQ(s.BytesLeft(), 0);
    EXPECT_FALSE(s.Failed());
}
