/*
 * Admits or refuses requests by keeping the times of the admitted ones, oldest first, on a serial
 * queue that checkRequest enters for its callers.
 */
#include "capture/URLSchemeRateLimiter.h"

#include "capture/URLAddRequest.h"
#include "kit/logging/QBDiagnosticLog.h"

#include <cassert>

namespace quenbrook {

URLSchemeRateLimiter::URLSchemeRateLimiter(MonotonicClock clock)
    : queue_(platform::DispatchQueue::createSerial(kQueueLabel)), clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return std::chrono::steady_clock::now(); };
    }
}

URLSchemeRateLimiter& URLSchemeRateLimiter::shared() {
    static URLSchemeRateLimiter* limiter = new URLSchemeRateLimiter();  // kept until exit
    return *limiter;
}

bool URLSchemeRateLimiter::allowsRequest() {
    assert(queue_->isCurrent());
    const auto now = clock_();
    // An entry leaves at exactly the window's length: one from second 0 is dropped at second 60
    // but still counts at 59.9.
    while (!requestTimestamps_.empty() && now - requestTimestamps_.front() >= kWindow) {
        requestTimestamps_.pop_front();
    }
    if (requestTimestamps_.size() >= static_cast<size_t>(kMaxRequestsPerMinute)) {
        QBDiagnosticLog::debug(QString(URLAddRequest::kLogCategory), QString(kRateLimitExceeded));
        return false;
    }
    // Refused requests are not recorded, so retrying while over the limit does not lengthen the
    // wait.
    requestTimestamps_.push_back(now);
    return true;
}

bool URLSchemeRateLimiter::checkRequest() {
    bool allowed = false;
    queue_->sync([&] { allowed = allowsRequest(); });
    return allowed;
}

}  // namespace quenbrook
