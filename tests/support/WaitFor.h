#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quenbrook::test {

// A value handed over once from another thread; `wait` gives up after the limit so a lost completion
// fails its test instead of hanging it.
template <typename T>
class Handoff {
  public:
    Handoff() : promise_(std::make_shared<std::promise<T>>()), future_(promise_->get_future()) {}

    // A callable that delivers the value; keeps the promise alive on its own.
    auto setter() const {
        return [promise = promise_](T value) { promise->set_value(std::move(value)); };
    }

    std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        if (future_.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return future_.get();
    }

  private:
    std::shared_ptr<std::promise<T>> promise_;
    std::future<T> future_;
};

// Runs the main event loop until the condition holds; false when it did not within the limit.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Waits until everything queued on the main queue before the call has run (deliveries, answers):
// a check for what must not have happened is then no guess about timing. False after ten seconds.
inline bool drainMainQueue() {
    auto drained = std::make_shared<std::atomic<bool>>(false);
    platform::DispatchQueue::main().async([drained] { *drained = true; });
    return QTest::qWaitFor([&] { return drained->load(); }, 10000);
}

}  // namespace quenbrook::test
