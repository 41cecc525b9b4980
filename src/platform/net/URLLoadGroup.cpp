/*
 * Passes reads on to another loader and remembers the running ones, so that ending the group can
 * cancel them together. A mutex guards the shared state, but tasks are cancelled and completions
 * run outside it, so they may call back into the group.
 */
#include "platform/net/URLLoadGroup.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLLoadingError.h"

#include <atomic>
#include <vector>

namespace quenbrook::platform {

namespace {

// Returned for a read refused after the end; its Cancelled answer is already queued, so there is
// nothing to stop.
class EndedTask final : public URLLoadTask {
  public:
    void cancel() override {}
};

}  // namespace

URLLoadGroup::URLLoadGroup(std::shared_ptr<URLDataLoading> loader) : loader_(std::move(loader)) {}

void URLLoadGroup::loadData(const URLRequest& request, Completion completion) {
    // Dropping the returned task is fine, as the group keeps its own reference while the read
    // runs.
    startLoad(request, std::move(completion));
}

std::shared_ptr<URLLoadTask> URLLoadGroup::startLoad(const URLRequest& request, Completion completion) {
    quint64 id = 0;
    bool ended = false;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextID++;
        ended = state_->ended;
    }
    if (ended) {
        // Never reaches the loader, so never the network.
        DispatchQueue::global().async([completion = std::move(completion)] {
            completion(std::nullopt, std::nullopt,
                       makeURLLoadingError(URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled")));
        });
        return std::make_shared<EndedTask>();
    }
    // The task is known to the group only once the loader answers; a read that ends first is not kept.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Weak, because the state holds the running tasks and a task may hold this completion: a
    // strong reference could close a cycle. If the group is gone, the completion still runs.
    std::weak_ptr<State> weakState = state_;
    std::shared_ptr<URLLoadTask> task = loader_->startLoad(
        request,
        [weakState, id, finished, completion = std::move(completion)](
            std::optional<QByteArray> data, std::optional<URLResponse> response, std::optional<Error> error) {
            if (const auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                finished->store(true);
                state->running.erase(id);
            }
            completion(std::move(data), std::move(response), std::move(error));
        });
    bool cancelNow = false;
    {
        // end may have run since the first check, and it could not see this task, so the cancel is
        // made up for here. If the read has already answered, storing it would leave an entry that
        // nothing erases.
        std::lock_guard lock(state_->mutex);
        if (state_->ended) {
            cancelNow = true;
        } else if (!finished->load()) {
            state_->running.emplace(id, task);
        }
    }
    if (cancelNow) {
        task->cancel();
    }
    return task;
}

void URLLoadGroup::end() {
    std::vector<std::shared_ptr<URLLoadTask>> running;
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
        for (auto& [id, task] : state_->running) {
            running.push_back(std::move(task));
        }
        state_->running.clear();
    }
    for (const auto& task : running) {
        task->cancel();
    }
}

bool URLLoadGroup::hasEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

}  // namespace quenbrook::platform
