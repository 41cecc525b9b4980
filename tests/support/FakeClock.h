/*
 * Keeps a settable time behind a mutex and installs a provider that returns it as the program's
 * clock, so other threads can read the time while a test moves it. The destructor installs an
 * empty provider.
 */
#pragma once

#include "platform/foundation/Clock.h"

#include <QDateTime>

#include <memory>
#include <mutex>

namespace quenbrook::test {

// Replaces the program's clock while it lives; time moves only when the test says so.
class FakeClock {
  public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2025, 1, 2), QTime(10, 11, 12), Qt::UTC))
        : state_(std::make_shared<State>()) {
        state_->now = start;
        // The provider shares ownership of the state instead of capturing `this`, so a copy of it
        // that outlives this object still reads valid memory.
        auto state = state_;
        platform::Clock::setNowProvider([state] {
            std::lock_guard lock(state->mutex);
            return state->now;
        });
    }
    ~FakeClock() { platform::Clock::setNowProvider({}); }

    QDateTime now() const {
        std::lock_guard lock(state_->mutex);
        return state_->now;
    }
    void advance(qint64 seconds) {
        std::lock_guard lock(state_->mutex);
        state_->now = state_->now.addSecs(seconds);
    }
    void set(const QDateTime& time) {
        std::lock_guard lock(state_->mutex);
        state_->now = time;
    }

  private:
    struct State {
        std::mutex mutex;
        QDateTime now;
    };
    std::shared_ptr<State> state_;
};

}  // namespace quenbrook::test
