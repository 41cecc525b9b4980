#pragma once

#include "shell/logging/Log.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace quenbrook::test {

// Collects the log lines written while it lives (debug and up), for tests that check log texts.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()) { id_ = Log::shared().addSink(sink_, LogLevel::Debug); }
    ~LogCapture() { Log::shared().removeSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message so far, after the log's writer caught up.
    QStringList messages() {
        Log::shared().flush();
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    bool contains(const QString& text) { return messages().contains(text); }
    bool containsPrefix(const QString& prefix) {
        for (const QString& line : messages()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

  private:
    struct Sink : LogSink {
        std::mutex mutex;
        QStringList lines;
        void write(const LogRecord& record) override {
            std::lock_guard lock(mutex);
            lines << record.message;
        }
    };
    std::shared_ptr<Sink> sink_;
    int id_ = 0;
};

}  // namespace quenbrook::test
