/*
 * Turns the ticks of a repeating timer into figures on how long the event loop stood still.
 * start() clears the figures and restarts the clock before the timer, and each timeout passes the
 * elapsed time to noteTick, which does all the bookkeeping. The two figures that other threads may
 * read are atomics, while the list of long blocks stays with the thread that ticks.
 */
#include "platform/dispatch/MainLoopBlockWatch.h"

#include <QTimer>

#include <algorithm>

namespace quenbrook::platform {

MainLoopBlockWatch::MainLoopBlockWatch(std::chrono::milliseconds interval)
    : interval_(interval), timer_(std::make_unique<QTimer>()) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(interval_);
    QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { noteTick(clock_.nsecsElapsed()); });
}

MainLoopBlockWatch::~MainLoopBlockWatch() = default;

void MainLoopBlockWatch::start() {
    lastTick_ = 0;
    ticked_ = false;
    longestNanoseconds_ = 0;
    firstTurnNanoseconds_ = -1;
    longBlocks_.clear();
    clock_.start();
    timer_->start();
}

void MainLoopBlockWatch::stop() {
    timer_->stop();
}

bool MainLoopBlockWatch::isRunning() const {
    return timer_->isActive();
}

// The first tick only sets the baseline, so work done before the loop ran never counts as a block.
void MainLoopBlockWatch::noteTick(qint64 elapsedNanoseconds) {
    if (!ticked_) {
        // Everything before the first turn of the loop ran before it could serve anything.
        firstTurnNanoseconds_ = elapsedNanoseconds;
        ticked_ = true;
        lastTick_ = elapsedNanoseconds;
        return;
    }
    const qint64 expected = std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count();
    // With a 2 ms interval, ticks at 10 ms and 15 ms give a block of 3 ms; a tick that comes early
    // would give a negative value and counts as 0.
    const qint64 block = std::max<qint64>(elapsedNanoseconds - lastTick_ - expected, 0);
    if (reportThresholdNanoseconds_ >= 0 && block >= reportThresholdNanoseconds_) {
        longBlocks_.push_back({static_cast<double>(lastTick_) / 1e6, static_cast<double>(block) / 1e6});
    }
    lastTick_ = elapsedNanoseconds;
    if (block > longestNanoseconds_) {
        longestNanoseconds_ = block;
    }
}

void MainLoopBlockWatch::setReportThreshold(std::chrono::milliseconds threshold) {
    reportThresholdNanoseconds_ = std::chrono::duration_cast<std::chrono::nanoseconds>(threshold).count();
}

double MainLoopBlockWatch::longestBlockMilliseconds() const {
    return static_cast<double>(longestNanoseconds_.load()) / 1e6;
}

double MainLoopBlockWatch::firstTurnMilliseconds() const {
    const qint64 first = firstTurnNanoseconds_.load();
    return first < 0 ? -1.0 : static_cast<double>(first) / 1e6;
}

}  // namespace quenbrook::platform
