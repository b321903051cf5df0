#include "server/SeekwellLog.h"

#include "foundation/AppPaths.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A line kept by a batch, with the time it was logged.
struct TSeekwellLogLine
{
    spdlog::log_clock::time_point time;
    spdlog::level::level_enum level;
    std::string text;
};

namespace {

// The log file, rotated. Lines are formatted in the thread that logs them
// and only appended to a buffer there; a thread of the sink's own writes the
// buffer out, so no request waits for the disk or for a rotation, which
// renames files.
class SeekwellFileSink : public spdlog::sinks::sink
{
public:
    SeekwellFileSink(const std::string &fileName, std::size_t maxBytes, std::size_t keptFiles)
        : m_file(fileName, maxBytes, keptFiles)
        , m_format(std::make_unique<spdlog::pattern_formatter>())
    {
        m_file.set_pattern("%v"); // the lines come formatted
        m_writer = std::thread([this] { WriteLoop(); });
    }
    ~SeekwellFileSink() override
    {
        {
            std::lock_guard lock(m_pendingLock);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_writer.join();
        flush();
    }

    void log(const spdlog::details::log_msg &line) override
    {
        spdlog::memory_buf_t text;
        format(line, text);
        append(text);
    }
    void flush() override
    {
        std::lock_guard lock(m_fileLock);
        writePending();
        m_file.flush();
    }
    void set_pattern(const std::string &pattern) override
    {
        set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
    }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override
    {
        std::lock_guard lock(m_formatLock);
        m_format = std::move(formatter);
        ++m_formatVersion;
    }

    void LogAll(const std::vector<spdlog::details::log_msg> &lines, bool flushNow)
    {
        if (lines.empty())
            return;
        spdlog::memory_buf_t text;
        for (const spdlog::details::log_msg &line : lines)
            format(line, text);
        append(text);
        if (flushNow)
            flush();
    }

private:
    // A writer that falls this far behind is helped by the threads that log.
    static constexpr std::size_t MaxPendingBytes = 4 * 1024 * 1024;
    static constexpr std::size_t WakeBytes = 64 * 1024;

    // Appends line with its end, by a copy of the format of this thread's own
    // (a format keeps state between lines).
    void format(const spdlog::details::log_msg &line, spdlog::memory_buf_t &text)
    {
        struct ThreadFormat
        {
            const SeekwellFileSink *sink = nullptr;
            quint64 version = 0;
            std::unique_ptr<spdlog::formatter> format;
        };
        thread_local ThreadFormat mine;
        if (mine.sink != this || mine.version != m_formatVersion.load() || !mine.format) {
            std::lock_guard lock(m_formatLock);
            mine = {this, m_formatVersion.load(), m_format->clone()};
        }
        mine.format->format(line, text);
    }
    void append(const spdlog::memory_buf_t &text)
    {
        std::size_t pending = 0;
        {
            std::lock_guard lock(m_pendingLock);
            m_pending.append(text.data(), text.size());
            pending = m_pending.size();
        }
        if (pending >= MaxPendingBytes) {
            std::lock_guard lock(m_fileLock);
            writePending();
        } else if (pending >= WakeBytes && pending - text.size() < WakeBytes) {
            m_wake.notify_one();
        }
    }
    // Under m_fileLock, so the buffers reach the file in the order taken.
    void writePending()
    {
        std::string out;
        {
            std::lock_guard lock(m_pendingLock);
            out.swap(m_pending);
        }
        std::size_t size = out.size();
        if (size == 0)
            return;
        if (out[size - 1] == '\n')
            --size; // the file adds the end of the last line
        const spdlog::details::log_msg text(spdlog::source_loc{}, "Seekwell", spdlog::level::info,
                                            spdlog::string_view_t(out.data(), size));
        m_file.log(text);
    }
    void WriteLoop()
    {
        std::unique_lock lock(m_pendingLock);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return m_stopping || m_pending.size() >= WakeBytes; });
            if (m_pending.empty())
                continue;
            lock.unlock();
            {
                std::lock_guard file(m_fileLock);
                writePending();
            }
            lock.lock();
        }
    }

    std::mutex m_fileLock; // m_file
    spdlog::sinks::rotating_file_sink_st m_file;
    std::mutex m_formatLock;
    std::unique_ptr<spdlog::formatter> m_format;
    std::atomic<quint64> m_formatVersion{1};
    std::mutex m_pendingLock;
    std::condition_variable m_wake;
    std::string m_pending;
    bool m_stopping = false;
    std::thread m_writer;
};

thread_local std::vector<TSeekwellLogLine> *threadBatch = nullptr;
thread_local TSeekwellLogRecorder *threadRecorder = nullptr;

struct FileLog
{
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<SeekwellFileSink> sink;
};

constexpr std::size_t MaxFileBytes = 4 * 1024 * 1024;
constexpr std::size_t KeptFiles = 2;

std::shared_ptr<spdlog::logger> nullLogger()
{
    return std::make_shared<spdlog::logger>("Seekwell", std::make_shared<spdlog::sinks::null_sink_mt>());
}

// Read for every line by every request's thread: no lock of its own.
std::atomic<std::shared_ptr<spdlog::logger>> &currentLogger()
{
    static std::atomic<std::shared_ptr<spdlog::logger>> logger{nullLogger()};
    return logger;
}

std::atomic<std::shared_ptr<FileLog>> &fileLog()
{
    static std::atomic<std::shared_ptr<FileLog>> log;
    return log;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

void write(spdlog::level::level_enum level, std::string text)
{
    if (threadRecorder)
        threadRecorder->Keep(text);
    if (threadBatch)
        threadBatch->push_back({spdlog::log_clock::now(), level, std::move(text)});
    else
        TSeekwellLog::Logger()->log(level, text);
}

} // namespace

bool TSeekwellLog::OpenFile(const QString &fileName)
{
    try {
        auto sink = std::make_shared<SeekwellFileSink>(fileName.toStdString(), MaxFileBytes, KeptFiles);
        auto logger = std::make_shared<spdlog::logger>("Seekwell", sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l %v");
        // Written out every second and at once for errors: a line per
        // search step must not cost a disk write each under load.
        logger->flush_on(spdlog::level::err);
        spdlog::drop("Seekwell");
        spdlog::register_logger(logger);
        spdlog::flush_every(std::chrono::seconds(1));
        SetLogger(logger);
        fileLog().store(std::make_shared<FileLog>(FileLog{std::move(logger), std::move(sink)}));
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
    return currentLogger().load();
}

void TSeekwellLog::SetLogger(std::shared_ptr<spdlog::logger> logger)
{
    currentLogger().store(logger ? std::move(logger) : nullLogger());
}

void TSeekwellLog::WriteOut()
{
    // Lines from now on go nowhere.
    const std::shared_ptr<spdlog::logger> logger = Logger();
    SetLogger(nullptr);
    fileLog().store(nullptr);
    logger->flush();
}

void TSeekwellLog::Msg(const QString &text)
{
    write(spdlog::level::info, utf8(text));
}

void TSeekwellLog::Msg(const char *text)
{
    write(spdlog::level::info, text);
}

void TSeekwellLog::Msg(const std::vector<std::string> &texts)
{
    for (const std::string &text : texts)
        write(spdlog::level::info, text);
}

void TSeekwellLog::Value(std::string_view text, qint64 value)
{
    write(spdlog::level::info, fmt::format("{} = {}", text, value));
}

void TSeekwellLog::Value(std::string_view text, const QString &value)
{
    write(spdlog::level::info, fmt::format("{} = {}", text, utf8(value)));
}

void TSeekwellLog::Error(const QString &text)
{
    write(spdlog::level::err, utf8(text));
}

// ---------------------------------------------------------------- recorder

TSeekwellLogRecorder::TSeekwellLogRecorder()
    : FOuter(threadRecorder)
{
    threadRecorder = this;
}

TSeekwellLogRecorder::~TSeekwellLogRecorder()
{
    threadRecorder = FOuter;
}

void TSeekwellLogRecorder::Keep(const std::string &text)
{
    FTexts.push_back(text);
    if (FOuter)
        FOuter->Keep(text);
}

// ---------------------------------------------------------------- batch

TSeekwellLogBatch::TSeekwellLogBatch()
{
    if (!threadBatch) {
        threadBatch = &FLines;
        FOwner = true;
    }
}

TSeekwellLogBatch::~TSeekwellLogBatch()
{
    if (!FOwner)
        return;
    threadBatch = nullptr;
    if (FLines.empty())
        return;
    const std::shared_ptr<spdlog::logger> logger = TSeekwellLog::Logger();
    const std::shared_ptr<FileLog> file = fileLog().load();
    bool error = false;
    if (file && file->logger == logger) {
        std::vector<spdlog::details::log_msg> lines;
        lines.reserve(FLines.size());
        for (const TSeekwellLogLine &line : FLines) {
            lines.emplace_back(line.time, spdlog::source_loc{}, logger->name(), line.level, line.text);
            error = error || line.level >= spdlog::level::err;
        }
        file->sink->LogAll(lines, error);
        return;
    }
    for (const TSeekwellLogLine &line : FLines)
        logger->log(line.time, spdlog::source_loc{}, line.level, line.text);
}
