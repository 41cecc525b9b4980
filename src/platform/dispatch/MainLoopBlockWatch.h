#pragma once

// Measures how long the main thread went without serving its event loop: a precise timer ticks every
// few milliseconds while the watch runs, and the longest gap between two ticks (less the interval) is
// the longest stretch in which no queued work, input or paint could have been handled. The stretch
// from `start()` to the first tick (work done before the loop runs) is kept apart.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>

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
};

}  // namespace quenbrook::platform
