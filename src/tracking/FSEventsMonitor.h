#pragma once

#include "platform/dispatch/DispatchQueue.h"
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
#include <vector>

namespace quenbrook {

// The file-system monitor: watches the watched folders through one inotify event stream
// (platform/files/EventStream) and hands every item-level change, as event records stamped with the
// active application, to the index processor. Main thread only: the records of a stream's delivery
// are made on a worker of the monitor's (a burst's delivery looks at thousands of files), and handed
// on back on the main thread, in the order of the deliveries.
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

    // One delivery of the stream: parallel lists of paths and flag words, made into records and
    // handed on at once.
    void processEvents(const QStringList& paths, const QVector<std::uint32_t>& flags);
    // The same, with the records made on the monitor's worker and handed on later, on the main
    // thread, after those of every earlier delivery.
    void processEventsAside(const QStringList& paths, const QVector<std::uint32_t>& flags);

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
    // The records of one delivery; any thread.
    static std::vector<QBEventDataRef> makeEvents(const QStringList& paths,
                                                  const QVector<std::uint32_t>& flags,
                                                  const QString& appBundleID, bool onlyOpened);
    std::shared_ptr<EventSink> currentSink() const;
    QString currentAppBundleID() const;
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
    // Where deliveries' records are made, one delivery after the other; made on the first.
    std::shared_ptr<platform::DispatchQueue> worker_;
    // Cleared when the stream stops: records still being made by then are dropped, as the stream
    // drops a delivery it had not handed over.
    std::shared_ptr<bool> deliveriesOpen_ = std::make_shared<bool>(true);
    // Moves go to the map bookmarks consult, unless a test sets another sink.
    std::shared_ptr<platform::MoveMapSink> moveSink_{&platform::RecordedMoveMap::shared(),
                                                     [](platform::MoveMapSink*) {}};
};

}  // namespace quenbrook
