/*
 * Keeps one process-wide sink that threads fetch or replace under a mutex; shared() returns null
 * until setShared() has stored one.
 */
#include "tracking/QBEventSink.h"

#include <mutex>

namespace quenbrook {

namespace {
std::mutex sinkMutex;
// Callers must hold sinkMutex for as long as they use the returned reference.
std::shared_ptr<QBEventSink>& sharedSink() {
    static std::shared_ptr<QBEventSink> sink;
    return sink;
}
}  // namespace

std::shared_ptr<QBEventSink> QBEventSink::shared() {
    std::lock_guard lock(sinkMutex);
    return sharedSink();
}

void QBEventSink::setShared(std::shared_ptr<QBEventSink> sink) {
    std::lock_guard lock(sinkMutex);
    sharedSink() = std::move(sink);
}

}  // namespace quenbrook
