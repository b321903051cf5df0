#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A logger that keeps its last lines in memory, for tests that read what was
// logged.
class MemoryLog
{
public:
    MemoryLog(const std::string &name, std::size_t lines, const std::string &pattern)
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(lines))
        , m_logger(std::make_shared<spdlog::logger>(name, m_sink))
    {
        m_logger->set_level(spdlog::level::trace);
        m_logger->set_pattern(pattern);
    }

    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }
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
    std::shared_ptr<spdlog::logger> m_logger;
};

// Puts a root logger that keeps its lines in memory in place for the life of
// the object.
class LogCapture : public MemoryLog
{
public:
    LogCapture() : MemoryLog("root", 256, "%l %v"), m_old(spdlog::default_logger())
    {
        spdlog::set_default_logger(logger());
    }
    ~LogCapture() { spdlog::set_default_logger(m_old); }

private:
    std::shared_ptr<spdlog::logger> m_old;
};

} // namespace testsupport
