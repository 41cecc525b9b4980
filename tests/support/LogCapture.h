#pragma once

#include "shell/logging/Log.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace quenbrook::test {

// Collects every log line (debug and up) while it lives.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()) { id_ = Log::shared().addSink(sink_, LogLevel::Debug); }
    ~LogCapture() { Log::shared().removeSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written so far, after waiting for the queued ones.
    QStringList lines() const {
        Log::shared().flush();
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        Log::shared().flush();
        std::lock_guard lock(sink_->mutex);
        sink_->lines.clear();
    }

  private:
    struct Sink : LogSink {
        void write(const LogRecord& record) override {
            std::lock_guard lock(mutex);
            lines.append(record.message);
        }
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Sink> sink_;
    int id_ = 0;
};

}  // namespace quenbrook::test
