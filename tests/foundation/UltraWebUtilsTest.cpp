/*
 * Checks the static URL helpers of TUltraWebUtils against tables of literal inputs and expected
 * results: folders, parents and roots, resolved links, the parts of a URL, the nth match, and
 * queries split or encoded. The calls share no state, so the cases can run in any order. The query
 * test feeds the encoder's output back through the splitter to show that the two agree. The
 * connection test instead starts this same executable a second time and reads its answer from
 * standard output.
 */
#include "foundation/UltraWebUtils.h"
#include "platform/CodePage.h"

#include "QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(UltraWebUtils, UrlFoldersRootsAndParents)
{
    const struct {
        const char *url, *path, *parent, *root;
    } cases[] = {
        {"http://server/x/y.mp3", "http://server/x/", "http://server/x/", "http://server"},
        {"http://server/x/y/", "http://server/x/y/", "http://server/x/", "http://server"},
        {"http://server", "http://", "http://", "http://server"},
        {"server/a/b", "server/a/", "server/a/", "server"},
        {"noslash", "", "", "noslash"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        EXPECT_EQ(TUltraWebUtils::ExtractUrlPath(url), QString::fromUtf8(c.path)) << c.url;
        EXPECT_EQ(TUltraWebUtils::ParentUrl(url), QString::fromUtf8(c.parent)) << c.url;
        EXPECT_EQ(TUltraWebUtils::UrlRoot(url), QString::fromUtf8(c.root)) << c.url;
    }
}

TEST(UltraWebUtils, ResolvesLinksAgainstTheirPage)
{
    // The base is a folder and ends in a slash; relative links are appended to it. A link of one
    // character, as a, comes back unresolved, unlike b.htm.
    const QString base = QStringLiteral("http://server/x/y/");
    const struct {
        const char *link, *expected;
    } cases[] = {
        {"../b.htm", "http://server/x/b.htm"},
        {"../../b.htm", "http://server/x/../b.htm"}, // one level only
        {"./b.htm", "http://server/x/y/b.htm"},
        {"/b.htm", "http://server/b.htm"},
        {"b.htm", "http://server/x/y/b.htm"},
        {"ftp://other/f", "ftp://other/f"},
        {"HTTP://Other/F", "HTTP://Other/F"},
        {"//cdn.server/a.mp3", "http://cdn.server/a.mp3"},
        {"a", "a"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraWebUtils::ResolveUrl(QString::fromUtf8(c.link), base), QString::fromUtf8(c.expected))
            << c.link;
    EXPECT_EQ(TUltraWebUtils::ResolveUrl(QStringLiteral("//cdn/a"), QStringLiteral("https://s/x/")),
              QStringLiteral("https://cdn/a"));
}

TEST(UltraWebUtils, ParsesUrlsIntoTheirParts)
{
    // curPath is what path holds on entry: ParseUrl resolves a link starting with ./ or ../
    // against it and writes the result back. From /x/y/a.htm, ../b.htm becomes /x/b.htm, and steps
    // above the root stop there.
    const struct {
        const char *url, *curPath;
        const char *protocol, *user, *password, *host, *port, *path;
    } cases[] = {
        {"http://fan:pw@server:8080/dir/f?q=1", "", "http", "fan", "pw", "server", "8080", "/dir/f?q=1"},
        {"server/x", "", "", "", "", "server", "", "/x"},
        {"mailto:fan@server.cn", "", "mailto", "fan", "", "server.cn", "", ""},
        {"ftp://fan@files.server/a.mp3", "", "ftp", "fan", "", "files.server", "", "/a.mp3"},
        {"http://server:81", "", "http", "", "", "server", "81", ""},
        {"http://server?k=a:b@c", "", "http", "", "", "server", "", "?k=a:b@c"},
        {"/abs/p.htm", "", "http", "", "", "", "", "/abs/p.htm"},
        {"/", "", "http", "", "", "", "", ""},
        {"//host.cn/p", "", "http", "", "", "host.cn", "", "/p"},
        {"HTTP://Server/P", "", "http", "", "", "Server", "", "/P"},
        {"http:/x", "", "http", "", "", "", "", "/x"},
        {"what ever://s/p", "", "http", "", "", "what ever", "", "//s/p"},
        {"./b.htm", "/x/y/a.htm", "", "", "", "", "", "/x/y/b.htm"},
        {"./b.htm", "nofolder", "", "", "", "", "", "/b.htm"},
        {"../b.htm", "/x/y/a.htm", "", "", "", "", "", "/x/b.htm"},
        {"../../b.htm", "/x/y/a.htm", "", "", "", "", "", "/b.htm"},
        {"../../../b.htm", "/x/y/a.htm", "", "", "", "", "", "/b.htm"},
        {"", "/x/", "", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        // The outputs start as stale, so a part that ParseUrl leaves untouched fails against its
        // expected value.
        QString protocol = QStringLiteral("stale"), user = protocol, password = protocol, host = protocol,
                port = protocol, path = QString::fromUtf8(c.curPath);
        TUltraWebUtils::ParseUrl(QString::fromUtf8(c.url), protocol, user, password, host, port, path);
        EXPECT_EQ(protocol, QString::fromUtf8(c.protocol)) << c.url;
        EXPECT_EQ(user, QString::fromUtf8(c.user)) << c.url;
        EXPECT_EQ(password, QString::fromUtf8(c.password)) << c.url;
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(port, QString::fromUtf8(c.port)) << c.url;
        EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.url;
    }
}

TEST(UltraWebUtils, FindsTheNthOccurrence)
{
    const QString text = QStringLiteral("a/b/c/d");
    // Positions count from 1 and -1 asks for the last match: the last slash of a/b/c/d has index
    // 5, hence 6. Too few matches give a position past the end, while an absent needle with -1
    // gives 0.
    EXPECT_EQ(TUltraWebUtils::FindNthPos(QStringLiteral("/"), text, -1), 6);
    EXPECT_EQ(TUltraWebUtils::FindNthPos(QStringLiteral("/"), text, 1), 2);
    EXPECT_EQ(TUltraWebUtils::FindNthPos(QStringLiteral("/"), text, 3), 6);
    EXPECT_GT(TUltraWebUtils::FindNthPos(QStringLiteral("/"), text, 4), text.size());
    EXPECT_EQ(TUltraWebUtils::FindNthPos(QStringLiteral("/"), text, 0), 0);
    EXPECT_EQ(TUltraWebUtils::FindNthPos(QStringLiteral("x"), text, -1), 0);
}

TEST(UltraWebUtils, SplitsQueriesWithoutDecoding)
{
    QString base = QStringLiteral("stale");
    QStringList names, values;
    // The first = of a pair divides it, so d=x=y%20z keeps x=y%20z as its value. A pair without =
    // and the empty one between two ampersands still add an entry to both lists, which keeps names
    // and values aligned.
    ASSERT_TRUE(TUltraWebUtils::ParseUrlQuery(QStringLiteral("http://server/s?a=1&b&c=&&d=x=y%20z"),
                                              base, names, values));
    EXPECT_EQ(base, QStringLiteral("http://server/s"));
    EXPECT_EQ(names, (QStringList{"a", "b", "c", "", "d"}));
    EXPECT_EQ(values, (QStringList{"1", "", "", "", "x=y%20z"}));

    // Without a question mark the call fails and clears base but leaves the lists as they were, so
    // a caller must look at the result before using them.
    EXPECT_FALSE(TUltraWebUtils::ParseUrlQuery(QStringLiteral("http://server/s"), base, names, values));
    EXPECT_TRUE(base.isEmpty());
    EXPECT_EQ(names.size(), 5);
}

TEST(UltraWebUtils, QueryValuesCannotChangeTheRequest)
{
    const struct {
        QString value;
        const char *encoded;
    } cases[] = {
        {QStringLiteral("a&mime=9"), "a%26mime%3D9"},
        {QStringLiteral("x#frag?y"), "x%23frag%3Fy"},
        {QStringLiteral("Love Song+"), "Love%20Song%2B"},
        {QStringLiteral("100%"), "100%25"},
        {QStringLiteral("A-z_0.9~"), "A-z_0.9~"},
        {QStringLiteral("\r\nHost: x"), "%0D%0AHost%3A%20x"},
        {QStringLiteral("月"), "%D4%C2"}, // the GBK bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraWebUtils::EncodeQueryValue(c.value), QString::fromUtf8(c.encoded))
            << c.value.toStdString();
    // EncodeQueryBytes escapes the bytes it is handed, so the caller picks the encoding: UTF-8
    // gives three escapes here, where EncodeQueryValue gave the two GBK ones.
    EXPECT_EQ(TUltraWebUtils::EncodeQueryBytes(QStringLiteral("月").toUtf8()), QStringLiteral("%E6%9C%88"));

    // The server's query splitter then sees one pair per value.
    QString base;
    QStringList names, values;
    // Unencoded, the same text would split into three pairs: Key=a, mime=9 and mime=1.
    TUltraWebUtils::ParseUrlQuery(QStringLiteral("/search?Key=") + TUltraWebUtils::EncodeQueryValue(u"a&mime=9")
                                      + QStringLiteral("&mime=1"),
                                  base, names, values);
    EXPECT_EQ(names, (QStringList{"Key", "mime"}));
    EXPECT_EQ(values.constLast(), QStringLiteral("1"));
}

// Runs itself again in a network namespace of its own, where only a loopback
// interface exists (and is down): there is no network there.
TEST(UltraWebUtils, IsNotConnectedWithoutAnInterface)
{
    // The child's side: print the answer for the parent and return before the code that would
    // start yet another child.
    if (qEnvironmentVariableIsSet("KAVO_IN_EMPTY_NETNS")) {
        std::printf("connected=%d\n", TUltraWebUtils::IsConnected() ? 1 : 0);
        return;
    }
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KAVO_IN_EMPTY_NETNS", "1");
    child.setProcessEnvironment(environment);
    // The link is resolved here, since /proc/self/exe opened by unshare would name unshare itself.
    // The filter keeps the child to this one test.
    child.start(unshare, {"--net", QFile::symLinkTarget("/proc/self/exe"),
                          "--gtest_filter=UltraWebUtils.IsNotConnectedWithoutAnInterface"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    // No answer means the child never got as far as printing, for instance because the namespace
    // was refused; that is a skip, not a failure.
    if (!output.contains("connected="))
        GTEST_SKIP() << "no network namespace here: " << child.readAllStandardError().constData();
    EXPECT_TRUE(output.contains("connected=0")) << output.constData();
}

} // namespace
