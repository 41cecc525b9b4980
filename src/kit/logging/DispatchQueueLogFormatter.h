#pragma once

#include "kit/logging/Log.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace quenbrook {

// Formats console lines as "<time> [<queue label>] [<function>] <message>".
class DispatchQueueLogFormatter {
  public:
    DispatchQueueLogFormatter();

    QString formatLogMessage(const LogRecord& record) const;
    QString queueThreadLabelForLogMessage(const LogRecord& record) const;

    QString replacementStringForQueueLabel(const QString& label) const;
    // An empty replacement removes the entry.
    void setReplacementString(const QString& replacement, const QString& label);

    unsigned minQueueLength() const { return minQueueLength_; }
    void setMinQueueLength(unsigned length) { minQueueLength_ = length; }
    unsigned maxQueueLength() const { return maxQueueLength_; }
    void setMaxQueueLength(unsigned length) { maxQueueLength_ = length; }

    // "yyyy-MM-dd HH:mm:ss:SSS" in the process's time zone.
    static QString formatTimestamp(std::chrono::system_clock::time_point time);

  private:
    mutable std::mutex mutex_;
    QHash<QString, QString> replacements_;
    unsigned minQueueLength_ = 0;
    unsigned maxQueueLength_ = 0;
};

}  // namespace quenbrook
