#include "server/SeekwellLog.h"

#include "foundation/AppPaths.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

namespace {

constexpr std::size_t MaxFileBytes = 4 * 1024 * 1024;
constexpr std::size_t KeptFiles = 2;

std::mutex &loggerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<spdlog::logger> &currentLogger()
{
    static std::shared_ptr<spdlog::logger> logger =
        std::make_shared<spdlog::logger>("Seekwell", std::make_shared<spdlog::sinks::null_sink_mt>());
    return logger;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

bool TSeekwellLog::OpenFile(const QString &fileName)
{
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName.toStdString(), MaxFileBytes,
                                                                           KeptFiles);
        auto logger = std::make_shared<spdlog::logger>("Seekwell", std::move(sink));
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l %v");
        // Written out every second and at once for errors: a line per
        // search step must not cost a disk write each under load.
        logger->flush_on(spdlog::level::err);
        spdlog::drop("Seekwell");
        spdlog::register_logger(logger);
        spdlog::flush_every(std::chrono::seconds(1));
        SetLogger(std::move(logger));
        return true;
    } catch (const spdlog::spdlog_ex &) {
        return false;
    }
}

QString TSeekwellLog::DefaultFileName()
{
    InitAppPaths();
    return AppPath + QStringLiteral("Seekwell.log");
}

std::shared_ptr<spdlog::logger> TSeekwellLog::Logger()
{
    std::lock_guard lock(loggerLock());
    return currentLogger();
}

void TSeekwellLog::SetLogger(std::shared_ptr<spdlog::logger> logger)
{
    if (!logger)
        logger = std::make_shared<spdlog::logger>("Seekwell", std::make_shared<spdlog::sinks::null_sink_mt>());
    std::lock_guard lock(loggerLock());
    currentLogger() = std::move(logger);
}

void TSeekwellLog::Msg(const QString &text)
{
    Logger()->info(utf8(text));
}

void TSeekwellLog::Msg(const char *text)
{
    Logger()->info(text);
}

void TSeekwellLog::Value(std::string_view text, qint64 value)
{
    Logger()->info("{} = {}", text, value);
}

void TSeekwellLog::Value(std::string_view text, const QString &value)
{
    Logger()->info("{} = {}", text, utf8(value));
}

void TSeekwellLog::Error(const QString &text)
{
    Logger()->error(utf8(text));
}
