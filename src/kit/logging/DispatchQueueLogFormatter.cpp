/*
 * Turns a log record into a console line whose second field tells where the call was made. That
 * label is the record's dispatch queue, else its thread name, else its thread id, and is then
 * fitted to the set lengths. Names pass through a replacement table that a mutex guards, since the
 * setter may run on another thread than the formatting.
 */
#include "kit/logging/DispatchQueueLogFormatter.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QDateTime>

namespace quenbrook {

DispatchQueueLogFormatter::DispatchQueueLogFormatter() {
    replacements_.insert(QString::fromLatin1(platform::DispatchQueue::kMainQueueLabel),
                         QStringLiteral("main"));
}

QString DispatchQueueLogFormatter::formatTimestamp(std::chrono::system_clock::time_point time) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
}

QString DispatchQueueLogFormatter::formatLogMessage(const LogRecord& record) const {
    // The four texts go into one arg call, which substitutes them in a single pass; with chained
    // calls, a "%4" inside a function name would be taken for a placeholder.
    return QStringLiteral("%1 [%2] [%3] %4")
        .arg(formatTimestamp(record.time), queueThreadLabelForLogMessage(record),
             QString::fromStdString(record.function), record.message);
}

QString DispatchQueueLogFormatter::queueThreadLabelForLogMessage(const LogRecord& record) const {
    QString label;
    // A global queue's label is passed over in favour of the thread's name, and without a name the
    // id is used.
    if (!record.queueLabel.empty() && !platform::DispatchQueue::isGlobalLabel(record.queueLabel)) {
        label = QString::fromStdString(record.queueLabel);
    } else if (!record.threadName.empty()) {
        label = QString::fromStdString(record.threadName);
    }
    if (!label.isEmpty()) {
        std::lock_guard lock(mutex_);
        auto it = replacements_.constFind(label);
        if (it != replacements_.constEnd()) {
            label = it.value();
        }
    } else {
        // Ids are written in hexadecimal and skip the replacement table: 255 becomes "ff".
        label = QString::number(static_cast<qulonglong>(record.threadId), 16);
    }
    // A maximum of 0 means no limit. The maximum wins over the minimum: with a minimum of 6 and a
    // maximum of 4, a label of 8 characters is cut to 4 and not padded again.
    if (maxQueueLength_ != 0 && static_cast<unsigned>(label.size()) > maxQueueLength_) {
        label.truncate(static_cast<int>(maxQueueLength_));
    } else if (static_cast<unsigned>(label.size()) < minQueueLength_) {
        label = label.leftJustified(static_cast<int>(minQueueLength_), QLatin1Char(' '));
    }
    return label;
}

QString DispatchQueueLogFormatter::replacementStringForQueueLabel(const QString& label) const {
    std::lock_guard lock(mutex_);
    // A label without an entry gives a null string, not the label itself.
    return replacements_.value(label);
}

void DispatchQueueLogFormatter::setReplacementString(const QString& replacement, const QString& label) {
    std::lock_guard lock(mutex_);
    if (replacement.isEmpty()) {
        replacements_.remove(label);
    } else {
        replacements_.insert(label, replacement);
    }
}

}  // namespace quenbrook
