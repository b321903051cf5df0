/*
 * Plays the chart site for the tests: a local HTTP server with fixed pages, together with the
 * engine files that point to them. The constructor sets the pages that hold no addresses; start()
 * runs the server and adds the page of links, and writeEngineFiles then puts the server's
 * addresses into the definitions. start() must therefore come before writeEngineFiles. The pages
 * and definitions contain deliberate gaps, such as a song without a title or a list without a
 * template, and the tests' expected lists must be changed along with them.
 */
#include "ChartSite.h"

#include "ChartHome.h"

namespace {

// The title and the footer surround the list so that the template has to pick out the entries from
// other text on the page.
QByteArray page(const QByteArray &parts)
{
    return "<html><head><title>Chart</title></head><body><ul>" + parts + "</ul><p>footer</p></body></html>";
}

LoopbackHttpServer::Reply html(const QByteArray &body, int status = 200)
{
    LoopbackHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return reply;
}

} // namespace

// The song in b is the title and the one in i the artist. In /hall/top the second entry has no
// title and must give no song, while the third has no artist and must still give "Rain", so three
// entries make two songs.
ChartSite::ChartSite()
{
    m_server.setReply("/hall/top", html(page("<li class=\"song\"><b>Love</b><i>Songbird</i></li>"
                                             "<li class=\"song\"><i>Nobody</i></li>"
                                             "<li class=\"song\"><b>Rain</b></li>")));
    m_server.setReply("/hall/new", html(page("<li class=\"song\"><b>Morning</b><i>Lark</i></li>")));
    m_server.setReply("/cellar/deep", html(page("<li class=\"song\"><b>Echo</b><i>Cave Band</i></li>")));
    // A working page that should not be requested. Were it fetched by mistake, the song "Unseen"
    // would turn up in the lists as well as in the request count.
    m_server.setReply("/cellar/bare", html(page("<li class=\"song\"><b>Unseen</b><i>Nobody</i></li>")));
    LoopbackHttpServer::Reply hang = html(QByteArray(200, ' '));
    // The reply begins and then stalls for 120000 ms, or two minutes. That is longer than the
    // fetch's own time-out, so a test that ends sooner shows that the stop itself worked.
    hang.stallMs = 120000;
    hang.stallAfter = 10;
    m_server.setReply("/hang", hang);
}

// The page of links is set here and not in the constructor because its links are full addresses,
// which url() can give once the server is running. If the server does not start, the page is not
// set and the caller gets false.
bool ChartSite::start()
{
    if (!m_server.start())
        return false;
    const auto at = [&](const QString &path) { return m_server.url(path).toUtf8(); };
    // Seven links, each for one case: a word with a plus for the blank, a word after another
    // parameter, the same word in capitals, a parameter that is not a word, an empty word, a
    // different path, and no parameters at all.
    m_server.setReply("/specials", html(page("<li><a href=\"" + at(QStringLiteral("/find?word=Love+Song"))
                                             + "\">1</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/find?page=2&word=rain"))
                                             + "\">2</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/find?word=RAIN"))
                                             + "\">3</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/find?other=x"))
                                             + "\">4</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/find?word="))
                                             + "\">5</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/elsewhere?word=Nope"))
                                             + "\">6</a></li>"
                                               "<li><a href=\""
                                             + at(QStringLiteral("/find")) + "\">7</a></li>")));
    return true;
}

// Replaces the reply for this one path, also while the server is running. The other lists keep
// working, so a refresh after this call meets a single failed page.
void ChartSite::breakCellarList()
{
    m_server.setReply("/cellar/deep", html("<html>gone</html>", 404));
}

// Compares the whole path and counts what the server has recorded, so after clearRequests() the
// count starts again from zero.
int ChartSite::requestsFor(const QByteArray &path) const
{
    int count = 0;
    for (const LoopbackHttpServer::Request &request : m_server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

QByteArray ChartSite::listTemplate()
{
    // The template shipped with the programs.
    return ChartHome::read(QStringLiteral(KAVO_SOURCE_DIR "/data/Languages/English/Engines/ChartList.ini"));
}

// firstListPath becomes the address of the list Top, the first one a refresh reaches. A test can
// pass "/hang" to make the refresh stall right at its start; calling this again after SetUp writes
// the definitions anew with that address.
void ChartSite::writeEngineFiles(const ChartHome &home, const QString &firstListPath) const
{
    const auto at = [&](const QString &path) { return m_server.url(path).toUtf8(); };
    // Item1 is empty yet counted, so the reader has to step over the gap to reach TuneCellar.
    // Section names differ from list titles, as in HallTop and Top, so a mix-up of the two would
    // show in the notices and the cache. HallHalf has no ParamIni, CellarBare names a template
    // that is not written here, and CellarOutside names one by a path that leaves the folder.
    const QByteArray params = "[Engines]\r\n"
                              "Count=3\r\n"
                              "Item0=SongHall\r\n"
                              "Item1=\r\n"
                              "Item2=TuneCellar\r\n"
                              "\r\n"
                              "[SongHall]\r\n"
                              "Title=SongHall\r\n"
                              "ListCount=3\r\n"
                              "ListItem0=HallTop\r\n"
                              "ListItem1=HallNew\r\n"
                              "ListItem2=HallHalf\r\n"
                              "\r\n"
                              "[HallTop]\r\n"
                              "Title=Top\r\n"
                              "UpdateUrl="
                              + at(firstListPath)
                              + "\r\n"
                                "ParamIni=ChartList.ini\r\n"
                                "\r\n"
                                "[HallNew]\r\n"
                                "Title=New\r\n"
                                "UpdateUrl="
                              + at(QStringLiteral("/hall/new"))
                              + "\r\n"
                                "ParamIni=ChartList.ini\r\n"
                                "\r\n"
                                "[HallHalf]\r\n"
                                "Title=Half\r\n"
                                "UpdateUrl="
                              + at(QStringLiteral("/hall/half"))
                              + "\r\n"
                                "\r\n"
                                "[TuneCellar]\r\n"
                                "Title=TuneCellar\r\n"
                                "ListCount=3\r\n"
                                "ListItem0=CellarDeep\r\n"
                                "ListItem1=CellarBare\r\n"
                                "ListItem2=CellarOutside\r\n"
                                "\r\n"
                                "[CellarDeep]\r\n"
                                "Title=Deep\r\n"
                                "UpdateUrl="
                              + at(QStringLiteral("/cellar/deep"))
                              + "\r\n"
                                "ParamIni=ChartList.ini\r\n"
                                "\r\n"
                                "[CellarBare]\r\n"
                                "Title=Bare\r\n"
                                "UpdateUrl="
                              + at(QStringLiteral("/cellar/bare"))
                              + "\r\n"
                                "ParamIni=Missing.ini\r\n"
                                "\r\n"
                                "[CellarOutside]\r\n"
                                "Title=Outside\r\n"
                                "UpdateUrl="
                              + at(QStringLiteral("/cellar/bare"))
                              + "\r\n"
                                "ParamIni=../ChartList.ini\r\n";
    home.writeEngineFile(QStringLiteral("BatchDownEngineParams.ini"), params);
    // HallTop, HallNew and CellarDeep share this one template, so their pages must use the same
    // markup.
    home.writeEngineFile(QStringLiteral("ChartList.ini"), listTemplate());
    // A template beside the engines folder, which no list may name.
    ChartHome::write(home.enginesFolder() + QStringLiteral("../ChartList.ini"), listTemplate());
    // NoSuchSection is listed but has no section, while Empty has a section without keys: the
    // first is to be left out and the second kept. LinkPartUrl is written as "/FIND" although the
    // links on the page use "/find", so keywords are found only if the comparison ignores case.
    const QByteArray specials = "[Specials]\r\n"
                                "Count=3\r\n"
                                "Item0=Summer\r\n"
                                "Item1=NoSuchSection\r\n"
                                "Item2=Empty\r\n"
                                "\r\n"
                                "[Summer]\r\n"
                                "Title=Summer Hits\r\n"
                                "Url="
                                + at(QStringLiteral("/specials"))
                                + "\r\n"
                                  "LinkPartUrl="
                                + at(QStringLiteral("/FIND"))
                                + "\r\n"
                                  "\r\n"
                                  "[Empty]\r\n";
    home.writeEngineFile(QStringLiteral("Specials.ini"), specials);
}
