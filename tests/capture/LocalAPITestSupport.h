#pragma once

// Fakes and helpers shared by the local API tests: a scripted approval presenter, a page pipeline
// with a shared sliding-window limiter and a free port range on the loopback.
#include "LogCapture.h"
#include "WaitFor.h"
#include "capture/LocalAPIPairingApprovalPresenting.h"
#include "capture/LocalAPIURLPipeline.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/LoopbackListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace quenbrook::test {

// Answers approval requests as the test says: at once with a scripted decision, or held until the
// test answers. Counts how many alerts were shown.
class ScriptedApprovalPresenter : public LocalAPIPairingApprovalPresenting {
  public:
    void present(const LocalAPIPairingApprovalRequest& request,
                 std::function<void(LocalAPIPairingApprovalDecision)> completion) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (automatic_) {
            const auto decision = *automatic_;
            platform::DispatchQueue::main().async([completion, decision] { completion(decision); });
            return;
        }
        held_.push_back(std::move(completion));
    }
    void answerAutomatically(std::optional<LocalAPIPairingApprovalDecision> decision) {
        std::lock_guard lock(mutex_);
        automatic_ = decision;
    }
    // Answers the oldest held request on the main thread; false when none is held.
    bool answer(LocalAPIPairingApprovalDecision decision) {
        std::function<void(LocalAPIPairingApprovalDecision)> completion;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) {
                return false;
            }
            completion = std::move(held_.front());
            held_.pop_front();
        }
        completion(decision);
        return true;
    }
    int shown() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(requests_.size());
    }
    std::vector<LocalAPIPairingApprovalRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<LocalAPIPairingApprovalDecision> automatic_;
    std::vector<LocalAPIPairingApprovalRequest> requests_;
    std::deque<std::function<void(LocalAPIPairingApprovalDecision)>> held_;
};

// A monotonic clock the test moves by hand.
struct ManualMonotonicClock {
    std::shared_ptr<std::atomic<qint64>> milliseconds = std::make_shared<std::atomic<qint64>>(1000000);
    std::function<qint64()> function() const {
        auto ms = milliseconds;
        return [ms] { return ms->load(); };
    }
    void advanceSeconds(qint64 seconds) { milliseconds->fetch_add(seconds * 1000); }
};

// Stands in for the page pipeline: one sliding window of 60 pages in 60 s that the scheme side
// (`schemeRequest`) and the API share, and a record of the submitted pages.
class FakePagePipeline {
  public:
    explicit FakePagePipeline(ManualMonotonicClock clock) : clock_(std::move(clock)) {}

    bool allowsRequest() {
        std::lock_guard lock(mutex_);
        const qint64 now = clock_.milliseconds->load();
        std::erase_if(times_, [now](qint64 t) { return now - t >= 60000; });
        if (times_.size() >= 60) {
            return false;
        }
        times_.push_back(now);
        return true;
    }
    // What the quenbrook-add scheme does first for each request.
    bool schemeRequest() { return allowsRequest(); }

    LocalAPIURLPipeline pipeline() {
        LocalAPIURLPipeline p;
        p.allowsRequest = [this] { return allowsRequest(); };
        p.logRateLimitExceeded = [this] {
            std::lock_guard lock(mutex_);
            ++rateLimitLogs_;
        };
        p.sanitizedText = [](const std::optional<QString>& text) -> std::optional<QString> {
            if (!text || text->trimmed().isEmpty()) {
                return std::nullopt;
            }
            return text->trimmed();
        };
        p.sanitizedFaviconString = p.sanitizedText;
        p.submitURLAdd = [this](const LocalAPIURLPipeline::Parameters& parameters) {
            std::lock_guard lock(mutex_);
            submitted_.push_back(parameters);
            if (!parameters.urlString.contains(QLatin1String("://"))) {
                return LocalAPIURLPipeline::Result::invalidURL;
            }
            if (parameters.urlString.contains(QLatin1String("blocked"))) {
                return LocalAPIURLPipeline::Result::filtered;
            }
            return LocalAPIURLPipeline::Result::accepted;
        };
        return p;
    }
    std::vector<LocalAPIURLPipeline::Parameters> submitted() const {
        std::lock_guard lock(mutex_);
        return submitted_;
    }
    int rateLimitLogs() const {
        std::lock_guard lock(mutex_);
        return rateLimitLogs_;
    }

  private:
    ManualMonotonicClock clock_;
    mutable std::mutex mutex_;
    std::vector<qint64> times_;
    std::vector<LocalAPIURLPipeline::Parameters> submitted_;
    int rateLimitLogs_ = 0;
};

// Whether 127.0.0.1:`port` can be bound right now.
inline bool loopbackPortIsFree(int port) {
    return platform::LoopbackListener::listen(port, nullptr) != nullptr;
}

// Ten consecutive free loopback ports away from the program's own range, so tests running side by
// side and a running copy of the program do not meet.
inline std::vector<int> freePortRange() {
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                        static_cast<unsigned>(QElapsedTimer().msecsSinceReference()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + static_cast<int>(random() % 2000) * 10;
        std::vector<int> ports;
        for (int port = base; port < base + 10 && loopbackPortIsFree(port); ++port) {
            ports.push_back(port);
        }
        if (ports.size() == 10) {
            return ports;
        }
    }
    return {};
}

}  // namespace quenbrook::test
