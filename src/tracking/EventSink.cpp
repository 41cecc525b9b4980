/*
 * Holds the one process-wide event receiver behind a mutex; callers get their own shared
 * reference, so replacing it does not destroy one still in use.
 */
#include "tracking/EventSink.h"

#include <mutex>

namespace quenbrook {

namespace {
std::mutex sinkMutex;
std::shared_ptr<EventSink>& sharedSink() {
    static std::shared_ptr<EventSink> sink;
    return sink;
}
}  // namespace

std::shared_ptr<EventSink> EventSink::shared() {
    std::lock_guard lock(sinkMutex);
    return sharedSink();
}

void EventSink::setShared(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(sinkMutex);
    sharedSink() = std::move(sink);
}

}  // namespace quenbrook
