#pragma once

#include "platform/net/URLDataLoading.h"

#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>

namespace quenbrook::platform {

// The reads one piece of work makes through a loader, so it can stop them together: `end` cancels those
// still running, and any read asked of the group afterwards completes with Cancelled without reaching
// the network. Thread-safe.
class URLLoadGroup final : public URLDataLoading {
  public:
    explicit URLLoadGroup(std::shared_ptr<URLDataLoading> loader);

    void loadData(const URLRequest& request, Completion completion) override;
    std::shared_ptr<URLLoadTask> startLoad(const URLRequest& request, Completion completion) override;

    void end();
    bool hasEnded() const;

  private:
    struct State {
        std::mutex mutex;
        bool ended = false;
        quint64 nextID = 0;
        std::map<quint64, std::shared_ptr<URLLoadTask>> running;
    };

    std::shared_ptr<URLDataLoading> loader_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quenbrook::platform
