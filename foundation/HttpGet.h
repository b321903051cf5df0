#pragma once

#include "platform/HttpFetch.h"

#include <QString>

#include <atomic>

class QIODevice;

// One-call GET helpers for pages, pictures, lyrics and song lists. Each call
// prepares a fresh client with the proxy of WebProxy at that moment; any
// failure (no connection, time-out, error status, redirect loop) gives false
// or an empty text, never an exception.

// Which Referer a prepared request sends: the URL's folder without its final
// "/" (the programs) or the URL's scheme and host (the search server).
enum class THttpRefererKind { hrkUrlFolder, hrkUrlRoot };

// Process-wide choice, made once at start-up by the search server.
void SetHttpRefererKind(THttpRefererKind Kind);

// The request for one GET of Url: redirects followed, cookies kept along the
// redirect chain, connect and read time-outs of Timeout ms, the programs' user
// agent, the Referer above and the proxy of WebProxy when it is in use.
platform::HttpFetchRequest PrepareHttpGet(const QString &Url, int Timeout);

// While alive, every request that PrepareHttpGet prepares in the calling
// thread ends soon after *Flag turns true, so that another thread can cut a
// running fetch off; with a Cutter it ends at once when the cutter is cut,
// also while it waits for the peer. Scopes nest; the innermost one counts.
class THttpCancelScope
{
public:
    explicit THttpCancelScope(const std::atomic<bool> *Flag, platform::HttpCutter *Cutter = nullptr);
    ~THttpCancelScope();
    THttpCancelScope(const THttpCancelScope &) = delete;
    THttpCancelScope &operator=(const THttpCancelScope &) = delete;

    // The flag of the calling thread's innermost scope, or nullptr.
    static const std::atomic<bool> *Current();

private:
    const std::atomic<bool> *FPrevious;
    platform::HttpCutter *FPreviousCutter;
};

// GETs Url and appends the body at Stream's current position. True exactly
// when this request delivered a body of at least one byte with a success
// status; Stream is then rewound to 0. On failure Stream is left as it was.
bool HttpGetToStream(const QString &Url, QIODevice *Stream, int Timeout);

// A page's bytes as text: UTF-8 when the reply's content type, a byte-order
// mark or a charset in the page's head says so, else the ANSI code page.
QString DecodeHttpText(const QByteArray &Body, const QByteArray &ContentType);

// The body of Url as text (the charset of the reply when it is UTF-8, else the
// ANSI code page); empty on any failure.
QString HttpGetText(const QString &Url, int Timeout);
