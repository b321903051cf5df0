#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// What the server may reach on behalf of a result page. Found links and the
// pages they lead to come from outside, so by default a probe or a page fetch
// goes only to http, https and ftp addresses that are public
// (platform::isPublicAddress): never to the user's own machine (loopback),
// link-local or private networks. A setting lifts the address test (tests
// use it to reach their loopback sites).
class TMdrProbeAddressPolicy
{
public:
    TMdrProbeAddressPolicy() = delete;

    static bool IsAllowedScheme(const QString &Scheme);

    // EngineParams.ini [LinkCheck] ProbePrivateAddresses (default 0).
    static bool ReadPrivateAddressesAllowed();
    static void WritePrivateAddressesAllowed(bool Value);
};

struct TMdrLinkProbeResult
{
    bool Answered = false;     // a connection to the (last) server was made
    qint64 BytesReceived = 0;  // 1 once connected, then the body bytes read
    qint64 ContentLength = -1; // of the last response; -1 when it had none
    quint32 ElapsedMs = 0;
    int Status = 0;            // last HTTP status; 0 for FTP or when none came
    QString Refused;           // why the address was not probed; empty when it was
};

// One probe of a found link: connects, reads the headers and at most a little
// over PartSize bytes of the body (or sends a HEAD), following redirects. Any
// failure (refused address, no connection, time-out, abort) shows in the
// result; nothing raises. Abort may be called from any thread.
class TMdrLinkProbe
{
public:
    static constexpr int TimeoutMs = 5000;
    static constexpr qint64 PartSize = 5120;
    static constexpr int MaxRedirects = 10;

    bool PartSizeChecked = true; // GET with a partial read; False: HEAD
    bool PrivateAddressesAllowed = false;

    TMdrLinkProbeResult Probe(const QString &Url);
    // Whether a probe found the file: the server answered (not with an HTTP
    // error status) with a length above MinFileSize.
    static bool Passed(const TMdrLinkProbeResult &Result, qint64 MinFileSize);

    // Ends a running probe soon, and every later one at once until Reset.
    void Abort() { FAborted = true; }
    void Reset() { FAborted = false; }
    bool Aborted() const { return FAborted; }

private:
    std::atomic<bool> FAborted{false};
};
