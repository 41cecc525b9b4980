#pragma once

#include "platform/files/EventStream.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/foundation/ObserverToken.h"
#include "tracking/EventSink.h"
#include "tracking/QBMonitorProtocol.h"

#include <QStringList>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quenbrook {

// The file-system monitor: watches the watched folders through one inotify event stream
// (platform/files/EventStream) and hands every item-level change, as event records stamped with the
// active application, to the index processor. Main thread only.
class FSEventsMonitor : public QBMonitorProtocol {
  public:
    static FSEventsMonitor& sharedFSEventsMonitor();

    // Registers for the rules notification on the main queue.
    FSEventsMonitor();
    ~FSEventsMonitor() override;
    FSEventsMonitor(const FSEventsMonitor&) = delete;
    FSEventsMonitor& operator=(const FSEventsMonitor&) = delete;

    bool startMonitoring() override;
    void stopMonitoring() override;
    bool isMonitoring() const override { return isMonitoring_; }
    void updateFromIndexSettings(const QVariantList& rules) override;

    bool startStream();
    void stopStream();
    void restartStream();

    bool addPathToMonitor(const QString& path);
    QStringList monitoredPaths() const { return monitoredPaths_; }
    void clearMonitoredPaths() { monitoredPaths_.clear(); }
    void setLatency(double latency) { latency_ = latency; }

    // One delivery of the stream: parallel lists of paths and flag words.
    void processEvents(const QStringList& paths, const QVector<std::uint32_t>& flags);

    // Wiring: where batches go (the shared sink when unset), who owns the panel (the X11 active
    // application when unset), and who hears of renames.
    void setEventSink(std::shared_ptr<EventSink> sink) { sink_ = std::move(sink); }
    void setActiveApplicationProvider(std::function<QString()> provider) { activeApp_ = std::move(provider); }
    void setMoveMapSink(std::shared_ptr<platform::MoveMapSink> sink) { moveSink_ = std::move(sink); }
    // The running stream, if any (tests).
    platform::EventStream* stream() const { return stream_.get(); }

    // A stream that cannot be created (no inotify instance left) is tried again after this delay,
    // doubled on every failure up to the maximum.
    static constexpr std::chrono::milliseconds kFirstStreamRetryDelay{5000};
    static constexpr std::chrono::milliseconds kMaximumStreamRetryDelay{600000};
    void setFirstStreamRetryDelay(std::chrono::milliseconds delay) { firstRetryDelay_ = delay; }

  private:
    QStringList expandedPaths() const;
    void scheduleStreamRetry();

    QStringList monitoredPaths_;
    double latency_ = 1.0;
    bool isMonitoring_ = false;
    std::unique_ptr<platform::EventStream> stream_;
    std::unique_ptr<QTimer> retryTimer_;
    std::chrono::milliseconds firstRetryDelay_ = kFirstStreamRetryDelay;
    std::chrono::milliseconds nextRetryDelay_{0};
    platform::ObserverToken rulesObserver_;
    std::shared_ptr<EventSink> sink_;
    std::function<QString()> activeApp_;
    // Moves go to the map bookmarks consult, unless a test sets another sink.
    std::shared_ptr<platform::MoveMapSink> moveSink_{&platform::RecordedMoveMap::shared(),
                                                     [](platform::MoveMapSink*) {}};
};

}  // namespace quenbrook
