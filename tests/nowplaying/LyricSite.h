#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

// A made-up lyric site on the loopback server, named in the LyricGet.ini of
// the program's language folder. Its search page "/site/search?word=...&type=lrc"
// answers every keyword with the standard page below, unless a page was set
// for that keyword. The standard page links, in this order: a page, a
// ".lrc?id=1" address, a mail address ending in ".lrc", the relative
// "sub/First-Singer.lrc", an absolute ".../lrc/Second-Band.LRC" and
// "/abs/Third.lrc"; the three lyric files are served.
class LyricSite
{
public:
    static const QByteArray FirstLyric;
    static const QByteArray SecondLyric;
    static const QByteArray ThirdLyric;

    // Starts the server and writes LyricGet.ini.
    LyricSite();
    ~LyricSite();

    bool started() const { return m_started; }
    LoopbackHttpServer &server() { return m_server; }
    QString searchTemplate() const;
    QString url(const QString &path) const { return m_server.url(path); }

    // A plain reply.
    static LoopbackHttpServer::Reply reply(int status, const QByteArray &body);

    // The page answered for keyword (its bytes as they arrive).
    void setPage(const QByteArray &keyword, const QByteArray &html);
    // A page of links to these addresses.
    static QByteArray linksPage(const QStringList &links);
    QByteArray standardPage() const;

    // The requests for the search page, and for anything else.
    QList<LoopbackHttpServer::Request> searches() const;
    QList<LoopbackHttpServer::Request> fetches() const;

private:
    LoopbackHttpServer m_server;
    bool m_started = false;
    QMap<QByteArray, QByteArray> m_pages;
    mutable std::mutex m_lock;
};

// The folder LyricGet.ini goes to, made inside the program's folder.
void prepareLanguageFolder();
// Writes LyricGet.ini with this search address template.
bool writeLyricGetIni(const QString &searchUrl);
