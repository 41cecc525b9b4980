/*
 * Keeps one process-wide pipeline behind a mutex, both created on first use; setShared replaces it
 * and shared hands out a copy.
 */
#include "capture/LocalAPIURLPipeline.h"

#include <mutex>

namespace quenbrook {

namespace {
std::mutex& pipelineMutex() {
    static std::mutex mutex;
    return mutex;
}
LocalAPIURLPipeline& sharedPipeline() {
    static LocalAPIURLPipeline pipeline;
    return pipeline;
}
}  // namespace

void LocalAPIURLPipeline::setShared(LocalAPIURLPipeline pipeline) {
    std::lock_guard lock(pipelineMutex());
    sharedPipeline() = std::move(pipeline);
}

LocalAPIURLPipeline LocalAPIURLPipeline::shared() {
    std::lock_guard lock(pipelineMutex());
    // Copied before the lock is released, so callers run the functions without holding it.
    return sharedPipeline();
}

}  // namespace quenbrook
