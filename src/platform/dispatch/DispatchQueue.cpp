#include "platform/dispatch/DispatchQueue.h"

#include "platform/foundation/TimerClock.h"

#include <QCoreApplication>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>

namespace quenbrook::platform {

namespace {

thread_local std::string tlsQueueLabel;
std::atomic<int> liveSerialWorkers{0};
thread_local std::string tlsThreadName;

// Sets the calling thread's queue label for the lifetime of the scope.
class LabelScope {
  public:
    explicit LabelScope(const std::string& label) : previous_(tlsQueueLabel) { tlsQueueLabel = label; }
    ~LabelScope() { tlsQueueLabel = previous_; }

  private:
    std::string previous_;
};

// A synchronous call onto the main queue from another thread: the main thread runs the block unless
// the caller has given up on it, which it does only once the main loop is closed.
struct MainSyncCall {
    enum class State { Pending, Running, Done, Abandoned };
    State state = State::Pending;
};

struct MainClosing {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
};

MainClosing& mainClosing() {
    // Kept until the process ends: workers may still ask while the static objects go.
    static MainClosing* const closing = new MainClosing;
    return *closing;
}

// Held by the block posted for a call: when the application object drops the block unrun (it goes
// away with events still queued), the caller stops waiting.
struct MainSyncGuard {
    std::shared_ptr<MainSyncCall> call;
    MainSyncGuard() = default;
    MainSyncGuard(const MainSyncGuard&) = delete;
    MainSyncGuard& operator=(const MainSyncGuard&) = delete;
    ~MainSyncGuard() {
        if (!call) {
            return;
        }
        MainClosing& closing = mainClosing();
        {
            std::lock_guard lock(closing.mutex);
            if (call->state != MainSyncCall::State::Pending) {
                return;
            }
            call->state = MainSyncCall::State::Abandoned;
        }
        closing.changed.notify_all();
    }
};

int toMilliseconds(std::chrono::milliseconds delay) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
}

class MainQueue final : public DispatchQueue {
  public:
    MainQueue() : DispatchQueue(kMainQueueLabel, Kind::Main) {}

    void async(Block block) override {
        QCoreApplication* app = QCoreApplication::instance();
        assert(app && "the main queue needs a QCoreApplication");
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    }

    void sync(const Block& block) override {
        if (isCurrent()) {
            block();
            return;
        }
        QCoreApplication* app = QCoreApplication::instance();
        assert(app && "the main queue needs a QCoreApplication");
        if (!app || isMainClosed()) {
            return;
        }
        MainClosing& closing = mainClosing();
        auto call = std::make_shared<MainSyncCall>();
        auto guard = std::make_shared<MainSyncGuard>();
        guard->call = call;
        QMetaObject::invokeMethod(
            app,
            [call, guard, &block, &closing] {
                {
                    std::lock_guard lock(closing.mutex);
                    if (call->state == MainSyncCall::State::Abandoned) {
                        return;
                    }
                    call->state = MainSyncCall::State::Running;
                }
                block();
                {
                    std::lock_guard lock(closing.mutex);
                    call->state = MainSyncCall::State::Done;
                }
                closing.changed.notify_all();
            },
            Qt::QueuedConnection);
        guard.reset();
        std::unique_lock lock(closing.mutex);
        closing.changed.wait(lock, [&] {
            return call->state == MainSyncCall::State::Done ||
                   call->state == MainSyncCall::State::Abandoned ||
                   (closing.closed && call->state == MainSyncCall::State::Pending);
        });
        if (call->state == MainSyncCall::State::Pending) {
            call->state = MainSyncCall::State::Abandoned;
        }
    }

    void after(std::chrono::milliseconds delay, Block block) override {
        const int ms = toMilliseconds(delay);
        // On the timer clock in use, so a test that moves time by hand moves the main queue's delays too.
        if (isCurrent()) {
            TimerClock::current().callAfter(ms, QCoreApplication::instance(), std::move(block));
            return;
        }
        async([ms, block = std::move(block)]() mutable {
            TimerClock::current().callAfter(ms, QCoreApplication::instance(), std::move(block));
        });
    }

    bool isCurrent() const override { return isMainThread(); }
};

// The worker of a serial queue: a thread with its own event loop and one receiver object living in it.
class SerialQueue final : public DispatchQueue {
  public:
    explicit SerialQueue(const std::string& label) : DispatchQueue(label, Kind::Serial) {
        thread_ = new QThread();
        thread_->setObjectName(QString::fromStdString(label));
        receiver_ = new QObject();
        liveSerialWorkers.fetch_add(1);
        QObject::connect(receiver_, &QObject::destroyed, [] { liveSerialWorkers.fetch_sub(1); });
        receiver_->moveToThread(thread_);
        const std::string name = label;
        QObject::connect(
            thread_, &QThread::started, receiver_,
            [name] {
                setCurrentThreadName(name);
                tlsQueueLabel = name;
            },
            Qt::DirectConnection);
        thread_->start();
    }

    ~SerialQueue() override {
        QThread* thread = thread_;
        if (QThread::currentThread() == thread_) {
            // The last reference went away inside one of our own blocks: the thread cannot wait for
            // itself, so it cleans up after its loop ends.
            QMetaObject::invokeMethod(
                receiver_, [thread] { thread->quit(); }, Qt::QueuedConnection);
            QObject::connect(thread_, &QThread::finished, receiver_, &QObject::deleteLater);
            QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
            return;
        }
        if (QCoreApplication::instance()) {
            // Everything queued before this point still runs; then the loop ends.
            QMetaObject::invokeMethod(
                receiver_, [thread] { thread->quit(); }, Qt::QueuedConnection);
            thread_->wait();
        } else {
            // Shared objects go away after the application object: queued events are no longer
            // delivered then, so the loop is told to end directly.
            thread_->quit();
            thread_->wait(2000);
        }
        if (thread_->isFinished()) {
            // Its thread is over, so the receiver can go from here; a deferred delete would never
            // run once the application object is gone.
            delete receiver_;
            delete thread_;
        }
    }

    void async(Block block) override {
        QMetaObject::invokeMethod(receiver_, std::move(block), Qt::QueuedConnection);
    }

    void sync(const Block& block) override {
        if (isCurrent()) {
            block();
            return;
        }
        QMetaObject::invokeMethod(
            receiver_, [&block] { block(); }, Qt::BlockingQueuedConnection);
    }

    void after(std::chrono::milliseconds delay, Block block) override {
        const int ms = toMilliseconds(delay);
        QObject* receiver = receiver_;
        async([ms, receiver, block = std::move(block)]() mutable {
            QTimer::singleShot(ms, receiver, std::move(block));
        });
    }

    bool isCurrent() const override { return QThread::currentThread() == thread_; }

  private:
    QThread* thread_ = nullptr;
    QObject* receiver_ = nullptr;
};

class GlobalQueue final : public DispatchQueue {
  public:
    GlobalQueue(const char* label, QThread::Priority priority)
        : DispatchQueue(label, Kind::Global), priority_(priority) {}

    void async(Block block) override {
        const std::string label = this->label();
        QThreadPool* pool = QThreadPool::globalInstance();
        if (pool == nullptr) {
            // The process is ending and Qt's shared pool is already gone: the block runs here.
            LabelScope scope(label);
            block();
            return;
        }
        pool->start(
            [label, block = std::move(block)] {
                LabelScope scope(label);
                block();
            },
            static_cast<int>(priority_));
    }

    // A concurrent queue has no order to keep, so a synchronous block runs on the caller's thread.
    void sync(const Block& block) override {
        LabelScope scope(label());
        block();
    }

    void after(std::chrono::milliseconds delay, Block block) override {
        DispatchQueue::main().after(delay,
                                    [this, block = std::move(block)]() mutable { async(std::move(block)); });
    }

    bool isCurrent() const override { return tlsQueueLabel == label(); }

  private:
    QThread::Priority priority_;
};

}  // namespace

DispatchQueue& DispatchQueue::main() {
    static MainQueue queue;
    return queue;
}

DispatchQueue& DispatchQueue::global(Priority priority) {
    static GlobalQueue low(kGlobalLowLabel, QThread::LowPriority);
    static GlobalQueue normal(kGlobalDefaultLabel, QThread::NormalPriority);
    static GlobalQueue high(kGlobalHighLabel, QThread::HighPriority);
    switch (priority) {
        case Priority::Low:
            return low;
        case Priority::High:
            return high;
        case Priority::Default:
            break;
    }
    return normal;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

void DispatchQueue::closeMain() {
    MainClosing& closing = mainClosing();
    {
        std::lock_guard lock(closing.mutex);
        closing.closed = true;
    }
    closing.changed.notify_all();
}

bool DispatchQueue::isMainClosed() {
    MainClosing& closing = mainClosing();
    std::lock_guard lock(closing.mutex);
    return closing.closed;
}

int DispatchQueue::liveSerialWorkerCount() {
    return liveSerialWorkers.load();
}

std::string DispatchQueue::currentLabel() {
    if (!tlsQueueLabel.empty()) {
        return tlsQueueLabel;
    }
    if (isMainThread()) {
        return kMainQueueLabel;
    }
    return {};
}

bool DispatchQueue::isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        return QThread::currentThread() == app->thread();
    }
    static const unsigned long processId = static_cast<unsigned long>(getpid());
    return currentThreadId() == processId;
}

bool DispatchQueue::isGlobalLabel(const std::string& label) {
    return label == kGlobalLowLabel || label == kGlobalDefaultLabel || label == kGlobalHighLabel;
}

void RunBlockAfterDelay(std::function<void()> block, double delaySeconds) {
    const int ms = delaySeconds <= 0 ? 0 : static_cast<int>(delaySeconds * 1000.0 + 0.5);
    QTimer::singleShot(ms, std::move(block));
}

std::string currentThreadName() {
    return tlsThreadName;
}

void setCurrentThreadName(const std::string& name) {
    tlsThreadName = name;
    // The kernel keeps at most 15 bytes; cut on a character boundary so tools show valid text.
    size_t cut = std::min<size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string shortName = name.substr(0, cut);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

unsigned long currentThreadId() {
    thread_local const unsigned long id = static_cast<unsigned long>(syscall(SYS_gettid));
    return id;
}

}  // namespace quenbrook::platform
