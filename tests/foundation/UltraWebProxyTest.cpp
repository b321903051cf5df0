/*
 * Checks that the proxy setting survives its stream record, its ini section and Assign, and that
 * the XML helpers decode and escape text correctly. The proxy tests fill an object from one sample
 * snapshot, pass it through a storage form, and compare the five fields. The escaping tests work
 * from tables of input and expected output, with characters outside ASCII treated as GBK bytes.
 */
#include "QtPrinters.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraWebProxy.h"
#include "foundation/UltraXMLUtils.h"
#include "support/StreamRecords.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::saved;

// Every field differs from its default, so one that is lost on the way cannot go unnoticed. The
// name needs more than ASCII and the password holds a blank.
TUltraWebProxySnapshot sampleSetting()
{
    TUltraWebProxySnapshot values;
    values.ProxyUsed = true;
    values.ProxyAddress = QStringLiteral("proxy.lan");
    values.ProxyPort = 3128;
    values.ProxyUserName = QStringLiteral("听众");
    values.ProxyPassword = QStringLiteral("pass word");
    return values;
}

void load(TUltraComponent &object, const QByteArray &bytes)
{
    TUltraStream stream;
    ASSERT_TRUE(stream.OpenReadBuffer(bytes));
    object.LoadFromStream(stream);
}

// rw for the owner, nothing for group and others.
bool ownerOnly(const QString &path)
{
    const auto permissions = QFile::permissions(path);
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    return (permissions & others) == 0 && permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner);
}

bool same(const TUltraWebProxySnapshot &a, const TUltraWebProxySnapshot &b)
{
    return a.ProxyUsed == b.ProxyUsed && a.ProxyAddress == b.ProxyAddress && a.ProxyPort == b.ProxyPort
           && a.ProxyUserName == b.ProxyUserName && a.ProxyPassword == b.ProxyPassword;
}

TEST(UltraWebProxy, StartsUnusedOnPort80)
{
    TUltraWebProxy proxy;
    EXPECT_FALSE(proxy.ProxyUsed());
    EXPECT_TRUE(proxy.ProxyAddress().isEmpty());
    EXPECT_EQ(proxy.ProxyPort(), 80);
    EXPECT_TRUE(proxy.ProxyUserName().isEmpty());
    EXPECT_TRUE(proxy.ProxyPassword().isEmpty());
}

TEST(UltraWebProxy, StreamRecordRoundTripsAndSkipsOtherVersions)
{
    TUltraWebProxy proxy;
    proxy.SetSnapshot(sampleSetting());
    const QByteArray bytes = saved(proxy);
    // Version, then a 4-byte Boolean true, then the length-prefixed address.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("01000000ffffffff"));
    // The address has nine characters, so its length is stored as 09 00 00 00, low byte first, and
    // the field takes 4 + 9 = 13 bytes from offset 8.
    EXPECT_EQ(bytes.mid(8, 13), QByteArray::fromHex("09000000") + "proxy.lan");
    // The inherited item record closes it.
    TUltraItemObject item;
    EXPECT_TRUE(bytes.endsWith(saved(item)));

    TUltraWebProxy copy;
    load(copy, bytes);
    EXPECT_TRUE(same(copy.Snapshot(), sampleSetting()));

    // A record of version 2 leaves every field as it was.
    QByteArray later;
    {
        TUltraStream stream;
        ASSERT_TRUE(stream.OpenWriteBuffer(&later));
        // Only the version number and the inherited record are written, with no proxy fields
        // between them, so a reader that ignored the version would take the wrong bytes for its
        // fields.
        stream.WriteInteger(2);
        item.SaveToStream(stream);
    }
    TUltraWebProxy kept;
    kept.SetProxyAddress(QStringLiteral("kept.lan"));
    kept.SetProxyPort(8080);
    load(kept, later);
    EXPECT_EQ(kept.ProxyAddress(), QStringLiteral("kept.lan"));
    EXPECT_EQ(kept.ProxyPort(), 8080);
}

TEST(UltraWebProxy, IniFormKeepsThePasswordFromOtherUsers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("kavo.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Other]\r\nKept=1\r\n");
    }
    // The file starts out readable by everyone, so the later check shows that saving the password
    // narrowed its permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    TUltraRegIniFile ini;
    ini.SetPath(path);
    TUltraWebProxy missing;
    missing.SetProxyAddress(QStringLiteral("stale"));
    // The section does not exist yet. Loading then sets the defaults and does not keep the stale
    // address.
    missing.LoadFromIni(&ini, QStringLiteral("GeneralSetting"));
    EXPECT_TRUE(same(missing.Snapshot(), TUltraWebProxySnapshot{})); // the defaults

    TUltraWebProxy proxy;
    proxy.SetSnapshot(sampleSetting());
    proxy.SaveToIni(&ini, QStringLiteral("GeneralSetting"));
    EXPECT_EQ(ini.Section(), QStringLiteral("GeneralSetting"));
    EXPECT_TRUE(ownerOnly(path));
    EXPECT_EQ(ini.ReadStringFrom("GeneralSetting", "ProxyPort", {}), QStringLiteral("3128"));
    EXPECT_EQ(ini.ReadStringFrom("Other", "Kept", {}), QStringLiteral("1"));

    // A second object reads the values back from the file, not from anything the first one still
    // holds in memory.
    TUltraRegIniFile again;
    again.SetPath(path);
    TUltraWebProxy loaded;
    loaded.LoadFromIni(&again, QStringLiteral("GeneralSetting"));
    EXPECT_TRUE(same(loaded.Snapshot(), sampleSetting()));

    // A later rewrite of the file keeps it private.
    again.WriteStringTo("Other", "Kept", "2");
    EXPECT_TRUE(ownerOnly(path));

    // With no ini object both calls do nothing; loading does not even reset the fields to their
    // defaults.
    proxy.LoadFromIni(nullptr, QStringLiteral("GeneralSetting"));
    proxy.SaveToIni(nullptr, QStringLiteral("GeneralSetting"));
    EXPECT_TRUE(same(proxy.Snapshot(), sampleSetting()));
}

TEST(UltraWebProxy, AssignCopiesTheFiveFields)
{
    TUltraWebProxy source;
    source.SetSnapshot(sampleSetting());
    WebProxy().Assign(source);
    EXPECT_TRUE(same(WebProxy().Snapshot(), sampleSetting()));
    // The object behind WebProxy() is shared by the whole program, so it is set back to its
    // defaults for whatever runs next.
    WebProxy().SetSnapshot({});
    EXPECT_FALSE(WebProxy().ProxyUsed());
}

TEST(UltraXMLUtils, DecodesReferencesAndEscapes)
{
    // In the first case &amp; gives an ampersand, while &#65; and %41 both give A. The sequence
    // %4g stays because g is no hex digit, and &x stays because no semicolon closes it. A numeric
    // reference without a number becomes a blank, and %D4%C2 is one character in two GBK bytes.
    const struct {
        QString text, decoded;
    } cases[] = {
        {QStringLiteral("a&amp;b&#65;%41%4g&x"), QStringLiteral("a&bAA%4g&x")},
        {QStringLiteral("&QUOT;x&quot;"), QStringLiteral("\"x\"")},
        {QStringLiteral("&lt;b&gt;&nbsp;"), QStringLiteral("<b> ")},
        {QStringLiteral("tail &"), QStringLiteral("tail &")},
        {QStringLiteral("&#abc;"), QStringLiteral(" ")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%D4%C2"), QStringLiteral("月")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraXMLUtils::DecodeEscapes(c.text), c.decoded) << c.text.toStdString();
}

TEST(UltraXMLUtils, EscapesDoubleByteCharactersAndUrlCharacters)
{
    // Bytes are escaped only in pairs, both from 127 to 254. In B8 E8 D4 the first two form a
    // pair, and D4 is left over without a partner and stays raw.
    const struct {
        QByteArray bytes, escaped;
    } cases[] = {
        {"a\xB8\xE8" "b", "a%B8%E8b"},
        {"\x7F\x80", "%7F%80"},
        {"a\xB8", "a\xB8"},          // last byte of the text
        {"\xB8" "a\xE8", "\xB8" "a\xE8"}, // followed by a low byte
        {"\xFF\xB8", "\xFF\xB8"},    // 255 is outside the range
        {"\xB8\xE8\xD4", "%B8%E8\xD4"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraXMLUtils::EscapeDoubleByteBytes(c.bytes), c.escaped) << c.bytes.toHex().constData();

    EXPECT_EQ(TUltraXMLUtils::EscapeDoubleByteChars(QStringLiteral("http://s/月.mp3")),
              QStringLiteral("http://s/%D4%C2.mp3"));
    // In GBK this character is 81 40. Its second byte is below the range, so the pair is not
    // escaped and the character comes back whole.
    EXPECT_EQ(TUltraXMLUtils::EscapeDoubleByteChars(QStringLiteral("丂")), QStringLiteral("丂")); // trail byte 0x40

    // Only the blank, the quote and the angle brackets are replaced, with lower-case hex digits;
    // the ampersand, the equals sign and the Chinese characters pass through.
    EXPECT_EQ(TUltraXMLUtils::EscapeUrlChars(QStringLiteral("月亮 代表\"<我>&=")),
              QStringLiteral("月亮%20代表%22%3c我%3e&="));
}

} // namespace
