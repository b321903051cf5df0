#include "server/SeekwellLog.h"

#include "foundation/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QStringEncoder>

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A line kept by a batch, with the time it was logged; its text lies in the
// batch's text.
struct TSeekwellLogLine
{
    spdlog::log_clock::time_point time;
    spdlog::level::level_enum level;
    std::size_t offset;
    std::size_t size;
};

// What a thread's outermost batch keeps, reused from batch to batch: a
// request's dozen lines cost no allocation once the thread has served a few.
struct TBatchStore
{
    std::vector<TSeekwellLogLine> lines;
    std::string text;

    void add(spdlog::level::level_enum level, std::string_view line)
    {
        lines.push_back({spdlog::log_clock::now(), level, text.size(), line.size()});
        text.append(line);
    }
    std::string_view textOf(const TSeekwellLogLine &line) const { return {text.data() + line.offset, line.size}; }
    void clear()
    {
        lines.clear();
        text.clear();
        // A batch that grew unusually large gives its memory back.
        if (text.capacity() > MaxKeptBytes) {
            text.shrink_to_fit();
            lines.shrink_to_fit();
        }
    }
    static constexpr std::size_t MaxKeptBytes = 64 * 1024;
};

} // namespace

namespace {

// The log file, rotated as spdlog's rotating sink rotates ("Seekwell.log"
// becomes "Seekwell.1.log", and so on), taking lines already formatted: the
// pieces of a write go to the file as they lie, in one system call and with
// no copy on the way. A write goes
// in whole or not at all: what a full or lost file system took of a write
// that failed is cut off again, so the file holds whole lines only. Nothing
// here throws.
class RotatingLogFile
{
public:
    // Throws spdlog_ex when the file cannot be opened, as spdlog's sinks do.
    RotatingLogFile(const QString &fileName, std::size_t maxBytes, std::size_t keptFiles)
        : m_name(QFile::encodeName(fileName).toStdString())
        , m_maxBytes(maxBytes)
        , m_keptFiles(keptFiles)
    {
        platform::ensureParentFolder(fileName);
        if (!open(false))
            throw spdlog::spdlog_ex("Failed opening file " + m_name + " for writing", errno);
    }
    ~RotatingLogFile() { close(); }
    RotatingLogFile(const RotatingLogFile &) = delete;
    RotatingLogFile &operator=(const RotatingLogFile &) = delete;

    // Writes the pieces one after the other. False when the file did not
    // take them all; it is then as it was.
    bool write(const std::vector<iovec> &pieces)
    {
        std::size_t total = 0;
        for (const iovec &piece : pieces)
            total += piece.iov_len;
        if (m_size + total > m_maxBytes && m_size > 0)
            rotate();
        if (m_fd < 0 && !open(false))
            return false;
        m_left.assign(pieces.begin(), pieces.end());
        std::size_t written = 0, first = 0;
        while (written < total) {
            const int count = int(std::min<std::size_t>(m_left.size() - first, IOV_MAX));
            const ssize_t n = ::writev(m_fd, m_left.data() + first, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += std::size_t(n);
            // What went is skipped, a piece cut short goes on from its rest.
            for (std::size_t went = std::size_t(n); went > 0;) {
                iovec &piece = m_left[first];
                const std::size_t taken = std::min(went, piece.iov_len);
                piece.iov_base = static_cast<char *>(piece.iov_base) + taken;
                piece.iov_len -= taken;
                went -= taken;
                if (piece.iov_len == 0)
                    ++first;
            }
            while (first < m_left.size() && m_left[first].iov_len == 0)
                ++first;
        }
        if (written == total) {
            m_size += written;
            return true;
        }
        if (written > 0 && ::ftruncate(m_fd, off_t(m_size)) != 0)
            m_size += written; // a piece of a line stays; the size counts it
        return false;
    }

private:
    bool open(bool truncate)
    {
        close();
        m_fd = ::open(m_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
        struct stat info = {};
        m_size = m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? std::size_t(info.st_size) : 0;
        return m_fd >= 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void rotate()
    {
        using spdlog::sinks::rotating_file_sink_st;
        close();
        for (std::size_t i = m_keptFiles; i > 0; --i) {
            const std::string from = rotating_file_sink_st::calc_filename(m_name, i - 1);
            if (!spdlog::details::os::path_exists(from))
                continue;
            const std::string to = rotating_file_sink_st::calc_filename(m_name, i);
            (void)spdlog::details::os::remove(to);
            (void)spdlog::details::os::rename(from, to);
        }
        // A file that could not be moved is started anew all the same: the
        // log never grows past its bound.
        open(true);
    }

    std::string m_name;
    std::size_t m_maxBytes;
    std::size_t m_keptFiles;
    int m_fd = -1;
    std::size_t m_size = 0;
    std::vector<iovec> m_left; // what a write has still to write
};

// The lines as "%Y-%m-%d %H:%M:%S.%e [%t] %l %v" of spdlog's patterns would
// write them, made directly: the server logs a dozen lines a request. The
// local time is worked out once a second.
class SeekwellLineFormat : public spdlog::formatter
{
public:
    void format(const spdlog::details::log_msg &line, spdlog::memory_buf_t &dest) override
    {
        using namespace std::chrono;
        const auto since = line.time.time_since_epoch();
        const auto whole = duration_cast<seconds>(since);
        if (whole.count() != m_second || m_stamp.size() == 0) {
            m_second = whole.count();
            const std::tm local = spdlog::details::os::localtime(std::time_t(m_second));
            m_stamp.clear();
            fmt::format_to(std::back_inserter(m_stamp), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.", local.tm_year + 1900,
                           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        }
        const auto millis = duration_cast<milliseconds>(since - whole).count();
        const char digits[3] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
        // A format serves one thread: its id is written out once.
        if (line.thread_id != m_threadId || m_threadText.size() == 0) {
            m_threadId = line.thread_id;
            m_threadText.clear();
            fmt::format_to(std::back_inserter(m_threadText), " [{}] ", line.thread_id);
        }
        const spdlog::string_view_t level = spdlog::level::to_string_view(line.level);
        // The line's room is made once and its pieces copied in: appending
        // them one by one cost more than all the rest of a line.
        const std::size_t at = dest.size();
        dest.resize(at + m_stamp.size() + sizeof digits + m_threadText.size() + level.size() + 1 + line.payload.size()
                    + 1);
        char *out = dest.data() + at;
        const auto put = [&out](const char *data, std::size_t size) {
            if (size > 0)
                std::memcpy(out, data, size);
            out += size;
        };
        put(m_stamp.data(), m_stamp.size());
        put(digits, sizeof digits);
        put(m_threadText.data(), m_threadText.size());
        put(level.data(), level.size());
        *out++ = ' ';
        put(line.payload.data(), line.payload.size());
        *out = '\n';
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<SeekwellLineFormat>(); }

private:
    std::int64_t m_second = -1;
    spdlog::memory_buf_t m_stamp;
    std::size_t m_threadId = 0;
    fmt::basic_memory_buffer<char, 32> m_threadText;
};

// The file log's sink. Each thread that logs keeps its lines in a buffer of
// its own, so that the polling threads, which log a few times for every
// request, never wait for each other: one of them stopped by the scheduler
// while it held a shared buffer would stop them all. The writer thread takes
// the buffers in turn and writes the lines in the order they were logged.
class SeekwellFileSink : public spdlog::sinks::sink
{
public:
    SeekwellFileSink(const QString &fileName, std::size_t maxBytes, std::size_t keptFiles)
        : m_file(fileName, maxBytes, keptFiles)
        , m_format(std::make_unique<spdlog::pattern_formatter>())
    {
        m_writer = std::thread([this] { WriteLoop(); });
    }
    ~SeekwellFileSink() override
    {
        {
            std::lock_guard lock(m_wakeLock);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_writer.join();
        flush();
    }

    void log(const spdlog::details::log_msg &line) override
    {
        append([&](spdlog::memory_buf_t &text) { format(line, text); });
    }
    // What was written is in the file system's hands at once: a flush only
    // writes what is pending.
    void flush() override
    {
        std::lock_guard lock(m_fileLock);
        writePending();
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

    // The lines of a batch, logged by loggerName, as one append.
    void LogAll(const TBatchStore &batch, std::string_view loggerName, bool flushNow)
    {
        if (batch.lines.empty())
            return;
        append([&](spdlog::memory_buf_t &text) {
            for (const TSeekwellLogLine &line : batch.lines)
                format(spdlog::details::log_msg(line.time, spdlog::source_loc{}, loggerName, line.level,
                                                batch.textOf(line)),
                       text);
        });
        if (flushNow)
            flush();
    }

private:
    // A thread's lines the writer has not taken yet: from WakeBytes on the
    // writer is woken; a writer that falls MaxPendingBytes behind is helped
    // by the thread.
    static constexpr std::size_t MaxPendingBytes = 1024 * 1024;
    static constexpr std::size_t WakeBytes = 64 * 1024;

    // What one thread logged and the writer has not written yet: its text
    // and where each of its appends ends, with the append's place among all.
    struct ThreadLines
    {
        struct Block
        {
            quint64 order;
            std::size_t end;
        };
        std::mutex lock; // the thread and the writer
        spdlog::memory_buf_t text;
        std::vector<Block> blocks;
        // The writer's, under m_fileLock: taken, and not written yet when
        // logged after the writer began its round.
        spdlog::memory_buf_t takenText;
        std::vector<Block> takenBlocks;
        std::size_t takenFrom = 0; // the next block to write
        bool ended = false;        // its thread ended, all it logged written

        // Under lock and m_fileLock.
        void take()
        {
            if (takenBlocks.empty()) {
                // The two buffers trade places, so that each keeps what it
                // grew to.
                std::swap(text, takenText);
                std::swap(blocks, takenBlocks);
            } else {
                const std::size_t offset = takenText.size();
                takenText.append(text.data(), text.data() + text.size());
                for (const Block &block : blocks)
                    takenBlocks.push_back({block.order, offset + block.end});
                text.clear();
                blocks.clear();
            }
        }
        // Under m_fileLock: the bytes of the next block, which is then
        // counted as written.
        std::string_view next()
        {
            const std::size_t from = takenFrom ? takenBlocks[takenFrom - 1].end : 0;
            const std::size_t to = takenBlocks[takenFrom++].end;
            return {takenText.data() + from, to - from};
        }
        // Under m_fileLock: forgets what was written.
        void dropWritten()
        {
            if (takenFrom == takenBlocks.size()) {
                takenText.clear();
                takenBlocks.clear();
            } else if (takenFrom > 0) {
                const std::size_t written = takenBlocks[takenFrom - 1].end;
                std::memmove(takenText.data(), takenText.data() + written, takenText.size() - written);
                takenText.resize(takenText.size() - written);
                takenBlocks.erase(takenBlocks.begin(), takenBlocks.begin() + std::ptrdiff_t(takenFrom));
                for (Block &block : takenBlocks)
                    block.end -= written;
            }
            takenFrom = 0;
        }
    };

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
    // This thread's buffer, made and handed to the writer at its first line.
    ThreadLines &threadLines()
    {
        struct ThreadSlot
        {
            quint64 sink = 0;
            std::shared_ptr<ThreadLines> lines;
        };
        thread_local ThreadSlot mine;
        if (mine.sink != m_serial) {
            auto lines = std::make_shared<ThreadLines>();
            {
                std::lock_guard lock(m_threadsLock);
                m_threads.push_back(lines);
            }
            mine = {m_serial, std::move(lines)};
        }
        return *mine.lines;
    }
    // Lets write format lines straight into this thread's buffer, as one
    // append. Nothing a format throws leaves the log: the lines are lost.
    template <class Write> void append(const Write &write) noexcept
    {
        ThreadLines &mine = threadLines();
        std::size_t before = 0, pending = 0;
        {
            // The append's place is taken under its buffer's lock: the
            // writer, which reads how many places were given before it
            // takes the buffers, then finds every one of them.
            std::lock_guard lock(mine.lock);
            before = mine.text.size();
            try {
                write(mine.text);
                mine.blocks.push_back({m_order.fetch_add(1, std::memory_order_acq_rel), mine.text.size()});
            } catch (...) {
                mine.text.resize(before);
                return;
            }
            pending = mine.text.size();
        }
        if (pending >= MaxPendingBytes) {
            std::lock_guard lock(m_fileLock);
            writePending();
        } else if (pending >= WakeBytes && before < WakeBytes) {
            {
                std::lock_guard lock(m_wakeLock);
                m_wakeAsked = true;
            }
            m_wake.notify_one();
        }
    }
    // Under m_fileLock. Writes, merged in their order, the lines logged
    // before it began, as they lie in the threads' buffers; a thread that
    // ended is forgotten once written.
    void writePending()
    {
        const quint64 until = m_order.load(std::memory_order_acquire);
        {
            std::lock_guard lock(m_threadsLock);
            m_taking = m_threads;
        }
        for (const std::shared_ptr<ThreadLines> &lines : m_taking) {
            std::lock_guard lock(lines->lock);
            lines->take();
        }
        for (;;) {
            ThreadLines *next = nullptr;
            quint64 nextOrder = until;
            for (const std::shared_ptr<ThreadLines> &lines : m_taking) {
                if (lines->takenFrom < lines->takenBlocks.size()
                    && lines->takenBlocks[lines->takenFrom].order < nextOrder) {
                    next = lines.get();
                    nextOrder = lines->takenBlocks[lines->takenFrom].order;
                }
            }
            if (!next)
                break;
            const std::string_view block = next->next();
            // A thread's blocks that follow each other lie one after the
            // other in its buffer: they go as one piece.
            if (!m_pieces.empty()
                && static_cast<const char *>(m_pieces.back().iov_base) + m_pieces.back().iov_len == block.data())
                m_pieces.back().iov_len += block.size();
            else
                m_pieces.push_back({const_cast<char *>(block.data()), block.size()});
        }
        if (!m_pieces.empty()) {
            writeOrDrop(m_pieces);
            m_pieces.clear();
        }
        for (const std::shared_ptr<ThreadLines> &lines : m_taking)
            lines->dropWritten();
        {
            // A buffer held by m_threads and m_taking only: its thread has
            // ended. One made since m_taking was filled is not looked at, as
            // its thread may not have logged into it yet.
            std::lock_guard lock(m_threadsLock);
            bool ended = false;
            for (const std::shared_ptr<ThreadLines> &lines : m_taking) {
                if (lines.use_count() == 2 && lines->takenBlocks.empty()) {
                    std::lock_guard own(lines->lock);
                    lines->ended = lines->blocks.empty();
                    ended = ended || lines->ended;
                }
            }
            if (ended)
                std::erase_if(m_threads, [](const std::shared_ptr<ThreadLines> &lines) { return lines->ended; });
        }
        m_taking.clear();
    }
    // Under m_fileLock. Lines the file does not take (a full disk) are
    // dropped and counted: the server never waits for its log, nor ends
    // because of it. The first write that succeeds again begins with a line
    // that tells how many went.
    void writeOrDrop(std::vector<iovec> &pieces)
    {
        const auto lineCount = [&pieces] {
            std::size_t count = 0;
            for (const iovec &piece : pieces) {
                const char *text = static_cast<const char *>(piece.iov_base);
                count += std::size_t(std::count(text, text + piece.iov_len, '\n'));
            }
            return count;
        };
        if (m_droppedLines == 0) {
            if (!m_file.write(pieces))
                m_droppedLines += lineCount();
            return;
        }
        spdlog::memory_buf_t text;
        fmt::basic_memory_buffer<char, 128> note;
        fmt::format_to(std::back_inserter(note), "{} lines of this log could not be written and were dropped",
                       m_droppedLines);
        format(spdlog::details::log_msg(spdlog::source_loc{}, "Seekwell", spdlog::level::warn,
                                        spdlog::string_view_t(note.data(), note.size())),
               text);
        pieces.insert(pieces.begin(), iovec{text.data(), text.size()});
        const bool written = m_file.write(pieces);
        pieces.erase(pieces.begin());
        if (written)
            m_droppedLines = 0;
        else
            m_droppedLines += lineCount();
    }
    void WriteLoop()
    {
        std::unique_lock lock(m_wakeLock);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopping || m_wakeAsked; });
            m_wakeAsked = false;
            lock.unlock();
            {
                std::lock_guard file(m_fileLock);
                writePending();
            }
            lock.lock();
        }
    }

    static quint64 nextSerial()
    {
        static std::atomic<quint64> serial{0};
        return ++serial;
    }

    const quint64 m_serial = nextSerial(); // tells this sink from one made later at its address
    std::mutex m_fileLock;                 // m_file, m_pieces, m_taking, the taken lines
    RotatingLogFile m_file;
    std::size_t m_droppedLines = 0; // since the file last took lines
    std::vector<iovec> m_pieces;
    std::vector<std::shared_ptr<ThreadLines>> m_taking;
    std::mutex m_formatLock;
    std::unique_ptr<spdlog::formatter> m_format;
    std::atomic<quint64> m_formatVersion{1};
    std::mutex m_threadsLock;
    std::vector<std::shared_ptr<ThreadLines>> m_threads;
    alignas(64) std::atomic<quint64> m_order{0};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_wakeAsked = false; // under m_wakeLock
    bool m_stopping = false;
    std::thread m_writer;
};

thread_local TBatchStore *threadBatch = nullptr;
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

// Changes after the logger or the file log did (both stored first).
std::atomic<quint64> &logVersion()
{
    static std::atomic<quint64> version{1};
    return version;
}

// The logger and file log as this thread last looked them up: the shared
// ones are looked up again only when they changed, as every request logs a
// few times from every polling thread and the shared pointers' lock would
// make them wait for each other.
struct ThreadLog
{
    quint64 version = 0;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<FileLog> file;
};

const ThreadLog &threadLog()
{
    thread_local ThreadLog mine;
    const quint64 version = logVersion().load(std::memory_order_acquire);
    if (mine.version != version) {
        mine.logger = currentLogger().load();
        mine.file = fileLog().load();
        mine.version = version;
    }
    return mine;
}

void write(spdlog::level::level_enum level, std::string_view text)
{
    if (threadRecorder)
        threadRecorder->Keep(text);
    if (threadBatch)
        threadBatch->add(level, text);
    else
        threadLog().logger->log(level, text);
}

// A text in UTF-8 for a moment, in a buffer of the thread's own.
std::string_view utf8View(QStringView text)
{
    thread_local std::string buffer;
    QStringEncoder encoder(QStringEncoder::Utf8);
    buffer.resize(std::size_t(encoder.requiredSpace(text.size())));
    char *end = encoder.appendToBuffer(buffer.data(), text);
    return {buffer.data(), std::size_t(end - buffer.data())};
}

// "text = value".
template <class Buffer> void appendValueLine(Buffer &line, std::string_view text, std::string_view value)
{
    constexpr std::string_view equals = " = ";
    line.append(text.data(), text.data() + text.size());
    line.append(equals.data(), equals.data() + equals.size());
    line.append(value.data(), value.data() + value.size());
}

} // namespace

bool TSeekwellLog::OpenFile(const QString &fileName)
{
    try {
        auto sink = std::make_shared<SeekwellFileSink>(fileName, MaxFileBytes, KeptFiles);
        auto logger = std::make_shared<spdlog::logger>("Seekwell", sink);
        logger->set_level(spdlog::level::trace);
        logger->set_formatter(std::make_unique<SeekwellLineFormat>());
        // Written out every second and at once for errors: a line per
        // search step must not cost a disk write each under load.
        logger->flush_on(spdlog::level::err);
        spdlog::drop("Seekwell");
        spdlog::register_logger(logger);
        spdlog::flush_every(std::chrono::seconds(1));
        fileLog().store(std::make_shared<FileLog>(FileLog{logger, std::move(sink)}));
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
    return currentLogger().load();
}

void TSeekwellLog::SetLogger(std::shared_ptr<spdlog::logger> logger)
{
    currentLogger().store(logger ? std::move(logger) : nullLogger());
    logVersion().fetch_add(1, std::memory_order_release);
}

void TSeekwellLog::WriteOut()
{
    // Lines from now on go nowhere.
    const std::shared_ptr<spdlog::logger> logger = Logger();
    fileLog().store(nullptr);
    SetLogger(nullptr);
    logger->flush();
}

void TSeekwellLog::Msg(const QString &text)
{
    write(spdlog::level::info, utf8View(text));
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
    // Put together by hand: a request logs a few of these.
    const fmt::format_int digits(value);
    fmt::basic_memory_buffer<char, 128> line;
    appendValueLine(line, text, {digits.data(), digits.size()});
    write(spdlog::level::info, std::string_view(line.data(), line.size()));
}

void TSeekwellLog::Value(std::string_view text, const QString &value)
{
    fmt::basic_memory_buffer<char, 256> line;
    appendValueLine(line, text, utf8View(value));
    write(spdlog::level::info, std::string_view(line.data(), line.size()));
}

void TSeekwellLog::Error(const QString &text)
{
    write(spdlog::level::err, utf8View(text));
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

void TSeekwellLogRecorder::Keep(std::string_view text)
{
    FTexts.emplace_back(text);
    if (FOuter)
        FOuter->Keep(text);
}

// ---------------------------------------------------------------- batch

TSeekwellLogBatch::TSeekwellLogBatch()
{
    thread_local TBatchStore store;
    if (!threadBatch) {
        threadBatch = &store;
        FOwner = true;
    }
}

TSeekwellLogBatch::~TSeekwellLogBatch()
{
    if (!FOwner)
        return;
    TBatchStore &store = *threadBatch;
    threadBatch = nullptr;
    if (store.lines.empty())
        return;
    const ThreadLog &log = threadLog();
    const std::shared_ptr<spdlog::logger> &logger = log.logger;
    const std::shared_ptr<FileLog> &file = log.file;
    if (file && file->logger == logger) {
        const bool error = std::any_of(store.lines.begin(), store.lines.end(),
                                       [](const TSeekwellLogLine &line) { return line.level >= spdlog::level::err; });
        file->sink->LogAll(store, logger->name(), error);
    } else {
        for (const TSeekwellLogLine &line : store.lines)
            logger->log(line.time, spdlog::source_loc{}, line.level, store.textOf(line));
    }
    store.clear();
}
