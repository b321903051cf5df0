#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

class ChartHome;

// A made-up chart site on the loopback server. SongHall has two lists of
// song parts (one part without a title, one without an artist); TuneCellar
// has a list whose page answers 404 when told to, a list without its
// template file and one whose template name leaves the engines folder. "/specials" is a page of keyword links, "/hang" a page that
// never finishes.
class ChartSite
{
public:
    ChartSite();

    bool start();
    LoopbackHttpServer &server() { return m_server; }
    QString url(const QString &path) const { return m_server.url(path); }

    // The list of TuneCellar answers 404 from now on.
    void breakCellarList();
    // Requests for path (without its query) so far.
    int requestsFor(const QByteArray &path) const;

    // Writes BatchDownEngineParams.ini, the list template and Specials.ini
    // into home's engines folder. firstListPath replaces the first list's page.
    void writeEngineFiles(const ChartHome &home, const QString &firstListPath = QStringLiteral("/hall/top")) const;

    // The list template shipped with the programs.
    static QByteArray listTemplate();

private:
    LoopbackHttpServer m_server;
};
