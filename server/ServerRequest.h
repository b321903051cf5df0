#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class TSearchEngineCachesManager;

// One request as the HTTP front hands it on: its path and its query
// parameters, split at "&", "+" read as a blank and %XX decoded.
struct TMdrServerRequest
{
    QString Method;
    QString Path;
    QList<QPair<QString, QString>> Params;

    // The first parameter of that name (any case); Found tells whether there
    // was one.
    QString Param(const QString &Name, bool *Found = nullptr) const;
};

// What the handler answers: the status, the content type and the body.
struct TMdrServerResponse
{
    int Status = 200;
    QByteArray ContentType = "text/html";
    QByteArray Content;
};

// What serves one request. The front makes one for every request that is not
// a session page, asks it to answer at once, else runs it on a thread of the
// request's own, and frees it afterwards.
class TMdrServerCenter
{
public:
    virtual ~TMdrServerCenter() = default;

    // Serves the request now when that needs no wait (a request that is no
    // search, an answer from the result cache): True, with Status set.
    // False leaves it to HandleRequest, on a thread that may wait for long.
    virtual bool HandleAtOnce(const TMdrServerRequest &, TMdrServerResponse &, int &) { return false; }
    // The one entry point; the HTTP status of the reply.
    virtual int HandleRequest(const TMdrServerRequest &Request, TMdrServerResponse &Response) = 0;
    // Stops the running search; from any thread.
    virtual void StopSearch() = 0;

    bool CacheUsed = false;
    TSearchEngineCachesManager *CachesMan = nullptr; // not owned
};

// Reads a request line's target as the front receives it: the path before
// "?" and the query after it, %XX escapes decoded in both, "+" a blank in the
// query, texts in the ANSI code page. Empty parts of the query are skipped.
TMdrServerRequest ParseServerRequest(const QByteArray &Method, const QByteArray &Target);
