/*
 * A small lyric site on a loopback server, for tests that search and download. The constructor
 * registers the lyric files, installs a handler that answers searches, starts the server and
 * writes its address into the program's lyric ini file; the destructor empties that address again.
 * Tests can set a page for a keyword and afterwards read the request log, split into searches and
 * all other requests.
 */
#include "LyricSite.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/LyricQuickGetter.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The three lyrics differ, so the content of a saved file tells which link was downloaded.
const QByteArray LyricSite::FirstLyric = "[ti:First]\r\n[00:01.00]first line\r\n[00:02.00]second line\r\n";
const QByteArray LyricSite::SecondLyric = "[00:01.00]second lyric\r\n";
const QByteArray LyricSite::ThirdLyric = "[00:01.00]third lyric\r\n";

LyricSite::LyricSite()
{
    // These paths are what the links in standardPage resolve to: sub/First-Singer.lrc on the page
    // /site/search becomes /site/sub/First-Singer.lrc.
    m_server.setReply("/site/sub/First-Singer.lrc", reply(200, FirstLyric));
    m_server.setReply("/lrc/Second-Band.LRC", reply(200, SecondLyric));
    m_server.setReply("/abs/Third.lrc", reply(200, ThirdLyric));
    m_server.setHandler([this](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        if (request.path != "/site/search")
            return std::nullopt;
        // setPage takes the same lock, so a test may add a page while a search is being answered.
        std::lock_guard lock(m_lock);
        const QByteArray keyword = request.arguments.value("word");
        LoopbackHttpServer::Reply reply;
        // Asking contains() first lets a test set an empty page on purpose; an unknown keyword
        // gets the standard page.
        reply.body = m_pages.contains(keyword) ? m_pages.value(keyword) : standardPage();
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return reply;
    });
    // The server starts first because the template contains its address. If the start fails, the
    // ini file is left alone.
    m_started = m_server.start() && writeLyricGetIni(searchTemplate());
}

LyricSite::~LyricSite()
{
    writeLyricGetIni(QString());
}

LoopbackHttpServer::Reply LyricSite::reply(int status, const QByteArray &body)
{
    LoopbackHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

QString LyricSite::searchTemplate() const
{
    // The %s stays in the address as the place for the keyword.
    return m_server.url(QStringLiteral("/site/search?word=%s&type=lrc"));
}

void LyricSite::setPage(const QByteArray &keyword, const QByteArray &html)
{
    std::lock_guard lock(m_lock);
    m_pages.insert(keyword, html);
}

QByteArray LyricSite::linksPage(const QStringList &links)
{
    QByteArray page = "<html><head><title>Lyrics</title></head><body>\n";
    // The link goes into the page as it is, without HTML escaping.
    for (const QString &link : links)
        page += "<p><a href=\"" + link.toUtf8() + "\">" + link.toUtf8() + "</a></p>\n";
    return page + "</body></html>\n";
}

QByteArray LyricSite::standardPage() const
{
    // Three links for a getter to drop, then the three lyrics as a relative, a full and a
    // root-relative address.
    return linksPage({QStringLiteral("index.html"), QStringLiteral("x.lrc?id=1"),
                      QStringLiteral("mailto:someone@example.invalid/a.lrc"), QStringLiteral("sub/First-Singer.lrc"),
                      m_server.url(QStringLiteral("/lrc/Second-Band.LRC")), QStringLiteral("/abs/Third.lrc")});
}

QList<LoopbackHttpServer::Request> LyricSite::searches() const
{
    QList<LoopbackHttpServer::Request> found;
    for (const auto &request : m_server.requests())
        if (request.path == "/site/search")
            found << request;
    return found;
}

// Anything but a search counts as a fetch, so an empty list means that no link was followed.
QList<LoopbackHttpServer::Request> LyricSite::fetches() const
{
    QList<LoopbackHttpServer::Request> found;
    for (const auto &request : m_server.requests())
        if (request.path != "/site/search")
            found << request;
    return found;
}

void prepareLanguageFolder()
{
    const QString language = platform::fromStoredPath(UltraGlobalRes()->Translate(QStringLiteral("LanguagePath")));
    QDir().mkpath(AppPath + language + QStringLiteral("Engines"));
}

// The folder must exist, since opening a file does not create it; prepareLanguageFolder does. The
// result is true only if the getter also names this very file as its ini file.
bool writeLyricGetIni(const QString &searchUrl)
{
    // Never beside the shipped data: the program's own copy, which the
    // program then reads in place of the shipped file.
    const QString language = platform::fromStoredPath(UltraGlobalRes()->Translate(QStringLiteral("LanguagePath")));
    const QString fileName = AppPath + language + QStringLiteral("Engines/LyricGet.ini");
    QFile ini(fileName);
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && ini.write("[General]\r\nSearchUrl=" + searchUrl.toUtf8() + "\r\n") > 0
           && TLyricQuickGetter::LyricGetIniFileName() == fileName;
}
