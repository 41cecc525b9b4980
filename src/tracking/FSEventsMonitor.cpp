/*
 * Watches the folders named in the index settings and turns the changes it keeps into records for
 * the event sink. Settings arrive by notification on the main queue and replace the folder list,
 * which restarts the stream unless it already watches the same folders. A delivery goes from the
 * stream to a serial worker that builds the records, then to the main queue, where the sink takes
 * them if the stream they came from has not been stopped. When a stream cannot be created, a timer
 * tries again with growing delays. The pause setting keeps a stream from starting.
 */
#include "tracking/FSEventsMonitor.h"

#include "kit/SettingKeys.h"
#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "model/TrackingConstants.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quenbrook {

namespace {

// This mask lies within both kItemLevelChange and kDatedNow, so an event kept in the
// opened-files-only mode is dated now.
constexpr std::uint32_t kRemovedOrRenamed = 0xA00;
constexpr std::uint32_t kItemLevelChange = 0xFF00;
// Created, removed, renamed, content or file-manager information: the event's own moment is now.
constexpr std::uint32_t kDatedNow = 0x3B00;

}  // namespace

FSEventsMonitor& FSEventsMonitor::sharedFSEventsMonitor() {
    // Never deleted, so the destructor does not run for it at exit.
    static FSEventsMonitor* instance = new FSEventsMonitor();
    return *instance;
}

FSEventsMonitor::FSEventsMonitor() {
    rulesObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kMonitorsShouldUpdateFromIndexSettingsNotification), nullptr,
        &platform::DispatchQueue::main(), [this](const platform::Notification& note) {
            updateFromIndexSettings(note.userInfo.value(QString(kRulesUserInfoKey)).toList());
        });
}

FSEventsMonitor::~FSEventsMonitor() {
    // The callback captures this, so the observer goes before the rest is torn down.
    rulesObserver_.remove();
    stopMonitoring();
}

bool FSEventsMonitor::startMonitoring() {
    if (isMonitoring_) {
        return true;
    }
    // True also with no folders to watch, when no stream exists.
    isMonitoring_ = startStream();
    return isMonitoring_;
}

void FSEventsMonitor::stopMonitoring() {
    stopStream();
    isMonitoring_ = false;
}

void FSEventsMonitor::updateFromIndexSettings(const QVariantList& rules) {
    // Taken before the list is cleared, for the comparison below, which also depends on order: the
    // same folders listed differently restart the stream.
    const QStringList before = expandedPaths();
    monitoredPaths_.clear();
    for (const QVariant& item : rules) {
        const QVariantMap rule = item.toMap();
        // A missing type reads as 0 through toInt, so the key's presence is checked as well.
        if (rule.value(QString(kRuleTypeKey)).toInt() != kIndexSettingsTypeWatchedFolder ||
            !rule.contains(QString(kRuleTypeKey))) {
            continue;
        }
        const QString value = rule.value(QString(kRuleValueKey)).toString();
        QB_LOG_DEBUG(QStringLiteral("Adding to FSMonitor path %1").arg(value));
        monitoredPaths_.append(value);
    }
    // The same folders again: the running stream already watches them, and a restart would walk
    // every tree anew and lose the events of the gap.
    if (stream_ && stream_->isRunning() && expandedPaths() == before &&
        !platform::UserDefaults::standard().get(kPauseMonitoringKey)) {
        return;
    }
    restartStream();
}

QStringList FSEventsMonitor::expandedPaths() const {
    QStringList paths;
    for (const QString& p : monitoredPaths_) {
        paths << stringByExpandingTildeInPathWithRealHome(p);
    }
    return paths;
}

bool FSEventsMonitor::startStream() {
    if (platform::UserDefaults::standard().get(kPauseMonitoringKey)) {
        QB_LOG_DEBUG(QStringLiteral("[Tracking] FSEvents start skipped reason=paused"));
        return false;
    }
    if (stream_) {
        std::fprintf(stderr, "%s(%p) %s\n", __func__, static_cast<void*>(this),
                     "_stream should be NULL when starting a new stream");
    }
    if (monitoredPaths_.isEmpty()) {
        QB_LOG_DEBUG(QStringLiteral("[Tracking] FSEvents start skipped reason=no-folders"));
        return true;
    }
    stream_ = std::make_unique<platform::EventStream>(
        expandedPaths(), latency_,
        [this](const QStringList& paths, const QVector<std::uint32_t>& flags, const QVector<std::uint64_t>&) {
            processEventsAside(paths, flags);
        });
    stream_->setMoveMapSink(moveSink_);
    if (!stream_->create()) {
        // Read before reset destroys the stream. The retry is scheduled before the log line, which
        // prints the new delay.
        const platform::EventStream::CreationError error = stream_->creationError();
        stream_.reset();
        scheduleStreamRetry();
        QString reason = QStringLiteral("%1: %2 (errno %3)")
                             .arg(error.call, QString::fromLocal8Bit(std::strerror(error.number)))
                             .arg(error.number);
        if (error.number == EMFILE || error.number == ENFILE || error.number == ENOMEM) {
            const std::uint64_t instances = platform::EventStream::maxUserInstances();
            reason += QStringLiteral(
                          "; no inotify instance is available (limit %1; raise "
                          "fs.inotify.max_user_instances, or close programs that hold many)")
                          .arg(instances != 0 ? QString::number(instances) : QStringLiteral("unknown"));
        }
        QB_LOG_ERROR(QStringLiteral("[Tracking] FSEvents stream creation failed: %1; file tracking is off, "
                                    "next try in %2 s")
                         .arg(reason)
                         .arg(double(nextRetryDelay_.count()) / 1000.0));
        return false;
    }
    // A successful creation makes the delays start over at the next failure.
    nextRetryDelay_ = std::chrono::milliseconds(0);
    const auto count = static_cast<unsigned long>(monitoredPaths_.size());
    if (stream_->start()) {
        QB_LOG_INFO(QStringLiteral("[Tracking] FSEvents started folders=%1").arg(count));
        return true;
    }
    QB_LOG_ERROR(QStringLiteral("[Tracking] FSEvents start failed folders=%1").arg(count));
    return false;
}

void FSEventsMonitor::scheduleStreamRetry() {
    // The wait doubles with each failure in a row, up to the maximum: a first delay of 1 s, for
    // instance, gives 1, 2, 4 s and so on.
    nextRetryDelay_ = nextRetryDelay_.count() == 0 ? firstRetryDelay_
                                                   : std::min(nextRetryDelay_ * 2, kMaximumStreamRetryDelay);
    if (!retryTimer_) {
        retryTimer_ = std::make_unique<QTimer>();
        retryTimer_->setSingleShot(true);
        QObject::connect(retryTimer_.get(), &QTimer::timeout, [this] {
            // The attempt is skipped if a stream has appeared meanwhile. If creation fails again,
            // startStream schedules the next try itself; if the start works, isMonitoring_ is set
            // here, since no caller is left to do so.
            if (!stream_ && startStream()) {
                isMonitoring_ = true;
            }
        });
    }
    retryTimer_->start(nextRetryDelay_);
}

void FSEventsMonitor::stopStream() {
    if (retryTimer_) {
        retryTimer_->stop();
    }
    *deliveriesOpen_ = false;
    // Batches in flight hold the flag of the stream they came from, which now stays false, so they
    // are dropped even if a new stream is running by then. Reusing one flag would let them
    // through. It is a plain bool read on the main queue, so this method must run there too.
    deliveriesOpen_ = std::make_shared<bool>(true);
    if (stream_) {
        stream_->stop();
        stream_.reset();
        QB_LOG_DEBUG(QStringLiteral("[Tracking] FSEvents stopped"));
    }
}

void FSEventsMonitor::restartStream() {
    stopStream();
    startStream();
}

bool FSEventsMonitor::addPathToMonitor(const QString& path) {
    // Only the list changes: a running stream does not pick the path up, and the next settings
    // update clears it.
    monitoredPaths_.append(path);
    return true;
}

QString FSEventsMonitor::currentAppBundleID() const {
    return activeApp_ ? activeApp_() : platform::ActiveApplication::shared().applicationID();
}

std::shared_ptr<EventSink> FSEventsMonitor::currentSink() const {
    return sink_ ? sink_ : EventSink::shared();
}

// Builds the records and hands them over at once on the calling thread, without the worker or the
// deliveriesOpen_ check.
void FSEventsMonitor::processEvents(const QStringList& paths, const QVector<std::uint32_t>& flags) {
    const std::vector<QBEventDataRef> events = makeEvents(
        paths, flags, currentAppBundleID(), platform::UserDefaults::standard().get(kTrackOnlyOpenedFilesKey));
    if (const std::shared_ptr<EventSink> sink = currentSink()) {
        sink->addEvents(events);
    }
}

void FSEventsMonitor::processEventsAside(const QStringList& paths, const QVector<std::uint32_t>& flags) {
    // What the records are stamped with is read now, when the delivery arrives.
    const QString appBundleID = currentAppBundleID();
    const bool onlyOpened = platform::UserDefaults::standard().get(kTrackOnlyOpenedFilesKey);
    // Held weakly, so a queued batch does not keep the sink alive; with no sink the batch is built
    // and dropped.
    std::weak_ptr<EventSink> sink = currentSink();
    std::shared_ptr<bool> open = deliveriesOpen_;
    if (!worker_) {
        worker_ = platform::DispatchQueue::createSerial("com.zellmoor.quenbrook.fsevents-records");
    }
    // The task takes copies and not this, so it can finish after the monitor is gone.
    worker_->async([paths, flags, appBundleID, onlyOpened, sink, open] {
        std::vector<QBEventDataRef> events = makeEvents(paths, flags, appBundleID, onlyOpened);
        // The worker posts in the order of the deliveries, and the main queue keeps that order.
        platform::DispatchQueue::main().async([sink, open, events = std::move(events)] {
            if (const std::shared_ptr<EventSink> target = sink.lock(); target && *open) {
                target->addEvents(events);
            }
        });
    });
}

std::vector<QBEventDataRef> FSEventsMonitor::makeEvents(const QStringList& paths,
                                                        const QVector<std::uint32_t>& flags,
                                                        const QString& appBundleID, bool onlyOpened) {
    std::vector<QBEventDataRef> events;
    events.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        // A path without a matching flag gets 0 and is skipped in either mode.
        const std::uint32_t f = flags.value(i);
        QB_LOG_DEBUG(
            QStringLiteral("Processing item at index %1 with flags %2 - %3").arg(i).arg(f, 0, 16).arg(path));
        if (onlyOpened) {
            if (!(f & kRemovedOrRenamed)) {
                QB_LOG_DEBUG(QStringLiteral("Tracking only opened files. Skipping %1").arg(path));
                continue;
            }
        } else if (!(f & kItemLevelChange)) {
            QB_LOG_DEBUG(QStringLiteral("Skipping event with flag %1 for %2").arg(f, 0, 16).arg(path));
            continue;
        }
        // Flags 0x200 are dated now and 0x400 are not, though both pass kItemLevelChange; with
        // onlyOpened, 0x400 has already been skipped.
        QBEventDataRef event = (f & kDatedNow)
                                   ? QBEventData::eventWithPath(path, platform::Clock::now(), appBundleID)
                                   : QBEventData::eventWithFileAtPath(path, appBundleID);
        event->setFlags(f);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace quenbrook
