/*
 * Gives loaders that cannot stop a transfer a task whose cancel only sets a flag. The wrapped
 * completion reads that flag when the loader answers and either passes the result on or discards
 * it for a Cancelled error.
 */
#include "platform/net/URLDataLoading.h"

#include "platform/net/URLLoadingError.h"

#include <atomic>

namespace quenbrook::platform {

namespace {

class FlagTask final : public URLLoadTask {
  public:
    void cancel() override { cancelled.store(true); }
    std::atomic<bool> cancelled{false};
};

}  // namespace

std::shared_ptr<URLLoadTask> URLDataLoading::startLoad(const URLRequest& request, Completion completion) {
    auto task = std::make_shared<FlagTask>();
    loadData(request, [task, completion = std::move(completion)](std::optional<QByteArray> data,
                                                                 std::optional<URLResponse> response,
                                                                 std::optional<Error> error) {
        // The flag is read once, just before answering, so a cancel that comes later changes
        // nothing. It is atomic because cancel may run on another thread.
        if (task->cancelled.load()) {
            completion(std::nullopt, std::nullopt,
                       makeURLLoadingError(URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled")));
            return;
        }
        completion(std::move(data), std::move(response), std::move(error));
    });
    return task;
}

}  // namespace quenbrook::platform
