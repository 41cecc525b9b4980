/*
 * Holds one process-wide script runner behind a mutex and passes scripts to a copy of it.
 */
#include "items/HookmarkScriptRunner.h"

#include <mutex>

namespace quenbrook {

namespace {
std::mutex& runnerMutex() {
    static std::mutex mutex;
    return mutex;
}
HookmarkScriptRunner::Runner& installedRunner() {
    static HookmarkScriptRunner::Runner runner;
    return runner;
}
}  // namespace

std::optional<QVariant> HookmarkScriptRunner::run(const QString& source) {
    Runner runner;
    {
        // The lock covers just the copy, so a long script delays neither setRunner nor another
        // run.
        std::lock_guard lock(runnerMutex());
        runner = installedRunner();
    }
    if (!runner) {
        return std::nullopt;
    }
    return runner(source);
}

void HookmarkScriptRunner::setRunner(Runner runner) {
    std::lock_guard lock(runnerMutex());
    installedRunner() = std::move(runner);
}

}  // namespace quenbrook
