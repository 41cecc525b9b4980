#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// Coalesces requests into runs of one action on the main queue, at most one run per interval: a
// burst of store changes costs one re-fetch. `schedule` may be called on any thread; the state is
// only touched on the main thread. Destroying the throttle cancels a pending run.
class ThrottledMainQueueAction {
  public:
    using Action = std::function<void()>;
    // Runs the block on the main queue after the delay in seconds (0: a later pass of the main queue).
    using Scheduler = std::function<void(double delaySeconds, std::function<void()> block)>;

    static constexpr double kDefaultMinimumInterval = 0.1;

    ThrottledMainQueueAction(double minimumInterval, Action action);
    // With a scheduler of the caller's (tests drive the delays by hand).
    ThrottledMainQueueAction(double minimumInterval, Action action, Scheduler scheduler);
    ~ThrottledMainQueueAction();
    ThrottledMainQueueAction(const ThrottledMainQueueAction&) = delete;
    ThrottledMainQueueAction& operator=(const ThrottledMainQueueAction&) = delete;

    void schedule();

    double minimumInterval() const;
    bool isScheduled() const;
    std::optional<double> lastRunUptime() const;

  private:
    struct State;
    static void scheduleOnMain(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace quenbrook
