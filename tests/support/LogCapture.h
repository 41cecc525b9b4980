#pragma once

#include "shell/logging/Log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

namespace quenbrook::test {

// Collects every log line written while it exists.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()) { id_ = Log::shared().addSink(sink_, LogLevel::Debug); }
    ~LogCapture() { Log::shared().removeSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        Log::shared().flush();
        QMutexLocker lock(&sink_->mutex);
        return sink_->lines;
    }

    // Lines that end with the text (log lines end with their message).
    int countEndingWith(const QString& text) const {
        int count = 0;
        for (const QString& line : lines()) {
            count += line.endsWith(text) ? 1 : 0;
        }
        return count;
    }

    int countContaining(const QString& text) const {
        int count = 0;
        for (const QString& line : lines()) {
            count += line.contains(text) ? 1 : 0;
        }
        return count;
    }

  private:
    struct Sink : LogSink {
        void write(const LogRecord& record) override {
            QMutexLocker lock(&mutex);
            lines.append(record.message);
        }
        QMutex mutex;
        QStringList lines;
    };

    std::shared_ptr<Sink> sink_;
    int id_ = 0;
};

}  // namespace quenbrook::test
