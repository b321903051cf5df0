#pragma once

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

// The search server's own log. Every text the server's parts log goes here,
// apart from the programs' root logger, so that one search can be followed
// from the request to the reply. Until a file is opened the texts go nowhere.
class TSeekwellLog
{
public:
    TSeekwellLog() = delete;

    // Writes to fileName from now on (rotated at a few megabytes, two old
    // files kept); False when the file cannot be opened. Lines the file
    // does not take (a full disk) are dropped and counted, and the next
    // lines it takes follow one that tells how many went: the log never
    // stops the server.
    static bool OpenFile(const QString &fileName);
    // The file beside the program's data: AppPath + "Seekwell.log".
    static QString DefaultFileName();

    static void Msg(const QString &text);
    // Logs texts kept by a recorder again, each as a line of its own.
    static void Msg(const std::vector<std::string> &texts);
    static void Msg(const char *text);
    // "text = value", as the live viewer showed a named value.
    static void Value(std::string_view text, qint64 value);
    static void Value(std::string_view text, const QString &value);
    static void Error(const QString &text);

    // Writes every line logged so far to the file, before the process ends;
    // the log takes no more lines after it.
    static void WriteOut();

    // The logger in use; tests put one of their own in place.
    static std::shared_ptr<spdlog::logger> Logger();
    static void SetLogger(std::shared_ptr<spdlog::logger> logger);
};

// While alive, the lines the calling thread logs are kept and written
// together when it ends, each with the time it was logged: a request that is
// answered at once takes one turn at the log file instead of one per line.
// Batches in one thread nest; the outermost one writes.
class TSeekwellLogBatch
{
public:
    TSeekwellLogBatch();
    ~TSeekwellLogBatch();
    TSeekwellLogBatch(const TSeekwellLogBatch &) = delete;
    TSeekwellLogBatch &operator=(const TSeekwellLogBatch &) = delete;

private:
    bool FOwner = false;
};

// While alive, keeps a copy of every text the calling thread logs (they are
// logged as well), so that the same lines can be logged again later.
class TSeekwellLogRecorder
{
public:
    TSeekwellLogRecorder();
    ~TSeekwellLogRecorder();
    TSeekwellLogRecorder(const TSeekwellLogRecorder &) = delete;
    TSeekwellLogRecorder &operator=(const TSeekwellLogRecorder &) = delete;

    const std::vector<std::string> &Texts() const { return FTexts; }

    // For the log: one more text of this thread.
    void Keep(std::string_view text);

private:
    std::vector<std::string> FTexts;
    TSeekwellLogRecorder *FOuter;
};
