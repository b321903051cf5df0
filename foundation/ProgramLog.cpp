/*
 * Sends the program's messages and Qt's to spdlog's default logger, which OpenProgramLog replaces
 * with one that writes to a rotated file. The Qt handler looks that logger up at each message, so
 * the two functions may be called in either order; earlier messages go to the earlier logger.
 */
#include "foundation/ProgramLog.h"

#include "foundation/AppPaths.h"

#include <QString>
#include <QtGlobal>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr std::size_t ProgramLogFileBytes = 4 * 1024 * 1024;
constexpr std::size_t ProgramLogFileCount = 2;

void qtMessageToLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const std::string text = message.toStdString();
    switch (type) {
    case QtDebugMsg: spdlog::debug("Qt: {}", text); break;
    case QtInfoMsg: spdlog::info("Qt: {}", text); break;
    case QtWarningMsg: spdlog::warn("Qt: {}", text); break;
    case QtCriticalMsg:
    case QtFatalMsg:
        spdlog::error("Qt: {}", text);
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        break;
    }
}

} // namespace

void OpenProgramLog()
{
    try {
        const QString file = AppPath + AppName + QStringLiteral(".log");
        auto logger = spdlog::rotating_logger_mt(AppName.toStdString(), file.toStdString(), ProgramLogFileBytes,
                                                 ProgramLogFileCount);
        // The level is copied before the swap, while default_logger() still is the earlier logger.
        logger->set_level(spdlog::default_logger()->level());
        logger->flush_on(spdlog::level::warn);
        spdlog::set_default_logger(logger);
        // What a running program did can be read while it runs.
        spdlog::flush_every(std::chrono::seconds(1));
    } catch (const spdlog::spdlog_ex &error) {
        // When the file cannot be opened, spdlog throws before set_default_logger is reached, so
        // this warning goes to the earlier logger.
        spdlog::warn("No log file: {}", error.what());
    }
}

void LogQtMessages()
{
    qInstallMessageHandler(qtMessageToLog);
}
