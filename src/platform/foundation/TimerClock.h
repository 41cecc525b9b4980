#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace quenbrook::platform {

// Time for animations, graces, debounces and throttles on the main thread: a monotonic reading and
// calls after a delay. The system's clock runs the calls on Qt's timers (and Qt's animations on its own
// driver); a test installs a clock it moves by hand, so a slide or a debounce passes in one step of that
// clock instead of in real time.
// In the program: SystemTimerClock (platform/foundation/TimerClock.cpp).
class TimerClock {
  public:
    virtual ~TimerClock() = default;

    // Milliseconds on this clock's monotonic time line.
    virtual qint64 elapsedMs() const = 0;
    // Calls `action` once, `delayMs` from now, on `context`'s thread; never if `context` is destroyed
    // first.
    virtual void callAfter(int delayMs, const QObject* context, std::function<void()> action) = 0;

    // The clock in use: the system's unless another is installed.
    static TimerClock& current();
    // Installs a clock; null restores the system's. The caller keeps it alive while it is installed.
    static void install(TimerClock* clock);
};

// A one-shot timer on the clock in use, restarted by each start (a debounce, a grace). Stops when its
// owner is destroyed.
class ClockTimer {
  public:
    ClockTimer(QObject* owner, std::function<void()> action);

    // (Re)starts the countdown; a pending call is dropped.
    void start(int delayMs);
    void stop();
    bool isActive() const;

  private:
    struct State {
        std::function<void()> action;
        quint64 generation = 0;
        bool active = false;
    };
    QObject* owner_;
    std::shared_ptr<State> state_;
};

}  // namespace quenbrook::platform
