#pragma once

// Measures how long the main thread went without serving its event loop: a precise timer ticks every
// few milliseconds while the watch runs, and the longest gap between two ticks (less the interval) is
// the longest stretch in which no queued work, input or paint could have been handled. The stretch
// from `start()` to the first tick (work done before the loop runs) is kept apart. Blocks at least as
// long as the report threshold are kept one by one (where they began and how long they were), so a
// start-up can say which stretches were long, not only the longest.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class QTimer;

namespace quenbrook::platform {

class MainLoopBlockWatch : public QObject {
  public:
    // Main thread only.
    explicit MainLoopBlockWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(2));
    ~MainLoopBlockWatch() override;

    void start();
    void stop();
    bool isRunning() const;

    // Any thread: the longest block of the running loop so far, in milliseconds.
    double longestBlockMilliseconds() const;
    // Any thread: the milliseconds from `start()` until the loop first served the watch (-1 before).
    double firstTurnMilliseconds() const;

    struct Block {
        double startMilliseconds = 0;  // after start(), when the loop last turned before the block
        double milliseconds = 0;
        bool operator==(const Block&) const = default;
    };
    // Blocks of at least `threshold` are kept in `longBlocks()` (none are kept before this is set).
    void setReportThreshold(std::chrono::milliseconds threshold);
    // Main thread: the blocks of at least the report threshold since start(), in order.
    const std::vector<Block>& longBlocks() const { return longBlocks_; }

    // A tick seen at `elapsedNanoseconds` after start (exposed for the tests of the bookkeeping).
    void noteTick(qint64 elapsedNanoseconds);

  private:
    std::chrono::milliseconds interval_;
    std::unique_ptr<QTimer> timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;  // ns since start
    bool ticked_ = false;
    std::atomic<qint64> longestNanoseconds_{0};
    std::atomic<qint64> firstTurnNanoseconds_{-1};
    qint64 reportThresholdNanoseconds_ = -1;
    std::vector<Block> longBlocks_;
};

}  // namespace quenbrook::platform
