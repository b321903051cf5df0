#pragma once

#include "LogCapture.h"

#include "server/SeekwellLog.h"

// Keeps what the server logs in memory while alive, so a test can read it.
class SeekwellLogCapture : public testsupport::MemoryLog
{
public:
    explicit SeekwellLogCapture(std::size_t lines = 4096)
        : MemoryLog("Seekwell", lines, "%v"), m_old(TSeekwellLog::Logger())
    {
        TSeekwellLog::SetLogger(logger());
    }
    ~SeekwellLogCapture() { TSeekwellLog::SetLogger(m_old); }

private:
    std::shared_ptr<spdlog::logger> m_old;
};
