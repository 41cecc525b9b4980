#include "platform/foundation/Clock.h"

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
}  // namespace

QDateTime Clock::now() {
    std::lock_guard lock(clockMutex());
    return provider() ? provider()() : QDateTime::currentDateTimeUtc();
}

void Clock::setNowProvider(std::function<QDateTime()> p) {
    std::lock_guard lock(clockMutex());
    provider() = std::move(p);
}

}  // namespace quenbrook::platform
