/*
 * Supplies the clock in use and a restartable one-shot timer on top of it. A call handed to the
 * clock is not withdrawn; ClockTimer lets it arrive and uses a generation count to make an
 * outdated one do nothing.
 */
#include "platform/foundation/TimerClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace quenbrook::platform {

namespace {

class SystemTimerClock : public TimerClock {
  public:
    SystemTimerClock() { timer_.start(); }

    qint64 elapsedMs() const override { return timer_.elapsed(); }

    void callAfter(int delayMs, const QObject* context, std::function<void()> action) override {
        QTimer::singleShot(delayMs, context, std::move(action));
    }

  private:
    QElapsedTimer timer_;
};

SystemTimerClock& systemClock() {
    static SystemTimerClock clock;
    return clock;
}

std::atomic<TimerClock*> installed{nullptr};

}  // namespace

TimerClock& TimerClock::current() {
    TimerClock* clock = installed.load();
    return clock ? *clock : systemClock();
}

void TimerClock::install(TimerClock* clock) {
    installed.store(clock);
}

ClockTimer::ClockTimer(QObject* owner, std::function<void()> action)
    : owner_(owner), state_(std::make_shared<State>()) {
    state_->action = std::move(action);
}

void ClockTimer::start(int delayMs) {
    const quint64 generation = ++state_->generation;
    state_->active = true;
    // The call shares the state, so it can still read it after the ClockTimer is gone. After two
    // starts the first call carries 1, finds 2 and returns.
    TimerClock::current().callAfter(delayMs, owner_, [state = state_, generation] {
        if (state->generation != generation || !state->active) {
            return;
        }
        // Cleared before the action runs, so the action may call start again and stay active.
        state->active = false;
        if (state->action) {
            state->action();
        }
    });
}

void ClockTimer::stop() {
    ++state_->generation;
    state_->active = false;
}

bool ClockTimer::isActive() const {
    return state_->active;
}

}  // namespace quenbrook::platform
