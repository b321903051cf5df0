#pragma once

#include "LoopbackHttpServer.h"

#include "platform/CodePage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

// A made-up music site for the page getters and the scraper: result pages
// in UTF-8 and GBK, one built by a script, one behind a cookie, one behind a
// redirect, one with broken markup, all cut by the one template below.
namespace resultpages {

struct Song
{
    QString title, singer, link;
    bool operator==(const Song &) const = default;
};

inline void PrintTo(const Song &song, std::ostream *out)
{
    *out << '{' << song.title.toStdString() << '|' << song.singer.toStdString() << '|' << song.link.toStdString() << '}';
}

inline QList<Song> latinSongs()
{
    return {{"Moon River", "Andy W", "/song/1.mp3"},
            {"Tom & Jerry", "Duo", "/song/2.mp3"},
            {"Blue   Sky", "Rain", "/song/3.mp3"}};
}

inline QList<Song> chineseSongs()
{
    return {{QStringLiteral("月亮代表我的心"), QStringLiteral("邓丽君"), "/song/11.mp3"},
            {QStringLiteral("甜蜜蜜"), QStringLiteral("邓丽君"), "/song/12.mp3"}};
}

// Rows with the text markers the template looks for. "Blue   Sky" comes out
// with one blank, "Tom &amp; Jerry" decoded.
inline QString rows(const QList<Song> &songs)
{
    QString html;
    for (const Song &song : songs) {
        QString title = song.title;
        html += QStringLiteral("<tr><td>Song=<b>%1</b></td><td>Singer=%2</td><td>Link=%3|</td></tr>\n")
                    .arg(title.replace(u'&', QStringLiteral("&amp;")), song.singer, song.link);
    }
    return html;
}

inline QString page(const QString &charset, const QString &body)
{
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">"
                          "<title>Results</title></head><body><table id=\"list\">\n%2</table></body></html>")
        .arg(charset, body);
}

// Unclosed tags, upper case, unquoted attributes, a stray "<" and a comment.
inline QString malformedPage()
{
    return QStringLiteral(
        "<HTML><BODY BGCOLOR=#fff><TABLE ID=list>\n"
        "<TR><TD>Song=<B>Moon River</TD><TD>Singer=Andy W<TD>Link=/song/1.mp3|\n"
        "<!-- an old <TD> row --><P>a < b\n"
        "<TR><TD>Song=<B>Tom &amp; Jerry</TD><TD>Singer=Duo<TD>Link=/song/2.mp3|\n"
        "<TR><TD>Song=<I>Blue   Sky</I></TD><TD>Singer=Rain<TD>Link=/song/3.mp3|\n"
        "</TABLE>");
}

// The rows are made by a script on load, so only a browser sees them; the
// script's own text holds none of the markers. It also makes one link.
inline QString scriptPage()
{
    QString data;
    for (const Song &song : latinSongs())
        data += QStringLiteral("['%1','%2','%3'],").arg(QString(song.title).replace(u'&', QStringLiteral("&amp;")),
                                                       song.singer, song.link);
    return QStringLiteral(
               "<html><head><title>Script</title></head><body><table id=\"list\"></table>"
               "<p id=\"more\"></p><script>\n"
               "var songs = [%1];\n"
               "var html = '';\n"
               "for (var i = 0; i < songs.length; i++)\n"
               "  html += '<tr><td>So' + 'ng=<b>' + songs[i][0] + '</b></td><td>Sin' + 'ger=' + songs[i][1]\n"
               "       + '</td><td>Li' + 'nk=' + songs[i][2] + '|</td></tr>';\n"
               "document.getElementById('list').innerHTML = html;\n"
               "var a = document.createElement('a'); a.href = '/made-by-script.mp3'; a.textContent = 'script link';\n"
               "document.getElementById('more').appendChild(a);\n"
               "</script></body></html>")
        .arg(data);
}

// Its rows come after the page is complete, together with a frame whose
// completion says so: once the test lets "/release" answer.
inline std::atomic<bool> lateRelease{false};

inline QString lateFramePage()
{
    return QStringLiteral(
        "<html><head><title>Late</title></head><body><table id=\"list\"></table><script>\n"
        "fetch('/release').then(function () {\n"
        "  document.getElementById('list').innerHTML = '<tr><td>So' + 'ng=<b>Late Song</b></td><td>Sin'\n"
        "      + 'ger=Frame</td><td>Li' + 'nk=/song/9.mp3|</td></tr>';\n"
        "  var frame = document.createElement('iframe'); frame.src = '/frame'; document.body.appendChild(frame);\n"
        "});\n"
        "</script></body></html>");
}

inline LoopbackHttpServer::Reply htmlReply(const QByteArray &body, const QByteArray &contentType)
{
    LoopbackHttpServer::Reply reply;
    reply.body = body;
    reply.headers = {{"Content-Type", contentType}};
    return reply;
}

// Serves the site on server.
inline void serve(LoopbackHttpServer &server)
{
    server.setReply("/utf8", htmlReply(page("utf-8", rows(latinSongs())).toUtf8(), "text/html"));
    server.setReply("/gbk", htmlReply(platform::toAnsi(page("gbk", rows(chineseSongs()))), "text/html; charset=gbk"));
    server.setReply("/malformed", htmlReply(malformedPage().toLatin1(), "text/html"));
    server.setReply("/script", htmlReply(scriptPage().toUtf8(), "text/html; charset=utf-8"));
    server.setReply("/late-frame", htmlReply(lateFramePage().toUtf8(), "text/html; charset=utf-8"));
    server.setReply("/frame", htmlReply("<html><body>frame</body></html>", "text/html"));
    LoopbackHttpServer::Reply moved;
    moved.status = 301;
    moved.headers = {{"Location", "/utf8"}};
    server.setReply("/moved", moved);
    lateRelease = false;
    server.setHandler([&server](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        if (request.path == "/release") {
            for (int waited = 0; !lateRelease && !server.stopping() && waited < 120000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return htmlReply("released", "text/plain");
        }
        if (request.path != "/cookie")
            return std::nullopt;
        if (request.headers.value("cookie").contains("session=ok"))
            return htmlReply(page("utf-8", rows(latinSongs())).toUtf8(), "text/html; charset=utf-8");
        LoopbackHttpServer::Reply login;
        login.status = 302;
        login.headers = {{"Set-Cookie", "session=ok; Path=/"}, {"Location", "/cookie"}};
        return login;
    });
}

// The template that cuts every page of the site into songs.
inline const char *templateIni()
{
    return "[ResultFields]\r\n"
           "WebGetMethod=%1\r\n"
           "StartScanItemTitle=title\r\n"
           "EndScanItemTitle=LINK\r\n"
           "FieldsStart=<table\r\n"
           "FieldCount=4\r\n"
           "ItemTitle0=0,Title\r\n"
           "ItemTitle1=1,Singer\r\n"
           "ItemTitle3=1,Link\r\n"
           "[ScanItem_Title]\r\n"
           "Title=Title\r\n"
           "ScanFirst=song=\r\n"
           "ScanTo=</td>\r\n"
           "Options=[wsiClearResultTags,wsiLooped]\r\n"
           "[ScanItem_Singer]\r\n"
           "Title=Singer\r\n"
           "ScanFirst=Singer=\r\n"
           "ScanTo=<\r\n"
           "[ScanItem_Link]\r\n"
           "Title=Link\r\n"
           "ScanFirst=Link=\r\n"
           "ScanTo=|\r\n";
}

} // namespace resultpages
