#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quenbrook::platform {

// A queue of work items in the spirit of a serial dispatch queue.
//
// - The main queue runs its blocks on the Qt event loop of the main (GUI) thread.
// - A serial queue owns one worker thread with its own Qt event loop, so timers and queued calls made
//   from its blocks work there too.
// - The global queues run blocks concurrently on a shared thread pool.
//
// `sync` runs the block inline when the caller already runs on the queue (for the main queue: when it
// is called on the main thread), so nested synchronous calls never deadlock.
// In the program: MainQueue, SerialQueue and GlobalQueue (platform/dispatch/DispatchQueue.cpp).
class DispatchQueue {
  public:
    enum class Kind { Main, Serial, Global };
    enum class Priority { Low, Default, High };
    using Block = std::function<void()>;

    virtual ~DispatchQueue() = default;
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& main();
    static DispatchQueue& global(Priority priority = Priority::Default);
    // A new serial queue with one worker thread named after the label. The worker stops when the
    // last reference goes away, after running what was queued before.
    static std::shared_ptr<DispatchQueue> createSerial(const std::string& label);
    // How many serial queue workers still exist (a queue's worker goes with the queue).
    static int liveSerialWorkerCount();

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    virtual void async(Block block) = 0;
    virtual void sync(const Block& block) = 0;
    virtual void after(std::chrono::milliseconds delay, Block block) = 0;
    // Whether the calling thread is running this queue's work right now.
    virtual bool isCurrent() const = 0;

    // The label of the queue whose block the calling thread runs, or empty when it runs none.
    // The main thread reports the main queue's label.
    static std::string currentLabel();
    // Whether the calling thread is the application's main (GUI) thread.
    static bool isMainThread();
    // Called once the main event loop has ended for good: a `sync` onto the main queue from another
    // thread, waiting or to come, then returns without running its block rather than waiting for a
    // loop that will not run again, so workers can finish while the main thread waits for them.
    static void closeMain();
    static bool isMainClosed();

    static constexpr const char* kMainQueueLabel = "com.zellmoor.quenbrook.main-thread";
    static constexpr const char* kGlobalLowLabel = "com.zellmoor.quenbrook.root.low-priority";
    static constexpr const char* kGlobalDefaultLabel = "com.zellmoor.quenbrook.root.default-priority";
    static constexpr const char* kGlobalHighLabel = "com.zellmoor.quenbrook.root.high-priority";
    static bool isGlobalLabel(const std::string& label);

  protected:
    DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

  private:
    std::string label_;
    Kind kind_;
};

// Runs the block on the calling thread's Qt event loop after the delay; 0 means the next pass of the
// loop. The calling thread must run an event loop (the main thread and serial queue workers do).
void RunBlockAfterDelay(std::function<void()> block, double delaySeconds);

// The full name of the calling thread as set through this layer (Linux keeps only 15 bytes of a
// thread's name, so the full text is kept here), else empty.
std::string currentThreadName();
void setCurrentThreadName(const std::string& name);
// The kernel's id of the calling thread.
unsigned long currentThreadId();

}  // namespace quenbrook::platform
