/*
 * Checks how online song results, their URL lists and their groups are stored, ordered and copied,
 * together with the XML writer and reader beneath them. The golden tests fill an item through
 * fillItem, save it, compare the bytes with a hand-built record or text, and load that same
 * expected form into a fresh object. The record builders and attribute constants are shared
 * between the item and group tests, so a change to fillItem has to be matched in both the binary
 * and the XML expectations. Later tests feed gapped, broken, outdated or oversized input to the
 * loaders and then pin down Compare, Assign and AddUrl.
 */
#include "MediaFixtures.h"
#include "RecordBytes.h"

#include "foundation/UltraStream.h"
#include "media/SongLinkItems.h"
#include "media/XmlReader.h"
#include "media/XmlWriter.h"

#include <QLocale>

#include "support/StreamRecords.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>

namespace {

using fixtures::crlf;
using fixtures::gbk;
using testing_support::loaded;
using testing_support::saved;

// The ampersand is deliberate: the XML form has to write it as &amp; and read it back, while the
// binary record holds it unescaped.
const char *const kUrl = "http://127.0.0.1/a&b.wma";
// Differs from kUrl so that a test can tell whether DirectUrl was carried: the binary record has
// it, the XML form does not.
const char *const kDirect = "http://127.0.0.1/direct.wma";

// The item of the golden records: every field away from its default.
void fillItem(TMdrOnlineSongLinkDataItem &item)
{
    item.SongTitle = QStringLiteral("十年");
    item.ArtistTitle = QStringLiteral("陈奕迅");
    item.ConnectState = lcsSuccess;
    item.SongFileSize = 4194304;
    item.SongType = mafWMA;
    item.SearchSources = QStringLiteral("Baidu \"MP3\"");
    item.SearchKeyText = QStringLiteral("十年 陈奕迅");
    item.ConnectSpeed = 120;
    // 1.5 here and 2.25 below are exact in binary, so widening the float to the record's double
    // gives the same bytes as the literal in filledItemRecord.
    item.DownloadSpeed = 1.5f;
    item.SongLinkCheckMode = slcmConnect;
    item.SongLinkChecked = false;
    item.AloneThreadDownloadLimited = true;
    item.FilterUsed = false;
    item.ItemFromType = osiftWeb;
    item.HiSpeed = true;
    auto *url = item.SongUrls()->NewItem();
    url->Url = QString::fromLatin1(kUrl);
    url->DirectUrl = QString::fromLatin1(kDirect);
    url->ConnectSpeed = 120;
    url->DownloadSpeed = 2.25f;
    // Added after its fields are set, because a sorted list places an entry by Compare, which
    // reads the connect speed and the URL.
    item.SongUrls()->AddItem(url);
}

// The record of an item left at its defaults, with no URLs and no children.
RecordBytes &defaultItemRecord(RecordBytes &r)
{
    // In order: version 6, three titles, state, size, type; then the URL list inline with its own
    // version 2, two URLs, two speeds and an empty item part; then key text, download speed, media
    // type 1, origin, the HiSpeed flag and the closing item part. There is no class name in front,
    // so a caller that embeds this as a child has to write one first.
    return r.i32(6).str({}).str({}).str({}).i32(0).i32(0).i32(0)
        .i32(2).str({}).str({}).i32(0).dbl(0).emptyItem()
        .str({}).dbl(0).i32(1).i32(0).boolean(false)
        .emptyItem();
}

// fillItem's record; childRecord: the item records of its child results.
RecordBytes &filledItemRecord(RecordBytes &r, const QByteArray &children = {}, int childCount = 0)
{
    // ConnectSpeed, SearchSources and the check, limit and filter settings of fillItem have no
    // place in this record. The 120 and 2.25 belong to the URL entry; the item's own speed is the
    // 1.5 after the key text.
    r.i32(6)
        .str(QStringLiteral("十年")).str(QStringLiteral("陈奕迅")).str({})
        .i32(1).i32(4194304).i32(1)
        // the URL list, inline: its own (empty) fields, then one entry
        .i32(2).str({}).str({}).i32(0).dbl(0)
        .itemHead(0, 1, 1)
        .str(QStringLiteral("TMdrOnlineSongMultiUrlItem"))
        .i32(2).str(QString::fromLatin1(kUrl)).str(QString::fromLatin1(kDirect)).i32(120).dbl(2.25)
        .emptyItem(1, 0)
        .moduleTail()
        .str(QStringLiteral("十年 陈奕迅")).dbl(1.5).i32(1).i32(1).boolean(true);
    if (childCount == 0)
        return r.emptyItem();
    // The children must already be complete records, each led by its class name, because they are
    // inserted unchanged between the item head and the tail.
    return r.itemHead(0, childCount, childCount).raw(children).moduleTail();
}

// Compared byte for byte, so the attribute order and the exact key DownlodaSpeed count; the URL
// element uses DownloadSpeed instead. Album, MediaType and DeleteUsed show their creation values
// because fillItem does not set them.
const QByteArray kFilledItemAttributes =
    "Title=\"" + gbk("十年") + "\" Artist=\"" + gbk("陈奕迅") + "\" Album=\"\" State=\"1\" "
    "FileSize=\"4194304\" SongType=\"1\" Sources=\"Baidu &quot;MP3&quot;\" KeyText=\""
    + gbk("十年 陈奕迅") + "\" ConnectSpeed=\"120\" DownlodaSpeed=\"1.5\" MediaType=\"1\" "
    "CheckMode=\"1\" Checked=\"0\" AloneLimited=\"1\" DeleteUsed=\"1\" FilterUsed=\"0\" "
    "ItemFromType=\"1\"";

// Four defaults are not zero: MediaType, Checked, DeleteUsed and FilterUsed are all 1. A reader
// that starts from zeroed fields therefore does not produce a default item.
const QByteArray kDefaultItemAttributes =
    "Title=\"\" Artist=\"\" Album=\"\" State=\"0\" FileSize=\"0\" SongType=\"0\" Sources=\"\" "
    "KeyText=\"\" ConnectSpeed=\"0\" DownlodaSpeed=\"0\" MediaType=\"1\" CheckMode=\"0\" "
    "Checked=\"1\" AloneLimited=\"0\" DeleteUsed=\"1\" FilterUsed=\"1\" ItemFromType=\"0\"";

// Carries no DirectUrl, which is why items read back from XML have that field empty.
const QByteArray kUrlElement =
    "<Url0 Url=\"http://127.0.0.1/a&amp;b.wma\" ConnectSpeed=\"120\" DownloadSpeed=\"2.25\" "
    "ChildCount=\"0\"/>";

} // namespace

// ---------------------------------------------------------------- golden forms

TEST(SongLinkGolden, LinkItemBinary)
{
    // Saves, compares, loads the expected bytes and saves again. The second save catches a field
    // that is read wrongly but not checked by name below.
    TMdrOnlineSongLinkDataItem item;
    fillItem(item);
    auto *alternative = item.NewItem();
    item.AddItem(alternative);

    RecordBytes child;
    // A child record starts with its class name, which the reader needs to know what to create;
    // the outermost record has none.
    child.str(QStringLiteral("TMdrOnlineSongLinkDataItem"));
    defaultItemRecord(child);
    // The child's own item record carries its ID 1.
    QByteArray childBytes = child.bytes();
    // The child ends in an empty item part whose ID is the four-byte integer starting 20 bytes
    // before the end. defaultItemRecord writes 0 there, and the first child added to a list gets
    // ID 1. If the size of the item part changes, this offset has to change too.
    childBytes.replace(childBytes.size() - 20, 4, RecordBytes().i32(1).bytes());
    RecordBytes expected;
    filledItemRecord(expected, childBytes, 1);
    EXPECT_EQ(saved(item).toHex(), expected.bytes().toHex());

    TMdrOnlineSongLinkDataItem back;
    ASSERT_TRUE(loaded(back, expected.bytes()));
    EXPECT_EQ(saved(back).toHex(), expected.bytes().toHex());
    EXPECT_EQ(back.SongTitle, item.SongTitle);
    EXPECT_EQ(back.SongUrls()->GetItem(0)->DirectUrl, QString::fromLatin1(kDirect));
    EXPECT_FLOAT_EQ(back.SongUrls()->GetItem(0)->DownloadSpeed, 2.25f);
    EXPECT_TRUE(back.HiSpeed);
    EXPECT_EQ(back.ItemFromType, osiftWeb);
    ASSERT_EQ(back.Count(), 1);
    // Not stored: back at their values from creation.
    EXPECT_EQ(back.ConnectSpeed, 0);
    EXPECT_TRUE(back.SearchSources.isEmpty());
    EXPECT_EQ(back.SongLinkCheckMode, slcmDownload);
    EXPECT_TRUE(back.SongLinkChecked);
    EXPECT_FALSE(back.AloneThreadDownloadLimited);
    EXPECT_TRUE(back.FilterUsed);
}

TEST(SongLinkGolden, LinkItemXml)
{
    TMdrOnlineSongLinkDataItem item;
    fillItem(item);
    auto *alternative = item.NewItem();
    alternative->SongTitle = QStringLiteral("<alt>");
    item.AddItem(alternative);

    // The caller chooses the element name; SaveToXmlNode fills in attributes and children below
    // it.
    TUltraXmlNode node("LinkItem");
    ASSERT_TRUE(item.SaveToXmlNode(&node));
    // The Urls element comes before the child results, and the child writes its own Urls element
    // even though it has no URLs.
    const QByteArray expected = crlf(
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
        "<LinkItem " + kFilledItemAttributes + " ChildCount=\"1\">\n"
        "  <Urls UrlCount=\"1\">\n"
        "    " + kUrlElement + "\n"
        "  </Urls>\n"
        "  <Child0 Title=\"&lt;alt&gt;\" Artist=\"\" Album=\"\" State=\"0\" FileSize=\"0\" "
        "SongType=\"0\" Sources=\"\" KeyText=\"\" ConnectSpeed=\"0\" DownlodaSpeed=\"0\" "
        "MediaType=\"1\" CheckMode=\"0\" Checked=\"1\" AloneLimited=\"0\" DeleteUsed=\"1\" "
        "FilterUsed=\"1\" ItemFromType=\"0\" ChildCount=\"0\">\n"
        "    <Urls UrlCount=\"0\"/>\n"
        "  </Child0>\n"
        "</LinkItem>\n");
    EXPECT_EQ(TUltraXmlWriter::Write(node, "GBK"), expected);

    // The reader is given the expected literal, not the writer's output, so a mistake made alike
    // in both directions cannot cancel itself out.
    TUltraXmlDocument document;
    ASSERT_TRUE(document.Parse(expected));
    TMdrOnlineSongLinkDataItem back;
    ASSERT_TRUE(back.LoadFromXmlNode(document.Root()));
    EXPECT_EQ(back.SongTitle, item.SongTitle);
    EXPECT_EQ(back.SearchSources, item.SearchSources);
    EXPECT_EQ(back.ConnectSpeed, 120);
    EXPECT_FLOAT_EQ(back.DownloadSpeed, 1.5f);
    EXPECT_EQ(back.SongLinkCheckMode, slcmConnect);
    EXPECT_FALSE(back.SongLinkChecked);
    EXPECT_TRUE(back.AloneThreadDownloadLimited);
    EXPECT_FALSE(back.FilterUsed);
    EXPECT_FALSE(back.HiSpeed); // not in the XML form
    ASSERT_EQ(back.SongUrls()->Count(), 1);
    EXPECT_EQ(back.SongUrls()->GetItem(0)->Url, QString::fromLatin1(kUrl));
    EXPECT_TRUE(back.SongUrls()->GetItem(0)->DirectUrl.isEmpty());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItem(0)->SongTitle, QStringLiteral("<alt>"));
}

TEST(SongLinkGolden, GroupBinary)
{
    TMdrSongSearchSongLinksGroupItem group;
    // AddNewItem creates the child and puts it in the group in one step, unlike the NewItem and
    // AddItem pair used for results.
    fillItem(*group.AddNewItem()->LinkItem());

    RecordBytes childGroup;
    // A group's own data is just its version, 1, followed by the record of its link item. The
    // child groups come after that in the item part.
    childGroup.str(QStringLiteral("TMdrSongSearchSongLinksGroupItem")).i32(1);
    filledItemRecord(childGroup);
    childGroup.emptyItem(1, 0);
    RecordBytes expected;
    expected.i32(1);
    // The outer group's link item was never touched, yet its full default record is still written,
    // so readers can rely on it being there.
    defaultItemRecord(expected);
    expected.itemHead(0, 1, 1).raw(childGroup.bytes()).moduleTail();
    EXPECT_EQ(saved(group).toHex(), expected.bytes().toHex());

    TMdrSongSearchSongLinksGroupItem back;
    ASSERT_TRUE(loaded(back, expected.bytes()));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItem(0)->LinkItem()->ArtistTitle, QStringLiteral("陈奕迅"));
    EXPECT_EQ(saved(back).toHex(), expected.bytes().toHex());
}

TEST(SongLinkGolden, GroupXmlAndReplyShapedText)
{
    TMdrSongSearchSongLinksGroupItem group;
    fillItem(*group.AddNewItem()->LinkItem());
    const QByteArray expected = crlf(
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
        "<Root ChildCount=\"1\">\n"
        "  <LinkItem " + kDefaultItemAttributes + " ChildCount=\"0\">\n"
        "    <Urls UrlCount=\"0\"/>\n"
        "  </LinkItem>\n"
        "  <Child0>\n"
        "    <LinkItem " + kFilledItemAttributes + " ChildCount=\"0\">\n"
        "      <Urls UrlCount=\"1\">\n"
        "        " + kUrlElement + "\n"
        "      </Urls>\n"
        "    </LinkItem>\n"
        "  </Child0>\n"
        "</Root>\n");
    EXPECT_EQ(group.DataAsString(), expected);

    // What the XML form carries of the item: no DirectUrl, no HiSpeed.
    TMdrSongSearchSongLinksGroupItem want;
    auto *wantItem = want.AddNewItem()->LinkItem();
    fillItem(*wantItem);
    wantItem->HiSpeed = false;
    // Together with the HiSpeed reset this makes want equal to what a reader can recover from
    // text, so the saved records can be compared directly.
    wantItem->SongUrls()->GetItem(0)->DirectUrl.clear();

    // A document as another writer lays it out: the server's declaration,
    // LF line ends, other indentation and attribute order, names in any case.
    const QByteArray reply =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
        "<LinkGroups childcount=\"1\">\n"
        "\t<Other/>\n"
        "\t<CHILD0><LinkItem Artist=\"" + gbk("陈奕迅") + "\" Title=\"" + gbk("十年") + "\""
        " State='1' FileSize=\"4194304\" SongType=\"1\" Sources='Baidu \"MP3\"' KeyText=\""
        + gbk("十年 陈奕迅") + "\" ConnectSpeed=\"120\" DownlodaSpeed=\"1.50\" MediaType=\"1\""
        " CheckMode=\"1\" Checked=\"0\" AloneLimited=\"1\" DeleteUsed=\"1\" FilterUsed=\"0\""
        " ItemFromType=\"1\" ChildCount=\"0\"><urls UrlCount=\"1\"><url0 Url=\"http://127.0.0.1/a&#38;b.wma\""
        " ConnectSpeed=\"120\" DownloadSpeed=\"2.25\"/></urls></LinkItem></CHILD0>\n"
        "</LinkGroups>";
    // Both texts must load to the same state. Comparing saved records covers what the binary form
    // stores, so check settings, sources and connect speed are not covered here; LinkItemXml
    // checks several of those.
    for (const QByteArray &text : {expected, reply}) {
        TMdrSongSearchSongLinksGroupItem back;
        back.SetDataAsString(text);
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(QString::fromLatin1(saved(back).toHex()), QString::fromLatin1(saved(want).toHex()));
        // After a read the URL list is unsorted, so entries keep the order of the document and
        // equal ones are not merged.
        EXPECT_FALSE(back.GetItem(0)->LinkItem()->SongUrls()->Sorted());
    }
}

// Titles the code page cannot hold travel through the XML text of the
// links store and of the server's reply as references of the text, and come
// back as they were.
TEST(SongLinkGolden, NamesOutsideTheCodePageSurviveTheXmlText)
{
    // The literals are split after a hex escape when the next letter is itself a hex digit:
    // without the break, the e of "elik" would be taken as part of \x87. The last name contains
    // the literal text &#246;, which must come back as those characters and not as the letter they
    // would refer to.
    const QStringList names = {QString::fromUtf8("\xC3\x87"
                                                 "elik"),
                               QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                 "e"),
                               QString::fromUtf8("S\xC3\xB8ren \xE2\x82\xAC"),
                               QString::fromUtf8("\xF0\x9F\x8E\xB5 &#246; <a & b>")};
    TMdrSongSearchSongLinksGroupItem group;
    for (const QString &name : names) {
        TMdrOnlineSongLinkDataItem *link = group.AddNewItem()->LinkItem();
        link->SongTitle = name;
        link->ArtistTitle = name;
        link->SearchKeyText = name;
    }
    const QByteArray text = group.DataAsString();
    // The bytes C3 9F are U+00DF, decimal 223. The title first becomes text containing &#223;, and
    // the XML writer then escapes its ampersand, giving &amp;#223; in the file. Reading undoes the
    // two steps in reverse.
    EXPECT_TRUE(text.contains("&amp;#223;")) << text.constData();
    TMdrSongSearchSongLinksGroupItem back;
    back.SetDataAsString(text);
    ASSERT_EQ(back.Count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(back.GetItem(i)->LinkItem()->SongTitle, names[i]);
        EXPECT_EQ(back.GetItem(i)->LinkItem()->ArtistTitle, names[i]);
        EXPECT_EQ(back.GetItem(i)->LinkItem()->SearchKeyText, names[i]);
    }
}

// ---------------------------------------------------------------- XML reading

TEST(SongLinkXml, CountsAreCheckedAgainstTheElementsThere)
{
    // UrlCount is an upper limit, not a promise. With a count of 3 and only Url0 and Url2 present,
    // the result is a and c; with a count of 1, Url1 is ignored; a negative count gives nothing. A
    // number with a leading zero, a sign or trailing letters does not match, and of two elements
    // with the same name the first is used.
    struct Case {
        const char *name;
        QByteArray urls;
        QStringList expected;
    } cases[] = {
        {"gap in the numbering",
         "<Urls UrlCount=\"3\"><Url0 Url=\"a\"/><Url2 Url=\"c\"/></Urls>", {"a", "c"}},
        {"duplicates kept in order read",
         "<Urls UrlCount=\"2\"><Url1 Url=\"x\" ConnectSpeed=\"1\"/><Url0 Url=\"x\" ConnectSpeed=\"9\"/></Urls>",
         {"x", "x"}},
        {"count larger than the elements",
         "<Urls UrlCount=\"2147483647\"><Url0 Url=\"a\"/><Url1 Url=\"b\"/></Urls>", {"a", "b"}},
        {"count smaller than the elements",
         "<Urls UrlCount=\"1\"><Url0 Url=\"a\"/><Url1 Url=\"b\"/></Urls>", {"a"}},
        {"negative and invalid counts", "<Urls UrlCount=\"-4\"><Url0 Url=\"a\"/></Urls>", {}},
        {"names that are no numbers",
         "<Urls UrlCount=\"20\"><Url01 Url=\"a\"/><Url-1 Url=\"b\"/><Url1x Url=\"c\"/><Url Url=\"d\"/>"
         "<Url1 Url=\"e\"/><Url1 Url=\"second of that name\"/></Urls>",
         {"e"}},
        {"no Urls element", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUltraXmlDocument document;
        ASSERT_TRUE(document.Parse("<LinkItem>" + c.urls + "</LinkItem>"));
        TMdrOnlineSongLinkDataItem item;
        // Matters most for the case without a Urls element: the expected empty list shows that the
        // old entry goes even when nothing takes its place.
        item.SongUrls()->AddItem(item.SongUrls()->NewItem()); // replaced by the read
        ASSERT_TRUE(item.LoadFromXmlNode(document.Root()));
        QStringList urls;
        for (int i = 0; i < item.SongUrls()->Count(); ++i)
            urls << item.SongUrls()->GetItem(i)->Url;
        EXPECT_EQ(urls, c.expected);
    }
}

TEST(SongLinkXml, AbsentAttributesAndEmptyUrlList)
{
    TUltraXmlDocument document;
    // Two enum values outside their range and a speed that is no number. None of them makes the
    // load fail; each field falls back by itself.
    ASSERT_TRUE(document.Parse("<LinkItem Title=\"t\" State=\"99\" SongType=\"-3\" DownlodaSpeed=\"fast\"/>"));
    TMdrOnlineSongLinkDataItem item;
    ASSERT_TRUE(item.LoadFromXmlNode(document.Root()));
    EXPECT_EQ(item.SongTitle, QStringLiteral("t"));
    // An absent flag reads as false, not as its creation value: a new item has Checked, DeleteUsed
    // and FilterUsed all true.
    EXPECT_FALSE(item.SongLinkChecked);
    EXPECT_FALSE(item.DeleteUsed);
    EXPECT_FALSE(item.FilterUsed);
    EXPECT_EQ(item.ConnectState, lcsConnecting);
    EXPECT_EQ(item.SongType, mafMP3);
    EXPECT_EQ(item.DownloadSpeed, 0.0f);
    // A null element is refused with false, which callers can use to detect that there was nothing
    // to load.
    EXPECT_FALSE(item.LoadFromXmlNode(TUltraXmlElement()));

    TMdrOnlineSongLinkDataItem empty;
    TUltraXmlNode node("LinkItem");
    empty.SaveToXmlNode(&node);
    const QByteArray text = TUltraXmlWriter::Write(node, "GBK");
    EXPECT_NE(text.indexOf("<Urls UrlCount=\"0\"/>"), -1);
    // Parsing again replaces the content of the document, so the root has to be fetched anew
    // afterwards.
    ASSERT_TRUE(document.Parse(text));
    ASSERT_TRUE(item.LoadFromXmlNode(document.Root()));
    EXPECT_EQ(item.SongUrls()->Count(), 0);
}

TEST(SongLinkXml, DeepNestingIsCapped)
{
    QByteArray text;
    // Must stay above MaxXmlDepth for the cap to be reached. The parser has to accept the whole
    // text; it is the item loader that stops descending, and it still reports success.
    const int depth = 5000;
    for (int i = 0; i < depth; ++i)
        text += "<Child0 Title=\"level\" ChildCount=\"1\">";
    for (int i = 0; i < depth; ++i)
        text += "</Child0>";
    TUltraXmlDocument document;
    ASSERT_TRUE(document.Parse(text));
    TMdrOnlineSongLinkDataItem item;
    ASSERT_TRUE(item.LoadFromXmlNode(document.Root()));
    int levels = 0;
    // Counts steps down from the root, so the root itself is not included: a chain of the root and
    // two descendants gives 2.
    for (const TMdrOnlineSongLinkDataItem *at = &item; at->Count() > 0; at = at->GetItem(0))
        ++levels;
    EXPECT_EQ(levels, TMdrOnlineSongLinkDataItem::MaxXmlDepth);
}

TEST(SongLinkXml, BrokenTextLeavesTheGroupAsItWas)
{
    TMdrSongSearchSongLinksGroupItem group;
    group.AddNewItem()->LinkItem()->SongTitle = QStringLiteral("kept");
    // An empty text, an unfinished tag, plain words and mismatched tags. The same group goes
    // through all four, so a failed parse must not clear the existing children first.
    for (const char *text : {"", "<Root", "not xml at all", "<Root></Other>"}) {
        group.SetDataAsString(text);
        ASSERT_EQ(group.Count(), 1) << text;
    }
}

TEST(SongLinkXml, FloatsUseAPointWhateverTheLocale)
{
    const QLocale oldLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string oldC = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is not installed, this call changes nothing and the test still covers the
    // QLocale default set above.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // when installed

    TMdrSongSearchSongLinksGroupItem group;
    // Large enough to show grouping as well as the decimal sign: German formatting would give
    // 1.234,5.
    group.LinkItem()->DownloadSpeed = 1234.5f;
    const QByteArray text = group.DataAsString();
    EXPECT_NE(text.indexOf("DownlodaSpeed=\"1234.5\""), -1);
    TMdrSongSearchSongLinksGroupItem back;
    back.SetDataAsString(text);
    EXPECT_FLOAT_EQ(back.LinkItem()->DownloadSpeed, 1234.5f);

    // A decimal comma, as another regional setting wrote it, reads as 0.
    QByteArray comma = text;
    // The value has to become 0 as a whole; stopping at the comma and keeping 1234 would fail the
    // check below.
    comma.replace("1234.5", "1234,5");
    back.SetDataAsString(comma);
    EXPECT_EQ(back.LinkItem()->DownloadSpeed, 0.0f);

    // Both settings are process-wide and would leak into later tests. The checks above use EXPECT
    // because a failing ASSERT returns at once and would skip this restoration.
    std::setlocale(LC_NUMERIC, oldC.c_str());
    QLocale::setDefault(oldLocale);
}

// ---------------------------------------------------------------- behaviour

TEST(SongLinkItems, DataAsStringDropsGrandchildrenBinaryKeepsThem)
{
    // Builds three levels and sends them through text, stream and Assign. Text keeps the group and
    // its direct children; the other two keep the full depth.
    TMdrSongSearchSongLinksGroupItem group;
    auto *child = group.AddNewItem();
    child->LinkItem()->SongTitle = QStringLiteral("child");
    child->AddNewItem()->LinkItem()->SongTitle = QStringLiteral("grandchild");

    TMdrSongSearchSongLinksGroupItem viaXml;
    viaXml.SetDataAsString(group.DataAsString());
    ASSERT_EQ(viaXml.Count(), 1);
    EXPECT_EQ(viaXml.GetItem(0)->LinkItem()->SongTitle, QStringLiteral("child"));
    EXPECT_EQ(viaXml.GetItem(0)->Count(), 0);

    TMdrSongSearchSongLinksGroupItem viaStream;
    ASSERT_TRUE(loaded(viaStream, saved(group)));
    ASSERT_EQ(viaStream.GetItem(0)->Count(), 1);
    EXPECT_EQ(viaStream.GetItem(0)->GetItem(0)->LinkItem()->SongTitle, QStringLiteral("grandchild"));

    TMdrSongSearchSongLinksGroupItem copy;
    copy.Assign(group);
    ASSERT_EQ(copy.GetItem(0)->Count(), 1);
    EXPECT_EQ(copy.GetItem(0)->GetItem(0)->LinkItem()->SongTitle, QStringLiteral("grandchild"));
}

TEST(SongLinkItems, OlderRecordVersionsReadWithDefaults)
{
    // Version 1: titles, state, size, type and the URL list only.
    RecordBytes v1;
    // State 2 is lcsFailed. The nested URL list carries its own version number, and at version 1
    // it ends after the connect speed, without the download speed that version 2 adds.
    v1.i32(1).str(QStringLiteral("old")).str({}).str({}).i32(2).i32(99).i32(0)
        .i32(1).str(QStringLiteral("u")).str({}).i32(5).emptyItem() // URL list of version 1
        .emptyItem();
    TMdrOnlineSongLinkDataItem item;
    // Fills the target first, so anything the old record lacks shows up as a leftover unless the
    // load resets it.
    fillItem(item);
    ASSERT_TRUE(loaded(item, v1.bytes()));
    EXPECT_EQ(item.SongTitle, QStringLiteral("old"));
    EXPECT_EQ(item.ConnectState, lcsFailed);
    EXPECT_EQ(item.SongFileSize, 99);
    EXPECT_TRUE(item.SearchKeyText.isEmpty());
    EXPECT_EQ(item.DownloadSpeed, 0.0f);
    EXPECT_EQ(item.MediaType, mctAudio);
    EXPECT_EQ(item.ItemFromType, osiftNone);
    EXPECT_FALSE(item.HiSpeed);
    EXPECT_EQ(item.SongUrls()->Count(), 0);

    // Version 3 adds the key text and the speed, not the media type.
    RecordBytes v3;
    // Item version 3 holds a URL list of version 2, which shows that the two version numbers
    // advance separately. After the speed the item part follows directly.
    v3.i32(3).str({}).str({}).str({}).i32(0).i32(0).i32(0)
        .i32(2).str({}).str({}).i32(0).dbl(0).emptyItem()
        .str(QStringLiteral("key")).dbl(3.5).emptyItem();
    ASSERT_TRUE(loaded(item, v3.bytes()));
    EXPECT_EQ(item.SearchKeyText, QStringLiteral("key"));
    EXPECT_FLOAT_EQ(item.DownloadSpeed, 3.5f);
    EXPECT_EQ(item.ItemFromType, osiftNone);

    // A version from the future: no own fields, the item part still read.
    RecordBytes v9;
    // Since the fields of an unknown version cannot be skipped by length, the record here holds
    // just the number and the item part. The key left by the previous load must be gone
    // afterwards, so defaults apply even when no field is read.
    v9.i32(9).emptyItem();
    ASSERT_TRUE(loaded(item, v9.bytes()));
    EXPECT_TRUE(item.SearchKeyText.isEmpty());
}

TEST(SongLinkItems, HostileRecordsFailCleanly)
{
    // A URL list whose child claims to be a song record.
    RecordBytes wrongClass;
    // The entry's class name is a valid one, but not what a URL list holds. The load must fail,
    // and the list must stay empty.
    wrongClass.i32(6).str({}).str({}).str({}).i32(0).i32(0).i32(0)
        .i32(2).str({}).str({}).i32(0).dbl(0)
        .itemHead(0, 1, 1).str(QStringLiteral("TMdrSongSearchSongLinksGroupItem"))
        .i32(1).emptyItem().moduleTail();
    // A child count far beyond the bytes there.
    RecordBytes hugeCount;
    hugeCount.i32(1);
    defaultItemRecord(hugeCount);
    QByteArray huge = hugeCount.bytes();
    // The last argument is the child count, here 2147483647 with no child bytes behind it. The
    // load has to fail for lack of data and leave no children in the group.
    huge += RecordBytes().itemHead(0, 0, 0x7fffffff).bytes();
    // Groups nested far deeper than any reader follows.
    QByteArray deep;
    for (int i = 0; i < 300; ++i) {
        RecordBytes level;
        level.str(QStringLiteral("TMdrSongSearchSongLinksGroupItem")).i32(1);
        defaultItemRecord(level);
        level.itemHead(0, 1, 1);
        deep += level.bytes();
    }

    TMdrOnlineSongLinkDataItem item;
    EXPECT_FALSE(loaded(item, wrongClass.bytes()));
    EXPECT_EQ(item.SongUrls()->Count(), 0);
    TMdrSongSearchSongLinksGroupItem group;
    EXPECT_FALSE(loaded(group, huge));
    EXPECT_EQ(group.Count(), 0);
    EXPECT_FALSE(loaded(group, RecordBytes().i32(1).raw(RecordBytes().itemHead(0, 0, 1).bytes()).bytes() + deep));
}

TEST(SongLinkItems, UrlOrderIsAStrictWeakOrder)
{
    std::vector<std::unique_ptr<TMdrOnlineSongMultiUrlItem>> entries;
    const char *urls[] = {"http://a/1.mp3", "HTTP://A/1.MP3", "http://b/2.mp3", "http://c/3.mp3"};
    // Three speeds times four URLs give 12 entries. Two of the URLs differ only in case, so each
    // speed has three distinct ones.
    for (int speed : {0, 50, 200})
        for (const char *url : urls) {
            auto entry = std::make_unique<TMdrOnlineSongMultiUrlItem>();
            entry->Url = QString::fromLatin1(url);
            entry->ConnectSpeed = speed;
            entries.push_back(std::move(entry));
        }
    // Compare may return values of any size, so only its direction is used when the two argument
    // orders are checked against each other.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto &a : entries) {
        for (const auto &b : entries) {
            const int ab = a->Compare(b.get());
            // NotComparable is a special return value, not a position, and has to be ruled out
            // before the sign means anything.
            ASSERT_NE(ab, TUltraLinkObject::NotComparable);
            EXPECT_EQ(sign(ab), -sign(b->Compare(a.get())));
            if (a->ConnectSpeed != b->ConnectSpeed) {
                EXPECT_EQ(ab < 0, a->ConnectSpeed > b->ConnectSpeed); // larger first
            } else if (a->Url.compare(b->Url, Qt::CaseInsensitive) == 0) {
                EXPECT_EQ(ab, 0);
            }
            // Checks transitivity over every triple: a before b and b before c must put a before
            // c. A sorted list relies on this to find its insertion point.
            for (const auto &c : entries) {
                if (ab < 0 && b->Compare(c.get()) < 0) {
                    EXPECT_LT(a->Compare(c.get()), 0);
                }
            }
        }
    }

    // A sorted list fed in random order ends in one order, equal URLs once.
    std::mt19937 random(5);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(entries.begin(), entries.end(), random);
        TMdrOnlineSongMultiUrlItem list;
        for (const auto &e : entries) {
            auto *copy = list.NewItem();
            copy->Assign(*e);
            // AddItem gives the index of the entry that holds the place. For a duplicate that is
            // the older entry, the copy was not taken over, and it has to be deleted here; an
            // accepted copy belongs to the list and must not be.
            if (list.Items(list.AddItem(copy)) != copy)
                delete copy;
        }
        // 12 entries less one case-only duplicate for each of the three speeds leaves 9. Which
        // spelling survives depends on the shuffle, so the checks below use Compare and the speed
        // rather than the URL text.
        ASSERT_EQ(list.Count(), 9);
        for (int i = 1; i < list.Count(); ++i)
            EXPECT_LT(list.GetItem(i - 1)->Compare(list.GetItem(i)), 0);
        EXPECT_EQ(list.GetItem(0)->ConnectSpeed, 200);
        EXPECT_EQ(list.GetItem(8)->ConnectSpeed, 0);
    }
}

TEST(SongLinkItems, ResultOrder)
{
    auto make = [](TMdrLinkConnectState state, int urls, qint32 size, float speed) {
        auto item = std::make_unique<TMdrOnlineSongLinkDataItem>();
        item->ConnectState = state;
        item->SongFileSize = size;
        item->DownloadSpeed = speed;
        // The URLs are numbered so that they stay distinct, as the number of URLs takes part in
        // the order. Speeds of 0 leave the DownloadSpeed set above as it is.
        for (int i = 0; i < urls; ++i)
            item->AddUrl(QStringLiteral("http://127.0.0.1/%1.mp3").arg(i), {}, 0, 0);
        return item;
    };
    const auto failed = make(lcsFailed, 3, 10, 5);
    const auto connected = make(lcsSuccess, 1, 10, 0);
    const auto connecting = make(lcsConnecting, 1, 10, 0);
    // Connection state comes first: the failed item sorts last although it has three URLs against
    // one and a higher speed.
    EXPECT_EQ(failed->Compare(connected.get()), 1);
    EXPECT_EQ(connected->Compare(failed.get()), -1);
    // Neither item is connected, so they count as equal and their differing URL counts are not
    // looked at.
    EXPECT_EQ(failed->Compare(connecting.get()), 0);

    // With both sides connected, more URLs come first and then the smaller file. lcsDownloaded
    // counts as connected here just as lcsSuccess does.
    const auto moreUrls = make(lcsDownloaded, 2, 10, 0);
    EXPECT_LT(moreUrls->Compare(connected.get()), 0);
    const auto smaller = make(lcsSuccess, 1, 5, 0);
    EXPECT_LT(smaller->Compare(connected.get()), 0);
    const auto bigSize = make(lcsSuccess, 1, INT_MAX, 0);
    const auto negSize = make(lcsSuccess, 1, INT_MIN, 0);
    // Subtracting the sizes in 32 bits would turn 2147483647 - (-2147483648) into -1 and reverse
    // the order.
    EXPECT_GT(bigSize->Compare(negSize.get()), 0); // no overflow

    const auto sameButZero = make(lcsTryPlaying, 1, 10, 0);
    // Equal in URL count and size and with no speed on either side, there is nothing left to
    // decide by, and the result is NotComparable rather than 0.
    EXPECT_EQ(connected->Compare(sameButZero.get()), TUltraLinkObject::NotComparable);
    const auto fast = make(lcsSuccess, 1, 10, 2.5f);
    const auto slow = make(lcsSuccess, 1, 10, 1.0f);
    // The speed difference is scaled by 100 so that fractions survive the integer result: (1.0 -
    // 2.5) * 100 = -150. When one side has no speed, the result is plainly 1 or -1.
    EXPECT_EQ(fast->Compare(slow.get()), -150);
    EXPECT_EQ(connected->Compare(fast.get()), 1);
    EXPECT_EQ(fast->Compare(connected.get()), -1);
}

TEST(SongLinkItems, AssignAndAddUrl)
{
    TMdrOnlineSongLinkDataItem source;
    fillItem(source);
    source.KeyVerifyId = QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5));
    source.ConnectSpeed = 77;
    source.AddItem(source.NewItem());
    TMdrOnlineSongLinkDataItem copy;
    copy.Assign(source);
    // Assign on a link item leaves out HiSpeed and the child results but copies settings that the
    // binary record lacks. A group's Assign, in contrast, copies its children to full depth.
    EXPECT_FALSE(copy.HiSpeed);
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.KeyVerifyId, source.KeyVerifyId);
    EXPECT_EQ(copy.ConnectSpeed, 77);
    EXPECT_EQ(copy.SearchSources, source.SearchSources);
    EXPECT_FALSE(copy.FilterUsed);
    EXPECT_TRUE(copy.AloneThreadDownloadLimited);
    ASSERT_EQ(copy.SongUrls()->Count(), 1);
    EXPECT_EQ(copy.SongUrls()->GetItem(0)->DirectUrl, QString::fromLatin1(kDirect));

    TMdrOnlineSongLinkDataItem item;
    // With no Url given, the direct one takes its place. The type comes from the extension
    // regardless of case and with the query cut off. Given a connect speed of 300, the item takes
    // that one and ignores the download speed 9; the third call, with connect speed 0, is the one
    // that sets the download speed.
    item.AddUrl({}, QStringLiteral("http://127.0.0.1/song.RMVB?x=1"), 300, 9);
    EXPECT_EQ(item.SongUrls()->GetItem(0)->Url, QStringLiteral("http://127.0.0.1/song.RMVB?x=1"));
    EXPECT_EQ(item.SongType, mafRMVB);
    EXPECT_EQ(item.ConnectSpeed, 300);
    EXPECT_EQ(item.DownloadSpeed, 0.0f);
    item.AddUrl(QStringLiteral("http://127.0.0.1/b.wma"), {}, 100, 4);
    EXPECT_EQ(item.ConnectSpeed, 100);
    EXPECT_EQ(item.SongType, mafRMVB); // only the first URL sets the type
    item.AddUrl(QStringLiteral("http://127.0.0.1/c.wma"), {}, 0, 4.5f);
    EXPECT_FLOAT_EQ(item.DownloadSpeed, 4.5f);
    EXPECT_EQ(item.SongUrls()->Count(), 3);

    TMdrOnlineSongLinkDataItem unknown;
    // Preset to show that the first URL decides the type even without a known extension: it falls
    // back to mafMP3 instead of keeping the old value.
    unknown.SongType = mafWMA;
    unknown.AddUrl(QStringLiteral("http://127.0.0.1/noext"), {}, 0, 0);
    EXPECT_EQ(unknown.SongType, mafMP3);
    EXPECT_TRUE(unknown.IsConnected() == false);
}

// ---------------------------------------------------------------- XML writer

TEST(XmlWriter, LayoutEscapingAndText)
{
    TUltraXmlNode root("LinkGroups");
    // The tab must be written as &#9; because an XML reader turns a literal tab in an attribute
    // value into a space.
    root.SetAttribute("Keyword", QStringLiteral("a&b <c> 'd' \"e\"\tf"));
    root.SetAttributeInt("LinkCount", -1);
    TUltraXmlNode *urls = root.AddChild("Urls");
    // An element with text is written on a single line, since added line breaks or indentation
    // would become part of the text.
    urls->AddChild("Url0")->SetText(QStringLiteral("http://127.0.0.1/?a=1&b=2"));
    urls->AddChild("Empty");
    // Keeps its place between Keyword and Speed; attribute order is part of the expected output.
    root.SetAttributeInt("LinkCount", 1); // replaced in place
    root.SetAttributeFloat("Speed", -0.5f);
    EXPECT_EQ(TUltraXmlWriter::Write(root, "gb2312").toStdString(),
              "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
              "<LinkGroups Keyword=\"a&amp;b &lt;c&gt; &apos;d&apos; &quot;e&quot;&#9;f\" "
              "LinkCount=\"1\" Speed=\"-0.5\">\r\n"
              "  <Urls>\r\n"
              "    <Url0>http://127.0.0.1/?a=1&amp;b=2</Url0>\r\n"
              "    <Empty/>\r\n"
              "  </Urls>\r\n"
              "</LinkGroups>\r\n");

    TUltraXmlDocument document;
    ASSERT_TRUE(document.Parse(TUltraXmlWriter::Write(root, "gb2312")));
    // Lookups ignore case for attributes and elements alike, which the differently cased server
    // reply depends on.
    EXPECT_EQ(document.Root().Attribute(u"keyword"), QStringLiteral("a&b <c> 'd' \"e\"\tf"));
    EXPECT_EQ(document.Root().FindChild(u"URLS").FindChild(u"url0").Text(),
              QStringLiteral("http://127.0.0.1/?a=1&b=2"));
    // A missing child gives a null element, not a failure, and asking that for an attribute gives
    // an empty string, so lookups can be chained without a check at each step.
    EXPECT_TRUE(document.Root().FindChild(u"Missing").IsNull());
    EXPECT_TRUE(document.Root().FindChild(u"Missing").Attribute(u"x").isEmpty());
}

TEST(XmlReader, DecodesByTheDeclaredEncoding)
{
    // Each case holds the same title in different bytes. Without a declaration the reader has to
    // tell from the bytes whether they are UTF-8 or the ANSI code page, and the GBK and gb2312
    // labels must both decode what toAnsi produces.
    const QString title = QStringLiteral("十年");
    struct Case {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><R T=\"" + platform::toAnsi(title) + "\"/>"},
        {"gb2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?><R T=\"" + platform::toAnsi(title) + "\"/>"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R T=\"" + title.toUtf8() + "\"/>"},
        {"no declaration, UTF-8", "<R T=\"" + title.toUtf8() + "\"/>"},
        {"no declaration, ANSI", "<R T=\"" + platform::toAnsi(title) + "\"/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUltraXmlDocument document;
        ASSERT_TRUE(document.Parse(c.text));
        EXPECT_EQ(document.Root().Attribute(u"T"), title);
    }
}
