/*
 * Serves made-up search pages and dummy files of known length from one loopback server, and writes
 * the engine definitions that lead a search to them. start() registers the fixed replies by path,
 * then installs a handler for /find and /stall, whose answers depend on the request or on a wait.
 * The engine texts are built from root() and altRoot(), which read the port at the moment of the
 * call, so start() has to come first. The markup in the pages and the scan tags in the engines
 * belong together: changing one side alone makes a search find nothing.
 */
#include "MusicSites.h"

#include "TemporaryHome.h"

#include <QFile>
#include <QThread>

namespace {

LoopbackHttpServer::Reply html(const QByteArray &body)
{
    LoopbackHttpServer::Reply reply;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/html"}};
    return reply;
}

// The content is only the letter 'm' repeated, so files differ in nothing but length and type.
// Only slow.mp3 passes a rate: 6000000 bytes at 4000 a second would take 25 minutes, far longer
// than a test can wait.
LoopbackHttpServer::Reply file(qint64 size, qint64 rate = 0)
{
    LoopbackHttpServer::Reply reply;
    reply.body = QByteArray(size, 'm');
    reply.bytesPerSecond = rate;
    reply.headers = {{"Content-Type", "audio/mpeg"}};
    return reply;
}

// One search record. The arguments go into the markup unescaped, so they must not contain
// characters such as < or &. The href has no host and therefore resolves against the host the page
// was fetched from.
QByteArray song(const char *href, const char *title, const char *artist, const char *album)
{
    return QByteArray("<div class=\"song\"><a class=\"file\" href=\"") + href + "\">get</a>\n<span class=\"title\">"
           + title + "</span><span class=\"artist\">" + artist + "</span><span class=\"album\">" + album
           + "</span></div>\n";
}

// A file that cannot be opened gives an empty text. The replacements made on it afterwards then
// change nothing, and the engine file ends up empty without an error here.
QByteArray shipped(const char *name)
{
    QFile in(QStringLiteral(KAVO_SOURCE_DIR "/data/Languages/English/Engines/") + QLatin1String(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

MusicSites::MusicSites() = default;

QString MusicSites::root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

// Same server and port as root() under another host name, so one file can be reached through two
// different URLs.
QString MusicSites::altRoot() const
{
    return QStringLiteral("http://localhost:%1").arg(m_server.port());
}

// The page links form a chain: page 1 offers Next to 2, page 2 offers Next to 3, and page 3 has no
// Next, which ends it. The links carry a fixed q=x because the handler reads only p.
QByteArray MusicSites::page(int number) const
{
    QByteArray body = "<html><head><title>SongHall</title></head><body><div class=\"results\">\n";
    if (number == 1) {
        body += song("/files/a1.mp3", "Qing Tian", "Jay Chou", "Ye Hui Mei");
        // No reply is registered for this path in start(), which is what makes the link dead.
        body += song("/files/dead.mp3", "Qing Tian", "Jay Chou", "Dead");
        body += song("/files/moved.mp3", "Qing Tian (Live)", "Jay Chou", "Moved");
        body += "</div><div class=\"pages\"><a href=\"/find?q=x&amp;p=2\">2</a> "
                "<a href=\"/find?q=x&amp;p=2\">Next</a></div>";
    } else if (number == 2) {
        body += song("/files/slow.mp3", "Qing Tian", "Jay Chou", "Slow");
        body += song("/files/tiny.mp3", "Qing Tian", "Jay Chou", "Tiny");
        body += "</div><div class=\"pages\"><a href=\"/find?q=x&amp;p=1\">1</a> "
                "<a href=\"/find?q=x&amp;p=3\">3</a> <a href=\"/find?q=x&amp;p=3\">Next</a></div>";
    } else {
        body += song("/files/a6.wma", "Qing Tian", "Jay Chou", "Wma");
        body += song("/files/mid.mp3", "Qing Tian", "Jay Chou", "Mid");
        body += song("/files/ringtone-qt.mp3", "Qing Tian", "Jay Chou", "Ring");
        body += "</div><div class=\"pages\"><a href=\"/find?q=x&amp;p=1\">1</a> "
                "<a href=\"/find?q=x&amp;p=2\">2</a></div>";
    }
    return body + "</body></html>";
}

bool MusicSites::start()
{
    if (!m_server.start())
        return false;
    m_server.setReply("/files/a1.mp3", file(A1Size));
    m_server.setReply("/files/a3.mp3", file(MovedSize));
    // The redirect leads to a3.mp3, so the length MovedSize is learnt only by following it.
    LoopbackHttpServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/files/a3.mp3"}};
    m_server.setReply("/files/moved.mp3", moved);
    m_server.setReply("/files/slow.mp3", file(SlowSize, SlowBytesPerSecond));
    m_server.setReply("/files/tiny.mp3", file(50000));
    m_server.setReply("/files/a6.wma", file(WmaSize));
    m_server.setReply("/files/mid.mp3", file(800000));
    m_server.setReply("/files/ringtone-qt.mp3", file(RingtoneSize));
    m_server.setReply("/files/b1.wma", file(CellarWmaSize));
    m_server.setReply("/files/g1.mp3", file(GammaSize));

    QByteArray delta = "<html><body>\n";
    for (int i = 0; i < DeltaCount; ++i) {
        const QByteArray name = "/files/d" + QByteArray::number(i) + ".mp3";
        delta += song(name.constData(), "Qing Tian", "Jay Chou", "Delta");
        // Each file is one byte longer than the one before, 4100000 to 4100003, so they can be
        // told apart by size. Fetched one after another, the four delays of 1200 ms add up to 4.8
        // seconds; fetched together they overlap.
        LoopbackHttpServer::Reply late = file(4100000 + i);
        late.stallMs = DeltaDelayMs;
        m_server.setReply(name, late);
    }
    m_server.setReply("/delta/find", html(delta + "</body></html>"));

    const QByteArray alt = altRoot().toUtf8();
    m_server.setReply("/search", html("<html><body><ul>\n"
                                      "<li class=\"hit\"><a href=\"/song/1.html\">Jay Chou - Qing Tian - Ye Hui Mei</a></li>\n"
                                      "<li class=\"hit\"><a href=\"/song/2.html\">Jay Chou - Qing Tian - Live</a></li>\n"
                                      "</ul></body></html>"));
    // The mp3 link spells out the localhost address of SongHall's first file, giving the same file
    // a second URL. The second song page has a cover but no file links.
    m_server.setReply("/song/1.html", html("<html><body><img src=\"/img/cover.jpg\">"
                                           "<a href=\"" + alt + "/files/a1.mp3\">mp3</a> "
                                           "<a href=\"/files/b1.wma\">wma</a></body></html>"));
    m_server.setReply("/song/2.html", html("<html><body><img src=\"/img/cover.jpg\">no files</body></html>"));

    const QByteArray here = root().toUtf8();
    m_server.setReply("/gamma/list", html("<table><tr><td class=\"t\">Jay Chou - Qing Tian (Karaoke) - Hits</td>"
                                          "<td class=\"h\">play('" + here + "/files/g1.mp3')</td></tr></table>"));

    // The handler keeps pointers to this object and its server, so the object must stay in place
    // while requests are being served.
    LoopbackHttpServer *server = &m_server;
    m_server.setHandler([this, server](const LoopbackHttpServer::Request &request)
                            -> std::optional<LoopbackHttpServer::Reply> {
        if (request.path == "/find") {
            const bool browser = request.headers.value("user-agent").contains("QtWebEngine");
            if (browser) {
                const int now = ++BrowserVisitsNow;
                int most = BrowserVisitsMost;
                // Raises the recorded maximum without a lock. A failed exchange reloads most, so
                // the loop tries again only while now is still larger: with now at 2 and most at 1
                // it stores 2, but if another request has stored 3 meanwhile, it stops and leaves
                // the 3.
                while (now > most && !BrowserVisitsMost.compare_exchange_weak(most, now)) {
                }
            }
            // Sleeps in steps of 50 ms so that a stopping server is not held up for the whole
            // delay. The delay is thereby rounded up to a full step: 120 waits 150 ms.
            for (int waited = 0; waited < FindDelayMs && !server->stopping(); waited += 50)
                QThread::msleep(50);
            // Counted down only after the delay, so that visits overlapping during the wait show
            // up in the maximum.
            if (browser)
                --BrowserVisitsNow;
            // A missing, unreadable or out-of-range number gives page 1; p=7 does too, rather than
            // an empty page.
            const int number = request.arguments.value("p", "1").toInt();
            return html(page(number < 1 || number > 3 ? 1 : number));
        }
        // The wait lasts at most 600 steps of 100 ms, one minute, and ends early when the server
        // stops.
        if (request.path == "/stall") {
            // Only the keyword "stall" waits; others find nothing at once.
            if (request.arguments.value("k") == "stall")
                for (int i = 0; i < 600 && !server->stopping(); ++i)
                    QThread::msleep(100);
            return html("<html></html>");
        }
        return std::nullopt;
    });
    return true;
}

// Both replacements look for the exact text of the shipped file. If that text changes there, they
// silently do nothing and the engine keeps its original address or page limit.
QByteArray MusicSites::songHallEngine(int maxPages) const
{
    QByteArray text = shipped("SongHall.ini");
    text.replace("http://search.songhall.example", root().toUtf8());
    text.replace("MaxPageCount=5", "MaxPageCount=" + QByteArray::number(maxPages));
    return text;
}

QByteArray MusicSites::tuneCellarEngine() const
{
    QByteArray text = shipped("TuneCellar.ini");
    text.replace("http://www.tunecellar.example", altRoot().toUtf8());
    return text;
}

// The two scan items match the "t" and "h" cells of the /gamma/list reply. From the second cell
// the hint tags cut out what stands between play(' and '), which is the full address of g1.mp3.
QByteArray MusicSites::gammaEngine() const
{
    return "[General]\r\nTitle=Gamma\r\nSearchRootUrl=" + root().toUtf8()
           + "\r\nFormatSearchSongUrl=" + root().toUtf8()
           + "/gamma/list?k=@@@WORD@@@\r\n"
             "GetDownloadUrlType=sdutHint\r\nHintGetUrlMode=hgumInternal\r\n"
             "HintUrlStartTag=play('\r\nHintUrlEndTag=')\r\n"
             "[SongScanFields]\r\nFieldCount=2\r\nItemTitle0=0,Row\r\nItemTitle1=1,Hint\r\n"
             "LastResultFieldName=SongDirectLink\r\n"
             "[ScanItem_Row]\r\nTitle=SongTitle\r\nScanFirst=<td class=\"t\">\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
             "ScanTo=</td>\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n"
             "[ScanItem_Hint]\r\nTitle=SongDirectLink\r\nScanFirst=<td class=\"h\">\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
             "ScanTo=</td>\r\n";
}

// Works because the Delta page is made of the same song() records as SongHall's pages, so only the
// title and the search path need to differ.
QByteArray MusicSites::deltaEngine() const
{
    QByteArray text = songHallEngine();
    text.replace("Title=SongHall", "Title=Delta");
    text.replace("/find?q=", "/delta/find?q=");
    return text;
}

// The keyword arrives as k, which the handler compares with "stall". The page finally sent has no
// link, so the scan finds no record in it.
QByteArray MusicSites::stallEngine() const
{
    return "[General]\r\nTitle=Stall\r\nSearchRootUrl=" + root().toUtf8() + "\r\nFormatSearchSongUrl=" + root().toUtf8()
           + "/stall?k=@@@WORD@@@\r\n"
             "[SongScanFields]\r\nFieldCount=1\r\nItemTitle0=0,Row\r\n"
             "[ScanItem_Row]\r\nTitle=SongLink\r\nScanFirst=<a\r\nScanFrom=href=\"\r\nScanTo=\">\r\n";
}

QByteArray MusicSites::brokenEngine()
{
    return "[General]\r\nTitle=Broken\r\nHtmlGetMode=hgmTelepathy\r\nFormatSearchSongUrl=http://127.0.0.1:9/x\r\n";
}

// Each pair's first part serves both as the entry in Engines.ini and as the file name, which keeps
// the two in step. Both language folders get identical content, so the language setting does not
// change what a test finds.
void MusicSites::writeEngines(const TemporaryHome &home, const QList<QPair<QString, QByteArray>> &engines,
                              const QByteArray &badUrlTags, const QByteArray &badTitleTags)
{
    QByteArray list = "[Engines]\r\nCount=" + QByteArray::number(engines.size()) + "\r\n";
    for (int i = 0; i < engines.size(); ++i)
        list += "Item" + QByteArray::number(i) + '=' + engines[i].first.toUtf8() + "\r\n";
    for (const char *language : {"English", "ChineseGB"}) {
        const QString folder = QStringLiteral("Languages/%1/Engines/").arg(QLatin1String(language));
        home.write(folder + QStringLiteral("Engines.ini"), list);
        for (const auto &[name, text] : engines)
            home.write(folder + name, text);
        home.write(folder + QStringLiteral("BadUrlFilters.txt"), badUrlTags);
        home.write(folder + QStringLiteral("BadTitleFilters.txt"), badTitleTags);
    }
}

// Counts by plain prefix: "/files/a" takes in a1.mp3, a3.mp3 and a6.wma together. A followed
// redirect counts under both of its paths.
int MusicSites::requestsTo(const QByteArray &prefix) const
{
    int count = 0;
    for (const LoopbackHttpServer::Request &request : m_server.requests())
        if (request.path.startsWith(prefix))
            ++count;
    return count;
}
