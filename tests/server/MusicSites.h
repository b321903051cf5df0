#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class TemporaryHome;

// Made-up music sites on one loopback server, for the search tests:
//
//   SongHall   (the shipped example engine, its root moved here): result
//              pages /find?q=...&p=N, three pages with a navigation block,
//              direct file links: live, dead, moved, slow, tiny, mid-sized,
//              a WMA, and one that the URL filter list names.
//   TuneCellar (the shipped example engine, reached as "localhost"): a hit
//              list of song pages /song/N.html that carry the files' links;
//              one of them is SongHall's first file under the other name.
//   Gamma      (written by the tests): one page whose records hold the file
//              address inside a script call, and titles "artist - song - album".
//   Stall      a result page that never comes.
//
// Files live under /files/ with the lengths the tests expect.
class MusicSites
{
public:
    MusicSites();
    bool start();

    LoopbackHttpServer &server() { return m_server; }
    QString root() const;    // http://127.0.0.1:port
    QString altRoot() const; // http://localhost:port

    // The two shipped example engines with their roots moved to the server.
    QByteArray songHallEngine(int maxPages = 5) const;
    QByteArray tuneCellarEngine() const;
    QByteArray gammaEngine() const;
    QByteArray stallEngine() const;
    // SongHall's template on a site of four links whose files answer their
    // first bytes only after DeltaDelayMs each.
    QByteArray deltaEngine() const;
    // An engine file with an unknown value name.
    static QByteArray brokenEngine();

    // Writes Engines.ini listing names and the files, with the filter lists,
    // into the engines folder of both languages under home.
    static void writeEngines(const TemporaryHome &home, const QList<QPair<QString, QByteArray>> &engines,
                             const QByteArray &badUrlTags = "ringtone\r\n",
                             const QByteArray &badTitleTags = "Karaoke\r\n");

    // The result pages of SongHall answer after this long.
    std::atomic<int> FindDelayMs{0};
    // Result pages asked for by a browser: being served now, and at most.
    std::atomic<int> BrowserVisitsNow{0}, BrowserVisitsMost{0};

    // Requests logged for paths starting with prefix.
    int requestsTo(const QByteArray &prefix) const;

    static constexpr qint64 A1Size = 4194304;
    static constexpr qint64 MovedSize = 5000000;
    static constexpr qint64 SlowSize = 6000000;
    static constexpr qint64 WmaSize = 3000000;
    static constexpr qint64 CellarWmaSize = 3500000;
    static constexpr qint64 GammaSize = 4500000;
    static constexpr qint64 RingtoneSize = 4000000;
    static constexpr int SlowBytesPerSecond = 4000;
    static constexpr int DeltaDelayMs = 1200;
    static constexpr int DeltaCount = 4;

private:
    QByteArray page(int number) const;

    LoopbackHttpServer m_server;
};
