#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quenbrook {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// One log line as captured where the call was made: the writer thread formats it later, so
// everything that depends on the calling thread is recorded here.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::chrono::system_clock::time_point time;
    std::string queueLabel;  // the dispatch queue the caller ran on, if any
    std::string threadName;  // the caller thread's full name, if it has one
    unsigned long threadId = 0;
    std::string function;                  // the function that logged ("Class::method")
    const char* prettyFunction = nullptr;  // the compiler's signature, shortened by the writer
    QString message;
};

// A destination for log lines. `write` runs on the log's writer thread only.
// In the program: ConsoleLogSink and RotatingFileLogSink (kit/logging/LogSinks.h).
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    virtual void flush() {}
};

// The process-wide leveled log. Debug, info and warning lines are queued and written in call order
// by one writer thread; an error line is written before `log` returns, after every line queued
// before it.
class Log {
  public:
    static Log& shared();

    // Adds a sink that takes lines at `minimumLevel` and above. Returns an id for removeSink.
    int addSink(std::shared_ptr<LogSink> sink, LogLevel minimumLevel);
    // Removes the sink after every line queued before the call has been written to it.
    void removeSink(int id);
    void removeAllSinks();
    // Changes the level a sink takes from, for the lines queued after the call.
    void setSinkLevel(int id, LogLevel minimumLevel);

    // Whether any sink would take a line of this level; lets callers skip building messages.
    bool isEnabled(LogLevel level) const;

    void log(LogLevel level, const char* function, const QString& message);
    // Same, with an explicit function name (the diagnostic log names its own operations).
    void logWithFunctionName(LogLevel level, std::string function, const QString& message);
    // The same for one of the program's own fixed texts, written as it stands (its line breaks kept):
    // never for a text that carries anything from outside.
    void logOwnText(LogLevel level, std::string function, const QString& text);

    // Waits until every line queued so far has been written and flushes the sinks.
    void flush();

    // Turns a compiler function signature into "Class::method".
    static std::string shortFunctionName(const char* prettyFunction);
    // The message as one line of the log: line breaks, other control characters and the marks that
    // change the direction of text written as escapes ("\n", "\u202e").
    static QString oneLine(const QString& message);

    ~Log();

  private:
    Log();
    LogRecord captureRecord(LogLevel level, const QString& message, bool escape = true);
    void submit(LogRecord record);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenbrook

#define QB_LOG_AT(level, message)                                                    \
    do {                                                                             \
        if (::quenbrook::Log::shared().isEnabled(level)) {                           \
            ::quenbrook::Log::shared().log((level), __PRETTY_FUNCTION__, (message)); \
        }                                                                            \
    } while (0)

#define QB_LOG_DEBUG(message) QB_LOG_AT(::quenbrook::LogLevel::Debug, message)
#define QB_LOG_INFO(message) QB_LOG_AT(::quenbrook::LogLevel::Info, message)
#define QB_LOG_WARN(message) QB_LOG_AT(::quenbrook::LogLevel::Warning, message)
#define QB_LOG_ERROR(message) QB_LOG_AT(::quenbrook::LogLevel::Error, message)
