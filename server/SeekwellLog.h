#pragma once

#include <QString>

#include <memory>
#include <string_view>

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
    // files kept); False when the file cannot be opened.
    static bool OpenFile(const QString &fileName);
    // The file beside the program's data: AppPath + "Seekwell.log".
    static QString DefaultFileName();

    static void Msg(const QString &text);
    static void Msg(const char *text);
    // "text = value", as the live viewer showed a named value.
    static void Value(std::string_view text, qint64 value);
    static void Value(std::string_view text, const QString &value);
    static void Error(const QString &text);

    // The logger in use; tests put one of their own in place.
    static std::shared_ptr<spdlog::logger> Logger();
    static void SetLogger(std::shared_ptr<spdlog::logger> logger);
};
