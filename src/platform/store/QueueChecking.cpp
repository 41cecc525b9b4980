/*
 * Keeps one process-wide handler for queue violations and passes each report to it, or to an
 * assertion when none is set. An atomic flag lets isActive() answer without the mutex.
 */
#include "platform/store/QueueChecking.h"

#include <atomic>
#include <mutex>

namespace quenbrook::platform {

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

QueueChecking::Handler& handlerSlot() {
    static QueueChecking::Handler h;
    return h;
}

std::atomic<bool> handlerInstalled{false};

}  // namespace

void QueueChecking::setViolationHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex());
    // Must come before the move below, which leaves handler unspecified.
    handlerInstalled = static_cast<bool>(handler);
    handlerSlot() = std::move(handler);
}

bool QueueChecking::isActive() {
#ifdef QT_NO_DEBUG
    return handlerInstalled.load();
#else
    return true;
#endif
}

void QueueChecking::reportViolation(const QString& message) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        // Copied so the handler runs unlocked and may itself call setViolationHandler() without
        // deadlock.
        handler = handlerSlot();
    }
    if (handler) {
        handler(message);
        return;
    }
    Q_ASSERT_X(false, "object store", qPrintable(message));
}

}  // namespace quenbrook::platform
