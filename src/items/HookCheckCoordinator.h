#pragma once

#include "items/HookmarkScriptRunner.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>

#include <functional>
#include <memory>

namespace quenbrook {

namespace platform {
class DispatchQueue;
}

// Runs the Hookmark check scripts one at a time on a serial worker, so a list scrolled back and forth
// never floods Hookmark, and lets every caller that asks about an item while its check runs share
// that one run. Callers are never blocked: answers arrive on the main queue.
class HookCheckCoordinator {
  public:
    static constexpr const char* kQueueLabel = "com.zellmoor.quenbrook.hookCheckAppleScript";

    using Completion = std::function<void(bool hasHookItems)>;

    // The coordinator of the process, made on first use and kept to the end.
    static HookCheckCoordinator& shared();

    // Scripts go through `runner`; the program's script runner when empty.
    explicit HookCheckCoordinator(HookmarkScriptRunner::Runner runner = {});
    ~HookCheckCoordinator();
    HookCheckCoordinator(const HookCheckCoordinator&) = delete;
    HookCheckCoordinator& operator=(const HookCheckCoordinator&) = delete;

    // Whether the item has hooked bookmarks: true only when the script ran and returned true; a
    // script that does not compile, fails or returns nothing answers false. When a check of the same
    // item is running, no script is run and the completion gets that check's answer. The completion
    // runs on the main queue. Any thread.
    void check(const platform::ManagedObjectID& itemID, const QString& script, Completion completion);

    // How many items are being checked right now.
    int inFlightCount() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace quenbrook
