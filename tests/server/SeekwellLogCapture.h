#pragma once

#include "server/SeekwellLog.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

// Keeps what the server logs in memory while alive, so a test can read it.
class SeekwellLogCapture
{
public:
    explicit SeekwellLogCapture(std::size_t lines = 4096)
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(lines)), m_old(TSeekwellLog::Logger())
    {
        auto logger = std::make_shared<spdlog::logger>("Seekwell", m_sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%v");
        TSeekwellLog::SetLogger(logger);
    }
    ~SeekwellLogCapture() { TSeekwellLog::SetLogger(m_old); }

    std::vector<std::string> lines() const { return m_sink->last_formatted(); }

    int count(const std::string &text) const
    {
        int n = 0;
        for (const std::string &line : lines())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    bool contains(const std::string &text) const { return count(text) > 0; }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_old;
};
