#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

// Puts a root logger that keeps its lines in memory in place for the life of
// the object, so a test can read what was logged.
namespace testsupport {

class LogCapture
{
public:
    LogCapture()
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256))
        , m_old(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("root", m_sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(m_old); }

    std::vector<std::string> lines() const { return m_sink->last_formatted(); }

    bool contains(const std::string &text) const
    {
        for (const std::string &line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_old;
};

} // namespace testsupport
