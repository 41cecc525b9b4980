#pragma once

#include "platform/foundation/TimerClock.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace quenbrook::test {

// The program's timer clock while it lives, and the driver of Qt's animations on the main thread: time
// moves only when the test moves it. Delayed calls run in the order they fall due; running animations
// get a frame every 16 ms of this clock.
class ManualClock : public platform::TimerClock {
  public:
    static constexpr qint64 kFrameMs = 16;

    ManualClock() : driver_(*this) {
        platform::TimerClock::install(this);
        driver_.install();
    }
    ~ManualClock() override {
        driver_.uninstall();
        platform::TimerClock::install(nullptr);
    }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    qint64 elapsedMs() const override { return now_; }

    void callAfter(int delayMs, const QObject* context, std::function<void()> action) override {
        calls_.push_back({now_ + std::max(delayMs, 0), nextOrder_++, const_cast<QObject*>(context),
                          context != nullptr, std::move(action)});
    }

    // Whether a delayed call or an animation waits on this clock.
    bool hasPending() const { return !calls_.empty() || driver_.isRunning(); }

    // Moves time on by `ms`, frame by frame, with the events posted meanwhile delivered.
    void advance(qint64 ms) {
        const qint64 target = now_ + ms;
        do {
            step(std::min(target, now_ + kFrameMs));
        } while (now_ < target);
        QCoreApplication::processEvents();
    }

    // Until the condition holds: moves time on while anything waits on this clock, and otherwise waits
    // for events in real time (a window's activation, another thread's answer). False after the limit
    // in real time, or a minute of this clock.
    bool advanceUntil(const std::function<bool()>& condition, int realLimitMs = 10000) {
        const QDeadlineTimer deadline(realLimitMs);
        const qint64 clockLimit = now_ + 60000;
        while (true) {
            QCoreApplication::processEvents();
            if (condition()) {
                return true;
            }
            if (deadline.hasExpired()) {
                return false;
            }
            if (hasPending() && now_ < clockLimit) {
                step(now_ + kFrameMs);
            } else if (QTest::qWaitFor(condition, 10)) {
                return true;
            }
        }
    }

  private:
    // Plays Qt's animations on this clock: a frame on each step while any runs.
    class Driver : public QAnimationDriver {
      public:
        explicit Driver(const ManualClock& clock) : clock_(clock) {}
        qint64 elapsed() const override { return clock_.now_ - startedAt_; }

      protected:
        void start() override {
            startedAt_ = clock_.now_;
            QAnimationDriver::start();
        }

      private:
        const ManualClock& clock_;
        qint64 startedAt_ = 0;
    };

    struct Call {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> action;
    };

    // Runs what falls due up to `to` in order, then gives the animations their frame there.
    void step(qint64 to) {
        // Animations start and timers register through posted events.
        QCoreApplication::processEvents();
        while (true) {
            auto next = std::min_element(calls_.begin(), calls_.end(), [](const Call& a, const Call& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == calls_.end() || next->due > to) {
                break;
            }
            Call call = std::move(*next);
            calls_.erase(next);
            now_ = std::max(now_, call.due);
            if (!call.hasContext || call.context) {
                call.action();
            }
        }
        now_ = to;
        if (driver_.isRunning()) {
            driver_.advance();
        }
    }

    qint64 now_ = 0;
    quint64 nextOrder_ = 0;
    std::vector<Call> calls_;
    Driver driver_;
};

}  // namespace quenbrook::test
