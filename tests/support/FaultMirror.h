#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <thread>

// One mirror of a file for the download tests, on a loopback server of its
// own, with the faults real mirrors have: an outage for a time window (the
// server is up but drops requests and breaks off bodies), a kill (the port
// refuses connections) and a return on the same port, and slow bodies (a
// rate of one byte a second is a trickle that never ends in a test's time).
// It counts the body bytes it sent over all its lives.
class FaultMirror
{
public:
    // bytesPerSecond is the pace of each reply; 0 sends at full speed.
    explicit FaultMirror(QByteArray content, int64_t bytesPerSecond = 0);
    ~FaultMirror();
    FaultMirror(const FaultMirror &) = delete;
    FaultMirror &operator=(const FaultMirror &) = delete;

    bool start();
    // The file's address; it stays the same across a kill.
    QString url() const;
    const QByteArray &content() const { return m_content; }

    void outage(int afterMs, int forMs) { m_server.setOutage(afterMs, forMs); }
    bool down() const { return m_server.down(); }
    // Gone at once; back on the same port after forMs (when it is above 0).
    void kill(int forMs = 0);
    bool revive();
    bool alive() const { return m_server.running(); }

    int64_t bytesSent() const { return m_server.bodyBytesSent(); }
    int requestCount() const { return m_server.requestCount(); }
    LoopbackHttpServer &server() { return m_server; }

private:
    void joinReviver();

    QByteArray m_content;
    LoopbackHttpServer m_server;
    std::thread m_reviver;
};
