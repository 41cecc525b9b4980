#pragma once

#include <QString>
#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace quenbrook {

// The one sliding-window limit of page submissions, counted over the scheme and the local HTTP API
// together: at most 60 admitted requests in any 60 seconds of the monotonic clock.
class URLSchemeRateLimiter {
  public:
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kMaxRequestsPerMinute = 60;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr const char* kQueueLabel = "URLSchemeRateLimiter";
    static constexpr QLatin1StringView kRateLimitExceeded{"rateLimitExceeded"};

    // Without a clock the steady clock is used.
    explicit URLSchemeRateLimiter(MonotonicClock clock = {});

    static URLSchemeRateLimiter& shared();

    int maxRequestsPerMinute() const { return maxRequestsPerMinute_; }
    platform::DispatchQueue& queue() const { return *queue_; }

    // Must run on `queue()`; `checkRequest` gets there synchronously.
    bool allowsRequest();
    // Runs `allowsRequest` on the limiter's queue and waits for the answer.
    bool checkRequest();

  private:
    const int maxRequestsPerMinute_ = kMaxRequestsPerMinute;
    std::deque<std::chrono::steady_clock::time_point> requestTimestamps_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    MonotonicClock clock_;
};

}  // namespace quenbrook
