/*
 * Answers time queries from a replaceable function when one is installed, else from the system's
 * wall clock in UTC or its steady clock. Both replacements share one mutex, so they can be swapped
 * while other threads ask for the time.
 */
#include "platform/foundation/Clock.h"

#include <chrono>
#include <mutex>

namespace quenbrook::platform {

namespace {
std::mutex& clockMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<QDateTime()>& provider() {
    static std::function<QDateTime()> p;
    return p;
}
std::function<double()>& uptimeProvider() {
    static std::function<double()> p;
    return p;
}
}  // namespace

QDateTime Clock::now() {
    std::lock_guard lock(clockMutex());
    // The replacement runs with the lock held, so it must not call Clock itself: the mutex is not
    // recursive.
    return provider() ? provider()() : QDateTime::currentDateTimeUtc();
}

void Clock::setNowProvider(std::function<QDateTime()> p) {
    std::lock_guard lock(clockMutex());
    provider() = std::move(p);
}

double Clock::uptime() {
    {
        std::lock_guard lock(clockMutex());
        if (uptimeProvider()) {
            return uptimeProvider()();
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Clock::setUptimeProvider(std::function<double()> p) {
    std::lock_guard lock(clockMutex());
    uptimeProvider() = std::move(p);
}

}  // namespace quenbrook::platform
