#pragma once

#include "kit/logging/DispatchQueueLogFormatter.h"
#include "kit/logging/Log.h"

#include <memory>

namespace spdlog::sinks {
class sink;
}

namespace quenbrook {

// Writes formatted console lines to standard error or to the system log.
class ConsoleLogSink : public LogSink {
  public:
    enum class Target { StandardError, SystemLog };
    ConsoleLogSink(Target target, std::shared_ptr<const DispatchQueueLogFormatter> formatter);
    void write(const LogRecord& record) override;
    void flush() override;

  private:
    std::shared_ptr<spdlog::sinks::sink> sink_;
    std::shared_ptr<const DispatchQueueLogFormatter> formatter_;
};

// Rolling log files in the logs folder, in spdlog's own line format.
class RotatingFileLogSink : public LogSink {
  public:
    static constexpr const char* kFileName = "Quenbrook.log";
    static constexpr size_t kMaximumFileSize = 1024 * 1024;
    static constexpr size_t kMaximumFiles = 5;

    explicit RotatingFileLogSink(const QString& folder);
    void write(const LogRecord& record) override;
    void flush() override;
    QString folder() const { return folder_; }

  private:
    QString folder_;
    std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace quenbrook
