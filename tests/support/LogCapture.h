#pragma once

#include "kit/logging/Log.h"
#include "kit/logging/LoggingSetup.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace quenbrook::test {

// Collects the messages of every log line (debug and up) written while it lives, for tests that
// check log texts. Qt's messages (the platform layer's categories) are routed in, as in the program.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()) {
        LoggingSetup::routeQtMessages();
        id_ = Log::shared().addSink(sink_, LogLevel::Debug);
    }
    ~LogCapture() { Log::shared().removeSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message so far, after the log's writer caught up.
    QStringList messages() const {
        Log::shared().flush();
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    QStringList lines() const { return messages(); }

    // Whether any message contains the text.
    bool contains(const QString& text) const { return countContaining(text) > 0; }
    bool containsPrefix(const QString& prefix) const {
        return count([&](const QString& l) { return l.startsWith(prefix); }) > 0;
    }
    QStringList matching(const QString& prefix) const {
        QStringList out;
        for (const QString& line : messages()) {
            if (line.startsWith(prefix)) {
                out << line;
            }
        }
        return out;
    }
    // Messages that end with / contain the text.
    int countEndingWith(const QString& text) const {
        return count([&](const QString& l) { return l.endsWith(text); });
    }
    int countContaining(const QString& text) const {
        return count([&](const QString& l) { return l.contains(text); });
    }

    void clear() {
        Log::shared().flush();
        std::lock_guard lock(sink_->mutex);
        sink_->lines.clear();
    }

  private:
    template <typename P>
    int count(P predicate) const {
        int n = 0;
        for (const QString& line : messages()) {
            n += predicate(line) ? 1 : 0;
        }
        return n;
    }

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
