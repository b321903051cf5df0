#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

class TemporaryHome;

// A made-up music site on 127.0.0.1 whose result pages lead to a witness
// server on 127.0.0.2, a private address like any on the user's network:
//
//   /find/<engine>   a result page: one song page on the witness, one on the
//                    site that redirects there, one on the site whose script
//                    asks the witness, a picture on the witness, and a "Next"
//                    page on the witness (or on the site, redirected there)
//   /hop/...         redirects to the witness
//
// The witness answers every request with a page of its own and keeps a log.
class WitnessSites
{
public:
    bool start();

    // An engine of the site: song pages fetched by htmlGetMode, result pages
    // by scanMethod; its next page is reached through a redirect when
    // nextByRedirect is set.
    QByteArray engine(const QByteArray &name, const QByteArray &htmlGetMode, const QByteArray &scanMethod,
                      bool nextByRedirect) const;
    // Writes the engines and the filter lists into the program folder.
    static void writeEngines(const TemporaryHome &home, const QList<QPair<QString, QByteArray>> &engines);

    // Paths the witness was asked for.
    QList<QByteArray> witnessed() const;
    bool witnessedPath(const QByteArray &path) const;
    // Each request with the client that made it, a line each.
    QByteArray witnessedClients() const;

    LoopbackHttpServer site;
    LoopbackHttpServer witness;

private:
    QByteArray resultPage(const QByteArray &name, bool nextByRedirect) const;
};
