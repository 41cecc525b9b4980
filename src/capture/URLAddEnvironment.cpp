/*
 * Keeps one process-wide environment behind a mutex: `install` replaces it whole, and `shared`
 * hands out a copy.
 */
#include "capture/URLAddEnvironment.h"

#include "capture/URLFilteringCache.h"
#include "capture/URLSchemeRateLimiter.h"

#include <mutex>

namespace quenbrook {

namespace {

std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

URLAddEnvironment& installedEnvironment() {
    static URLAddEnvironment environment;
    return environment;
}

}  // namespace

URLAddEnvironment URLAddEnvironment::shared() {
    URLAddEnvironment environment;
    {
        // The lock covers only the copying; the shared filter and limiter are looked up after it
        // is released and set in the copy, not in the installed environment.
        std::lock_guard lock(environmentMutex());
        environment = installedEnvironment();
    }
    if (!environment.filter) {
        environment.filter = URLFilteringCache::shared();
    }
    if (!environment.limiter) {
        environment.limiter = &URLSchemeRateLimiter::shared();
    }
    return environment;
}

void URLAddEnvironment::install(URLAddEnvironment environment) {
    std::lock_guard lock(environmentMutex());
    installedEnvironment() = std::move(environment);
}

}  // namespace quenbrook
