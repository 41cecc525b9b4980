#pragma once

#include <atomic>
#include <memory>

namespace quenbrook::platform {

// What a registration keeps alive; the registry holds it weakly and skips it once inactive.
struct ObservationEntry {
    virtual ~ObservationEntry() = default;
    std::atomic<bool> active{true};
};

// Ends an observation when destroyed (or on remove()). Destroy it on the queue the observer is
// delivered on, or accept that one delivery already under way may still run.
class ObserverToken {
  public:
    ObserverToken() = default;
    explicit ObserverToken(std::shared_ptr<ObservationEntry> entry) : entry_(std::move(entry)) {}
    ~ObserverToken() { remove(); }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            remove();
            entry_ = std::move(other.entry_);
        }
        return *this;
    }

    void remove() {
        if (entry_) {
            entry_->active = false;
            entry_.reset();
        }
    }
    bool isActive() const { return static_cast<bool>(entry_); }

  private:
    std::shared_ptr<ObservationEntry> entry_;
};

}  // namespace quenbrook::platform
