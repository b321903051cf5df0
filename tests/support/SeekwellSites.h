#pragma once

#include "LoopbackHttpServer.h"
#include "TemporaryHome.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

// The real search server as kavo meets it, for end-to-end tests: a program
// folder and runtime folder of the test's own, one made-up music site on a
// loopback server, and an engine definition that sends Seekwell there. The
// test starts nothing itself: the search client starts the Seekwell of this
// build when it needs it. Whatever was started is stopped, and killed if need
// be, when the object goes; so is a Seekwell a kavo process started with the
// object's program and runtime folders.
//
// The site answers "/find?q=<keyword>" with the songs the test gave for that
// keyword (letters in any case), each a file link to a file of its own under
// "/files/" or to the address the song names. A keyword may be made to stall: its page comes only when
// released or when the site stops.
class SeekwellSites
{
    // Declared first so that it goes last: the site's handlers use it.
    mutable std::mutex m_lock;
    QMap<QString, QList<int>> m_songsByKeyword; // file numbers, from 1
    QList<QByteArray> m_songPages;
    QMap<QString, bool> m_stalled;

public:
    struct Song
    {
        QString title;
        QString artist;
        QString album;
        qint64 size = 4194304; // within the MP3 sizes the server accepts
        // Where the result links: a file of the site's own when empty, else
        // this address (a mirror of the test's).
        QString link;
    };

    SeekwellSites();
    ~SeekwellSites();
    SeekwellSites(const SeekwellSites &) = delete;
    SeekwellSites &operator=(const SeekwellSites &) = delete;

    // Starts the site, writes the engine definition, the filter lists and
    // EngineParams.ini, and points new search-server runners at Seekwell.
    bool start();

    void addSong(const QString &keyword, const Song &song);
    void stall(const QString &keyword);
    void release(const QString &keyword);

    // Searches the site received for keyword (letters in any case).
    int searchesFor(const QString &keyword) const;
    // The URL of the n-th file the site serves (1-based, in the order the
    // songs were added).
    QString fileUrl(int n) const;

    bool serverRunning() const;
    // Kills the running server as a crash would.
    bool killServer();

    TemporaryHome home;
    LoopbackHttpServer site;

private:
    static QString keyOf(const QString &keyword);
    std::optional<LoopbackHttpServer::Reply> answer(const LoopbackHttpServer::Request &request);
};
