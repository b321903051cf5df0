// The per-song web actions: the search text, the lyric search address from
// the settings file with the text as one query value, and the ringtone,
// send-to-phone and song search pages, handed to OnOpenUrl or to the
// desktop (caught here, never opened).

#include "libraryui/WebLinks.h"

#include "controls/UrlCatcher.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Checks how TMdrMediaFunctionEx turns an artist and a title into web addresses and where it sends
// them. Tests that need their own hosts write a small settings file with writeSettings, whose
// QFile closes on return so that LoadSettings reads the whole text. They then set Artist and Title
// and read the address directly or through OnOpenUrl. queryValue takes an address apart again, so
// texts can be compared decoded. A UrlCatcher must exist before a page is opened wherever the
// desktop could be reached.
QString writeSettings(const QTemporaryDir &dir, const QByteArray &lyrics)
{
    const QString file = dir.filePath(QStringLiteral("Settings.ini"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[General]\r\nWebServerUrl=\r\n[Lyrics]\r\n" + lyrics);
    return file;
}

// The value of key in address's query, decoded from the code page the
// programs send texts in.
QString queryValue(const QString &address, const QString &key)
{
    // The query is split while still encoded and each value decoded last. An escaped separator
    // inside a value, such as the %26 in AC%26DC, would otherwise cut it in two.
    const QString query = QUrl(address).query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (pair.left(equals) == key)
            return platform::fromAnsi(QByteArray::fromPercentEncoding(pair.mid(equals + 1).toLatin1()));
    }
    // Tells a key that is absent from one with an empty value, which returns an empty string.
    return QStringLiteral("<missing>");
}

} // namespace

TEST(WebLinks, SearchTextJoinsArtistAndTitle)
{
    TMdrMediaFunctionEx links;
    // The joining blank goes with the title: it stays in front when the artist is empty, and no
    // blank trails when the title is empty.
    const struct
    {
        const char *artist, *title, *text;
    } table[] = {
        {"Artist", "Title", "Artist Title"},
        {"", "Title", " Title"},
        {"Artist", "", "Artist"},
        {"", "", ""},
    };
    for (const auto &row : table) {
        links.Artist = QString::fromUtf8(row.artist);
        links.Title = QString::fromUtf8(row.title);
        EXPECT_EQ(links.GetSearchText(), QString::fromUtf8(row.text)) << row.artist << "|" << row.title;
    }
    links.Clear();
    EXPECT_TRUE(links.Artist.isEmpty());
    EXPECT_TRUE(links.Title.isEmpty());
}

TEST(WebLinks, SearchTextIsOneQueryValue)
{
    QTemporaryDir dir;
    TMdrMediaFunctionEx links;
    // tn follows the text on purpose: an & or # that got through unescaped would cut word short or
    // push tn into the fragment.
    links.LoadSettings(writeSettings(dir, "SearchUrl=http://127.0.0.1:9/m?word=%s&tn=1\r\n"));
    // Separators, text outside ASCII and repeated blanks: each must come back exactly as
    // GetSearchText gave it, with no blank trimmed or merged.
    for (const char *artist : {"AC&DC", "#1?", "周杰伦", "  two  blanks "}) {
        links.Artist = QString::fromUtf8(artist);
        links.Title = QStringLiteral("a=b+c");
        const QString address = links.GetLyricSearchUrl();
        EXPECT_EQ(queryValue(address, QStringLiteral("word")), links.GetSearchText()) << address.toStdString();
        EXPECT_EQ(queryValue(address, QStringLiteral("tn")), QStringLiteral("1")) << address.toStdString();
        EXPECT_FALSE(QUrl(address).hasFragment()) << address.toStdString();
    }
}

TEST(WebLinks, LyricSearchAddressTakesOneText)
{
    // The address works as a format with room for one text. "A B" goes in as A%20B, %% becomes a
    // single %, and an address without a placeholder stays as it is. A %d or a second %s gives an
    // empty address.
    const struct
    {
        const char *searchUrl, *expected;
    } table[] = {
        {"http://127.0.0.1:9/s?w=%s", "http://127.0.0.1:9/s?w=A%20B"},
        {"http://127.0.0.1:9/lyrics", "http://127.0.0.1:9/lyrics"},
        {"http://127.0.0.1:9/s?r=100%%&w=%s", "http://127.0.0.1:9/s?r=100%&w=A%20B"},
        {"http://127.0.0.1:9/s?n=%d", ""},
        {"http://127.0.0.1:9/s?a=%s&b=%s", ""},
    };
    for (const auto &row : table) {
        QTemporaryDir dir;
        TMdrMediaFunctionEx links;
        links.LoadSettings(writeSettings(dir, QByteArray("SearchUrl=") + row.searchUrl + "\r\n"));
        links.Artist = QStringLiteral("A");
        links.Title = QStringLiteral("B");
        QString seen;
        links.OnLyricSearch = [&seen](TMdrMediaFunctionEx *, const QString &text) { seen = text; };
        EXPECT_EQ(links.GetLyricSearchUrl(), QString::fromUtf8(row.expected)) << row.searchUrl;
        // The event carries the plain, unescaped text, and it comes even for the rows whose
        // address is refused.
        EXPECT_EQ(seen, QStringLiteral("A B"));
    }
}

TEST(WebLinks, LyricAddressFromItsHostWhenSearchUrlIsEmpty)
{
    QTemporaryDir dir;
    TMdrMediaFunctionEx links;
    // With SearchUrl empty the address is put together from the host and the tn and ct settings.
    // The host's trailing slash must not be doubled before "m?", and the & in "t&1" has to be
    // escaped like the one in the title.
    links.LoadSettings(writeSettings(dir, "SearchUrl=\r\nLyricSearchHost=http://127.0.0.1:9/\r\n"
                                          "LyricSearchTn=t&1\r\nLyricSearchCt=2\r\n"));
    links.Title = QStringLiteral("x&y");
    const QString address = links.GetLyricSearchUrl();
    EXPECT_TRUE(address.startsWith(QStringLiteral("http://127.0.0.1:9/m?"))) << address.toStdString();
    EXPECT_EQ(queryValue(address, QStringLiteral("tn")), QStringLiteral("t&1"));
    EXPECT_EQ(queryValue(address, QStringLiteral("ct")), QStringLiteral("2"));
    // No artist was set, so the search text keeps its leading blank.
    EXPECT_EQ(queryValue(address, QStringLiteral("word")), QStringLiteral(" x&y"));
}

TEST(WebLinks, ShippedSettingsBuildNoAddress)
{
    for (const char *language : {"English", "ChineseGB"}) {
        TMdrMediaFunctionEx links;
        links.LoadSettings(
            QStringLiteral(KAVO_SOURCE_DIR "/data/Languages/%1/Settings.ini").arg(QLatin1String(language)));
        // With a text to search for, the empty addresses below come from the settings and not from
        // an empty song.
        links.Artist = QStringLiteral("A");
        EXPECT_TRUE(links.LyricSearchUrl.isEmpty()) << language;
        EXPECT_TRUE(links.GetLyricSearchUrl().isEmpty()) << language;
        EXPECT_TRUE(links.RingUrl(QStringLiteral("A")).isEmpty()) << language;
        EXPECT_TRUE(links.SendSongUrl(QStringLiteral("A")).isEmpty()) << language;
        EXPECT_TRUE(links.SongSearchUrl(QStringLiteral("A")).isEmpty()) << language;
        // Watches the desktop while the counter watches the event, so an empty address is caught
        // on either way out.
        UrlCatcher catcher;
        int events = 0;
        links.OnOpenUrl = [&events](TMdrMediaFunctionEx *, const QString &, const QString &) { ++events; };
        links.OpenRingPage();
        links.OpenSendSongPage();
        links.OpenSongSearchPage();
        EXPECT_EQ(events, 0) << "an empty address opens nothing";
        EXPECT_TRUE(catcher.urls.isEmpty());
    }
}

TEST(WebLinks, RingAndSendReachOnOpenUrlAtTheConfiguredAddress)
{
    QTemporaryDir dir;
    TMdrMediaFunctionEx links;
    // One host has no trailing slash and the other has one; both addresses below have a single
    // slash before the path. PartnerId appears in them as uid=77.
    links.LoadSettings(writeSettings(dir, "RingHost=http://127.0.0.1:9\r\nSendSongHost=https://[::1]:9/\r\n"
                                          "SongSearchHost=http://127.0.0.1:8\r\nPartnerId=77\r\n"));
    links.Artist = QStringLiteral("AC&DC");
    links.Title = QStringLiteral("#1?");
    QStringList actions;
    links.OnSongAction = [&actions](TMdrMediaFunctionEx *, const QString &text) { actions << text; };
    QList<std::pair<QString, QString>> opened;
    links.OnOpenUrl = [&opened](TMdrMediaFunctionEx *, const QString &url, const QString &kind) {
        opened.append({url, kind});
    };
    UrlCatcher catcher;
    links.OpenRingPage();
    links.OpenSendSongPage();
    links.OpenSongSearchPage();
    // Three pages were opened but only the ring and send pages report a song action; the song
    // search does not.
    EXPECT_EQ(actions, QStringList({QStringLiteral("AC&DC #1?"), QStringLiteral("AC&DC #1?")}));
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].second, QStringLiteral("Ring"));
    // Compared as a whole to fix the order of the parameters and the empty ones too. The text's &,
    // blank, # and ? appear as %26, %20, %23 and %3F.
    EXPECT_EQ(opened[0].first,
              QStringLiteral("http://127.0.0.1:9/TnSend/P3001.htm?uid=77&mn=AC%26DC%20%231%3F&a=&b=&c=&d=&e=&f="));
    EXPECT_EQ(opened[1].second, QStringLiteral("Send"));
    EXPECT_EQ(
        opened[1].first,
        QStringLiteral("https://[::1]:9/Tnivr/mpn.aspx?style=_3&mn=AC%26DC%20%231%3F&uid=77&a=&b=&c=&d=&e=&f=&g="));
    EXPECT_EQ(opened[2].second, QStringLiteral("SongSearch"));
    EXPECT_EQ(queryValue(opened[2].first, QStringLiteral("p")), QStringLiteral("AC&DC #1?"));
    EXPECT_EQ(queryValue(opened[2].first, QStringLiteral("mimetype")), QStringLiteral("all"));
    EXPECT_TRUE(catcher.urls.isEmpty()) << "the event took every page";
}

TEST(WebLinks, WithoutOnOpenUrlTheDesktopOpensOnlyWebAddresses)
{
    QTemporaryDir dir;
    TMdrMediaFunctionEx links;
    links.LoadSettings(writeSettings(dir, "RingHost=http://127.0.0.1:9\r\nSendSongHost=file:///etc\r\n"));
    links.Artist = QStringLiteral("A");
    UrlCatcher catcher;
    // OnOpenUrl is not set, so this http address goes on to the desktop, where the catcher takes
    // it.
    links.OpenRingPage();
    links.OpenSendSongPage(); // not a web host: no address at all
    // These two calls hand over a finished address and so bypass the host settings: OpenUrl itself
    // has to refuse the scheme, with either value of its flag.
    links.OpenUrl(QStringLiteral("file:///etc/passwd"), false, QStringLiteral("Test"));
    links.OpenUrl(QStringLiteral("javascript:alert(1)"), true, QStringLiteral("Test"));
    // Four attempts, one address caught: the ring page.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(catcher.urls[0].path(), QStringLiteral("/TnSend/P3001.htm"));
}
