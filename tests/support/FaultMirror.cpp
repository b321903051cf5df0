/*
 * Serves one file from a loopback server that can be stopped and later restarted, either on
 * request or by a thread after a delay. kill, revive and the destructor first wait for that thread
 * to finish.
 */
#include "FaultMirror.h"

#include <chrono>

namespace {
const QByteArray kFilePath("/mirror/file.bin");
}

FaultMirror::FaultMirror(QByteArray content, int64_t bytesPerSecond)
    : m_content(std::move(content))
{
    m_server.setReply(kFilePath, LoopbackHttpServer::file(m_content, bytesPerSecond));
}

FaultMirror::~FaultMirror()
{
    joinReviver();
}

bool FaultMirror::start()
{
    return m_server.start();
}

QString FaultMirror::url() const
{
    return m_server.url(QString::fromLatin1(kFilePath));
}

void FaultMirror::joinReviver()
{
    if (m_reviver.joinable())
        m_reviver.join();
}

void FaultMirror::kill(int forMs)
{
    // Assigning over a thread that is still joinable would terminate the program, so a pending
    // return runs out first.
    joinReviver();
    m_server.stop();
    if (forMs > 0)
        m_reviver = std::thread([this, forMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(forMs));
            m_server.restart();
        });
}

bool FaultMirror::revive()
{
    joinReviver();
    return m_server.running() || m_server.restart();
}
