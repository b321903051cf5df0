/*
 * Runs two local servers so that a test can see which requests an engine's pages send to a second
 * host. The site's handler builds its pages on request, and their links, picture and next page
 * lead to the witness directly, through a redirect or through a script. What reached the witness
 * is read back from its request log. start() comes first, as engine() writes the site's address
 * into the engine text.
 */
#include "WitnessSites.h"

#include "MusicSites.h"

namespace {

LoopbackHttpServer::Reply page(const QByteArray &body)
{
    LoopbackHttpServer::Reply reply;
    reply.body = "<html><body>" + body + "</body></html>";
    reply.headers = {{"Content-Type", "text/html"}};
    return reply;
}

LoopbackHttpServer::Reply redirect(const QString &to)
{
    LoopbackHttpServer::Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", to.toUtf8()}};
    return reply;
}

QByteArray song(const QByteArray &href, const QByteArray &album)
{
    return "<div class=\"song\"><a class=\"file\" href=\"" + href
           + "\">get</a><span class=\"title\">Qing Tian</span><span class=\"artist\">Jay Chou</span>"
             "<span class=\"album\">"
           + album + "</span></div>\n";
}

} // namespace

bool WitnessSites::start()
{
    // The separate address is set before the server starts, and the links built later from
    // witness.url() carry it.
    witness.setHost(QStringLiteral("127.0.0.2"));
    if (!site.start() || !witness.start())
        return false;
    witness.setDefaultReply(page("<a href=\"/files/w.mp3\">the witness's file</a>"));
    site.setHandler([this](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        const QByteArray path = request.path;
        // mid(6) drops "/find/", so "/find/rock" builds the page for "rock". Only n=1 gives a
        // redirected next page; a request without n gets the direct one.
        if (path.startsWith("/find/"))
            return page(resultPage(path.mid(6), request.arguments.value("n") == "1"));
        // "/hop/next-rock" becomes "/hopped-next-rock" on the witness, so its log tells a
        // redirected visit from a direct one to "/next-rock".
        if (path.startsWith("/hop/"))
            return redirect(witness.url(QStringLiteral("/hopped-") + QString::fromUtf8(path.mid(5))));
        if (path.startsWith("/scripted/")) {
            // A page of the site itself whose script asks the witness.
            const QString target = witness.url(QStringLiteral("/scripted-") + QString::fromUtf8(path.mid(10)));
            return page("<script>var r = new XMLHttpRequest(); r.open('GET', '" + target.toUtf8()
                        + "'); r.send();</script>no files here");
        }
        return std::nullopt;
    });
    return true;
}

QByteArray WitnessSites::resultPage(const QByteArray &name, bool nextByRedirect) const
{
    // The address ends in a slash, which is why engine() chops one character off the site's; names
    // can be appended here directly.
    const QByteArray w = witness.url(QString()).toUtf8();
    const QByteArray next = nextByRedirect ? site.url(QStringLiteral("/hop/next-") + QString::fromUtf8(name)).toUtf8()
                                           : w + "next-" + name;
    return "<div class=\"results\">\n" + song(w + "song-" + name + ".html", "Witness")
           + song("/hop/" + name + ".html", "Hop") + song("/scripted/" + name + ".html", "Script")
           + "</div><img src=\"" + w + "picture-" + name + ".png\">"
           + "<div class=\"pages\"><a href=\"" + next + "\">Next</a></div>";
}

QByteArray WitnessSites::engine(const QByteArray &name, const QByteArray &htmlGetMode, const QByteArray &scanMethod,
                                bool nextByRedirect) const
{
    // SongHall's template, with song pages to fetch.
    const QByteArray root = site.url(QString()).chopped(1).toUtf8();
    MusicSites sites;
    QByteArray text = sites.songHallEngine(3);
    const QByteArray oldRoot = sites.root().toUtf8();
    text.replace("Title=SongHall", "Title=" + name);
    // The longer address is replaced first, because the next search text is a prefix of it and
    // would otherwise match there too, leaving the type argument behind. The bare root is replaced
    // last, since both searches before it still look for the old root.
    text.replace(oldRoot + "/find?q=@@@WORD@@@&type=@@@MIMETYPE@@@", root + "/find/" + name + "?q=@@@WORD@@@");
    text.replace(oldRoot + "/find?q=@@@WORD@@@",
                 root + "/find/" + name + "?q=@@@WORD@@@&n=" + (nextByRedirect ? "1" : "0"));
    text.replace(oldRoot, root);
    // replace() leaves the text as it is when nothing matches, so these keys and values must be
    // spelled just as in the template.
    text.replace("HtmlGetMode=hgmHttp", "HtmlGetMode=" + htmlGetMode);
    text.replace("WebScanGetMethod=ugmHttp", "WebScanGetMethod=" + scanMethod);
    text.replace("GetDownloadUrlType=sdutHint", "GetDownloadUrlType=sdutNewPage");
    return text;
}

void WitnessSites::writeEngines(const TemporaryHome &home, const QList<QPair<QString, QByteArray>> &engines)
{
    MusicSites::writeEngines(home, engines);
}

QList<QByteArray> WitnessSites::witnessed() const
{
    QList<QByteArray> paths;
    for (const LoopbackHttpServer::Request &request : witness.requests())
        paths.append(request.path);
    return paths;
}

QByteArray WitnessSites::witnessedClients() const
{
    QByteArray text;
    for (const LoopbackHttpServer::Request &request : witness.requests())
        text += request.path + " by " + request.headers.value("user-agent") + "\n";
    return text;
}

bool WitnessSites::witnessedPath(const QByteArray &path) const
{
    // The whole path must match, leading slash included, as in "/song-rock.html".
    return witnessed().contains(path);
}
