#include "items/HookCheckCoordinator.h"

#include "platform/dispatch/DispatchQueue.h"

#include <map>
#include <mutex>
#include <vector>

namespace quenbrook {

struct HookCheckCoordinator::State {
    HookmarkScriptRunner::Runner runner;
    mutable std::mutex mutex;
    // The callers waiting for each running check; an entry exists exactly while its script runs.
    std::map<platform::ManagedObjectID, std::vector<Completion>> inFlightChecks;
};

HookCheckCoordinator& HookCheckCoordinator::shared() {
    // Lives to the end of the process: checks still queued at exit must find it.
    static auto* coordinator = new HookCheckCoordinator();
    return *coordinator;
}

HookCheckCoordinator::HookCheckCoordinator(HookmarkScriptRunner::Runner runner)
    : state_(std::make_shared<State>()) {
    state_->runner = runner ? std::move(runner) : HookmarkScriptRunner::Runner(&HookmarkScriptRunner::run);
    queue_ = platform::DispatchQueue::createSerial(kQueueLabel);
}

HookCheckCoordinator::~HookCheckCoordinator() = default;

void HookCheckCoordinator::check(const platform::ManagedObjectID& itemID, const QString& script,
                                 Completion completion) {
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->inFlightChecks.find(itemID);
        if (it != state_->inFlightChecks.end()) {
            it->second.push_back(std::move(completion));
            return;
        }
        state_->inFlightChecks[itemID].push_back(std::move(completion));
    }
    // The block holds the state, never the queue, so the last reference to the queue is never dropped
    // on its own worker.
    queue_->async([state = state_, itemID, script] {
        const std::optional<QVariant> result = state->runner(script);
        const bool answer = result.has_value() && result->isValid() && result->toBool();
        std::vector<Completion> waiting;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->inFlightChecks.find(itemID);
            if (it != state->inFlightChecks.end()) {
                waiting = std::move(it->second);
                state->inFlightChecks.erase(it);
            }
        }
        platform::DispatchQueue::main().async([waiting = std::move(waiting), answer] {
            for (const Completion& completion : waiting) {
                if (completion) {
                    completion(answer);
                }
            }
        });
    });
}

int HookCheckCoordinator::inFlightCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->inFlightChecks.size());
}

}  // namespace quenbrook
