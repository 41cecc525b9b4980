/*
 * Turns log records into spdlog messages and hands each to one spdlog sink: standard error, the
 * system log or a rotating file. Both write methods build the log_msg themselves, without an
 * spdlog logger, so the record's own time and level are used. The message only points at the UTF-8
 * text, so the local QByteArray must stay alive until log() returns.
 */
#include "kit/logging/LogSinks.h"

#include "platform/foundation/Paths.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include <syslog.h>

namespace quenbrook {

namespace {

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

}  // namespace

ConsoleLogSink::ConsoleLogSink(Target target, std::shared_ptr<const DispatchQueueLogFormatter> formatter)
    : formatter_(std::move(formatter)) {
    if (target == Target::StandardError) {
        sink_ = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
        // The last argument turns on formatting; without it the syslog sink would ignore the
        // pattern set below.
        sink_ = std::make_shared<spdlog::sinks::syslog_sink_mt>("quenbrook", LOG_PID, LOG_USER, true);
    }
    sink_->set_pattern("%v");
    sink_->set_level(spdlog::level::trace);
}

void ConsoleLogSink::write(const LogRecord& record) {
    const QByteArray line = formatter_->formatLogMessage(record).toUtf8();
    spdlog::details::log_msg msg(record.time, spdlog::source_loc{}, "quenbrook", toSpdlog(record.level),
                                 spdlog::string_view_t(line.constData(), static_cast<size_t>(line.size())));
    sink_->log(msg);
}

void ConsoleLogSink::flush() {
    sink_->flush();
}

RotatingFileLogSink::RotatingFileLogSink(const QString& folder) : folder_(folder) {
    platform::Paths::ensureDirectory(folder, 0700);
    const std::string path = (folder + QLatin1Char('/') + QLatin1String(kFileName)).toStdString();
    // The file limit counts rotated files beside the current one, so 1 MiB with a limit of 5 takes
    // up to about 6 MiB.
    sink_ = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaximumFileSize, kMaximumFiles);
    sink_->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v");
    sink_->set_level(spdlog::level::trace);
}

void RotatingFileLogSink::write(const LogRecord& record) {
    const QByteArray line =
        QStringLiteral("[%1] %2").arg(QString::fromStdString(record.function), record.message).toUtf8();
    spdlog::details::log_msg msg(record.time, spdlog::source_loc{}, "quenbrook", toSpdlog(record.level),
                                 spdlog::string_view_t(line.constData(), static_cast<size_t>(line.size())));
    // The log_msg constructor fills in the calling thread's id; this puts the record's id in its
    // place, which %t then prints.
    msg.thread_id = record.threadId;
    sink_->log(msg);
}

void RotatingFileLogSink::flush() {
    sink_->flush();
}

}  // namespace quenbrook
