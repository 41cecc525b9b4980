/*
 * Folds a burst of requests into one pending run and delays that run until the minimum interval
 * since the last run's start has passed. A request from another thread hops to the main queue
 * first, so the fields of `State` need no lock. Queued blocks hold `State` weakly and lock it only
 * while they work, so the throttle alone decides how long it lives.
 */
#include "items/ThrottledMainQueueAction.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quenbrook {

using platform::DispatchQueue;

struct ThrottledMainQueueAction::State {
    double minimumInterval = kDefaultMinimumInterval;
    Action action;
    Scheduler scheduler;
    bool isScheduled = false;
    std::optional<double> lastRunUptime;
};

namespace {
ThrottledMainQueueAction::Scheduler mainQueueScheduler() {
    return [](double delaySeconds, std::function<void()> block) {
        // Even a run that is due now goes through the queue, so the action does not run inside the
        // caller's `schedule`.
        if (delaySeconds <= 0) {
            DispatchQueue::main().async(std::move(block));
            return;
        }
        // Rounded up, so a run never starts before the interval has passed.
        const auto delay =
            std::chrono::milliseconds(static_cast<long long>(std::ceil(delaySeconds * 1000.0)));
        DispatchQueue::main().after(delay, std::move(block));
    };
}
}  // namespace

ThrottledMainQueueAction::ThrottledMainQueueAction(double minimumInterval, Action action)
    : ThrottledMainQueueAction(minimumInterval, std::move(action), mainQueueScheduler()) {}

ThrottledMainQueueAction::ThrottledMainQueueAction(double minimumInterval, Action action, Scheduler scheduler)
    : state_(std::make_shared<State>()) {
    state_->minimumInterval = minimumInterval;
    state_->action = std::move(action);
    state_->scheduler = scheduler ? std::move(scheduler) : mainQueueScheduler();
}

ThrottledMainQueueAction::~ThrottledMainQueueAction() = default;

void ThrottledMainQueueAction::schedule() {
    if (!DispatchQueue::isMainThread()) {
        std::weak_ptr<State> weak = state_;
        DispatchQueue::main().async([weak] {
            if (auto state = weak.lock()) {
                scheduleOnMain(state);
            }
        });
        return;
    }
    scheduleOnMain(state_);
}

void ThrottledMainQueueAction::scheduleOnMain(const std::shared_ptr<State>& state) {
    if (state->isScheduled) {
        return;
    }
    state->isScheduled = true;
    const double now = platform::Clock::uptime();
    double delay = 0;
    // With an interval of 0.5, a last run at 10.0 and a request at 10.25, the delay is 0.25 s. At
    // 10.75 the difference is negative and becomes 0, the same as before the first run.
    if (state->lastRunUptime) {
        delay = std::max(0.0, *state->lastRunUptime + state->minimumInterval - now);
    }
    std::weak_ptr<State> weak = state;
    state->scheduler(delay, [weak] {
        auto strong = weak.lock();
        if (!strong) {
            return;
        }
        // Cleared before the action runs, so a `schedule` from inside the action queues a further
        // run instead of being dropped.
        strong->isScheduled = false;
        strong->lastRunUptime = platform::Clock::uptime();
        // A copy: the action may destroy the throttle's owner, and with it the throttle.
        Action action = strong->action;
        if (action) {
            action();
        }
    });
}

double ThrottledMainQueueAction::minimumInterval() const {
    return state_->minimumInterval;
}

bool ThrottledMainQueueAction::isScheduled() const {
    return state_->isScheduled;
}

std::optional<double> ThrottledMainQueueAction::lastRunUptime() const {
    return state_->lastRunUptime;
}

}  // namespace quenbrook
